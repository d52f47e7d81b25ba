// FidoNet addresses and the small conversions of the message-base library.
#include "helpers/qzglobt.h"

#include "helpers/crc32.h"
#include "helpers/datetext.h"
#include "helpers/numscan.h"
#include "helpers/qzmisc.h"
#include "helpers/qzstring.h"

namespace norvo::qzglobt {
namespace {

// An unsigned decimal number of one address part: digits only, at least
// one; the value keeps its low 16 bits.
bool part_number(const Text& s, uint16_t& v) {
  // The scan result is stored before ok is looked at, so v is written on failure too; PARSEADDR
  // relies on that when it ignores the result for the point.
  const numscan::Number n = numscan::scan(s.view(), numscan::kAddressPart);
  v = numscan::low16(n);
  return n.ok;
}

Text strip(const Text& s) { return qzstring::STRIPBOTH(s, ' '); }

Text decimal(uint16_t v) { return qzstring::LONG2STR(v); }

// DATETIME and QZDATETIME hold the same six fields in the same order.
template <typename To, typename From>
To same_fields(const From& d) {
  // Copied field by field because the two records are separate types; a field added to one must be
  // added here as well.
  To r;
  r.Year = d.Year;
  r.Month = d.Month;
  r.Day = d.Day;
  r.Hour = d.Hour;
  r.Min = d.Min;
  r.Sec = d.Sec;
  return r;
}

}  // namespace

bool PARSEADDR(const Text& s, const ADDRTYPE& current, ADDRTYPE& result) {
  const ADDRTYPE cur = current;  // read before result is written (may alias)
  ADDRTYPE r;
  bool failed = false;
  Text t = strip(qzstring::UPPER(s));
  int p = t.pos('@');
  if (p > 0) t = t.left(p - 1);

  // The parts are peeled off in turn: zone and net from the front, then the point from the back,
  // and what remains is the node. "2:5020/100.7" leaves "5020/100.7", then "100.7", then "100". A
  // failed part does not stop the parse, so the later fields are still filled in.
  p = t.pos(':');
  if (p > 0) {
    if (!part_number(strip(t.left(p - 1)), r.Zone)) failed = true;
    t = t.from(p + 1);
  } else {
    r.Zone = cur.Zone;
  }
  p = t.pos('/');
  if (p > 0) {
    if (!part_number(strip(t.left(p - 1)), r.Net)) failed = true;
    t = t.from(p + 1);
  } else {
    r.Net = cur.Net;
  }
  p = t.pos('.');
  if (p > 0) {
    part_number(strip(t.from(p + 1)), r.Point);  // a bad point is 0, no failure
    t = t.left(p - 1);
  } else {
    r.Point = 0;
  }
  t = strip(t);
  // An empty rest is an omitted node and no error: ".5" means point 5 of the current node, while
  // an empty text gives the current node with point 0.
  if (t.empty()) {
    r.Node = cur.Node;
  } else if (!part_number(t, r.Node)) {
    failed = true;
  }
  result = r;
  return !failed;
}

Text POINTLESSADDRSTR(const ADDRTYPE& a) {
  return decimal(a.Zone) + ":" + decimal(a.Net) + "/" + decimal(a.Node);
}

Text ADDRSTR(const ADDRTYPE& a) {
  Text r = POINTLESSADDRSTR(a);
  if (a.Point != 0) r += "." + decimal(a.Point);
  return r;
}

bool ADDREQUAL(const ADDRTYPE& a, const ADDRTYPE& b) {
  return a.Zone == b.Zone && a.Net == b.Net && a.Node == b.Node && a.Point == b.Point;
}

bool ISVALIDADDR(const ADDRTYPE& a) { return a.Zone == 0 && a.Net == 0; }

Text FLAG2STR(uint8_t b) {
  Text r;
  // The lowest bit comes first, the reverse of ordinary binary notation: 0x05 gives "X-X-----".
  for (int k = 0; k < 8; ++k) r += (b >> k) & 1 ? 'X' : '-';
  return r;
}

uint8_t STR2FLAG(const Text& s) {
  // Padding on the left moves a short text towards the high bits: "X" becomes "-------X" and sets
  // bit 7, giving 0x80. Only a text of the full eight characters reads back as FLAG2STR wrote it.
  Text t = qzstring::PADLEFT(strip(s), '-', 8);
  uint8_t r = 0;
  for (int k = 1; k <= 8; ++k) {
    unsigned char c = t.at1(k);
    if (c == 'X' || c == 'x') r = static_cast<uint8_t>(r | (1u << (k - 1)));
  }
  return r;
}

bool ACCESS(const SECTYPE& held, const SECTYPE& required) {
  // Masking with the required flags ignores extra ones held; with no flags required, the level
  // alone decides.
  return held.Level >= required.Level && (held.Flags & required.Flags) == required.Flags;
}

int32_t ESTIMATEXFERTIME(int32_t size, uint16_t rate, uint16_t efficiency) {
  int64_t divisor = rate == 0 ? 960 : rate / 10;
  if (efficiency == 0 || divisor == 0) return 0;
  // Multiplied in 64 bits, since size * 100 passes the 32-bit range from about 21 million bytes.
  // For 96000 bytes at rate 9600 and efficiency 50 this is 192000 / 960 = 200 seconds.
  int64_t t = (static_cast<int64_t>(size) * 100 / efficiency) / divisor;
  return static_cast<int32_t>(t);
}

uint32_t NAMECRCCODE(const Text& s) {
  uint32_t crc = crc32::UPDC32(static_cast<uint8_t>(s.size()), 0xFFFFFFFFu);
  // The bound is i + 1 < size() because size() - 1 would wrap round for an empty text, which
  // contributes just its length byte.
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    unsigned char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    crc = crc32::UPDC32(c, crc);
  }
  return crc;
}

QZDATETIME DT2QZDT(const DATETIME& dt) { return same_fields<QZDATETIME>(dt); }

DATETIME QZDT2DT(const QZDATETIME& dt) { return same_fields<DATETIME>(dt); }

bool VALIDQZDATE(const QZDATETIME& dt) { return qzmisc::VALIDDATE(QZDT2DT(dt)); }

QZDATETYPE STR2QZD(const Text& s) {
  const DATETIME dt = datetext::parse(s.view(), std::string_view(), numscan::kStr2Long, 80);
  QZDATETYPE d;
  d.Month = dt.Month;
  d.Day = dt.Day;
  d.Year = dt.Year;
  return d;
}

Text QZD2STR(const QZDATETYPE& d) {
  // The year is reduced modulo 100 before it gets here because PADLEFT keeps the first characters
  // of a text that is too long: 1999 would come out as "19".
  auto two = [](uint32_t v) { return qzstring::PADLEFT(qzstring::LONG2STR(static_cast<int32_t>(v)), '0', 2); };
  return two(d.Month) + "-" + two(d.Day) + "-" + two(d.Year % 100u);
}

Text GETCOMPILED() { return "24/9/2000 20:04:54"; }

}  // namespace norvo::qzglobt
