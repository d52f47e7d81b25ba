/*
 * Checks the small shared helpers for addresses, flags, access levels, transfer times, name
 * checksums and dates, which work on values and touch no files. Address parsing is driven by a
 * table whose rows pair a text and a current address with the expected fields and result. The
 * other groups compare fixed inputs with worked results, including bad text, zero divisors and
 * values too large for their field.
 */
#include "helpers/qzglobt.h"

#include <gtest/gtest.h>

#include "helpers/crc32.h"

using namespace norvo;
using namespace norvo::qzglobt;

namespace {

ADDRTYPE A(uint16_t z, uint16_t n, uint16_t f, uint16_t p) {
  ADDRTYPE a;
  a.Zone = z;
  a.Net = n;
  a.Node = f;
  a.Point = p;
  return a;
}

// current supplies the parts the text leaves out, and want is compared even when ok is false, so
// the fields left by a failed parse are pinned down too.
struct ParseCase {
  const char* text;
  ADDRTYPE current;
  ADDRTYPE want;
  bool ok;
};

// GoogleTest finds this overload by argument type and shows the address text in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseAddr : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseAddr, GivesFieldsAndResult) {
  const ParseCase& c = GetParam();
  // The result starts as 9:9/9.9, values no row expects, so a field the parser forgot to set would
  // show up.
  ADDRTYPE got = A(9, 9, 9, 9);
  EXPECT_EQ(PARSEADDR(c.text, c.current, got), c.ok) << c.text;
  EXPECT_TRUE(ADDREQUAL(got, c.want)) << c.text << " -> " << ADDRSTR(got).str();
}

// The point is 7 rather than 0, so a row would reveal a parser that took it over from the current
// address.
const ADDRTYPE kCur = A(3, 712, 1, 7);

// A net or node that is no number becomes 0 and makes the result false, yet the parts after it are
// still read. Numbers wrap at 16 bits: 65536 becomes 0, 65537 becomes 1, and 70000 - 65536 = 4464.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseAddr,
    ::testing::Values(
        ParseCase{"3:712/845", A(1, 1, 1, 1), A(3, 712, 845, 0), true},
        ParseCase{"3:712/845.5", A(1, 1, 1, 1), A(3, 712, 845, 5), true},
        ParseCase{"845", kCur, A(3, 712, 845, 0), true},      // the current point is never taken
        ParseCase{"713/10", kCur, A(3, 713, 10, 0), true},
        ParseCase{".5", kCur, A(3, 712, 1, 5), true},
        ParseCase{"", kCur, A(3, 712, 1, 0), true},
        ParseCase{"3:712/845@fidonet.org", kCur, A(3, 712, 845, 0), true},
        ParseCase{"3:712/845@fidonet", kCur, A(3, 712, 845, 0), true},
        ParseCase{" 3 : 712 / 845 ", kCur, A(3, 712, 845, 0), true},
        ParseCase{"3:7x2/1", kCur, A(3, 0, 1, 0), false},
        ParseCase{"3:712/1.x", kCur, A(3, 712, 1, 0), true},  // a bad point is only 0
        ParseCase{":712/1", kCur, A(0, 712, 1, 0), false},    // empty zone part
        ParseCase{"3:712/", kCur, A(3, 712, 1, 0), true},     // empty node: the current one
        ParseCase{"3:712/abc", kCur, A(3, 712, 0, 0), false},
        ParseCase{"3:-1/5", kCur, A(3, 0, 5, 0), false},     // no sign
        ParseCase{"3:7 12/5", kCur, A(3, 0, 5, 0), false},   // no blank inside a part
        ParseCase{"65536:65537/70000.65535", kCur, A(0, 1, 4464, 65535), true},  // 16-bit wrap
        ParseCase{"2:5020/1.2.3", kCur, A(2, 5020, 1, 0), true}));  // point "2.3" is no number

