// Sorting of Files.BBS and of the FAQ-server list, and the cutting of the
// FAQ-server list into numbered chunks with one "%LIST" line per chunk in
// the FAQ-server configuration, after the main mode and after REWRITE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace norvo {

struct CFGTYPE;

// A collection of lines: sorted inserts in unsigned byte order without
// duplicates, or inserts at an index. Lines are held whole, whatever their
// length. It holds no empty lines: an empty line is held as a single blank.
// In the 16-bit DOS build it holds at most the profile's list_limit lines;
// an insert beyond that fails.
class StrCollection {
 public:
  StrCollection();
  // Sorted insert: False only when the collection is full. An equal line
  // already held is not added again (and that is no failure).
  bool insert(std::string_view s);
  // Insert at a 0-based index (index >= count appends); False when full.
  bool atinsert(std::size_t index, std::string_view s);
  // Position a sorted insert would take (first line not below s).
  std::size_t search(std::string_view s) const;
  const std::string& at(std::size_t i) const { return items_[i]; }
  std::size_t count() const { return items_.size(); }
  void freeall() { items_.clear(); }

 private:
  bool full() const;
  std::vector<std::string> items_;
  std::size_t limit_ = 0;  // 0: no limit
};

// Sorts a text file below its first `head` lines (which stay as they are);
// repeated lines of the sorted part are dropped. One "." on the console per
// line written. The sorted text goes to a temporary file beside the file,
// which replaces it only after a clean close: on any failure the file keeps
// every byte it had. 0 done; 1 cannot open; 2 closing after reading failed
// (or, in the 16-bit DOS build, too many lines); 3 cannot rewrite (the
// temporary file cannot be created); 4 closing after writing, or putting the
// sorted file in place, failed.
enum SortResult : uint8_t {
  kSortDone = 0,
  kSortCannotOpen = 1,
  kSortReadFailed = 2,
  kSortCannotRewrite = 3,
  kSortReplaceFailed = 4,
};
uint8_t SORTFILE(const Text& path, uint16_t head);

// Cuts REAL_LIST_FILE into chunks of FAQ_LENGTH lines named by
// CUTFILE_FOUNDLASTPOINT + the chunk number (at least three digits) and
// adds a "%LIST" line per chunk to REAL_CONFIG_FILE. One "." on the console
// per chunk. Every chunk and the configuration are written through a
// temporary file that replaces the old one only after a clean close, so a
// failed step leaves each of them whole (old or new). 0 done; 1 list cannot be opened; 2 closing it after reading
// failed (or too many lines); 3 a chunk cannot be created; 4 closing a full
// chunk failed; 5 closing the last chunk failed; 6 configuration cannot be
// opened; 7 closing it after reading failed (or too many lines); 8 it cannot
// be rewritten (or too many lines with the new ones); 9 closing it after
// writing failed.
enum CutResult : uint8_t {
  kCutDone = 0,
  kCutListCannotOpen = 1,
  kCutListReadFailed = 2,
  kCutChunkCannotCreate = 3,
  kCutChunkCloseFailed = 4,
  kCutLastChunkCloseFailed = 5,
  kCutConfigCannotOpen = 6,
  kCutConfigReadFailed = 7,
  kCutConfigCannotRewrite = 8,
  kCutConfigWriteFailed = 9,
};
uint8_t CUTFILE(CFGTYPE& cfg);
// The path up to and including its last ".", or the path and a ".".
Text CUTFILE_FOUNDLASTPOINT(const Text& path);

// The steps after the main mode (each when COUNT[kCountAdded] > 0) and after REWRITE
// (each when COUNT[kCountMinorErrors] + COUNT[kCountProcessed] > 0): sort Files.BBS, sort the FAQ-server
// list, cut it; failures are logged and counted.
void MAINLOOP_SORTCUT(CFGTYPE& cfg);
void REWRITELOOP_SORTCUT(CFGTYPE& cfg);

}  // namespace norvo
