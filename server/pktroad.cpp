// The packet road of the main mode (MAINLOOPPKT).
#include "server/pktroad.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/myfunc.h"
#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "server/charter.h"
#include "server/log.h"
#include "server/masks.h"
#include "server/roadcommon.h"

namespace norvo {

namespace {

using roadcommon::right_aligned_count;
using roadcommon::RoadCon;

// The packet header (58 bytes) and the fields read of it; the header of a
// packed message (14 bytes) begins with its type.
constexpr std::size_t kPktHdrSize = 58;
constexpr std::size_t kPktOrigNode = 0, kPktDestNode = 2, kPktType = 18, kPktOrigNet = 20, kPktDestNet = 22;
constexpr std::size_t kPktOrigZone = 46, kPktDestZone = 48, kPktOrigPoint = 50, kPktDestPoint = 52;
constexpr std::size_t kMsgHdrSize = 14, kMsgType = 0, kMsgTypeSize = 2;
constexpr uint16_t kPacketType = 2;  // the type of the packet and of each packed message

std::string packet_address(bytes::Record<kPktHdrSize> h, std::size_t zone, std::size_t net, std::size_t node,
                           std::size_t point) {
  bytes::ByteReader r(h);
  return std::to_string(r.u16_at(zone)) + ":" + std::to_string(r.u16_at(net)) + "/" +
         std::to_string(r.u16_at(node)) + "." + std::to_string(r.u16_at(point));
}

// Pascal-style Copy of a view: count bytes from a 1-based position.
std::string_view field_at(std::string_view s, std::size_t pos, std::size_t count) {
  return s.substr(pos - 1 < s.size() ? pos - 1 : s.size(), count);  // never a null view
}

}  // namespace

namespace mainloop {
namespace mainlooppkt {

namespace getmsghdr {

namespace {

uint16_t MONTHNUM(std::string_view s) {
  static constexpr std::string_view kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (s == kMonthNames[i]) return static_cast<uint16_t>(i + 1);
  return 0;
}

// The number of the two characters at a 1-based position; two digits (as a
// packet's date text has them) are read at once.
uint16_t date_field(std::string_view s, std::size_t pos) {
  const std::string_view two = field_at(s, pos, 2);
  if (two.size() == 2 && two[0] >= '0' && two[0] <= '9' && two[1] >= '0' && two[1] <= '9')
    return static_cast<uint16_t>((two[0] - '0') * 10 + (two[1] - '0'));
  return roadcommon::date_number(Text(two));
}

}  // namespace

uint16_t MONTH2NUM(const Text& s) { return MONTHNUM(s.view()); }

void REFDATETIMEMOUT(std::string_view s, DATETIME& dt) {
  dt.Day = date_field(s, 1);
  dt.Month = MONTHNUM(field_at(s, 4, 3));
  dt.Year = roadcommon::widen_year(date_field(s, 8));
  dt.Hour = date_field(s, 12);
  dt.Min = date_field(s, 15);
  dt.Sec = date_field(s, 18);
}

void REFDATETIMEMOUT(const Text& s, DATETIME& dt) { REFDATETIMEMOUT(s.view(), dt); }

}  // namespace getmsghdr

bool WRITEPKTHDR(plat::BufStream& f, RoadCon& con) {
  const std::string kBadPacketText = cp866("Не правильный пакет");
  unsigned char h[kPktHdrSize];
  f.read(h, sizeof h);
  if (bytes::ByteReader(h).u16_at(kPktType) != kPacketType) {
    plat::con_writeln(kBadPacketText);
    con.endline();
    return false;
  }
  if (f.status() == iocode::kIoOk) {
    plat::con_writeln(packet_address(h, kPktOrigZone, kPktOrigNet, kPktOrigNode, kPktOrigPoint) + " -> " +
                      packet_address(h, kPktDestZone, kPktDestNet, kPktDestNode, kPktDestPoint));
    con.line_ended();
  }
  con.msgline = plat::con_line();
  return true;
}

void SKIPBADPKT(plat::BufStream& f, uint32_t size) {
  unsigned char buf[512];
  while (f.status() == iocode::kIoOk) {
    const uint32_t p = f.pos();
    if (p >= size) {  // no NUL before the end: the stream fails here
      f.get();
      return;
    }
    std::size_t n = size - p < sizeof buf ? size - p : sizeof buf;
    f.read(buf, n);
    if (f.status() != iocode::kIoOk) return;
    const void* z = std::memchr(buf, 0, n);
    if (z != nullptr) {
      f.seek(p + static_cast<uint32_t>(static_cast<const unsigned char*>(z) - buf) + 1);
      return;
    }
  }
}

void skip_text(plat::BufStream& f, const PktMsg& m) {
  if (!m.text_ended) f.seek(m.text_end + 1);
}

// Finds the NUL that ends the text, from the stream's position on; False
// when the file ends first (the stream's status is then set).
bool find_text_end(plat::BufStream& f, uint32_t& at) {
  for (;;) {
    const unsigned char* p = nullptr;
    const std::size_t n = f.peek(p);
    if (n == 0) return false;
    const void* z = std::memchr(p, 0, n);
    if (z != nullptr) {
      at = f.pos() + static_cast<uint32_t>(static_cast<const unsigned char*>(z) - p);
      return true;
    }
    f.skip(n);
  }
}

namespace {

constexpr std::string_view kMsgidMark = "^AMSGID:";

bool is_msgid(const char* chars, std::size_t n) {
  return n >= kMsgidMark.size() && qzstring::same_upper(std::string_view(chars, kMsgidMark.size()), kMsgidMark);
}

}  // namespace

bool scan_msgid(uint16_t maxlen, plat::BufStream& f, Text& line) {
  const int width = myfunc::wrap_limit(maxlen);
  for (;;) {
    const unsigned char* p = nullptr;
    const std::size_t n = f.peek(p);
    if (n == 0) {  // the file has ended (the status is set)
      line.clear();
      return true;
    }
    // Each line whose end (CR or NUL) is in the buffer and that READSTRING
    // would not wrap is looked at in place; any other line is read by
    // READSTRING itself.
    const unsigned char* const end = p + n;
    const unsigned char* q = p;
    for (;;) {
      const unsigned char* stop = myfunc::line_end(q, end);
      if (stop == end || !myfunc::line_fits(q, stop, width)) break;
      if (*stop == 0) {  // the text ends with this line
        f.skip(static_cast<std::size_t>(stop + 1 - p));
        line.clear();
        return true;
      }
      char head[kMsgidMark.size()];
      if (is_msgid(head, myfunc::line_chars(q, stop, head, sizeof head))) {
        line.clear();
        myfunc::append_line(q, stop, line);
        f.skip(static_cast<std::size_t>(stop + 1 - p));
        return false;
      }
      q = stop + 1;
    }
    f.skip(static_cast<std::size_t>(q - p));
    if (q == end) continue;  // the next line begins in the next buffer
    if (myfunc::READSTRING(maxlen, f, line)) return true;
    if (qzstring::UPPER(line.left(8)) == Text(kMsgidMark)) return false;
  }
}

namespace {

// Reads up to the next 14-byte message header of type 2, the stream left
// behind it; false when the stream fails first. A damaged entry is passed
// over: when only its type is wrong, its four strings and its text end at
// the next five NULs and a message follows them; otherwise every place
// behind a NUL from the damaged entry on is tried in turn, so a good
// message behind it is not lost.
bool next_message_header(plat::BufStream& f, uint32_t size) {
  unsigned char h[kMsgHdrSize];
  bool searching = false;
  for (;;) {
    const uint32_t p = f.pos();
    f.read(h, sizeof h);
    if (f.status() != iocode::kIoOk) return false;
    if (bytes::ByteReader(h).u16_at(kMsgType) == kPacketType) return true;
    if (!searching) {
      searching = true;
      for (int k = 0; k < 5 && f.status() == iocode::kIoOk; ++k) SKIPBADPKT(f, size);
      if (f.status() == iocode::kIoOk) {
        const uint32_t q = f.pos();
        unsigned char t[kMsgTypeSize];
        f.read(t, sizeof t);
        if (f.status() == iocode::kIoOk && bytes::ByteReader(t).u16_at(0) == kPacketType) {
          f.seek(q);
          continue;
        }
      }
      f.reset_status();
    }
    f.seek(p);
    SKIPBADPKT(f, size);
  }
}

// From the start of the second text line (the stream's position): notes
// where the text goes on, scans it for the MSGID address (into rec) and
// finds where it ends. The area line's reader consumed the byte that ended
// it: when that was the NUL, the message has no further text and nothing
// more of it is read.
void scan_text(CFGTYPE& cfg, plat::BufStream& f, MESHED& rec, PktMsg& m) {
  const uint32_t textpos = f.pos();
  m.text_pos = textpos;
  f.seek(textpos - 1);
  m.text_ended = f.get() == 0;
  if (m.text_ended) return;
  Text line;
  const bool ended = scan_msgid(cfg.STRING_LENGTH, f, line);
  if (!ended) rec.FROMADDR = roadcommon::msgid_address(field_at(line.view(), 9, Text::kMax));
  // The text must end with its NUL inside the file: a message cut short
  // (a packet still arriving, or written to a full disk) is incomplete.
  // The stream is left where it stands; the text is read or skipped from
  // the positions noted.
  if (ended && f.status() == iocode::kIoOk)
    m.text_end = f.pos() - 1;
  else
    m.incomplete = f.status() != iocode::kIoOk || !find_text_end(f, m.text_end);
  if (m.incomplete) m.text_end = m.size;  // skipping it ends the packet
}

}  // namespace

bool GETMSGHDR(CFGTYPE& cfg, plat::BufStream& f, MESHED& rec, PktMsg& m) {
  rec.ELISTINF = 0;
  rec.ECHOLIST = ECHOLIST();
  rec.FROMADDR.clear();
  rec.FECHO = 0;
  m.text_ended = false;
  m.incomplete = false;
  if (!next_message_header(f, m.size)) return false;

  char date[79], to[79], from[79], subj[79], area[79];
  myfunc::READSTRZ(f, date, 78);
  myfunc::READSTRZ(f, to, 78);
  if (f.status() != iocode::kIoOk) return false;
  myfunc::READSTRZ(f, from, 78);
  myfunc::READSTRZ(f, subj, 78);
  if (f.status() != iocode::kIoOk) return false;
  myfunc::READSTRZN(f, area, 78);
  if (f.status() != iocode::kIoOk) return false;
  scan_text(cfg, f, rec, m);

  // Each field is put in place (no temporary text value to copy).
  auto put = [](Text& t, std::string_view s) {
    t.clear();
    t.append(s);
  };
  put(rec.FROMNAME, from);
  put(rec.TONAME, to);
  put(rec.SUBJECT, subj);
  const std::string_view arealine(area);  // the tag behind "AREA:"
  put(rec.AREATAG, arealine.substr(arealine.size() > 5 ? 5 : arealine.size()));
  getmsghdr::REFDATETIMEMOUT(std::string_view(date), rec.MSGDATE);
  return true;
}

void WRITENRVTXT(CFGTYPE& cfg, plat::BufStream& f, plat::TextFile& out, const PktMsg& m) {
  if (m.text_ended || m.incomplete) return;
  f.seek(m.text_pos);
  Text line;
  for (;;) {
    const bool end = myfunc::READSTRING(cfg.STRING_LENGTH, f, line);
    // The text's last line is written also when the NUL follows it without
    // a carriage return; after a final carriage return nothing is left.
    if (end && line.empty()) break;
    roadcommon::write_text_line(cfg, out, line, line.left(2) == "^A");
    if (end) break;
  }
}

}  // namespace mainlooppkt

void MAINLOOPPKT(CFGTYPE& cfg, std::string_view packets) {
  using namespace mainlooppkt;
  const Text kLookingText(cp866("Просматриваю "));
  const Text kIncompleteText(cp866("Письмо не окончено (пакет обрезан или ещё принимается), оставлено до следующего запуска"));
  std::string dir(packets);  // a path: never cut
  if (!dir.empty() && !plat::is_sep(static_cast<unsigned char>(dir.back()))) dir += plat::path_sep();

  std::vector<plat::DirEntry> pkts;
  plat::find_files(dir + "*.PKT", plat::kAttrArchive, pkts);
  RoadCon con;
  con.pktline = plat::con_line();

  for (const auto& e : pkts) {
    std::string name = e.name;
    if (name.size() < 13) name.append(13 - name.size(), ' ');
    con.item(con.pktline, std::string(kLookingText.view()) + name);
    con.msgline = con.pktline + 1;

    plat::BufStream f;
    if (f.open(dir + e.name) != iocode::kIoOk) {
      con.endline();
      continue;
    }
    if (!WRITEPKTHDR(f, con)) continue;
    PktMsg m;
    m.size = f.size();
    MESHED rec;
    while (GETMSGHDR(cfg, f, rec, m)) {
      if (m.incomplete) {
        // Nothing of it is stored; a later run finds it whole.
        con.finish();
        LOGPRINTLN(1, kIncompleteText);
        ++cfg.COUNT[kCountMinorErrors];
        break;
      }
      ++cfg.COUNT[kCountProcessed];
      con.item(con.msgline, right_aligned_count(cfg.COUNT[kCountProcessed]) + " ");
      uint8_t outcome = 0;
      TESTHED(cfg, rec, outcome);
      if (outcome != kOutStore) {
        // A message passed over with an area was reported by a logged line,
        // which has ended the item's console line.
        if (outcome == kOutPassed && !rec.AREATAG.empty()) con.line_ended();
        skip_text(f, m);
        continue;
      }
      con.endline();
      bool copied = false;
      uint8_t state = kStateStart;
      int tplclose = 0;
      store_charter(cfg, rec, state, tplclose, [&](plat::TextFile& out) {
        WRITENRVTXT(cfg, f, out, m);
        copied = true;
        return true;
      });
      if (!copied) skip_text(f, m);
    }
  }
  con.finish();
}

}  // namespace mainloop
}  // namespace norvo
