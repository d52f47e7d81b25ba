// Text value: a byte string of at most 255 bytes (code page 866).
// Every operation that would make it longer keeps the first 255 bytes.
// Positions in the 1-based helpers (pos, copy, del, insert) count from 1,
// 0 meaning "absent", as in the rest of the program.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvo {

class Text {
 public:
  static constexpr std::size_t kMax = 255;

  Text() = default;
  Text(const char* s) : s_(clip(std::string_view(s))) {}  // NOLINT: implicit by design
  Text(std::string_view s) : s_(clip(s)) {}               // NOLINT
  Text(const std::string& s) : s_(clip(s)) {}             // NOLINT
  Text(std::size_t n, unsigned char ch) : s_(n > kMax ? kMax : n, static_cast<char>(ch)) {}

  // Byte access, 0-based.
  unsigned char operator[](std::size_t i) const { return static_cast<unsigned char>(s_[i]); }
  void set(std::size_t i, unsigned char ch) { s_[i] = static_cast<char>(ch); }
  // Byte at a 1-based position; 0 when outside the text.
  unsigned char at1(int pos) const {
    return (pos >= 1 && static_cast<std::size_t>(pos) <= s_.size())
               ? static_cast<unsigned char>(s_[static_cast<std::size_t>(pos) - 1])
               : 0;
  }

  std::size_t size() const { return s_.size(); }
  int len() const { return static_cast<int>(s_.size()); }
  bool empty() const { return s_.empty(); }
  void clear() { s_.clear(); }
  const std::string& str() const { return s_; }
  std::string_view view() const { return s_; }
  const char* c_str() const { return s_.c_str(); }
  unsigned char front() const { return static_cast<unsigned char>(s_.front()); }
  unsigned char back() const { return static_cast<unsigned char>(s_.back()); }

  Text& operator+=(const Text& o) { return append(o.view()); }
  Text& operator+=(std::string_view o) { return append(o); }
  Text& operator+=(const char* o) { return append(std::string_view(o)); }
  Text& operator+=(unsigned char ch) { if (s_.size() < kMax) s_.push_back(static_cast<char>(ch)); return *this; }
  Text& operator+=(char ch) { return *this += static_cast<unsigned char>(ch); }
  Text& append(std::string_view o) {
    std::size_t room = kMax - s_.size();
    s_.append(o.substr(0, o.size() < room ? o.size() : room));
    return *this;
  }
  void push(unsigned char ch) { *this += ch; }

  // Pascal-style Copy: count bytes from 1-based pos, clamped to the text.
  Text copy(int pos, int count) const {
    if (pos < 1) pos = 1;
    if (count <= 0 || static_cast<std::size_t>(pos) > s_.size()) return Text();
    std::size_t start = static_cast<std::size_t>(pos) - 1;
    std::size_t n = static_cast<std::size_t>(count);
    if (n > s_.size() - start) n = s_.size() - start;
    return Text(std::string_view(s_).substr(start, n));
  }
  // The first n bytes / everything from a 1-based position.
  Text left(int n) const { return copy(1, n); }
  Text from(int pos) const { return copy(pos, kMax); }
  // Pascal-style Pos: 1-based position of the first occurrence, 0 when absent
  // (also for an empty needle).
  int pos(std::string_view needle) const {
    if (needle.empty()) return 0;
    std::size_t p = s_.find(needle);
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
  }
  int pos(const Text& needle) const { return pos(needle.view()); }
  int pos(const char* needle) const { return pos(std::string_view(needle)); }
  int pos(unsigned char ch) const {
    std::size_t p = s_.find(static_cast<char>(ch));
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
  }
  int pos(char ch) const { return pos(static_cast<unsigned char>(ch)); }
  // Pascal-style Delete: removes count bytes at a 1-based position (clamped).
  void del(int pos, int count) {
    if (pos < 1 || count <= 0 || static_cast<std::size_t>(pos) > s_.size()) return;
    std::size_t start = static_cast<std::size_t>(pos) - 1;
    std::size_t n = static_cast<std::size_t>(count);
    if (n > s_.size() - start) n = s_.size() - start;
    s_.erase(start, n);
  }
  // Pascal-style Insert: inserts at a 1-based position (past the end appends);
  // the result keeps its first 255 bytes.
  void insert(const Text& what, int pos) {
    if (pos < 1) pos = 1;
    std::size_t at = static_cast<std::size_t>(pos) - 1;
    if (at > s_.size()) at = s_.size();
    s_.insert(at, what.s_);
    if (s_.size() > kMax) s_.resize(kMax);
  }
  // Sets the length: shorter cuts, longer fills with the byte given.
  void resize(std::size_t n, unsigned char fill = ' ') {
    s_.resize(n > kMax ? kMax : n, static_cast<char>(fill));
  }

  friend Text operator+(Text a, const Text& b) { a += b; return a; }
  friend Text operator+(Text a, const char* b) { a += b; return a; }
  friend Text operator+(Text a, unsigned char b) { a += b; return a; }
  friend Text operator+(Text a, char b) { a += b; return a; }
  friend Text operator+(const char* a, const Text& b) { Text r(a); r += b; return r; }
  // Comparisons are in unsigned byte order.
  friend bool operator==(const Text& a, const Text& b) { return a.s_ == b.s_; }
  friend bool operator==(const Text& a, const char* b) { return a.s_ == b; }
  friend auto operator<=>(const Text& a, const Text& b) {
    int c = a.s_.compare(b.s_);  // char_traits<char>::compare is memcmp: unsigned bytes
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  }

 private:
  static std::string clip(std::string_view s) { return std::string(s.substr(0, s.size() < kMax ? s.size() : kMax)); }
  std::string s_;
};

}  // namespace norvo
