// What the two roads of the main mode share: the console lines of their
// progress, the copy rule of one message text line into the charter file,
// the address word of an MSGID control line, and the numbers of a date text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/platform.h"
#include "platform/textfile.h"
#include "server/config.h"

namespace norvo::roadcommon {

// The console lines of a road, each rewritten in place for every item.
struct RoadCon : plat::ConProgress {
  int pktline = 1;   // the packet line (packet road)
  int msgline = 1;   // the message (progress) line
  bool pending = false;  // the item's console line holds text and no line end yet
};

// A count right-aligned in five columns (wider counts are shown whole).
std::string right_aligned_count(long n);

// Writes one line of a message text into the charter file: a control line
// (control, shown beginning with "^A") only with WRITE_WITH_KLUDGES; every
// CHANGE_IT entry applied in order; a line that a replacement turned into a
// single NUL is left out; every other line, empty ones included, is written.
void write_text_line(CFGTYPE& cfg, plat::TextFile& out, Text line, bool control);

// The first word of a text (leading blanks removed, up to the first blank),
// without blanks around it.
Text first_word(const Text& s);

// The sender's address of an MSGID control line, given the rest of the line
// behind its marker: the first word, cut before an "@" that is not its
// first character.
Text msgid_address(const Text& rest);
Text msgid_address(std::string_view rest);

// A part of a date or time text read as an unsigned decimal number (leading
// blanks allowed); anything else, or nothing, gives 0.
uint16_t date_number(const Text& s);

// A two-digit year widened with the pivot 80: 00-79 are 2000-2079, 80-99
// are 1980-1999.
uint16_t widen_year(uint16_t yy);

}  // namespace norvo::roadcommon
