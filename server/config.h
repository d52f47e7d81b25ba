// The configuration record of one run: the control file norvo.ctl parsed
// into CFGTYPE, kept in its compiled copy norvo.bin, plus the nine run
// counters. One instance lives for the whole run (owned by the main
// program) and is passed by reference to every routine that needs a setting
// or a counter.
//
// Arrays that the control file fills entry by entry are indexed from 1, as
// the entries are numbered: COUNT[1..9], ECHONAME/ECHOTIME/ECHOTYPE[1..10],
// MASKS[1..50]; element 0 is unused.
//
// Keys whose names are not C++ identifiers map as follows:
//   PATH_TO_*.NRV_FILES -> PATH_TO_NRV_FILES
//   FILES.BBS_HED_LINE  -> FILES_BBS_HED_LINE
//   SORT_FILES.BBS      -> SORT_FILES_BBS
//   UPDATE_FILES.BBS    -> UPDATE_FILES_BBS
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/text.h"

namespace norvo {

// Program version: stored at the head of norvo.bin, shown in the banner and
// written in the log's closing stamp.
inline constexpr const char* kNorvoVersion = "3.34";
// Build stamp shown in the banner.
inline constexpr const char* kNorvoBuildStamp = "24/9/2000 20:04:54";

inline constexpr int kMaxEchoLists = 10;  // echo lists in the configuration
inline constexpr int kMaxMasks = 50;      // entries of MASKS (each kind)

// Capacities of the text fields (characters; norvo.bin holds a length byte
// and this many bytes).
inline constexpr std::size_t kCapVersion = 5;     // CFGVERSION
inline constexpr std::size_t kCapMode = 7;        // CFGMODE
inline constexpr std::size_t kCapIdent = 41;      // AREA_IDENT, AREA_MSG_IDENT
inline constexpr std::size_t kCapPath = 99;       // paths and the other text[99]
inline constexpr std::size_t kCapEchoName = 101;  // ECHONAME entries
inline constexpr std::size_t kCapMask = 101;      // FINDIT, SKIPIT, CHANGEIT

// Size of the one record of norvo.bin.
inline constexpr std::size_t kCfgRecSize = 17784;

// Run counters: the indexes into COUNT, with the summary line of each.
enum RunCounter : int {
  kCountMinorErrors = 1,   // "Маленьких неприятностей было"
  kCountProcessed = 2,     // messages (files) processed: "Всего писем обработано"
  kCountUpdated = 3,       // charters updated: "Было обновлено правил"
  kCountAdded = 4,         // charters added: "Было добавлено правил"
  kCountNoArea = 5,        // messages without an area reference: "Писем без ссылки на область"
  kCountMasked = 6,        // forbidden mask or refused by priority: "Писем попало под запретную маску"
  kCountNoName = 7,        // no charter file name can be chosen: "Невозможно выбрать имя для правил"
  kCountNoMatch = 8,       // matching no FIND_IT mask: "Не подошло к маскам"
  kCountReceived = 9,      // already received (CHECK_RCVD): "Писем с аттрибутом Rcvd"
  kCountLast = 9,
};

// One entry of MASKS: the i-th FIND_IT, SKIP_IT and CHANGE_IT lines fill
// the three texts of entry i independently of one another.
struct MaskRec {
  Text FINDIT;    // allowed mask (text[101])
  Text SKIPIT;    // forbidden mask (text[101])
  Text CHANGEIT;  // line replacement (text[101])
};

struct CFGTYPE {
  Text CFGVERSION;              // version that wrote the record ("3.34"), text[5]
  Text CFGMODE;                 // platform tag of the build that wrote it, text[7]
  Text AREA_IDENT;              // identifier that begins line 1 of every charter file, text[41]
  Text AREA_MSG_IDENT;          // marker of the area line in stored messages, text[41]
  Text TPL_FILE;                // template file, text[99]
  Text LOG_NAME;                // log file, text[99]
  Text SAMPLE_FOR_CONFIG_FILE;  // sample of a FAQ-server configuration line, text[99]
  Text SAMPLE_FOR_LIST_FILE;    // sample of a FAQ-server list line, text[99]
  Text HEADER_OF_CONFIG;        // header file of a new FAQ-server configuration, text[99]
  Text REAL_CONFIG_FILE;        // FAQ-server configuration file, text[99]
  Text HEADER_OF_LIST;          // header file of a new FAQ-server list, text[99]
  Text REAL_LIST_FILE;          // FAQ-server list file, text[99]
  Text PATH_TO_BASE;            // input identifier of the main mode, text[99]
  Text PATH_TO_NRV_FILES;       // charter directory, ends in a separator, text[99]
  Text NORVO_FECHO;             // file-echo directory, ends in a separator, text[99]
  Text NORVO_EXTENSION;         // extension of charter files, upper case, text[99]

  // Run counters, COUNT[1..9] (index 0 unused). They start at 0 in every
  // run. Held wider than norvo.bin's signed 16-bit fields so that they never
  // wrap; the record stores them saturated at 32767.
  int32_t COUNT[kCountLast + 1] = {};

