// The date and time of a message being written.
#include "msgbase/msgdate.h"

#include "helpers/datetext.h"

namespace norvo::msgdate {

DATETIME written_datetime(const Text& date, const Text& time) {
  // Hours and minutes only: a time given with seconds is written at :00.
  return datetext::parse(date.view(), time.left(5).view(), numscan::kStr2Long, 80);
}

}  // namespace norvo::msgdate
