// Charter file naming and the occupancy test of a charter file.
//
// NRV_NAME_TYPE: 1 standard CRC-32 of the upper-cased tag (8 hex digits),
// 2 long name (tag without the LONGBADCHAR characters, upper-cased,
// trailing blanks removed), 3 CRC-32 register of the upper-cased tag,
// 0 and every other value an 8-character name from the dot-parts of the
// tag. The extension NORVO_EXTENSION follows. On a target without long
// names type 2 gives 8-character names.
#pragma once

#include "base/text.h"
#include "server/config.h"

namespace norvo {

namespace filename {
// Removed from the parts of a tag for 8-character names.
inline constexpr char BADCHAR[] = "\\/:*?\"<>|., ";
// Removed from a tag for long names.
inline constexpr char LONGBADCHAR[] = "\\/:*?\"<>|";
// True when the name's base (before the first ".", trailing blanks
// removed) is a DOS device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// CLOCK$), in any case.
bool is_device_name(const Text& name);
}  // namespace filename

// The charter file name (without directory) of an area tag, or "???" when
// no 8-character name can be made or the name would be a device, empty, or
// begin with ".".
Text FILENAME(const CFGTYPE& cfg, const Text& tag);

// Looks at the charter file dir + name before a charter is written:
//   isnew true, busy false: no charter file of that name (missing, cannot
//     be opened, or its first line does not begin with the identifier);
//   both false: the file holds this area's charter;
//   busy true: another area's charter holds the name (logged at level 1).
// The stored tag and the tag given are compared with blanks removed at
// both ends; case counts unless `anycase` (FECHOMOVE, which upper-cases
// every tag, takes a mailed charter of its area in another case as its own).
// With `found`, the name of the file read as the directory spells it, when
// isnew comes back false; empty otherwise.
void TESTNAME(const Text& name, const Text& dir, const Text& ident, const Text& tag, bool& isnew,
              bool& busy, bool anycase = false, Text* found = nullptr);

}  // namespace norvo
