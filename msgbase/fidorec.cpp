// The Fido *.MSG message file over memory.
#include "msgbase/fidorec.h"

#include <array>
#include <cstring>

#include "base/bytes.h"
#include "helpers/numscan.h"
#include "helpers/qzstring.h"
#include "msgbase/msgtext.h"

namespace norvo::fidorec {

using bytes::ByteReader;
using bytes::ByteWriter;

FidoHeader decode_header(bytes::Record<kHeaderSize> in) {
  ByteReader r(in);
  FidoHeader h;
  h.from = r.asciiz_at(kFromOff, kFromMax);
  h.to = r.asciiz_at(kToOff, kToMax);
  h.subject = r.asciiz_at(kSubjOff, kSubjMax);
  h.date = r.asciiz_at(kDateOff, kDateMax);
  h.times_read = r.u16_at(kTimesReadOff);
  h.dest_node = r.u16_at(kDestNodeOff);
  h.orig_node = r.u16_at(kOrigNodeOff);
  h.cost = r.u16_at(kCostOff);
  h.orig_net = r.u16_at(kOrigNetOff);
  h.dest_net = r.u16_at(kDestNetOff);
  h.date_written = r.u32_at(kDateWrittenOff);
  h.date_arrived = r.u32_at(kDateArrivedOff);
  h.reply_to = r.u16_at(kReplyToOff);
  h.attr = r.u16_at(kAttrOff);
  h.next_reply = r.u16_at(kNextReplyOff);
  return h;
}

void encode_header(const FidoHeader& h, bytes::RecordOut<kHeaderSize> out) {
  ByteWriter w(out);
  // Each text field keeps room for its NUL.
  w.asciiz_at(kFromOff, kFromMax + 1, h.from.view().substr(0, kFromMax));
  w.asciiz_at(kToOff, kToMax + 1, h.to.view().substr(0, kToMax));
  w.asciiz_at(kSubjOff, kSubjMax + 1, h.subject.view().substr(0, kSubjMax));
  w.asciiz_at(kDateOff, kDateMax, h.date.view().substr(0, kDateMax - 1));
  w.u16_at(kTimesReadOff, h.times_read);
  w.u16_at(kDestNodeOff, h.dest_node);
  w.u16_at(kOrigNodeOff, h.orig_node);
  w.u16_at(kCostOff, h.cost);
  w.u16_at(kOrigNetOff, h.orig_net);
  w.u16_at(kDestNetOff, h.dest_net);
  w.u32_at(kDateWrittenOff, h.date_written);
  w.u32_at(kDateArrivedOff, h.date_arrived);
  w.u16_at(kReplyToOff, h.reply_to);
  w.u16_at(kAttrOff, h.attr);
  w.u16_at(kNextReplyOff, h.next_reply);
}

std::size_t text_end(std::string_view file_bytes) {
  if (file_bytes.size() <= kHeaderSize) return file_bytes.size();
  std::size_t p = file_bytes.find('\0', kHeaderSize);
  return p == std::string_view::npos ? file_bytes.size() : p;
}

// ---------------------------------------------------------- date and time

Text MONTHSTR(int month) {
  static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return (month >= 1 && month <= 12) ? Text(kNames[month - 1]) : Text("???");
}

int MONTHNUM(const Text& name) {
  static const char* const kNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  Text up = qzstring::UPPER(name);
  for (int i = 0; i < 12; ++i)
    if (up.view() == kNames[i]) return i + 1;
  return 0;
}

namespace {

// The month of a date field in two digits ("00" when the name is unknown).
Text month_digits(const Text& name) {
  int m = MONTHNUM(name);
  Text r;
  r += static_cast<unsigned char>('0' + m / 10);
  r += static_cast<unsigned char>('0' + m % 10);
  return r;
}

Text blanks_to_zeros(Text s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == ' ') s.set(i, '0');
  return s;
}

}  // namespace

bool cvt_date(const Text& field, Text& date, Text& time) {
  const Text s = qzstring::PADRIGHT(field, ' ', 20);
  Text d, t;
  if (s.at1(3) == ' ' && s.at1(11) == ' ') {
    t = s.copy(12, 5);
    d = month_digits(s.copy(4, 3)) + "-" + s.copy(1, 2) + "-" + s.copy(8, 2);
  } else if (s.at1(3) == ' ') {
    t = s.copy(11, 5);
    d = month_digits(s.copy(4, 3)) + "-" + s.copy(1, 2) + "-" + s.copy(8, 2);
  } else if (s.at1(4) == ' ') {
    t = s.copy(15, 5);
    d = month_digits(s.copy(8, 3)) + "-" + s.copy(5, 2) + "-" + s.copy(12, 2);
  } else if (s.at1(3) == '-') {
    t = s.copy(12, 5);
    d = s.copy(4, 3) + s.copy(1, 3) + s.copy(9, 2);
  } else {
    return false;
  }
  date = blanks_to_zeros(d);
  time = blanks_to_zeros(t);
  return date.size() == 8 && time.size() == 5;
}

// ------------------------------------------------------------ kludge lines

bool unsigned_number(std::string_view s, uint32_t& value) {
  const numscan::Number n = numscan::scan(s, numscan::kMsgNumber);
  if (n.ok) value = static_cast<uint32_t>(n.magnitude);
  return n.ok;
}

namespace {

// Whether the first four characters of a line, upper-cased, are `kw`
// (four upper-case letters).
bool keyword_is(const Text& line, std::string_view kw) {
  return line.size() >= 4 && qzstring::same_upper(line.view().substr(0, 4), kw.substr(0, 4));
}

Text word(const Text& line, int16_t n) { return qzstring::STRIPBOTH(qzstring::EXTRACTWORD(line, n), ' '); }

// The zone of an address word: the number before its first ":".
uint16_t zone_of(const Text& w) {
  int colon = w.pos(':');
  uint32_t v = 0;
  if (colon == 0 || !unsigned_number(w.left(colon - 1).view(), v)) return 0;
  return static_cast<uint16_t>(v);
}

}  // namespace

void check_zone(const Text& line, ZonePoint& zp) {
  if (!keyword_is(line, "INTL")) return;
  zp.dest_zone = zone_of(word(line, 2));
  zp.orig_zone = zone_of(word(line, 3));
}

void check_point(const Text& line, ZonePoint& zp) {
  uint16_t* target = keyword_is(line, "TOPT")   ? &zp.dest_point
                     : keyword_is(line, "FMPT") ? &zp.orig_point
                                                : nullptr;
  if (!target) return;
  uint32_t v = 0;
  if (unsigned_number(word(line, 2).view(), v)) *target = static_cast<uint16_t>(v);
}

Text kludge_body(const Text& line) {
  Text rest = line;
  if (!rest.empty() && rest[0] == 10) rest = rest.from(2);
  if (!rest.empty() && rest[0] == 1) rest = rest.from(2);
  return rest;
}

void check_line(const Text& line, ZonePoint& zp) {
  const Text rest = kludge_body(line);
  check_zone(rest, zp);
  check_point(rest, zp);
}

// ------------------------------------------------------------ line reader

LineStep read_line(const unsigned char* block, std::size_t n, unsigned width, bool skip_blank) {
  msgtext::Cursor c;
  c.wrapped = skip_blank;
  LineStep st;
  st.line = msgtext::fido_line(block, n < kLineBlock ? n : kLineBlock, width, c);
  st.used = c.pos;
  st.wrapped = c.wrapped;
  return st;
}

}  // namespace norvo::fidorec
