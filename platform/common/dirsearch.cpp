// DOS wildcards and the directory-search snapshot, shared by both variants.
#include "platform/common/dirsearch.h"

#include <algorithm>
#include <utility>

namespace norvo::plat {

using namespace iocode;

namespace {

unsigned char up(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(up(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

// DOS wildcards, with the rules the targets apply to long names:
// - "*" matches any run of characters; a "*" followed by "." in the mask
//   cannot pass the name's last dot (so "*.TXT" and "*." look at the
//   extension only);
// - "?" matches one character other than ".", or nothing at a "." or at
//   the end of the name ("FOO?????.???" matches "FOO.TXT");
// - "." matches a "." or the end of the name ("*.*" matches "README").
// Letters compare ignoring ASCII case.
bool wildcard_match(std::string_view mask, std::string_view name) {
  const std::size_t m = mask.size(), n = name.size();
  std::size_t last_dot = name.rfind('.');
  if (last_dot == std::string_view::npos) last_dot = n;
  // ok[i][j]: mask from i matches name from j. Filled from the ends.
  std::vector<char> ok((m + 1) * (n + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> char& { return ok[i * (n + 1) + j]; };
  at(m, n) = 1;
  for (std::size_t i = m; i-- > 0;) {
    unsigned char mc = static_cast<unsigned char>(mask[i]);
    for (std::size_t j = n + 1; j-- > 0;) {
      bool r = false;
      bool end = j == n;
      unsigned char nc = end ? 0 : static_cast<unsigned char>(name[j]);
      if (mc == '*') {
        bool dos_star = i + 1 < m && mask[i + 1] == '.';
        r = at(i + 1, j) || (!end && (!dos_star || j < last_dot) && at(i, j + 1));
      } else if (mc == '?') {
        r = (!end && nc != '.' && at(i + 1, j + 1)) || ((end || nc == '.') && at(i + 1, j));
      } else if (mc == '.') {
        r = (!end && nc == '.' && at(i + 1, j + 1)) || (end && at(i + 1, j));
      } else {
        r = !end && up(mc) == up(nc) && at(i + 1, j + 1);
      }
      at(i, j) = r ? 1 : 0;
    }
  }
  return at(0, 0) != 0;
}

namespace dirsearch {

void split_mask(std::string_view mask, std::string& dir, std::string& pattern) {
  std::size_t cut = mask.find_last_of("\\/:");
  if (cut == std::string_view::npos) {
    dir.clear();
    pattern.assign(mask);
  } else {
    dir.assign(mask.substr(0, cut + 1));
    pattern.assign(mask.substr(cut + 1));
  }
}

bool attr_wanted(uint8_t entry_attr, uint8_t wanted) {
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolume;
  return (entry_attr & special & ~wanted) == 0;
}

// Each name is upper-cased once, not at every comparison.
void sort_snapshot(std::vector<DirEntry>& entries) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(upper(entries[i].name), i);
  std::sort(keys.begin(), keys.end(), [&entries](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return entries[a.second].name < entries[b.second].name;
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
  entries.swap(sorted);
}

std::string unique_name(std::string_view prefix, std::string_view ext, uint32_t random) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string base(prefix.substr(0, prefix.size() < 3 ? prefix.size() : 3));
  for (int shift = 28; base.size() < 8; shift -= 4) base += kHex[(random >> (shift & 31)) & 15];
  return base + std::string(ext);
}

std::string join(std::string_view dir, std::string_view name, char sep) {
  std::string r(dir);
  if (!r.empty() && r.back() != '\\' && r.back() != '/' && r.back() != ':') r += sep;
  r.append(name);
  return r;
}

IoCode create_unique_in(std::string_view dir, std::string_view prefix, std::string_view ext, char sep,
                     uint32_t (*random)(), std::string& name, Handle& h) {
  h = kNoHandle;
  name.clear();
  IoCode rc = kIoOk;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = join(dir, unique_name(prefix, ext, random()), sep);
    rc = create_new(candidate, Share::DenyNone, h);
    if (rc == kIoOk) {
      name = candidate;
      return kIoOk;
    }
    if (rc != kIoFileExists) return rc;  // only a name already taken is tried again
  }
  return rc;
}

}  // namespace dirsearch
}  // namespace norvo::plat
