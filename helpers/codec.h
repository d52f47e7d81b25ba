// Little-endian field codecs for packed on-disk records. Records are read
// and written field by field through these, never by casting a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "helpers/text.h"

namespace norvo::codec {

inline uint8_t get_u8(const unsigned char* b, std::size_t off) { return b[off]; }
inline uint16_t get_u16(const unsigned char* b, std::size_t off) {
  return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}
inline uint32_t get_u32(const unsigned char* b, std::size_t off) {
  return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
         (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}
inline int16_t get_i16(const unsigned char* b, std::size_t off) { return static_cast<int16_t>(get_u16(b, off)); }
inline int32_t get_i32(const unsigned char* b, std::size_t off) { return static_cast<int32_t>(get_u32(b, off)); }

inline void put_u8(unsigned char* b, std::size_t off, uint8_t v) { b[off] = v; }
inline void put_u16(unsigned char* b, std::size_t off, uint16_t v) {
  b[off] = static_cast<unsigned char>(v);
  b[off + 1] = static_cast<unsigned char>(v >> 8);
}
inline void put_u32(unsigned char* b, std::size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Pascal short string of capacity cap: a length byte and cap bytes. The
// length is clamped to the capacity (a damaged record never overreads).
inline Text get_pstr(const unsigned char* b, std::size_t off, std::size_t cap) {
  std::size_t n = b[off];
  if (n > cap) n = cap;
  return Text(std::string_view(reinterpret_cast<const char*>(b + off + 1), n));
}
// Writes a Pascal short string of capacity cap; unused bytes are zeroed.
inline void put_pstr(unsigned char* b, std::size_t off, std::size_t cap, const Text& s) {
  std::size_t n = s.size() < cap ? s.size() : cap;
  b[off] = static_cast<unsigned char>(n);
  std::memset(b + off + 1, 0, cap);
  std::memcpy(b + off + 1, s.data(), n);
}
// NUL-terminated text in a fixed array of n bytes: read stops at the first
// NUL or at n; bytes after the NUL are never looked at. The one decoder of
// such fields (ByteReader::asciiz_at and QZSTRING.AZ2STR call it).
inline Text get_asciiz(const unsigned char* b, std::size_t off, std::size_t n) {
  std::size_t len = 0;
  while (len < n && b[off + len] != 0) ++len;
  return Text(std::string_view(reinterpret_cast<const char*>(b + off), len));
}

}  // namespace norvo::codec
