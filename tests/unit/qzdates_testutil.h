// Small helpers shared by the date and clock tests.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "helpers/datetime.h"

namespace norvo_test {

inline norvo::DATETIME D(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0,
                         uint16_t s = 0) {
  norvo::DATETIME dt;
  dt.Year = y;
  dt.Month = mo;
  dt.Day = d;
  dt.Hour = h;
  dt.Min = mi;
  dt.Sec = s;
  return dt;
}

// Fixes the program's clock ("YYYY-MM-DD HH:MM:SS"); nullptr frees it.
inline void set_clock(const char* value) {
#ifdef _WIN32
  _putenv_s("NORVO_TEST_CLOCK", value ? value : "");
#else
  if (value) setenv("NORVO_TEST_CLOCK", value, 1);
  else unsetenv("NORVO_TEST_CLOCK");
#endif
}

}  // namespace norvo_test
