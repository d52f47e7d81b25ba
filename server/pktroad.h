// The packet road of the main mode (MAINLOOPPKT): every *.PKT of one
// directory, read message by message, each message accepted or refused and
// an accepted one written as its area's charter.
//
// Packets are only read, never changed. Layout (little-endian):
//   header, 58 bytes: 0 origin node, 2 destination node, 18 packet type
//     (must be 2), 20 origin net, 22 destination net, 46 origin zone,
//     48 destination zone, 50 origin point, 52 destination point;
//   each packed message: 2 type (2), 12 nodes/nets/attribute/cost, then
//     NUL-terminated date and time ("dd Mmm yy  hh:mm:ss"), addressee,
//     sender, subject and text; the text's first line is "AREA:" + tag;
//   the packet ends where a 14-byte message header can no longer be read.
#pragma once

#include <string_view>

#include <cstdint>

#include "base/text.h"
#include "helpers/datetime.h"
#include "platform/stream.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "server/roadcommon.h"
#include "template/usetpl.h"

namespace norvo {
namespace mainloop {

// Where the reader stands in the message in hand.
struct PktMsg {
  uint32_t size = 0;        // size of the packet in bytes
  bool text_ended = false;  // the text ended with the area line (its NUL is read)
  bool incomplete = false;  // the file ends before the NUL that ends the text
  uint32_t text_pos = 0;    // where the text after the area line begins
  uint32_t text_end = 0;    // where the NUL that ends the text stands (the size when incomplete)
};

// The packet road over every *.PKT of the directory (the identifier
// without its "P", whole).
void MAINLOOPPKT(CFGTYPE& cfg, std::string_view dir);

namespace mainlooppkt {

// Reads the 58-byte packet header and shows its addresses on the console
// ("z:n/f.p -> z:n/f.p"); false (after "Не правильный пакет") when the
// packet type is not 2. con: the road's console lines (the message line
// is set to the line after the header's).
bool WRITEPKTHDR(plat::BufStream& f, roadcommon::RoadCon& con);

// Reads the next message's header and area line into rec and scans its
// text for the MSGID address; the stream is left at the start of the
// second text line. False when the packet holds no further message. A
// damaged entry (message type not 2) is passed over: when only its type is
// wrong it is skipped whole, otherwise the reader looks for the next message
// behind each following NUL.
bool GETMSGHDR(CFGTYPE& cfg, plat::BufStream& f, MESHED& rec, PktMsg& m);

// Reads the text's lines from the stream's position on, split as READSTRING
// splits them (the line width maxlen), up to its first MSGID control line
// (a line beginning "^AMSGID:", case-blind): false with that line in `line`
// and the stream behind it; true when the text ends first, the stream
// behind the NUL that ends it (or failed: the status is set). Lines are
// looked at inside the stream's buffer where they lie whole in it.
bool scan_msgid(uint16_t maxlen, plat::BufStream& f, Text& line);

// Reads bytes up to and including the next NUL, or until the stream fails
// (size: the packet's size).
void SKIPBADPKT(plat::BufStream& f, uint32_t size);
// Skips the rest of the message text (nothing when it has ended already).
void skip_text(plat::BufStream& f, const PktMsg& m);

// Copies the rest of the message text into the charter file: control lines
// ("^A") only with WRITE_WITH_KLUDGES, every CHANGE_IT entry applied, lines
// that a replacement emptied left out; the last line is written also when
// the NUL follows it without a carriage return.
void WRITENRVTXT(CFGTYPE& cfg, plat::BufStream& f, plat::TextFile& out, const PktMsg& m);

namespace getmsghdr {
// "dd Mmm yy  hh:mm:ss" (1-based positions 1-2, 4-6, 8-9, 12-13, 15-16,
// 18-19); a part that is not a number gives 0; two-digit years widen with
// the pivot 80 (00-79 are 2000-2079, 80-99 are 1980-1999).
void REFDATETIMEMOUT(const Text& s, DATETIME& dt);
void REFDATETIMEMOUT(std::string_view s, DATETIME& dt);
// "Jan" 1 ... "Dec" 12, compared exactly; 0 for any other text.
uint16_t MONTH2NUM(const Text& s);
}  // namespace getmsghdr

}  // namespace mainlooppkt
}  // namespace mainloop
}  // namespace norvo
