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
constexpr std::size_t OFS_CFGVERSION = 0;
constexpr std::size_t OFS_CFGMODE = 6;
constexpr std::size_t OFS_AREA_IDENT = 56;
constexpr std::size_t OFS_AREA_MSG_IDENT = 98;
constexpr std::size_t OFS_PATHS = 140;  // twelve text[99] fields, 100 bytes apart
constexpr std::size_t OFS_COUNT = 1340;
constexpr std::size_t OFS_WORDS = 1358;  // the words from FILES_BBS_HED_LINE to FAQ_LENGTH
constexpr std::size_t OFS_ECHONAME = 1404;
constexpr std::size_t OFS_ECHOTIME = 2424;
constexpr std::size_t OFS_ECHOTYPE = 2464;
constexpr std::size_t OFS_MASKS = 2484;
constexpr std::size_t MASKSIZE = 306;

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
void OPENLOG(CFGTYPE& cfg) {
  if (!LOGINIT(cfg, true)) {
    plat::con_writeln(cp866("Не удалось открыть LOG файл , работаем без него"));
    ++cfg.COUNT[COUNT_MINOR_ERRORS];
  }
}

// Reads an unsigned number: blanks and tabs skipped, an optional "+", then
// decimal digits, or "$" and hexadecimal, or "%" and binary digits, to the
// end of the text. False for anything else, an empty number or a value
// beyond 32 bits.
bool PARSENUMBER(const Text& s, uint32_t& out) {
  const numscan::Number n = numscan::scan(s.view(), numscan::kConfigNumber);
  out = static_cast<uint32_t>(n.magnitude);
  return n.ok;
}

// The key's value, ending in a separator when not empty (the caller has
// made sure that it fits with the separator).
Text DIRVALUE(const Text& value) {
  Text v = value;
  if (v.empty() || plat::is_sep(v.back())) return v;
  qzstring::ADDBACKSLASH(v);
  return v;
}