// Zone and net for "99" come from the very record being written, so they must be read before the
// result is cleared or overwritten.
TEST(ParseAddrTest, CurrentAndResultMayBeTheSameRecord) {
  ADDRTYPE a = A(2, 5020, 1, 4);
  EXPECT_TRUE(PARSEADDR("99", a, a));
  EXPECT_TRUE(ADDREQUAL(a, A(2, 5020, 99, 0)));
}

TEST(ParseAddrTest, LowerCaseDomainCutAtFirstAt) {
  ADDRTYPE a;
  EXPECT_TRUE(PARSEADDR("1:2/3.4@a@b", kCur, a));
  // Cutting at the last @ instead would leave "4@a" as the point, which is no number and would
  // give 0 instead of 4.
  EXPECT_TRUE(ADDREQUAL(a, A(1, 2, 3, 4)));
}

TEST(AddrStrTest, Forms) {
  EXPECT_EQ(ADDRSTR(A(3, 712, 845, 0)), "3:712/845");
  EXPECT_EQ(ADDRSTR(A(3, 712, 845, 5)), "3:712/845.5");
  EXPECT_EQ(POINTLESSADDRSTR(A(3, 712, 845, 5)), "3:712/845");
  EXPECT_EQ(POINTLESSADDRSTR(A(3, 712, 845, 0)), "3:712/845");
  EXPECT_EQ(ADDRSTR(A(65535, 0, 0, 65535)), "65535:0/0.65535");
}

TEST(AddrEqualTest, ComparesAllFields) {
  EXPECT_FALSE(ADDREQUAL(A(3, 712, 1, 0), A(3, 712, 1, 1)));
  EXPECT_FALSE(ADDREQUAL(A(2, 712, 1, 0), A(3, 712, 1, 0)));
  EXPECT_TRUE(ADDREQUAL(A(3, 712, 1, 1), A(3, 712, 1, 1)));
}

// Read the result as "zone and net are both 0"; the node 5 and point 1 of the first case do not
// change it.
TEST(ValidAddrTest, TrueOnlyForZoneAndNetZero) {
  EXPECT_TRUE(ISVALIDADDR(A(0, 0, 5, 1)));
  EXPECT_FALSE(ISVALIDADDR(A(2, 5020, 1, 0)));
  EXPECT_FALSE(ISVALIDADDR(A(0, 1, 0, 0)));
}

// The leftmost character is bit 0, so "XX------" is 1 + 2 = 3. A text shorter than eight ends up
// at the high end: "XX" sets bits 6 and 7, 64 + 128 = 192. Blanks around it are dropped and case
// is ignored.
TEST(FlagTest, TextForms) {
  EXPECT_EQ(FLAG2STR(3), "XX------");
  EXPECT_EQ(FLAG2STR(0), "--------");
  EXPECT_EQ(FLAG2STR(0x80), "-------X");
  EXPECT_EQ(STR2FLAG("XX------"), 3);
  EXPECT_EQ(STR2FLAG("XX"), 192);
  EXPECT_EQ(STR2FLAG("  xX  "), 192);
  EXPECT_EQ(STR2FLAG("X-X-X-X-XXXX"), 0x55);  // cut to its first eight
  EXPECT_EQ(STR2FLAG(""), 0);
  // Texts from FLAG2STR are always eight long, so the shift of short texts does not arise and all
  // byte values come back.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(STR2FLAG(FLAG2STR(static_cast<uint8_t>(b))), b);
}

TEST(AccessTest, LevelAndFlags) {
  SECTYPE held{10, 0x0F}, need{10, 0x05};
  EXPECT_TRUE(ACCESS(held, need));
  // 0x15 adds bit 0x10, which 0x0F lacks: every needed flag must be held, and extra held ones do
  // no harm.
  need.Flags = 0x15;
  EXPECT_FALSE(ACCESS(held, need));
  need = {11, 0};
  EXPECT_FALSE(ACCESS(held, need));
}

