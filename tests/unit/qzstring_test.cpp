/*
 * Checks the string helpers case by case: letter case, stripping, padding, wrapping, paths,
 * numbers, words and conversion to and from byte arrays. Most tests run a small table of inputs
 * through one helper and print the failing input. The helpers work on Text, which holds at most
 * 255 characters, so several cases push against that limit. WWRAP is the one with shared state: it
 * leaves the rest of the line in EXTRASTRING, which must be read before the next call replaces it.
 */
#include "helpers/qzstring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

using norvo::Text;
namespace qs = norvo::qzstring;

namespace {

// Turns a Text into a std::string, so that results compare with plain literals and print readably
// on failure.
std::string S(const Text& t) { return t.str(); }

TEST(QzstringCase, OnlyAsciiLettersChange) {
  // 0x86 is CP866 capital Zhe, 0xA6 its small form: both stay.
  EXPECT_EQ(S(qs::UPPER(Text("abc-\x86\xA6z"))), "ABC-\x86\xA6Z");
  EXPECT_EQ(S(qs::LOWER(Text("ABC-\x86"))), "abc-\x86");
  EXPECT_EQ(qs::LOCASE('Q'), 'q');
  // '[' comes right after 'Z' in ASCII, so it catches a range check that goes one too far.
  EXPECT_EQ(qs::LOCASE('['), '[');
  EXPECT_EQ(qs::LOCASE(0xC0), 0xC0);
}

// A letter is raised at the start and after anything that is not an ASCII letter, and other
// letters are lowered: "o'neil" gives "O'Neil", but "mcDONALD" gives "Mcdonald". Digits and high
// bytes such as 0x80 count as non-letters.
TEST(QzstringCase, ProperStartsWordsAfterEveryNonLetter) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"", ""},
      {"hello WORLD", "Hello World"},
      {"o'neil mcDONALD", "O'Neil Mcdonald"},
      {"abc1def", "Abc1Def"},
      {"x{y", "X{Y"},
      {"\x80" "ab", "\x80" "Ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(qs::PROPER(Text(c.in))), c.out) << c.in;
}

// The cases include both ends of the control range (0 and 31) and of the upper half (128 and 255),
// where a table shifted by one would show. The plain characters tested, 'A' among them, map to
// themselves.
TEST(QzstringCase, CleanCharTables) {
  struct Case { unsigned in; unsigned char out; } cases[] = {
      {0, 'o'}, {9, 'X'}, {15, '>'}, {16, '<'}, {29, 'v'}, {30, ' '}, {31, ' '},
      {32, ' '}, {'A', 'A'}, {127, 127},
      {128, 'C'}, {141, 'i'}, {168, '?'}, {191, '|'},
      {192, '|'}, {205, '='}, {224, 'a'}, {254, '*'}, {255, ' '},
  };
  for (const auto& c : cases) EXPECT_EQ(qs::CLEANCHAR(static_cast<unsigned char>(c.in)), c.out) << c.in;
}

TEST(QzstringStrip, LeadTrailBoth) {
  EXPECT_EQ(S(qs::STRIPLEAD(Text("xxaxx"), 'x')), "axx");
  EXPECT_EQ(S(qs::STRIPTRAIL(Text("xxaxx"), 'x')), "xxa");
  EXPECT_EQ(S(qs::STRIPBOTH(Text("xxaxx"), 'x')), "a");
  EXPECT_EQ(S(qs::STRIPBOTH(Text("   "), ' ')), "");
  EXPECT_EQ(S(qs::STRIPBOTH(Text(""), ' ')), "");
}

// The width is exact: longer text is cut, and both functions keep its beginning, so "abcdef" at
// width 3 is "abc" from either side. A zero or negative width gives an empty string.
TEST(QzstringPad, PadLeftAndRightCutAtTheEnd) {
  struct Case { const char* s; char ch; int16_t w; const char* left; const char* right; } cases[] = {
      {"abcdef", '*', 3, "abc", "abc"},
      {"ab", '0', 5, "000ab", "ab000"},
      {"ab", '.', 5, "...ab", "ab..."},
      {"ab", '.', 2, "ab", "ab"},
      {"ab", '.', 0, "", ""},
      {"ab", '.', -1, "", ""},
      {"", '-', 3, "---", "---"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(qs::PADLEFT(Text(c.s), c.ch, c.w)), c.left) << c.s << " " << c.w;
    EXPECT_EQ(S(qs::PADRIGHT(Text(c.s), c.ch, c.w)), c.right) << c.s << " " << c.w;
  }
  // A width of 300 is more than a Text can hold, so the result stops at 255.
  EXPECT_EQ(qs::PADLEFT(Text("ab"), ' ', 300).size(), 255u);
  EXPECT_EQ(qs::PADRIGHT(Text("ab"), ' ', 300).size(), 255u);
}

