// The control file norvo.ctl, its compiled copy norvo.bin and the
// configuration check.
#include "server/config.h"

#include <array>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/myfunc.h"
#include "helpers/numscan.h"
#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/textfile.h"
#include "server/log.h"

namespace norvo {

namespace {

// ------------------------------------------------------- norvo.bin layout
constexpr std::size_t kOfsCfgVersion = 0;
constexpr std::size_t kOfsCfgMode = 6;
constexpr std::size_t kOfsAreaIdent = 56;
constexpr std::size_t kOfsAreaMsgIdent = 98;
constexpr std::size_t kOfsPaths = 140;  // twelve text[99] fields, 100 bytes apart
constexpr std::size_t kOfsCount = 1340;
constexpr std::size_t kOfsWords = 1358;  // the words from FILES_BBS_HED_LINE to FAQ_LENGTH
constexpr std::size_t kOfsEchoName = 1404;
constexpr std::size_t kOfsEchoTime = 2424;
constexpr std::size_t kOfsEchoType = 2464;
constexpr std::size_t kOfsMasks = 2484;
constexpr std::size_t kMaskSize = 306;

// The twelve text[99] fields in the order of the record.
template <typename C>
auto path_fields(C& cfg) {
  return std::vector<decltype(&cfg.TPL_FILE)>{
      &cfg.TPL_FILE,         &cfg.LOG_NAME,          &cfg.SAMPLE_FOR_CONFIG_FILE,
      &cfg.SAMPLE_FOR_LIST_FILE, &cfg.HEADER_OF_CONFIG, &cfg.REAL_CONFIG_FILE,
      &cfg.HEADER_OF_LIST,   &cfg.REAL_LIST_FILE,    &cfg.PATH_TO_BASE,
      &cfg.PATH_TO_NRV_FILES, &cfg.NORVO_FECHO,      &cfg.NORVO_EXTENSION};
}

// The words of the record from offset 1358 to 1401, in order.
template <typename C>
auto word_fields(C& cfg) {
  return std::vector<decltype(&cfg.LOGGING)>{
      &cfg.FILES_BBS_HED_LINE, &cfg.CONFIGHEADLINES,    &cfg.LISTHEADLINES,
      &cfg.UPDATE_FAQ_SERVER_CONFIG, &cfg.NO_PRIO,      &cfg.SORT_FAQ_SERVER_LIST,
      &cfg.SORT_FILES_BBS,     &cfg.CUT_FAQ_SERVER_LIST, &cfg.NRV_NAME_TYPE,
      &cfg.SET_RCVD,           &cfg.CHECK_RCVD,         &cfg.ECHOCOUNT,
      &cfg.KILL_MSG,           &cfg.UPDATE_FILES_BBS,   &cfg.WRITE_WITH_KLUDGES,
      &cfg.LOGGING,            &cfg.FINDCOUNT,          &cfg.SKIPCOUNT,
      &cfg.CHANGECOUNT,        &cfg.STRING_LENGTH,      &cfg.AREA_NAME_LENGTH,
      &cfg.FAQ_LENGTH};
}

// Opens the log; on failure the console line and one minor error.
void open_log_or_warn(CFGTYPE& cfg) {
  if (!LOGINIT(cfg, true)) {
    plat::con_writeln(cp866("Не удалось открыть LOG файл , работаем без него"));
    ++cfg.COUNT[kCountMinorErrors];
  }
}

// Reads an unsigned number: blanks and tabs skipped, an optional "+", then
// decimal digits, or "$" and hexadecimal, or "%" and binary digits, to the
// end of the text. False for anything else, an empty number or a value
// beyond 32 bits.
bool parse_number(const Text& s, uint32_t& out) {
  const numscan::Number n = numscan::scan(s.view(), numscan::kConfigNumber);
  out = static_cast<uint32_t>(n.magnitude);
  return n.ok;
}

// The key's value, ending in a separator when not empty (the caller has
// made sure that it fits with the separator).
Text dir_value(const Text& value) {
  Text v = value;
  if (v.empty() || plat::is_sep(v.back())) return v;
  qzstring::ADDBACKSLASH(v);
  return v;
}

// Whether a path value fits its field (a directory with its final
// separator). A path is never cut: one that does not fit is refused.
bool path_fits(const Text& value, std::size_t cap, bool directory) {
  std::size_t need = value.size();
  if (directory && !value.empty() && !plat::is_sep(value.back())) ++need;
  return need <= cap;
}

iocode::IoCode count_lines(const Text& name, uint16_t& lines) {
  lines = 0;
  if (name.empty()) return iocode::kIoFileNotFound;
  plat::TextFile f;
  iocode::IoCode rc = f.open_read(name.view());
  if (rc != iocode::kIoOk) return rc;
  uint32_t n = 0;
  while (!f.eof()) {
    f.readln();
    ++n;
  }
  lines = static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
  f.close();
  return iocode::kIoOk;
}

}  // namespace

// ------------------------------------------------------------ the record

void cfg_encode(const CFGTYPE& cfg, bytes::RecordOut<kCfgRecSize> rec) {
  bytes::ByteWriter w(rec);
  w.zero();
  w.pstr_at(kOfsCfgVersion, kCapVersion, cfg.CFGVERSION);
  w.pstr_at(kOfsCfgMode, kCapMode, cfg.CFGMODE);
  w.pstr_at(kOfsAreaIdent, kCapIdent, cfg.AREA_IDENT);
  w.pstr_at(kOfsAreaMsgIdent, kCapIdent, cfg.AREA_MSG_IDENT);
  std::size_t off = kOfsPaths;
  for (const Text* t : path_fields(cfg)) {
    w.pstr_at(off, kCapPath, *t);
    off += kCapPath + 1;
  }
  for (int i = 1; i <= kCountLast; ++i) {
    int32_t c = cfg.COUNT[i];
    if (c > 32767) c = 32767;
    if (c < -32768) c = -32768;
    w.i16_at(kOfsCount + 2 * (i - 1), static_cast<int16_t>(c));
  }
  off = kOfsWords;
  for (const uint16_t* v : word_fields(cfg)) {
    w.u16_at(off, *v);
    off += 2;
  }
  for (int i = 1; i <= kMaxEchoLists; ++i) {
    w.pstr_at(kOfsEchoName + (kCapEchoName + 1) * (i - 1), kCapEchoName, cfg.ECHONAME[i]);
    w.u32_at(kOfsEchoTime + 4 * (i - 1), cfg.ECHOTIME[i]);
    w.u16_at(kOfsEchoType + 2 * (i - 1), cfg.ECHOTYPE[i]);
  }
  for (int i = 1; i <= kMaxMasks; ++i) {
    std::size_t m = kOfsMasks + kMaskSize * (i - 1);
    w.pstr_at(m, kCapMask, cfg.MASKS[i].FINDIT);
    w.pstr_at(m + kCapMask + 1, kCapMask, cfg.MASKS[i].SKIPIT);
    w.pstr_at(m + 2 * (kCapMask + 1), kCapMask, cfg.MASKS[i].CHANGEIT);
  }
}

bool cfg_decode(CFGTYPE& cfg, bytes::Record<kCfgRecSize> rec) {
  bytes::ByteReader r(rec);
  cfg.CFGVERSION = r.pstr_at(kOfsCfgVersion, kCapVersion);
  cfg.CFGMODE = r.pstr_at(kOfsCfgMode, kCapMode);
  cfg.AREA_IDENT = r.pstr_at(kOfsAreaIdent, kCapIdent);
  cfg.AREA_MSG_IDENT = r.pstr_at(kOfsAreaMsgIdent, kCapIdent);
  std::size_t off = kOfsPaths;
  for (Text* t : path_fields(cfg)) {
    *t = r.pstr_at(off, kCapPath);
    off += kCapPath + 1;
  }
  cfg.COUNT[0] = 0;
  for (int i = 1; i <= kCountLast; ++i) cfg.COUNT[i] = r.i16_at(kOfsCount + 2 * (i - 1));
  off = kOfsWords;
  for (uint16_t* v : word_fields(cfg)) {
    *v = r.u16_at(off);
    off += 2;
  }
  for (int i = 1; i <= kMaxEchoLists; ++i) {
    cfg.ECHONAME[i] = r.pstr_at(kOfsEchoName + (kCapEchoName + 1) * (i - 1), kCapEchoName);
    cfg.ECHOTIME[i] = r.u32_at(kOfsEchoTime + 4 * (i - 1));
    cfg.ECHOTYPE[i] = r.u16_at(kOfsEchoType + 2 * (i - 1));
  }
  for (int i = 1; i <= kMaxMasks; ++i) {
    std::size_t m = kOfsMasks + kMaskSize * (i - 1);
    cfg.MASKS[i].FINDIT = r.pstr_at(m, kCapMask);
    cfg.MASKS[i].SKIPIT = r.pstr_at(m + kCapMask + 1, kCapMask);
    cfg.MASKS[i].CHANGEIT = r.pstr_at(m + 2 * (kCapMask + 1), kCapMask);
  }
  return r.ok() && cfg.ECHOCOUNT <= kMaxEchoLists && cfg.FINDCOUNT <= kMaxMasks && cfg.SKIPCOUNT <= kMaxMasks &&
         cfg.CHANGECOUNT <= kMaxMasks;
}

std::string cfg_bin_name() { return myfunc::GETNAME("norvo.bin"); }

namespace {

// The field, or the default beside the program when the field holds that
// default cut to its capacity.
std::string whole_default(const Text& field, std::string_view name) {
  std::string d = myfunc::GETNAME(name);
  if (d.size() > kCapPath && field == Text(d).left(static_cast<int>(kCapPath))) return d;
  return std::string(field.view());
}

}  // namespace

std::string log_file_name(const CFGTYPE& cfg) { return whole_default(cfg.LOG_NAME, "norvo.log"); }

std::string tpl_file_name(const CFGTYPE& cfg) { return whole_default(cfg.TPL_FILE, "norvo.tpl"); }

bool write_cfg_back(CFGTYPE& cfg) {
  plat::File bin;
  if (bin.open(cfg_bin_name(), plat::Access::ReadWrite, plat::Share::DenyNone) != iocode::kIoOk) return false;
  uint32_t t = 0;
  // A file time that cannot be read is not restored; that is no error.
  const bool timed = plat::get_ftime(bin.handle(), t) == iocode::kIoOk;
  std::array<unsigned char, kCfgRecSize> rec;
  cfg_encode(cfg, rec);
  if (bin.seek(0) == iocode::kIoOk) bin.write(rec.data(), rec.size());
  if (timed) bin.set_ftime(t);
  return bin.close() == iocode::kIoOk;
}

// ------------------------------------------------------- error reporting

void ERRINCONFIG(CFGTYPE& cfg, const Text& text, uint8_t kind, int16_t value, const Text& message) {
  const std::string err = cp866("Ошибка ");
  const std::string incfg = cp866(" в CFG файле: ");
  const std::string skipped = cp866("Строка пропущена");
  const std::string standard = cp866("Принимаем стандатное значение: ");
  ++cfg.COUNT[kCountMinorErrors];
  LOGPRINTLN(0, Text());
  LOGPRINTLN(0, Text(err) + Text(std::to_string(cfg.COUNT[kCountMinorErrors])) + Text(incfg) + text);
  switch (kind) {
    case 0: LOGPRINTLN(0, Text(skipped)); break;
    case 1: LOGPRINTLN(0, Text(standard) + Text(std::to_string(value))); break;
    case 2: LOGPRINTLN(0, message); break;
    default: break;
  }
}

// ------------------------------------------------------ reading the file

namespace readcfgfile {

// field := 1 when the value, upper-cased, is "YES" or "NORM", else 0.
void ISTRUE(uint16_t& field, const Text& value) {
  Text v = qzstring::UPPER(value);
  field = (v == "YES" || v == "NORM") ? 1 : 0;
}

// field := the value read as an unsigned number (0 when it is none), low
// 16 bits.
void ISNUMBER(uint16_t& field, const Text& value) {
  uint32_t v;
  if (!parse_number(qzstring::UPPER(value), v)) v = 0;
  field = static_cast<uint16_t>(v & 0xFFFF);
}

// The defaults of every key of the control file. Echo lists and masks of
// a record read before stay until lines replace them; only their counts go.
void INITCFGVAR(CFGTYPE& cfg) {
  cfg.CFGVERSION = kNorvoVersion;
  cfg.CFGMODE = myfunc::GETSMODE();
  // Defaults beside the executable. One that does not fit its field is
  // stored cut and used whole (log_file_name, tpl_file_name).
  cfg.LOG_NAME = Text(myfunc::GETNAME("norvo.log")).left(static_cast<int>(kCapPath));
  cfg.AREA_IDENT = "AREA:";
  cfg.AREA_MSG_IDENT = Text("\x01" "AREA:");
  cfg.PATH_TO_BASE.clear();
  cfg.SAMPLE_FOR_CONFIG_FILE = "{AREA} {PFILE}";
  cfg.SAMPLE_FOR_LIST_FILE = "{AREA}";
  cfg.HEADER_OF_CONFIG.clear();
  cfg.REAL_CONFIG_FILE.clear();
  cfg.HEADER_OF_LIST.clear();
  cfg.REAL_LIST_FILE.clear();
  cfg.TPL_FILE = Text(myfunc::GETNAME("norvo.tpl")).left(static_cast<int>(kCapPath));
  cfg.NORVO_EXTENSION = ".NRV";
  cfg.PATH_TO_NRV_FILES.clear();
  cfg.NORVO_FECHO.clear();
  cfg.KILL_MSG = 0;
  cfg.UPDATE_FAQ_SERVER_CONFIG = 0;
  cfg.SORT_FAQ_SERVER_LIST = 0;
  cfg.SORT_FILES_BBS = 0;
  cfg.CUT_FAQ_SERVER_LIST = 0;
  cfg.UPDATE_FILES_BBS = 0;
  cfg.SET_RCVD = 0;
  cfg.NO_PRIO = 0;
  cfg.CHECK_RCVD = 0;
  cfg.WRITE_WITH_KLUDGES = 0;
  cfg.FILES_BBS_HED_LINE = 0;
  cfg.NRV_NAME_TYPE = 0;
  cfg.LOGGING = 3;
  cfg.STRING_LENGTH = 80;
  cfg.AREA_NAME_LENGTH = 40;
  cfg.FAQ_LENGTH = 100;
  cfg.FINDCOUNT = 0;
  cfg.SKIPCOUNT = 0;
  cfg.CHANGECOUNT = 0;
  cfg.ECHOCOUNT = 0;
}

// One echo-list line (a key beginning with "ECHO_").
void echo_list_line(CFGTYPE& cfg, const Text& line, const Text& key, const Text& value) {
  if (cfg.ECHOCOUNT >= kMaxEchoLists) return;
  const int n = ++cfg.ECHOCOUNT;
  const Text name = qzstring::EXTRACTWORD(value, 1);
  if (!path_fits(name, kCapEchoName, false)) {
    --cfg.ECHOCOUNT;
    ERRINCONFIG(cfg, line, 0, 0, Text());
    return;
  }
  cfg.ECHONAME[n] = name;
  const Text kind = key.from(6);
  if (kind == "LIST") {
    cfg.ECHOTYPE[n] = 0;
  } else if (kind == "INDEX") {
    cfg.ECHOTYPE[n] = 1;
  } else if (kind == "DESC") {
    cfg.ECHOTYPE[n] = 2;
  } else if (kind == "FILES.BBS") {
    uint32_t nn;
    if (parse_number(qzstring::UPPER(qzstring::EXTRACTWORD(value, 2).left(2)), nn)) {
      cfg.ECHOTYPE[n] = static_cast<uint16_t>(300 + nn);
    } else {
      ERRINCONFIG(cfg, line, 0, 0, Text());
      --cfg.ECHOCOUNT;
    }
  } else {
    --cfg.ECHOCOUNT;
  }
}

// One mask line: the next entry of its kind, at most 50.
void mask_line(uint16_t& count, Text MaskRec::*field, CFGTYPE& cfg, const Text& value) {
  if (count >= kMaxMasks) return;
  ++count;
  cfg.MASKS[count].*field = value.left(static_cast<int>(kCapMask));
}

// How the value of a plain key is stored.
enum class ValueKind { Plain, Quoted, UpperCased, Directory, Flag, Number };

struct TextKey {
  const char* key;
  Text CFGTYPE::*field;
  ValueKind kind;
  std::size_t cap;
};
const TextKey kTextKeys[] = {
    {"AREA_IDENT", &CFGTYPE::AREA_IDENT, ValueKind::Quoted, kCapIdent},
    {"AREA_MSG_IDENT", &CFGTYPE::AREA_MSG_IDENT, ValueKind::Quoted, kCapIdent},
    {"PATH_TO_BASE", &CFGTYPE::PATH_TO_BASE, ValueKind::Plain, kCapPath},
    {"SAMPLE_FOR_CONFIG_FILE", &CFGTYPE::SAMPLE_FOR_CONFIG_FILE, ValueKind::Quoted, kCapPath},
    {"SAMPLE_FOR_LIST_FILE", &CFGTYPE::SAMPLE_FOR_LIST_FILE, ValueKind::Quoted, kCapPath},
    {"HEADER_OF_CONFIG", &CFGTYPE::HEADER_OF_CONFIG, ValueKind::Plain, kCapPath},
    {"REAL_CONFIG_FILE", &CFGTYPE::REAL_CONFIG_FILE, ValueKind::Plain, kCapPath},
    {"HEADER_OF_LIST", &CFGTYPE::HEADER_OF_LIST, ValueKind::Plain, kCapPath},
    {"REAL_LIST_FILE", &CFGTYPE::REAL_LIST_FILE, ValueKind::Plain, kCapPath},
    {"TPL_FILE", &CFGTYPE::TPL_FILE, ValueKind::Plain, kCapPath},
    {"NORVO_EXTENSION", &CFGTYPE::NORVO_EXTENSION, ValueKind::UpperCased, kCapPath},
    {"PATH_TO_*.NRV_FILES", &CFGTYPE::PATH_TO_NRV_FILES, ValueKind::Directory, kCapPath},
    {"NORVO_FECHO", &CFGTYPE::NORVO_FECHO, ValueKind::Directory, kCapPath},
};

struct WordKey {
  const char* key;
  uint16_t CFGTYPE::*field;
  ValueKind kind;
};
const WordKey kWordKeys[] = {
    {"UPDATE_FAQ_SERVER_CONFIG", &CFGTYPE::UPDATE_FAQ_SERVER_CONFIG, ValueKind::Flag},
    {"SORT_FAQ_SERVER_LIST", &CFGTYPE::SORT_FAQ_SERVER_LIST, ValueKind::Flag},
    {"SORT_FILES.BBS", &CFGTYPE::SORT_FILES_BBS, ValueKind::Flag},
    {"CUT_FAQ_SERVER_LIST", &CFGTYPE::CUT_FAQ_SERVER_LIST, ValueKind::Flag},
    {"UPDATE_FILES.BBS", &CFGTYPE::UPDATE_FILES_BBS, ValueKind::Flag},
    {"SET_RCVD", &CFGTYPE::SET_RCVD, ValueKind::Flag},
    {"NO_PRIO", &CFGTYPE::NO_PRIO, ValueKind::Flag},
    {"CHECK_RCVD", &CFGTYPE::CHECK_RCVD, ValueKind::Flag},
    {"WRITE_WITH_KLUDGES", &CFGTYPE::WRITE_WITH_KLUDGES, ValueKind::Flag},
    {"FILES.BBS_HED_LINE", &CFGTYPE::FILES_BBS_HED_LINE, ValueKind::Number},
    {"NRV_NAME_TYPE", &CFGTYPE::NRV_NAME_TYPE, ValueKind::Number},
    {"LOGGING", &CFGTYPE::LOGGING, ValueKind::Number},
    {"STRING_LENGTH", &CFGTYPE::STRING_LENGTH, ValueKind::Number},
    {"AREA_NAME_LENGTH", &CFGTYPE::AREA_NAME_LENGTH, ValueKind::Number},
    {"FAQ_LENGTH", &CFGTYPE::FAQ_LENGTH, ValueKind::Number},
};

// Applies one line of the control file.
void apply_line(CFGTYPE& cfg, Text line) {
  line = myfunc::LTRIM(line);
  line = myfunc::CUTREM(line);
  if (line.empty()) return;
  Text key, value;
  myfunc::CFGSEARCH(line, key, value);
  key = qzstring::UPPER(key);

  for (const TextKey& k : kTextKeys) {
    if (!(key == k.key)) continue;
    const int cap = static_cast<int>(k.cap);
    if (k.field == &CFGTYPE::PATH_TO_BASE && value.len() > cap) {
      // Cut, the identifier would name the area of its first characters,
      // where the road deletes messages: the line is refused.
      ERRINCONFIG(cfg, line, 0, 0, Text());
      return;
    }
    Text& field = cfg.*k.field;
    const bool path = k.kind == ValueKind::Plain || k.kind == ValueKind::Directory;
    if (path && !path_fits(value, k.cap, k.kind == ValueKind::Directory)) {
      ERRINCONFIG(cfg, line, 0, 0, Text());  // the field keeps its value
      return;
    }
    switch (k.kind) {
      case ValueKind::Quoted: field = myfunc::CUTQ(value).left(cap); break;
      case ValueKind::UpperCased: field = qzstring::UPPER(value.left(cap)); break;
      case ValueKind::Directory: field = dir_value(value); break;
      default: field = value.left(cap); break;
    }
    return;
  }
  for (const WordKey& k : kWordKeys) {
    if (!(key == k.key)) continue;
    if (k.kind == ValueKind::Flag)
      ISTRUE(cfg.*k.field, value);
    else
      ISNUMBER(cfg.*k.field, value);
    return;
  }
  if (key == "LOG_NAME") {
    if (!path_fits(value, kCapPath, false)) {
      ERRINCONFIG(cfg, line, 0, 0, Text());
      return;
    }
    cfg.LOG_NAME = value;
    if (log_is_open()) LOGINIT(cfg, false);
    if (!cfg.LOG_NAME.empty()) open_log_or_warn(cfg);
  } else if (key == "KILL_MSG") {
    const Text v = qzstring::UPPER(value);
    if (v == "YES") cfg.KILL_MSG = 1;
    else if (v == "BAD") cfg.KILL_MSG = 2;
    else if (v == "ALL") cfg.KILL_MSG = 3;
  } else if (key == "FIND_IT") {
    mask_line(cfg.FINDCOUNT, &MaskRec::FINDIT, cfg, value);
  } else if (key == "SKIP_IT") {
    mask_line(cfg.SKIPCOUNT, &MaskRec::SKIPIT, cfg, value);
  } else if (key == "CHANGE_IT") {
    mask_line(cfg.CHANGECOUNT, &MaskRec::CHANGEIT, cfg, value);
  } else if (key.left(5) == "ECHO_") {
    echo_list_line(cfg, line, key, value);
  }
}

// Counts the lines of one FAQ-server header file; when it cannot be read,
// the upkeep of the FAQ server is switched off with its error.
void count_head_lines(CFGTYPE& cfg, const Text& name, uint16_t& lines, const char* failtext) {
  const std::string off = cp866("Обновление конфига FAQ Server`a отключено");
  if (count_lines(name, lines) != iocode::kIoOk) {
    cfg.UPDATE_FAQ_SERVER_CONFIG = 0;
    ERRINCONFIG(cfg, Text(cp866(failtext)), 2, 0, Text(off));
  }
}

// The configuration check after both paths.
void TESTCFGVAR(CFGTYPE& cfg) {
  if (!cfg.LOG_NAME.empty() && !ISOPENED) open_log_or_warn(cfg);
  if (cfg.FINDCOUNT == 0) {
    cfg.FINDCOUNT = 1;
    cfg.MASKS[1].FINDIT.clear();
  }
  if (!profile().long_names && cfg.NRV_NAME_TYPE == 2) {
    const std::string dos16 = cp866(" В ДОС16 версиях невозможно использовать длинные имена");
    ERRINCONFIG(cfg, Text(dos16), 1, 0, Text());
    cfg.NRV_NAME_TYPE = 0;
  }
  if (cfg.AREA_NAME_LENGTH < 10 || cfg.AREA_NAME_LENGTH > 100) {
    ERRINCONFIG(cfg, " Area_Name_Length", 1, 40, Text());
    cfg.AREA_NAME_LENGTH = 40;
  }
  if (cfg.UPDATE_FAQ_SERVER_CONFIG != 0)
    count_head_lines(cfg, cfg.HEADER_OF_CONFIG, cfg.CONFIGHEADLINES,
                     "Не читается / Отсутствует файл с шапкой Конфигурации");
  if (cfg.UPDATE_FAQ_SERVER_CONFIG != 0)
    count_head_lines(cfg, cfg.HEADER_OF_LIST, cfg.LISTHEADLINES, "Не читается / Отсутствует файл с шапкой списка");
  if (cfg.STRING_LENGTH < 40 || cfg.STRING_LENGTH > 200) {
    ERRINCONFIG(cfg, " String_Length ", 1, 80, Text());
    cfg.STRING_LENGTH = 80;
  }
  if (cfg.FAQ_LENGTH < 5 || cfg.FAQ_LENGTH > 400) {
    ERRINCONFIG(cfg, " FAQ_Length ", 1, 100, Text());
    cfg.FAQ_LENGTH = 100;
  }
  if (cfg.LOGGING == 0) cfg.LOGGING = 2;
  LOGLEVEL = static_cast<uint8_t>(cfg.LOGGING & 0xFF);
}

// Opens norvo.bin for reading and writing, creating it when missing (an
// existing file is never emptied here). kIoOk or the code.
iocode::IoCode open_bin(std::string_view name, plat::File& bin) {
  return bin.open_create(name, plat::Access::ReadWrite, plat::Share::DenyNone);
}

}  // namespace readcfgfile

bool READCFGFILE(CFGTYPE& cfg) {
  using namespace readcfgfile;
  for (int32_t& c : cfg.COUNT) c = 0;

  plat::TextFile ctl;
  if (ctl.open_read(myfunc::GETNAME("norvo.ctl")) != iocode::kIoOk) return false;

  const std::string binname = cfg_bin_name();
  plat::File bin;
  if (open_bin(binname, bin) != iocode::kIoOk) return false;
  uint32_t size = 0;
  bool whole = plat::size(bin.handle(), size) == iocode::kIoOk && size / kCfgRecSize == 1;
  if (!whole && bin.create(binname, plat::Share::DenyNone) != iocode::kIoOk) return false;

  // Steps that may fail without harm (they only lead to a new compilation)
  // go to the handle itself, so that the file keeps the errors that matter.
  uint32_t ctltime = 0, bintime = 0;
  bool times_equal = plat::get_ftime(ctl.handle(), ctltime) == iocode::kIoOk &&
                     plat::get_ftime(bin.handle(), bintime) == iocode::kIoOk && ctltime == bintime;
  // The record is read only when the file holds one whole record (a freshly
  // created, empty norvo.bin may share the control file's two-second time).
  if (times_equal && whole) {
    std::array<unsigned char, kCfgRecSize> rec;
    std::size_t got = 0;
    if (plat::seek(bin.handle(), 0) == iocode::kIoOk &&
        plat::read(bin.handle(), rec.data(), rec.size(), got) == iocode::kIoOk && got == rec.size()) {
      if (!cfg_decode(cfg, rec)) cfg = CFGTYPE{};  // damaged: compile anew
    }
    for (int32_t& c : cfg.COUNT) c = 0;  // counters stored there are not used
  }

  bool ok = true;
  if (!(cfg.CFGVERSION == kNorvoVersion && cfg.CFGMODE == myfunc::GETSMODE())) {
    const std::string compiling = cp866("Компиляция файла конфигурации");
    plat::con_writeln(compiling);
    INITCFGVAR(cfg);
    while (!ctl.eof()) apply_line(cfg, ctl.readln());
    std::array<unsigned char, kCfgRecSize> rec;
    cfg_encode(cfg, rec);
    iocode::IoCode rc = bin.seek(0);
    if (rc == iocode::kIoOk) rc = bin.write(rec.data(), rec.size());
    if (rc == iocode::kIoOk) rc = bin.truncate();
    if (rc == iocode::kIoOk) rc = bin.set_ftime(ctltime);
    if (rc != iocode::kIoOk) ok = false;
  }

  if (bin.close() != iocode::kIoOk) ok = false;
  if (ctl.close() != iocode::kIoOk) ok = false;
  if (!ok) return false;
  TESTCFGVAR(cfg);
  return true;
}

}  // namespace norvo