  uint16_t FILES_BBS_HED_LINE = 0;        // head lines of Files.BBS kept in place when sorted
  uint16_t CONFIGHEADLINES = 0;           // lines of HEADER_OF_CONFIG (counted by the check)
  uint16_t LISTHEADLINES = 0;             // lines of HEADER_OF_LIST; head lines kept when the list is sorted
  uint16_t UPDATE_FAQ_SERVER_CONFIG = 0;  // flag: keep the FAQ-server list and configuration
  uint16_t NO_PRIO = 0;                   // flag: a file-echo charter has no priority
  uint16_t SORT_FAQ_SERVER_LIST = 0;      // flag: sort the FAQ-server list after a run
  uint16_t SORT_FILES_BBS = 0;            // flag: sort Files.BBS after a run
  uint16_t CUT_FAQ_SERVER_LIST = 0;       // flag: cut the FAQ-server list into pieces
  uint16_t NRV_NAME_TYPE = 0;             // charter file naming scheme
  uint16_t SET_RCVD = 0;                  // flag: stored only
  uint16_t CHECK_RCVD = 0;                // flag: skip received messages, mark handled ones
  uint16_t ECHOCOUNT = 0;                 // number of echo lists, 0 to 10
  uint16_t KILL_MSG = 0;                  // 0 none, 1 "YES", 2 "BAD", 3 "ALL"
  uint16_t UPDATE_FILES_BBS = 0;          // flag: keep Files.BBS in the charter directory
  uint16_t WRITE_WITH_KLUDGES = 0;        // flag: keep control lines in charter texts
  uint16_t LOGGING = 0;                   // log level (low 8 bits used)
  uint16_t FINDCOUNT = 0;                 // number of FIND_IT masks, 0 to 50
  uint16_t SKIPCOUNT = 0;                 // number of SKIP_IT masks, 0 to 50
  uint16_t CHANGECOUNT = 0;               // number of CHANGE_IT entries, 0 to 50
  uint16_t STRING_LENGTH = 0;             // width of message text lines, 40 to 200
  uint16_t AREA_NAME_LENGTH = 0;          // width area tags are padded to, 10 to 100
  uint16_t FAQ_LENGTH = 0;                // lines per piece of the cut FAQ-server list, 5 to 400

  Text ECHONAME[kMaxEchoLists + 1];       // echo-list file names [1..10], text[101]
  uint32_t ECHOTIME[kMaxEchoLists + 1] = {};  // packed DOS date-time of each list at the last index build
  uint16_t ECHOTYPE[kMaxEchoLists + 1] = {};  // 0 LIST, 1 INDEX, 2 DESC, 300 + NN FILES.BBS NN

  MaskRec MASKS[kMaxMasks + 1];           // [1..50]
};

// Reads the configuration: the compiled copy norvo.bin when it is current,
// else the control file norvo.ctl (compiled and stored anew); then the
// configuration check, which also opens the log. False when one of the two
// files cannot be opened, created or closed (the run then ends with exit 3).
bool READCFGFILE(CFGTYPE& cfg);

// Reports one configuration error: COUNT[kCountMinorErrors] + 1, then at level 0 an empty
// line and "Ошибка N в CFG файле: " + text, then by kind: 0 "Строка
// пропущена", 1 "Принимаем стандатное значение: " + value, 2 the message.
void ERRINCONFIG(CFGTYPE& cfg, const Text& text, uint8_t kind, int16_t value, const Text& message);

// norvo.bin beside the executable (full path).
std::string cfg_bin_name();
// The log and the template of the run, whole: the field's name, or, when the
// field holds the default name beside the program cut to the field's
// capacity (a program directory too long for the field), that default
// whole, built anew from the program directory. A cut name is never opened.
std::string log_file_name(const CFGTYPE& cfg);
std::string tpl_file_name(const CFGTYPE& cfg);
// The record as the 17784 bytes of norvo.bin (reserved bytes zero, counters
// saturated at 32767), and back. cfg_decode clamps every length byte to its
// field's capacity; it returns false when ECHOCOUNT is above 10 or a mask
// count above 50 (a damaged record: the caller compiles anew).
void cfg_encode(const CFGTYPE& cfg, bytes::RecordOut<kCfgRecSize> rec);
bool cfg_decode(CFGTYPE& cfg, bytes::Record<kCfgRecSize> rec);
// Writes cfg back as the one record of norvo.bin, keeping the file's time
// (after the echo-list index was rebuilt). Nothing is written when the file
// cannot be opened; errors are ignored. True when the record was written.
bool write_cfg_back(CFGTYPE& cfg);

// The routines of READCFGFILE, open to the tests of the control-file syntax.
namespace readcfgfile {
// Defaults of every key before the control file is compiled (echo lists and
// masks of a record read before stay; their counts go to 0).
void INITCFGVAR(CFGTYPE& cfg);
// field := 1 when the value, upper-cased, is "YES" or "NORM", else 0.
void ISTRUE(uint16_t& field, const Text& value);
// field := the value as an unsigned number (decimal, "$" hexadecimal, "%"
// binary, optional "+", leading blanks and tabs); 0 for anything else or
// beyond 32 bits; the low 16 bits are kept.
void ISNUMBER(uint16_t& field, const Text& value);
// Applies one line of the control file (as read, up to 255 characters).
void apply_line(CFGTYPE& cfg, Text line);
// The configuration check after both paths; sets LOGLEVEL.
void TESTCFGVAR(CFGTYPE& cfg);
}  // namespace readcfgfile

}  // namespace norvo
