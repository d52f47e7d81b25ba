// FidoNet addresses and the small records and conversions of the
// message-base library: the address type with its parser, its two text
// forms and its comparison, flag texts, access levels, transfer time
// estimates, a name checksum and the library's date records.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "helpers/datetime.h"

namespace norvo::qzglobt {

// A FidoNet address: zone:net/node.point, four unsigned 16-bit fields.
// Stored in files as 8 bytes, the fields in this order, little-endian.
struct ADDRTYPE {
  uint16_t Zone = 0;
  uint16_t Net = 0;
  uint16_t Node = 0;
  uint16_t Point = 0;
};

// The library's date-time: the same six fields in the same order as DATETIME.
struct QZDATETIME {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Min = 0;
  uint16_t Sec = 0;
};

struct QZDATETYPE {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
};

// A security level and a set of 32 flags.
struct SECTYPE {
  uint16_t Level = 0;
  uint32_t Flags = 0;
};

// ----------------------------------------------------------- addresses
// Parses "zone:net/node.point" (an "@domain" is ignored, blanks around the
// parts are allowed). Omitted zone, net or node come from `current`; an
// omitted point is 0. False when the zone, net or node part is not an
// unsigned number (that field then holds 0); a bad point gives point 0 and
// does not fail. Values above 65535 keep their low 16 bits. `result` is
// written in every case; `current` and `result` may be the same record.
bool PARSEADDR(const Text& s, const ADDRTYPE& current, ADDRTYPE& result);
// "zone:net/node", with ".point" when the point is not 0.
Text ADDRSTR(const ADDRTYPE& a);
// "zone:net/node", never the point.
Text POINTLESSADDRSTR(const ADDRTYPE& a);
// All four fields equal.
bool ADDREQUAL(const ADDRTYPE& a, const ADDRTYPE& b);
// True when Zone and Net are both 0 (the library's own definition).
bool ISVALIDADDR(const ADDRTYPE& a);

// ---------------------------------------------------------------- flags
// Eight characters, character k showing bit k-1: "X" set, "-" clear.
Text FLAG2STR(uint8_t b);
// Blanks stripped, padded on the left with "-" to eight characters (or cut
// to eight); character k sets bit k-1 when it is "X" or "x".
uint8_t STR2FLAG(const Text& s);
// Held level at least the required one and every required flag held.
bool ACCESS(const SECTYPE& held, const SECTYPE& required);

// ------------------------------------------------------------ transfers
// Seconds to send `size` bytes: (size * 100 div efficiency) div (rate div 10);
// rate 0 stands for 9600. A rate or efficiency that would divide by zero
// (efficiency 0, rate 1..9) gives 0.
int32_t ESTIMATEXFERTIME(int32_t size, uint16_t rate, uint16_t efficiency);

// --------------------------------------------------------------- checksum
// Register from 0xFFFFFFFF, updated with the length byte, then with each
// character but the last, upper-cased (ASCII); not inverted.
uint32_t NAMECRCCODE(const Text& s);

// ------------------------------------------------------------------ dates
QZDATETIME DT2QZDT(const DATETIME& dt);
DATETIME QZDT2DT(const QZDATETIME& dt);
// Month 1..12 and a day within it (29 February in every fourth year).
bool VALIDQZDATE(const QZDATETIME& dt);
// "MM-DD-YY" to a date; a part that is not a number gives 0; two-digit
// years below 80 are 20yy, the others 19yy.
QZDATETYPE STR2QZD(const Text& s);
// "MM-DD-YY", each part zero-padded to two digits (year modulo 100).
Text QZD2STR(const QZDATETYPE& d);
// The library's build stamp, "24/9/2000 20:04:54".
Text GETCOMPILED();

}  // namespace norvo::qzglobt
