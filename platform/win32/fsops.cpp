#define _CRT_RAND_S
// Name-level file services, directory search, byte-range locks and unique
// files on Win32. The system is case-blind itself; resolve() only turns the
// separators.
#include <windows.h>

#include <stdlib.h>

#include "platform/common/dirsearch.h"
#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/win32/errors.h"

namespace norvo::plat {

using namespace iocode;

namespace {

HANDLE handle_of(Handle h) { return reinterpret_cast<HANDLE>(h); }
bool bad(Handle h) { return h == kNoHandle || h == 0; }

IoCode lock_result(DWORD e) {
  switch (e) {
    case ERROR_LOCK_VIOLATION: return kIoLockViolation;
    case ERROR_NOT_SUPPORTED: case ERROR_INVALID_FUNCTION: return kIoNoLocking;
    default: return win32::dos_error_from_win32(e);
  }
}

// DOS answers 5 where the target of a rename or a new directory exists.
IoCode exists_as_denied(DWORD e) {
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return kIoAccessDenied;
  return win32::dos_error_from_win32(e);
}

// If rand_s fails, the value is mixed from the performance counter, the process id in the upper
// half and the tick count, so that two processes asking at the same moment still tend to differ.
uint32_t random32() {
  unsigned int v = 0;
  if (rand_s(&v) == 0) return v;
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<uint32_t>(c.QuadPart) ^ (GetCurrentProcessId() << 16) ^ GetTickCount();
}

// A set high half means 4 GiB or more: high 1 with low 0 gives 0xFFFFFFFF, where the low half
// alone would read as an empty file.
uint32_t clamp_size(DWORD high, DWORD low) { return high ? 0xFFFFFFFFu : low; }

// What the system tells of the file (or directory) named; 0 or the code.
IoCode file_id(const std::string& p, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE fh = CreateFileA(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (fh == INVALID_HANDLE_VALUE) return win32::dos_error_from_win32(GetLastError());
  IoCode rc = GetFileInformationByHandle(fh, &info) != 0 ? kIoOk : win32::dos_error_from_win32(GetLastError());
  CloseHandle(fh);
  return rc;
}

}  // namespace

namespace sys {
IoCode lock(Handle h, uint32_t offset, uint32_t length) {
  if (bad(h)) return kIoFileNotOpen;
  if (!LockFile(handle_of(h), offset, 0, length, 0)) return lock_result(GetLastError());
  return kIoOk;
}

IoCode unlock(Handle h, uint32_t offset, uint32_t length) {
  if (bad(h)) return kIoFileNotOpen;
  if (!UnlockFile(handle_of(h), offset, 0, length, 0)) return lock_result(GetLastError());
  return kIoOk;
}
}  // namespace sys

// Character devices are, for example, a console or NUL; pipes and disk files give false.
bool is_device(Handle h) { return !bad(h) && GetFileType(handle_of(h)) == FILE_TYPE_CHAR; }

namespace sys {
IoCode erase(std::string_view path) {
  std::string p = resolve(path);
  if (p.empty()) return kIoFileNotFound;
  if (!DeleteFileA(p.c_str())) return win32::dos_error_from_win32(GetLastError());
  // A file that is still there was not erased, whatever the call said (a
  // file system under the system may refuse the deletion after the fact).
  if (GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES) return kIoAccessDenied;
  return kIoOk;
}

IoCode replace_file(std::string_view from, std::string_view to) {
  std::string f = resolve(from), t = resolve(to);
  if (f.empty() || t.empty()) return kIoFileNotFound;
  // Nothing moves over a read-only file.
  const DWORD ta = GetFileAttributesA(t.c_str());
  if (ta != INVALID_FILE_ATTRIBUTES && (ta & FILE_ATTRIBUTE_READONLY)) return kIoAccessDenied;
  if (!MoveFileExA(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING)) return win32::dos_error_from_win32(GetLastError());
  return kIoOk;
}

IoCode rename_noreplace(std::string_view from, std::string_view to) {
  std::string f = resolve(from), t = resolve(to);
  if (f.empty() || t.empty()) return kIoFileNotFound;
  if (same_file(f, t)) {
    // The target names the source itself: only its spelling may change.
    WIN32_FIND_DATAA fd;
    HANDLE fh = FindFirstFileA(f.c_str(), &fd);
    if (fh == INVALID_HANDLE_VALUE) return win32::dos_error_from_win32(GetLastError());
    FindClose(fh);
    std::string tdir, want, disk(fd.cFileName);
    dirsearch::split_mask(t, tdir, want);
    if (want == disk) return kIoOk;
    if (!wildcard_match(want, disk) || want.find_first_of("*?") != std::string::npos)
      return kIoAccessDenied;  // another link
    // A change of case only: through a temporary name in the same directory.
    std::string fdir, fname;
    dirsearch::split_mask(f, fdir, fname);
    std::string tmp = fdir + dirsearch::unique_name("nrv", ".ren", random32());
    if (!MoveFileA(f.c_str(), tmp.c_str())) return exists_as_denied(GetLastError());
    if (!MoveFileA(tmp.c_str(), (tdir + want).c_str())) {
      DWORD e = GetLastError();
      MoveFileA(tmp.c_str(), f.c_str());
      return exists_as_denied(e);
    }
    return kIoOk;
  }
  if (!MoveFileA(f.c_str(), t.c_str())) return exists_as_denied(GetLastError());
  return kIoOk;
}
}  // namespace sys

// The handles opened in this layer do not share deletion, so replacing a file that is still open
// through one of them fails; close it first.
bool replace_keeps_open_files() { return false; }

namespace sys {
IoCode make_dir(std::string_view path) {
  std::string p = resolve(path);
  while (p.size() > 1 && p.back() == '\\' && p[p.size() - 2] != ':') p.pop_back();
  if (p.empty()) return kIoPathNotFound;
  if (!CreateDirectoryA(p.c_str(), nullptr)) return exists_as_denied(GetLastError());
  return kIoOk;
}
}  // namespace sys

bool dir_exists(std::string_view path) {
  std::string p = resolve(path);
  // An empty path stands for the current directory here, whereas file_exists() answers false for
  // one.
  DWORD a = GetFileAttributesA(p.empty() ? "." : p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// False also covers a name whose attributes cannot be read, so it does not prove that the name is
// free; create_new() settles that.
bool file_exists(std::string_view path) {
  std::string p = resolve(path);
  if (p.empty()) return false;
  DWORD a = GetFileAttributesA(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace sys {
IoCode stat_file(std::string_view path, uint32_t& packed_time, uint32_t& sz) {
  packed_time = 0;
  sz = 0;
  std::string p = resolve(path);
  if (p.empty()) return kIoFileNotFound;
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExA(p.c_str(), GetFileExInfoStandard, &d)) {
    return win32::dos_error_from_win32(GetLastError());
  }
  packed_time = win32::dos_time_from_filetime(d.ftLastWriteTime);
  if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) sz = clamp_size(d.nFileSizeHigh, d.nFileSizeLow);
  return kIoOk;
}

IoCode stamp_file(std::string_view path, FileStamp& s) {
  s = FileStamp{};
  std::string p = resolve(path);
  if (p.empty()) return kIoFileNotFound;
  BY_HANDLE_FILE_INFORMATION info;
  if (IoCode rc = file_id(p, info); rc != kIoOk) return rc;
  win32::stamp_from(info, s);
  return kIoOk;
}
}  // namespace sys

bool same_file(std::string_view a, std::string_view b) {
  std::string pa = resolve(a), pb = resolve(b);
  if (pa.empty() || pb.empty()) return false;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (file_id(pa, ia) != kIoOk || file_id(pb, ib) != kIoOk) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

namespace sys {
// The directory is listed whole and matched by wildcard_match, so both
// variants apply the same wildcard rules (and no 8.3 alias matches).
IoCode find_files(std::string_view mask, uint8_t attr, std::vector<DirEntry>& out) {
  out.clear();
  std::string dir, pattern;
  dirsearch::split_mask(resolve(mask), dir, pattern);
  WIN32_FIND_DATAA fd;
  HANDLE fh = FindFirstFileA((dir + "*").c_str(), &fd);
  if (fh == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES ? kIoNoMoreFiles : kIoPathNotFound;
  }
  do {
    std::string name(fd.cFileName);
    if (name == "." || name == ".." || !wildcard_match(pattern, name)) continue;
    DirEntry de;
    de.name = name;
    de.attr = static_cast<uint8_t>(fd.dwFileAttributes & 0x3F);
    if (!dirsearch::attr_wanted(de.attr, attr)) continue;
    de.size = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : clamp_size(fd.nFileSizeHigh, fd.nFileSizeLow);
    de.time = win32::dos_time_from_filetime(fd.ftLastWriteTime);
    out.push_back(std::move(de));
  } while (FindNextFileA(fh, &fd));
  FindClose(fh);
  if (out.empty()) return kIoNoMoreFiles;
  dirsearch::sort_snapshot(out);
  return kIoOk;
}

IoCode find_names(std::string_view mask, uint8_t attr, std::vector<std::string>& out) {
  out.clear();
  std::vector<DirEntry> entries;
  IoCode rc = sys::find_files(mask, attr, entries);
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(std::move(e.name));
  return rc;
}
}  // namespace sys

namespace sys {
IoCode create_unique(std::string_view dir, std::string_view prefix, std::string_view ext,
                  std::string& name, Handle& h) {
  return dirsearch::create_unique_in(resolve(dir), prefix, ext, '\\', random32, name, h);
}
}  // namespace sys

}  // namespace norvo::plat
