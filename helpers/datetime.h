// DATETIME: a date and time as six unsigned 16-bit fields. No time zone is
// kept or applied anywhere. The packed DOS date-time (date in the high word,
// time in the low word, two-second steps) is converted by qzdos::pack_time and
// qzdos::unpack_time (helpers/qzdos.h).
#pragma once

#include <cstdint>

namespace norvo {

struct DATETIME {
  uint16_t Year = 0;   // four digits, e.g. 2000
  uint16_t Month = 0;  // 1..12
  uint16_t Day = 0;    // 1..31
  uint16_t Hour = 0;   // 0..23
  uint16_t Min = 0;    // 0..59
  uint16_t Sec = 0;    // 0..59
  friend bool operator==(const DATETIME&, const DATETIME&) = default;
};

}  // namespace norvo
