// The FECHOMOVE mode (FECHOTESTLOOP) with its per-record scan (ECHOSCAN)
// and the template loop of the file echo (WRITENRVFILE).
#include "server/fechomove.h"

#include <optional>
#include <string>
#include <vector>

#include "base/iocode.h"
#include "helpers/crc32fn.h"
#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "server/charter.h"
#include "server/filelist.h"
#include "server/log.h"
#include "server/modes.h"
#include "server/naming.h"
#include "server/stat.h"
#include "template/usetpl.h"

namespace norvo {

namespace fechotestloop {
namespace echoscan {

bool WRITENRVFILE(CFGTYPE& cfg, const ECHOLIST& entry, plat::TextFile& src, const Text& name,
                  const Text& tag) {
  const std::string kNoTemplateText = cp866("Нет доступа к темплейту! ");
  const std::string kCreateErrorText = cp866("Ошибка создания! ");
  const std::string kWriteErrorText = cp866("Ошибка при записи файла");

  plat::TextFile tpl;
  const iocode::IoCode rc = cfg.TPL_FILE.empty() ? iocode::kIoFileNotFound : tpl.open_read(tpl_file_name(cfg));
  if (rc != iocode::kIoOk) {
    LOGPRINTLN(2, Text(kNoTemplateText));
    plat::con_writeln(std::to_string(rc));
    halt_now(0);
  }

  // The new charter is written beside the old one under a fresh name.
  const std::string dir(cfg.PATH_TO_NRV_FILES.view());
  std::string tmp;
  plat::Handle h = plat::kNoHandle;
  plat::TextFile out;
  bool made = plat::create_unique(dir, "nrv", ".tmp", tmp, h) == iocode::kIoOk;
  if (made) out.adopt_for_writing(h, tmp);
  if (!made) {
    tpl.close();
    LOGPRINT(2, Text(kCreateErrorText));
    return false;
  }

  // The template sees a cleared record with the entry, the name and the flag.
  MESHED rec;
  rec.ECHOLIST = entry;
  rec.FECHO = 1;
  rec.FILENAME = name;
  out.writeln(cfg.AREA_IDENT + tag);
  Text line;
  while (charter::template_loop(tpl, out, rec, charter::kStopText, line) == charter::TplStop::TextMarker) {
    // The rest of the file-echo file, every line whole, then the line itself.
    while (!src.eof()) out.writeln(src.readln_long());
    charter::template_line(tpl, out, rec, line);
  }
  tpl.close();

  bool ok = out.close() == iocode::kIoOk;
  if (!ok)
    plat::erase(tmp);
  else
    ok = charter::replace_file_with(tmp, std::string((cfg.PATH_TO_NRV_FILES + name).view()));
  if (!ok) LOGPRINTLN(1, Text(kWriteErrorText));
  return ok;
}

}  // namespace echoscan

namespace {

// Reads the echo-list line that idx points to and parses it into
// rec.ECHOLIST. Nothing when the entry names the file `name` (its ELNORVO,
// compared case-blind); else what the scan of idx ends with: kScanOther (an
// index record that points nowhere, or another file's entry) or kScanNoList
// (the list cannot be read: reported and counted).
std::optional<uint8_t> read_entry(CFGTYPE& cfg, const ECHOIDX& idx, const Text& name, MESHED& rec) {
  const std::string kNoListText = cp866("Не читается / Отсутствет Эхолист ");
  Text listline;
  iocode::IoCode rc = read_echo_line(cfg, idx, listline);
  if (rc == iocode::kIoDamagedRecord) return kScanOther;  // it points nowhere
  if (rc != iocode::kIoOk) {
    LOGPRINTLN(1, Text(kNoListText) + cfg.ECHONAME[idx.list_no]);
    ++cfg.COUNT[kCountMinorErrors];
    return kScanNoList;
  }
  PARSELISTSTR(cfg, rec.ECHOLIST, cfg.ECHOTYPE[idx.list_no], listline);
  if (rec.ECHOLIST.ELNORVO.empty() || qzstring::UPPER(rec.ECHOLIST.ELNORVO) != qzstring::UPPER(name))
    return kScanOther;
  return std::nullopt;
}

// Writes the charter file cname of the area (tag as the entry gives it,
// uptag upper-cased) from the file-echo file, unless the charter file is as
// new as that file (ftime) already ("Уже был обработан."). False when it
// could not be written.
bool write_unless_current(CFGTYPE& cfg, const MESHED& rec, plat::TextFile& src, const Text& cname, const Text& tag,
                          const Text& uptag, uint32_t ftime) {
  const std::string kCurrentText = cp866("Уже был обработан.");
  const std::string kAddedText = cp866("Добавлен ");
  const std::string kUpdatedText = cp866("Обновлен ");
  const std::string kFileWord = cp866("Файл ");
  const std::string kFromWord = cp866("от ");

  const Text path = cfg.PATH_TO_NRV_FILES + cname;
  plat::TextFile old;
  std::string word = kAddedText;
  if (old.open_read(path.view()) == iocode::kIoOk) {
    uint32_t ctime = 0;
    plat::get_ftime(old.handle(), ctime);
    old.close();
    if (static_cast<int32_t>(ctime) >= static_cast<int32_t>(ftime)) {
      plat::con_write(kCurrentText);
      plat::con_writeln("");
      return true;
    }
    word = kUpdatedText;
  }
  if (!echoscan::WRITENRVFILE(cfg, rec.ECHOLIST, src, cname, uptag)) return false;
  plat::con_writeln("");
  LOGPRINTLN(2, Text(kFileWord) + qzstring::PADRIGHT(cname, ' ', 13) + Text(kFromWord) +
                    qzstring::PADRIGHT(tag, ' ', static_cast<int16_t>(cfg.AREA_NAME_LENGTH)) + Text(word));
  return true;
}

}  // namespace

uint8_t ECHOSCAN(CFGTYPE& cfg, const ECHOIDX& idx, plat::TextFile& src, const Text& name,
                 uint32_t ftime) {
  const std::string kForAreaText = cp866("Для обл.: ");
  const std::string kNoNameText = cp866(" невозможно выбрать имя файла");

  MESHED rec;
  rec.FECHO = 1;
  if (const std::optional<uint8_t> ended = read_entry(cfg, idx, name, rec)) return *ended;

  // The tag as the index keys it: blanks at both ends belong to no tag.
  const Text tag = qzstring::STRIPBOTH(rec.ECHOLIST.ELTAG, ' ');
  const Text uptag = qzstring::UPPER(tag);
  const Text cname = FILENAME(cfg, uptag);
  if (cname == "???") {
    LOGPRINTLN(1, Text(kForAreaText) + tag + Text(kNoNameText));
    ++cfg.COUNT[kCountNoName];
    return kScanFailed;
  }
  rec.FILENAME = cname;

  // The entry is looked up again by its tag; when that finds nothing, the
  // entry parsed from the line stays.
  const ECHOLIST parsed = rec.ECHOLIST;
  rec.ELISTINF = GETECHOINFO(cfg, rec.ECHOLIST, uptag);
  if (rec.ELISTINF != 2) rec.ECHOLIST = parsed;

  // A name that another area's charter holds is not this area's to take:
  // that charter keeps its text and nothing is recorded for this file.
  bool isnew = false, busy = false;
  TESTNAME(cname, cfg.PATH_TO_NRV_FILES, cfg.AREA_IDENT, uptag, isnew, busy, true);
  if (busy) {
    ++cfg.COUNT[kCountNoName];
    return kScanKeep;
  }
  if (!write_unless_current(cfg, rec, src, cname, tag, uptag, ftime)) return kScanFailed;

  rec.AREATAG = uptag;
  rec.FROMADDR = rec.ECHOLIST.ELADDR;
  STATUPDATE(cfg, rec, 1);
  FILESUPDATE(cfg, cname, rec);
  FAQUPDATE(cfg, cname, rec);
  // A file-echo directory that is the charter directory: the file may be
  // the charter itself, which is never erased.
  const std::string fepath = std::string(cfg.NORVO_FECHO.view()) + std::string(name.view());
  if (plat::same_file(fepath, (cfg.PATH_TO_NRV_FILES + cname).view())) return kScanKeep;
  return kScanDone;
}

}  // namespace fechotestloop

void FECHOTESTLOOP(CFGTYPE& cfg) {
  const std::string kModeHeadText = cp866(" --- Режим FECHOMOVE ---");
  const std::string kNoAccessText = cp866("не доступен!");

  const auto& args = plat::args();
  bool kill = args.size() == 2 && qzstring::UPPER(Text(args[1])) == "KILL";
  plat::con_writeln("");
  LOGPRINTLN(1, Text(kModeHeadText));

  std::vector<plat::DirEntry> found;
  plat::find_files((cfg.NORVO_FECHO + "*.*").view(), 0, found);
  Progress progress;
  progress.start();
  for (const auto& e : found) {
    const Text name(e.name);
    ++cfg.COUNT[kCountProcessed];
    progress.show(cfg.COUNT[kCountProcessed], Text(" ") + qzstring::PADRIGHT(name, ' ', 13));
    const std::string path = std::string(cfg.NORVO_FECHO.view()) + e.name;
    plat::TextFile src;
    if (src.open_read(path) != iocode::kIoOk) {
      progress.clear();
      LOGPRINTLN(1, Text(kNoAccessText));
      ++cfg.COUNT[kCountMinorErrors];
      continue;
    }
    uint32_t ftime = 0;
    plat::get_ftime(src.handle(), ftime);
    const uint32_t key = crc32fn::STRCRC(qzstring::UPPER(name));

    bool handled = false;
    EchoIdxReader ecr;
    if (ecr.open(ecr_name()) == iocode::kIoOk) {
      ECHOIDX r;
      while (ecr.next(r)) {
        if (r.key != key) continue;
        uint8_t res = fechotestloop::ECHOSCAN(cfg, r, src, name, ftime);
        if (res == fechotestloop::kScanOther) continue;
        if (res == fechotestloop::kScanKeep) break;
        if (res == fechotestloop::kScanDone) handled = true;
        if (res == fechotestloop::kScanFailed) kill = false;
        if (res == fechotestloop::kScanNoList) {
          ecr.close();
          src.close();
          return;
        }
        break;
      }
      ecr.close();
    }
    src.close();
    if (kill && handled && plat::erase(path) != iocode::kIoOk) {
      LOGPRINTLN(1, name + " " + Text(kNoAccessText));
      ++cfg.COUNT[kCountMinorErrors];
    }
  }
}

}  // namespace norvo
