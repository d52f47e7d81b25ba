// Buffered read-only file stream (4096-byte buffer). A read that fails sets
// status() and delivers zero bytes in place of the missing ones, so a reader
// sees NUL at the end of the file. The status stays set: every later read
// delivers zeros until reset_status(); seek() moves whatever the status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace norvo::plat {

class BufStream {
 public:
  static constexpr std::size_t kBufSize = 4096;
  BufStream() = default;
  ~BufStream();
  BufStream(const BufStream&) = delete;
  BufStream& operator=(const BufStream&) = delete;

  iocode::IoCode open(std::string_view path);  // read only, deny none; 0 or the code
  void close();
  bool is_open() const { return h_ != kNoHandle; }

  // Reads n bytes at the current position. Missing bytes are zeros and set
  // status() to non-zero.
  void read(void* dst, std::size_t n);
  uint8_t get();  // one byte (0 past the end, status set)
  // The bytes buffered from the current position on, without copying them
  // (the buffer is filled when it holds none): their count, 0 at the end of
  // the file or after a failed read (status set). skip() moves past n of them.
  std::size_t peek(const unsigned char*& p);
  void skip(std::size_t n) { buf_pos_ += n; }
  uint32_t pos() const { return buf_start_ + static_cast<uint32_t>(buf_pos_); }
  void seek(uint32_t pos);
  uint32_t size();
  iocode::IoCode status() const { return status_; }
  void reset_status() { status_ = iocode::kIoOk; }

 private:
  bool fill_at(uint32_t pos);
  Handle h_ = kNoHandle;
  unsigned char buf_[kBufSize];
  std::size_t buf_len_ = 0;
  std::size_t buf_pos_ = 0;
  uint32_t buf_start_ = 0;
  static constexpr uint32_t kUnknownPos = 0xFFFFFFFFu;
  uint32_t file_pos_ = kUnknownPos;  // where the handle stands
  iocode::IoCode status_ = iocode::kIoOk;
};

}  // namespace norvo::plat
