// The clock as a packed DOS date-time, the packing itself, and the DOS
// service wrappers of the message-base library.
#pragma once

#include <cstdint>

#include "helpers/datetime.h"

namespace norvo::qzdos {

// Packed DOS date-time: bits 31..25 year - 1980, 24..21 month, 20..16 day,
// 15..11 hour, 10..5 minute, 4..0 second / 2.
// Packing drops an odd second's last bit; a year outside 1980..2107 is
// clamped into that range, every other field is cut to its bit width.
uint32_t pack_time(const DATETIME& dt);
// Each field by its mask, the seconds doubled.
DATETIME unpack_time(uint32_t packed);

// The current local date and time, packed (the seconds are always even).
uint32_t GETDOSDATE();
// The current day of the week, 0 = Sunday.
int16_t GETDOW();
// Exit code of the last program this one started. The program starts none,
// and the targets here have no DOS service for it: always 0.
int16_t GETRESULTCODE();

}  // namespace norvo::qzdos
