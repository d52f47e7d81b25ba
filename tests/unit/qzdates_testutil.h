// Small helpers shared by the date and clock tests.
#pragma once

#include <cstdint>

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

}  // namespace norvo_test
