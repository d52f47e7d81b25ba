// Every routine that reads a number, over one table of texts: each keeps
// its own rules (blanks, sign, "$" and "%", limits) on the one scanner.
#include "helpers/numscan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "helpers/qzstring.h"
#include "msgbase/fidorec.h"
#include "server/config.h"
#include "server/roadcommon.h"
#include "template/usetpl.h"

namespace norvo {
namespace {

// One text and what each of six readers makes of it. The 16-bit columns hold the low half of the
// value, so 65537 gives 1 there while the 32-bit ones keep it.
struct Case {
  const char* text;
  int32_t str2long;     // QZSTRING.STR2LONG
  int16_t strnum;       // the template's STRNUM
  uint16_t isnumber;    // the control file's ISNUMBER
  uint16_t datenum;     // the roads' date_number
  int64_t msgnumber;    // fidorec::unsigned_number, -1 when false
  int32_t addresspart;  // an address part, -1 when no number
};

// "2147483649" is 80000001 in hex: too large for STR2LONG, STRNUM and the message number, but
// ISNUMBER, the date and the address part return its low half, 1. The last row's literal is split
// because the hex escape would otherwise take in the digit 1.
const Case kCases[] = {
    {"", 0, 0, 0, 0, -1, -1},
    {"010", 10, 10, 10, 10, 10, 10},
    {"0", 0, 0, 0, 0, 0, 0},
    {" 12", 12, 12, 12, 12, -1, -1},
    {"12 ", 12, 0, 0, 0, -1, -1},
    {"  ", 0, 0, 0, 0, -1, -1},
    {"\t7", 0, 7, 7, 0, -1, -1},
    {" \t 7", 0, 7, 7, 0, -1, -1},
    {"+5", 5, 5, 5, 0, -1, -1},
    {" +5", 5, 5, 5, 0, -1, -1},
    {"-5", -5, -5, 0, 0, -1, -1},
    {"- 5", 0, 0, 0, 0, -1, -1},
    {"-", 0, 0, 0, 0, -1, -1},
    {"+", 0, 0, 0, 0, -1, -1},
    {"$", 0, 0, 0, 0, -1, -1},
    {"%", 0, 0, 0, 0, -1, -1},
    {"$1F", 31, 31, 31, 0, -1, -1},
    {"$1f", 31, 31, 31, 0, -1, -1},
    {"-$10", -16, -16, 0, 0, -1, -1},
    {"%101", 5, 5, 5, 0, -1, -1},
    {"%102", 0, 0, 0, 0, -1, -1},
    {"1A", 0, 0, 0, 0, -1, -1},
    {"12x", 0, 0, 0, 0, -1, -1},
    {"65537", 65537, 1, 1, 1, 65537, 1},
    {"2147483647", 2147483647, -1, 65535, 65535, 2147483647, 65535},
    {"2147483649", 0, 0, 1, 1, -1, 1},
    {"-2147483647", -2147483647, 1, 0, 0, -1, -1},
    {"-2147483648", INT32_MIN, 0, 0, 0, -1, -1},
    {"-2147483649", 0, 0, 0, 0, -1, -1},
    {"$7FFFFFFF", 2147483647, -1, 65535, 0, -1, -1},
    {"$80000000", 0, 0, 0, 0, -1, -1},
    {"$FFFFFFFF", 0, -1, 65535, 0, -1, -1},
    {"-$FFFFFFFF", 0, 1, 0, 0, -1, -1},
    {"$100000001", 0, 0, 0, 0, -1, -1},
    {"4294967297", 0, 0, 0, 1, -1, 1},
    {"99999999999999999999999", 0, 0, 0, 65535, -1, 65535},
    {"\xA0" "1", 0, 0, 0, 0, -1, -1},
};

class NumberRoutines : public ::testing::TestWithParam<Case> {};

TEST_P(NumberRoutines, EachKeepsItsRules) {
  const Case& c = GetParam();
  const Text t(c.text);
  EXPECT_EQ(qzstring::STR2LONG(t), c.str2long);
  EXPECT_EQ(usetpl::STRNUM(t), c.strnum);
  // The odd start value makes rows that want 0 prove that ISNUMBER stores a zero for unreadable
  // text.
  uint16_t field = 77;
  readcfgfile::ISNUMBER(field, t);
  EXPECT_EQ(field, c.isnumber);
  EXPECT_EQ(roadcommon::date_number(t), c.datenum);
  uint32_t v = 0;
  const bool ok = fidorec::unsigned_number(t.view(), v);
  EXPECT_EQ(ok ? static_cast<int64_t>(v) : -1, c.msgnumber);
  const numscan::Number part = numscan::scan(t.view(), numscan::kAddressPart);
  // The ok flag is asked first because low16 gives 0 for a failed scan too, which would look like
  // a real 0.
  EXPECT_EQ(part.ok ? static_cast<int32_t>(numscan::low16(part)) : -1, c.addresspart);
}

// No name generator is given, so the tests are named by row index, and a row put in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, NumberRoutines, ::testing::ValuesIn(kCases));

TEST(NumScan, ReportsBaseSignAndMagnitude) {
  numscan::Number n = numscan::scan("-%1010", numscan::kStr2Long);
  ASSERT_TRUE(n.ok);
  EXPECT_TRUE(n.neg);
  EXPECT_EQ(n.base, 2u);
  EXPECT_EQ(n.magnitude, 10u);
  // The magnitude carries no sign; low16 applies it in two's complement: 65536 - 10 = 65526, which
  // is FFF6.
  EXPECT_EQ(numscan::low16(n), 0xFFF6u);
  EXPECT_EQ(numscan::low16(numscan::scan("x", numscan::kStr2Long)), 0u);
}

}  // namespace
}  // namespace norvo
