// Name-level file services, directory search, byte-range locks and unique
// files on POSIX. Every path goes through resolve() (case-blind lookup).
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/common/dirsearch.h"
#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/posix/errors.h"

namespace norvo::plat {

using namespace iocode;

namespace {

int fd_of(Handle h) { return h < 0 || h > 0x7FFFFFFF ? -1 : static_cast<int>(h); }

// One byte-range request through an open-file-description lock, so that
// two descriptors of one process conflict like two programs do, and closing
// another descriptor of the file leaves the lock in place.
IoCode range_lock(Handle h, uint32_t offset, uint32_t length, short type) {
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  if (length == 0) return kIoOk;  // an empty range locks nothing
  if (type == F_WRLCK) {
    int fl = ::fcntl(fd, F_GETFL);
    // A read-only descriptor can hold only a shared lock.
    if (fl >= 0 && (fl & O_ACCMODE) == O_RDONLY) type = F_RDLCK;
  }
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  int r;
  do {
    r = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return kIoOk;
  switch (errno) {
    case EAGAIN: case EACCES: return kIoLockViolation;
    case ENOLCK: case EOPNOTSUPP: case EINVAL: case ENOSYS: return kIoNoLocking;
    default: return posix::dos_error_from_errno(errno);
  }
}

std::string as_dir(const std::string& p) { return p.empty() ? std::string(".") : p; }

// Names of temporary files: a generator seeded once from the system's
// random source, so a name cannot be foreseen from the ones before it
// without the seed, and each name costs no call of the system.
uint32_t random32() {
  static uint64_t state = 0;
  static bool seeded = false;
  if (!seeded) {
    if (::getrandom(&state, sizeof state, 0) != static_cast<ssize_t>(sizeof state)) {
      std::random_device rd;
      state = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    }
    state ^= static_cast<uint64_t>(::getpid()) << 40;
    seeded = true;
  }
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// The last path component (after the last '/').
std::string last_component(const std::string& p) {
  std::string::size_type cut = p.find_last_of('/');
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

// The last component as given, without the trailing blanks and dots that
// resolve() drops.
std::string given_last_component(std::string_view p) {
  std::string::size_type cut = p.find_last_of("\\/:");
  std::string c(cut == std::string_view::npos ? p : p.substr(cut + 1));
  std::size_t keep = c.size();
  while (keep > 0 && (c[keep - 1] == ' ' || c[keep - 1] == '.')) --keep;
  if (keep > 0) c.resize(keep);
  return c;
}

// Rename that fails when the target exists, for systems or file systems
// without renameat2(RENAME_NOREPLACE): link + unlink.
IoCode rename_by_link(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return kIoAccessDenied;
    return posix::dos_error_for_path(errno, to);
  }
  if (::unlink(from.c_str()) != 0) {
    int e = errno;
    ::unlink(to.c_str());
    return posix::dos_error_from_errno(e);
  }
  return kIoOk;
}

IoCode rename_exclusive_raw(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kIoOk;
  if (errno == EEXIST) return kIoAccessDenied;  // DOS: the target exists
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return posix::dos_error_for_path(errno, to);
  }
#endif
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return posix::dos_error_for_path(errno, from);
  if (!S_ISDIR(st.st_mode)) return rename_by_link(from, to);
  // A directory cannot be linked: test, then rename.
  if (::lstat(to.c_str(), &st) == 0) return kIoAccessDenied;
  if (::rename(from.c_str(), to.c_str()) != 0) return posix::dos_error_for_path(errno, to);
  return kIoOk;
}

IoCode rename_exclusive(const std::string& from, const std::string& to) {
  IoCode rc = rename_exclusive_raw(from, to);
  if (rc == kIoOk) posix::entry_moved(from, to);
  return rc;
}

// A file whose owner has no write permission is read-only, as the DOS
// attribute is: it is neither written, erased nor replaced, also by root.
bool read_only(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

uint8_t attributes_of(const std::string& name, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a |= kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    a |= kAttrArchive;
  } else {
    a |= kAttrSystem;  // devices, pipes and sockets are no ordinary files
  }
  if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') a |= kAttrHidden;
  return a;
}

// The new file `f` takes the permission bits of the file it replaces (`st`),
// and its owner and group as far as the system lets us (the group alone
// when the owner cannot be given away).
void keep_access(const std::string& f, const struct stat& sf, const struct stat& st) {
  if (!S_ISREG(st.st_mode) || !S_ISREG(sf.st_mode)) return;
  if ((sf.st_mode & 07777) != (st.st_mode & 07777)) ::chmod(f.c_str(), st.st_mode & 07777);
  if (sf.st_uid != st.st_uid || sf.st_gid != st.st_gid) {
    if (::chown(f.c_str(), st.st_uid, st.st_gid) != 0 && sf.st_gid != st.st_gid) {
      if (::chown(f.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Not a member of that group: the file keeps ours.
      }
    }
    // chown may clear the set-id bits: put the bits back once more.
    if ((st.st_mode & 06000) != 0) ::chmod(f.c_str(), st.st_mode & 07777);
  }
}

// Whether a file this program creates now in the directory of `target`
// gets the permission bits, owner and group that `target` has (0666 less
// the umask, the process's own owner and group, in a directory that does
// not hand its group down): then the file replacing it keeps them without
// being looked at.
bool made_alike(const struct stat& st, const std::string& target) {
  struct Maker {
    mode_t mode;
    uid_t uid;
    gid_t gid;
  };
  static const Maker maker = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return Maker{static_cast<mode_t>(0666 & ~mask), ::geteuid(), ::getegid()};
  }();
  if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != maker.mode || st.st_uid != maker.uid ||
      st.st_gid != maker.gid)
    return false;
  // A directory with the set-group bit gives new files its own group: known
  // once per directory, as the last one asked about (fixed storage: it
  // holds no heap memory).
  static char last_dir[256] = {};
  static bool last_hands_down = true;
  std::string::size_type cut = target.find_last_of('/');
  std::string dir = cut == std::string::npos ? std::string(".") : target.substr(0, cut + 1);
  if (dir.size() >= sizeof last_dir || dir != last_dir) {
    struct stat sd;
    last_hands_down = ::stat(dir.c_str(), &sd) != 0 || (sd.st_mode & S_ISGID) != 0;
    if (dir.size() < sizeof last_dir) std::memcpy(last_dir, dir.c_str(), dir.size() + 1);
  }
  return !last_hands_down;
}

}  // namespace

namespace sys {
IoCode lock(Handle h, uint32_t offset, uint32_t length) { return range_lock(h, offset, length, F_WRLCK); }

IoCode unlock(Handle h, uint32_t offset, uint32_t length) { return range_lock(h, offset, length, F_UNLCK); }
}  // namespace sys

bool is_device(Handle h) {
  int fd = fd_of(h);
  struct stat st;
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

namespace sys {
IoCode erase(std::string_view path) {
  std::string p = resolve(path);
  if (p.empty()) return kIoFileNotFound;
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || read_only(st))) return kIoAccessDenied;  // as DOS
  if (::unlink(p.c_str()) != 0) return posix::dos_error_for_path(errno, p);
  posix::entry_removed(p);
  return kIoOk;
}

IoCode replace_file(std::string_view from, std::string_view to) {
  // Each name under its exact spelling first: when that is there, the
  // case-blind lookup would take it anyway.
  std::string f = posix::normalized(from), t = posix::normalized(to);
  if (f.empty() || t.empty()) return kIoFileNotFound;
  struct stat st;
  bool existed = ::lstat(t.c_str(), &st) == 0;
  if (!existed) {
    t = posix::resolved_normal(t);
    existed = ::lstat(t.c_str(), &st) == 0;
  }
  if (existed && read_only(st)) return kIoAccessDenied;  // nothing moves over it
  bool resolved = false;
  if (existed && !made_alike(st, t)) {
    struct stat sf;
    if (::lstat(f.c_str(), &sf) != 0) {
      f = posix::resolved_normal(f);
      resolved = true;
      if (::lstat(f.c_str(), &sf) != 0) return posix::dos_error_for_path(errno, f);
    }
    keep_access(f, sf, st);
  }
  int r = ::rename(f.c_str(), t.c_str());
  if (r != 0 && errno == ENOENT && !resolved) {
    std::string rf = posix::resolved_normal(f);
    if (rf != f) {
      f = rf;
      r = ::rename(f.c_str(), t.c_str());
    } else {
      errno = ENOENT;
    }
  }
  if (r != 0) return posix::dos_error_for_path(errno, errno == ENOENT ? f : t);
  posix::entry_moved(f, t);
  return kIoOk;
}

IoCode rename_noreplace(std::string_view from, std::string_view to) {
  std::string f = resolve(from), t = resolve(to);
  if (f.empty() || t.empty()) return kIoFileNotFound;
  struct stat sf, stt;
  if (::lstat(f.c_str(), &sf) != 0) return posix::dos_error_for_path(errno, f);
  if (::lstat(t.c_str(), &stt) == 0 && sf.st_dev == stt.st_dev && sf.st_ino == stt.st_ino) {
    // The target names the source itself (another case of the same name):
    // only the spelling changes, as on the targets' case-blind file systems.
    std::string want = given_last_component(to);
    if (f == t && last_component(f) == want) return kIoOk;
    if (f != t) return kIoAccessDenied;  // a second link to the same file
    std::string::size_type cut = t.find_last_of('/');
    std::string spelled = (cut == std::string::npos ? std::string() : t.substr(0, cut + 1)) + want;
    return rename_exclusive(f, spelled);
  }
  return rename_exclusive(f, t);
}
}  // namespace sys

