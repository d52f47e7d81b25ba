// Files.BBS of the charter directory and the FAQ server's list and
// configuration: one line per charter file / per area, added when missing.
#include "server/filelist.h"

#include <string>
#include <vector>

#include "base/iocode.h"
#include "helpers/myfunc.h"
#include "helpers/qzfile.h"
#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "server/listkeys.h"
#include "server/log.h"
#include "server/runcaches.h"
#include "template/usetpl.h"

namespace norvo {
namespace {

// "There is no such file", as opposed to one that cannot be opened.
bool is_missing(iocode::IoCode rc) { return rc == iocode::kIoFileNotFound || rc == iocode::kIoPathNotFound; }

// The steps of the Files.BBS upkeep whose failure is reported by number.
enum FilesStep : uint8_t { kFilesCannotAppend = 2, kFilesCannotOpen = 3, kFilesCannotWrite = 4 };

// The keys of the three lists, kept by the run.
ListKeys& fileskeys() { return run_caches().files_bbs; }
ListKeys& listkeys() { return run_caches().faq_list; }
ListKeys& configkeys() { return run_caches().faq_config; }

const Text& switch_off_text() {
  static const Text t(cp866("Обновление конфига FAQ Server`a отключено"));
  return t;
}

// A missing header file: both lines, one error, upkeep off for the run.
void header_missing(CFGTYPE& cfg, const Text& what) {
  LOGPRINTLN(1, what);
  LOGPRINTLN(1, switch_off_text());
  ++cfg.COUNT[kCountMinorErrors];
  cfg.UPDATE_FAQ_SERVER_CONFIG = 0;
}

// One stretch of a line being built: text of the sample, or a value put in.
struct Segment {
  std::string s;
  bool value;
};

// One of the two FAQ-server files and the codes of its steps (0: the step
// reports nothing).
struct FaqFile {
  const Text& path;
  const Text& header;
  const Text& sample;
  const Text& noheader;  // the text logged when the header cannot be read
  ListKeys& keys;
  uint8_t foundclose, searchclose, append, create, copy, writeclose;
};

// Opens a list for reading or for appending. Another run may be putting a
// new list in its place at this moment, which Windows reports as a sharing
// conflict: the open is tried again on that code, as the share-aware opens
// are.
iocode::IoCode open_list(plat::TextFile& f, const Text& path, bool append = false) {
  auto once = [&] { return append ? f.append(path.view()) : f.open_read(path.view()); };
  iocode::IoCode rc = once();
  for (int i = 1; rc == iocode::kIoAccessDenied && i < qzfile::TRIES; ++i) rc = once();
  return rc;
}

// What the look for a list's line found. The list is opened for appending
// first and its appenders' turn is held from the look to the append, so
// two runs that bring one area at one time never both add its line, and a
// sort or a cut of the list never puts its new list over the line.
struct ListLook {
  iocode::IoCode append = iocode::kIoOk;  // the open for appending, with the turn: 0 when `added` is ready
  iocode::IoCode read = iocode::kIoOk;    // the open for reading (0 also when the remembered keys answered)
  iocode::IoCode close = iocode::kIoOk;   // the close after reading
  bool found = false;
  bool exists() const { return append == iocode::kIoOk || read == iocode::kIoOk; }
  bool missing() const { return !exists() && (is_missing(append) || is_missing(read)); }
};

// Looks for a line that begins with key (upper-cased already; with `whole`,
// followed by a blank or the line's end). A list that cannot be opened for
// appending is still read, so a line that is there is found.
ListLook look_up_line(ListKeys& keys, const Text& path, const Text& key, bool whole, plat::TextFile& added) {
  ListLook r;
  r.append = open_list(added, path, true);
  if (r.append == iocode::kIoOk) r.append = added.hold_turn();
  if (r.append != iocode::kIoOk) {
    added.close();
    if (is_missing(r.append)) {
      r.read = r.append;
      return r;
    }
  }
  if (keys.fresh(path)) {
    r.found = keys.has(key, whole);
    return r;
  }
  plat::TextFile f;
  r.read = open_list(f, path);
  if (r.read != iocode::kIoOk) return r;
  r.found = keys.find(path, f, key, whole);
  r.close = f.close();
  return r;
}

// Adds the area's line to one FAQ-server file unless present; tag is
// upper-cased when the file exists (and stays so for the next file). True
// when the next file may be handled: the line was there or was added. The
// area counts as present when a line holds its whole tag at its start
// (followed by a blank or the line's end). A missing file is built from its
// header in a temporary file and put in place only when complete; when
// another run created the file meanwhile, the line goes into that one.
bool faq_file_update(CFGTYPE& cfg, const FaqFile& ff, const Text& name, const MESHED& rec, Text& tag,
                     bool again = false) {
  auto fail = [&](uint8_t code) {
    FAQUPDATE_EX2(cfg, code);
    return false;
  };
  plat::TextFile added;
  plat::TextRewrite made;
  std::vector<Text> written;
  bool created = false;
  // A line once there stays there: the keys seen tell it without a turn.
  if (ff.keys.fresh(ff.path) && ff.keys.has(qzstring::UPPER(tag), true)) {
    tag = qzstring::UPPER(tag);
    return true;
  }
  const ListLook look = look_up_line(ff.keys, ff.path, qzstring::UPPER(tag), true, added);
  if (look.exists()) {
    tag = qzstring::UPPER(tag);
    if (look.found) {
      if (look.close != iocode::kIoOk && ff.foundclose != 0) FAQUPDATE_EX2(cfg, ff.foundclose);
      return true;
    }
    if (look.close != iocode::kIoOk) return fail(ff.searchclose);
    if (look.read != iocode::kIoOk) return fail(ff.create);  // it cannot be read: left as it is
    if (look.append != iocode::kIoOk) return fail(ff.append);
  } else if (look.missing()) {
    plat::TextFile hdr;
    if (hdr.open_read(ff.header.view()) != iocode::kIoOk) {
      header_missing(cfg, ff.noheader);
      return false;
    }
    if (made.open(ff.path.view()) != iocode::kIoOk) return fail(ff.create);
    while (!hdr.eof()) {
      Text l = hdr.readln();
      made.file().writeln(l);
      written.push_back(l);
    }
    int hc = hdr.close();
    if (ff.copy != 0 && (hc != iocode::kIoOk || made.file().io() != iocode::kIoOk)) {
      made.discard();
      ff.keys.forget();
      return fail(ff.copy);
    }
    created = true;
  } else {
    // It exists but cannot be opened: it is left as it is.
    return fail(ff.create);
  }
  Text line = faq_make_line(cfg, ff.sample, tag, name, rec);
  plat::TextFile& out = created ? made.file() : added;
  out.writeln(line);
  if ((created ? made.commit_new() : out.close()) != iocode::kIoOk) {
    ff.keys.forget();
    if (created && !again && plat::file_exists(ff.path.view())) return faq_file_update(cfg, ff, name, rec, tag, true);
    return fail(ff.writeclose);
  }
  if (created) {
    written.push_back(line);
    ff.keys.note_created(ff.path, written);
  } else {
    ff.keys.note_append(line);
  }
  return true;
}

// The FAQ-server configuration (the nested step of FAQUPDATE), with the
// same tag text as FAQUPDATE's.
void faq_update_create_file(CFGTYPE& cfg, const Text& name, const MESHED& rec, Text& tag) {
  static const Text kNoHeader(cp866("Не читается / Отсутствет файл с шапкой Конфигурации"));
  FaqFile ff{cfg.REAL_CONFIG_FILE, cfg.HEADER_OF_CONFIG, cfg.SAMPLE_FOR_CONFIG_FILE, kNoHeader, configkeys(),
             5, 6, 7, 8, 9, 10};
  faq_file_update(cfg, ff, name, rec, tag);
}

}  // namespace

Text ADDSPACE(const Text& s, uint16_t width) {
  if (s.size() < width) return qzstring::PADRIGHT(s, ' ', static_cast<int16_t>(width));
  return s + " ";
}

void FILESUPDATE_EX2(CFGTYPE& cfg, uint8_t code) {
  LOGPRINTLN(1, Text(cp866("Возникла ошибка ")) + qzstring::LONG2STR(code) +
                    Text(cp866(" при работе с файлом Files.BBS")));
  ++cfg.COUNT[kCountMinorErrors];
}

void FAQUPDATE_EX2(CFGTYPE& cfg, uint8_t code) {
  LOGPRINTLN(1, Text(cp866("Возникла ошибка ")) + qzstring::LONG2STR(code) +
                    Text(cp866(" при работе с файлами FAQ Server")));
  ++cfg.COUNT[kCountMinorErrors];
}

void forget_list_keys() {
  fileskeys().forget();
  listkeys().forget();
  configkeys().forget();
}

bool faq_tag_ok(const Text& tag) {
  if (tag.at1(1) == '%') return false;
  for (std::size_t i = 0; i < tag.size(); ++i)
    if (tag[i] < 33) return false;
  return true;
}

Text faq_make_line(const CFGTYPE& cfg, const Text& sample, const Text& tag, const Text& name,
                   const MESHED& rec) {
  static const char* const kNames[] = {"{AREA}",  "{FILE}",  "{SFILE}", "{PFILE}", "{SPFILE}",
                                       "{MNAME}", "{MADDR}", "{COMM}",  "{EXTRA}"};
  const Text full = cfg.PATH_TO_NRV_FILES + name;
  std::vector<Segment> segs{{sample.str(), false}};
  for (int k = 0; k < 9; ++k) {
    std::string ph(kNames[k]);
    // The first place of the placeholder in the sample's own text.
    std::size_t at = std::string::npos, where = 0;
    for (std::size_t i = 0; i < segs.size(); ++i) {
      if (segs[i].value) continue;
      at = segs[i].s.find(ph);
      if (at != std::string::npos) {
        where = i;
        break;
      }
    }
    if (at == std::string::npos) continue;
    Text v;
    switch (k) {
      case 0:  // a longer tag is written whole, so it is found again next time
        v = tag.size() < cfg.AREA_NAME_LENGTH
                ? qzstring::PADRIGHT(tag, ' ', static_cast<int16_t>(cfg.AREA_NAME_LENGTH))
                : tag;
        break;
      case 1: v = ADDSPACE(name, 13); break;
      case 2: v = ADDSPACE(Text(myfunc::ONLYNAME(myfunc::GETSHORTNAME(full.view()))), 13); break;
      case 3: v = full; break;
      case 4: v = Text(myfunc::GETSHORTNAME(full.view())); break;
      case 5: v = rec.ECHOLIST.ELMODER; break;
      case 6: v = rec.ECHOLIST.ELADDR; break;
      case 7: v = rec.ECHOLIST.ELCOMM; break;
      default: v = rec.ECHOLIST.ELEXTRA; break;
    }
    std::string before = segs[where].s.substr(0, at);
    std::string after = segs[where].s.substr(at + ph.size());
    segs[where].s = before;
    segs.insert(segs.begin() + static_cast<std::ptrdiff_t>(where) + 1,
                  {Segment{v.str(), true}, Segment{after, false}});
    // Every replacement keeps the first 255 bytes of the text.
    std::size_t len = 0;
    for (auto& p : segs) {
      if (len + p.s.size() > Text::kMax) p.s.resize(Text::kMax - len);
      len += p.s.size();
    }
  }
  std::string r;
  for (const auto& p : segs) r += p.s;
  return Text(r);
}

namespace {

// FILESUPDATE; `again` when another run created the list meanwhile.
void files_update_attempt(CFGTYPE& cfg, const Text& name0, const MESHED& rec, bool again) {
  const Text path = cfg.PATH_TO_NRV_FILES + "Files.BBS";
  ListKeys& keys = fileskeys();
  Text name = name0;
  plat::TextFile added;
  plat::TextRewrite made;
  uint8_t code = kFilesCannotOpen;
  bool created = false;
  // A line once there stays there: the keys seen tell it without a turn.
  if (keys.fresh(path) && keys.has(qzstring::UPPER(name), false)) return;
  // A close error after reading is of no consequence here.
  const ListLook look = look_up_line(keys, path, qzstring::UPPER(name), false, added);
  iocode::IoCode rc = look.read;
  if (look.exists()) {
    name = qzstring::UPPER(name);
    if (look.found) return;
    code = kFilesCannotAppend;
    if (rc == iocode::kIoOk) rc = look.append;
    else code = kFilesCannotOpen;  // it cannot be read: left as it is
  } else if (look.missing()) {
    // A new list is put in place only when its line is complete.
    rc = made.open(path.view());
    created = true;
  }
  // A file that exists but cannot be opened is left as it is.
  if (rc != iocode::kIoOk) return FILESUPDATE_EX2(cfg, code);
  Text line = ADDSPACE(name, 13) + " " + rec.AREATAG;
  if (created) {
    made.file().writeln(line);
    rc = made.commit_new();
  } else {
    added.writeln(line);
    rc = added.close();
  }
  if (rc != iocode::kIoOk) {
    keys.forget();
    if (created && !again && plat::file_exists(path.view())) return files_update_attempt(cfg, name0, rec, true);
    return FILESUPDATE_EX2(cfg, kFilesCannotWrite);
  }
  if (created)
    keys.note_created(path, {line});
  else
    keys.note_append(line);
}

}  // namespace

void FILESUPDATE(CFGTYPE& cfg, const Text& name, const MESHED& rec) {
  if (cfg.UPDATE_FILES_BBS) files_update_attempt(cfg, name, rec, false);
}

void FAQUPDATE(CFGTYPE& cfg, const Text& name, const MESHED& rec) {
  static const Text kNoHeader(cp866("Не читается / Отсутствет файл с шапкой Списка"));
  static const Text kBadTag(cp866("Тег области не годится для файлов FAQ Server, строки не добавлены: "));
  if (!cfg.UPDATE_FAQ_SERVER_CONFIG) return;
  Text tag = rec.AREATAG;
  if (!faq_tag_ok(tag)) {
    // Such a tag would make a mapping or a directive of its own.
    LOGPRINTLN(1, kBadTag + tag);
    ++cfg.COUNT[kCountMinorErrors];
    return;
  }
  FaqFile ff{cfg.REAL_LIST_FILE, cfg.HEADER_OF_LIST, cfg.SAMPLE_FOR_LIST_FILE, kNoHeader, listkeys(),
             0, 1, 2, 3, 0, 4};
  if (faq_file_update(cfg, ff, name, rec, tag)) faq_update_create_file(cfg, name, rec, tag);
}

}  // namespace norvo
