// Calendar and Unix-time conversions and bit flags of the message-base
// library.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "helpers/datetime.h"

namespace norvo::qzmisc {

// ----------------------------------------------------------- calendar
// Julian day number of the record's date (time ignored): 2000-01-01 is
// 2451545, 1970-01-01 is 2440588.
int32_t GREGORIANTOJULIAN(const DATETIME& dt);
void JULIANTOGREGORIAN(int32_t jd, int16_t& year, int16_t& month, int16_t& day);
// Unix seconds (signed 32-bit, wrapping) to a date-time and back.
void UNIXTODT(int32_t secs, DATETIME& dt);
int32_t DTTOUNIXDATE(const DATETIME& dt);
int32_t TOUNIXDATE(uint32_t packed);  // of a packed DOS date-time
// Unix seconds of a packed date-time as octal digits with a leading "0"
// ("0" for 0), and the reverse.
Text TOUNIXDATESTR(uint32_t packed);
uint32_t FROMUNIXDATESTR(const Text& s);
// Today's Julian day minus that of a date text "MM-DD-YY" (pivot 80).
int32_t DAYSAGO(const Text& date);
// Month 1..12 and day within it (29 February in every fourth year).
bool VALIDDATE(const DATETIME& dt);

// -------------------------------------------------------------- bit flags
// Bit n counts from 1 (least significant), taken as (n - 1) mod 32, so 0 is
// bit 32; a bit beyond the value's width is ignored on setting and reads False.
void SETLFLAG(int32_t& v, uint8_t n, bool on);
bool GETLFLAG(int32_t v, uint8_t n);
void SETWFLAG(uint16_t& v, uint8_t n, bool on);
bool GETWFLAG(uint16_t v, uint8_t n);
void SETBFLAG(uint8_t& v, uint8_t n, bool on);
bool GETBFLAG(uint8_t v, uint8_t n);
void UPDATEWORDFLAG(uint16_t& v, uint16_t mask, bool on);  // on: v | mask, off: v & ~mask

}  // namespace norvo::qzmisc
