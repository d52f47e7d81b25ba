// Text value: a byte string of at most 255 bytes (code page 866).
// Every operation that would make it longer keeps the first 255 bytes.
// Positions in the 1-based helpers (pos, copy, del, insert) count from 1,
// 0 meaning "absent", as in the rest of the program.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace norvo::text {

class Text {
 public:
  static constexpr std::size_t kMax = 255;

  // The bytes live inside the value (no heap memory), so texts are cheap to
  // build and a text kept for the whole run never shows in the memory line.
  Text() { d_[0] = 0; }
  // A literal converts by itself; a std::string or std::string_view only when
  // written out, Text(s), because the conversion keeps the first 255 bytes
  // and a path or a message text must never be cut that way.
  Text(const char* s) { assign(std::string_view(s)); }   // NOLINT: literals convert implicitly
  explicit Text(std::string_view s) { assign(s); }
  explicit Text(const std::string& s) { assign(s); }
  Text(std::size_t n, unsigned char ch) {
    n_ = static_cast<uint8_t>(n > kMax ? kMax : n);
    std::memset(d_, ch, n_);
    d_[n_] = 0;
  }
  Text(const Text& o) { copy_from(o); }
  Text& operator=(const Text& o) {
    if (this != &o) copy_from(o);
    return *this;
  }

  // Byte access, 0-based.
  unsigned char operator[](std::size_t i) const { return static_cast<unsigned char>(d_[i]); }
  void set(std::size_t i, unsigned char ch) { d_[i] = static_cast<char>(ch); }
  // Byte at a 1-based position; 0 when outside the text.
  unsigned char at1(int pos) const {
    return (pos >= 1 && pos <= n_) ? static_cast<unsigned char>(d_[pos - 1]) : 0;
  }

  std::size_t size() const { return n_; }
  int len() const { return n_; }
  bool empty() const { return n_ == 0; }
  void clear() { n_ = 0; d_[0] = 0; }
  std::string str() const { return std::string(d_, n_); }
  std::string_view view() const { return std::string_view(d_, n_); }
  const char* c_str() const { return d_; }
  const char* data() const { return d_; }
  unsigned char front() const { return static_cast<unsigned char>(d_[0]); }
  unsigned char back() const { return static_cast<unsigned char>(d_[n_ - 1]); }

  Text& operator+=(const Text& o) { return append(o.view()); }
  Text& operator+=(std::string_view o) { return append(o); }
  Text& operator+=(const char* o) { return append(std::string_view(o)); }
  Text& operator+=(unsigned char ch) {
    if (n_ < kMax) {
      d_[n_++] = static_cast<char>(ch);
      d_[n_] = 0;
    }
    return *this;
  }
  Text& operator+=(char ch) { return *this += static_cast<unsigned char>(ch); }
  Text& append(std::string_view o) {
    std::size_t room = kMax - n_;
    std::size_t k = o.size() < room ? o.size() : room;
    if (k == 0) return *this;  // an empty view may hold no address at all
    std::memmove(d_ + n_, o.data(), k);
    n_ = static_cast<uint8_t>(n_ + k);
    d_[n_] = 0;
    return *this;
  }
  void push(unsigned char ch) { *this += ch; }