TEST(QzstringWrap, CutsAtBlankOrAtWidthMinusTwenty) {
  std::string thirty(30, 'x');
  // Without a blank to break at, the cut falls at the width minus 20: 25 - 20 = 5 characters are
  // returned and the other 25 stay in EXTRASTRING.
  EXPECT_EQ(S(qs::WWRAP(Text(thirty), 25)), "xxxxx");
  EXPECT_EQ(S(qs::EXTRASTRING), std::string(25, 'x'));
  // A blank found is kept at the end of the result.
  EXPECT_EQ(S(qs::WWRAP(Text("hello world again"), 12)), "hello world ");
  EXPECT_EQ(S(qs::EXTRASTRING), "again");
  // The last blank within the first 8 characters is at position 6, so the line breaks there and
  // not at the full width.
  EXPECT_EQ(S(qs::WWRAP(Text("hello world"), 8)), "hello ");
  EXPECT_EQ(S(qs::EXTRASTRING), "world");
  // Short enough: unchanged, and the rest of the last call is gone.
  EXPECT_EQ(S(qs::WWRAP(Text("short"), 8)), "short");
  EXPECT_EQ(S(qs::EXTRASTRING), "");
  // Width up to 20 without a blank: the cut falls at position 1.
  EXPECT_EQ(S(qs::WWRAP(Text("abcdefghij"), 5)), "a");
  EXPECT_EQ(S(qs::EXTRASTRING), "bcdefghij");
}

// The platform's own separator is added, but a slash or a backslash already at the end is left
// alone. An empty text stays empty, since a lone separator would mean the root directory. At 255
// characters there is no room, and the text is unchanged.
TEST(QzstringPath, AddBackslashAcceptsEitherSeparator) {
  const std::string sep(1, norvo::plat::path_sep());
  Text a("dir");
  qs::ADDBACKSLASH(a);
  EXPECT_EQ(S(a), "dir" + sep);
  Text b("nrv/");
  qs::ADDBACKSLASH(b);
  EXPECT_EQ(S(b), "nrv/");
  Text c("c:\\nrv\\");
  qs::ADDBACKSLASH(c);
  EXPECT_EQ(S(c), "c:\\nrv\\");
  Text e;
  qs::ADDBACKSLASH(e);
  EXPECT_EQ(S(e), "");
  Text full(std::string(255, 'a'));
  qs::ADDBACKSLASH(full);
  EXPECT_EQ(full.size(), 255u);
  EXPECT_EQ(full.back(), 'a');
  EXPECT_EQ(S(qs::WITHBACKSLASH(Text("x"))), "x" + sep);
}

TEST(QzstringNumbers, Long2Str) {
  EXPECT_EQ(S(qs::LONG2STR(0)), "0");
  EXPECT_EQ(S(qs::LONG2STR(-45)), "-45");
  EXPECT_EQ(S(qs::LONG2STR(INT32_MAX)), "2147483647");
  // The lowest value has no positive counterpart in 32 bits, so a conversion that negates first
  // would overflow here.
  EXPECT_EQ(S(qs::LONG2STR(INT32_MIN)), "-2147483648");
}

