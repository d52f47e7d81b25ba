/*
 * Checks date arithmetic and bit flags against known values: day numbers to calendar dates and
 * back, Unix seconds in binary and octal form, date validation, the age of a date in days, and
 * flag access in 8, 16 and 32-bit values. Conversions are tested in both directions where an
 * inverse exists, so a change to one side shows up as a mismatch. The age test depends on the
 * current date and therefore fixes the clock first.
 */
#include "helpers/qzmisc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "helpers/qzdos.h"
#include "clock_env.h"
#include "qzdates_testutil.h"

using norvo::DATETIME;
using norvo_test::D;
using norvo::Text;
namespace qm = norvo::qzmisc;
namespace qd = norvo::qzdos;

namespace {

TEST(QzmiscJulian, KnownDaysAndRoundTrip) {
  struct Case { uint16_t y, m, d; int32_t jd; } cases[] = {
      {2000, 1, 1, 2451545}, {1970, 1, 1, 2440588}, {1980, 1, 1, 2444240},
      {2000, 2, 29, 2451604}, {2000, 3, 1, 2451605}, {1900, 2, 28, 2415079},
      {1900, 3, 1, 2415080}, {2038, 1, 19, 2465443}, {1600, 3, 1, 2305508},
  };
  for (const auto& c : cases) {
    // The time 23:59:59 is passed on purpose: the day number depends on the date alone and must
    // not round up to the next day.
    EXPECT_EQ(qm::GREGORIANTOJULIAN(D(c.y, c.m, c.d, 23, 59, 59)), c.jd) << c.y << "-" << c.m << "-" << c.d;
    int16_t y = 0, m = 0, d = 0;
    qm::JULIANTOGREGORIAN(c.jd, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

TEST(QzmiscJulian, EveryDayOfFourCenturiesRoundTrips) {
  int32_t jd = qm::GREGORIANTOJULIAN(D(1901, 1, 1));
  const int32_t end = qm::GREGORIANTOJULIAN(D(2300, 12, 31));
  // The previous day starts as 31 December 1900, the day before the loop begins, so the first
  // round passes the same check as the others.
  int16_t py = 1900, pm = 12, pd = 31;
  for (; jd <= end; ++jd) {
    int16_t y = 0, m = 0, d = 0;
    qm::JULIANTOGREGORIAN(jd, y, m, d);
    ASSERT_EQ(qm::GREGORIANTOJULIAN(D(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d))), jd);
    // The next day follows the previous one.
    bool next_in_month = y == py && m == pm && d == pd + 1;
    // A new month must begin on day 1, either one month later in the same year or in January after
    // December. Together with the round trip, this catches skipped and repeated days.
    bool next_month = d == 1 && ((y == py && m == pm + 1) || (y == py + 1 && m == 1 && pm == 12));
    ASSERT_TRUE(next_in_month || next_month) << y << "-" << m << "-" << d;
    py = y;
    pm = m;
    pd = d;
  }
}

TEST(QzmiscUnix, Conversions) {
  DATETIME dt;
  qm::UNIXTODT(0, dt);
  EXPECT_EQ(dt, D(1970, 1, 1));
  // 946684800 is midnight on 1 January 2000, and 3661 adds one hour, one minute and one second.
  qm::UNIXTODT(946684800 + 3661, dt);
  EXPECT_EQ(dt, D(2000, 1, 1, 1, 1, 1));
  qm::UNIXTODT(INT32_MAX, dt);
  EXPECT_EQ(dt, D(2038, 1, 19, 3, 14, 7));
  EXPECT_EQ(qm::DTTOUNIXDATE(D(2000, 1, 1)), 946684800);
  EXPECT_EQ(qm::DTTOUNIXDATE(D(2038, 1, 19, 3, 14, 7)), INT32_MAX);
  // Beyond the signed range the value wraps in 32 bits.
  EXPECT_EQ(qm::DTTOUNIXDATE(D(2038, 1, 19, 3, 14, 8)), INT32_MIN);
  // One second before 1970 is -1, which is therefore a valid result and not an error sign.
  EXPECT_EQ(qm::DTTOUNIXDATE(D(1969, 12, 31, 23, 59, 59)), -1);
  EXPECT_EQ(qm::TOUNIXDATE(qd::pack_time(D(1980, 1, 1))), 315532800);
}

TEST(QzmiscUnix, OctalText) {
  const uint32_t p = qd::pack_time(D(1980, 1, 1));
  // The text is octal with a leading zero, 11 digits in all, for 315532800 seconds.
  EXPECT_EQ(qm::TOUNIXDATESTR(p).str(), "02263523000");
  EXPECT_EQ(qm::FROMUNIXDATESTR(Text("02263523000")), p);
  // The time ends in an even second because packed times keep steps of two; an odd one would not
  // come back equal.
  const uint32_t q = qd::pack_time(D(2024, 2, 29, 13, 45, 30));
  EXPECT_EQ(qm::FROMUNIXDATESTR(qm::TOUNIXDATESTR(q)), q);
  // A packed value past 2038 is taken as unsigned seconds.
  const uint32_t r = qd::pack_time(D(2100, 1, 1));
  EXPECT_EQ(qm::TOUNIXDATESTR(r).str(), "036441453400");
}

TEST(QzmiscDates, ValidDate) {
  struct Case { uint16_t y, m, d; bool ok; } cases[] = {
      {1900, 2, 29, true}, {2001, 2, 29, false}, {2000, 2, 29, true}, {2001, 4, 31, false},
      {2001, 4, 30, true}, {2001, 0, 1, false}, {2001, 13, 1, false}, {2001, 1, 0, false},
      {2001, 12, 31, true}, {2001, 1, 32, false},
  };
  // Both edges are tried: months 0 and 13 and days 0 and 32 are refused, while 31 December is
  // accepted.
  for (const auto& c : cases) EXPECT_EQ(qm::VALIDDATE(D(c.y, c.m, c.d)), c.ok) << c.y << "-" << c.m << "-" << c.d;
}

TEST(QzmiscDates, DaysAgo) {
  // The clock stays fixed while this object lives, so it has to be declared before the calls and
  // remain in scope.
  clock_env::ScopedClock at("2005-03-09 12:00:00");
  EXPECT_EQ(qm::DAYSAGO(Text("03-09-05")), 0);
  EXPECT_EQ(qm::DAYSAGO(Text("02-28-05")), 9);
  // The year from 9 March 2004 has 365 days because 29 February 2004 lies before it. A date still
  // to come gives a negative age, as in the next check.
  EXPECT_EQ(qm::DAYSAGO(Text("03-09-04")), 365);
  EXPECT_EQ(qm::DAYSAGO(Text("03-10-05")), -1);
}

TEST(QzmiscFlags, LongWordByte) {
  int32_t l = 0;
  qm::SETLFLAG(l, 1, true);
  EXPECT_EQ(l, 1);
  qm::SETLFLAG(l, 0, true);  // 0 is bit 32
  EXPECT_EQ(l, INT32_MIN + 1);
  EXPECT_TRUE(qm::GETLFLAG(l, 32));
  EXPECT_TRUE(qm::GETLFLAG(l, 33));  // 33 is bit 1 again
  qm::SETLFLAG(l, 1, false);
  EXPECT_EQ(l, INT32_MIN);

  uint16_t w = 0;
  qm::SETWFLAG(w, 16, true);
  EXPECT_EQ(w, 0x8000);
  qm::SETWFLAG(w, 17, true);  // beyond the word: ignored
  EXPECT_EQ(w, 0x8000);
  EXPECT_FALSE(qm::GETWFLAG(0xFFFF, 17));
  // In a 16-bit word, flag 0 does not exist and reads as false, whereas in the 32-bit case above 0
  // stands for the top bit.
  EXPECT_FALSE(qm::GETWFLAG(0xFFFF, 0));
  EXPECT_TRUE(qm::GETWFLAG(w, 16));

  uint8_t b = 0xFF;
  // Flags count from 1, so 8 is the top bit, 0x80, and clearing it turns 0xFF into 0x7F. Flag 9
  // lies outside the byte and changes nothing.
  qm::SETBFLAG(b, 8, false);
  EXPECT_EQ(b, 0x7F);
  qm::SETBFLAG(b, 9, false);
  EXPECT_EQ(b, 0x7F);
  EXPECT_TRUE(qm::GETBFLAG(b, 1));
  EXPECT_FALSE(qm::GETBFLAG(b, 8));
  EXPECT_FALSE(qm::GETBFLAG(0xFF, 9));

  uint16_t v = 0x00F0;
  // The second argument is a mask, not a flag number. Setting gives 0x00F0 | 0x0F0F = 0x0FFF, and
  // clearing 0x00FF from that leaves 0x0F00.
  qm::UPDATEWORDFLAG(v, 0x0F0F, true);
  EXPECT_EQ(v, 0x0FFF);
  qm::UPDATEWORDFLAG(v, 0x00FF, false);
  EXPECT_EQ(v, 0x0F00);
}

}  // namespace
