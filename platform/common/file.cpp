// The self-closing file over the platform's handles.
#include "platform/file.h"

namespace norvo::plat {

using namespace iocode;

// Owns at most one platform handle, with kNoHandle in h_ meaning closed, and remembers in err_ the
// first failure since the last open. The opening methods close the handle still held, then pass
// the outcome to start(), which resets both fields. Later operations pass their result through
// keep(), so a caller can do a run of reads or writes and check once, at close(). The destructor
// discards the result of its close, so call close() where that matters.
File::~File() {
  if (h_ != kNoHandle) plat::close(h_);
}

// The source gives up its handle, or both objects would close it.
File::File(File&& o) noexcept : h_(o.h_), err_(o.err_) { o.h_ = kNoHandle; }

File& File::operator=(File&& o) noexcept {
  // Without this test a self-move would close the handle and then lose it.
  if (this != &o) {
    if (h_ != kNoHandle) plat::close(h_);
    h_ = o.h_;
    err_ = o.err_;
    o.h_ = kNoHandle;
  }
  return *this;
}

// Replaces err_ even on success, so errors from the previous file are forgotten.
IoCode File::start(IoCode rc, Handle h) {
  h_ = rc == kIoOk ? h : kNoHandle;
  err_ = rc;
  return rc;
}

// Returns this call's own result, while err_ stays at the earliest failure.
IoCode File::keep(IoCode rc) {
  if (err_ == kIoOk) err_ = rc;
  return rc;
}

IoCode File::open(std::string_view path, Access access, Share share) {
  if (h_ != kNoHandle) plat::close(h_);
  Handle h = kNoHandle;
  const IoCode rc = plat::open(path, access, share, h);
  return start(rc, h);
}

IoCode File::open_create(std::string_view path, Access access, Share share) {
  if (h_ != kNoHandle) plat::close(h_);
  Handle h = kNoHandle;
  const IoCode rc = plat::open_create(path, access, share, h);
  return start(rc, h);
}

IoCode File::create(std::string_view path, Share share) {
  if (h_ != kNoHandle) plat::close(h_);
  Handle h = kNoHandle;
  const IoCode rc = plat::create(path, share, h);
  return start(rc, h);
}

IoCode File::create_new(std::string_view path, Share share) {
  if (h_ != kNoHandle) plat::close(h_);
  Handle h = kNoHandle;
  const IoCode rc = plat::create_new(path, share, h);
  return start(rc, h);
}

IoCode File::create_unique(std::string_view dir, std::string_view prefix, std::string_view ext, std::string& name) {
  if (h_ != kNoHandle) plat::close(h_);
  Handle h = kNoHandle;
  const IoCode rc = plat::create_unique(dir, prefix, ext, name, h);
  return start(rc, h);
}

IoCode File::read(void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (h_ == kNoHandle) return keep(kIoFileNotOpen);
  return keep(plat::read(h_, buf, n, got));
}

IoCode File::read_exact(void* buf, std::size_t n) {
  std::size_t got = 0;
  IoCode rc = read(buf, n, got);
  // A short read counts as a failure: asking for 16 bytes and getting 10 gives kIoReadPastEnd.
  if (rc == kIoOk && got != n) rc = keep(kIoReadPastEnd);
  return rc;
}

IoCode File::write(const void* buf, std::size_t n) {
  if (h_ == kNoHandle) return keep(kIoFileNotOpen);
  return keep(plat::write(h_, buf, n));
}

IoCode File::seek(uint32_t pos) { return h_ == kNoHandle ? keep(kIoFileNotOpen) : keep(plat::seek(h_, pos)); }

IoCode File::tell(uint32_t& pos) {
  pos = 0;
  return h_ == kNoHandle ? keep(kIoFileNotOpen) : keep(plat::tell(h_, pos));
}

IoCode File::size(uint32_t& sz) {
  sz = 0;
  return h_ == kNoHandle ? keep(kIoFileNotOpen) : keep(plat::size(h_, sz));
}

IoCode File::truncate() { return h_ == kNoHandle ? keep(kIoFileNotOpen) : keep(plat::truncate(h_)); }

IoCode File::commit() { return h_ == kNoHandle ? keep(kIoFileNotOpen) : keep(plat::commit(h_)); }

IoCode File::get_ftime(uint32_t& packed) {
  packed = 0;
  return h_ == kNoHandle ? keep(kIoFileNotOpen) : keep(plat::get_ftime(h_, packed));
}

IoCode File::set_ftime(uint32_t packed) {
  return h_ == kNoHandle ? keep(kIoFileNotOpen) : keep(plat::set_ftime(h_, packed));
}

IoCode File::close() {
  // Not recorded in err_, so a second close() leaves the first error in place.
  if (h_ == kNoHandle) return kIoFileNotOpen;
  keep(plat::close(h_));
  // Forgotten even when the close failed, so the destructor does not close it again.
  h_ = kNoHandle;
  // If a write failed and the close succeeded, this is the write's error.
  return err_;
}

// The caller must now close the handle; err_ is kept.
Handle File::release() {
  Handle h = h_;
  h_ = kNoHandle;
  return h;
}

}  // namespace norvo::plat
