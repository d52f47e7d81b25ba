// What one run keeps between the steps of its work, beside its
// configuration: the log while it is open, and the caches that spare the
// run reading the same files and splitting the same masks again for every
// message (each file cache trusted only while its file keeps the stamp seen
// when it was filled). All of it belongs to the run (server/run.h) and is
// dropped whole in one place before the memory line, so a cache added here
// is dropped with the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/text.h"
#include "platform/platform.h"
#include "platform/textfile.h"
#include "server/listkeys.h"

namespace norvo {

// The charter file that TESTHED has just found for the message in hand, so
// that its writing does not look the file up again; taken once, by the
// first WRITENRVHED of the same file name.
struct FoundCharter {
  Text name;   // the file name asked for
  Text found;  // the file name in the directory
};

// The template as it was last read: the charters of a run read it from
// memory while the file keeps the stamp it had then. Each charter still
// looks at the file, so a template changed, replaced or removed meanwhile
// is read anew (or missed) as before. A large one is read from the file
// every time.
struct TemplateCache {
  static constexpr uint64_t kMaxHeld = 1u << 20;
  bool valid = false;
  std::string path;
  plat::FileStamp stamp;
  std::string bytes;

  // Drops what is held, memory included.
  void forget();
};

// What STATUPDATE remembers of norvo.sta between its calls: the file's
// records and the record number of every tag (the first record of each),
// trusted only while the file keeps the stamp seen last. Where the stamp is
// exact, a record is taken from memory; elsewhere (the stamp may miss a
// change) the last record is checked against the file and a record found is
// read back, its tag checked.
struct StatCache {
  bool valid = false;
  std::string path;
  plat::FileStamp stamp;
  std::string data;  // the records as the file held them at `stamp`
  std::map<std::string, uint32_t, std::less<>> index;
  // The file kept open between the calls where an open handle is in nobody's
  // way (it may still be replaced or removed); it serves while it bears the
  // name. An update takes it over while it works.
  plat::Handle held = plat::kNoHandle;

  StatCache() = default;
  StatCache(const StatCache&) = delete;
  StatCache& operator=(const StatCache&) = delete;
  ~StatCache() { forget(); }
  // Drops what is held, memory and the open file included.
  void forget();
};

// The five fields of a mask, split once: a mask is tested against every
// message, and the few masks of a run are kept here split, the oldest
// giving way to a new one.
struct SplitMask {
  Text mask;
  Text field[5];
  bool macro[5] = {};  // the field holds a macro ("{")
  bool used = false;
};
struct SplitMasks {
  static constexpr std::size_t kKept = 8;
  SplitMask kept[kKept];
  std::size_t next = 0;  // the one a new mask takes
};

struct RunCaches {
  std::unique_ptr<plat::TextFile> log;  // the log while it is open (LOGINIT)
  FoundCharter found_charter;
  TemplateCache template_file;
  ListKeys files_bbs;   // Files.BBS of the charter directory
  ListKeys faq_list;    // the FAQ server's list, REAL_LIST_FILE
  ListKeys faq_config;  // the FAQ server's configuration, REAL_CONFIG_FILE
  StatCache stat_file;  // norvo.sta
  SplitMasks masks;
};

// The caches of the run in progress: those of the innermost ScopedRunCaches
// alive (the run's, server/run.h). Routines called outside every scope (a
// test or a benchmark that calls them on their own) share a standing set of
// the process.
RunCaches& run_caches();

// Makes a set of caches the run's while it lives (the previous one again
// afterwards); the set is made on first use and dropped whole by clear()
// and at the end of the scope.
class ScopedRunCaches {
 public:
  ScopedRunCaches();
  ~ScopedRunCaches();
  ScopedRunCaches(const ScopedRunCaches&) = delete;
  ScopedRunCaches& operator=(const ScopedRunCaches&) = delete;

  RunCaches& caches();
  // Drops every cache, memory, open files and the log included; the next
  // use starts afresh.
  void clear() { caches_.reset(); }

 private:
  std::unique_ptr<RunCaches> caches_;
  ScopedRunCaches* outer_;
};

}  // namespace norvo
