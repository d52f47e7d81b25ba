// The word tables of the template language, shared by the expander and the
// line checker. Both search them in this order.
#pragma once

namespace norvo::usetpl {

// The variables (PEREM).
enum PEREM_ID {
  V_ELSTATUS, V_ELTAG, V_ELCOMM, V_ELMODER, V_ELADDR, V_ELNORVO, V_ELEXTRA,
  V_FROMNAME, V_TONAME, V_SUBJECT, V_AREATAG, V_FROMADDR, V_VERSION,
  V_FILENAME, V_ISNEW, V_COMPILE, V_EXEMODE, V_ELISTINF, V_FECHO,
  V_COUNT
};
inline constexpr const char* PEREM[V_COUNT] = {
    "ELSTATUS", "ELTAG",    "ELCOMM",  "ELMODER", "ELADDR",  "ELNORVO", "ELEXTRA",
    "FROMNAME", "TONAME",   "SUBJECT", "AREATAG", "FROMADDR", "VERSION", "FILENAME",
    "ISNEW",    "COMPILE",  "EXEMODE", "ELISTINF", "FECHO"};

// The functions (COMM).
enum COMM_ID {
  F_LTRIM, F_UPPER, F_RTRIM, F_WRITE, F_PADR, F_PADL, F_EVAL, F_COND,
  F_FIND, F_SUBSTR, F_SETVAR, F_GETVAR, F_SENDDATE, F_CURRDATE, F_NOT,
  F_LOWER, F_KILLFILE, F_LENGTH, F_COPYFILE, F_CRC32F, F_CRC32S,
  F_FLEXIST, F_CENTR, F_GETSHORT,
  F_COUNT
};
inline constexpr const char* COMM[F_COUNT] = {
    "LTRIM",  "UPPER",    "RTRIM",    "WRITE", "PADR",  "PADL",     "EVAL",   "COND",
    "FIND",   "SUBSTR",   "SETVAR",   "GETVAR", "SENDDATE", "CURRDATE", "NOT", "LOWER",
    "KILLFILE", "LENGTH", "COPYFILE", "CRC32F", "CRC32S", "FLEXIST", "CENTR", "GETSHORT"};

// Words of the checker: those that need no parentheses (PR1) and the
// further words that do (CM1).
inline constexpr const char* PR1[3] = {"END", "TEXT", "CLOSE"};
inline constexpr const char* CM1[2] = {"IF", "WRITE"};

// The program version and build stamp offered to templates.
inline constexpr const char* TPL_VERSION = "3.34";
inline constexpr const char* TPL_COMPILE = "24/9/2000 20:04:54";

}  // namespace norvo::usetpl
