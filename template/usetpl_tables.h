// The word tables of the template language, shared by the expander and the
// line checker. Both search them in this order.
#pragma once

namespace norvo::usetpl {

// The variables (PEREM).
enum VarId {
  kVarElStatus, kVarElTag, kVarElComm, kVarElModer, kVarElAddr, kVarElNorvo, kVarElExtra,
  kVarFromName, kVarToName, kVarSubject, kVarAreaTag, kVarFromAddr, kVarVersion,
  kVarFileName, kVarIsNew, kVarCompile, kVarExeMode, kVarEListInf, kVarFecho,
  kVarCount
};
inline constexpr const char* PEREM[kVarCount] = {
    "ELSTATUS", "ELTAG",    "ELCOMM",  "ELMODER", "ELADDR",  "ELNORVO", "ELEXTRA",
    "FROMNAME", "TONAME",   "SUBJECT", "AREATAG", "FROMADDR", "VERSION", "FILENAME",
    "ISNEW",    "COMPILE",  "EXEMODE", "ELISTINF", "FECHO"};

// The functions (COMM).
enum FuncId {
  kFnLtrim, kFnUpper, kFnRtrim, kFnWrite, kFnPadr, kFnPadl, kFnEval, kFnCond,
  kFnFind, kFnSubstr, kFnSetVar, kFnGetVar, kFnSendDate, kFnCurrDate, kFnNot,
  kFnLower, kFnKillFile, kFnLength, kFnCopyFile, kFnCrc32F, kFnCrc32S,
  kFnFlExist, kFnCentr, kFnGetShort,
  kFnCount
};
inline constexpr const char* COMM[kFnCount] = {
    "LTRIM",  "UPPER",    "RTRIM",    "WRITE", "PADR",  "PADL",     "EVAL",   "COND",
    "FIND",   "SUBSTR",   "SETVAR",   "GETVAR", "SENDDATE", "CURRDATE", "NOT", "LOWER",
    "KILLFILE", "LENGTH", "COPYFILE", "CRC32F", "CRC32S", "FLEXIST", "CENTR", "GETSHORT"};

// Words of the checker: those that need no parentheses (PR1) and the
// further words that do (CM1).
inline constexpr const char* PR1[3] = {"END", "TEXT", "CLOSE"};
inline constexpr const char* CM1[2] = {"IF", "WRITE"};

// The program version and build stamp offered to templates.
inline constexpr const char* kTplVersion = "3.34";
inline constexpr const char* kTplCompile = "24/9/2000 20:04:54";

}  // namespace norvo::usetpl
