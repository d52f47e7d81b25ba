// The date and time of a message being written.
#include "msgbase/msgdate.h"

#include "helpers/qzstring.h"

namespace norvo::msgdate {

DATETIME written_datetime(const Text& date, const Text& time) {
  DATETIME dt;
  int32_t yy = qzstring::STR2LONG(date.copy(7, 2));
  dt.Year = static_cast<uint16_t>(yy > 79 ? yy + 1900 : yy + 2000);
  dt.Month = static_cast<uint16_t>(qzstring::STR2LONG(date.copy(1, 2)));
  dt.Day = static_cast<uint16_t>(qzstring::STR2LONG(date.copy(4, 2)));
  dt.Hour = static_cast<uint16_t>(qzstring::STR2LONG(time.copy(1, 2)));
  dt.Min = static_cast<uint16_t>(qzstring::STR2LONG(time.copy(4, 2)));
  dt.Sec = 0;
  return dt;
}

}  // namespace norvo::msgdate
