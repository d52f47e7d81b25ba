// Charter acceptance (TESTHED), the priority check and the writing of the
// charter file through the template (WRITENRVHED, WRITENRVHEDTPL), and the
// template loop.
#include "server/charter.h"

#include <cstring>
#include <string>

#include "base/iocode.h"
#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "server/echolist.h"
#include "server/filelist.h"
#include "server/log.h"
#include "server/masks.h"
#include "server/naming.h"
#include "server/runcaches.h"
#include "server/stat.h"

namespace norvo {

// ------------------------------------------------------- the template loop
namespace charter {

bool has_text_marker(const Text& line) { return qzstring::UPPER(line).pos("@TEXT") > 0; }
bool has_close_marker(const Text& line) { return qzstring::UPPER(line).pos("@CLOSE") > 0; }

std::size_t clean_tag_length(const Text& tag) {
  for (std::size_t i = 0; i < tag.size(); ++i)
    if (tag[i] < 32) return i;
  return tag.size();
}

Text clean_tag(const Text& tag) { return tag.left(static_cast<int>(clean_tag_length(tag))); }

void template_line(plat::TextFile& tpl, plat::TextFile& out, const MESHED& rec, const Text& line) {
  uint8_t cond = usetpl::IFSEARCH(line, rec);
  if (cond != 0) {
    if (cond == 2) usetpl::ENDSEARCH(tpl);  // a false block is skipped whole
    return;                                 // the "@IF" line itself is never written
  }
  if (line.empty()) {
    out.writeln();
    return;
  }
  Text e = usetpl::EXTHANDLE(line, rec);
  if (!e.empty()) out.writeln(e);
}

bool replace_file_with(const std::string& tmp, const std::string& target) {
  const bool ok = plat::file_exists(target) ? plat::replace_file(tmp, target) == iocode::kIoOk
                                            : plat::rename_noreplace(tmp, target) == iocode::kIoOk;
  if (!ok) plat::erase(tmp);
  return ok;
}

TplStop template_loop(plat::TextFile& tpl, plat::TextFile& out, const MESHED& rec, uint8_t stops,
                      Text& line) {
  while (!tpl.eof()) {
    Text l = tpl.readln();
    if (!l.empty() && l[0] == ';') continue;  // a comment
    if ((stops & kStopText) && has_text_marker(l)) {
      line = l;
      return TplStop::TextMarker;
    }
    if ((stops & kStopClose) && has_close_marker(l)) {
      line = l;
      return TplStop::CloseMarker;
    }
    template_line(tpl, out, rec, l);
  }
  return TplStop::End;
}

}  // namespace charter

// ------------------------------------------------------ the charter file
namespace {

// Creates the temporary file of a new charter in the charter directory
// (exclusively, under an unpredictable name) and writes through the handle
// of that creation, so no other program can slip in between.
bool open_temp_charter(const CFGTYPE& cfg, NrvFile& nrv) {
  std::string name;
  plat::Handle h = plat::kNoHandle;
  if (plat::create_unique(cfg.PATH_TO_NRV_FILES.view(), "nrv", ".tmp", name, h) != iocode::kIoOk) return false;
  nrv.file.adopt_for_writing(h, name);
  nrv.tmpname = name;
  return true;
}

// Drops the temporary file of a charter that is not completed.
void abandon_temp_charter(NrvFile& nrv) {
  if (nrv.file.is_open()) nrv.file.close();
  if (!nrv.tmpname.empty()) plat::erase(nrv.tmpname);
  nrv.tmpname.clear();
}

// A stored file-echo charter keeps its priority: logged and counted.
void log_priority_kept(CFGTYPE& cfg, const MESHED& rec) {
  LOGPRINTLN(2, Text(cp866("файл от ")) + rec.AREATAG + Text(cp866(" имеет более высокий приоритет")));
  ++cfg.COUNT[kCountMasked];
}

// How putting a new charter in place ended.
enum class PutResult : uint8_t {
  Done,     // in place
  Failed,   // a write, the close or the replace failed: the old charter stays
  Taken,    // a new charter whose name another run has taken meanwhile (the
            // temporary file is kept for the next step)
};

// Closes the new charter and puts it in place of the old one. On failure the
// old charter stays as it was and the temporary file is removed.
PutResult finish_charter(NrvFile& nrv) {
  if (nrv.file.is_open() && nrv.file.close() != iocode::kIoOk) {
    abandon_temp_charter(nrv);
    return PutResult::Failed;
  }
  if (!nrv.existed) {
    // A new charter never replaces one that another run created meanwhile.
    if (plat::rename_noreplace(nrv.tmpname, nrv.target) == iocode::kIoOk) {
      nrv.tmpname.clear();
      return PutResult::Done;
    }
    if (plat::file_exists(nrv.target)) return PutResult::Taken;
    abandon_temp_charter(nrv);
    return PutResult::Failed;
  }
  const bool ok = plat::replace_file(nrv.tmpname, nrv.target) == iocode::kIoOk;
  if (!ok) plat::erase(nrv.tmpname);
  nrv.tmpname.clear();  // put in place, or removed
  return ok ? PutResult::Done : PutResult::Failed;
}

// finish_charter, and for a charter that another run created after our priority
// check, what the check does for an existing charter: the file must belong
// to the same area, a stored file-echo charter keeps its priority, and
// otherwise ours replaces it (as an update). Dropped: ours is not stored, for
// a reason logged and counted here; the other run's charter stays.
enum class Placed : uint8_t { Done, Failed, Dropped };

Placed put_charter_in_place(CFGTYPE& cfg, MESHED& rec, NrvFile& nrv) {
  const PutResult put = finish_charter(nrv);
  if (put != PutResult::Taken) return put == PutResult::Done ? Placed::Done : Placed::Failed;
  bool isnew = false, busy = false;
  TESTNAME(rec.FILENAME, cfg.PATH_TO_NRV_FILES, cfg.AREA_IDENT, rec.AREATAG, isnew, busy);
  if (busy) {
    abandon_temp_charter(nrv);
    ++cfg.COUNT[kCountNoName];
    return Placed::Dropped;
  }
  if (!STATUPDATE(cfg, rec, 0)) {
    abandon_temp_charter(nrv);
    log_priority_kept(cfg, rec);
    return Placed::Dropped;
  }
  rec.ISNEW = isnew;
  nrv.existed = true;
  return finish_charter(nrv) == PutResult::Done ? Placed::Done : Placed::Failed;
}

// The charter that TESTHED found for the message in hand, kept by the run.
FoundCharter& foundcharter() { return run_caches().found_charter; }

// The charter file as the directory holds it (its spelling may differ in
// case from the name asked for), or empty when there is none. Learned from
// the directory entry, not by opening the file.
std::string found_charter_name(const CFGTYPE& cfg, const Text& name) {
  std::string path(cfg.PATH_TO_NRV_FILES.view());
  path += name.view();
  if (!plat::file_exists(path)) return std::string();
  return plat::resolve(path);
}

}  // namespace

namespace mainloop {

void TESTHED(CFGTYPE& cfg, MESHED& rec, uint8_t& outcome) {
  // The console texts of every message, converted once.
  static const Text kNoAreaText(cp866("Письмо не содержит сслылки на область"));
  static const Text kSkippedText(cp866("Письмо попало под запретную маску"));
  static const Text kNotFoundText(cp866("Письмо не подошло к маске допустимых"));
  foundcharter().name.clear();
  // Most tags hold no control byte: they are kept as they are, uncopied.
  if (const std::size_t n = charter::clean_tag_length(rec.AREATAG); n < rec.AREATAG.size())
    rec.AREATAG = rec.AREATAG.left(static_cast<int>(n));
  if (rec.AREATAG.empty()) {
    plat::con_write(kNoAreaText.view());
    ++cfg.COUNT[kCountNoArea];
    outcome = kOutPassed;
    return;
  }
  const int skips = cfg.SKIPCOUNT > kMaxMasks ? kMaxMasks : cfg.SKIPCOUNT;
  for (int i = 1; i <= skips; ++i) {
    if (TESTMASK(cfg, cfg.MASKS[i].SKIPIT, rec)) {
      plat::con_write(kSkippedText.view());
      ++cfg.COUNT[kCountMasked];
      outcome = kOutMasked;
      return;
    }
  }
  const int finds = cfg.FINDCOUNT > kMaxMasks ? kMaxMasks : cfg.FINDCOUNT;
  for (int i = 1; i <= finds; ++i) {
    if (!TESTMASK(cfg, cfg.MASKS[i].FINDIT, rec)) continue;
    if (cfg.LOGGING >= 4) LOGPRINT(4, Text(std::to_string(i)) + Text(cp866(" маска ")));
    rec.FILENAME = FILENAME(cfg, rec.AREATAG);
    if (rec.FILENAME == "???") {
      LOGPRINTLN(1, Text(cp866("Для обл.: ")) + rec.AREATAG + Text(cp866(" невозможно выбрать имя файла")));
      ++cfg.COUNT[kCountNoName];
      outcome = kOutPassed;
      return;
    }
    bool isnew = false, busy = false;
    FoundCharter& fc = foundcharter();
    TESTNAME(rec.FILENAME, cfg.PATH_TO_NRV_FILES, cfg.AREA_IDENT, rec.AREATAG, isnew, busy, false, &fc.found);
    fc.name = isnew || busy ? Text() : rec.FILENAME;
    rec.ISNEW = isnew;
    if (busy) {
      ++cfg.COUNT[kCountNoName];
      outcome = kOutPassed;
      return;
    }
    outcome = kOutStore;
    return;
  }
  plat::con_write(kNotFoundText.view());
  ++cfg.COUNT[kCountNoMatch];
  outcome = kOutMasked;
}

void WRITENRVHED(CFGTYPE& cfg, MESHED& rec, NrvFile& nrv, uint8_t& state, plat::TextFile& tpl) {
  if (state == kStateStart) {
    // Whether the charter exists is learned from the directory, so a file
    // that exists but cannot be read keeps its priority.
    FoundCharter& fc = foundcharter();
    const std::string found = !fc.name.empty() && fc.name == rec.FILENAME
                                  ? std::string(cfg.PATH_TO_NRV_FILES.view()) + std::string(fc.found.view())
                                  : found_charter_name(cfg, rec.FILENAME);
    fc.name.clear();
    nrv.target = found.empty() ? std::string(cfg.PATH_TO_NRV_FILES.view()) + std::string(rec.FILENAME.view()) : found;
    nrv.closed = false;
    nrv.existed = !found.empty();
    if (!found.empty()) {
      if (!STATUPDATE(cfg, rec, 0)) {
        log_priority_kept(cfg, rec);
        state = kStateNone;
        return;
      }
    } else {
      STATUPDATE(cfg, rec, 2);
    }
  }
  writenrvhed::WRITENRVHEDTPL(cfg, rec, nrv, state, tpl);
}

namespace writenrvhed {

void WRITENRVHEDTPL(CFGTYPE& cfg, MESHED& rec, NrvFile& nrv, uint8_t& state, plat::TextFile& tpl) {
  static const Text kErrorText(cp866("Ошибка!"));
  static const Text kFileWord(cp866("Файл "));
  static const Text kFromWord(cp866("от "));
  static const Text kAddedText(cp866("добавлен"));
  static const Text kUpdatedText(cp866("обновлен"));
  static const Text kWriteErrorText(cp866("Ошибка при записи файла"));

  const bool aftertext = state == kStateText;
  if (state == kStateStart) {
    if (!open_temp_charter(cfg, nrv)) {
      LOGPRINTLN(2, kErrorText);
      nrv.failed = true;
      state = kStateNone;
      return;
    }
    LOGPRINT(2, kFileWord + qzstring::PADRIGHT(rec.FILENAME, ' ', 13) + kFromWord +
                    qzstring::PADRIGHT(rec.AREATAG, ' ', static_cast<int16_t>(cfg.AREA_NAME_LENGTH)));
    nrv.file.writeln(cfg.AREA_IDENT + rec.AREATAG);
  }

  Placed placed = Placed::Done;
  for (;;) {
    Text line;
    charter::TplStop stop =
        charter::template_loop(tpl, nrv.file, rec, charter::kStopText | charter::kStopClose, line);
    if (stop == charter::TplStop::End) break;
    if (stop == charter::TplStop::TextMarker) {
      // The message text goes where the first "@TEXT" stands; a later one in
      // the tail is dropped.
      if (aftertext) continue;
      state = kStateText;
      return;
    }
    // "@CLOSE": the charter is finished now, so the template's later file
    // functions see it in place; the rest of the output is discarded.
    if (nrv.closed) continue;
    placed = put_charter_in_place(cfg, rec, nrv);
    if (placed != Placed::Done) break;
    nrv.closed = true;
    nrv.file.open_null();
  }

  if (placed == Placed::Done) {
    if (nrv.closed)
      nrv.file.close();  // the null device
    else
      placed = put_charter_in_place(cfg, rec, nrv);
  }
  if (placed == Placed::Dropped) {
    state = kStateNone;
    return;
  }
  if (placed == Placed::Failed) {
    abandon_temp_charter(nrv);
    LOGPRINTLN(1, kWriteErrorText);
    ++cfg.COUNT[kCountMinorErrors];
    nrv.failed = true;
    state = kStateNone;
    return;
  }
  FILESUPDATE(cfg, rec.FILENAME, rec);
  if (rec.ISNEW) {
    LOGPRINTLN(2, kAddedText);
    ++cfg.COUNT[kCountAdded];
  } else {
    LOGPRINTLN(2, kUpdatedText);
    ++cfg.COUNT[kCountUpdated];
  }
  FAQUPDATE(cfg, rec.FILENAME, rec);
  state = kStateStart;
}

}  // namespace writenrvhed

namespace {

// The template as the run read it last.
TemplateCache& tplcache() { return run_caches().template_file; }

// Opens the template for reading; kIoOk or the code of the open. The file is
// read whole as its open found it; anything out of the ordinary (a stamp
// that may miss a change, a large file, a read or close that fails) is left
// to the ordinary reading of the file, which meets and reports it.
iocode::IoCode open_template(plat::TextFile& tpl, const std::string& path) {
  TemplateCache& c = tplcache();
  plat::FileStamp now;
  if (c.valid && c.path == path && plat::stamp_file(path, now) == iocode::kIoOk && now == c.stamp)
    return tpl.open_bytes(path, c.bytes);
  c.forget();
  plat::File f;
  plat::FileStamp st;
  if (f.open(path, plat::Access::Read, plat::Share::DenyNone) != iocode::kIoOk ||
      plat::stamp_of(f.handle(), st) != iocode::kIoOk || !st.exact || st.size > TemplateCache::kMaxHeld) {
    f.close();
    return tpl.open_read(path);
  }
  // One byte more than the open saw tells a file that has grown since.
  std::string bytes(static_cast<std::size_t>(st.size) + 1, '\0');
  std::size_t got = 0;
  const bool read = f.read(bytes.data(), bytes.size(), got) == iocode::kIoOk && got <= st.size;
  if (f.close() != iocode::kIoOk || !read) return tpl.open_read(path);
  bytes.resize(got);
  if (got != st.size) return tpl.open_bytes(path, bytes);  // cut meanwhile: not kept
  c.valid = true;
  c.path = path;
  c.stamp = st;
  c.bytes = std::move(bytes);
  return tpl.open_bytes(path, c.bytes);
}

}  // namespace

bool store_charter(CFGTYPE& cfg, MESHED& rec, uint8_t& state, int& tplclose,
                   const std::function<bool(plat::TextFile&)>& writetext, bool* writefailed) {
  static const Text kNoTemplateText(cp866("Нет доступа к темплейту!"));
  if (rec.ELISTINF == 0) rec.ELISTINF = GETECHOINFO(cfg, rec.ECHOLIST, rec.AREATAG);
  state = kStateStart;
  tplclose = 0;
  if (writefailed != nullptr) *writefailed = false;
  plat::TextFile tpl;
  if (cfg.TPL_FILE.empty() || open_template(tpl, tpl_file_name(cfg)) != iocode::kIoOk) {
    LOGPRINTLN(2, kNoTemplateText);
    return false;
  }
  NrvFile nrv;
  WRITENRVHED(cfg, rec, nrv, state, tpl);
  if (state == kStateText) {
    if (writetext(nrv.file)) {
      WRITENRVHED(cfg, rec, nrv, state, tpl);
    } else {
      // A charter of part of a text never replaces the one stored before.
      nrv.failed = true;
      state = kStateNone;
    }
  }
  abandon_temp_charter(nrv);  // nothing is left unless a step failed half-way
  if (writefailed != nullptr) *writefailed = nrv.failed;
  tplclose = tpl.close();
  return true;
}

}  // namespace mainloop
}  // namespace norvo
