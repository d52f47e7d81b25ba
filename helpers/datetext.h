// The one reader of the date and time texts the message bases hand over and
// take: the date "MM-DD-YY" and the time "HH:MM" or "HH:MM:SS". Characters
// 1-2, 4-5 and 7-8 of each are read as numbers by the caller's rules (the
// routines differ there, numscan.h names them); a part that is no number,
// or is missing, gives 0. The two-digit year is widened with the caller's
// pivot: below it 20yy, from it on 19yy.
#pragma once

#include <string_view>

#include "helpers/datetime.h"
#include "helpers/numscan.h"

namespace norvo::datetext {

DATETIME parse(std::string_view date, std::string_view time, const numscan::Rules& rules, int pivot);

}  // namespace norvo::datetext