// Whether a path value fits its field (a directory with its final
// separator). A path is never cut: one that does not fit is refused.
bool PATHFITS(const Text& value, std::size_t cap, bool directory) {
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

void CFGENCODE(const CFGTYPE& cfg, bytes::RecordOut<CFGRECSIZE> rec) {
  bytes::ByteWriter w(rec);
  w.zero();
  w.pstr_at(OFS_CFGVERSION, CAP_VERSION, cfg.CFGVERSION);
  w.pstr_at(OFS_CFGMODE, CAP_MODE, cfg.CFGMODE);
  w.pstr_at(OFS_AREA_IDENT, CAP_IDENT, cfg.AREA_IDENT);
  w.pstr_at(OFS_AREA_MSG_IDENT, CAP_IDENT, cfg.AREA_MSG_IDENT);
  std::size_t off = OFS_PATHS;
  for (const Text* t : path_fields(cfg)) {
    w.pstr_at(off, CAP_PATH, *t);
    off += CAP_PATH + 1;
  }
  for (int i = 1; i <= COUNT_LAST; ++i) {
    int32_t c = cfg.COUNT[i];
    if (c > 32767) c = 32767;
    if (c < -32768) c = -32768;
    w.i16_at(OFS_COUNT + 2 * (i - 1), static_cast<int16_t>(c));
  }
  off = OFS_WORDS;
  for (const uint16_t* v : word_fields(cfg)) {
    w.u16_at(off, *v);
    off += 2;
  }
  for (int i = 1; i <= MAXECHOLISTS; ++i) {
    w.pstr_at(OFS_ECHONAME + (CAP_ECHONAME + 1) * (i - 1), CAP_ECHONAME, cfg.ECHONAME[i]);
    w.u32_at(OFS_ECHOTIME + 4 * (i - 1), cfg.ECHOTIME[i]);
    w.u16_at(OFS_ECHOTYPE + 2 * (i - 1), cfg.ECHOTYPE[i]);
  }
  for (int i = 1; i <= MAXMASKS; ++i) {
    std::size_t m = OFS_MASKS + MASKSIZE * (i - 1);
    w.pstr_at(m, CAP_MASK, cfg.MASKS[i].FINDIT);
    w.pstr_at(m + CAP_MASK + 1, CAP_MASK, cfg.MASKS[i].SKIPIT);
    w.pstr_at(m + 2 * (CAP_MASK + 1), CAP_MASK, cfg.MASKS[i].CHANGEIT);
  }
}

bool CFGDECODE(CFGTYPE& cfg, bytes::Record<CFGRECSIZE> rec) {
  bytes::ByteReader r(rec);
  cfg.CFGVERSION = r.pstr_at(OFS_CFGVERSION, CAP_VERSION);
  cfg.CFGMODE = r.pstr_at(OFS_CFGMODE, CAP_MODE);
  cfg.AREA_IDENT = r.pstr_at(OFS_AREA_IDENT, CAP_IDENT);
  cfg.AREA_MSG_IDENT = r.pstr_at(OFS_AREA_MSG_IDENT, CAP_IDENT);
  std::size_t off = OFS_PATHS;
  for (Text* t : path_fields(cfg)) {
    *t = r.pstr_at(off, CAP_PATH);
    off += CAP_PATH + 1;
  }
  cfg.COUNT[0] = 0;
  for (int i = 1; i <= COUNT_LAST; ++i) cfg.COUNT[i] = r.i16_at(OFS_COUNT + 2 * (i - 1));
  off = OFS_WORDS;
  for (uint16_t* v : word_fields(cfg)) {
    *v = r.u16_at(off);
    off += 2;
  }
  for (int i = 1; i <= MAXECHOLISTS; ++i) {
    cfg.ECHONAME[i] = r.pstr_at(OFS_ECHONAME + (CAP_ECHONAME + 1) * (i - 1), CAP_ECHONAME);
    cfg.ECHOTIME[i] = r.u32_at(OFS_ECHOTIME + 4 * (i - 1));
    cfg.ECHOTYPE[i] = r.u16_at(OFS_ECHOTYPE + 2 * (i - 1));
  }
  for (int i = 1; i <= MAXMASKS; ++i) {
    std::size_t m = OFS_MASKS + MASKSIZE * (i - 1);
    cfg.MASKS[i].FINDIT = r.pstr_at(m, CAP_MASK);
    cfg.MASKS[i].SKIPIT = r.pstr_at(m + CAP_MASK + 1, CAP_MASK);
    cfg.MASKS[i].CHANGEIT = r.pstr_at(m + 2 * (CAP_MASK + 1), CAP_MASK);
  }
  return r.ok() && cfg.ECHOCOUNT <= MAXECHOLISTS && cfg.FINDCOUNT <= MAXMASKS && cfg.SKIPCOUNT <= MAXMASKS &&
         cfg.CHANGECOUNT <= MAXMASKS;
}

std::string CFGBINNAME() { return myfunc::GETNAME("norvo.bin"); }

namespace {

// The field, or the default beside the program when the field holds that
// default cut to its capacity.
std::string whole_default(const Text& field, std::string_view name) {
  std::string d = myfunc::GETNAME(name);
  if (d.size() > CAP_PATH && field == Text(d).left(static_cast<int>(CAP_PATH))) return d;
  return std::string(field.view());
}

}  // namespace

std::string LOGFILENAME(const CFGTYPE& cfg) { return whole_default(cfg.LOG_NAME, "norvo.log"); }

std::string TPLFILENAME(const CFGTYPE& cfg) { return whole_default(cfg.TPL_FILE, "norvo.tpl"); }

bool WRITECFGBACK(CFGTYPE& cfg) {
  plat::File bin;
  if (bin.open(CFGBINNAME(), plat::Access::ReadWrite, plat::Share::DenyNone) != iocode::kIoOk) return false;
  uint32_t t = 0;
  // A file time that cannot be read is not restored; that is no error.
  const bool timed = plat::get_ftime(bin.handle(), t) == iocode::kIoOk;
  std::array<unsigned char, CFGRECSIZE> rec;
  CFGENCODE(cfg, rec);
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
  ++cfg.COUNT[COUNT_MINOR_ERRORS];
  LOGPRINTLN(0, Text());
  LOGPRINTLN(0, Text(err) + Text(std::to_string(cfg.COUNT[COUNT_MINOR_ERRORS])) + Text(incfg) + text);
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
  if (!PARSENUMBER(qzstring::UPPER(value), v)) v = 0;
  field = static_cast<uint16_t>(v & 0xFFFF);
}

// The defaults of every key of the control file. Echo lists and masks of
// a record read before stay until lines replace them; only their counts go.
void INITCFGVAR(CFGTYPE& cfg) {
  cfg.CFGVERSION = NORVO_VERSION;
  cfg.CFGMODE = myfunc::GETSMODE();
  // Defaults beside the executable. One that does not fit its field is
  // stored cut and used whole (LOGFILENAME, TPLFILENAME).
  cfg.LOG_NAME = Text(myfunc::GETNAME("norvo.log")).left(static_cast<int>(CAP_PATH));
  cfg.AREA_IDENT = "AREA:";
  cfg.AREA_MSG_IDENT = Text("\x01" "AREA:");
  cfg.PATH_TO_BASE.clear();
  cfg.SAMPLE_FOR_CONFIG_FILE = "{AREA} {PFILE}";
  cfg.SAMPLE_FOR_LIST_FILE = "{AREA}";
  cfg.HEADER_OF_CONFIG.clear();
  cfg.REAL_CONFIG_FILE.clear();
  cfg.HEADER_OF_LIST.clear();
  cfg.REAL_LIST_FILE.clear();
  cfg.TPL_FILE = Text(myfunc::GETNAME("norvo.tpl")).left(static_cast<int>(CAP_PATH));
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
void ECHOLINE(CFGTYPE& cfg, const Text& line, const Text& key, const Text& value) {
  if (cfg.ECHOCOUNT >= MAXECHOLISTS) return;
  const int n = ++cfg.ECHOCOUNT;
  const Text name = qzstring::EXTRACTWORD(value, 1);
  if (!PATHFITS(name, CAP_ECHONAME, false)) {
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
    if (PARSENUMBER(qzstring::UPPER(qzstring::EXTRACTWORD(value, 2).left(2)), nn)) {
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
void MASKLINE(uint16_t& count, Text MASKREC::*field, CFGTYPE& cfg, const Text& value) {
  if (count >= MAXMASKS) return;
  ++count;
  cfg.MASKS[count].*field = value.left(static_cast<int>(CAP_MASK));
}

// How the value of a plain key is stored.
enum class VALUEKIND { TEXT, QUOTED, UPPERCASED, DIRECTORY, FLAG, NUMBER };

struct TEXTKEY {
  const char* key;
  Text CFGTYPE::*field;
  VALUEKIND kind;
  std::size_t cap;
};
const TEXTKEY TEXTKEYS[] = {
    {"AREA_IDENT", &CFGTYPE::AREA_IDENT, VALUEKIND::QUOTED, CAP_IDENT},
    {"AREA_MSG_IDENT", &CFGTYPE::AREA_MSG_IDENT, VALUEKIND::QUOTED, CAP_IDENT},
    {"PATH_TO_BASE", &CFGTYPE::PATH_TO_BASE, VALUEKIND::TEXT, CAP_PATH},
    {"SAMPLE_FOR_CONFIG_FILE", &CFGTYPE::SAMPLE_FOR_CONFIG_FILE, VALUEKIND::QUOTED, CAP_PATH},
    {"SAMPLE_FOR_LIST_FILE", &CFGTYPE::SAMPLE_FOR_LIST_FILE, VALUEKIND::QUOTED, CAP_PATH},
    {"HEADER_OF_CONFIG", &CFGTYPE::HEADER_OF_CONFIG, VALUEKIND::TEXT, CAP_PATH},
    {"REAL_CONFIG_FILE", &CFGTYPE::REAL_CONFIG_FILE, VALUEKIND::TEXT, CAP_PATH},
    {"HEADER_OF_LIST", &CFGTYPE::HEADER_OF_LIST, VALUEKIND::TEXT, CAP_PATH},
    {"REAL_LIST_FILE", &CFGTYPE::REAL_LIST_FILE, VALUEKIND::TEXT, CAP_PATH},
    {"TPL_FILE", &CFGTYPE::TPL_FILE, VALUEKIND::TEXT, CAP_PATH},
    {"NORVO_EXTENSION", &CFGTYPE::NORVO_EXTENSION, VALUEKIND::UPPERCASED, CAP_PATH},
    {"PATH_TO_*.NRV_FILES", &CFGTYPE::PATH_TO_NRV_FILES, VALUEKIND::DIRECTORY, CAP_PATH},
    {"NORVO_FECHO", &CFGTYPE::NORVO_FECHO, VALUEKIND::DIRECTORY, CAP_PATH},
};

struct WORDKEY {
  const char* key;
  uint16_t CFGTYPE::*field;
  VALUEKIND kind;
};
const WORDKEY WORDKEYS[] = {
    {"UPDATE_FAQ_SERVER_CONFIG", &CFGTYPE::UPDATE_FAQ_SERVER_CONFIG, VALUEKIND::FLAG},
    {"SORT_FAQ_SERVER_LIST", &CFGTYPE::SORT_FAQ_SERVER_LIST, VALUEKIND::FLAG},
    {"SORT_FILES.BBS", &CFGTYPE::SORT_FILES_BBS, VALUEKIND::FLAG},
    {"CUT_FAQ_SERVER_LIST", &CFGTYPE::CUT_FAQ_SERVER_LIST, VALUEKIND::FLAG},
    {"UPDATE_FILES.BBS", &CFGTYPE::UPDATE_FILES_BBS, VALUEKIND::FLAG},
    {"SET_RCVD", &CFGTYPE::SET_RCVD, VALUEKIND::FLAG},
    {"NO_PRIO", &CFGTYPE::NO_PRIO, VALUEKIND::FLAG},
    {"CHECK_RCVD", &CFGTYPE::CHECK_RCVD, VALUEKIND::FLAG},
    {"WRITE_WITH_KLUDGES", &CFGTYPE::WRITE_WITH_KLUDGES, VALUEKIND::FLAG},
    {"FILES.BBS_HED_LINE", &CFGTYPE::FILES_BBS_HED_LINE, VALUEKIND::NUMBER},
    {"NRV_NAME_TYPE", &CFGTYPE::NRV_NAME_TYPE, VALUEKIND::NUMBER},
    {"LOGGING", &CFGTYPE::LOGGING, VALUEKIND::NUMBER},
    {"STRING_LENGTH", &CFGTYPE::STRING_LENGTH, VALUEKIND::NUMBER},
    {"AREA_NAME_LENGTH", &CFGTYPE::AREA_NAME_LENGTH, VALUEKIND::NUMBER},
    {"FAQ_LENGTH", &CFGTYPE::FAQ_LENGTH, VALUEKIND::NUMBER},
};

// Applies one line of the control file.
void APPLYLINE(CFGTYPE& cfg, Text line) {
  line = myfunc::LTRIM(line);
  line = myfunc::CUTREM(line);
  if (line.empty()) return;
  Text key, value;
  myfunc::CFGSEARCH(line, key, value);
  key = qzstring::UPPER(key);

  for (const TEXTKEY& k : TEXTKEYS) {
    if (!(key == k.key)) continue;
    const int cap = static_cast<int>(k.cap);
    if (k.field == &CFGTYPE::PATH_TO_BASE && value.len() > cap) {
      // Cut, the identifier would name the area of its first characters,
      // where the road deletes messages: the line is refused.
      ERRINCONFIG(cfg, line, 0, 0, Text());
      return;
    }
    Text& field = cfg.*k.field;
    const bool path = k.kind == VALUEKIND::TEXT || k.kind == VALUEKIND::DIRECTORY;
    if (path && !PATHFITS(value, k.cap, k.kind == VALUEKIND::DIRECTORY)) {
      ERRINCONFIG(cfg, line, 0, 0, Text());  // the field keeps its value
      return;
    }
    switch (k.kind) {
      case VALUEKIND::QUOTED: field = myfunc::CUTQ(value).left(cap); break;
      case VALUEKIND::UPPERCASED: field = qzstring::UPPER(value.left(cap)); break;
      case VALUEKIND::DIRECTORY: field = DIRVALUE(value); break;
      default: field = value.left(cap); break;
    }
    return;
  }
  for (const WORDKEY& k : WORDKEYS) {
    if (!(key == k.key)) continue;
    if (k.kind == VALUEKIND::FLAG)
      ISTRUE(cfg.*k.field, value);
    else
      ISNUMBER(cfg.*k.field, value);
    return;
  }
  if (key == "LOG_NAME") {
    if (!PATHFITS(value, CAP_PATH, false)) {
      ERRINCONFIG(cfg, line, 0, 0, Text());
      return;
    }
    cfg.LOG_NAME = value;
    if (LOGISOPEN()) LOGINIT(cfg, false);
    if (!cfg.LOG_NAME.empty()) OPENLOG(cfg);
  } else if (key == "KILL_MSG") {
    const Text v = qzstring::UPPER(value);
    if (v == "YES") cfg.KILL_MSG = 1;
    else if (v == "BAD") cfg.KILL_MSG = 2;
    else if (v == "ALL") cfg.KILL_MSG = 3;
  } else if (key == "FIND_IT") {
    MASKLINE(cfg.FINDCOUNT, &MASKREC::FINDIT, cfg, value);
  } else if (key == "SKIP_IT") {
    MASKLINE(cfg.SKIPCOUNT, &MASKREC::SKIPIT, cfg, value);
  } else if (key == "CHANGE_IT") {
    MASKLINE(cfg.CHANGECOUNT, &MASKREC::CHANGEIT, cfg, value);
  } else if (key.left(5) == "ECHO_") {
    ECHOLINE(cfg, line, key, value);
  }
}

// Counts the lines of one FAQ-server header file; when it cannot be read,
// the upkeep of the FAQ server is switched off with its error.
void HEADLINES(CFGTYPE& cfg, const Text& name, uint16_t& lines, const char* failtext) {
  const std::string off = cp866("Обновление конфига FAQ Server`a отключено");
  if (count_lines(name, lines) != iocode::kIoOk) {
    cfg.UPDATE_FAQ_SERVER_CONFIG = 0;
    ERRINCONFIG(cfg, Text(cp866(failtext)), 2, 0, Text(off));
  }
}

// The configuration check after both paths.
void TESTCFGVAR(CFGTYPE& cfg) {
  if (!cfg.LOG_NAME.empty() && !ISOPENED) OPENLOG(cfg);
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
    HEADLINES(cfg, cfg.HEADER_OF_CONFIG, cfg.CONFIGHEADLINES,
              "Не читается / Отсутствует файл с шапкой Конфигурации");
  if (cfg.UPDATE_FAQ_SERVER_CONFIG != 0)
    HEADLINES(cfg, cfg.HEADER_OF_LIST, cfg.LISTHEADLINES, "Не читается / Отсутствует файл с шапкой списка");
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
iocode::IoCode OPENBIN(std::string_view name, plat::File& bin) {
  return bin.open_create(name, plat::Access::ReadWrite, plat::Share::DenyNone);
}

}  // namespace readcfgfile

bool READCFGFILE(CFGTYPE& cfg) {
  using namespace readcfgfile;
  for (int32_t& c : cfg.COUNT) c = 0;

  plat::TextFile ctl;
  if (ctl.open_read(myfunc::GETNAME("norvo.ctl")) != iocode::kIoOk) return false;

  const std::string binname = CFGBINNAME();
  plat::File bin;
  if (OPENBIN(binname, bin) != iocode::kIoOk) return false;
  uint32_t size = 0;
  bool whole = plat::size(bin.handle(), size) == iocode::kIoOk && size / CFGRECSIZE == 1;
  if (!whole && bin.create(binname, plat::Share::DenyNone) != iocode::kIoOk) return false;

  // Steps that may fail without harm (they only lead to a new compilation)
  // go to the handle itself, so that the file keeps the errors that matter.
  uint32_t ctltime = 0, bintime = 0;
  bool times_equal = plat::get_ftime(ctl.handle(), ctltime) == iocode::kIoOk &&
                     plat::get_ftime(bin.handle(), bintime) == iocode::kIoOk && ctltime == bintime;
  // The record is read only when the file holds one whole record (a freshly
  // created, empty norvo.bin may share the control file's two-second time).
  if (times_equal && whole) {
    std::array<unsigned char, CFGRECSIZE> rec;
    std::size_t got = 0;
    if (plat::seek(bin.handle(), 0) == iocode::kIoOk &&
        plat::read(bin.handle(), rec.data(), rec.size(), got) == iocode::kIoOk && got == rec.size()) {
      if (!CFGDECODE(cfg, rec)) cfg = CFGTYPE{};  // damaged: compile anew
    }
    for (int32_t& c : cfg.COUNT) c = 0;  // counters stored there are not used
  }

  bool ok = true;
  if (!(cfg.CFGVERSION == NORVO_VERSION && cfg.CFGMODE == myfunc::GETSMODE())) {
    const std::string compiling = cp866("Компиляция файла конфигурации");
    plat::con_writeln(compiling);
    INITCFGVAR(cfg);
    while (!ctl.eof()) APPLYLINE(cfg, ctl.readln());
    std::array<unsigned char, CFGRECSIZE> rec;
    CFGENCODE(cfg, rec);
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
