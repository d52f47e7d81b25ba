/*
 * Turns a date and a time text into a DATETIME by reading two-character columns at 1, 4 and 7; the
 * separators between them are not looked at.
 */
#include "helpers/datetext.h"

#include <cstdint>

namespace norvo::datetext {

namespace {

// Characters pos..pos+1 (1-based) of s as a number; 0 when none.
int32_t part(std::string_view s, std::size_t pos, const numscan::Rules& rules) {
  if (s.size() < pos) return 0;
  // Two digits read the same by every rule.
  if (s.size() > pos) {
    // A character below '0' wraps to a large unsigned value, so the single test against 10 rejects
    // both sides.
    const unsigned a = static_cast<unsigned char>(s[pos - 1]) - '0', b = static_cast<unsigned char>(s[pos]) - '0';
    if (a < 10 && b < 10) return static_cast<int32_t>(a * 10 + b);
  }
  const numscan::Number n = numscan::scan(s.substr(pos - 1, 2), rules);
  if (!n.ok) return 0;
  const auto v = static_cast<int32_t>(n.magnitude);
  return n.neg ? -v : v;
}

uint16_t low(int32_t v) { return static_cast<uint16_t>(v); }

}  // namespace

DATETIME parse(std::string_view date, std::string_view time, const numscan::Rules& rules, int pivot) {
  DATETIME dt;
  dt.Month = low(part(date, 1, rules));
  dt.Day = low(part(date, 4, rules));
  const int32_t yy = part(date, 7, rules);
  // With pivot 99, 98 becomes 2098 and 99 becomes 1999.
  dt.Year = low(yy < pivot ? 2000 + yy : 1900 + yy);
  dt.Hour = low(part(time, 1, rules));
  dt.Min = low(part(time, 4, rules));
  dt.Sec = low(part(time, 7, rules));
  return dt;
}

}  // namespace norvo::datetext
