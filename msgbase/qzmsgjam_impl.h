// What the two halves of the JAM object share beside its class: the reading
// side (msgbase/qzmsgjam.cpp) and the writing side
// (msgbase/qzmsgjam_write.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "base/bytes.h"
#include "helpers/qzfile.h"
#include "msgbase/jamrec.h"

namespace norvo::qzmsgjam::detail {

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
constexpr uint8_t kSoftCR = 141;
constexpr uint8_t kCtrlA = 1;

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// The counters of the base header, changed without signed overflow: the
// modification counter wraps round as an unsigned count does; the count of
// messages never goes below 0 nor beyond the largest count.
inline int32_t bumped(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u); }
inline int32_t one_more(int32_t v) { return v < kInt32Max ? v + 1 : v; }
inline int32_t one_less(int32_t v) { return v > 0 ? v - 1 : 0; }

// Binds a path to a block file, opens the existing file read/write deny
// none with the record size: the I/O result.
inline uint16_t open_existing(qzfile::BlockFile& f, const std::string& name, uint16_t recsize) {
  if (!qzfile::SHASSIGN(f, name)) return qzfile::QZFILEERROR;
  f.mode = qzfile::kModeRwDenyNone;
  qzfile::SHRESET(f, recsize);
  return qzfile::QZFILEERROR;
}

// Reads exactly count records at the record position: 0, the I/O result, or
// 100 when fewer came.
inline uint16_t read_at(qzfile::BlockFile& f, int32_t pos, void* buf, uint16_t count, uint16_t& got) {
  got = 0;
  uint16_t rc = qzfile::file_seek(f, pos);
  if (rc != 0) return rc;
  if (!qzfile::SHREAD(f, buf, count, got)) return qzfile::QZFILEERROR;
  return 0;
}

// The message header at the start of `got` bytes read from the header
// file; false, and an empty header, when they do not hold it whole.
inline bool header_of(const unsigned char* buf, std::size_t got, jamrec::JamHdrRecord& h) {
  bytes::ByteReader r(buf, got);
  h = jamrec::decode_msghdr(r.record_at<jamrec::kMsgHdrSize>(0));
  return r.ok();
}

}  // namespace norvo::qzmsgjam::detail