bool replace_keeps_open_files() { return true; }

namespace sys {
IoCode make_dir(std::string_view path) {
  std::string p = resolve(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return kIoPathNotFound;
  if (::mkdir(p.c_str(), 0777) != 0) {
    if (errno == EEXIST) return kIoAccessDenied;
    return posix::dos_error_for_path(errno, p);
  }
  posix::entry_added(p);
  return kIoOk;
}
}  // namespace sys

bool dir_exists(std::string_view path) {
  std::string p = resolve(path);
  struct stat st;
  return ::stat(as_dir(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The exact spelling is asked first: when it is there, the case-blind
// lookup would have taken it, so one lookup answers.
bool file_exists(std::string_view path) {
  std::string p = posix::normalized(path);
  if (p.empty()) return false;
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  p = posix::resolved_normal(p);
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace sys {
IoCode stat_file(std::string_view path, uint32_t& packed_time, uint32_t& sz) {
  packed_time = 0;
  sz = 0;
  std::string p = resolve(path);
  if (p.empty()) return kIoFileNotFound;
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return posix::dos_error_for_path(errno, p);
  packed_time = posix::dos_time_from_unix(st.st_mtime);
  if (S_ISREG(st.st_mode)) sz = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  return kIoOk;
}
}  // namespace sys

bool same_file(std::string_view a, std::string_view b) {
  std::string pa = resolve(a), pb = resolve(b);
  if (pa.empty() || pb.empty()) return false;
  struct stat sa, sb;
  if (::stat(pa.c_str(), &sa) != 0 || ::stat(pb.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// find_files() and find_names(): with `details`, every entry's size and time
// (a stat each); without, an entry the listing tells is an ordinary file is
// judged by its name alone, when the read-only attribute (which only a stat
// tells) cannot change the verdict.
IoCode find_entries(std::string_view mask, uint8_t attr, bool details, std::vector<DirEntry>& out) {
  out.clear();
  std::string m(mask);
  if (m.size() >= 2 && m[1] == ':' && ((m[0] >= 'A' && m[0] <= 'Z') || (m[0] >= 'a' && m[0] <= 'z'))) {
    m.erase(0, 2);  // a drive has no meaning here
  }
  std::string dir, pattern;
  dirsearch::split_mask(m, dir, pattern);
  auto resolved_dir = [&dir]() {
    std::string r = resolve(dir);
    if (!r.empty() && r.back() != '/') r += '/';
    return r;
  };
  if (pattern.find_first_of("*?") == std::string::npos && !pattern.empty()) {
    // One name without wildcards: the entry that the case-blind lookup
    // finds, without listing the directory when the name is spelled exactly
    // (then one look at the name answers).
    struct stat st;
    std::string full = posix::normalized(m);
    if (full.empty() || full.back() == '/' || ::stat(full.c_str(), &st) != 0) {
      full = resolve(resolved_dir() + pattern);
      if (::stat(full.c_str(), &st) != 0) return kIoNoMoreFiles;
    }
    std::string::size_type cut = full.find_last_of('/');
    std::string name = cut == std::string::npos ? full : full.substr(cut + 1);
    if (name != pattern && !wildcard_match(pattern, name)) return kIoNoMoreFiles;
    DirEntry de;
    de.name = name;
    de.attr = attributes_of(name, st);
    if (!dirsearch::attr_wanted(de.attr, attr)) return kIoNoMoreFiles;
    de.size = S_ISREG(st.st_mode) ? (st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size)) : 0;
    de.time = posix::dos_time_from_unix(st.st_mtime);
    out.push_back(std::move(de));
    return kIoOk;
  }
  const std::string rdir = resolved_dir();
  DIR* d = ::opendir(as_dir(rdir).c_str());
  if (!d) return kIoPathNotFound;
  const bool read_only_wanted = (attr & kAttrReadOnly) != 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string name(e->d_name);
    if (name == "." || name == ".." || !wildcard_match(pattern, name)) continue;
    DirEntry de;
    de.name = name;
    if (!details && read_only_wanted && e->d_type == DT_REG) {
      de.attr = name[0] == '.' ? kAttrArchive | kAttrHidden : kAttrArchive;
      if (dirsearch::attr_wanted(de.attr, attr)) out.push_back(std::move(de));
      continue;
    }
    struct stat st;
    if (::stat((rdir + name).c_str(), &st) != 0) continue;  // vanished, or a dangling link
    de.attr = attributes_of(name, st);
    if (!dirsearch::attr_wanted(de.attr, attr)) continue;
    de.size = S_ISREG(st.st_mode) ? (st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size)) : 0;
    de.time = posix::dos_time_from_unix(st.st_mtime);
    out.push_back(std::move(de));
  }
  ::closedir(d);
  if (out.empty()) return kIoNoMoreFiles;
  dirsearch::sort_snapshot(out);
  return kIoOk;
}

}  // namespace

namespace sys {
IoCode find_files(std::string_view mask, uint8_t attr, std::vector<DirEntry>& out) {
  return find_entries(mask, attr, true, out);
}

IoCode find_names(std::string_view mask, uint8_t attr, std::vector<std::string>& out) {
  out.clear();
  std::vector<DirEntry> entries;
  IoCode rc = find_entries(mask, attr, false, entries);
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(std::move(e.name));
  return rc;
}
}  // namespace sys

namespace sys {
// The names are our own, so one exclusive creation under the directory's
// exact spelling answers; only a directory not there under that spelling is
// looked up case-blind, through the ordinary creation.
IoCode create_unique(std::string_view dir, std::string_view prefix, std::string_view ext,
                  std::string& name, Handle& h) {
  h = kNoHandle;
  name.clear();
  IoCode rc = kIoOk;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = dirsearch::join(dir, dirsearch::unique_name(prefix, ext, random32()), '/');
    rc = posix::create_exact(posix::normalized(candidate), h);
    if (rc == kIoOk) {
      name = candidate;
      return kIoOk;
    }
    if (rc != kIoFileExists) break;  // only a name already taken is tried again
  }
  if (rc != kIoPathNotFound) return rc;
  return dirsearch::create_unique_in(dir, prefix, ext, '/', random32, name, h);
}
}  // namespace sys

}  // namespace norvo::plat
