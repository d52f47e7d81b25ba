// Date texts, masks, the packed DOS date-time and the clock.
#include <gtest/gtest.h>

#include <string>

#include "helpers/datetime.h"
#include "helpers/myfunc.h"
#include "helpers/qzdos.h"
#include "helpers/qzstring.h"
#include "clock_env.h"
#include "qzdates_testutil.h"

using norvo::DATETIME;
using norvo_test::D;
using norvo::Text;
namespace qs = norvo::qzstring;
namespace qd = norvo::qzdos;

namespace {

std::string S(const Text& t) { return t.str(); }

TEST(DatesFormatted, Masks) {
  // The hour is the one part padded with a blank; day, minute and second get a zero. Digits
  // overwrite the mask in place, so its length stays: for "YY-YYYY" the year 2000 covers "YY-Y"
  // and leaves "YYY".
  const DATETIME dt = D(2000, 12, 5, 9, 7, 3);
  struct Case { const char* mask; const char* out; } cases[] = {
      {"dd nnn yyyy hh:ii:ss", "05 Dec 2000  9:07:03"},
      {"DD.MM.YY", "05.12.00"},
      {"DD NNN YY", "05 Dec 00"},
      {"HH:II", " 9:07"},
      {"MM/MM", "12/MM"},              // only the first occurrence
      {"YY-YYYY", "2000YYY"},          // four digits over the first "YY"
      {"Date: dd", "Date: 05"},        // text that is no token keeps its case
      {"", ""},
      {"yyyyy", "2000y"},
      {"NN", "NN"},
      {"SSHH", "03 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(qs::FORMATTEDDATE(dt, Text(c.mask))), c.out) << c.mask;
}

TEST(DatesFormatted, PartsTooWideKeepTheirFirstDigits) {
  // A part is cut from the right to the width of its token: month 123 and hour 123 both give "12",
  // second 100 gives "10" and year 12345 gives "1234". Day 45 fits and is printed without a range
  // check.
  EXPECT_EQ(S(qs::FORMATTEDDATE(D(12345, 123, 45, 123, 99, 100), Text("DD MM HH II SS YYYY"))),
            "45 12 12 99 10 1234");
  // A short year is filled with zeros, and month 0 has no name.
  EXPECT_EQ(S(qs::FORMATTEDDATE(D(5, 0, 1), Text("YYYY NNN"))), "0005 ???");
  // YY takes the last two digits of the year, unlike the cut from the right for parts that are too
  // wide.
  EXPECT_EQ(S(qs::FORMATTEDDATE(D(1999, 1, 1, 23), Text("YY HH"))), "99 23");
}

TEST(DatesFormatted, DosDateOfTheClockHasEvenSeconds) {
  {
    clock_env::ScopedClock at("2026-03-04 05:06:07");
    uint32_t now = qd::GETDOSDATE();
    // The packed form stores seconds halved: 7 becomes 3 and unpacks as 6.
    EXPECT_EQ(S(qs::FORMATTEDDOSDATE(now, Text("YYYY-MM-DD HH:II:SS"))), "2026-03-04  5:06:06");
    EXPECT_EQ(qd::GETDOW(), 3);  // a Wednesday
    at.set("2026-03-08 00:00:59");
    EXPECT_EQ(qd::GETDOW(), 0);
    EXPECT_EQ(qd::unpack_time(qd::GETDOSDATE()).Sec, 58);
  }
  // Past the block the test does not set the time, so only the evenness of the seconds can be
  // checked.
  EXPECT_EQ(qd::unpack_time(qd::GETDOSDATE()).Sec % 2, 0);
}

TEST(DatesPacked, PackAndUnpack) {
  // Years count from 1980, so this is year 0, month 1 (0x200000) and day 1 (0x10000).
  EXPECT_EQ(qd::pack_time(D(1980, 1, 1)), 0x00210000u);
  const uint32_t p = qd::pack_time(D(2005, 3, 9, 7, 5, 4));
  // The year is 2005 - 1980 = 25 and the second is 4 / 2 = 2.
  EXPECT_EQ(p, ((25u << 25) | (3u << 21) | (9u << 16) | (7u << 11) | (5u << 5) | 2u));
  EXPECT_EQ(qd::unpack_time(p), D(2005, 3, 9, 7, 5, 4));
  // An odd second loses its last bit.
  EXPECT_EQ(qd::unpack_time(qd::pack_time(D(2107, 12, 31, 23, 59, 59))), D(2107, 12, 31, 23, 59, 58));
  // Years outside the layout are clamped to it.
  EXPECT_EQ(qd::unpack_time(qd::pack_time(D(1970, 5, 6))).Year, 1980);
  // Seven bits hold the year, so the last one is 1980 + 127 = 2107.
  EXPECT_EQ(qd::unpack_time(qd::pack_time(D(2200, 5, 6))).Year, 2107);
  // Clamping a year is not reported as an error.
  EXPECT_EQ(qd::GETRESULTCODE(), 0);
}

TEST(DatesTexts, DateAndTimeText) {
  const uint32_t p = qd::pack_time(D(2005, 3, 9, 7, 5, 4));
  EXPECT_EQ(S(qs::DATESTR(p)), "03-09-05");
  // The hour has a leading zero here, while the HH of a mask gives a blank.
  EXPECT_EQ(S(qs::TIMESTR(p)), "07:05:04");
  // The century is lost: 2100 reads the same as 2000.
  EXPECT_EQ(S(qs::DATESTR(qd::pack_time(D(2100, 12, 31)))), "12-31-00");
}

TEST(DatesTexts, MonthAndDayNames) {
  EXPECT_EQ(S(qs::MONTHSTR(1)), "Jan");
  EXPECT_EQ(S(qs::MONTHSTR(12)), "Dec");
  // Months count from 1 but weekdays from 0, so 0 is out of range here and Sunday below. Out of
  // range gives question marks, never a wrong name.
  EXPECT_EQ(S(qs::MONTHSTR(0)), "???");
  EXPECT_EQ(S(qs::MONTHSTR(13)), "???");
  EXPECT_EQ(S(qs::DOWSTR(0)), "Sunday");
  EXPECT_EQ(S(qs::DOWSTR(3)), "Wednesday");
  EXPECT_EQ(S(qs::DOWSTR(7)), "?????");
  EXPECT_EQ(S(qs::DOWSTR(-1)), "?????");
  EXPECT_EQ(S(qs::DOWSHORTSTR(6)), "Sat");
  EXPECT_EQ(S(qs::DOWSHORTSTR(7)), "???");
}

TEST(DatesTexts, ReformatDateWidensWithPivot80) {
  struct Case { const char* date; const char* mask; const char* out; } cases[] = {
      {"12-31-79", "YYYY", "2079"},
      {"12-31-80", "YYYY", "1980"},
      {"03-09-05", "DD NNN YYYY HH:II:SS", "09 Mar 2005  0:00:00"},
      {"xx-09-05", "MM/DD", "00/09"},
  };
  // The date comes in as month-day-year without a time, so the hour tokens show midnight; a month
  // that is no number becomes 0.
  for (const auto& c : cases) EXPECT_EQ(S(qs::REFORMATDATE(Text(c.date), Text(c.mask))), c.out) << c.date;
}

TEST(DatesTexts, ReformatDateTimeWidensWithPivot99) {
  struct Case { const char* date; const char* time; const char* out; } cases[] = {
      {"12-31-98", "23:59:58", "2098-12-31 23:59:58"},
      {"01-02-99", "01:02:03", "1999-01-02  1:02:03"},
      {"01-02-00", "00:00:00", "2000-01-02  0:00:00"},
      {"01-02-85", "10:20:30", "2085-01-02 10:20:30"},
  };
  // With this pivot only year 99 stays in the 1900s: 85 becomes 2085, where pivot 80 would give
  // 1985.
  for (const auto& c : cases)
    EXPECT_EQ(S(norvo::myfunc::REFORMATDATETIME(Text(c.date), Text(c.time), Text("YYYY-MM-DD HH:II:SS"))),
              c.out)
        << c.date;
}

TEST(DatesTexts, WordTimeAndCompactDate) {
  // The hour is the high byte and the minute the low one: 0x17 is 23 and 0x3B is 59.
  EXPECT_EQ(S(qs::WORD2TIMESTR(0x0905)), "09:05");
  EXPECT_EQ(S(qs::WORD2TIMESTR(0x173B)), "23:59");
  EXPECT_EQ(qs::TIMESTR2WORD(Text("23:59")), 0x173B);
  EXPECT_EQ(qs::TIMESTR2WORD(Text("09:05")), 0x0905);
  // The compact form is year, month, day without separators; the two calls undo each other.
  EXPECT_EQ(S(qs::QZDATETOSTR(Text("051231"))), "12-31-05");
  EXPECT_EQ(S(qs::STRTOQZDATE(Text("12-31-05"))), "051231");
}

TEST(DatesTexts, LongDate) {
  // The result is packed at midnight, with two-digit years widened at 80: 80 gives 1980 and 79
  // gives 2079.
  EXPECT_EQ(qs::LONGDATE(Text("03-09-05")), qd::pack_time(D(2005, 3, 9)));
  EXPECT_EQ(qs::LONGDATE(Text("01-01-80")), qd::pack_time(D(1980, 1, 1)));
  EXPECT_EQ(qs::LONGDATE(Text("12-31-79")), qd::pack_time(D(2079, 12, 31)));
}

}  // namespace
