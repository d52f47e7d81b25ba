// The self-closing file over the platform's handles.
#include "platform/file.h"

namespace norvo::plat {
namespace {
constexpr int kShortRead = 100;
constexpr int kNotOpen = 103;
}  // namespace

File::~File() {
  if (h_ != kNoHandle) plat::close(h_);
}

// The source loses its handle, so only one of the two objects closes it.
File::File(File&& o) noexcept : h_(o.h_), err_(o.err_) { o.h_ = kNoHandle; }

File& File::operator=(File&& o) noexcept {
  // Without this test a self-move would close the handle and then forget it.
  if (this != &o) {
    if (h_ != kNoHandle) plat::close(h_);
    h_ = o.h_;
    err_ = o.err_;
    o.h_ = kNoHandle;
  }
  return *this;
}

// Unlike keep() it overwrites err_, so an error from the previous file does not carry over.
int File::start(int rc, Handle h) {
  h_ = rc == 0 ? h : kNoHandle;
  err_ = rc;
  return rc;
}

// Records only the first failure but returns the current result: after a write giving 5, a good
// seek returns 0 while err_ stays 5.
int File::keep(int rc) {
  if (err_ == 0) err_ = rc;
  return rc;
}

int File::open(std::string_view path, Access access, Share share) {
  // The result of closing the old file is dropped; start() then replaces h_ whether or not the
  // open succeeds.
  if (h_ != kNoHandle) plat::close(h_);
  Handle h = kNoHandle;
  const int rc = plat::open(path, access, share, h);
  return start(rc, h);
}

int File::open_create(std::string_view path, Access access, Share share) {
  if (h_ != kNoHandle) plat::close(h_);
  Handle h = kNoHandle;
  const int rc = plat::open_create(path, access, share, h);
  return start(rc, h);
}

int File::create(std::string_view path, Share share) {
  if (h_ != kNoHandle) plat::close(h_);
  Handle h = kNoHandle;
  const int rc = plat::create(path, share, h);
  return start(rc, h);
}

int File::create_new(std::string_view path, Share share) {
  if (h_ != kNoHandle) plat::close(h_);
  Handle h = kNoHandle;
  const int rc = plat::create_new(path, share, h);
  return start(rc, h);
}

int File::create_unique(std::string_view dir, std::string_view prefix, std::string_view ext, std::string& name) {
  if (h_ != kNoHandle) plat::close(h_);
  Handle h = kNoHandle;
  const int rc = plat::create_unique(dir, prefix, ext, name, h);
  return start(rc, h);
}

int File::read(void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (h_ == kNoHandle) return keep(kNotOpen);
  return keep(plat::read(h_, buf, n, got));
}

int File::read_exact(void* buf, std::size_t n) {
  std::size_t got = 0;
  int rc = read(buf, n, got);
  // A successful read that stops short, as at the end of the file, becomes an error here; a failed
  // one was already kept by read().
  if (rc == 0 && got != n) rc = keep(kShortRead);
  return rc;
}

int File::write(const void* buf, std::size_t n) {
  if (h_ == kNoHandle) return keep(kNotOpen);
  return keep(plat::write(h_, buf, n));
}

int File::seek(uint32_t pos) { return h_ == kNoHandle ? keep(kNotOpen) : keep(plat::seek(h_, pos)); }

int File::tell(uint32_t& pos) {
  pos = 0;
  return h_ == kNoHandle ? keep(kNotOpen) : keep(plat::tell(h_, pos));
}

int File::size(uint32_t& sz) {
  sz = 0;
  return h_ == kNoHandle ? keep(kNotOpen) : keep(plat::size(h_, sz));
}

int File::truncate() { return h_ == kNoHandle ? keep(kNotOpen) : keep(plat::truncate(h_)); }

int File::commit() { return h_ == kNoHandle ? keep(kNotOpen) : keep(plat::commit(h_)); }

int File::get_ftime(uint32_t& packed) {
  packed = 0;
  return h_ == kNoHandle ? keep(kNotOpen) : keep(plat::get_ftime(h_, packed));
}

int File::set_ftime(uint32_t packed) { return h_ == kNoHandle ? keep(kNotOpen) : keep(plat::set_ftime(h_, packed)); }

// Returns the first error since the open, so a caller may run several writes and check once here.
// h_ is cleared even if the close fails; a second call gives kNotOpen without touching err_.
int File::close() {
  if (h_ == kNoHandle) return kNotOpen;
  keep(plat::close(h_));
  h_ = kNoHandle;
  return err_;
}

// From here the caller must close the handle; the destructor will no longer do so.
Handle File::release() {
  Handle h = h_;
  h_ = kNoHandle;
  return h;
}

}  // namespace norvo::plat
