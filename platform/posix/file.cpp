// Block files over POSIX descriptors. POSIX has no deny modes; the share
// modes are kept between the handles of this program (in any process) by
// open-file-description locks on two bytes far beyond any data (below).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/posix/errors.h"

namespace norvo::plat {

using namespace iocode;

namespace posix {

IoCode dos_error_from_errno(int e) {
  switch (e) {
    case 0: return kIoOk;
    case ENOENT: return kIoFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kIoPathNotFound;
    case EMFILE: case ENFILE: return kIoTooManyOpenFiles;
    case EACCES: case EPERM: case EISDIR: case EROFS: case ETXTBSY: case EBUSY: return kIoAccessDenied;
    case EBADF: return kIoFileNotOpen;
    case EEXIST: return kIoFileExists;
    case ENOSPC: case EDQUOT: case EFBIG: return kIoDiskFull;
    case ENOLCK: case EOPNOTSUPP: case ENOSYS: return kIoNoLocking;
    case EAGAIN: return kIoLockViolation;
    default: return system_error(static_cast<unsigned long>(e));
  }
}

IoCode dos_error_for_path(int e, const std::string& path) {
  if (e != ENOENT) return dos_error_from_errno(e);
  std::string::size_type cut = path.find_last_of('/');
  if (cut == std::string::npos) return kIoFileNotFound;  // in the current directory
  std::string parent = cut == 0 ? std::string("/") : path.substr(0, cut);
  struct stat st;
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kIoPathNotFound;
  return kIoFileNotFound;
}

}  // namespace posix

namespace {

IoCode apply_time(int fd, uint32_t packed) {
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = posix::unix_from_dos_time(packed);
  ts[1].tv_nsec = 0;
  return ::futimens(fd, ts) == 0 ? kIoOk : posix::dos_error_from_errno(errno);
}

int fd_of(Handle h) { return h < 0 || h > 0x7FFFFFFF ? -1 : static_cast<int>(h); }

void fill_stamp(const struct stat& st, FileStamp& s) {
  s.volume = static_cast<uint64_t>(st.st_dev);
  s.id = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.written = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  s.exact = true;
}

// What this layer's opens learned of a descriptor, until it is closed. Any
// descriptor not opened here is known as nothing (read until it gives
// nothing, stamped by asking the system).
struct FdFacts {
  bool regular = false;     // an ordinary file: less than asked for only at its end
  bool as_named = false;    // opened under the spelling given
  bool stamp_kept = false;  // `stamp` is what the open saw, and the descriptor has not written since
  FileStamp stamp;
};
constexpr int kKnownFds = 1024;
FdFacts g_fds[kKnownFds];

FdFacts* facts(int fd) { return fd >= 0 && fd < kKnownFds ? &g_fds[fd] : nullptr; }
bool is_regular(int fd) {
  const FdFacts* f = facts(fd);
  return f != nullptr && f->regular;
}
void drop_stamp(int fd) {
  if (FdFacts* f = facts(fd)) f->stamp_kept = false;
}
// A descriptor just opened (or, with no stat, just created here).
void note_open(int fd, bool regular, bool as_named, const struct stat* st) {
  FdFacts* f = facts(fd);
  if (f == nullptr) return;
  *f = FdFacts{};
  f->regular = regular;
  f->as_named = as_named;
  if (st != nullptr) {
    fill_stamp(*st, f->stamp);
    f->stamp_kept = true;
  }
}
void note_closed(int fd) {
  if (FdFacts* f = facts(fd)) *f = FdFacts{};
}

// Share modes. Every handle on an ordinary file holds, for as long as it is
// open, locks on two bytes that lie far beyond any data a file of ours can
// hold (byte-range locks of the formats end below 8 GB): the reading byte and
// the writing byte. A handle that may read holds a shared lock on the reading
// byte, one that may write a shared lock on the writing byte; a handle whose
// share mode denies others reading or writing holds the lock on that byte
// exclusively instead. So a handle that denies writing is refused while
// another handle may write, and while it is open no handle that may write is
// opened, in this process or in another one of ours; deny-read (exclusive)
// likewise with reading. A conflicting open gives 5, the sharing conflict
// that the retried opens wait out.
// The locks are taken when the handle is opened and go with it when it is
// closed (they belong to the open file description). A lock a descriptor
// cannot take is left out: a handle opened for writing only (a shared lock
// needs a readable descriptor) and a read-only handle that denies others
// (an exclusive one needs a writable descriptor); nothing opens those with
// a deny mode. Locks of other programs that cover the bytes (whole-file
// locks of the classic kind) take no part: they neither refuse our handles
// nor are refused by them, as before; a system without such locks shares
// everything.
constexpr off_t kShareBytes = static_cast<off_t>(1) << 62;
constexpr off_t kReadByte = kShareBytes;
constexpr off_t kWriteByte = kShareBytes + 1;

// One lock of a share claim; kIoOk, or kIoAccessDenied (5) when a handle
// of ours holds a conflicting one.
IoCode claim(int fd, off_t at, off_t len, short type) {
  // A holder that goes away between the try and the question who it is
  // leaves the lock free: it is tried again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = len;
    int r;
    do {
      r = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return kIoOk;
    if (errno != EAGAIN && errno != EACCES) return kIoOk;  // no such locks here: nothing to keep
    // Who holds it: an open-file-description lock (l_pid -1) is a handle of
    // ours; a classic lock is another program's, which takes no part.
    struct flock q {};
    q.l_type = type;
    q.l_whence = SEEK_SET;
    q.l_start = at;
    q.l_len = len;
    if (::fcntl(fd, F_OFD_GETLK, &q) != 0) return kIoAccessDenied;
    if (q.l_type == F_UNLCK) continue;
    return q.l_pid == -1 ? kIoAccessDenied : kIoOk;
  }
  return kIoAccessDenied;
}

// The claims of a handle just opened on an ordinary file: kIoOk or
// kIoAccessDenied.
IoCode claim_share(int fd, int accmode, Share share) {
  const bool reads = accmode != O_WRONLY, writes = accmode != O_RDONLY;
  const bool deny_read = share == Share::Exclusive && writes;
  const bool deny_write = share != Share::DenyNone && writes;
  // Reading byte: shared to read, exclusive to deny reading. Writing byte:
  // shared to write, exclusive to deny writing. Both in one call where the
  // kind is the same.
  if (reads && writes && deny_read == deny_write) return claim(fd, kReadByte, 2, deny_read ? F_WRLCK : F_RDLCK);
  if (reads || deny_read) {
    if (IoCode rc = claim(fd, kReadByte, 1, deny_read ? F_WRLCK : F_RDLCK); rc != kIoOk) return rc;
  }
  if (writes && (reads || deny_write)) return claim(fd, kWriteByte, 1, deny_write ? F_WRLCK : F_RDLCK);
  return kIoOk;
}

// Every open is made without blocking: a FIFO put where a file was expected
// would otherwise wait for its other end for good (opened for writing only,
// one without a reader is refused at once). What is opened must be an
// ordinary file or a device (DOS opens no directories; a FIFO or a socket is
// refused); a device gets its blocking mode back.
IoCode open_with(std::string_view path, int flags, Share share, Handle& h, bool* share_conflict = nullptr) {
  h = kNoHandle;
  if (share_conflict) *share_conflict = false;
  std::string p = posix::normalized(path);
  if (p.empty()) return kIoFileNotFound;
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  // The truncation waits until the file is known to be writable.
  const bool truncating = (flags & O_TRUNC) != 0;
  const int open_flags = (flags & ~O_TRUNC) | O_CLOEXEC | O_NONBLOCK;
  int fd = -1;
  // An existing file is opened under its exact spelling at once: the
  // case-blind lookup would take that spelling first anyway. A creation
  // always resolves first, so that no second spelling is made.
  if (!(flags & O_CREAT)) {
    do {
      fd = ::open(p.c_str(), open_flags, 0666);
    } while (fd < 0 && errno == EINTR);
  }
  const bool as_named = fd >= 0;
  if (fd < 0) {
    p = posix::resolved_normal(p);
    do {
      fd = ::open(p.c_str(), open_flags, 0666);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return errno == ENXIO ? kIoAccessDenied : posix::dos_error_for_path(errno, p);
  if (flags & O_CREAT) posix::entry_added(p);
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  // DOS does not open directories (opening one for writing fails already).
  // A file whose owner may not write it is read-only, for everyone. What is
  // opened must be an ordinary file or a device.
  if (known && ((!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) ||
                (writing && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))) {
    ::close(fd);
    return kIoAccessDenied;
  }
  if (known && S_ISCHR(st.st_mode)) {
    int fl = ::fcntl(fd, F_GETFL);  // a device gets its blocking mode back
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  // The share claims come before the truncation: a file that a handle of
  // ours keeps from others is not emptied under it.
  if (known && S_ISREG(st.st_mode)) {
    if (IoCode rc = claim_share(fd, flags & O_ACCMODE, share); rc != kIoOk) {
      ::close(fd);
      if (share_conflict) *share_conflict = true;
      return rc;
    }
  }
  if (truncating && ::ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    return posix::dos_error_from_errno(e);
  }
  note_open(fd, known && S_ISREG(st.st_mode), as_named, known && !truncating ? &st : nullptr);
  h = fd;
  return kIoOk;
}

}  // namespace

namespace posix {
IoCode create_exact(const std::string& p, Handle& h) {
  h = kNoHandle;
  int fd;
  do {
    fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT ? kIoPathNotFound : posix::dos_error_from_errno(errno);
  entry_added(p);
  claim_share(fd, O_RDWR, Share::DenyNone);  // a new file: nobody else holds it
  note_open(fd, true, false, nullptr);  // made here: an ordinary file
  h = fd;
  return kIoOk;
}
}  // namespace posix

namespace {

int access_flags(Access a) {
  switch (a) {
    case Access::Read: return O_RDONLY;
    case Access::Write: return O_WRONLY;
    case Access::ReadWrite: break;
  }
  return O_RDWR;
}

}  // namespace

namespace sys {
IoCode open(std::string_view path, Access access, Share share, Handle& h) {
  return open_with(path, access_flags(access), share, h);
}

IoCode open_create(std::string_view path, Access access, Share share, Handle& h) {
  return open_with(path, access_flags(access) | O_CREAT, share, h);
}

IoCode create(std::string_view path, Share share, Handle& h) {
  return open_with(path, O_RDWR | O_CREAT | O_TRUNC, share, h);
}

IoCode create_new(std::string_view path, Share share, Handle& h) {
  return open_with(path, O_RDWR | O_CREAT | O_EXCL, share, h);
}

IoCode open_append(std::string_view path, Share share, Handle& h) {
  bool conflict = false;
  IoCode rc = open_with(path, O_RDWR | O_APPEND, share, h, &conflict);
  // A file we may append to but not read; a handle of ours that keeps
  // writers away keeps this one away too.
  if (rc == kIoAccessDenied && !conflict) rc = open_with(path, O_WRONLY | O_APPEND, share, h);
  return rc;
}

IoCode close(Handle h) {
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  uint32_t packed;
  IoCode rc = kIoOk;
  if (detail::pending_time_get(h, packed, true)) rc = apply_time(fd, packed);
  note_closed(fd);
  if (::close(fd) != 0 && errno != EINTR) return posix::dos_error_from_errno(errno);
  return rc;
}

IoCode read(Handle h, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  auto* p = static_cast<unsigned char*>(buf);
  // An ordinary file gives less than asked for only at its end: no further
  // read is needed to learn that.
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return posix::dos_error_from_errno(errno);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
    if (got < n && is_regular(fd)) break;
  }
  return kIoOk;
}

IoCode read_at(Handle h, uint32_t pos, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  auto* p = static_cast<unsigned char*>(buf);
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(pos) + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == ESPIPE) break;  // not a file: nothing at a position
      return posix::dos_error_from_errno(errno);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return kIoOk;
}

IoCode write_at(Handle h, uint32_t pos, const void* buf, std::size_t n) {
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  drop_stamp(fd);
  auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == ESPIPE) return write(h, p + done, n - done);  // a device has no positions
      return posix::dos_error_from_errno(errno);
    }
    if (r == 0) return kIoDiskFull;
    done += static_cast<std::size_t>(r);
  }
  return kIoOk;
}

IoCode write(Handle h, const void* buf, std::size_t n) {
  std::size_t done = 0;
  return write(h, buf, n, done);
}

IoCode write(Handle h, const void* buf, std::size_t n, std::size_t& done) {
  done = 0;
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  drop_stamp(fd);
  auto* p = static_cast<const unsigned char*>(buf);
  while (done < n) {
    ssize_t r = ::write(fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return posix::dos_error_from_errno(errno);
    }
    if (r == 0) return kIoDiskFull;
    done += static_cast<std::size_t>(r);
  }
  return kIoOk;
}

IoCode seek(Handle h, uint32_t pos) {
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  if (::lseek(fd, static_cast<off_t>(pos), SEEK_SET) < 0) return posix::dos_error_from_errno(errno);
  return kIoOk;
}

IoCode tell(Handle h, uint32_t& pos) {
  pos = 0;
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  off_t r = ::lseek(fd, 0, SEEK_CUR);
  if (r < 0) return posix::dos_error_from_errno(errno);
  pos = r > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
  return kIoOk;
}

IoCode size(Handle h, uint32_t& sz) {
  sz = 0;
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  struct stat st;
  if (::fstat(fd, &st) != 0) return posix::dos_error_from_errno(errno);
  sz = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  return kIoOk;
}

IoCode truncate(Handle h) {
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  drop_stamp(fd);
  off_t r = ::lseek(fd, 0, SEEK_CUR);
  if (r < 0) return posix::dos_error_from_errno(errno);
  if (::ftruncate(fd, r) != 0) return posix::dos_error_from_errno(errno);
  return kIoOk;
}

IoCode set_size(Handle h, uint32_t sz) {
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  drop_stamp(fd);
  if (::ftruncate(fd, static_cast<off_t>(sz)) != 0) return posix::dos_error_from_errno(errno);
  return kIoOk;
}

IoCode commit(Handle h) {
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  if (::fsync(fd) != 0) {
    if (errno == EINVAL || errno == EROFS) return kIoOk;  // a device: nothing to commit
    return posix::dos_error_from_errno(errno);
  }
  return kIoOk;
}
}  // namespace sys

