// Bounded reader and writer over a byte buffer: the one way the program
// decodes and encodes its packed little-endian on-disk records, field by
// field (never by casting a struct). A read past the bytes given fails
// (ok() turns false and the value read is 0 / empty) instead of touching
// memory that is not there; a write past them fails the same way and
// changes nothing.
//
// A record of a fixed size travels as Record<N> (read) or RecordOut<N>
// (written), spans of exactly N bytes: an array of another size does not
// convert, so a wrong buffer does not compile. record_at<N>() takes such a
// record out of a larger buffer or out of the bytes a read gave, bounded
// like every other read. Every codec of a record follows one convention:
//   XTYPE decode_x(bytes::Record<kXSize> in);
//   void encode_x(const XTYPE& in, bytes::RecordOut<kXSize> out);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "base/text.h"

namespace norvo::bytes {

template <std::size_t N>
using Record = std::span<const unsigned char, N>;
template <std::size_t N>
using RecordOut = std::span<unsigned char, N>;

class ByteReader {
 public:
  explicit ByteReader(std::span<const unsigned char> bytes) : p_(bytes.data()), n_(bytes.size()) {}
  ByteReader(std::string_view bytes)
      : p_(reinterpret_cast<const unsigned char*>(bytes.data())), n_(bytes.size()) {}
  ByteReader(const unsigned char* data, std::size_t size) : p_(data), n_(size) {}

  std::size_t size() const { return n_; }
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return pos_ <= n_ ? n_ - pos_ : 0; }
  bool ok() const { return ok_; }
  // True when `count` bytes at `off` lie inside the buffer.
  bool has(std::size_t off, std::size_t count) const { return off <= n_ && count <= n_ - off; }

  // Moves the cursor; a position past the end fails.
  bool seek(std::size_t off) {
    if (off > n_) return fail();
    pos_ = off;
    return true;
  }
  bool skip(std::size_t count) { return seek_rel(count); }

