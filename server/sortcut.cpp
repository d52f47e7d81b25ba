// Sorting of Files.BBS and of the FAQ-server list, and cutting of the list
// into numbered chunks listed by "%LIST" lines in the FAQ-server
// configuration.
#include "server/sortcut.h"

#include <set>
#include <string>

#include "base/iocode.h"
#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "server/filelist.h"
#include "server/log.h"

namespace norvo {
namespace {

// The collection holds no empty lines: an empty line is held as a blank.
std::string_view held_line(std::string_view s) { return s.empty() ? std::string_view(" ") : s; }

// Reads every line of an open file, whole, into the collection in file
// order; False when the collection is full.
bool read_in_order(plat::TextFile& f, StrCollection& c) {
  while (!f.eof())
    if (!c.atinsert(c.count(), f.readln_long())) return false;
  return true;
}

// Chunk k of the cut list: the number has three digits or as many as it
// needs, so chunk 1000 never takes the name of chunk 100.
Text chunk_name(const Text& base, uint32_t k) {
  Text n = qzstring::LONG2STR(static_cast<int32_t>(k));
  if (n.size() < 3) n = qzstring::PADLEFT(n, '0', 3);
  return base + n;
}

// A list read for its rewrite, from the read to the replace in the turn of
// its appenders: runs that append to it wait while it is held, until the
// new list is in place, and then append to the new one; another run's sort
// waits too, and then reads the new list. Where a file held open cannot be
// replaced (Windows), it is let go just before the replace: an appender's
// open file then makes the replace fail, and a line that an appender has
// added meanwhile shows in the list's stamp, so the rewrite is done again.
class HeldList {
 public:
  HeldList() = default;
  HeldList(const HeldList&) = delete;
  HeldList& operator=(const HeldList&) = delete;
  ~HeldList() { release(); }

  iocode::IoCode open(const Text& path) {
    path_ = path.str();
    iocode::IoCode rc = f_.open_update(path_);
    if (rc == iocode::kIoOk) rc = f_.hold_turn();
    return rc;
  }
  plat::TextFile& file() { return f_; }
  // Before the new list is put in place: false when reading the old one
  // failed (its close included, where it is closed now); `changed` when it
  // had to be let go and another program has changed it since it was read.
  bool before_replace(bool& changed) {
    changed = false;
    if (f_.io() != iocode::kIoOk) return false;
    if (plat::replace_keeps_open_files()) return true;
    plat::FileStamp read, now;
    const bool known = plat::stamp_file(path_, read) == iocode::kIoOk;
    if (release() != iocode::kIoOk) return false;
    changed = !known || plat::stamp_file(path_, now) != iocode::kIoOk || !(now == read);
    return true;
  }
  // Lets the list go (and the turn with it); the code of its close.
  iocode::IoCode release() {
    if (!f_.is_open()) return iocode::kIoOk;
    return f_.close();
  }

