// The remembered keys of a list file.
#include "server/listkeys.h"

#include "base/iocode.h"
#include "helpers/qzstring.h"

namespace norvo {

void ListKeys::forget() {
  valid_ = false;
  stamp_ = plat::FileStamp{};
  keys_.clear();
  tail_.clear();
  tail_.shrink_to_fit();
  path_.clear();
  path_.shrink_to_fit();
}

bool ListKeys::fresh(const Text& path) const {
  // An inexact stamp may miss a change, so it never counts as fresh here; the caller then has to
  // open the file and go through find(), which compares the last bytes too.
  if (!valid_ || !stamp_.exact || path_ != path.str()) return false;
  plat::FileStamp now;
  return plat::stamp_file(path_, now) == iocode::kIoOk && now == stamp_;
}

bool ListKeys::has(const Text& key, bool whole) const {
  if (whole && keys_.count(key.str()) != 0) return true;
  // The set is sorted, so if any key begins with k, the first key not less than k does. With keys
  // "NET.A" and "NET.A.B", looking for whole "NET.A" is settled by the exact match above; "NET.A "
  // then finds neither "NET.A.B" nor "NET.AB".
  const std::string k = whole ? key.str() + " " : key.str();
  auto it = keys_.lower_bound(k);
  return it != keys_.end() && it->compare(0, k.size(), k) == 0;
}

bool ListKeys::find(const Text& path, plat::TextFile& f, const Text& key, bool whole) {
  if (!fits(path, f)) load(path, f);
  return has(key, whole);
}

void ListKeys::note_append(const Text& line) {
  if (!valid_ || !plain(line)) return forget();
  plat::FileStamp now;
  // A 10-byte line must grow the file by exactly 12, CR LF included. Any other growth means more
  // was written than this line, so the keys are dropped and the next find() reads the file again.
  std::size_t add = line.size() + 2;
  if (plat::stamp_file(path_, now) != iocode::kIoOk || now.size != stamp_.size + add || now.id != stamp_.id ||
      now.volume != stamp_.volume)
    return forget();
  keys_.insert(qzstring::UPPER(line).str());
  stamp_ = now;
  tail_ += line.str();
  tail_ += "\r\n";
  if (tail_.size() > kTail) tail_.erase(0, tail_.size() - kTail);
}

void ListKeys::note_created(const Text& path, const std::vector<Text>& lines) {
  forget();
  path_ = path.str();
  std::string content;
  for (const Text& l : lines) {
    if (!plain(l)) return forget();
    content += l.str();
    content += "\r\n";
    keys_.insert(qzstring::UPPER(l).str());
  }
  plat::FileStamp now;
  if (plat::stamp_file(path_, now) != iocode::kIoOk || now.size != content.size()) return forget();
  stamp_ = now;
  tail_ = content.size() > kTail ? content.substr(content.size() - kTail) : content;
  valid_ = true;
}

bool ListKeys::plain(const Text& l) {
  for (std::size_t i = 0; i < l.size(); ++i) {
    unsigned char c = l[i];
    if (c == '\r' || c == '\n' || c == 26) return false;
  }
  return true;
}

bool ListKeys::tail_of(plat::Handle h, uint64_t size, std::string& tail) {
  // read_at takes a 32-bit offset; for a larger file the keys never become valid and each find()
  // reloads them.
  if (size > 0xFFFFFFFFu) return false;
  std::size_t n = size < kTail ? static_cast<std::size_t>(size) : kTail;
  tail.assign(n, '\0');
  std::size_t got = 0;
  return plat::read_at(h, static_cast<uint32_t>(size - n), tail.data(), n, got) == iocode::kIoOk && got == n;
}

bool ListKeys::fits(const Text& path, plat::TextFile& f) {
  if (!valid_ || path_ != path.str()) return false;
  plat::FileStamp now;
  if (plat::stamp_of(f.handle(), now) != iocode::kIoOk || !(now == stamp_)) return false;
  if (now.exact) return true;
  std::string tail;
  return tail_of(f.handle(), now.size, tail) && tail == tail_;
}

void ListKeys::load(const Text& path, plat::TextFile& f) {
  forget();
  path_ = path.str();
  // Stamped before the lines are read, so a change during the read leaves a stamp that no longer
  // matches.
  plat::FileStamp now;
  bool known = plat::stamp_of(f.handle(), now) == iocode::kIoOk && tail_of(f.handle(), now.size, tail_);
  known = plat::seek(f.handle(), 0) == iocode::kIoOk && known;  // the lines are read from the start
  while (!f.eof()) keys_.insert(qzstring::UPPER(f.readln()).str());
  stamp_ = now;
  // Even when this is false the keys stay filled, so find() can still answer the current call from
  // them.
  valid_ = known && f.io() == iocode::kIoOk;
}

}  // namespace norvo
