/*
 * Takes a number apart in one pass from left to right: blanks, sign, base prefix, then digits,
 * with each optional part accepted when its flag is set. Every early return leaves ok false, so a
 * caller must test ok before it uses the magnitude. low16 makes that test itself and gives 0 for a
 * failed scan.
 */
#include "helpers/numscan.h"

namespace norvo::numscan {

namespace {

bool digit_value(unsigned char c, unsigned base, unsigned& d) {
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10u;
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10u;
  else return false;
  return d < base;
}

}  // namespace

Number scan(std::string_view s, const Rules& rules) {
  const unsigned f = rules.flags;
  Number n;
  std::size_t i = 0, end = s.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < end && ((at(i) == ' ' && (f & kLeadBlanks)) || (at(i) == '\t' && (f & kLeadTabs)))) ++i;
  if (f & kTrailBlanks)
    while (end > i && at(end - 1) == ' ') --end;
  if (i < end && ((at(i) == '+' && (f & kPlus)) || (at(i) == '-' && (f & kMinus)))) {
    n.neg = at(i) == '-';
    ++i;
  }
  if (i < end && at(i) == '$' && (f & kHex)) {
    n.base = 16;
    ++i;
  } else if (i < end && at(i) == '%' && (f & kBinary)) {
    n.base = 2;
    ++i;
  }
  if (i >= end) return n;  // no digits
  // The sign picks the limit: under kStr2Long 2147483648 fails, while -2147483648 passes.
  const uint64_t limit = n.neg ? rules.max_neg : rules.max;
  uint64_t v = 0;
  for (; i < end; ++i) {
    unsigned d;
    if (!digit_value(at(i), n.base, d)) return n;
    v = v * n.base + d;  // without a limit it wraps; callers keep low bits
    if (limit != 0 && v > limit) return n;
  }
  n.ok = true;
  n.magnitude = v;
  return n;
}

uint16_t low16(const Number& n) {
  if (!n.ok) return 0;
  // Unsigned subtraction wraps to two's complement: magnitude 1 with neg ends as 0xFFFF.
  const uint64_t v = n.neg ? 0 - n.magnitude : n.magnitude;
  return static_cast<uint16_t>(v & 0xFFFFu);
}

}  // namespace norvo::numscan
