// Block files over Win32 handles. Share modes map onto CreateFile's share
// flags (deny none: others read and write; deny write: others read;
// exclusive: nothing), so Windows' own sharing applies between programs.
#include <windows.h>


#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/win32/errors.h"

namespace norvo::plat {

using namespace iocode;

namespace win32 {

// The mapping loses detail: a sharing conflict and a plain refusal both come out as
// kIoAccessDenied. Code that must tell such causes apart has to test the raw system code before
// converting it, as read() and commit() do below.
IoCode dos_error_from_win32(unsigned long e) {
  switch (e) {
    case ERROR_SUCCESS: return kIoOk;
    case ERROR_FILE_NOT_FOUND: return kIoFileNotFound;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE: case ERROR_BAD_NETPATH: case ERROR_DIRECTORY: return kIoPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kIoTooManyOpenFiles;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: case ERROR_DIR_NOT_EMPTY: case ERROR_CURRENT_DIRECTORY: return kIoAccessDenied;
    case ERROR_INVALID_HANDLE: return kIoFileNotOpen;
    case ERROR_HANDLE_EOF: return kIoReadPastEnd;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return kIoDiskFull;
    case ERROR_NOT_SUPPORTED: case ERROR_INVALID_FUNCTION: return kIoNoLocking;
    case ERROR_NO_MORE_FILES: return kIoNoMoreFiles;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return kIoFileExists;
    default: return system_error(e);
  }
}

uint32_t dos_time_from_filetime(const FILETIME& ft) {
  FILETIME local;
  WORD date = 0, time = 0;
  if (!FileTimeToLocalFileTime(&ft, &local) || !FileTimeToDosDateTime(&local, &date, &time)) {
    // The date word holds the year since 1980 from bit 9, the month from bit 5 and the day from
    // bit 0, so this is 0x00210000. A zero word would name month 0 and day 0, which is no date.
    return (1u << 5 | 1u) << 16;  // 1980-01-01
  }
  // The time word counts seconds in twos, so odd seconds are lost. 2024-03-05 10:20:30 gives date
  // 0x5865 and time 0x528F, packed as 0x5865528F; packed values therefore compare in time order.
  return static_cast<uint32_t>(date) << 16 | time;
}

// A value that is no DOS date, such as one with month 0, yields a zero FILETIME rather than an
// error.
FILETIME filetime_from_dos_time(uint32_t packed) {
  FILETIME local{}, utc{};
  if (DosDateTimeToFileTime(static_cast<WORD>(packed >> 16), static_cast<WORD>(packed & 0xFFFF), &local)) {
    LocalFileTimeToFileTime(&local, &utc);
  }
  return utc;
}

}  // namespace win32

namespace {

// Call this straight after the call that failed: another system call in between may replace the
// thread's error code.
IoCode last_error() { return win32::dos_error_from_win32(GetLastError()); }

HANDLE handle_of(Handle h) { return reinterpret_cast<HANDLE>(h); }

// Only the last-write time is set; the null arguments leave the creation and access times alone.
IoCode apply_time(Handle h, uint32_t packed) {
  FILETIME ft = win32::filetime_from_dos_time(packed);
  return SetFileTime(handle_of(h), nullptr, nullptr, &ft) ? kIoOk : last_error();
}

// No mode grants FILE_SHARE_DELETE, so other programs can't delete or rename the file while a
// handle from here is open.
DWORD share_flags(Share s) {
  switch (s) {
    case Share::DenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case Share::DenyWrite: return FILE_SHARE_READ;
    case Share::Exclusive: break;
  }
  return 0;
}

DWORD access_flags(Access a) {
  switch (a) {
    case Access::Read: return GENERIC_READ;
    case Access::Write: return GENERIC_WRITE;
    case Access::ReadWrite: break;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

IoCode open_with(std::string_view path, DWORD access, Share share, DWORD disposition, Handle& h) {
  // Set first, so that every failing return leaves the caller a handle that bad() rejects.
  h = kNoHandle;
  std::string p = win32::native_path(path);
  if (p.empty()) return kIoFileNotFound;
  // A read-only file is not opened for writing (the system says so too; a
  // layer under it may not).
  if (access & GENERIC_WRITE) {
    const DWORD a = GetFileAttributesA(p.c_str());
    // A missing file passes this test, because the dispositions that create files come through
    // here too. For a directory the read-only attribute doesn't mean the same, so the answer is
    // left to CreateFileA.
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY))
      return kIoAccessDenied;
  }
  HANDLE fh = CreateFileA(p.c_str(), access, share_flags(share), nullptr, disposition,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fh == INVALID_HANDLE_VALUE) return last_error();
  h = reinterpret_cast<Handle>(fh);
  return kIoOk;
}

bool bad(Handle h) { return h == kNoHandle || h == 0; }

}  // namespace

namespace sys {
IoCode open(std::string_view path, Access access, Share share, Handle& h) {
  return open_with(path, access_flags(access), share, OPEN_EXISTING, h);
}

// An existing file is opened with its contents kept, unlike create(), which empties it.
IoCode open_create(std::string_view path, Access access, Share share, Handle& h) {
  return open_with(path, access_flags(access), share, OPEN_ALWAYS, h);
}

IoCode create(std::string_view path, Share share, Handle& h) {
  return open_with(path, GENERIC_READ | GENERIC_WRITE, share, CREATE_ALWAYS, h);
}

// The test for an existing file and the creation are one system step, so of two programs racing
// for a name only one succeeds; the other gets kIoFileExists.
IoCode create_new(std::string_view path, Share share, Handle& h) {
  return open_with(path, GENERIC_READ | GENERIC_WRITE, share, CREATE_NEW, h);
}

// FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of
// the file as it is then, whatever the file pointer says.
IoCode open_append(std::string_view path, Share share, Handle& h) {
  // The attribute rights let get_ftime() and set_ftime() work on an append handle.
  constexpr DWORD kAppend = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
  IoCode rc = open_with(path, kAppend | FILE_READ_DATA, share, OPEN_EXISTING, h);
  if (rc == kIoAccessDenied) rc = open_with(path, kAppend, share, OPEN_EXISTING, h);  // may append, not read
  return rc;
}

IoCode close(Handle h) {
  if (bad(h)) return kIoFileNotOpen;
  uint32_t packed;
  IoCode rc = kIoOk;
  // Writes made after set_ftime() move the last-write time, so the requested stamp is applied
  // again just before closing. If that fails the handle is still closed, and the error is returned
  // unless CloseHandle fails as well.
  if (detail::pending_time_get(h, packed, true)) rc = apply_time(h, packed);
  if (!CloseHandle(handle_of(h))) return last_error();
  return rc;
}

// Reaching the end is not an error: with 30 bytes left and n = 100, the result is kIoOk and got =
// 30. Callers must compare got with n.
IoCode read(Handle h, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (bad(h)) return kIoFileNotOpen;
  auto* p = static_cast<unsigned char*>(buf);
  while (got < n) {
    // ReadFile takes a 32-bit count while n may be wider, so large requests go in pieces of at
    // most 256 MiB.
    DWORD want = n - got > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n - got);
    DWORD r = 0;
    if (!ReadFile(handle_of(h), p + got, want, &r, nullptr)) {
      DWORD e = GetLastError();
      // A pipe whose writer has closed it reports a broken pipe; that counts as the end of the
      // data.
      if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE) break;
      return win32::dos_error_from_win32(e);
    }
    if (r == 0) break;
    got += r;
  }
  return kIoOk;
}

