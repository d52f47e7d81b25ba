// The packers of the tests' own writers and record checks: little-endian
// numbers and length-prefixed strings put at an offset, appended, or read
// back, on any buffer of bytes (std::string, std::vector<unsigned char>, a
// plain array). Written from the layouts, apart from the program's codecs,
// so that a wrong offset or byte order there is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace byte_packers {

// The n low bytes of v at b[off], least significant first.
template <class Buf>
void put(Buf& b, std::size_t off, uint32_t v, int n) {
  using Byte = std::remove_reference_t<decltype(b[0])>;
  for (int k = 0; k < n; ++k) b[off + k] = static_cast<Byte>((v >> (8 * k)) & 0xFF);
}
template <class Buf>
void put16(Buf& b, std::size_t off, uint16_t v) {
  put(b, off, v, 2);
}
template <class Buf>
void put32(Buf& b, std::size_t off, uint32_t v) {
  put(b, off, v, 4);
}

// The same at the end of a string.
inline void append16(std::string& b, uint16_t v) {
  b.resize(b.size() + 2);
  put16(b, b.size() - 2, v);
}
inline void append32(std::string& b, uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}

template <class Buf>
uint16_t get16(const Buf& b, std::size_t off) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[off]) | static_cast<unsigned char>(b[off + 1]) << 8);
}
template <class Buf>
uint32_t get32(const Buf& b, std::size_t off) {
  return get16(b, off) | static_cast<uint32_t>(get16(b, off + 2)) << 16;
}

// A Pascal string field of cap characters at b[off]: its length byte, then
// at most cap of the bytes of v.
template <class Buf>
void put_pascal(Buf& b, std::size_t off, std::size_t cap, const std::string& v) {
  using Byte = std::remove_reference_t<decltype(b[0])>;
  std::size_t n = v.size() < cap ? v.size() : cap;
  b[off] = static_cast<Byte>(n);
  for (std::size_t k = 0; k < n; ++k) b[off + 1 + k] = static_cast<Byte>(v[k]);
}

}  // namespace byte_packers
