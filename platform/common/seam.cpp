// The environment of the test seam: the system's operations by default,
// and the platform functions that go through it.
#include "platform/common/internal.h"
#include "platform/platform.h"

namespace norvo::plat {
namespace {

Env& system_env() {
  static Env e;
  return e;
}

Env* g_env = nullptr;

}  // namespace

Env& env() { return g_env ? *g_env : system_env(); }

ScopedEnv::ScopedEnv(Env& e) : previous_(g_env) { g_env = &e; }
ScopedEnv::~ScopedEnv() { g_env = previous_; }

int Env::open(std::string_view path, Access access, Share share, Handle& h) {
  return sys::open(path, access, share, h);
}
int Env::open_create(std::string_view path, Access access, Share share, Handle& h) {
  return sys::open_create(path, access, share, h);
}
int Env::create(std::string_view path, Share share, Handle& h) { return sys::create(path, share, h); }
int Env::create_new(std::string_view path, Share share, Handle& h) { return sys::create_new(path, share, h); }
int Env::open_append(std::string_view path, Share share, Handle& h) { return sys::open_append(path, share, h); }
int Env::create_unique(std::string_view dir, std::string_view prefix, std::string_view ext, std::string& name,
                       Handle& h) {
  return sys::create_unique(dir, prefix, ext, name, h);
}
int Env::close(Handle h) { return sys::close(h); }
int Env::read(Handle h, void* buf, std::size_t n, std::size_t& got) { return sys::read(h, buf, n, got); }
int Env::write(Handle h, const void* buf, std::size_t n) { return sys::write(h, buf, n); }
int Env::write(Handle h, const void* buf, std::size_t n, std::size_t& done) {
  return sys::write(h, buf, n, done);
}
int Env::seek(Handle h, uint32_t pos) { return sys::seek(h, pos); }
int Env::read_at(Handle h, uint32_t pos, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (this == &system_env()) return sys::read_at(h, pos, buf, n, got);
  int rc = seek(h, pos);
  return rc != 0 ? rc : read(h, buf, n, got);
}
int Env::write_at(Handle h, uint32_t pos, const void* buf, std::size_t n) {
  if (this == &system_env()) return sys::write_at(h, pos, buf, n);
  int rc = seek(h, pos);
  return rc != 0 ? rc : write(h, buf, n);
}
int Env::tell(Handle h, uint32_t& pos) { return sys::tell(h, pos); }
int Env::size(Handle h, uint32_t& sz) { return sys::size(h, sz); }
int Env::truncate(Handle h) { return sys::truncate(h); }
int Env::set_size(Handle h, uint32_t sz) { return sys::set_size(h, sz); }
int Env::commit(Handle h) { return sys::commit(h); }
int Env::lock(Handle h, uint32_t offset, uint32_t length) { return sys::lock(h, offset, length); }
int Env::unlock(Handle h, uint32_t offset, uint32_t length) { return sys::unlock(h, offset, length); }
int Env::erase(std::string_view path) { return sys::erase(path); }
int Env::rename_noreplace(std::string_view from, std::string_view to) { return sys::rename_noreplace(from, to); }
int Env::replace_file(std::string_view from, std::string_view to) { return sys::replace_file(from, to); }
int Env::make_dir(std::string_view path) { return sys::make_dir(path); }
int Env::stat_file(std::string_view path, uint32_t& packed_time, uint32_t& sz) {
  return sys::stat_file(path, packed_time, sz);
}
int Env::stamp_of(Handle h, FileStamp& s) { return sys::stamp_of(h, s); }
int Env::stamp_file(std::string_view path, FileStamp& s) { return sys::stamp_file(path, s); }
int Env::get_ftime(Handle h, uint32_t& packed) { return sys::get_ftime(h, packed); }
int Env::set_ftime(Handle h, uint32_t packed) { return sys::set_ftime(h, packed); }
int Env::find_files(std::string_view mask, uint8_t attr, std::vector<DirEntry>& out) {
  return sys::find_files(mask, attr, out);
}
int Env::find_names(std::string_view mask, uint8_t attr, std::vector<std::string>& out) {
  return sys::find_names(mask, attr, out);
}
ClockTime Env::now() { return sys::now(); }
void Env::sleep_ms(unsigned ms) { sys::sleep_ms(ms); }
std::string Env::exe_path() { return sys::exe_path(); }

int open(std::string_view path, Access access, Share share, Handle& h) { return env().open(path, access, share, h); }
int open_create(std::string_view path, Access access, Share share, Handle& h) {
  return env().open_create(path, access, share, h);
}
int create(std::string_view path, Share share, Handle& h) { return env().create(path, share, h); }
int create_new(std::string_view path, Share share, Handle& h) { return env().create_new(path, share, h); }
int open_append(std::string_view path, Share share, Handle& h) { return env().open_append(path, share, h); }
int create_unique(std::string_view dir, std::string_view prefix, std::string_view ext, std::string& name,
                  Handle& h) {
  return env().create_unique(dir, prefix, ext, name, h);
}
int close(Handle h) { return env().close(h); }
int read(Handle h, void* buf, std::size_t n, std::size_t& got) { return env().read(h, buf, n, got); }
int write(Handle h, const void* buf, std::size_t n) { return env().write(h, buf, n); }
int write(Handle h, const void* buf, std::size_t n, std::size_t& done) { return env().write(h, buf, n, done); }
int seek(Handle h, uint32_t pos) { return env().seek(h, pos); }
int read_at(Handle h, uint32_t pos, void* buf, std::size_t n, std::size_t& got) {
  return env().read_at(h, pos, buf, n, got);
}
int write_at(Handle h, uint32_t pos, const void* buf, std::size_t n) { return env().write_at(h, pos, buf, n); }
int tell(Handle h, uint32_t& pos) { return env().tell(h, pos); }
int size(Handle h, uint32_t& sz) { return env().size(h, sz); }
int truncate(Handle h) { return env().truncate(h); }
int set_size(Handle h, uint32_t sz) { return env().set_size(h, sz); }
int commit(Handle h) { return env().commit(h); }
int lock(Handle h, uint32_t offset, uint32_t length) { return env().lock(h, offset, length); }
int unlock(Handle h, uint32_t offset, uint32_t length) { return env().unlock(h, offset, length); }
int erase(std::string_view path) { return env().erase(path); }
int rename_noreplace(std::string_view from, std::string_view to) { return env().rename_noreplace(from, to); }
int replace_file(std::string_view from, std::string_view to) { return env().replace_file(from, to); }
int make_dir(std::string_view path) { return env().make_dir(path); }
int stat_file(std::string_view path, uint32_t& packed_time, uint32_t& sz) {
  return env().stat_file(path, packed_time, sz);
}
int stamp_of(Handle h, FileStamp& s) { return env().stamp_of(h, s); }
int stamp_file(std::string_view path, FileStamp& s) { return env().stamp_file(path, s); }
int get_ftime(Handle h, uint32_t& packed) { return env().get_ftime(h, packed); }
int set_ftime(Handle h, uint32_t packed) { return env().set_ftime(h, packed); }
int find_files(std::string_view mask, uint8_t attr, std::vector<DirEntry>& out) {
  return env().find_files(mask, attr, out);
}
int find_names(std::string_view mask, uint8_t attr, std::vector<std::string>& out) {
  return env().find_names(mask, attr, out);
}
ClockTime now() { return env().now(); }
void sleep_ms(unsigned ms) { env().sleep_ms(ms); }
std::string exe_path() { return env().exe_path(); }

}  // namespace norvo::plat
