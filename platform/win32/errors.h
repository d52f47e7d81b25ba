// Internal to the Win32 variant of the platform layer: the mapping of system
// errors to DOS I/O result codes and the packed DOS date-time, shared by the
// file, name and lock services.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace norvo::plat::win32 {

// GetLastError() value -> DOS result code:
//   ERROR_FILE_NOT_FOUND 2; ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME,
//   ERROR_BAD_PATHNAME, ERROR_INVALID_DRIVE, ERROR_BAD_NETPATH,
//   ERROR_DIRECTORY 3; ERROR_TOO_MANY_OPEN_FILES 4; ERROR_ACCESS_DENIED,
//   ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_WRITE_PROTECT,
//   ERROR_DIR_NOT_EMPTY, ERROR_CURRENT_DIRECTORY 5 (a sharing conflict on
//   open, read or write is 5, so the retries fire; the lock call maps its own
//   conflicts to 33); ERROR_INVALID_HANDLE 103; ERROR_HANDLE_EOF 100;
//   ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL 101; ERROR_NOT_SUPPORTED,
//   ERROR_INVALID_FUNCTION 1; ERROR_NO_MORE_FILES 18; ERROR_FILE_EXISTS,
//   ERROR_ALREADY_EXISTS 80; NO_ERROR 0;
//   any other code passes through as iocode::system_error(code).
iocode::IoCode dos_error_from_win32(unsigned long e);

// The path as the Win32 calls take it ('/' turned into '\').
std::string native_path(std::string_view path);

// Packed DOS date-time (local time) from/to a FILETIME (UTC).
uint32_t dos_time_from_filetime(const FILETIME& ft);
FILETIME filetime_from_dos_time(uint32_t packed);

// The stamp of a file from what the system tells of it. The last-write time
// of a file that another program holds open may lag behind its writes: the
// stamp is not exact.
void stamp_from(const BY_HANDLE_FILE_INFORMATION& info, FileStamp& s);

}  // namespace norvo::plat::win32