 private:
  plat::TextFile f_;
  std::string path_;
};

// A rewrite that found its list changed after letting it go is done again
// this many times at most; then it fails as a replace that failed.
constexpr int kRewriteTries = 5;

// The report of a failed step, on a line of its own (logged, as its text
// stands, without a line end).
void report_fail(CFGTYPE& cfg, uint8_t r, const char* what) {
  log_end_line();
  LOGPRINT(1, Text(cp866("Произошла ошибка с кодом ")) + qzstring::LONG2STR(r) + Text(cp866(what)));
  ++cfg.COUNT[kCountMinorErrors];
}

// The three steps; `rewrite` selects the REWRITE variant (its own
// condition, and a line end before the second and third step's line). In
// the main mode's variant those lines still begin a line of their own
// after a failure reported by the step before.
void SORTCUT(CFGTYPE& cfg, bool rewrite) {
  auto go = [&] { return rewrite ? cfg.COUNT[kCountMinorErrors] + cfg.COUNT[kCountProcessed] > 0 : cfg.COUNT[kCountAdded] > 0; };
  const Text kSort(cp866("Сортировка файла "));
  const Text kCut(cp866("Нарезка файла "));
  if (go() && cfg.SORT_FILES_BBS) {
    const Text files = cfg.PATH_TO_NRV_FILES + "Files.BBS";
    plat::con_writeln("");
    plat::con_writeln((kSort + files).view());
    uint8_t r = SORTFILE(files, cfg.FILES_BBS_HED_LINE);
    if (r != kSortDone) report_fail(cfg, r, " при сортировке Files.bbs");
  }
  if (go() && cfg.UPDATE_FAQ_SERVER_CONFIG && cfg.SORT_FAQ_SERVER_LIST) {
    if (rewrite)
      plat::con_writeln("");
    else
      log_end_line();
    plat::con_writeln((kSort + cfg.REAL_LIST_FILE).view());
    uint8_t r = SORTFILE(cfg.REAL_LIST_FILE, cfg.LISTHEADLINES);
    plat::con_writeln("");
    if (r != kSortDone) report_fail(cfg, r, " при сортировке листа");
  }
  if (go() && cfg.UPDATE_FAQ_SERVER_CONFIG && cfg.CUT_FAQ_SERVER_LIST) {
    if (rewrite)
      plat::con_writeln("");
    else
      log_end_line();
    plat::con_writeln((kCut + cfg.REAL_LIST_FILE).view());
    uint8_t r = CUTFILE(cfg);
    plat::con_writeln("");
    if (r != kCutDone) report_fail(cfg, r, " при нарезке листа");
  }
}

}  // namespace

// ------------------------------------------------------------ collection

StrCollection::StrCollection() : limit_(static_cast<std::size_t>(profile().list_limit)) {}

bool StrCollection::full() const { return limit_ != 0 && items_.size() >= limit_; }

std::size_t StrCollection::search(std::string_view s) const {
  const std::string_view key = held_line(s);
  std::size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (std::string_view(items_[mid]) < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

bool StrCollection::insert(std::string_view s) {
  const std::string_view key = held_line(s);
  std::size_t i = search(key);
  if (i < items_.size() && items_[i] == key) return true;
  if (full()) return false;
  items_.emplace(items_.begin() + static_cast<std::ptrdiff_t>(i), key);
  return true;
}

bool StrCollection::atinsert(std::size_t index, std::string_view s) {
  if (full()) return false;
  if (index > items_.size()) index = items_.size();
  items_.emplace(items_.begin() + static_cast<std::ptrdiff_t>(index), held_line(s));
  return true;
}

// --------------------------------------------------------------- sorting

uint8_t SORTFILE(const Text& path, uint16_t head) {
  for (int attempt = 1;; ++attempt) {
    StrCollection heads, body;
    HeldList held;
    if (held.open(path) != iocode::kIoOk) return kSortCannotOpen;
    plat::TextFile& f = held.file();
    bool fits = true;
    for (uint32_t n = 0; fits && n < head && !f.eof(); ++n) fits = heads.atinsert(heads.count(), f.readln_long());
    while (fits && !f.eof()) fits = body.insert(f.readln_long());
    // A list over the collection limit fails before the file is rewritten.
    if (f.io() != iocode::kIoOk || !fits) return kSortReadFailed;
    plat::TextRewrite out;
    if (out.open(path.view()) != iocode::kIoOk) return kSortCannotRewrite;
    for (const StrCollection* c : {&heads, &body})
      for (std::size_t i = 0; i < c->count(); ++i) out.file().writeln(c->at(i));
    forget_list_keys();
    bool changed = false;
    const bool read = held.before_replace(changed);
    if (read && changed && attempt < kRewriteTries) continue;
    // One dot per line written.
    for (std::size_t i = heads.count() + body.count(); i > 0; --i) plat::con_write(".");
    if (!read) return kSortReadFailed;
    if (changed || out.commit() != iocode::kIoOk) return kSortReplaceFailed;
    return kSortDone;
  }
}

// --------------------------------------------------------------- cutting

Text CUTFILE_FOUNDLASTPOINT(const Text& path) {
  for (int i = path.len(); i >= 1; --i)
    if (path.at1(i) == '.') return path.left(i);
  return path + ".";
}

uint8_t CUTFILE(CFGTYPE& cfg) {
  uint32_t chunks = 0;
  const Text base = CUTFILE_FOUNDLASTPOINT(cfg.REAL_LIST_FILE);
  {
    StrCollection list;
    plat::TextFile f;
    if (f.open_read(cfg.REAL_LIST_FILE.view()) != iocode::kIoOk) return kCutListCannotOpen;
    bool fits = read_in_order(f, list);
    if (f.close() != iocode::kIoOk || !fits) return kCutListReadFailed;

    plat::TextRewrite chunk;
    bool open = false;
    uint32_t held = 0;
    for (std::size_t i = 0; i < list.count(); ++i) {
      if (!open) {
        plat::con_write(".");
        ++chunks;
        if (chunk.open(chunk_name(base, chunks).view()) != iocode::kIoOk) return kCutChunkCannotCreate;
        open = true;
        held = 0;
      }
      chunk.file().writeln(list.at(i));
      if (++held == cfg.FAQ_LENGTH) {
        open = false;
        if (chunk.commit() != iocode::kIoOk) return kCutChunkCloseFailed;
      }
    }
    if (open && chunk.commit() != iocode::kIoOk) return kCutLastChunkCloseFailed;
  }

  for (int attempt = 1;; ++attempt) {
    StrCollection conf;
    HeldList held;
    if (held.open(cfg.REAL_CONFIG_FILE) != iocode::kIoOk) return kCutConfigCannotOpen;
    if (!read_in_order(held.file(), conf) || held.file().io() != iocode::kIoOk) return kCutConfigReadFailed;
    // An equal line anywhere counts as present, also in a configuration that
    // is not in byte order; a new line goes where the sorted insert puts it.
    std::set<std::string, std::less<>> present;
    for (std::size_t i = 0; i < conf.count(); ++i) present.insert(conf.at(i));
    const int16_t width = static_cast<int16_t>(cfg.AREA_NAME_LENGTH + 1);
    for (uint32_t k = 1; k <= chunks; ++k) {
      Text line = qzstring::UPPER(qzstring::PADRIGHT("%LIST", ' ', width) + chunk_name(base, k));
      if (present.count(line.view())) continue;
      if (!conf.atinsert(conf.search(line.view()), line.view())) return kCutConfigCannotRewrite;
      present.insert(line.str());
    }

    plat::TextRewrite out;
    if (out.open(cfg.REAL_CONFIG_FILE.view()) != iocode::kIoOk) return kCutConfigCannotRewrite;
    for (std::size_t i = 0; i < conf.count(); ++i) out.file().writeln(conf.at(i));
    forget_list_keys();
    bool changed = false;
    if (!held.before_replace(changed)) return kCutConfigReadFailed;
    if (changed && attempt < kRewriteTries) continue;
    if (changed || out.commit() != iocode::kIoOk) return kCutConfigWriteFailed;
    return kCutDone;
  }
}

void MAINLOOP_SORTCUT(CFGTYPE& cfg) { SORTCUT(cfg, false); }
void REWRITELOOP_SORTCUT(CFGTYPE& cfg) { SORTCUT(cfg, true); }

}  // namespace norvo
