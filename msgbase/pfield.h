// Fixed text fields of the BBS message bases: a length byte followed by
// the field's capacity in bytes, of which the first length bytes count.
// A record keeps such a field as its raw bytes, so a header rewritten in
// place gives back every byte it was read with (other programs leave
// random bytes behind the text); the text is taken out and put in through
// the bounded reader and writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/text.h"

namespace norvo::pfield {

// A field of capacity Cap: 1 + Cap bytes.
template <std::size_t Cap>
using PField = std::array<uint8_t, 1 + Cap>;

// The text of a field; a length byte above the capacity counts as the
// capacity.
template <std::size_t N>
Text get(const std::array<uint8_t, N>& f) {
  bytes::ByteReader r(f.data(), f.size());
  return r.pstr_at(0, N - 1);
}

// Stores a text, cut to the capacity; the bytes behind it are zeroed.
template <std::size_t N>
void put(std::array<uint8_t, N>& f, std::string_view s) {
  bytes::ByteWriter w(f.data(), f.size());
  w.pstr_at(0, N - 1, s);
}

// Raw copy of a field out of a record and back.
template <std::size_t N>
void read_raw(bytes::ByteReader& r, std::size_t off, std::array<uint8_t, N>& f) {
  r.bytes_at(off, f.data(), f.size());
}
template <std::size_t N>
void write_raw(bytes::ByteWriter& w, std::size_t off, const std::array<uint8_t, N>& f) {
  w.bytes_at(off, f.data(), f.size());
}

}  // namespace norvo::pfield