  // Pascal-style Copy: count bytes from 1-based pos, clamped to the text.
  Text copy(int pos, int count) const {
    if (pos < 1) pos = 1;
    if (count <= 0 || pos > n_) return Text();
    std::size_t start = static_cast<std::size_t>(pos) - 1;
    std::size_t n = static_cast<std::size_t>(count);
    if (n > n_ - start) n = n_ - start;
    return Text(std::string_view(d_ + start, n));
  }
  // The first n bytes / everything from a 1-based position.
  Text left(int n) const { return copy(1, n); }
  Text from(int pos) const { return copy(pos, kMax); }
  // Pascal-style Pos: 1-based position of the first occurrence, 0 when absent
  // (also for an empty needle).
  int pos(std::string_view needle) const {
    if (needle.empty()) return 0;
    std::size_t p = view().find(needle);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
  }
  int pos(const Text& needle) const { return pos(needle.view()); }
  int pos(const char* needle) const { return pos(std::string_view(needle)); }
  int pos(unsigned char ch) const {
    const void* p = std::memchr(d_, ch, n_);
    return p ? static_cast<int>(static_cast<const char*>(p) - d_) + 1 : 0;
  }
  int pos(char ch) const { return pos(static_cast<unsigned char>(ch)); }
  // Pascal-style Delete: removes count bytes at a 1-based position (clamped).
  void del(int pos, int count) {
    if (pos < 1 || count <= 0 || pos > n_) return;
    std::size_t start = static_cast<std::size_t>(pos) - 1;
    std::size_t n = static_cast<std::size_t>(count);
    if (n > n_ - start) n = n_ - start;
    std::memmove(d_ + start, d_ + start + n, n_ - start - n);
    n_ = static_cast<uint8_t>(n_ - n);
    d_[n_] = 0;
  }
  // Pascal-style Insert: inserts at a 1-based position (past the end appends);
  // the result keeps its first 255 bytes.
  void insert(const Text& what, int pos) {
    if (pos < 1) pos = 1;
    std::size_t at = static_cast<std::size_t>(pos) - 1;
    if (at > n_) at = n_;
    char tmp[kMax + 1];
    std::size_t total = 0;
    auto put = [&](const char* p, std::size_t k) {
      std::size_t room = kMax - total;
      if (k > room) k = room;
      if (k != 0) std::memcpy(tmp + total, p, k);
      total += k;
    };
    put(d_, at);
    put(what.d_, what.n_);
    put(d_ + at, n_ - at);
    std::memcpy(d_, tmp, total);
    n_ = static_cast<uint8_t>(total);
    d_[n_] = 0;
  }
  // Sets the length: shorter cuts, longer fills with the byte given.
  void resize(std::size_t n, unsigned char fill = ' ') {
    if (n > kMax) n = kMax;
    if (n > n_) std::memset(d_ + n_, fill, n - n_);
    n_ = static_cast<uint8_t>(n);
    d_[n_] = 0;
  }

  friend Text operator+(Text a, const Text& b) { a += b; return a; }
  friend Text operator+(Text a, const char* b) { a += b; return a; }
  friend Text operator+(Text a, unsigned char b) { a += b; return a; }
  friend Text operator+(Text a, char b) { a += b; return a; }
  friend Text operator+(const char* a, const Text& b) { Text r(a); r += b; return r; }
  // Comparisons are in unsigned byte order.
  friend bool operator==(const Text& a, const Text& b) {
    return a.n_ == b.n_ && std::memcmp(a.d_, b.d_, a.n_) == 0;
  }
  friend bool operator==(const Text& a, const char* b) { return a.view() == std::string_view(b); }
  friend auto operator<=>(const Text& a, const Text& b) {
    int c = a.view().compare(b.view());  // char_traits<char>::compare is memcmp: unsigned bytes
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  }

 private:
  void assign(std::string_view s) {
    std::size_t k = s.size() < kMax ? s.size() : kMax;
    // GCC takes the heap buffer of a long temporary std::string for its
    // inline one and warns of a read beyond it (a false positive); the read
    // stays within s.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    if (k != 0) std::memmove(d_, s.data(), k);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    n_ = static_cast<uint8_t>(k);
    d_[n_] = 0;
  }
  void copy_from(const Text& o) {
    n_ = o.n_;
    std::memcpy(d_, o.d_, n_ + 1u);
  }
  uint8_t n_ = 0;
  char d_[kMax + 1];
};

}  // namespace norvo::text

namespace norvo {
// The text value is the vocabulary of every layer above this one.
using text::Text;
}  // namespace norvo
