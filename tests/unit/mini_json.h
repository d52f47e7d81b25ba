// A small reader of JSON for the tests that compare our readers with the
// dumps other programs' readers made (tests/unit/peer_fixtures_test.cpp).
// Strings are taken as byte strings: each character below 256, escaped as
// \uXXXX or written out in UTF-8, is that byte (the dumps write every file
// byte as the code point of its value); numbers are kept as doubles and as
// their text.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace minijson {

// Reads a whole JSON file into memory and turns it into a tree of Value nodes by recursive
// descent. The parser moves one index through the text: value() looks at the next character, picks
// the kind and calls itself for members and items. Malformed text ends in an exception, so a
// caller never gets a partial tree. A Value uses just the fields that go with its kind, and the
// others keep their defaults.
struct Value {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  double num = 0;
  std::string str;  // a String's bytes, or a Number's text
  std::vector<Value> items;
  std::map<std::string, Value> members;

  // Throws on a missing key instead of adding one, and on a Value that is no object, since its map
  // is empty. The reference lives as long as this Value.
  const Value& operator[](const std::string& key) const {
    auto it = members.find(key);
    if (it == members.end()) throw std::runtime_error("no member " + key);
    return it->second;
  }
  const Value& operator[](std::size_t i) const { return items.at(i); }
  bool has(const std::string& key) const { return members.count(key) != 0; }
  // For a String or Number this is 0, not the length of its text.
  std::size_t size() const { return kind == Array ? items.size() : members.size(); }
  // Drops the fraction. A double is exact for integers up to 2^53, so compare str for larger ones.
  int64_t integer() const { return static_cast<int64_t>(num); }
};

class Parser {
 public:
  explicit Parser(std::string text) : s_(std::move(text)) {}
  Value parse() {
    Value v = value();
    space();
    if (i_ != s_.size()) fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("json: ") + what); }
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  // Skips blanks even when the character does not match, but consumes the character only on a
  // match.
  bool take(char c) {
    space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Does not check what follows the word: for "truex" it takes four characters, and parse() then
  // fails on the x.
  bool word(const char* w) {
    const std::string k(w);
    if (s_.compare(i_, k.size(), k) != 0) return false;
    i_ += k.size();
    return true;
  }
  Value value() {
    space();
    if (i_ >= s_.size()) fail("end of text");
    Value v;
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      v.kind = Value::Object;
      // The empty object is handled before the loop, which insists on a member each time round.
      // That is also why a comma before the closing brace fails.
      if (take('}')) return v;
      do {
        space();
        Value key = value();
        if (key.kind != Value::String || !take(':')) fail("member");
        // When a key is repeated, the last value wins.
        v.members[key.str] = value();
      } while (take(','));
      if (!take('}')) fail("object end");
    } else if (c == '[') {
      ++i_;
      v.kind = Value::Array;
      if (take(']')) return v;
      do v.items.push_back(value());
      while (take(','));
      if (!take(']')) fail("array end");
    } else if (c == '"') {
      v.kind = Value::String;
      v.str = string();
    } else if (word("true")) {
      v.kind = Value::Bool;
      v.b = true;
    } else if (word("false")) {
      v.kind = Value::Bool;
    } else if (word("null")) {
    } else {
      v.kind = Value::Number;
      const std::size_t start = i_;
      while (i_ < s_.size() && std::string("+-0123456789.eE").find(s_[i_]) != std::string::npos) ++i_;
      v.str = s_.substr(start, i_ - start);
      // Any character that starts no known value lands here with nothing collected.
      if (v.str.empty()) fail("value");
      v.num = std::stod(v.str);
    }
    return v;
  }
  std::string string() {
    ++i_;  // the opening quote
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      // Plain char may be signed, and then a byte such as 0xC3 would be negative and never reach
      // 0x80.
      const auto lead = static_cast<unsigned char>(c);
      if (lead >= 0x80) {
        // A character in UTF-8: only those below 256 (two bytes) stand for a byte.
        if ((lead & 0xE0) != 0xC0 || i_ >= s_.size()) fail("a character beyond one byte");
        const auto next = static_cast<unsigned char>(s_[i_++]);
        // Joins five bits of the lead byte with six of the next: C3 A9 gives (3 << 6) | 0x29 =
        // 0xE9. C4 80 gives 0x100 and is refused below.
        const unsigned code = ((lead & 0x1Fu) << 6) | (next & 0x3Fu);
        if (code > 0xFF) fail("a character beyond one byte");
        out += static_cast<char>(code);
        continue;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) fail("escape");
      c = s_[i_++];
      switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (i_ + 4 > s_.size()) fail("escape");
          const unsigned code = static_cast<unsigned>(std::stoul(s_.substr(i_, 4), nullptr, 16));
          i_ += 4;
          if (code > 0xFF) fail("a character beyond one byte");
          out += static_cast<char>(code);
          break;
        }
        // Covers the escaped quote, backslash and slash, which stand for themselves.
        default: out += c;
      }
    }
    // The loop stops at a quote or at the end of the text, and only the quote closes the string.
    if (i_ >= s_.size()) fail("string end");
    ++i_;
    return out;
  }
  std::string s_;
  std::size_t i_ = 0;
};

inline Value load(const std::string& path) {
  // Binary mode keeps the bytes as stored, without newline translation on Windows.
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return Parser(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>())).parse();
}

}  // namespace minijson
