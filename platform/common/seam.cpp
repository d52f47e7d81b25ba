// The environment of the test seam: the system's operations by default,
// and the platform functions that go through it.
#include "platform/common/internal.h"
#include "platform/platform.h"

namespace norvo::plat {

using namespace iocode;

namespace {

// Routes the platform functions through one current Env object. A free function such as open()
// asks env() for that object and calls its method of the same name; the Env methods here pass the
// call on to sys::. A ScopedEnv puts another Env in place for its lifetime, and without one the
// object made here serves. It is built on first use, so it is ready even for calls made while
// other globals are being initialised. Its address also matters: read_at() and write_at() compare
// against it to choose their route.
Env& system_env() {
  static Env e;
  return e;
}

// Null means that no replacement is installed. The pointer does not own its Env and is shared by
// all threads without a lock, so change it only while no other thread is calling platform
// functions.
Env* g_env = nullptr;

}  // namespace

// Looked up again at each call, so a switch takes effect from the next call on, also for handles
// that are already open.
Env& env() { return g_env ? *g_env : system_env(); }

// Scopes nest: with A installed, a scope for B remembers A and puts it back at its end. They must
// therefore end in reverse order of their creation, and the Env must outlive its scope.
ScopedEnv::ScopedEnv(Env& e) : previous_(g_env) { g_env = &e; }
ScopedEnv::~ScopedEnv() { g_env = previous_; }

// The sys:: prefix matters in these methods: the free function of the same name would come back
// through env() and, with this object installed, call this method again without end.
IoCode Env::open(std::string_view path, Access access, Share share, Handle& h) {
  return sys::open(path, access, share, h);
}
IoCode Env::open_create(std::string_view path, Access access, Share share, Handle& h) {
  return sys::open_create(path, access, share, h);
}
IoCode Env::create(std::string_view path, Share share, Handle& h) { return sys::create(path, share, h); }
IoCode Env::create_new(std::string_view path, Share share, Handle& h) { return sys::create_new(path, share, h); }
IoCode Env::open_append(std::string_view path, Share share, Handle& h) { return sys::open_append(path, share, h); }
IoCode Env::create_unique(std::string_view dir, std::string_view prefix, std::string_view ext, std::string& name,
                       Handle& h) {
  return sys::create_unique(dir, prefix, ext, name, h);
}
IoCode Env::close(Handle h) { return sys::close(h); }
IoCode Env::read(Handle h, void* buf, std::size_t n, std::size_t& got) { return sys::read(h, buf, n, got); }
IoCode Env::write(Handle h, const void* buf, std::size_t n) { return sys::write(h, buf, n); }
IoCode Env::write(Handle h, const void* buf, std::size_t n, std::size_t& done) {
  return sys::write(h, buf, n, done);
}
IoCode Env::seek(Handle h, uint32_t pos) { return sys::seek(h, pos); }
IoCode Env::read_at(Handle h, uint32_t pos, void* buf, std::size_t n, std::size_t& got) {
  // Set before anything can fail, because a failed seek below returns without reaching read().
  got = 0;
  // Only the one built-in object takes the direct call. Any other Env, even a plain one, goes on
  // to its own seek() and read(), so what those do applies to positioned reads as well.
  if (this == &system_env()) return sys::read_at(h, pos, buf, n, got);
  // Reading 20 bytes at 100 becomes seek(h, 100) and then read() of 20, so on this route the
  // handle's position is moved by the call.
  IoCode rc = seek(h, pos);
  return rc != kIoOk ? rc : read(h, buf, n, got);
}
IoCode Env::write_at(Handle h, uint32_t pos, const void* buf, std::size_t n) {
  // The same choice as in read_at(), with the object's own seek() and write() as the other route.
  if (this == &system_env()) return sys::write_at(h, pos, buf, n);
  IoCode rc = seek(h, pos);
  // When the seek fails its code is returned and nothing is written, since the data would land at
  // the wrong position.
  return rc != kIoOk ? rc : write(h, buf, n);
}
IoCode Env::tell(Handle h, uint32_t& pos) { return sys::tell(h, pos); }
IoCode Env::size(Handle h, uint32_t& sz) { return sys::size(h, sz); }
IoCode Env::truncate(Handle h) { return sys::truncate(h); }
IoCode Env::set_size(Handle h, uint32_t sz) { return sys::set_size(h, sz); }
IoCode Env::commit(Handle h) { return sys::commit(h); }
IoCode Env::lock(Handle h, uint32_t offset, uint32_t length) { return sys::lock(h, offset, length); }
IoCode Env::unlock(Handle h, uint32_t offset, uint32_t length) { return sys::unlock(h, offset, length); }
IoCode Env::erase(std::string_view path) { return sys::erase(path); }
IoCode Env::rename_noreplace(std::string_view from, std::string_view to) { return sys::rename_noreplace(from, to); }
IoCode Env::replace_file(std::string_view from, std::string_view to) { return sys::replace_file(from, to); }
IoCode Env::make_dir(std::string_view path) { return sys::make_dir(path); }
IoCode Env::stat_file(std::string_view path, uint32_t& packed_time, uint32_t& sz) {
  return sys::stat_file(path, packed_time, sz);
}
IoCode Env::stamp_of(Handle h, FileStamp& s) { return sys::stamp_of(h, s); }
IoCode Env::stamp_file(std::string_view path, FileStamp& s) { return sys::stamp_file(path, s); }
IoCode Env::get_ftime(Handle h, uint32_t& packed) { return sys::get_ftime(h, packed); }
IoCode Env::set_ftime(Handle h, uint32_t packed) { return sys::set_ftime(h, packed); }
IoCode Env::find_files(std::string_view mask, uint8_t attr, std::vector<DirEntry>& out) {
  return sys::find_files(mask, attr, out);
}
IoCode Env::find_names(std::string_view mask, uint8_t attr, std::vector<std::string>& out) {
  return sys::find_names(mask, attr, out);
}
ClockTime Env::now() { return sys::now(); }
void Env::sleep_ms(unsigned ms) { sys::sleep_ms(ms); }
std::string Env::exe_path() { return sys::exe_path(); }

// From here on are the functions the rest of the program calls, File among them. They hold no
// state and hand back the Env's result unchanged.
IoCode open(std::string_view path, Access access, Share share, Handle& h) { return env().open(path, access, share, h); }
IoCode open_create(std::string_view path, Access access, Share share, Handle& h) {
  return env().open_create(path, access, share, h);
}
IoCode create(std::string_view path, Share share, Handle& h) { return env().create(path, share, h); }
// dirsearch::create_unique_in() calls this for each candidate name, so those attempts go through
// the current Env too; an answer of kIoFileExists makes it try another name, up to 100 times.
IoCode create_new(std::string_view path, Share share, Handle& h) { return env().create_new(path, share, h); }
IoCode open_append(std::string_view path, Share share, Handle& h) { return env().open_append(path, share, h); }
IoCode create_unique(std::string_view dir, std::string_view prefix, std::string_view ext, std::string& name,
                  Handle& h) {
  return env().create_unique(dir, prefix, ext, name, h);
}
// The Env current at the time of the close gets the call, not the one that opened the handle.
// Close handles before the ScopedEnv they were opened under ends.
IoCode close(Handle h) { return env().close(h); }
IoCode read(Handle h, void* buf, std::size_t n, std::size_t& got) { return env().read(h, buf, n, got); }
IoCode write(Handle h, const void* buf, std::size_t n) { return env().write(h, buf, n); }
IoCode write(Handle h, const void* buf, std::size_t n, std::size_t& done) { return env().write(h, buf, n, done); }
IoCode seek(Handle h, uint32_t pos) { return env().seek(h, pos); }
// Passes the positioned read on whole; splitting it into a seek and a read is left to
// Env::read_at().
IoCode read_at(Handle h, uint32_t pos, void* buf, std::size_t n, std::size_t& got) {
  return env().read_at(h, pos, buf, n, got);
}
IoCode write_at(Handle h, uint32_t pos, const void* buf, std::size_t n) { return env().write_at(h, pos, buf, n); }
IoCode tell(Handle h, uint32_t& pos) { return env().tell(h, pos); }
IoCode size(Handle h, uint32_t& sz) { return env().size(h, sz); }
IoCode truncate(Handle h) { return env().truncate(h); }
IoCode set_size(Handle h, uint32_t sz) { return env().set_size(h, sz); }
IoCode commit(Handle h) { return env().commit(h); }
IoCode lock(Handle h, uint32_t offset, uint32_t length) { return env().lock(h, offset, length); }
IoCode unlock(Handle h, uint32_t offset, uint32_t length) { return env().unlock(h, offset, length); }
IoCode erase(std::string_view path) { return env().erase(path); }
IoCode rename_noreplace(std::string_view from, std::string_view to) { return env().rename_noreplace(from, to); }
IoCode replace_file(std::string_view from, std::string_view to) { return env().replace_file(from, to); }
IoCode make_dir(std::string_view path) { return env().make_dir(path); }
IoCode stat_file(std::string_view path, uint32_t& packed_time, uint32_t& sz) {
  return env().stat_file(path, packed_time, sz);
}
IoCode stamp_of(Handle h, FileStamp& s) { return env().stamp_of(h, s); }
IoCode stamp_file(std::string_view path, FileStamp& s) { return env().stamp_file(path, s); }
IoCode get_ftime(Handle h, uint32_t& packed) { return env().get_ftime(h, packed); }
IoCode set_ftime(Handle h, uint32_t packed) { return env().set_ftime(h, packed); }
IoCode find_files(std::string_view mask, uint8_t attr, std::vector<DirEntry>& out) {
  return env().find_files(mask, attr, out);
}
IoCode find_names(std::string_view mask, uint8_t attr, std::vector<std::string>& out) {
  return env().find_names(mask, attr, out);
}
// The clock and sleep_ms() go through the same Env, so a replacement that changes one should keep
// the other in step, or code that sleeps until a given time may not finish.
ClockTime now() { return env().now(); }
void sleep_ms(unsigned ms) { env().sleep_ms(ms); }
std::string exe_path() { return env().exe_path(); }

}  // namespace norvo::plat
