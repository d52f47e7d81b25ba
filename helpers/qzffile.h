// A file opened for byte-granular random access through one write-back
// buffer. Reads and writes are served from the buffer while they stay
// inside it; the buffer is written back when the position leaves it, when
// it must be refilled, or when the file is closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/text.h"
#include "helpers/qzfile.h"

namespace norvo::qzffile {

class FFILEOBJ {
 public:
  // INIT: a buffer of the given size; nullptr when it cannot be allocated
  // (or the size is 0).
  static std::unique_ptr<FFILEOBJ> INIT(uint16_t bufsize);

  // The virtual operations, in their fixed order.
  virtual ~FFILEOBJ();  // DONE: CLOSEFILE when open (result ignored)
  // Opens the file in the open mode given by mode's low byte (record size
  // 1), creating it empty when it does not exist. A file still open is
  // closed first.
  virtual bool OPENFILE(std::string_view name, uint16_t mode);
  // Writes a dirty buffer back and closes the file; a failed write-back
  // leaves the file open and the buffer dirty. A failed close is false,
  // and the file is closed all the same.
  virtual bool CLOSEFILE();
  // Reads up to count bytes at the position and moves past them; stops at
  // the end of the file (true with done < count). False, ending at once,
  // when the file turns out shorter than this object knew it.
  virtual bool BLKREAD(void* buf, uint16_t count, uint16_t& done);
  // Writes count bytes at the position and moves past them.
  virtual bool BLKWRITE(const void* buf, uint16_t count);
  virtual bool SEEKFILE(int32_t pos);
  virtual bool WRITEBUFFER();
  virtual bool READBUFFER();
  virtual int32_t RAWSIZE();
  virtual int32_t FILEPOS();

  FFILEOBJ(const FFILEOBJ&) = delete;
  FFILEOBJ& operator=(const FFILEOBJ&) = delete;

 protected:
  FFILEOBJ(std::unique_ptr<unsigned char[]> buffer, uint16_t bufsize);

  qzfile::BlockFile file_;
  std::unique_ptr<unsigned char[]> buffer_;
  int32_t buf_start_ = 0;
  uint32_t buf_size_ = 0;
  uint16_t valid_ = 0;
  int32_t file_size_ = 0;
  bool dirty_ = false;
  bool open_ = false;
  int32_t pos_ = 0;
};

}  // namespace norvo::qzffile
