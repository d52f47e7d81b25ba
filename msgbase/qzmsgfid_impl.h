// What the two halves of the Fido *.MSG object share beside its class: the
// reading side (msgbase/qzmsgfid.cpp) and the writing side
// (msgbase/qzmsgfid_write.cpp) work on one state block through one buffered
// file.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "base/iocode.h"
#include "helpers/qzffile.h"
#include "helpers/qzfile.h"
#include "msgbase/qzmsgfid.h"
#include "platform/platform.h"

namespace norvo::qzmsgfid {

namespace detail {

constexpr uint8_t kSOH = 1;
constexpr uint8_t kFileMode = qzfile::kModeRwDenyNone;

}  // namespace detail

// The buffered file with the two opens the message area needs beside the
// create-when-missing one: an existing file only (a message another
// program removed is never created again), and a new temporary file whose
// handle is kept from its exclusive creation.
class MsgFile : public qzffile::FFILEOBJ {
 public:
  static std::unique_ptr<MsgFile> make(uint16_t size) {
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[size]);
    if (!buf) return nullptr;
    return std::unique_ptr<MsgFile>(new (std::nothrow) MsgFile(std::move(buf), size));
  }

  // The file is read at once into the buffer: a file shorter than the
  // buffer tells its size by the read, so only a longer one is asked for it.
  bool open_existing(const std::string& name, uint8_t mode) {
    if (open_ && !CLOSEFILE()) return false;
    qzfile::SHASSIGN(file_, name);
    file_.mode = mode;
    open_ = qzfile::SHRESET(file_, 1);
    reset_buffer();
    file_size_ = 0;
    if (!open_) return false;
    uint16_t got = 0;
    if (!qzfile::SHREAD(file_, buffer_.get(), static_cast<uint16_t>(buf_size_), got)) {
      file_size_ = RAWSIZE();
      handle_pos_ = -1;
      return true;  // read again, and failing, by the reads that want the bytes
    }
    valid_ = got;
    handle_pos_ = got;
    file_size_ = got < buf_size_ ? got : RAWSIZE();
    return true;
  }

  // 0 or the I/O code of the creation; name receives the full path.
  uint16_t create_temp(const std::string& dir, uint8_t mode, std::string& name) {
    if (open_ && !CLOSEFILE()) return iocode::kIoAccessDenied;
    plat::Handle h = plat::kNoHandle;
    iocode::IoCode rc = plat::create_unique(dir, "nrv", ".tmp", name, h);
    if (rc != iocode::kIoOk) return rc;
    qzfile::SHASSIGN(file_, name);
    file_.mode = mode;
    file_.recsize = 1;
    file_.handle = h;
    open_ = true;
    reset_buffer();
    file_size_ = 0;
    return 0;
  }

  // The size as this object knows it: the file's, or more when the buffer
  // holds bytes not yet written behind its end.
  int32_t known_size() const {
    int32_t end = buf_start_ + static_cast<int32_t>(valid_);
    return std::max(file_size_, end);
  }
  bool is_open() const { return open_; }

  // Fills the buffer with the bytes of the file as this object knows it,
  // asking for exactly those: a message file is read in one call, without a
  // size query before it or an empty read behind it. A file shortened
  // meanwhile gives fewer bytes, which the reads take as its end.
  bool READBUFFER() override {
    if (dirty_) WRITEBUFFER();
    if (file_size_ <= buf_start_) {
      valid_ = 0;
      return true;
    }
    // The handle stands where the last fill left it; seek only elsewhere.
    if (handle_pos_ != buf_start_ && !qzfile::SHSEEKFILE(file_, buf_start_)) {
      handle_pos_ = -1;
      return false;
    }
    const int64_t left = static_cast<int64_t>(file_size_) - buf_start_;
    const uint16_t want = static_cast<uint16_t>(std::min<int64_t>(left, buf_size_));
    uint16_t got = 0;
    bool ok = qzfile::SHREAD(file_, buffer_.get(), want, got);
    handle_pos_ = ok ? buf_start_ + got : -1;
    valid_ = ok ? got : 0;
    if (ok) dirty_ = false;
    return ok;
  }
  bool WRITEBUFFER() override {
    handle_pos_ = -1;  // the write moves the handle
    return FFILEOBJ::WRITEBUFFER();
  }

 private:
  MsgFile(std::unique_ptr<unsigned char[]> b, uint16_t n) : FFILEOBJ(std::move(b), n) {}
  void reset_buffer() {
    handle_pos_ = 0;  // a file just opened or created stands at its start
    pos_ = 0;
    buf_start_ = 0;
    valid_ = 0;
    dirty_ = false;
  }
  int64_t handle_pos_ = -1;  // the position of the system handle, -1 when not known
};

struct FIDOMSGOBJ::State {
  std::unique_ptr<MsgFile> file;  // the current message file or the temporary file
  int32_t txt_pos = fidorec::kHeaderSize;
  std::string tmp_name;
  bool tmp_flag = false;          // the temporary file of an unfinished message exists
  bool msg_flag = false;          // the current message's file is open
  uint16_t err = 0;               // error state of the current message: 0, 200 or 1000
  bool zones_pending = false;     // the kludge lines of zones and points are read when asked for
  int32_t err_num = 0;            // the number that error state belongs to
  std::string dir;
  bool dir_too_long = false;
  ADDRTYPE dest, orig;
  int32_t txt_start = fidorec::kHeaderSize, txt_end = 0;
  uint16_t default_zone = 1;
  Text date, time;
  bool eom = false;
  int32_t cur = 0;
  Text search_name, search_handle;
  MSGMAILTYPE mail_type = qzmsgabs::MAILTYPE_LOCAL;
  std::array<uint8_t, kPresenceBytes> present{};
  // The names the directory scan found ("12.msg", "12.MSG"), so that a file
  // is named as it is spelt on disk instead of looked up case-blind each time.
  std::unordered_map<int32_t, std::string> disk_names;
  uint16_t write_error = 0;       // the message being written lost bytes
  uint16_t close_error = 0;       // a message file's changes could not be written back
  // The result of the last step (last_result): why the current message
  // could not be read whole, or the result of the last mark (REWRITEHDR),
  // deletion or written message.
  uint16_t result = 0;
  // A received mark not yet written back: the attribute byte's offset (-1
  // none) and what it held; a mark that could not be made, its code.
  int32_t mark_off = -1;
  uint8_t mark_old = 0;
  uint16_t mark_failed = 0;
};

}  // namespace norvo::qzmsgfid