// The rate divided by ten gives bytes per second, scaled by a percentage: 2400 / 10 = 240, half of
// it is 120, and 28800 / 120 = 240 seconds. Fractions are cut off.
TEST(XferTimeTest, Formula) {
  EXPECT_EQ(ESTIMATEXFERTIME(96000, 9600, 100), 100);
  EXPECT_EQ(ESTIMATEXFERTIME(96000, 0, 100), 100);  // 0 stands for 9600
  EXPECT_EQ(ESTIMATEXFERTIME(28800, 2400, 50), 240);
  EXPECT_EQ(ESTIMATEXFERTIME(100000000, 14400, 90), 77160);  // no 32-bit overflow of size * 100
}

TEST(XferTimeTest, ZeroDivisorsGiveZero) {
  EXPECT_EQ(ESTIMATEXFERTIME(1000, 9600, 0), 0);
  // 9 / 10 is 0 in whole numbers, so a rate below ten would divide by zero just as a percentage of
  // 0 would.
  EXPECT_EQ(ESTIMATEXFERTIME(1000, 9, 100), 0);
  EXPECT_EQ(ESTIMATEXFERTIME(1000, 1, 100), 0);
}

// The expected value is the running checksum with no final inversion. Names of equal length that
// differ only in their last character share a code, so it cannot tell them apart.
TEST(NameCrcCodeTest, LengthByteThenAllButTheLastCharacterUpperCased) {
  uint32_t want = crc32::UPDC32(3, 0xFFFFFFFFu);
  want = crc32::UPDC32('A', want);
  want = crc32::UPDC32('B', want);
  EXPECT_EQ(NAMECRCCODE("abc"), want);
  EXPECT_EQ(NAMECRCCODE("ABz"), want);  // the last character does not count
  EXPECT_EQ(NAMECRCCODE(""), crc32::UPDC32(0, 0xFFFFFFFFu));
}

// 2000 is a leap year because it divides by 400, while 2001 has no 29 February. The last case
// fails because April has 30 days.
TEST(DateRecordTest, CopiesAndValidity) {
  DATETIME dt{2000, 2, 29, 23, 59, 58};
  QZDATETIME q = DT2QZDT(dt);
  EXPECT_EQ(q.Year, 2000);
  EXPECT_EQ(q.Sec, 58);
  EXPECT_TRUE(QZDT2DT(q) == dt);
  EXPECT_TRUE(VALIDQZDATE(q));
  q.Year = 2001;
  EXPECT_FALSE(VALIDQZDATE(q));
  q.Month = 4;
  q.Day = 31;
  EXPECT_FALSE(VALIDQZDATE(q));
}

// Two-digit years from 80 on belong to the 1900s and lower ones to the 2000s. Unreadable parts
// count as 0, which makes the year 2000, so bad text shows only in the zero month and day.
TEST(QzDateTextTest, ParseAndPrint) {
  QZDATETYPE d = STR2QZD("09-24-00");
  EXPECT_EQ(d.Month, 9);
  EXPECT_EQ(d.Day, 24);
  EXPECT_EQ(d.Year, 2000);
  EXPECT_EQ(STR2QZD("12-31-79").Year, 2079);
  EXPECT_EQ(STR2QZD("12-31-80").Year, 1980);
  QZDATETYPE bad = STR2QZD("xx-yy-zz");
  EXPECT_EQ(bad.Month, 0);
  EXPECT_EQ(bad.Day, 0);
  EXPECT_EQ(bad.Year, 2000);
  EXPECT_EQ(QZD2STR(d), "09-24-00");
  EXPECT_EQ(QZD2STR(QZDATETYPE{1999, 1, 5}), "01-05-99");
}

// The stamp is a fixed text, not the time of the build, and its day and month carry no leading
// zeros.
TEST(CompiledTest, Stamp) { EXPECT_EQ(GETCOMPILED(), "24/9/2000 20:04:54"); }

}  // namespace
