#include "helpers/qzstring.h"

#include <cstring>

#include "base/bytes.h"
#include "helpers/datetext.h"
#include "helpers/numscan.h"
#include "helpers/qzdos.h"
#include "platform/platform.h"

namespace norvo::qzstring {

// The part that the latest WWRAP call cut off, empty when everything fitted. Each call replaces
// it, so it must be read before the next one.
Text EXTRASTRING;

namespace {

bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(unsigned char c) { return is_upper(c) || is_lower(c); }
unsigned char upcase(unsigned char c) { return is_lower(c) ? static_cast<unsigned char>(c - 32) : c; }
bool is_word_sep(unsigned char c) { return c == ' ' || c == 9 || c == ';'; }

// Look-alike tables of CLEANCHAR for bytes 0..31, 128..191 and 192..255.
constexpr char kCleanLow[] = "oooooooooXoollo><|!Pg*|^v><-^v  ";
constexpr char kCleanMid[] = "CueaaaageeeiiiAAEaaooouuyOUcLYPfarounNao?--//!<>***|||||||||||||";
constexpr char kCleanHigh[] = "|--|-+||||=+|=++-=--==-||||*****abcnEduto0nd80En=+><fj/~oo.vn2* ";
// Each size includes the closing zero byte. CLEANCHAR indexes the tables without a bounds check,
// so a lost or extra character must stop the build.
static_assert(sizeof(kCleanLow) == 33 && sizeof(kCleanMid) == 65 && sizeof(kCleanHigh) == 65);

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                              "Thursday", "Friday", "Saturday"};

// Decimal digits of an unsigned value.
Text udec(uint32_t v) {
  char d[10];
  std::size_t at = sizeof d;
  do {
    d[--at] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return Text(std::string_view(d + at, sizeof d - at));
}

// A date or time part: exactly `width` characters, filled with `fill` on
// the left; a value too wide keeps its first `width` digits.
Text digits(uint32_t v, int width, unsigned char fill) {
  return PADLEFT(udec(v), fill, static_cast<int16_t>(width));
}

Text two(uint32_t v) {
  if (v >= 100) return digits(v, 2, '0');
  const char d[2] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  return Text(std::string_view(d, 2));
}

// A date text "MM-DD-YY" at 00:00:00, the year widened with the pivot 80.
DATETIME date_of_text(const Text& date) {
  return datetext::parse(date.view(), std::string_view(), numscan::kUnsignedStr2Long, 80);
}

}  // namespace

// ------------------------------------------------------- case and letters

unsigned char LOCASE(unsigned char ch) { return is_upper(ch) ? static_cast<unsigned char>(ch + 32) : ch; }

Text UPPER(const Text& s) {
  Text r = s;
  for (std::size_t i = 0; i < r.size(); ++i) r.set(i, upcase(r[i]));
  return r;
}

// Only s is folded; the second text must already be in upper case, for a lower-case letter in it
// can never match.
bool same_upper(std::string_view s, std::string_view upper) {
  if (s.size() != upper.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (upcase(static_cast<unsigned char>(s[i])) != static_cast<unsigned char>(upper[i])) return false;
  return true;
}

Text LOWER(const Text& s) {
  Text r = s;
  for (std::size_t i = 0; i < r.size(); ++i) r.set(i, LOCASE(r[i]));
  return r;
}

Text PROPER(const Text& s) {
  Text r = s;
  // Any character that is not an ASCII letter starts a new word, digits and apostrophes included:
  // "o'neil abc1def" becomes "O'Neil Abc1Def".
  bool after_letter = false;
  for (std::size_t i = 0; i < r.size(); ++i) {
    unsigned char c = r[i];
    if (!is_letter(c)) {
      after_letter = false;
      continue;
    }
    r.set(i, after_letter ? LOCASE(c) : upcase(c));
    after_letter = true;
  }
  return r;
}

unsigned char CLEANCHAR(unsigned char ch) {
  if (ch < 32) return static_cast<unsigned char>(kCleanLow[ch]);
  if (ch < 128) return ch;
  if (ch < 192) return static_cast<unsigned char>(kCleanMid[ch - 128]);
  return static_cast<unsigned char>(kCleanHigh[ch - 192]);
}

// ---------------------------------------------------------- stripping

Text STRIPLEAD(const Text& s, unsigned char ch) {
  int i = 1;
  while (i <= s.len() && s.at1(i) == ch) ++i;
  return s.from(i);
}

Text STRIPTRAIL(const Text& s, unsigned char ch) {
  int n = s.len();
  while (n > 0 && s.at1(n) == ch) --n;
  return s.left(n);
}

Text STRIPBOTH(const Text& s, unsigned char ch) { return STRIPTRAIL(STRIPLEAD(s, ch), ch); }

// ------------------------------------------------- padding and wrapping

Text PADLEFT(const Text& s, unsigned char ch, int16_t width) {
  // A text longer than the width keeps its first characters, not its last: "12345" at width 3
  // gives "123". The numeric fields and STR2BIN inherit this cut.
  if (width <= 0) return Text();
  if (width > s.len()) {
    Text r(static_cast<std::size_t>(width - s.len()), ch);
    r += s;
    return r;
  }
  return s.left(width);
}

Text PADRIGHT(const Text& s, unsigned char ch, int16_t width) {
  if (width <= 0) return Text();
  Text r = s.left(width);
  if (r.len() < width) r.resize(static_cast<std::size_t>(width), ch);
  return r;
}

Text WWRAP(const Text& s, uint8_t width) {
  EXTRASTRING.clear();
  if (s.len() <= width) return s;
  // The search for a space goes back at most 20 positions from the width. "hello big world" at
  // width 8 steps from 8 to the space at 6 and returns "hello ", space included, leaving "big
  // world" in EXTRASTRING. With no space in reach the cut falls at lo itself.
  int lo = width > 21 ? width - 20 : 1;
  int p = width;
  while (p > lo && s.at1(p) != ' ') --p;
  // Matters for width 0, where p starts below lo: one character is still taken, so a caller
  // looping over the remainder moves on.
  if (p < lo) p = lo;
  if (p < s.len()) EXTRASTRING = s.from(p + 1);
  return s.left(p);
}

// ----------------------------------------------------------------- paths

void ADDBACKSLASH(Text& s) {
  // An empty path stays empty, since a lone separator would turn the current directory into the
  // root. A text already at its maximum length is left as it is.
  if (s.empty() || s.size() >= Text::kMax || plat::is_sep(s.back())) return;
  s += static_cast<unsigned char>(plat::path_sep());
}

Text WITHBACKSLASH(const Text& s) {
  Text r = s;
  ADDBACKSLASH(r);
  return r;
}

// --------------------------------------------------------------- numbers

Text LONG2STR(int32_t n) {
  // Negated in 64 bits, so the smallest value has a magnitude too.
  int64_t v = n;
  Text r = udec(static_cast<uint32_t>(v < 0 ? -v : v));
  if (v < 0) r.insert("-", 1);
  return r;
}

int32_t STR2LONG(const Text& s) {
  const numscan::Number n = numscan::scan(s.view(), numscan::kStr2Long);
  // Text that is no number and a real "0" both give 0; a caller who must tell them apart has to
  // check the text itself.
  if (!n.ok) return 0;
  const int64_t v = static_cast<int64_t>(n.magnitude);
  return static_cast<int32_t>(n.neg ? -v : v);
}

Text COMMASTR(int32_t n) {
  Text r = LONG2STR(n);
  // The position of the first digit, past a minus sign, so that -123 does not become "-,123".
  int first = r.at1(1) == '-' ? 2 : 1;
  // Working from the right keeps the positions still to come valid after each insertion: 1234567
  // becomes "1234,567" at 5, then "1,234,567" at 2.
  for (int p = r.len() - 2; p > first; p -= 3) r.insert(",", p);
  return r;
}

Text HEXBYTE(uint8_t b) {
  static const char kHex[] = "0123456789ABCDEF";
  Text r;
  r += static_cast<unsigned char>(kHex[b >> 4]);
  r += static_cast<unsigned char>(kHex[b & 15]);
  return r;
}

Text HEXSTR(uint16_t w) { return HEXBYTE(static_cast<uint8_t>(w >> 8)) + HEXBYTE(static_cast<uint8_t>(w)); }

Text HEXLONG(int32_t n) {
  // Through unsigned, a negative number shows its two's complement: -1 gives "FFFFFFFF".
  uint32_t u = static_cast<uint32_t>(n);
  return HEXSTR(static_cast<uint16_t>(u >> 16)) + HEXSTR(static_cast<uint16_t>(u));
}

Text BIN2STR(uint8_t b) {
  Text r;
  for (int bit = 7; bit >= 0; --bit) r += static_cast<unsigned char>((b >> bit) & 1 ? '1' : '0');
  return r;
}

uint8_t STR2BIN(const Text& s) {
  // Short texts are filled with zeros on the left, so "101" reads as 00000101, which is 5. Beyond
  // eight characters the first eight count, and anything other than "1" is a zero bit.
  Text t = PADLEFT(STRIPBOTH(s, ' '), '0', 8);
  unsigned v = 0;
  for (int i = 1; i <= 8; ++i)
    if (t.at1(i) == '1') v |= 1u << (8 - i);
  return static_cast<uint8_t>(v);
}

bool ISNUMERIC(const Text& s) {
  // An empty text passes, as there is no character to object to; a sign or a blank fails.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// ------------------------------------------------------------------ words

int16_t WORDCOUNT(const Text& s) {
  int16_t count = 0;
  int i = 1;
  while (i <= s.len()) {
    while (i <= s.len() && is_word_sep(s.at1(i))) ++i;
    // Separators at the end of the text lead here; without this exit they would count as one more
    // word.
    if (i > s.len()) break;
    ++count;
    while (i <= s.len() && !is_word_sep(s.at1(i))) ++i;
  }
  return count;
}

Text EXTRACTWORD(const Text& s, int16_t n) {
  if (n <= 0) return Text();
  int count = 0;
  int i = 1;
  // Splits exactly as WORDCOUNT does, so the numbers 1 to WORDCOUNT(s) each yield a word; the two
  // must be changed together.
  while (i <= s.len()) {
    while (i <= s.len() && is_word_sep(s.at1(i))) ++i;
    if (i > s.len()) break;
    int start = i;
    while (i <= s.len() && !is_word_sep(s.at1(i))) ++i;
    if (++count == n) {
      Text w = s.copy(start, i - start);
      // A semicolon separates words but is given back to a word that directly follows it: word 2
      // of "run ;note" is ";note", whereas in "run; note" it is "note".
      if (start > 1 && s.at1(start - 1) == ';') w.insert(";", 1);
      return w;
    }
  }
  return Text();
}

int16_t POSLASTCHAR(unsigned char ch, const Text& s) {
  for (int i = s.len(); i >= 1; --i)
    if (s.at1(i) == ch) return static_cast<int16_t>(i);
  return 0;
}

// ---------------------------------------------- character arrays, joining

Text AZ2STR(const unsigned char* array, uint8_t n) { return bytes::ByteReader(array, n).asciiz_at(0, n); }

Text AZ2STR(const char* array, uint8_t n) { return AZ2STR(reinterpret_cast<const unsigned char*>(array), n); }

void STR2AZ(const Text& s, uint8_t n, unsigned char* array) {
  if (n == 0) return;
  // One byte is reserved for the closing zero: with n = 4, "ABCDEF" is stored as "ABC" and a zero.
  // Bytes of the array after the zero keep their old contents.
  std::size_t count = s.size() < n ? s.size() : static_cast<std::size_t>(n - 1);
  std::memcpy(array, s.data(), count);
  array[count] = 0;
}

void STR2AZ(const Text& s, uint8_t n, char* array) { STR2AZ(s, n, reinterpret_cast<unsigned char*>(array)); }

void QZSTRCAT(Text& s1, const Text& s2) { s1 += s2; }

// ------------------------------------------------------- dates and times

Text FORMATTEDDATE(const DATETIME& dt, const Text& mask) {
  const Text up = UPPER(mask);
  // "YYYY" needs no token of its own: the first "YY" lies at its start, and the four-digit year
  // written there covers it. With a plain "YY" the last two digits are used, 99 for 1999.
  const bool long_year = up.pos("YYYY") != 0;
  Text year = digits(dt.Year, 4, '0');
  if (!long_year) year = year.copy(3, 2);
  Text result = mask;
  // Overwrites the result at the first occurrence of tok in the unchanged
  // upper-cased mask; the result keeps the mask's length.
  auto put = [&](const char* tok, const Text& part) {
    int p = up.pos(tok);
    if (p == 0) return;
    for (int k = 0; k < part.len() && p + k <= result.len(); ++k)
      result.set(static_cast<std::size_t>(p + k - 1), part[static_cast<std::size_t>(k)]);
  };
  put("DD", two(dt.Day));
  put("YY", year);
  put("MM", two(dt.Month));
  // The hour alone is filled with a blank, so 7 o'clock shows as " 7".
  put("HH", digits(dt.Hour, 2, ' '));
  put("SS", two(dt.Sec));
  // Minutes use "II" because "MM" is taken by the month.
  put("II", two(dt.Min));
  put("NNN", MONTHSTR(static_cast<int16_t>(dt.Month)));
  return result;
}

Text FORMATTEDDOSDATE(uint32_t packed, const Text& mask) {
  return FORMATTEDDATE(qzdos::unpack_time(packed), mask);
}

namespace {

// Three parts of a packed date-time as "aa?bb?cc": each part below 100 in
// two digits (the fields of a packed date-time are; the year is taken
// modulo 100).
Text three_parts(unsigned a, unsigned b, unsigned c, char sep) {
  const char d[8] = {static_cast<char>('0' + a / 10), static_cast<char>('0' + a % 10), sep,
                     static_cast<char>('0' + b / 10), static_cast<char>('0' + b % 10), sep,
                     static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10)};
  return Text(std::string_view(d, sizeof d));
}

}  // namespace

Text DATESTR(uint32_t packed) {
  DATETIME dt = qzdos::unpack_time(packed);
  // A packed date-time holds months up to 15, days up to 31, seconds up to 62.
  return three_parts(dt.Month, dt.Day, dt.Year % 100u, '-');
}

Text TIMESTR(uint32_t packed) {
  DATETIME dt = qzdos::unpack_time(packed);
  return three_parts(dt.Hour, dt.Min, dt.Sec, ':');
}

// The fallback is three characters long like the names, so it fills the "NNN" field of a mask
// exactly.
Text MONTHSTR(int16_t month) { return (month >= 1 && month <= 12) ? Text(kMonths[month - 1]) : Text("???"); }

Text DOWSTR(int16_t day) { return (day >= 0 && day <= 6) ? Text(kDays[day]) : Text("?????"); }

Text DOWSHORTSTR(int16_t day) { return DOWSTR(day).left(3); }

Text REFORMATDATE(const Text& date, const Text& mask) { return FORMATTEDDATE(date_of_text(date), mask); }

// The hour sits in the high byte and the minute in the low one: 0x0D05, or 3333, is "13:05".
// TIMESTR2WORD builds the same layout.
Text WORD2TIMESTR(uint16_t w) { return two(w >> 8) + ":" + two(w & 0xFFu); }

uint16_t TIMESTR2WORD(const Text& s) {
  const DATETIME t = datetext::parse(std::string_view(), s.view(), numscan::kUnsignedStr2Long, 80);
  return static_cast<uint16_t>(t.Hour * 256u + t.Min);
}

// Turns "YYMMDD" into "MM-DD-YY", so "991231" becomes "12-31-99"; STRTOQZDATE goes the other way.
// Both just move characters and check nothing.
Text QZDATETOSTR(const Text& s) { return s.copy(3, 2) + "-" + s.copy(5, 2) + "-" + s.copy(1, 2); }

Text STRTOQZDATE(const Text& s) { return s.copy(7, 2) + s.copy(1, 2) + s.copy(4, 2); }

uint32_t LONGDATE(const Text& date) { return qzdos::pack_time(date_of_text(date)); }

}  // namespace norvo::qzstring