IoCode write(Handle h, const void* buf, std::size_t n) {
  std::size_t done = 0;
  return write(h, buf, n, done);
}

// On failure done still tells how many bytes went out, so a caller can undo a partial write.
IoCode write(Handle h, const void* buf, std::size_t n, std::size_t& done) {
  done = 0;
  if (bad(h)) return kIoFileNotOpen;
  auto* p = static_cast<const unsigned char*>(buf);
  while (done < n) {
    DWORD want = n - done > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n - done);
    DWORD w = 0;
    if (!WriteFile(handle_of(h), p + done, want, &w, nullptr)) return last_error();
    // Success with nothing written would repeat this loop forever, so it ends as a full disk.
    if (w == 0) return kIoDiskFull;
    done += w;
  }
  return kIoOk;
}

IoCode seek(Handle h, uint32_t pos) {
  if (bad(h)) return kIoFileNotOpen;
  LARGE_INTEGER to;
  to.QuadPart = pos;
  if (!SetFilePointerEx(handle_of(h), to, nullptr, FILE_BEGIN)) return last_error();
  return kIoOk;
}

IoCode tell(Handle h, uint32_t& pos) {
  pos = 0;
  if (bad(h)) return kIoFileNotOpen;
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(handle_of(h), zero, &at, FILE_CURRENT)) return last_error();
  // Saturates instead of wrapping: a position of 5 GiB reads as 0xFFFFFFFF, not as 1 GiB. size()
  // does the same.
  pos = at.QuadPart > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(at.QuadPart);
  return kIoOk;
}

