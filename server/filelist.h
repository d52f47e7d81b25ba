// Upkeep of the file list (Files.BBS of the charter directory) and of the
// FAQ server's list and configuration files. Each routine adds its line only
// when no line of the file begins with the same key, compared without regard
// to ASCII case: the file name in Files.BBS, the whole area tag (followed by
// a blank or the line's end) in the FAQ-server files. So the routines can be
// called for every charter stored. They report nothing to their callers:
// errors are logged and counted in COUNT[kCountMinorErrors] here.
//
// An append is all or nothing: it goes out in the system's append mode, a
// last line without a line end is ended first, and a write that fails
// part-way is cut off again. The look for the line and its append are one
// step, in the turn of the file's appenders, which a sort or a cut of the
// file holds too from its read to its replace: runs that overlap add each
// line once and lose none. A file that is missing is built in a temporary
// file and put in place only when complete.
//
// The keys of each file are remembered between calls of one run and trusted
// only while the file keeps the size, time and last bytes seen, so a run
// that stores many charters reads each list once.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace norvo {

struct CFGTYPE;
struct MESHED;

// The text padded with blanks to the width when shorter, otherwise the text
// followed by one blank (never cut).
Text ADDSPACE(const Text& s, uint16_t width);

// Adds «name padded to 13» + " " + AREATAG to charter directory + Files.BBS
// when UPDATE_FILES.BBS is set and the name is not listed yet.
void FILESUPDATE(CFGTYPE& cfg, const Text& name, const MESHED& rec);

// Adds the area's line to REAL_LIST_FILE and then to REAL_CONFIG_FILE when
// UPDATE_FAQ_SERVER_CONFIG is set; a missing file is created from its header
// file, and a header file that cannot be read switches the upkeep off for
// the rest of the run. A tag with a byte below 33 or starting with "%" gets
// no FAQ-server line (logged and counted).
void FAQUPDATE(CFGTYPE& cfg, const Text& name, const MESHED& rec);

// The error reporters: log "Возникла ошибка n ..." and count it.
void FILESUPDATE_EX2(CFGTYPE& cfg, uint8_t code);
void FAQUPDATE_EX2(CFGTYPE& cfg, uint8_t code);

// A FAQ-server line: the sample with {AREA}, {FILE}, {SFILE}, {PFILE},
// {SPFILE}, {MNAME}, {MADDR}, {COMM} and {EXTRA} replaced, each at its first
// place in the sample (never inside a value already put in). tag is the
// text for {AREA} before padding.
Text faq_make_line(const CFGTYPE& cfg, const Text& sample, const Text& tag, const Text& name,
                   const MESHED& rec);

// True when the tag may go into the FAQ-server files (no byte below 33, not
// starting with "%").
bool faq_tag_ok(const Text& tag);

// Forgets the remembered keys of all three files (after a sort or a cut
// rewrote them, or in tests).
void forget_list_keys();

}  // namespace norvo
