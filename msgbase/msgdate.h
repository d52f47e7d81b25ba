// The date and time of a message being written, as the formats take them
// from the caller: the date "MM-DD-YY" (years 80 to 99 are 19xx, the others
// 20xx) and the time "HH:MM"; the seconds are 0. Fields that hold no number
// are 0; nothing is checked.
#pragma once

#include "base/text.h"
#include "helpers/datetime.h"

namespace norvo::msgdate {

DATETIME written_datetime(const Text& date, const Text& time);

}  // namespace norvo::msgdate
