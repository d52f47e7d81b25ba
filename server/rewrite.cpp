// REWRITELOOP (REWRITE) and REIDENTLOOP (REIDENT).
#include "server/rewrite.h"

#include <set>
#include <string>
#include <vector>

#include "base/iocode.h"
#include "helpers/myfunc.h"
#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "platform/textfile.h"
#include "server/echolist.h"
#include "server/filelist.h"
#include "server/log.h"
#include "server/modes.h"
#include "server/naming.h"
#include "server/sortcut.h"
#include "template/usetpl.h"

namespace norvo {

bool ident_tag(const CFGTYPE& cfg, const Text& line, Text& tag) {
  const int n = cfg.AREA_IDENT.len();
  if (qzstring::UPPER(line.left(n)) != qzstring::UPPER(cfg.AREA_IDENT)) return false;
  tag = myfunc::RTRIM(line.from(n + 1));
  return true;
}

namespace {

// Every charter file of the directory (a snapshot, so files renamed or
// erased on the way are never seen twice).
std::vector<plat::DirEntry> charter_files(const CFGTYPE& cfg) {
  std::vector<plat::DirEntry> found;
  plat::find_files((cfg.PATH_TO_NRV_FILES + "*" + cfg.NORVO_EXTENSION).view(), 0, found);
  return found;
}

// Blanks removed at both ends (a text of blanks only becomes empty).
std::string strip_blanks(const std::string& s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The first line and the file time of a file; false when it cannot be
// opened.
bool read_head(const Text& path, Text& first, uint32_t& ftime) {
  plat::TextFile f;
  if (f.open_read(path.view()) != iocode::kIoOk) return false;
  ftime = 0;
  plat::get_ftime(f.handle(), ftime);
  first = f.readln();
  f.close();
  return true;
}

// The name under which the directory holds a file (its case may differ).
Text stored_name(const Text& dir, const Text& name) {
  std::vector<plat::DirEntry> found;
  if (plat::find_files((dir + name).view(), plat::kAttrArchive, found) == iocode::kIoOk && !found.empty())
    return Text(found.front().name);
  return name;
}

}  // namespace

// ------------------------------------------------------------------ REWRITE
namespace rewriteloop {

uint8_t rewrite_option(const std::vector<std::string>& args) {
  if (args.size() != 2) return kOptNone;
  const Text o = qzstring::UPPER(Text(args[1]));
  if (o == "KILL") return kOptKill;
  if (o == "NEW") return kOptNew;
  return kOptNone;
}

bool same_area(const Text& a, const Text& b) {
  return qzstring::UPPER(qzstring::STRIPBOTH(a, ' ')) == qzstring::UPPER(qzstring::STRIPBOTH(b, ' '));
}

namespace {

// Gives the charter file `name` (time ftime, area tag) its new name. The
// result is the name under which the area's charter is listed afterwards.
Text rename_charter(CFGTYPE& cfg, uint8_t option, const Text& name, uint32_t ftime, const Text& tag,
                    const Text& newname, std::set<std::string>& taken) {
  const std::string kFixingText = cp866(" глюк правлю");
  const std::string kRenamedText = cp866(" Переимован в ");
  const std::string kNotRenamedText = cp866(" Не переимовался в ");
  const std::string kFileWord = cp866("Файл ");
  const std::string kFromWord = cp866(" от ");
  const std::string kBusyText = cp866(" занят ");
  const std::string kAreaWord = cp866(" областью.");
  const std::string kNoAccessText = cp866(" не доступен!");

  const Text& dir = cfg.PATH_TO_NRV_FILES;
  const Text path = dir + name;
  const Text newpath = dir + newname;
  LOGPRINT(1, name + Text(kFixingText));

  // What holds the new name now: a charter of this area, another area's
  // charter, or a file that is no charter.
  bool same = false;
  Text first, othertag;
  uint32_t othertime = 0;
  const bool opened = read_head(newpath, first, othertime);
  if (opened && ident_tag(cfg, first, othertag)) {
    if (!same_area(tag, othertag)) {
      // Another area's charter: both files stay as they are.
      LOGPRINTLN(1, Text(kNotRenamedText) + newname);
      LOGPRINTLN(1, Text(kFileWord) + stored_name(dir, newname) + Text(kFromWord) + tag + Text(kBusyText) +
                        qzstring::STRIPBOTH(othertag, ' ') + Text(kAreaWord));
      ++cfg.COUNT[kCountMinorErrors];
      return name;
    }
    same = true;
  }
  // The option decides between this file and the one of the new name. One
  // that cannot be erased keeps its name, and so does this file.
  if (opened && (option == kOptKill ||
                 (option == kOptNew && static_cast<int32_t>(othertime) <= static_cast<int32_t>(ftime))) &&
      plat::erase(newpath.view()) != iocode::kIoOk) {
    LOGPRINTLN(1, Text(kNotRenamedText) + newname);
    LOGPRINTLN(1, stored_name(dir, newname) + Text(kNoAccessText));
    ++cfg.COUNT[kCountMinorErrors];
    return name;
  }
  if (plat::rename_noreplace(path.view(), newpath.view()) == iocode::kIoOk) {
    LOGPRINTLN(1, Text(kRenamedText) + newname);
    taken.insert(qzstring::UPPER(newname).str());
    return newname;
  }
  LOGPRINTLN(1, Text(kNotRenamedText) + newname);
  ++cfg.COUNT[kCountMinorErrors];
  // Only a charter of the same area that keeps the name makes this copy
  // superfluous; otherwise the file keeps its old name.
  if (same && plat::file_exists(newpath.view())) {
    if (plat::erase(path.view()) == iocode::kIoOk) return newname;
    LOGPRINTLN(1, name + Text(kNoAccessText));
  }
  return name;
}

}  // namespace
}  // namespace rewriteloop

void REWRITELOOP(CFGTYPE& cfg) {
  const std::string kModeHeadText = cp866(" --- Режим REWRITE ---");
  const std::string kNoAccessText = cp866(" не доступен!");
  const std::string kNoAreaText = cp866(" Hет сслыки на область");  // the "H" is Latin
  const std::string kDoneText = cp866(" Обработан");

  const uint8_t option = rewriteloop::rewrite_option(plat::args());
  plat::con_writeln("");
  LOGPRINTLN(1, Text(kModeHeadText));

  const Text& dir = cfg.PATH_TO_NRV_FILES;
  if (cfg.UPDATE_FAQ_SERVER_CONFIG) {
    plat::erase(cfg.REAL_CONFIG_FILE.view());
    plat::erase(cfg.REAL_LIST_FILE.view());
  }
  if (cfg.UPDATE_FILES_BBS) plat::erase((dir + "files.bbs").view());
  forget_list_keys();

  const std::vector<plat::DirEntry> found = charter_files(cfg);
  std::set<std::string> taken;  // names that files of this run took by renaming
  Progress progress;
  progress.start();
  for (const auto& e : found) {
    const Text name(e.name);
    // A file that took this name in this run was handled already.
    if (taken.count(qzstring::UPPER(name).str()) != 0) continue;
    ++cfg.COUNT[kCountProcessed];
    progress.show(cfg.COUNT[kCountProcessed], Text(" ") + name + " ");
    const Text path = dir + name;
    Text first;
    uint32_t ftime = 0;
    if (!read_head(path, first, ftime)) {
      progress.clear();
      LOGPRINTLN(1, name + Text(kNoAccessText));
      ++cfg.COUNT[kCountMinorErrors];
      continue;
    }
    Text tag;
    if (!ident_tag(cfg, first, tag)) {
      LOGPRINTLN(1, name + Text(kNoAreaText));
      if (plat::erase(path.view()) != iocode::kIoOk) {
        LOGPRINTLN(1, name + Text(kNoAccessText));
        ++cfg.COUNT[kCountMinorErrors];
      }
      continue;
    }
    const Text newname = FILENAME(cfg, tag);
    if (newname == "???") {
      plat::con_write(kDoneText);
      continue;
    }
    Text listed = newname;
    if (newname != qzstring::UPPER(name))
      listed = rewriteloop::rename_charter(cfg, option, name, ftime, tag, newname, taken);

    MESHED rec;
    rec.AREATAG = tag;
    rec.ELISTINF = GETECHOINFO(cfg, rec.ECHOLIST, tag);
    FILESUPDATE(cfg, listed, rec);
    FAQUPDATE(cfg, listed, rec);
    plat::con_write(kDoneText);
  }
  plat::con_writeln("");
  REWRITELOOP_SORTCUT(cfg);
}

// ------------------------------------------------------------------ REIDENT
namespace reidentloop {

Text search_text(const std::vector<std::string>& args) {
  Text s;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i > 1) s += ' ';
    s += std::string_view(args[i]);
  }
  return myfunc::CUTQ(qzstring::STRIPBOTH(s, ' '));
}

int cut_length(const Text& line, const Text& search) {
  if (search.empty()) return line.pos(':');
  return qzstring::UPPER(line.left(search.len())) == search ? search.len() : 0;
}

}  // namespace reidentloop

