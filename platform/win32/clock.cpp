// The clock on Win32: local time from the system.
#include <windows.h>


#include "platform/common/internal.h"
#include "platform/platform.h"

namespace norvo::plat {

namespace sys {
ClockTime now() {
  ClockTime c{};
  SYSTEMTIME st;
  GetLocalTime(&st);
  c.year = st.wYear;
  c.month = st.wMonth;
  c.day = st.wDay;
  c.hour = st.wHour;
  c.min = st.wMinute;
  c.sec = st.wSecond;
  c.hsec = static_cast<uint16_t>(st.wMilliseconds / 10);
  c.dow = st.wDayOfWeek;
  return c;
}

void sleep_ms(unsigned ms) { Sleep(ms); }
}  // namespace sys

}  // namespace norvo::plat
