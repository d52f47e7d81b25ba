// Models of the message-base line readers for the tests: each one written
// out byte by byte from its format's rules, sharing no code with the
// program's line engine, so that the readers can be compared with them on
// any text. A model reads a whole text given as bytes; its end is the end
// of those bytes (the tests cut a text where its format ends it).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace readermodel {

struct Line {
  std::string text;
  bool wrapped;  // WASWRAP after the line
  bool eom;      // EOM after the line
  bool operator==(const Line&) const = default;
};

// The default reader of the abstract message object over a text that
// GETCHAR ends at its last byte: EOM turns true when a fetch finds nothing.
class Default {
 public:
  explicit Default(std::string t) : t_(std::move(t)) {}
  bool eom() const { return eom_; }
  Line next(unsigned max) {
    if (eom_) return {"", wrapped_, true};
    max = std::clamp(max, 1u, 255u);
    std::string s;
    std::size_t cut_len = 0, cut_pos = pos_;
    bool skip = wrapped_;
    wrapped_ = true;
    bool ended = false;
    std::size_t remembered = pos_;
    unsigned char ch = get();
    while (!ended && s.size() < max && !eom_) {
      switch (ch) {
        case 0:
        case 10:
        case 141:
          break;
        case 13:
          ended = true;
          wrapped_ = false;
          break;
        case 32:
          if (s.empty() && skip) {
            skip = false;
          } else {
            s += static_cast<char>(ch);
            cut_len = s.size();
            cut_pos = pos_;
          }
          break;
        default:
          s += static_cast<char>(ch);
      }
      if (!ended) {
        remembered = pos_;
        ch = get();
      }
    }
    if (!ended && !eom_) {
      if (cut_len == 0) {
        pos_ = remembered;
      } else {
        pos_ = cut_pos;
        s.resize(cut_len);
      }
    }
    return {s, wrapped_, eom_};
  }

 private:
  unsigned char get() {
    if (pos_ >= t_.size()) {
      eom_ = true;
      return 0;
    }
    return static_cast<unsigned char>(t_[pos_++]);
  }
  std::string t_;
  std::size_t pos_ = 0;
  bool wrapped_ = false, eom_ = false;
};

// The JAM reader: the end is tested before each byte.
class Jam {
 public:
  explicit Jam(std::string t) : t_(std::move(t)) {}
  bool eom() const { return pos_ >= t_.size(); }
  Line next(unsigned max) {
    max = std::clamp(max, 1u, 255u);
    const bool skip = wrapped_;
    wrapped_ = true;
    std::string s;
    bool ended = false, blank = false, dropped = false;
    std::size_t cut_len = 0, cut_pos = 0;
    while (!ended && s.size() < max && pos_ < t_.size()) {
      const unsigned char ch = static_cast<unsigned char>(t_[pos_++]);
      if (ch == 13) {
        ended = true;
        wrapped_ = false;
      } else if (ch == 0 || ch == 10 || ch == 141) {
      } else if (ch == 32) {
        if (s.empty() && skip && !dropped) {
          dropped = true;
        } else {
          s += ' ';
          blank = true;
          cut_len = s.size();
          cut_pos = pos_;
        }
      } else {
        s += static_cast<char>(ch);
      }
    }
    if (!ended && pos_ < t_.size() && blank) {
      s.resize(cut_len);
      pos_ = cut_pos;
    }
    return {s, wrapped_, pos_ >= t_.size()};
  }

 private:
  std::string t_;
  std::size_t pos_ = 0;
  bool wrapped_ = false;
};

// The Hudson reader: NUL stored; EOM when a call at the end stores nothing.
class Hudson {
 public:
  explicit Hudson(std::string t) : t_(std::move(t)) {}
  bool eom() const { return eom_; }
  Line next(unsigned max) {
    max = std::clamp(max, 1u, 255u);
    if (pos_ >= t_.size()) eom_ = true;
    bool skip = wrapped_;
    wrapped_ = true;
    std::string s;
    bool cr = false, blank = false;
    std::size_t cut_len = 0, cut_pos = 0;
    while (!cr && s.size() < max && pos_ < t_.size()) {
      const unsigned char ch = static_cast<unsigned char>(t_[pos_++]);
      if (ch == 10 || ch == 141) {
      } else if (ch == 13) {
        cr = true;
        wrapped_ = false;
      } else if (ch == 32 && s.empty() && skip) {
        skip = false;
      } else {
        s += static_cast<char>(ch);
        if (ch == 32) {
          blank = true;
          cut_len = s.size();
          cut_pos = pos_;
        }
      }
    }
    if (!cr && pos_ >= t_.size()) {
      if (s.empty()) eom_ = true;
    } else if (!cr && blank) {
      s.resize(cut_len);
      pos_ = cut_pos;
    }
    return {s, wrapped_, eom_};
  }

