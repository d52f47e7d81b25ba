// The Fido *.MSG message file over memory: the 190-byte header with its
// named offsets, its decoder and encoder through the bounded reader and
// writer, the date-field parser and the month names, the zone and point
// kludge lines and one step of the message line reader. Nothing here
// touches a file, so every rule can be tested and fuzzed on bytes alone;
// msgbase/qzmsgfid.* puts the file around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/text.h"

namespace norvo::fidorec {

// ------------------------------------------------------------------ header
// Text fields are NUL-terminated; numbers are little-endian.
constexpr std::size_t kFromOff = 0;            // sender name, 36 bytes
constexpr std::size_t kToOff = 36;             // addressee name, 36 bytes
constexpr std::size_t kSubjOff = 72;           // subject, 72 bytes
constexpr std::size_t kDateOff = 144;          // date and time text, 20 bytes
constexpr std::size_t kTimesReadOff = 164;     // 16 bits
constexpr std::size_t kDestNodeOff = 166;      // 16 bits
constexpr std::size_t kOrigNodeOff = 168;      // 16 bits
constexpr std::size_t kCostOff = 170;          // 16 bits
constexpr std::size_t kOrigNetOff = 172;       // 16 bits
constexpr std::size_t kDestNetOff = 174;       // 16 bits
constexpr std::size_t kDateWrittenOff = 176;   // packed DOS date-time, 32 bits
constexpr std::size_t kDateArrivedOff = 180;   // packed DOS date-time, 32 bits
constexpr std::size_t kReplyToOff = 184;       // 16 bits
constexpr std::size_t kAttrOff = 186;          // 16 bits: bits 0-7 at 186, 8-15 at 187
constexpr std::size_t kNextReplyOff = 188;     // 16 bits
constexpr std::size_t kHeaderSize = 190;       // the text starts here
static_assert(kNextReplyOff + 2 == kHeaderSize, "the *.MSG header is 190 bytes");
static_assert(kDateOff + 20 == kTimesReadOff && kDateArrivedOff + 4 == kReplyToOff);

// Characters a field holds before its NUL, as read and as written.
constexpr std::size_t kFromMax = 35;
constexpr std::size_t kToMax = 35;
constexpr std::size_t kSubjMax = 71;
constexpr std::size_t kDateMax = 20;  // read: the whole field when it has no NUL

// Attribute bits.
constexpr uint16_t kAttrPrivate = 0x0001;
constexpr uint16_t kAttrCrash = 0x0002;
constexpr uint16_t kAttrReceived = 0x0004;
constexpr uint16_t kAttrSent = 0x0008;
constexpr uint16_t kAttrFileAttached = 0x0010;
constexpr uint16_t kAttrKillSent = 0x0080;
constexpr uint16_t kAttrLocal = 0x0100;
constexpr uint16_t kAttrFileRequest = 0x0800;
constexpr uint16_t kAttrReceiptRequested = 0x1000;
constexpr uint16_t kAttrReturnReceipt = 0x2000;
constexpr uint16_t kAttrAuditRequested = 0x4000;

// The byte of the header that holds an attribute bit, and the bit in it.
constexpr std::size_t attr_byte_offset(uint16_t bit) { return bit & 0xFF ? kAttrOff : kAttrOff + 1; }
constexpr uint8_t attr_byte_mask(uint16_t bit) {
  return static_cast<uint8_t>(bit & 0xFF ? bit & 0xFF : bit >> 8);
}

struct FidoHeader {
  Text from, to, subject;
  Text date;  // the date field up to its NUL (at most 20 characters)
  uint16_t times_read = 0;
  uint16_t dest_node = 0, orig_node = 0;
  uint16_t cost = 0;
  uint16_t orig_net = 0, dest_net = 0;
  uint32_t date_written = 0, date_arrived = 0;
  uint16_t reply_to = 0;
  uint16_t attr = 0;
  uint16_t next_reply = 0;
};

// The 190 bytes of a header, from the start of a message file (one shorter
// than that has no fields: its reader takes the record as zeros).
FidoHeader decode_header(bytes::Record<kHeaderSize> in);
// The 190 bytes of a header: names and subject cut to their capacities,
// each field NUL-padded to its end.
void encode_header(const FidoHeader& h, bytes::RecordOut<kHeaderSize> out);

// Offset of the text end in a whole message file: the first NUL at or after
// offset 190, or the size when there is none (190 or less: no text).
std::size_t text_end(std::string_view file_bytes);

// ---------------------------------------------------------- date and time
// Reads the date field in the forms other programs write it:
// «DD Mon YY  HH:MM:SS», «DD Mon YY HH:MM:SS», «Www DD Mon YY HH:MM» and
// «DD-MM-YYYY HH:MM». On a match, date := "MM-DD-YY" and time := "HH:MM"
// (blanks among them turned into "0") and the result is true; otherwise
// both are left as they were.
bool cvt_date(const Text& field, Text& date, Text& time);

// The month names of the date field: "Jan".."Dec" for 1..12, "???" otherwise;
// and back (case-blind, 0 when none).
Text MONTHSTR(int month);
int MONTHNUM(const Text& name);

// ------------------------------------------------------------ kludge lines
struct ZonePoint {
  uint16_t dest_zone = 0, orig_zone = 0;
  uint16_t dest_point = 0, orig_point = 0;
};
// ^A"INTL dz:dn/dd oz:on/od": the two zones (a part that is not a number,
// or a word without ":", gives zone 0).
void check_zone(const Text& line, ZonePoint& zp);
// ^A"TOPT p" / ^A"FMPT p": a point (a word that is not a number leaves it).
void check_point(const Text& line, ZonePoint& zp);
// A text line without a leading LF and then without a leading ^A: what
// check_zone and check_point look at (lines without the ^A count too).
Text kludge_body(const Text& line);
// check_zone and check_point of kludge_body(line).
void check_line(const Text& line, ZonePoint& zp);
// Decimal digits only, at most 31 bits; false for anything else (no sign,
// no blank, no other base).
bool unsigned_number(std::string_view s, uint32_t& value);

// ------------------------------------------------------------ line reader
// The reader takes the text in blocks of at most this many bytes (never
// past the text end), and cuts lines at this width at most.
constexpr std::size_t kLineBlock = 255;
constexpr unsigned kMaxLineWidth = 254;

struct LineStep {
  Text line;
  std::size_t used = 0;  // bytes of the block taken; the next call starts behind them
  bool wrapped = true;   // the line did not end with a CR
};
// One line from a block taken at the text position. NUL, LF and 141 are
// dropped, CR ends the line, one leading blank is dropped after a wrapped
// line (skip_blank), a full line is cut after its last blank (or, with no
// blank, before the byte that did not fit), and the end of the block ends
// the line as it stands. Width 0 counts as 1 and above 254 as 254.
LineStep read_line(const unsigned char* block, std::size_t n, unsigned width, bool skip_blank);

}  // namespace norvo::fidorec
