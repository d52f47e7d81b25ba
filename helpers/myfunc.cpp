#include "helpers/myfunc.h"

#include <cstring>
#include <string>
#include <vector>

#include "helpers/datetext.h"
#include "helpers/msgline.h"
#include "helpers/qzstring.h"
#include "platform/platform.h"
#include "platform/profile.h"

namespace norvo::myfunc {

// ---------------------------------------------------------- text routines

Text RTRIM(const Text& s) {
  Text r = qzstring::STRIPTRAIL(s, ' ');
  return r.empty() ? s : r;
}

Text LTRIM(const Text& s) {
  Text r = qzstring::STRIPLEAD(s, ' ');
  return r.empty() ? s : r;
}

std::string ONLYNAME(std::string_view path) {
  std::string dir, name, ext;
  plat::split_path(path, dir, name, ext);
  return name + ext;
}

Text GETMODE() { return Text(profile().name); }

Text GETSMODE() { return Text(profile().tag); }

Text NUMSTR(int16_t n) { return qzstring::LONG2STR(n); }

Text GETFIELD(const Text& s, int16_t n) {
  int counter = 1;
  bool in_quotes = false;
  Text field;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    if (in_quotes) {
      if (c == '"') in_quotes = false;
      else field += c;
    } else if (c == ' ') {
      // blanks outside quotes are dropped
    } else if (c == '"') {
      in_quotes = true;
    } else if (c == ',') {
      if (counter == n) return field;
      field.clear();
      ++counter;
    } else {
      field += c;
    }
  }
  return counter == n ? field : Text();
}

void CFGSEARCH(const Text& line, Text& key, Text& value) {
  int p = line.pos(' ');
  if (p >= 2) {
    key = line.left(p - 1);
    value = LTRIM(line.from(p + 1));
  } else {
    key = RTRIM(LTRIM(line));
    value.clear();
  }
}

void CHANGE(Text& s, const Text& old_, const Text& new_) {
  int p = s.pos(old_);
  if (p == 0) return;
  s.del(p, old_.len());
  s.insert(new_, p);
}

Text CUTREM(const Text& s) {
  int p = s.pos(';');
  if (p == 0) return s;
  if (p == 1) return Text();
  return RTRIM(s.left(p - 1));
}

Text CUTQ(const Text& s) {
  if (s.len() >= 2 && s.front() == '"' && s.back() == '"') return s.copy(2, s.len() - 2);
  return s;
}

Text MSGIDCUT(const Text& s) {
  int p = s.pos('@');
  return p >= 2 ? s.left(p - 1) : s;
}

Text REFORMATDATETIME(const Text& date, const Text& time, const Text& mask) {
  // Two-digit years below 99 are 20yy.
  return qzstring::FORMATTEDDATE(datetext::parse(date.view(), time.view(), numscan::kUnsignedStr2Long, 99), mask);
}

// ------------------------------------------------------ names and paths

std::string GETSHORTNAME(std::string_view path) {
  if (!profile().short_names) return std::string(path);
  std::string s = plat::short_path(path);
  if (s.empty()) return std::string(path);
  return s;
}