bool short_read_ends(Handle h) { return is_regular(fd_of(h)); }

bool opened_as_named(Handle h) {
  const FdFacts* f = facts(fd_of(h));
  return f != nullptr && f->as_named;
}

namespace sys {
IoCode stamp_of(Handle h, FileStamp& s) {
  s = FileStamp{};
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  if (const FdFacts* f = facts(fd); f != nullptr && f->stamp_kept) {
    s = f->stamp;
    return kIoOk;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return posix::dos_error_from_errno(errno);
  fill_stamp(st, s);
  return kIoOk;
}

// The exact spelling first: when it is there, the case-blind lookup would
// have taken it.
IoCode stamp_file(std::string_view path, FileStamp& s) {
  s = FileStamp{};
  std::string p = posix::normalized(path);
  if (p.empty()) return kIoFileNotFound;
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    p = posix::resolved_normal(p);
    if (::stat(p.c_str(), &st) != 0) return posix::dos_error_for_path(errno, p);
  }
  fill_stamp(st, s);
  return kIoOk;
}

IoCode get_ftime(Handle h, uint32_t& packed) {
  packed = 0;
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  if (detail::pending_time_get(h, packed, false)) return kIoOk;
  struct stat st;
  if (::fstat(fd, &st) != 0) return posix::dos_error_from_errno(errno);
  packed = posix::dos_time_from_unix(st.st_mtime);
  return kIoOk;
}

IoCode set_ftime(Handle h, uint32_t packed) {
  int fd = fd_of(h);
  if (fd < 0) return kIoFileNotOpen;
  drop_stamp(fd);
  IoCode rc = apply_time(fd, packed);
  if (rc == kIoOk) detail::pending_time_set(h, packed);
  return rc;
}
}  // namespace sys

}  // namespace norvo::plat