IoCode size(Handle h, uint32_t& sz) {
  sz = 0;
  if (bad(h)) return kIoFileNotOpen;
  LARGE_INTEGER s;
  if (!GetFileSizeEx(handle_of(h), &s)) return last_error();
  sz = s.QuadPart > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(s.QuadPart);
  return kIoOk;
}

// The file ends at the current position, so seek() to the wanted size first.
IoCode truncate(Handle h) {
  if (bad(h)) return kIoFileNotOpen;
  if (!SetEndOfFile(handle_of(h))) return last_error();
  return kIoOk;
}

namespace {
bool end_at(HANDLE fh, uint32_t sz) {
  LARGE_INTEGER to, was, zero;
  to.QuadPart = sz;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(fh, zero, &was, FILE_CURRENT)) return false;
  bool ok = SetFilePointerEx(fh, to, nullptr, FILE_BEGIN) && SetEndOfFile(fh);
  // The old position is restored whether or not the cut worked; after shrinking it may lie beyond
  // the new end.
  SetFilePointerEx(fh, was, nullptr, FILE_BEGIN);
  return ok;
}
}  // namespace

IoCode set_size(Handle h, uint32_t sz) {
  if (bad(h)) return kIoFileNotOpen;
  // Any failure leads to the second attempt, which can succeed only if the share mode of h lets
  // others write.
  if (end_at(handle_of(h), sz)) return kIoOk;
  // A handle that may only append cannot cut: a second handle with write
  // access to the same file can.
  HANDLE w = ReOpenFile(handle_of(h), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (w == INVALID_HANDLE_VALUE) return last_error();
  bool ok = end_at(w, sz);
  IoCode rc = ok ? kIoOk : last_error();
  CloseHandle(w);
  return rc;
}

// The position is moved and not restored, and seek and read are separate steps; users sharing a
// handle must take turns.
IoCode read_at(Handle h, uint32_t pos, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  IoCode rc = seek(h, pos);
  return rc != kIoOk ? rc : read(h, buf, n, got);
}

IoCode write_at(Handle h, uint32_t pos, const void* buf, std::size_t n) {
  IoCode rc = seek(h, pos);
  return rc != kIoOk ? rc : write(h, buf, n);
}

IoCode commit(Handle h) {
  if (bad(h)) return kIoFileNotOpen;
  if (!FlushFileBuffers(handle_of(h))) {
    DWORD e = GetLastError();
    if (e == ERROR_INVALID_FUNCTION || e == ERROR_INVALID_HANDLE || e == ERROR_NOT_SUPPORTED) {
      return kIoOk;  // a device: nothing to commit
    }
    return win32::dos_error_from_win32(e);
  }
  return kIoOk;
}
}  // namespace sys

bool opened_as_named(Handle) { return false; }  // the system does not tell

// Only on a disk file does a short read mean the end; a pipe or console may deliver more later.
bool short_read_ends(Handle h) { return !bad(h) && GetFileType(handle_of(h)) == FILE_TYPE_DISK; }

void win32::stamp_from(const BY_HANDLE_FILE_INFORMATION& info, FileStamp& s) {
  s = FileStamp{};
  s.volume = info.dwVolumeSerialNumber;
  s.id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  s.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  s.written = static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                   info.ftLastWriteTime.dwLowDateTime);
  // The structure carries no separate change time, so the write time stands in for it.
  s.changed = s.written;
}

namespace sys {
IoCode stamp_of(Handle h, FileStamp& s) {
  s = FileStamp{};
  if (bad(h)) return kIoFileNotOpen;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_of(h), &info)) return last_error();
  win32::stamp_from(info, s);
  return kIoOk;
}

IoCode get_ftime(Handle h, uint32_t& packed) {
  packed = 0;
  if (bad(h)) return kIoFileNotOpen;
  // The stamp given to set_ftime() takes precedence over the system's, which later writes may have
  // moved.
  if (detail::pending_time_get(h, packed, false)) return kIoOk;
  FILETIME ft;
  if (!GetFileTime(handle_of(h), nullptr, nullptr, &ft)) return last_error();
  packed = win32::dos_time_from_filetime(ft);
  return kIoOk;
}

IoCode set_ftime(Handle h, uint32_t packed) {
  if (bad(h)) return kIoFileNotOpen;
  IoCode rc = apply_time(h, packed);
  // Recorded only after success, so close() doesn't repeat a stamp that was refused.
  if (rc == kIoOk) detail::pending_time_set(h, packed);
  return rc;
}
}  // namespace sys

}  // namespace norvo::plat