namespace reidentloop {
namespace {

// Writes the repaired charter into the temporary file tmp: AREA_IDENT and
// the rest of the first line (rest) without blanks around it, then every
// further line of in, whole. An earlier run's "Norvo.tmp" may be the only
// copy of a charter, so it is never overwritten. False (reported and
// counted) when tmp cannot be made or a read or a write fails; no
// incomplete copy is left then. in is closed in every case.
bool write_repaired(CFGTYPE& cfg, plat::TextFile& in, const std::string& rest, const std::string& tmp) {
  const std::string kNoTempText1 = cp866("Невоможно создать временный файл ");
  const std::string kNoTempText2 = cp866("Norvo.tmp , пропущено");
  const std::string kWriteErrorText = cp866("Ошибка при записи файла");
  plat::Handle h = plat::kNoHandle;
  plat::TextFile out;
  bool made = plat::create_new(tmp, plat::Share::DenyNone, h) == iocode::kIoOk;
  if (made) out.adopt_for_writing(h, tmp);
  if (!made) {
    LOGPRINTLN(1, Text(kNoTempText1) + cfg.PATH_TO_NRV_FILES + Text(kNoTempText2));
    ++cfg.COUNT[kCountMinorErrors];
    in.close();
    return false;
  }
  out.writeln(std::string(cfg.AREA_IDENT.view()) + strip_blanks(rest));
  while (!in.eof()) out.writeln(in.readln_long());
  const int rin = in.close();
  const int rout = out.close();
  if (rin != 0 || rout != 0) {
    // An incomplete copy never replaces the charter.
    plat::erase(tmp);
    LOGPRINTLN(1, Text(kWriteErrorText));
    ++cfg.COUNT[kCountMinorErrors];
    return false;
  }
  return true;
}

// Puts the repaired copy tmp in the place of the charter file path (named
// name in the charter directory). When that fails the run ends (exit 1,
// after the closing stamp).
void replace_with_repaired(CFGTYPE& cfg, const std::string& tmp, const std::string& path, const Text& name) {
  const std::string kNoEraseText = cp866("Нет доступа к временному файлу Работа прервана.");
  const std::string kNoRenameText = cp866("Не удалось переименовать временный файл");
  if (plat::erase(path) != iocode::kIoOk) {
    // The charter stays as it was (read-only, say), so its copy is not
    // needed: it goes, and the run ends as when the copy cannot be moved
    // into place.
    LOGPRINTLN(1, Text(kNoEraseText));
    ++cfg.COUNT[kCountMinorErrors];
    plat::erase(tmp);
    LOGPRINTLN(1, Text(kNoRenameText) + cfg.PATH_TO_NRV_FILES + name);
    halt_after_log(cfg, 1);
  }
  if (plat::rename_noreplace(tmp, path) != iocode::kIoOk) {
    LOGPRINTLN(1, Text(kNoRenameText) + cfg.PATH_TO_NRV_FILES + name);
    halt_after_log(cfg, 1);
  }
}

// One charter file of the directory: left alone when its identifier line
// is in order or no old identifier can be cut from it; otherwise repaired
// through the temporary file tmp.
void reident_file(CFGTYPE& cfg, const plat::DirEntry& e, const Text& search, const std::string& tmp) {
  const std::string kNoReadText = cp866("Невоможно прочесть файл ");
  const std::string kSkippedText = cp866(", пропущен");
  const std::string kFineText = cp866(" В норме");
  const std::string kMismatchText1 = cp866(" Идентификатор в файле ");
  const std::string kMismatchText2 = cp866(" не соответствует конфигурации");
  const std::string kNoCutText = cp866("Не удалось выделить идентификатор из ");

  const Text& dir = cfg.PATH_TO_NRV_FILES;
  const Text name(e.name);
  const std::string path = std::string(dir.view()) + e.name;
  plat::TextFile in;
  if (in.open_read(path) != iocode::kIoOk) {
    LOGPRINTLN(1, Text(kNoReadText) + dir + name + Text(kSkippedText));
    ++cfg.COUNT[kCountMinorErrors];
    return;
  }
  ++cfg.COUNT[kCountProcessed];
  std::string first = in.readln_long();
  const Text head(first);
  Text tag;
  if (ident_tag(cfg, head, tag)) {
    in.close();
    plat::con_writeln((dir + name + Text(kFineText)).view());
    return;
  }
  LOGPRINTLN(1, Text(kMismatchText1) + name + Text(kMismatchText2));
  const int cut = cut_length(head, search);
  if (cut == 0) {
    LOGPRINTLN(1, Text(kNoCutText) + head);
    in.close();
    return;
  }
  first.erase(0, static_cast<std::size_t>(cut));
  if (write_repaired(cfg, in, first, tmp)) replace_with_repaired(cfg, tmp, path, name);
}

}  // namespace
}  // namespace reidentloop

void REIDENTLOOP(CFGTYPE& cfg) {
  const std::string kModeHeadText = cp866(" --- Режим REIDENT ---");
  const std::string kSearchText = cp866(" Поиск : ");
  const std::string kByCharText = cp866(" Поиск по символу ");

  plat::con_writeln("");
  LOGPRINT(1, Text(kModeHeadText));
  const auto& args = plat::args();
  const Text search = reidentloop::search_text(args);
  if (args.size() > 1)
    LOGPRINTLN(1, Text(kSearchText) + "\"" + search + "\" ---");
  else
    LOGPRINTLN(1, Text(kByCharText) + "\":\" ---");

  const std::string tmp((cfg.PATH_TO_NRV_FILES + "Norvo.tmp").view());
  for (const auto& e : charter_files(cfg)) reidentloop::reident_file(cfg, e, search, tmp);
}

}  // namespace norvo
