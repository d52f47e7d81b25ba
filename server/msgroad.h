// The message-base road of the main mode: one message area, named by an
// identifier that does not begin with "P" (the format letter and the area
// path, msgbase/qzopen.h), walked message by message through the message
// object. Each message that is not deleted is counted and shown, its header
// and its area marker line read into a MESHED record, accepted or refused
// like a packet message, and afterwards deleted or marked received as
// KILL_MSG and CHECK_RCVD say (UPDATEMSG). Unlike the packet road it
// changes the area it reads.
//
// An area that cannot be opened ends the run with exit code 4 (after
// "Невозможно открыть базу сообщений, работа прервана" and the log's closing
// stamp). A template that cannot be opened ends the scan: the message in
// hand and those after it stay as they are. A message whose charter could
// not be created or written is neither deleted nor marked, so the next run
// tries it again. The area is closed through its object on every way out.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "helpers/datetime.h"
#include "msgbase/qzmsgabs.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "server/roadcommon.h"
#include "template/usetpl.h"

namespace norvo::mainloop {

// The road over the area that the identifier names.
void MAINLOOPMSOUT(CFGTYPE& cfg, std::string_view ident);

// Deletes the message the area stands on when outcome < KILL_MSG (signed);
// otherwise, with CHECK_RCVD on, marks it received (SETRCVD and REWRITEHDR)
// unless it already is. outcome: 2 not written (already received, or refused
// by the masks), else the state of the charter writer (0 written, 2 not
// written, 128 template unfinished). A deletion or a mark that the object
// reports failed (last_result) is logged with the message number and the
// code, on a line of its own on the road's console (con, when given), and
// counted among the minor errors.
void UPDATEMSG(CFGTYPE& cfg, qzmsgabs::ABSMSGOBJ& msg, int16_t outcome, roadcommon::RoadCon* con = nullptr);

namespace mainloopmsout {

// Walks the open area from its first message (the road without its open
// and close).
void scan_area(CFGTYPE& cfg, qzmsgabs::ABSMSGOBJ& msg);

// Fills rec from the message the area stands on: sender, addressee, subject,
// date; the area tag from the first word after the marker on a line that
// begins with it (the line and the marker both upper-cased for the
// comparison, so a marker configured with lower-case letters matches too);
// the sender's address from a control line MSGID. The text is scanned until
// both are found; a later line replaces an earlier value until then. A line
// after which the text has ended is not examined.
void GETHEDFIELDS(uint16_t width, const Text& marker, qzmsgabs::ABSMSGOBJ& msg, MESHED& rec);

// The date "MM-DD-YY" and the time "HH:MM" (or "HH:MM:SS"); parts that are
// not numbers, or missing, give 0; two-digit years widen with the pivot 80.
void REFDATETIMEMOUT(const Text& date, const Text& time, DATETIME& dt);

// Copies the whole message text into the charter file, wrapped at
// STRING_LENGTH: a control line (first byte 1) shows that byte as "^A" with
// WRITE_WITH_KLUDGES and is dropped without it; the CHANGE_IT entries are
// applied; the empty line after a final line break is written too. False,
// with nothing written, when the object could not read the text whole.
bool WRITENRVTXT(CFGTYPE& cfg, qzmsgabs::ABSMSGOBJ& msg, plat::TextFile& out);

}  // namespace mainloopmsout
}  // namespace norvo::mainloop
