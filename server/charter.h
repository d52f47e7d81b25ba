// Charter acceptance and writing, shared by both roads of the main mode,
// and the template loop that the other template users reuse.
//
// Calling order of both roads for a message that TESTHED accepts (outcome
// 255), packaged in store_charter:
//   1. echo-list lookup unless a mask macro already made it;
//   2. state := 0, the template TPL_FILE opened for reading (when it cannot
//      be: "Нет доступа к темплейту!" at level 2, no charter is written);
//   3. WRITENRVHED with state 0;
//   4. state 128: the road writes the message text into the open charter
//      file, then WRITENRVHED again with state 128;
//   5. the template closed.
//
// The charter file is written as a temporary file created exclusively in
// the charter directory; it replaces the old charter only after it was
// written and closed without error (at "@CLOSE", or at the end of the
// template). On failure the old charter stays and the temporary file is
// removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "template/usetpl.h"

namespace norvo {

// ------------------------------------------------------- the template loop
namespace charter {

// What ended one run of template_loop.
enum class TplStop : uint8_t {
  End,          // the end of the template
  TextMarker,   // a line holding "@TEXT" (when asked for)
  CloseMarker,  // a line holding "@CLOSE" (when asked for)
};

// Which marker lines stop the loop (combine with |).
enum : uint8_t { kStopNone = 0, kStopText = 1, kStopClose = 2 };

// Runs the template from where it stands. Each line (up to 255 characters;
// the rest of a longer line is skipped) is treated by the first case that
// applies:
//   - its first character is ";": a comment, nothing is written;
//   - with kStopText, the upper-cased line holds "@TEXT": stop (TextMarker);
//   - with kStopClose, the upper-cased line holds "@CLOSE": stop (CloseMarker);
//   - an "@IF" line: a false condition skips the block up to and including
//     its "@END"; any other condition drops just the "@IF" line;
//   - an empty line is written as an empty line; any other line is expanded
//     against rec and written unless the expansion is empty.
// The stopping line is not written; it is handed back in `line`. Lines
// skipped in a false block are never tested for the markers.
TplStop template_loop(plat::TextFile& tpl, plat::TextFile& out, const MESHED& rec, uint8_t stops,
                      Text& line);

// One template line that is neither a comment nor a marker line: an "@IF"
// line decides its block (a false one is skipped up to and including its
// "@END"), an empty line is written as an empty line, any other line is
// expanded and written unless the expansion is empty. (The file-echo loop
// uses it for its "@TEXT" line after copying the file's text.)
void template_line(plat::TextFile& tpl, plat::TextFile& out, const MESHED& rec, const Text& line);

// Puts the closed temporary file tmp in the place of target (both in one
// directory) in one step, keeping the spelling of an existing target.
// False when the new file could not be put in place; tmp is then removed
// and target is as it was.
bool replace_file_with(const std::string& tmp, const std::string& target);

// The upper-cased line holds "@TEXT" / "@CLOSE" anywhere.
bool has_text_marker(const Text& line);
bool has_close_marker(const Text& line);

// Cuts an area tag from the network at its first byte below 32 (CR, LF,
// TAB and other control bytes), so that it cannot add lines to the files
// it is written into.
Text clean_tag(const Text& tag);
// The length clean_tag leaves of the tag.
std::size_t clean_tag_length(const Text& tag);

}  // namespace charter

// ------------------------------------------------------ the charter file
// The charter file of one message, open for writing between the first and
// the last call of WRITENRVHED.
struct NrvFile {
  plat::TextFile file;  // the new charter (a temporary file), or after "@CLOSE" the null device
  std::string tmpname;  // the temporary file while it is written (empty when none is left)
  std::string target;   // the charter file it becomes (charter directory + name)
  bool closed = false;  // "@CLOSE" has already put the charter in place
  bool failed = false;  // state 2 because the charter could not be created or written
  bool existed = false; // the priority check found the charter file
};

namespace mainloop {

// States of WRITENRVHED.
enum : uint8_t {
  kStateStart = 0,   // on entry: start a new charter; on return: complete
  kStateNone = 2,    // on return: nothing (more) was written
  kStateText = 128,  // on return: write the message text, then call again
};

// Outcomes of TESTHED.
enum : uint8_t { kOutMasked = 1, kOutPassed = 2, kOutStore = 255 };

// Decides whether the message is a charter to store: 255 (FILENAME and
// ISNEW set), 1 refused by a mask, 2 passed over (no area, no file name,
// the file belongs to another area). The area tag is first cut at its
// first control byte (charter::clean_tag).
void TESTHED(CFGTYPE& cfg, MESHED& rec, uint8_t& outcome);

// The priority check (state 0) and the writing through WRITENRVHEDTPL, as
// the state byte says (STATE_*).
void WRITENRVHED(CFGTYPE& cfg, MESHED& rec, NrvFile& nrv, uint8_t& state, plat::TextFile& tpl);

namespace writenrvhed {
// Creates the charter file (state 0 only) and runs the template loop.
void WRITENRVHEDTPL(CFGTYPE& cfg, MESHED& rec, NrvFile& nrv, uint8_t& state, plat::TextFile& tpl);
}  // namespace writenrvhed

// The calling order for an accepted message. writetext copies the message
// text into the open charter file (called at most once); when it reports
// that the text could not be read whole (false), the new charter is given
// up (the one stored before stays) with state 2 and writefailed set. False
// when the
// template cannot be opened (logged; nothing written). state receives the
// state of the last WRITENRVHED call; tplclose the result code of closing
// the template; writefailed, when given, whether that state 2 means that the
// charter file could not be created or written (not that a stored charter
// has priority).
bool store_charter(CFGTYPE& cfg, MESHED& rec, uint8_t& state, int& tplclose,
                   const std::function<bool(plat::TextFile&)>& writetext,
                   bool* writefailed = nullptr);

}  // namespace mainloop
}  // namespace norvo
