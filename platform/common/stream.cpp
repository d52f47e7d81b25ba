// The buffered read-only stream. Once a read has failed (end of file passed
// or an error), status() stays set and every further read delivers zeros,
// until reset_status(); seek() moves the position whatever the status.
#include "platform/stream.h"

#include <cstring>

namespace norvo::plat {

using namespace iocode;

BufStream::~BufStream() { close(); }

IoCode BufStream::open(std::string_view path) {
  close();
  status_ = kIoOk;
  buf_len_ = buf_pos_ = 0;
  buf_start_ = 0;
  Handle h;
  IoCode rc = plat::open(path, Access::Read, Share::DenyNone, h);
  if (rc != kIoOk) {
    status_ = rc;
    return rc;
  }
  h_ = h;
  file_pos_ = 0;
  return kIoOk;
}

void BufStream::close() {
  if (h_ != kNoHandle) plat::close(h_);
  h_ = kNoHandle;
  buf_len_ = buf_pos_ = 0;
  buf_start_ = 0;
  file_pos_ = kUnknownPos;
}

// Fills the buffer with the bytes from `pos` on; false when none came.
bool BufStream::fill_at(uint32_t pos) {
  buf_start_ = pos;
  buf_pos_ = 0;
  buf_len_ = 0;
  if (h_ == kNoHandle) {
    status_ = kIoFileNotOpen;
    return false;
  }
  // The handle is moved only when it does not stand there already (a
  // sequential read needs no seek).
  IoCode rc = file_pos_ == pos ? kIoOk : plat::seek(h_, pos);
  std::size_t got = 0;
  if (rc == kIoOk) rc = plat::read(h_, buf_, kBufSize, got);
  if (rc != kIoOk) {
    status_ = rc;
    file_pos_ = kUnknownPos;
    return false;
  }
  file_pos_ = pos + static_cast<uint32_t>(got);
  buf_len_ = got;
  if (got == 0) {
    status_ = kIoReadPastEnd;
    return false;
  }
  return true;
}

void BufStream::read(void* dst, std::size_t n) {
  auto* out = static_cast<unsigned char*>(dst);
  if (status_ == kIoOk && n <= buf_len_ - buf_pos_) {
    std::memcpy(out, buf_ + buf_pos_, n);
    buf_pos_ += n;
    return;
  }
  while (n > 0) {
    if (status_ != kIoOk) {
      std::memset(out, 0, n);
      return;
    }
    if (buf_pos_ >= buf_len_ && !fill_at(pos())) continue;
    std::size_t take = buf_len_ - buf_pos_;
    if (take > n) take = n;
    std::memcpy(out, buf_ + buf_pos_, take);
    buf_pos_ += take;
    out += take;
    n -= take;
  }
}

uint8_t BufStream::get() {
  if (status_ == kIoOk && buf_pos_ < buf_len_) return buf_[buf_pos_++];
  uint8_t b;
  read(&b, 1);
  return b;
}

std::size_t BufStream::peek(const unsigned char*& p) {
  p = buf_ + buf_pos_;
  if (status_ != kIoOk) return 0;
  if (buf_pos_ >= buf_len_ && !fill_at(pos())) return 0;
  p = buf_ + buf_pos_;
  return buf_len_ - buf_pos_;
}

void BufStream::seek(uint32_t p) {
  if (p >= buf_start_ && p - buf_start_ <= buf_len_) {
    buf_pos_ = p - buf_start_;
  } else {
    buf_start_ = p;
    buf_pos_ = buf_len_ = 0;
  }
}

uint32_t BufStream::size() {
  if (h_ == kNoHandle) {
    if (status_ == kIoOk) status_ = kIoFileNotOpen;
    return 0;
  }
  uint32_t s = 0;
  IoCode rc = plat::size(h_, s);
  if (rc != kIoOk && status_ == kIoOk) status_ = rc;
  return s;
}

}  // namespace norvo::plat
