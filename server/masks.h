// Message masks (FIND_IT / SKIP_IT) and line replacement (CHANGE_IT).
//
// A header mask is five comma fields compared with FROMNAME, TONAME,
// SUBJECT, AREATAG (COMPAREFIELD) and FROMADDR (COMPAREADDR). Fields may
// start with prefix characters: "!" negate, "~" substring, "`" prefix,
// "^" case-blind (ASCII letters only). Macros in header fields: "{##AREA}",
// "{##MNAME}", "{##MADDR}" (from the area's echo-list entry, looked up at
// most once per message) and "{AREA}" (the message's area tag).
//
// A CHANGE_IT entry is a pattern (same prefixes) and a replacement text.
// Nothing here writes to the console or the log.
#pragma once

#include <array>

#include "base/text.h"
#include "server/config.h"
#include "template/usetpl.h"

namespace norvo {

// Flags of the prefix characters, in this order.
enum : int { kAdvNegate = 0, kAdvSubstr = 1, kAdvPrefix = 2, kAdvCaseBlind = 3 };
using AdvFlags = std::array<bool, 4>;

// True when all five fields of the mask match the message. May fill
// rec.ECHOLIST and rec.ELISTINF (through the "{##" macros).
bool TESTMASK(CFGTYPE& cfg, const Text& mask, MESHED& rec);

namespace testmask {
// The field with its macros replaced (first occurrence of each), cut at 255.
Text CHMACRO(CFGTYPE& cfg, const Text& field, MESHED& rec);
}  // namespace testmask

// One header field against one mask field.
bool COMPAREFIELD(const Text& value, const Text& pattern);
// The sender's address against the address mask ("*" or empty: any).
bool COMPAREADDR(const Text& address, const Text& pattern);
// Takes the prefix characters off the front of the pattern and sets the
// flags (negate, substring, prefix, case-blind).
void GETADVCHAR(Text& pattern, AdvFlags& flags);

// Applies one CHANGE_IT entry to one text line. A line that becomes empty
// is a line of one NUL (the text writers leave such a line out).
void CHANGELINE(const Text& entry, Text& line);

}  // namespace norvo