 private:
  std::string t_;
  std::size_t pos_ = 0;
  bool wrapped_ = false, eom_ = false;
};

// The Fido reader: blocks of at most 255 bytes, each ending the line.
class Fido {
 public:
  explicit Fido(std::string t) : t_(std::move(t)) {}
  bool eom() const { return eom_; }
  Line next(unsigned max) {
    const unsigned width = std::clamp(max, 1u, 254u);
    bool skip = wrapped_;
    wrapped_ = true;
    if (pos_ >= t_.size()) {
      eom_ = true;
      return {"", true, true};
    }
    const std::size_t n = std::min<std::size_t>(255, t_.size() - pos_);
    std::string s;
    std::size_t cut_len = 0, cut_at = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (s.size() >= width) {
        if (cut_len > 0) {
          s.resize(cut_len);
          pos_ += cut_at;
        } else {
          pos_ += i;
        }
        return {s, wrapped_, eom_};
      }
      const unsigned char ch = static_cast<unsigned char>(t_[pos_ + i]);
      if (ch == 0 || ch == 10 || ch == 141) continue;
      if (ch == 13) {
        pos_ += i + 1;
        wrapped_ = false;
        return {s, wrapped_, eom_};
      }
      if (ch == 32 && s.empty() && skip) {
        skip = false;
        continue;
      }
      s += static_cast<char>(ch);
      if (ch == 32) {
        cut_len = s.size();
        cut_at = i + 1;
      }
    }
    pos_ += n;
    return {s, wrapped_, eom_};
  }

 private:
  std::string t_;
  std::size_t pos_ = 0;
  bool wrapped_ = false, eom_ = false;
};

// The Squish reader: control information (ctl bytes) and then the text,
// which ends at its first NUL. In the control information a NUL ends it, a
// ^A begins a line of its own, and its end ends a line that holds anything.
class Squish {
 public:
  Squish(std::string data, std::size_t ctl) : t_(std::move(data)), ctl_(std::min(ctl, t_.size())) {
    end_ = t_.size();
    for (std::size_t i = ctl_; i < t_.size(); ++i)
      if (t_[i] == 0) {
        end_ = i;
        break;
      }
  }
  bool eom() const { return eom_; }
  Line next(unsigned max) {
    max = std::min(max, 255u);
    if (max == 0) {
      if (pos_ >= end_) eom_ = true;
      return {"", wrapped_, eom_};
    }
    bool skip = wrapped_;
    wrapped_ = true;
    std::string s;
    std::size_t cut_len = 0, cut_pos = 0;
    // Control information.
    const bool in_ctl = pos_ < ctl_;
    while (pos_ < ctl_) {
      const unsigned char ch = static_cast<unsigned char>(t_[pos_]);
      if (s.size() >= max) return full(s, cut_len, cut_pos);
      if (ch == 0) {
        pos_ = ctl_;
        wrapped_ = false;
        return {s, false, eom_};
      }
      if (ch == 1 && !s.empty()) {
        wrapped_ = false;
        return {s, false, eom_};
      }
      ++pos_;
      if (put(ch, s, skip, cut_len, cut_pos)) return {s, false, eom_};
    }
    if (in_ctl && !s.empty()) {
      wrapped_ = false;
      return {s, false, eom_};
    }
    // Text.
    while (pos_ < end_) {
      const unsigned char ch = static_cast<unsigned char>(t_[pos_]);
      if (s.size() >= max) return full(s, cut_len, cut_pos);
      ++pos_;
      if (put(ch, s, skip, cut_len, cut_pos)) return {s, false, eom_};
    }
    eom_ = true;
    return {s, true, true};
  }

