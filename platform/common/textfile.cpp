// Text files over the platform's handles: reading accepts CR LF, LF or CR;
// writing ends lines with CR LF and goes through a 4 KB buffer. A Ctrl-Z
// (byte 26) as the last byte of a file read is its end mark, as in the
// targets' text files, and not part of the text.
#include "platform/textfile.h"

namespace norvo::plat {
namespace {
constexpr std::size_t kBuf = 4096;
constexpr int kNotOpen = 103;
constexpr int kNotForInput = 104;
constexpr int kNotForOutput = 105;
constexpr unsigned char kCtrlZ = 26;
}  // namespace

TextFile::~TextFile() {
  if (h_ != kNoHandle) close();
}

// Closes what is open and starts afresh on `path` with the result of its
// open; the handle is kept when the open succeeded.
int TextFile::start(std::string_view path, bool writing, int rc, Handle h) {
  if (h_ != kNoHandle) close();
  path_.assign(path);
  buf_.clear();
  pos_ = 0;
  at_end_ = writing;
  writing_ = writing;
  io_ = rc;
  if (rc != 0) return rc;
  h_ = h;
  buf_.reserve(kBuf);
  return 0;
}

int TextFile::open_read(std::string_view path) {
  Handle h = kNoHandle;
  int rc = plat::open(path, Access::Read, Share::DenyNone, h);
  return start(path, false, rc, h);
}

int TextFile::rewrite(std::string_view path) {
  Handle h = kNoHandle;
  int rc = plat::create(path, Share::DenyNone, h);
  return start(path, true, rc, h);
}

int TextFile::append(std::string_view path) {
  Handle h;
  bool can_read = true;
  int rc = plat::open(path, Access::ReadWrite, Share::DenyNone, h);
  if (rc == 5) {
    can_read = false;
    rc = plat::open(path, Access::Write, Share::DenyNone, h);
  }
  if (rc != 0) return start(path, true, rc, kNoHandle);
  uint32_t sz = 0;
  rc = plat::size(h, sz);
  if (rc == 0 && sz > 0 && can_read) {
    // A final Ctrl-Z end mark is dropped, so the text continues the file.
    unsigned char last = 0;
    std::size_t got = 0;
    rc = plat::seek(h, sz - 1);
    if (rc == 0) rc = plat::read(h, &last, 1, got);
    if (rc == 0 && got == 1 && last == kCtrlZ) {
      rc = plat::seek(h, sz - 1);
      if (rc == 0) rc = plat::truncate(h);
      --sz;
    }
  }
  if (rc == 0) rc = plat::seek(h, sz);
  if (rc != 0) {
    plat::close(h);
    h = kNoHandle;
  }
  return start(path, true, rc, h);
}

int TextFile::open_null() {
  Handle h = kNoHandle;
  int rc = plat::open(null_device(), Access::Write, Share::DenyNone, h);
  return start(null_device(), true, rc, h);
}

int TextFile::adopt_for_writing(Handle h, std::string_view path) { return start(path, true, 0, h); }

int TextFile::close() {
  if (h_ == kNoHandle) return kNotOpen;
  if (writing_) flush();
  int rc = plat::close(h_);
  if (rc != 0 && io_ == 0) io_ = rc;
  h_ = kNoHandle;
  buf_.clear();
  buf_.shrink_to_fit();
  pos_ = 0;
  at_end_ = false;
  writing_ = false;
  return io_;
}

// Keeps the unread bytes and appends what the file gives; 0 or the code.
int TextFile::fill() {
  if (at_end_) return 0;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  std::size_t have = buf_.size();
  buf_.resize(have + kBuf);
  std::size_t got = 0;
  int rc = plat::read(h_, buf_.data() + have, kBuf, got);
  buf_.resize(have + got);
  if (rc != 0) {
    if (io_ == 0) io_ = rc;
    at_end_ = true;
    return rc;
  }
  if (got == 0) at_end_ = true;
  return 0;
}

// The next byte, or -1 at the end (a final Ctrl-Z included).
int TextFile::peek_byte() {
  if (h_ == kNoHandle || writing_) return -1;
  if (pos_ >= buf_.size()) {
    fill();
    if (pos_ >= buf_.size()) return -1;
  }
  auto b = static_cast<unsigned char>(buf_[pos_]);
  if (b == kCtrlZ && pos_ + 1 >= buf_.size()) {
    fill();  // keeps this byte; tells whether more follow
    if (pos_ + 1 >= buf_.size()) return -1;
  }
  return b;
}

bool TextFile::eof() {
  if (h_ == kNoHandle) {
    if (io_ == 0) io_ = kNotOpen;
    return true;
  }
  return peek_byte() < 0;
}

std::string TextFile::readln_long() {
  std::string line;
  if (h_ == kNoHandle || writing_) {
    if (io_ == 0) io_ = h_ == kNoHandle ? kNotOpen : kNotForInput;
    return line;
  }
  for (;;) {
    int b = peek_byte();
    if (b < 0) break;
    // Take the run of ordinary bytes at once.
    std::size_t end = buf_.find_first_of("\r\n", pos_);
    if (end == std::string::npos) {
      std::size_t stop = buf_.size();
      if (stop > pos_ && static_cast<unsigned char>(buf_[stop - 1]) == kCtrlZ) --stop;  // may be the end mark
      if (stop == pos_) {
        line += static_cast<char>(b);
        ++pos_;
      } else {
        line.append(buf_, pos_, stop - pos_);
        pos_ = stop;
      }
      continue;
    }
    line.append(buf_, pos_, end - pos_);
    pos_ = end;
    char e = buf_[pos_++];
    if (e == '\r' && peek_byte() == '\n') ++pos_;
    break;
  }
  return line;
}

Text TextFile::readln() {
  if (h_ == kNoHandle || writing_) {
    if (io_ == 0) io_ = h_ == kNoHandle ? kNotOpen : kNotForInput;
    return Text();
  }
  std::string line;
  for (;;) {
    int b = peek_byte();
    if (b < 0) break;
    ++pos_;
    if (b == '\r') {
      if (peek_byte() == '\n') ++pos_;
      break;
    }
    if (b == '\n') break;
    if (line.size() < Text::kMax) line.push_back(static_cast<char>(b));
  }
  return Text(line);
}

void TextFile::write(std::string_view s) {
  if (h_ == kNoHandle || !writing_) {
    if (io_ == 0) io_ = h_ == kNoHandle ? kNotOpen : kNotForOutput;
    return;
  }
  buf_.append(s);
  if (buf_.size() >= kBuf) flush();
}

void TextFile::writeln(std::string_view s) {
  write(s);
  write("\r\n");
}

int TextFile::flush() {
  if (h_ == kNoHandle) return io_ == 0 ? (io_ = kNotOpen) : io_;
  if (!writing_ || buf_.empty()) return 0;
  int rc = plat::write(h_, buf_.data(), buf_.size());
  buf_.clear();
  if (rc != 0 && io_ == 0) io_ = rc;
  return rc;
}

}  // namespace norvo::plat
