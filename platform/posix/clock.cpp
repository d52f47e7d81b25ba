// The clock and the packed DOS date-time on POSIX.
#include <time.h>

#include <cerrno>

#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/posix/errors.h"

namespace norvo::plat {

namespace sys {
// Calendar fields come from the thread's cached conversion, hundredths from the fresh reading, so
// calls within one second still advance.
ClockTime now() {
  ClockTime c{};
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // The local time of a second is worked out once (a run asks for the
  // time with every charter).
  thread_local time_t last_sec = static_cast<time_t>(-1);
  thread_local struct tm last_tm {};
  if (ts.tv_sec != last_sec) {
    ::localtime_r(&ts.tv_sec, &last_tm);
    last_sec = ts.tv_sec;
  }
  const struct tm& tm = last_tm;
  c.year = static_cast<uint16_t>(tm.tm_year + 1900);
  c.month = static_cast<uint16_t>(tm.tm_mon + 1);
  c.day = static_cast<uint16_t>(tm.tm_mday);
  c.hour = static_cast<uint16_t>(tm.tm_hour);
  c.min = static_cast<uint16_t>(tm.tm_min);
  // A leap second (60) is folded into 59.
  c.sec = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  c.hsec = static_cast<uint16_t>(ts.tv_nsec / 10000000);
  c.dow = static_cast<uint16_t>(tm.tm_wday);
  return c;
}

void sleep_ms(unsigned ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // On a signal nanosleep leaves the remaining time in ts, so the loop sleeps only the rest.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
}  // namespace sys

namespace posix {

uint32_t dos_time_from_unix(std::time_t t) {
  struct tm tm;
  // tm_year counts from 1900, so 80 is 1980, where the seven-bit year field starts; a failed
  // conversion lands here too.
  if (!::localtime_r(&t, &tm) || tm.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1980-01-01
  if (tm.tm_year > 207) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  // 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 0x586F.
  uint32_t date = static_cast<uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  // Halving loses odd seconds: 31 is stored as 15 and reads back as 30.
  uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | sec / 2);
  return date << 16 | time;
}

// Fields are not range-checked; mktime normalizes them, so packed 0 (month 0, day 0) becomes
// 1979-11-30.
std::time_t unix_from_dos_time(uint32_t packed) {
  struct tm tm {};
  uint32_t date = packed >> 16, time = packed & 0xFFFF;
  tm.tm_year = static_cast<int>((date >> 9) + 80);
  tm.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  tm.tm_mday = static_cast<int>(date & 31);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 63);
  tm.tm_sec = static_cast<int>((time & 31) * 2);
  // Lets mktime decide whether summer time applies; the zero from initialization would declare
  // standard time.
  tm.tm_isdst = -1;
  return ::mktime(&tm);
}

}  // namespace posix
}  // namespace norvo::plat
