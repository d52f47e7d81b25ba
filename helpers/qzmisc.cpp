#include "helpers/qzmisc.h"

#include "helpers/qzdos.h"
#include "helpers/qzstring.h"

namespace norvo::qzmisc {

namespace {

constexpr int32_t kUnixEpochJulian = 2440588;
// February has 29 days here; VALIDDATE refuses the 29th separately in the years that lack it.
constexpr uint16_t kDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Sets or clears bit n (counted from 1, taken modulo 32) of a value `width`
// bits wide; bits beyond the width are left alone.
uint32_t set_bit(uint32_t v, uint8_t n, bool on, unsigned width) {
  // Adding 31 instead of subtracting 1 keeps the sum from going negative at n = 0: 1 gives bit 0,
  // 32 and 0 give bit 31, and 33 gives bit 0 again.
  unsigned bit = (n + 31u) % 32u;
  if (bit >= width) return v;
  uint32_t m = 1u << bit;
  return on ? (v | m) : (v & ~m);
}

bool get_bit(uint32_t v, uint8_t n, unsigned width) {
  unsigned bit = (n + 31u) % 32u;
  return bit < width && ((v >> bit) & 1u) != 0;
}

}  // namespace

// ----------------------------------------------------------- calendar

int32_t GREGORIANTOJULIAN(const DATETIME& dt) {
  int32_t m = dt.Month;
  int32_t y = dt.Year;
  // Years are counted from March, so January and February become months 10 and 11 of the year
  // before and a leap day falls at the very end of the year.
  if (m >= 3) {
    m -= 3;
  } else {
    m += 9;
    y -= 1;
  }
  int32_t c = y / 100;
  int32_t ya = y % 100;
  // The terms count the days of whole centuries, of years, and of the months before this one: (153
  // * m + 2) / 5 gives 0 for March, 31 for April, 61 for May. For 2000-01-01 (m 10, year 1999) the
  // sum is 693960 + 36159 + 306 + 1 + 1721119 = 2451545.
  return (146097 * c) / 4 + (1461 * ya) / 4 + (153 * m + 2) / 5 + dt.Day + 1721119;
}

void JULIANTOGREGORIAN(int32_t jd, int16_t& year, int16_t& month, int16_t& day) {
  // In 64 bits: 4 * jd must not overflow for any day number.
  int64_t a = 4 * static_cast<int64_t>(jd) - 6884477;
  // The value counts quarter days; setting the two low bits moves it to the last quarter of its
  // day, so that the divisions by 1461 pick the right year.
  int64_t b = (a % 146097) | 3;
  int64_t c = ((b % 1461) + 4) / 4 * 5 - 3;
  int64_t e = c / 153;
  day = static_cast<int16_t>((c % 153 + 5) / 5);
  // e is the month counted from March, so 10 and 11 are January and February, which belong to the
  // next calendar year; hence the extra 1 in the year below.
  month = static_cast<int16_t>(e < 10 ? e + 3 : e - 9);
  year = static_cast<int16_t>((a / 146097) * 100 + b / 1461 + (e >= 10 ? 1 : 0));
}

void UNIXTODT(int32_t secs, DATETIME& dt) {
  int16_t y = 0, m = 0, d = 0;
  // As an example, 90061 seconds give day 2440589 and a rest of 3661, that is 2 January 1970,
  // 01:01:01.
  JULIANTOGREGORIAN(secs / 86400 + kUnixEpochJulian, y, m, d);
  dt.Year = static_cast<uint16_t>(y);
  dt.Month = static_cast<uint16_t>(m);
  dt.Day = static_cast<uint16_t>(d);
  dt.Hour = static_cast<uint16_t>((secs % 86400) / 3600);
  dt.Min = static_cast<uint16_t>((secs % 3600) / 60);
  dt.Sec = static_cast<uint16_t>(secs % 60);
}

int32_t DTTOUNIXDATE(const DATETIME& dt) {
  // Wrapping 32-bit arithmetic, done unsigned.
  uint32_t days = static_cast<uint32_t>(GREGORIANTOJULIAN(dt) - kUnixEpochJulian);
  uint32_t v = days * 86400u + dt.Hour * 3600u + dt.Min * 60u + dt.Sec;
  return static_cast<int32_t>(v);
}

int32_t TOUNIXDATE(uint32_t packed) { return DTTOUNIXDATE(qzdos::unpack_time(packed)); }

Text TOUNIXDATESTR(uint32_t packed) {
  uint32_t v = static_cast<uint32_t>(TOUNIXDATE(packed));
  if (v == 0) return Text("0");
  Text r;
  // The lowest octal digit comes out first, so each one is inserted at the front: 64 becomes
  // "100", then "0100". The value is unsigned so that the shift brings it to zero even when the
  // top bit is set.
  while (v != 0) {
    r.insert(Text(1, static_cast<unsigned char>('0' + (v & 7u))), 1);
    v >>= 3;
  }
  r.insert("0", 1);
  return r;
}

uint32_t FROMUNIXDATESTR(const Text& s) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < s.size(); ++i) v = v * 8u + (static_cast<uint32_t>(s[i]) - 48u);
  DATETIME dt;
  UNIXTODT(static_cast<int32_t>(v), dt);
  return qzdos::pack_time(dt);
}

int32_t DAYSAGO(const Text& date) {
  return GREGORIANTOJULIAN(qzdos::unpack_time(qzdos::GETDOSDATE())) -
         GREGORIANTOJULIAN(qzdos::unpack_time(qzstring::LONGDATE(date)));
}

bool VALIDDATE(const DATETIME& dt) {
  // The month is checked first because it indexes the table in the next test.
  if (dt.Month < 1 || dt.Month > 12) return false;
  if (dt.Day < 1 || dt.Day > kDaysInMonth[dt.Month - 1]) return false;
  if (dt.Month == 2 && dt.Day == 29 && dt.Year % 4 != 0) return false;
  return true;
}

// -------------------------------------------------------------- bit flags

void SETLFLAG(int32_t& v, uint8_t n, bool on) {
  v = static_cast<int32_t>(set_bit(static_cast<uint32_t>(v), n, on, 32));
}
bool GETLFLAG(int32_t v, uint8_t n) { return get_bit(static_cast<uint32_t>(v), n, 32); }
// The width stops numbers past the end of the value: bit 17 leaves a 16-bit value unchanged
// instead of wrapping to bit 1.
void SETWFLAG(uint16_t& v, uint8_t n, bool on) { v = static_cast<uint16_t>(set_bit(v, n, on, 16)); }
bool GETWFLAG(uint16_t v, uint8_t n) { return get_bit(v, n, 16); }
void SETBFLAG(uint8_t& v, uint8_t n, bool on) { v = static_cast<uint8_t>(set_bit(v, n, on, 8)); }
bool GETBFLAG(uint8_t v, uint8_t n) { return get_bit(v, n, 8); }

void UPDATEWORDFLAG(uint16_t& v, uint16_t mask, bool on) {
  v = static_cast<uint16_t>(on ? (v | mask) : (v & ~mask));
}

}  // namespace norvo::qzmisc
