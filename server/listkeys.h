// The keys of one list file (Files.BBS, the FAQ server's list or its
// configuration), remembered between the calls of one run: every line
// upper-cased. They stand for the file only while it keeps the stamp seen
// when they were read or written (and, where the stamp may miss a change,
// the last bytes seen then); otherwise the file is read again. A line "is
// there" when some key begins with the text looked for, which is what
// reading the file line by line and comparing the beginning of each line
// gives. The run holds one for each list (server/runcaches.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"
#include "platform/textfile.h"

namespace norvo {

class ListKeys {
 public:
  static constexpr std::size_t kTail = 64;

  // Drops what is held, memory included.
  void forget();

  // True when the keys stand for the file on path as it is now, told by
  // its stamp alone (without opening it).
  bool fresh(const Text& path) const;

  // True when a line begins with key (upper-cased already); with `whole`,
  // only when the key is followed by a blank or ends the line.
  bool has(const Text& key, bool whole) const;

  // f has just been opened for reading on path and nothing was read yet.
  bool find(const Text& path, plat::TextFile& f, const Text& key, bool whole);

  // After a successful close of an append of one line.
  void note_append(const Text& line);

  // After a successful close of a file created with these lines.
  void note_created(const Text& path, const std::vector<Text>& lines);

 private:
  // A line that reads back as itself (no line-end or end-mark bytes).
  static bool plain(const Text& l);
  // The last bytes of the file.
  static bool tail_of(plat::Handle h, uint64_t size, std::string& tail);
  // Whether the remembered keys still stand for the file just opened; the
  // file is then closed unread.
  bool fits(const Text& path, plat::TextFile& f);
  void load(const Text& path, plat::TextFile& f);

  bool valid_ = false;
  std::string path_;
  plat::FileStamp stamp_;
  std::string tail_;
  std::set<std::string> keys_;
};

}  // namespace norvo