std::string GETNAME(std::string_view name) {
  std::string exe = plat::exe_path();
  std::size_t last = exe.size();
  while (last > 0 && !plat::is_sep(static_cast<unsigned char>(exe[last - 1]))) --last;
  if (last == 0) return std::string(name);
  std::string r = exe.substr(0, last - 1);
  // Upper-cased where the file system ignores case; on POSIX the directory
  // keeps its own spelling (another spelling may be another directory).
  if (plat::path_sep() == '\\') {
    for (char& c : r) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  while (!r.empty() && r.back() == ' ') r.pop_back();
  r += plat::path_sep();
  std::size_t lead = 0;
  while (lead < name.size() && name[lead] == ' ') ++lead;
  // An all-blank name stays as it is, as LTRIM leaves it.
  r += lead == name.size() ? name : name.substr(lead);
  return r;
}

// ---------------------------------------------------------- line readers

namespace {

// Reads bytes into buf until a NUL (or, with stop_at_cr, a CR) or until
// buf[len] is reached, which becomes the terminator.
void read_strz(plat::BufStream& f, unsigned char* buf, uint16_t len, bool stop_at_cr) {
  buf[0] = 0;
  if (f.status() != 0) return;
  // When the len + 1 bytes that the string may take are in the stream's
  // buffer, its end is found there at once; the byte loop below gives the
  // same result byte for byte.
  const unsigned char* p = nullptr;
  const std::size_t avail = f.peek(p);
  const std::size_t window = static_cast<std::size_t>(len) + 1;
  if (avail >= window) {
    std::size_t k = window;
    if (const void* z = std::memchr(p, 0, window)) k = static_cast<std::size_t>(static_cast<const unsigned char*>(z) - p);
    if (stop_at_cr)
      if (const void* c = std::memchr(p, 13, k < window ? k : window))
        k = static_cast<std::size_t>(static_cast<const unsigned char*>(c) - p);
    const std::size_t copy = k < window ? k : len;
    std::memcpy(buf, p, copy);
    buf[copy] = 0;
    f.skip(k < window ? k + 1 : window);
    return;
  }
  for (std::size_t i = 0;; ++i) {
    unsigned char b = f.get();
    if (stop_at_cr && b == 13) b = 0;
    buf[i] = b;
    if (b == 0) return;
    if (i == len) {
      buf[i] = 0;
      return;
    }
    if (f.status() != 0) {
      buf[i + 1] = 0;
      return;
    }
  }
}

}  // namespace

void READSTRZ(plat::BufStream& f, unsigned char* buf, uint16_t len) { read_strz(f, buf, len, false); }
void READSTRZ(plat::BufStream& f, char* buf, uint16_t len) {
  read_strz(f, reinterpret_cast<unsigned char*>(buf), len, false);
}
void READSTRZN(plat::BufStream& f, unsigned char* buf, uint16_t len) { read_strz(f, buf, len, true); }
void READSTRZN(plat::BufStream& f, char* buf, uint16_t len) {
  read_strz(f, reinterpret_cast<unsigned char*>(buf), len, true);
}

int wrap_limit(uint16_t maxlen) {
  // Kept inside a text value's capacity even with "^A".
  const int limit = static_cast<int>(maxlen) - 2;
  return limit > static_cast<int>(Text::kMax) - 2 ? static_cast<int>(Text::kMax) - 2 : limit;
}

std::size_t line_width(const unsigned char* b, const unsigned char* e) {
  std::size_t k = 0;
  for (; b != e; ++b) k += *b == 10 ? 0 : *b == 1 ? 2 : 1;
  return k;
}

std::size_t line_chars(const unsigned char* b, const unsigned char* e, char* out, std::size_t most) {
  std::size_t k = 0;
  for (; b != e && k < most; ++b) {
    if (*b == 10) continue;
    if (*b == 1) {
      out[k++] = '^';
      if (k < most) out[k++] = 'A';
    } else {
      out[k++] = static_cast<char>(*b);
    }
  }
  return k;
}

void append_line(const unsigned char* b, const unsigned char* e, Text& s) {
  const auto bytes = static_cast<std::size_t>(e - b);
  const auto* raw = reinterpret_cast<const char*>(b);
  if (std::memchr(b, 10, bytes) == nullptr) {
    const void* soh = std::memchr(b, 1, bytes);
    if (soh == nullptr) {
      s.append(std::string_view(raw, bytes));  // taken as they stand
      return;
    }
    if (soh == b && std::memchr(b + 1, 1, bytes - 1) == nullptr) {
      s.append("^A");  // a kludge line: SOH and plain bytes
      s.append(std::string_view(raw + 1, bytes - 1));
      return;
    }
  }
  char chars[Text::kMax];
  s.append(std::string_view(chars, line_chars(b, e, chars, sizeof chars)));
}

bool READSTRING(uint16_t maxlen, plat::BufStream& f, Text& s) {
  s.clear();
  if (f.status() != 0) return true;
  const int limit = wrap_limit(maxlen);
  msgline::Line line(s, limit < 1 ? 1u : static_cast<unsigned>(limit), false);
  // The line engine over the stream's buffer, one buffer-full at a time; a
  // wrap sets the stream back behind the blank, which may lie in an earlier
  // buffer-full.
  for (;;) {
    const unsigned char* p = nullptr;
    const std::size_t n = f.peek(p);
    if (n == 0) {
      f.get();  // the end of the stream, or a failed read: the status is set
      return true;
    }
    std::size_t used = 0;
    const msgline::Stop stop = line.take(msgline::kReadString, p, n, f.pos(), used);
    f.skip(used);
    switch (stop) {
      case msgline::Stop::Out:
        continue;
      case msgline::Stop::Full: {
        int64_t resume = 0;
        if (line.cut(msgline::kReadString, resume)) f.seek(static_cast<uint32_t>(resume));
        return false;
      }
      case msgline::Stop::Finished:  // the NUL
        return true;
      default:  // the CR
        return false;
    }
  }
}

namespace {

// True when the byte before `at` is a carriage return; the stream is left
// after the byte at `at`.
bool follows_cr(plat::BufStream& f, uint32_t at) {
  if (at == 0) return false;
  f.seek(at - 1);
  const bool cr = f.get() == 13 && f.status() == 0;
  f.seek(at + 1);
  return cr;
}

}  // namespace

void READSTR(plat::BufStream& f, Text& s, int32_t& pos) {
  const uint32_t start = f.pos();
  pos = static_cast<int32_t>(start);
  s.clear();
  for (bool first = true;; first = false) {
    unsigned char b = f.get();
    if (b == 13 || b == 0 || f.status() != 0) return;
    if (b == 10) {
      // The LF of a CR LF (a line read up to its CR leaves it for the next
      // call) is dropped; any other LF ends the line, as in files written
      // with LF line ends.
      if (first && follows_cr(f, start)) continue;
      return;
    }
    s += b;
  }
}

}  // namespace norvo::myfunc
