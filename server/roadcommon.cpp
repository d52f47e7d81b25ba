// What the two roads of the main mode share.
#include "server/roadcommon.h"

#include <charconv>

#include "helpers/myfunc.h"
#include "helpers/numscan.h"
#include "platform/platform.h"
#include "server/masks.h"

namespace norvo::roadcommon {

std::string right_aligned_count(long n) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  const auto len = static_cast<std::size_t>(r.ptr - digits);
  std::string s(len < 5 ? 5 - len : 0, ' ');
  s.append(digits, len);
  return s;
}

void write_text_line(CFGTYPE& cfg, plat::TextFile& out, Text line, bool control) {
  if (control && cfg.WRITE_WITH_KLUDGES == 0) return;
  const int changes = cfg.CHANGECOUNT > kMaxMasks ? kMaxMasks : cfg.CHANGECOUNT;
  for (int i = 1; i <= changes; ++i) CHANGELINE(cfg.MASKS[i].CHANGEIT, line);
  if (line.size() == 1 && line[0] == 0) return;
  out.writeln(line);
}

Text first_word(const Text& s) {
  // Taken in place: the word begins at the first byte that is not a blank
  // and ends before the next blank; an all-blank text has none.
  std::string_view v = s.view();
  const std::size_t b = v.find_first_not_of(' ');
  if (b == std::string_view::npos) return Text();
  v = v.substr(b);
  return Text(v.substr(0, v.find(' ')));
}

// MSGIDCUT(first_word(rest)), taken from the bytes in place: every message
// of a packet has its MSGID line looked at.
Text msgid_address(const Text& rest) { return msgid_address(rest.view()); }

Text msgid_address(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return Text();
  std::string_view word = s.substr(b);
  word = word.substr(0, word.find(' '));
  const std::size_t at = word.find('@');
  if (at != std::string_view::npos && at >= 1) word = word.substr(0, at);
  return Text(word);
}

uint16_t date_number(const Text& s) { return numscan::low16(numscan::scan(s.view(), numscan::kDateField)); }

uint16_t widen_year(uint16_t yy) { return static_cast<uint16_t>(yy < 80 ? 2000 + yy : 1900 + yy); }

}  // namespace norvo::roadcommon
