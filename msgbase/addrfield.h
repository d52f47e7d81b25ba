// A FidoNet address stored in a message-base record: zone, net, node and
// point, four unsigned 16-bit fields in this order (8 bytes), read and
// written through the bounded reader and writer.
#pragma once

#include <cstddef>

#include "base/bytes.h"
#include "helpers/qzglobt.h"

namespace norvo::addrfield {

inline qzglobt::ADDRTYPE get(bytes::ByteReader& r, std::size_t off) {
  qzglobt::ADDRTYPE a;
  a.Zone = r.u16_at(off);
  a.Net = r.u16_at(off + 2);
  a.Node = r.u16_at(off + 4);
  a.Point = r.u16_at(off + 6);
  return a;
}

inline void put(bytes::ByteWriter& w, std::size_t off, const qzglobt::ADDRTYPE& a) {
  w.u16_at(off, a.Zone);
  w.u16_at(off + 2, a.Net);
  w.u16_at(off + 4, a.Node);
  w.u16_at(off + 6, a.Point);
}

}  // namespace norvo::addrfield
