// Text files over the platform's handles: reading accepts CR LF, LF or CR;
// writing ends lines with CR LF and goes through a 4 KB buffer. A Ctrl-Z
// (byte 26) as the last byte of a file read is its end mark, as in the
// targets' text files, and not part of the text.
#include "platform/textfile.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/common/internal.h"

namespace norvo::plat {

using namespace iocode;

namespace detail {
namespace {
// A buffer larger than this is not kept for the next file.
constexpr std::size_t kKeptBufferMost = 65536;
// A plain pointer: nothing of it is destroyed at the program's exit, where
// files are still closed.
std::string* g_spare = nullptr;
bool g_keeping = true;  // off from the memory line until the next open
std::mutex g_spare_mutex;
}  // namespace

void take_text_buffer(std::string& b, std::size_t size) {
  if (b.capacity() >= size) return;
  {
    std::lock_guard<std::mutex> lock(g_spare_mutex);
    g_keeping = true;
    if (g_spare != nullptr && g_spare->capacity() >= size) {
      b.swap(*g_spare);
      b.clear();
      return;
    }
  }
  b.reserve(size);
}

void give_text_buffer(std::string& b) {
  std::lock_guard<std::mutex> lock(g_spare_mutex);
  if (g_keeping && b.capacity() <= kKeptBufferMost) {
    if (g_spare == nullptr) g_spare = new std::string();
    if (b.capacity() > g_spare->capacity()) b.swap(*g_spare);
    g_spare->clear();
  }
  b.clear();
  b.shrink_to_fit();
}

void forget_text_buffers() {
  std::lock_guard<std::mutex> lock(g_spare_mutex);
  delete g_spare;
  g_spare = nullptr;
  g_keeping = false;
}
}  // namespace detail

namespace {
constexpr std::size_t kBuf = 4096;
constexpr unsigned char kCtrlZ = 26;
}  // namespace

TextFile::~TextFile() {
  if (is_open()) close();
}

// Closes what is open and starts afresh on `path` with the result of its
// open; the handle is kept when the open succeeded.
IoCode TextFile::start(std::string_view path, bool writing, IoCode rc, Handle h) {
  if (is_open()) close();
  path_.assign(path);
  buf_.clear();
  pos_ = 0;
  at_end_ = writing;
  writing_ = writing;
  appending_ = false;
  updating_ = false;
  looked_ = false;
  turn_ = turn_locked_ = false;
  io_ = rc;
  if (rc != kIoOk) return rc;
  h_ = h;
  detail::take_text_buffer(buf_, kBuf);
  return kIoOk;
}

IoCode TextFile::open_read(std::string_view path) {
  Handle h = kNoHandle;
  IoCode rc = plat::open(path, Access::Read, Share::DenyNone, h);
  return start(path, false, rc, h);
}

// A handle that may write, where the file allows it: on POSIX a lock taken
// on a handle that may only read is a shared one, which another reader's
// lock does not exclude.
namespace {
IoCode open_for_update(std::string_view path, Handle& h) {
  IoCode rc = plat::open(path, Access::ReadWrite, Share::DenyNone, h);
  if (rc == kIoAccessDenied) rc = plat::open(path, Access::Read, Share::DenyNone, h);  // a read-only file
  return rc;
}
}  // namespace

IoCode TextFile::open_update(std::string_view path) {
  Handle h = kNoHandle;
  IoCode rc = open_for_update(path, h);
  rc = start(path, false, rc, h);
  updating_ = rc == kIoOk;
  return rc;
}

IoCode TextFile::open_bytes(std::string_view path, std::string_view bytes) {
  start(path, false, kIoOk, kNoHandle);
  buf_.assign(bytes);
  at_end_ = true;
  held_ = true;
  return kIoOk;
}

IoCode TextFile::rewrite(std::string_view path) {
  Handle h = kNoHandle;
  IoCode rc = plat::create(path, Share::DenyNone, h);
  return start(path, true, rc, h);
}

IoCode TextFile::append(std::string_view path) {
  Handle h = kNoHandle;
  IoCode rc = plat::open_append(path, Share::DenyNone, h);
  rc = start(path, true, rc, h);
  appending_ = rc == kIoOk;
  return rc;
}

IoCode TextFile::open_null() {
  Handle h = kNoHandle;
  IoCode rc = plat::open(null_device(), Access::Write, Share::DenyNone, h);
  return start(null_device(), true, rc, h);
}

IoCode TextFile::adopt_for_writing(Handle h, std::string_view path) { return start(path, true, kIoOk, h); }

IoCode TextFile::close() {
  if (!is_open()) return kIoFileNotOpen;
  if (writing_) flush();
  drop_turn();
  if (h_ != kNoHandle) {
    IoCode rc = plat::close(h_);
    if (rc != kIoOk && io_ == kIoOk) io_ = rc;
  }
  held_ = false;
  h_ = kNoHandle;
  detail::give_text_buffer(buf_);
  pos_ = 0;
  at_end_ = false;
  writing_ = false;
  appending_ = false;
  updating_ = false;
  looked_ = false;
  return io_;
}

// Keeps the unread bytes and appends what the file gives; 0 or the code.
IoCode TextFile::fill() {
  if (at_end_) return kIoOk;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  std::size_t have = buf_.size();
  buf_.resize(have + kBuf);
  std::size_t got = 0;
  IoCode rc = plat::read(h_, buf_.data() + have, kBuf, got);
  buf_.resize(have + got);
  if (rc != kIoOk) {
    if (io_ == kIoOk) io_ = rc;
    at_end_ = true;
    return rc;
  }
  // A file that gave less than asked for is at its end: no read more is
  // needed to tell.
  if (got == 0 || (got < kBuf && plat::short_read_ends(h_))) at_end_ = true;
  return kIoOk;
}

// The next byte, or -1 at the end (a final Ctrl-Z included).
int TextFile::peek_byte() {
  if (!is_open() || writing_) return -1;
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
  if (!is_open()) {
    if (io_ == kIoOk) io_ = kIoFileNotOpen;
    return true;
  }
  return peek_byte() < 0;
}

std::string TextFile::readln_long() {
  std::string line;
  if (!is_open() || writing_) {
    if (io_ == kIoOk) io_ = !is_open() ? kIoFileNotOpen : kIoNotOpenForInput;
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
  if (!is_open() || writing_) {
    if (io_ == kIoOk) io_ = !is_open() ? kIoFileNotOpen : kIoNotOpenForInput;
    return Text();
  }
  // A line whose end is in the buffer is taken from it at once.
  if (pos_ < buf_.size()) {
    const char* p = buf_.data() + pos_;
    const std::size_t n = buf_.size() - pos_;
    const auto* cr = static_cast<const char*>(std::memchr(p, '\r', n));
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', cr != nullptr ? static_cast<std::size_t>(cr - p) : n));
    if (const char* e = lf != nullptr ? lf : cr) {
      const auto len = static_cast<std::size_t>(e - p);
      Text line(std::string_view(p, len < Text::kMax ? len : Text::kMax));
      pos_ += len + 1;
      if (*e == '\r' && peek_byte() == '\n') ++pos_;
      return line;
    }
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
  if (!is_open() || !writing_) {
    if (io_ == kIoOk) io_ = !is_open() ? kIoFileNotOpen : kIoNotOpenForOutput;
    return;
  }
  buf_.append(s);
  if (buf_.size() < kBuf) return;
  if (!appending_) {
    flush();
    return;
  }
  // An append goes out in whole lines only.
  std::size_t cut = buf_.find_last_of('\n');
  if (cut != std::string::npos) put(cut + 1);
}

void TextFile::writeln(std::string_view s) {
  write(s);
  write("\r\n");
}

namespace {
constexpr uint32_t kAppendLockAt = 0x7FFFFFFFu;
constexpr int kAppendLockTries = 2000;
}  // namespace

bool lock_appends(Handle h) {
  for (int i = 0; i < kAppendLockTries; ++i) {
    IoCode rc = plat::lock(h, kAppendLockAt, 1);
    if (rc == kIoOk) return true;
    if (rc != kIoLockViolation) return false;
    plat::sleep_ms(1);
  }
  return false;
}

void unlock_appends(Handle h) { plat::unlock(h, kAppendLockAt, 1); }

bool bears_name(Handle h, std::string_view path) {
  FileStamp mine, now;
  return plat::stamp_of(h, mine) == kIoOk && plat::stamp_file(path, now) == kIoOk && mine.volume == now.volume &&
         mine.id == now.id;
}

// The turn of the file's appenders, taken on the file that now bears the
// name: one put in place of the file opened (a list that another run sorted
// meanwhile) is opened in its turn, so the text goes into the list that
// stays, and a reader reads that list. locked tells whether the turn was
// had; 0 or the code of the open (nothing may be written or read then).
IoCode TextFile::lock_end(bool& locked) {
  constexpr int kReopens = 20;
  for (int i = 0;; ++i) {
    locked = lock_appends(h_);
    if (bears_name(h_, path_)) return kIoOk;
    if (i == kReopens) return kIoOk;  // replaced again and again: this one is taken
    if (locked) unlock_appends(h_);
    locked = false;
    Handle h = kNoHandle;
    IoCode rc = writing_    ? plat::open_append(path_, Share::DenyNone, h)
                : updating_ ? open_for_update(path_, h)
                            : plat::open(path_, Access::Read, Share::DenyNone, h);
    if (rc != kIoOk) return rc;
    plat::close(h_);
    h_ = h;
    looked_ = false;
    if (!writing_) {  // nothing of the file let go is kept
      buf_.clear();
      pos_ = 0;
      at_end_ = false;
    }
  }
}

IoCode TextFile::hold_turn() {
  if (held_ || h_ == kNoHandle) return io_ != kIoOk ? io_ : kIoFileNotOpen;
  if (turn_) return kIoOk;
  bool locked = false;
  if (IoCode rc = lock_end(locked); rc != kIoOk) {
    close();
    io_ = rc;
    return rc;
  }
  turn_ = true;
  turn_locked_ = locked;
  return kIoOk;
}

void TextFile::drop_turn() {
  if (turn_locked_ && h_ != kNoHandle) unlock_appends(h_);
  turn_ = turn_locked_ = false;
}

// Before the first text goes out: a final Ctrl-Z end mark is dropped, so the
// text continues the file, and an unended last line is ended, so the text
// starts a line of its own. A handle that may only append cannot read the
// last bytes: the file is then taken as it is. The bytes put in front of the
// text held.
std::size_t TextFile::look_at_end() {
  looked_ = true;
  uint32_t sz = 0;
  if (plat::size(h_, sz) != kIoOk || sz == 0) return 0;
  unsigned char last[2] = {0, 0};
  const std::size_t n = sz >= 2 ? 2 : 1;
  std::size_t got = 0;
  if (plat::seek(h_, sz - static_cast<uint32_t>(n)) != kIoOk || plat::read(h_, last, n, got) != kIoOk || got != n)
    return 0;
  unsigned char b = last[n - 1];
  if (b == kCtrlZ) {
    if (plat::set_size(h_, sz - 1) != kIoOk) return 0;
    --sz;
    b = n == 2 ? last[0] : '\n';
  }
  if (sz == 0 || b == '\n' || b == '\r') return 0;
  buf_.insert(0, "\r\n");
  return 2;
}

IoCode TextFile::put(std::size_t n) {
  if (n == 0) return kIoOk;
  bool locked = false;
  if (appending_ && !turn_) {
    if (IoCode rc = lock_end(locked); rc != kIoOk) {
      buf_.erase(0, n);
      if (io_ == kIoOk) io_ = rc;
      return rc;
    }
  }
  if (appending_ && !looked_) n += look_at_end();
  uint32_t before = 0;
  const bool known = appending_ && plat::size(h_, before) == kIoOk;
  std::size_t done = 0;
  IoCode rc = plat::write(h_, buf_.data(), n, done);
  if (rc != kIoOk && known && done > 0) {
    // Cut off the piece that went out, unless another writer has appended
    // behind it (their bytes are never touched).
    uint32_t after = 0;
    if (plat::size(h_, after) == kIoOk && after == before + done) plat::set_size(h_, before);
  }
  if (locked) unlock_appends(h_);
  buf_.erase(0, n);
  if (rc != kIoOk && io_ == kIoOk) io_ = rc;
  return rc;
}

IoCode TextFile::flush() {
  if (h_ == kNoHandle) return io_ == kIoOk ? (io_ = kIoFileNotOpen) : io_;
  if (!writing_ || buf_.empty()) return kIoOk;
  return put(buf_.size());
}

// ------------------------------------------------------------- rewrites

IoCode TextRewrite::open(std::string_view target) {
  discard();
  if (plat::dir_exists(target)) return kIoAccessDenied;  // a directory is never replaced
  std::string dir, name, ext;
  plat::split_path(target, dir, name, ext);
  Handle h = kNoHandle;
  IoCode rc = plat::create_unique(dir, "nrv", ".tmp", tmp_, h);
  if (rc != kIoOk) {
    tmp_.clear();
    return rc;
  }
  target_.assign(target);
  return file_.adopt_for_writing(h, tmp_);
}

IoCode TextRewrite::finish(bool replace) {
  if (tmp_.empty()) return kIoFileNotOpen;
  IoCode rc = file_.close();
  if (rc == kIoOk) rc = replace ? plat::replace_file(tmp_, target_) : plat::rename_noreplace(tmp_, target_);
  if (rc != kIoOk) plat::erase(tmp_);
  tmp_.clear();
  return rc;
}

IoCode TextRewrite::commit() { return finish(true); }
IoCode TextRewrite::commit_new() { return finish(false); }

void TextRewrite::discard() {
  if (tmp_.empty()) return;
  if (file_.is_open()) file_.close();
  plat::erase(tmp_);
  tmp_.clear();
}

}  // namespace norvo::plat
