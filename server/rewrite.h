// The REWRITE and REIDENT modes over the charter directory: every ordinary
// file named "*" + NORVO_EXTENSION whose first line is the identifier line
// AREA_IDENT + area tag.
//
// REWRITE [KILL|NEW] gives every charter file the name its tag has under the
// current naming type, settles collisions between two files of one area by
// the option, erases files that are not charter files and rebuilds Files.BBS
// and the FAQ-server files from scratch. A collision with another area's
// charter never erases either file, and a file that cannot take its new name
// keeps its old one unless a charter of its own area already holds the new
// name.
//
// REIDENT [search text] cuts an old identifier off the first line (the
// search text, or everything up to the first ":") and writes AREA_IDENT in
// its place, through the temporary file "Norvo.tmp" of the charter
// directory.
//
// REWRITELOOP and REIDENTLOOP are declared in server/modes.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "server/config.h"

namespace norvo {

namespace rewriteloop {
enum : uint8_t { kOptNone = 0, kOptKill = 1, kOptNew = 2 };
// The option of the command line (args()[0] is the mode word): exactly one
// further argument, upper-cased, "KILL" or "NEW".
uint8_t rewrite_option(const std::vector<std::string>& args);
// True when two identifier-line tags name the same area (equal when
// upper-cased with blanks removed at both ends).
bool same_area(const Text& a, const Text& b);
}  // namespace rewriteloop

// True when the first line begins with AREA_IDENT (compared upper-cased);
// tag receives the rest of the line without its trailing blanks.
bool ident_tag(const CFGTYPE& cfg, const Text& line, Text& tag);

namespace reidentloop {
// The search text: the arguments from the second on joined with one blank,
// blanks removed at both ends, then one pair of enclosing quotes removed.
Text search_text(const std::vector<std::string>& args);
// How many characters of the first line are the old identifier: with a
// non-empty search text its length when the line begins with it (the line's
// characters upper-cased, the search text as given), else the position of
// the first ":"; 0 when nothing can be cut.
int cut_length(const Text& line, const Text& search);
}  // namespace reidentloop

}  // namespace norvo
