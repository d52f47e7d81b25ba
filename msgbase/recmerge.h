#pragma once
// Rewriting one header record in place while other programs change the same
// base: the record is read again as it is on disk now, only what we changed
// since we read it goes into those fresh bytes, the rest stays theirs.
#include <cstddef>
#include <initializer_list>

namespace norvo::recmerge {

// A field of a record: its offset and size; a flag field is merged bit by
// bit, any other field whole (ours when we changed it, else theirs).
struct Field {
  std::size_t off;
  std::size_t size;
  bool flags;
};

// `orig` is the record as we read it, `ours` as we want it, `fresh` as it is
// on disk now; the merge goes into `fresh`. Bytes outside the fields listed
// are theirs.
inline void merge(const unsigned char* orig, const unsigned char* ours, unsigned char* fresh,
                  std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    bool changed = false;
    for (std::size_t k = f.off; k < f.off + f.size; ++k) {
      const unsigned char mine = static_cast<unsigned char>(orig[k] ^ ours[k]);
      if (f.flags) fresh[k] = static_cast<unsigned char>((fresh[k] & ~mine) | (ours[k] & mine));
      else if (mine) changed = true;
    }
    if (changed)
      for (std::size_t k = f.off; k < f.off + f.size; ++k) fresh[k] = ours[k];
  }
}

// True when the fields listed are the same in both records: the record
// still holds the message we read.
inline bool same(const unsigned char* a, const unsigned char* b, std::initializer_list<Field> fields) {
  for (const Field& f : fields)
    for (std::size_t k = f.off; k < f.off + f.size; ++k)
      if (a[k] != b[k]) return false;
  return true;
}

}  // namespace norvo::recmerge
