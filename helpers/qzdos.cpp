/*
 * Packs date and time fields into one 32-bit DOS value and splits such a value again; GETDOSDATE
 * sends the platform clock through pack_time.
 */
#include "helpers/qzdos.h"

#include "platform/platform.h"

namespace norvo::qzdos {

uint32_t pack_time(const DATETIME& dt) {
  // The year has 7 bits, and 2107 - 1980 = 127 fills them; unclamped, 1979 would wrap in the
  // unsigned subtraction.
  uint32_t year = dt.Year < 1980 ? 0u : dt.Year > 2107 ? 127u : dt.Year - 1980u;
  return (year << 25) | ((dt.Month & 0x0Fu) << 21) | ((dt.Day & 0x1Fu) << 16) |
         ((dt.Hour & 0x1Fu) << 11) | ((dt.Min & 0x3Fu) << 5) | ((dt.Sec / 2u) & 0x1Fu);
}

DATETIME unpack_time(uint32_t packed) {
  DATETIME dt;
  dt.Year = static_cast<uint16_t>(1980 + (packed >> 25));
  dt.Month = static_cast<uint16_t>((packed >> 21) & 0x0F);
  dt.Day = static_cast<uint16_t>((packed >> 16) & 0x1F);
  dt.Hour = static_cast<uint16_t>((packed >> 11) & 0x1F);
  dt.Min = static_cast<uint16_t>((packed >> 5) & 0x3F);
  // Second 45 was packed as 22 and comes back as 44.
  dt.Sec = static_cast<uint16_t>((packed & 0x1F) * 2);
  return dt;
}

uint32_t GETDOSDATE() {
  plat::ClockTime c = plat::now();
  DATETIME dt;
  dt.Year = c.year;
  dt.Month = c.month;
  dt.Day = c.day;
  dt.Hour = c.hour;
  dt.Min = c.min;
  dt.Sec = c.sec;
  return pack_time(dt);
}

int16_t GETDOW() { return static_cast<int16_t>(plat::now().dow); }

int16_t GETRESULTCODE() { return 0; }

}  // namespace norvo::qzdos
