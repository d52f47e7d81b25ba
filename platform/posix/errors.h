// Internal to the POSIX variant of the platform layer: the mapping of system
// errors to DOS I/O result codes and the packed DOS date-time, shared by the
// file, name and lock services.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace norvo::plat::posix {

// errno -> DOS result code:
//   ENOENT 2, ENOTDIR/ENAMETOOLONG/ELOOP 3, EACCES/EPERM/EISDIR/EROFS/ETXTBSY/
//   EBUSY 5, EEXIST 80 (file exists), EMFILE/ENFILE 4, ENOSPC/EDQUOT/EFBIG 101,
//   EBADF 103, ENOLCK/EOPNOTSUPP/ENOSYS 1, EAGAIN/EWOULDBLOCK 33 (a lock held
//   elsewhere), 0 -> 0;
//   any other error passes through as iocode::system_error(errno) (above
//   every DOS code that the program tests for).
iocode::IoCode dos_error_from_errno(int e);

// As dos_error_from_errno for a failed call on `path`; ENOENT becomes 3 when
// the directory that holds the path's last component is missing, else 2.
iocode::IoCode dos_error_for_path(int e, const std::string& path);

// The path for creating a file: every existing component resolved
// case-blind, the rest as given, so a new file never gets a second spelling
// of an existing one. The same as plat::resolve().
std::string resolve_for_create(std::string_view path);

// resolve() in its two steps: the path with '/' separators, without a drive
// and without what Windows drops from names; then that path resolved
// case-blind (the exact spelling first). A caller that tries the exact
// spelling itself and resolves only when it is missing finds what resolve()
// finds, with one lookup less.
std::string normalized(std::string_view path);
std::string resolved_normal(const std::string& normal);

// The platform's own changes of a directory (a resolved path created,
// renamed away or erased), so that the directory listings kept for the
// case-blind lookup stay current without being read again.
void entry_added(const std::string& path);
void entry_removed(const std::string& path);
void entry_moved(const std::string& from, const std::string& to);

// Creates the new file `p` (a path as the system takes it, not looked up
// case-blind) exclusively: 0, 80 when the name is taken, 3 when its
// directory is not there under that spelling, or another code.
iocode::IoCode create_exact(const std::string& p, Handle& h);

// Packed DOS date-time (local time, two-second steps; date in the high
// word) from/to seconds since 1970. Times before 1980 give 1980-01-01 00:00:00,
// times after 2107 give 2107-12-31 23:59:58.
uint32_t dos_time_from_unix(std::time_t t);
std::time_t unix_from_dos_time(uint32_t packed);

}  // namespace norvo::plat::posix