 private:
  // A byte of a line, the position already behind it: true when it ends
  // the line (CR); LF and byte 141 are dropped, and so is the blank after
  // a wrap; a blank is the last place to cut at.
  bool put(unsigned char ch, std::string& s, bool& skip, std::size_t& cut_len, std::size_t& cut_pos) {
    if (ch == 13) {
      wrapped_ = false;
      return true;
    }
    if (ch == 10 || ch == 141) return false;
    if (ch == 32 && s.empty() && skip) {
      skip = false;
      return false;
    }
    s += static_cast<char>(ch);
    if (ch == 32) {
      cut_len = s.size();
      cut_pos = pos_;
    }
    return false;
  }
  Line full(std::string& s, std::size_t cut_len, std::size_t cut_pos) {
    if (cut_len > 0) {
      s.resize(cut_len);
      pos_ = cut_pos;
    }
    return {s, true, eom_};
  }
  std::string t_;
  std::size_t ctl_, end_;
  std::size_t pos_ = 0;
  bool wrapped_ = false, eom_ = false;
};

// READSTRING over a stream of bytes: wraps once limit characters are held
// (limit = maxlen - 2, at most 253) at the last blank that is not the first
// character, dropping that blank; SOH is shown as "^A"; LF is dropped; CR
// ends the line; a NUL ends the text (true), and so does the end of the
// bytes, after which every call gives true at once.
class ReadString {
 public:
  explicit ReadString(std::string t) : t_(std::move(t)) {}
  bool next(unsigned maxlen, std::string& s) {
    s.clear();
    if (status_) return true;
    const int limit = std::min(static_cast<int>(maxlen) - 2, 253);
    std::vector<std::size_t> after;  // position behind the byte of each character
    for (;;) {
      if (pos_ >= t_.size()) {
        status_ = true;
        return true;
      }
      const unsigned char b = static_cast<unsigned char>(t_[pos_++]);
      if (b == 0) return true;
      if (b == 13) return false;
      if (b == 10) continue;
      if (b == 1) {
        s += "^A";
        after.push_back(pos_);
        after.push_back(pos_);
      } else {
        s += static_cast<char>(b);
        after.push_back(pos_);
      }
      if (static_cast<int>(s.size()) >= limit) {
        for (std::size_t j = s.size(); j >= 2; --j) {
          if (s[j - 1] == ' ') {
            pos_ = after[j - 1];
            s.resize(j - 1);
            break;
          }
        }
        return false;
      }
    }
  }
  std::size_t pos() const { return pos_; }

 private:
  std::string t_;
  std::size_t pos_ = 0;
  bool status_ = false;
};

// Every line a reader gives while EOM is false, as the road reads them (at
// most `most` of them).
template <class Model>
std::vector<Line> all_lines(Model m, unsigned width, int most = 5000) {
  std::vector<Line> out;
  for (int i = 0; i < most && !m.eom(); ++i) out.push_back(m.next(width));
  return out;
}

// The lines shown for a failure: each in brackets, bytes outside ASCII as
// \N, "w" after a wrapped one, "E" when EOM followed it.
inline std::string show(const std::vector<Line>& ls) {
  std::string s;
  for (const Line& l : ls) {
    s += "[";
    for (unsigned char c : l.text) s += (c >= 32 && c < 127) ? std::string(1, static_cast<char>(c)) : "\\" + std::to_string(c);
    s += l.wrapped ? "]w" : "]";
    if (l.eom) s += "E";
    s += " ";
  }
  return s;
}

// A random text of the bytes that have rules (CR, LF, NUL, ^A, byte 141,
// blanks), mostly plain words so that long lines and wraps occur; NULs
// only when nul is true.
inline std::string random_text(std::mt19937& rng, std::size_t most, bool nul = true) {
  static const char alphabet[] = {'a', 'b', ' ', ' ', '\r', '\r', '\n', '\0', '\x01', '\x8D', '\t', 'x'};
  std::uniform_int_distribution<std::size_t> len(0, most), pick(0, sizeof alphabet - 1), word(0, 24);
  std::string t;
  const std::size_t n = len(rng);
  while (t.size() < n) {
    if (rng() % 3 == 0) {
      const char c = alphabet[pick(rng)];
      if (c != '\0' || nul) t += c;
    } else {
      t += std::string(word(rng), static_cast<char>('d' + rng() % 20)) + ' ';
    }
  }
  return t;
}

// Printable kludge data, blanks among capitals, at most `most` bytes.
inline std::string random_word(std::mt19937& rng, std::size_t most) {
  std::string s(rng() % (most + 1), 'k');
  for (char& c : s) c = static_cast<char>(rng() % 3 == 0 ? ' ' : 'A' + rng() % 26);
  return s;
}

}  // namespace readermodel