  // Reads at a fixed offset (the cursor does not move).
  uint8_t u8_at(std::size_t off) { return has(off, 1) ? p_[off] : (fail(), 0); }
  uint16_t u16_at(std::size_t off) {
    if (!has(off, 2)) return fail(), 0;
    return static_cast<uint16_t>(p_[off] | (p_[off + 1] << 8));
  }
  uint32_t u32_at(std::size_t off) {
    if (!has(off, 4)) return fail(), 0;
    return static_cast<uint32_t>(p_[off]) | (static_cast<uint32_t>(p_[off + 1]) << 8) |
           (static_cast<uint32_t>(p_[off + 2]) << 16) | (static_cast<uint32_t>(p_[off + 3]) << 24);
  }
  int16_t i16_at(std::size_t off) { return static_cast<int16_t>(u16_at(off)); }
  int32_t i32_at(std::size_t off) { return static_cast<int32_t>(u32_at(off)); }
  // Copies count bytes at off into out; on failure out is zeroed.
  bool bytes_at(std::size_t off, void* out, std::size_t count) {
    if (!has(off, count)) {
      if (count) std::memset(out, 0, count);
      return fail();
    }
    if (count) std::memcpy(out, p_ + off, count);
    return true;
  }
  // A view of count bytes at off (empty on failure).
  std::string_view view_at(std::size_t off, std::size_t count) {
    if (!has(off, count)) return fail(), std::string_view();
    return std::string_view(reinterpret_cast<const char*>(p_ + off), count);
  }
  // The record of N bytes at off; on failure N zero bytes.
  template <std::size_t N>
  Record<N> record_at(std::size_t off) {
    static constexpr unsigned char kZeros[N == 0 ? 1 : N] = {};
    if (!has(off, N)) {
      fail();
      return Record<N>(kZeros, N);
    }
    return Record<N>(p_ + off, N);
  }
  // Pascal short string in a field of 1 + cap bytes; the length byte is
  // clamped to the capacity (a damaged record never overreads).
  Text pstr_at(std::size_t off, std::size_t cap) {
    if (!has(off, 1 + cap)) return fail(), Text();
    std::size_t len = p_[off] > cap ? cap : p_[off];
    return Text(std::string_view(reinterpret_cast<const char*>(p_ + off + 1), len));
  }
  // NUL-terminated text in a fixed field of n bytes: up to the first NUL or
  // the field's end; bytes after the NUL are never looked at.
  Text asciiz_at(std::size_t off, std::size_t n) {
    if (!has(off, n)) return fail(), Text();
    const unsigned char* f = p_ + off;
    const void* nul = n ? std::memchr(f, 0, n) : nullptr;
    const std::size_t len = nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - f) : n;
    return Text(std::string_view(reinterpret_cast<const char*>(f), len));
  }

  // Sequential reads at the cursor.
  uint8_t u8() { uint8_t v = u8_at(pos_); advance(1); return v; }
  uint16_t u16() { uint16_t v = u16_at(pos_); advance(2); return v; }
  uint32_t u32() { uint32_t v = u32_at(pos_); advance(4); return v; }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  bool bytes(void* out, std::size_t count) {
    bool r = bytes_at(pos_, out, count);
    advance(count);
    return r;
  }
  std::string_view view(std::size_t count) {
    std::string_view v = view_at(pos_, count);
    advance(count);
    return v;
  }

 private:
  bool fail() { ok_ = false; return false; }
  bool seek_rel(std::size_t count) {
    if (count > left()) { pos_ = n_; return fail(); }
    pos_ += count;
    return true;
  }
  void advance(std::size_t count) {
    if (ok_ && count <= left()) pos_ += count;
    else pos_ = n_;
  }
  const unsigned char* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::span<unsigned char> bytes) : p_(bytes.data()), n_(bytes.size()) {}
  ByteWriter(unsigned char* data, std::size_t size) : p_(data), n_(size) {}
  bool ok() const { return ok_; }
  std::size_t size() const { return n_; }
  bool has(std::size_t off, std::size_t count) const { return off <= n_ && count <= n_ - off; }

  void u8_at(std::size_t off, uint8_t v) { if (has(off, 1)) p_[off] = v; else ok_ = false; }
  void u16_at(std::size_t off, uint16_t v) {
    if (!has(off, 2)) { ok_ = false; return; }
    p_[off] = static_cast<unsigned char>(v);
    p_[off + 1] = static_cast<unsigned char>(v >> 8);
  }
  void u32_at(std::size_t off, uint32_t v) {
    if (!has(off, 4)) { ok_ = false; return; }
    for (int i = 0; i < 4; ++i) p_[off + i] = static_cast<unsigned char>(v >> (8 * i));
  }
  void i16_at(std::size_t off, int16_t v) { u16_at(off, static_cast<uint16_t>(v)); }
  void i32_at(std::size_t off, int32_t v) { u32_at(off, static_cast<uint32_t>(v)); }
  void bytes_at(std::size_t off, const void* src, std::size_t count) {
    if (!has(off, count)) { ok_ = false; return; }
    if (count) std::memcpy(p_ + off, src, count);
  }
  void zero_at(std::size_t off, std::size_t count) {
    if (!has(off, count)) { ok_ = false; return; }
    if (count) std::memset(p_ + off, 0, count);
  }
  // The whole buffer zeroed.
  void zero() { if (n_) std::memset(p_, 0, n_); }
  // Pascal short string in 1 + cap bytes; the rest of the field is zeroed.
  void pstr_at(std::size_t off, std::size_t cap, std::string_view s) {
    if (!has(off, 1 + cap)) { ok_ = false; return; }
    std::size_t len = s.size() < cap ? s.size() : cap;
    p_[off] = static_cast<unsigned char>(len);
    std::memset(p_ + off + 1, 0, cap);
    if (len) std::memcpy(p_ + off + 1, s.data(), len);
  }
  void pstr_at(std::size_t off, std::size_t cap, const Text& s) { pstr_at(off, cap, s.view()); }
  // NUL-padded text in a fixed field of n bytes (cut to n).
  void asciiz_at(std::size_t off, std::size_t n, std::string_view s) {
    if (!has(off, n)) { ok_ = false; return; }
    std::size_t len = s.size() < n ? s.size() : n;
    std::memset(p_ + off, 0, n);
    if (len) std::memcpy(p_ + off, s.data(), len);
  }

 private:
  unsigned char* p_;
  std::size_t n_;
  bool ok_ = true;
};

}  // namespace norvo::bytes
