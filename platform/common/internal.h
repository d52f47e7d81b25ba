// Internal to the platform layer: portable pieces shared by both variants.
#pragma once

#include "platform/platform.h"

namespace norvo::plat::detail {

// Day of the week (0 = Sunday) of a Gregorian date.
uint16_t day_of_week(int year, int month, int day);

// The clock fixed by NORVO_TEST_CLOCK="YYYY-MM-DD HH:MM:SS" (tests only);
// false when the variable is absent or malformed.
bool fixed_test_clock(ClockTime& c);

// File times set on open handles. A later write would move the time again,
// so each variant sets it once more when the handle is closed. A fixed table
// (no allocation: it must not show in the memory line); when it is full the
// time is only set at once.
void pending_time_set(Handle h, uint32_t packed);
// The time set on the handle; `take` also forgets it (at close).
bool pending_time_get(Handle h, uint32_t& packed, bool take);

// Makes standard output carry bytes unchanged (binary mode on Win32).
void prepare_stdout();

}  // namespace norvo::plat::detail