// Blanks around the number are dropped, but a tab is not. "$" starts a hex number and "%" a binary
// one, and a sign goes before the prefix: "-$10" is -16. Bad or overflowing input gives 0, so a
// caller cannot tell it from a real zero.
TEST(QzstringNumbers, Str2Long) {
  struct Case { const char* in; int32_t out; } cases[] = {
      {" 12 ", 12},
      {"12a", 0},
      {"", 0},
      {"   ", 0},
      {"010", 10},
      {"+7", 7},
      {"-7", -7},
      {"-", 0},
      {"+", 0},
      {"$", 0},
      {"$1F", 31},
      {"$ff", 255},
      {"-$10", -16},
      {"$G", 0},
      {"%101", 5},
      {"%102", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"1 2", 0},
      {"0x10", 0},
      {"\t5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(qs::STR2LONG(Text(c.in)), c.out) << "'" << c.in << "'";
}

// The sign must not count as a digit when the groups are formed, or -123456 would come out as
// "-,123,456".
TEST(QzstringNumbers, CommaStr) {
  struct Case { int32_t in; const char* out; } cases[] = {
      {0, "0"}, {123, "123"}, {-123, "-123"}, {1234, "1,234"}, {-1234, "-1,234"},
      {1234567, "1,234,567"}, {123456, "123,456"}, {-123456, "-123,456"},
      {INT32_MIN, "-2,147,483,648"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(qs::COMMASTR(c.in)), c.out) << c.in;
}

// The widths are fixed at 2, 4 and 8 hex digits and 8 binary ones, padded with zeros. HEXLONG
// shows the bits of a negative number, so -1 is eight Fs.
TEST(QzstringNumbers, HexAndBinary) {
  EXPECT_EQ(S(qs::HEXBYTE(0x0F)), "0F");
  EXPECT_EQ(S(qs::HEXSTR(0xA1B2)), "A1B2");
  EXPECT_EQ(S(qs::HEXLONG(-1)), "FFFFFFFF");
  EXPECT_EQ(S(qs::HEXLONG(0x12AB)), "000012AB");
  EXPECT_EQ(S(qs::BIN2STR(5)), "00000101");
  EXPECT_EQ(S(qs::BIN2STR(0x80)), "10000000");
}

// The first eight characters after the blanks are used: "1111111100" gives 255, where the last
// eight would give 252. A character other than '1' counts as a 0 digit, so "1x1" reads as 101,
// which is 5.
TEST(QzstringNumbers, Str2Bin) {
  struct Case { const char* in; uint8_t out; } cases[] = {
      {"101", 5}, {"  101  ", 5}, {"1111111100", 255}, {"10000000", 128},
      {"1x1", 5}, {"", 0}, {"2", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(qs::STR2BIN(Text(c.in)), c.out) << c.in;
}

TEST(QzstringNumbers, IsNumeric) {
  // An empty text passes because it holds no character that is not a digit; callers that need a
  // number must check for emptiness themselves.
  EXPECT_TRUE(qs::ISNUMERIC(Text("")));
  EXPECT_TRUE(qs::ISNUMERIC(Text("0123")));
  EXPECT_FALSE(qs::ISNUMERIC(Text("12 ")));
  EXPECT_FALSE(qs::ISNUMERIC(Text("-1")));
}

// Blanks, tabs and semicolons separate words, and runs of them count once. EXTRACTWORD counts from
// 1 and keeps a semicolon standing directly before the word: "a ;b" gives ";b", but "a; b" gives
// "b". A number outside the range gives an empty text.
TEST(QzstringWords, CountAndExtract) {
  EXPECT_EQ(qs::WORDCOUNT(Text(";;a;b c")), 3);
  EXPECT_EQ(qs::WORDCOUNT(Text("")), 0);
  EXPECT_EQ(qs::WORDCOUNT(Text(" \t; ")), 0);
  EXPECT_EQ(qs::WORDCOUNT(Text("one\ttwo")), 2);
  struct Case { const char* s; int16_t n; const char* out; } cases[] = {
      {"one two", 3, ""},
      {"one", 0, ""},
      {"one", -1, ""},
      {"one two", 2, "two"},
      {"a ;b", 2, ";b"},
      {"a; b", 2, "b"},
      {";;a;b c", 1, ";a"},
      {";;a;b c", 2, ";b"},
      {";;a;b c", 3, "c"},
      {"  lead", 1, "lead"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(qs::EXTRACTWORD(Text(c.s), c.n)), c.out) << c.s << " " << c.n;
}

// Positions count from 1, which leaves 0 free to mean that the character does not occur.
TEST(QzstringWords, PosLastChar) {
  EXPECT_EQ(qs::POSLASTCHAR('/', Text("a/b/c")), 4);
  EXPECT_EQ(qs::POSLASTCHAR('x', Text("abc")), 0);
}

// AZ2STR stops at a NUL or at the given length, whichever comes first. In STR2AZ the size includes
// the NUL, so size 4 holds three characters and "abcd" is cut to "abc".
TEST(QzstringArrays, Az2StrAndStr2Az) {
  const unsigned char arr[] = {'a', 'b', 0, 'c', 'd'};
  EXPECT_EQ(S(qs::AZ2STR(arr, 5)), "ab");
  const unsigned char full[] = {'x', 'y', 'z'};
  EXPECT_EQ(S(qs::AZ2STR(full, 2)), "xy");

  unsigned char out[8];
  // The '#' filling shows which bytes were touched: nothing is written past the size, and a short
  // text is not padded after its NUL.
  std::fill(std::begin(out), std::end(out), static_cast<unsigned char>('#'));
  qs::STR2AZ(Text("abcdef"), 4, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), std::string("abc\0#", 5));

  std::fill(std::begin(out), std::end(out), static_cast<unsigned char>('#'));
  qs::STR2AZ(Text("ab"), 4, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), std::string("ab\0##", 5));

  std::fill(std::begin(out), std::end(out), static_cast<unsigned char>('#'));
  qs::STR2AZ(Text("abcd"), 4, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), std::string("abc\0#", 5));
}

// Only five of the ten digits fit after 250 characters. Positions count from 1, so from(251)
// returns just those five.
TEST(QzstringArrays, StrCatKeeps255) {
  Text a(std::string(250, 'a'));
  qs::QZSTRCAT(a, Text("0123456789"));
  EXPECT_EQ(a.size(), 255u);
  EXPECT_EQ(S(a.from(251)), "01234");
}

}  // namespace
