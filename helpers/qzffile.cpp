// The buffered random-access file.
#include "helpers/qzffile.h"

#include <cstring>
#include <new>

#include "base/iocode.h"

namespace norvo::qzffile {

std::unique_ptr<FFILEOBJ> FFILEOBJ::INIT(uint16_t bufsize) {
  if (bufsize == 0) return nullptr;  // a buffer that holds nothing cannot move on
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[bufsize]);
  if (!buf) return nullptr;
  FFILEOBJ* f = new (std::nothrow) FFILEOBJ(std::move(buf), bufsize);
  return std::unique_ptr<FFILEOBJ>(f);
}

FFILEOBJ::FFILEOBJ(std::unique_ptr<unsigned char[]> buffer, uint16_t bufsize)
    : buffer_(std::move(buffer)), buf_size_(bufsize) {}

FFILEOBJ::~FFILEOBJ() {
  if (open_) CLOSEFILE();
}

bool FFILEOBJ::OPENFILE(std::string_view name, uint16_t mode) {
  if (open_ && !CLOSEFILE()) return false;
  if (!qzfile::FILEEXIST(name) && qzfile::SAVEFILE(name, nullptr, 0) != iocode::kIoOk) return false;
  qzfile::SHASSIGN(file_, name);
  file_.mode = static_cast<uint8_t>(mode & 0xFF);
  open_ = qzfile::SHRESET(file_, 1);
  pos_ = 0;
  buf_start_ = 0;
  valid_ = 0;
  dirty_ = false;
  file_size_ = RAWSIZE();
  return open_;
}

bool FFILEOBJ::CLOSEFILE() {
  bool r = true;
  if (dirty_) r = WRITEBUFFER();
  if (r) {
    r = qzfile::SHCLOSEFILE(file_) == iocode::kIoOk;
    open_ = false;  // the handle is gone even when its close failed
  }
  return r;
}

bool FFILEOBJ::BLKREAD(void* buf, uint16_t count, uint16_t& done) {
  auto* dst = static_cast<unsigned char*>(buf);
  done = 0;
  bool r = SEEKFILE(pos_);
  while (done < count && r) {
    if (valid_ == 0) {
      r = READBUFFER();
      // Nothing came although the file should hold more: another program
      // shortened it. End here rather than ask again and again.
      if (!r || (valid_ == 0 && pos_ < file_size_)) return false;
    }
    int32_t n = static_cast<int32_t>(count - done);
    int32_t avail = static_cast<int32_t>(valid_) - (pos_ - buf_start_);
    if (avail < 0) avail = 0;
    if (avail < n) n = avail;
    if (n > 0) {
      std::memcpy(dst + done, buffer_.get() + (pos_ - buf_start_), static_cast<std::size_t>(n));
      done = static_cast<uint16_t>(done + n);
    }
    r = SEEKFILE(pos_ + n);
    if (pos_ >= file_size_) count = done;  // the read ends at the end of the file
  }
  return r;
}

bool FFILEOBJ::BLKWRITE(const void* buf, uint16_t count) {
  const auto* src = static_cast<const unsigned char*>(buf);
  uint16_t written = 0;
  bool r = open_;
  while (written < count && r) {
    int32_t n = static_cast<int32_t>(count - written);
    int32_t at = pos_ - buf_start_;
    if (pos_ >= file_size_) {
      int64_t want = static_cast<int64_t>(at) + n;
      if (want < valid_) want = valid_;
      if (want > static_cast<int64_t>(buf_size_)) want = buf_size_;
      valid_ = static_cast<uint16_t>(want);
    }
    int32_t avail = static_cast<int32_t>(valid_) - at;
    if (avail < 0) avail = 0;
    if (avail < n) n = avail;
    if (n > 0) {
      std::memcpy(buffer_.get() + at, src + written, static_cast<std::size_t>(n));
      written = static_cast<uint16_t>(written + n);
      dirty_ = true;
    }
    r = SEEKFILE(pos_ + n);
    if (r && valid_ == 0) {
      if (static_cast<uint32_t>(count - written) < buf_size_) {
        // Fill first, so that a partial overwrite keeps the file's other bytes.
        r = READBUFFER();
        if (r && valid_ == 0 && pos_ < file_size_) r = false;  // the file was shortened meanwhile
      } else {
        valid_ = static_cast<uint16_t>(buf_size_);  // the whole buffer is overwritten
      }
    }
  }
  return r;
}

bool FFILEOBJ::SEEKFILE(int32_t p) {
  bool r = open_;
  const int64_t start = buf_start_, valid = valid_, cap = buf_size_;
  if (p >= start && p <= start + valid - 1) {
    pos_ = p;
  } else if (p >= start && p < start + cap - 1 && p >= file_size_ && start + valid >= file_size_) {
    // Appending: the buffer grows over the end of the file. It holds the
    // file's bytes up to its end, so the gap it grows over lies beyond the
    // end and is zeros.
    pos_ = p;
    int64_t want = p - start;
    if (want > valid) {
      std::memset(buffer_.get() + valid, 0, static_cast<std::size_t>(want - valid));
      valid_ = static_cast<uint16_t>(want);
    }
  } else {
    if (dirty_ && valid_ > 0) r = WRITEBUFFER();
    // The buffer moves on even when the write-back failed: its bytes are dropped.
    buf_start_ = p;
    pos_ = p;
    valid_ = 0;
    dirty_ = false;
  }
  return r;
}

bool FFILEOBJ::WRITEBUFFER() {
  bool ok = qzfile::SHSEEKFILE(file_, buf_start_) && qzfile::SHWRITE(file_, buffer_.get(), valid_);
  if (ok) {
    if (buf_start_ + static_cast<int32_t>(valid_) > file_size_) file_size_ = buf_start_ + valid_;
    dirty_ = false;
  }
  return ok;
}

bool FFILEOBJ::READBUFFER() {
  if (dirty_) WRITEBUFFER();
  if (!qzfile::SHSEEKFILE(file_, buf_start_)) return false;
  if (RAWSIZE() <= buf_start_) {
    valid_ = 0;
    return true;
  }
  uint16_t got = 0;
  bool ok = qzfile::SHREAD(file_, buffer_.get(), static_cast<uint16_t>(buf_size_), got);
  valid_ = ok ? got : 0;
  if (ok) dirty_ = false;
  return ok;
}

int32_t FFILEOBJ::RAWSIZE() {
  int32_t sz = 0;
  if (qzfile::file_size(file_, sz) != iocode::kIoOk) sz = 0;
  return sz;
}

int32_t FFILEOBJ::FILEPOS() { return pos_; }

}  // namespace norvo::qzffile
