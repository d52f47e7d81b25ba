// Paths on Win32: the system is case-blind itself; '/' is turned into '\'
// and a drive prefix is kept.
#include <windows.h>

#include <vector>

#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/win32/errors.h"

namespace norvo::plat {

using namespace iocode;

namespace win32 {
std::string native_path(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return p;
}
}  // namespace win32

char path_sep() { return '\\'; }

// Purely textual: the file system is not asked, and an empty path stays empty, which callers test
// for.
std::string resolve(std::string_view path) { return win32::native_path(path); }

IoCode full_path(std::string_view path, std::string& out) {
  std::string p = win32::native_path(path.empty() ? std::string_view(".") : path);
  std::vector<char> buf(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetFullPathNameA(p.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return win32::dos_error_from_win32(GetLastError());
    if (n < buf.size()) {
      out.assign(buf.data(), n);
      return kIoOk;
    }
    buf.resize(n + 1);
  }
}

// The file must exist, since the short name is read from the disk; any failure gives an empty
// string rather than a code.
std::string short_path(std::string_view path) {
  std::string p = win32::native_path(path);
  if (p.empty()) return std::string();
  std::vector<char> buf(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetShortPathNameA(p.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n + 1);
  }
}

const char* null_device() { return "NUL"; }

// The file system ignores case: a new file keeps the spelling given.
std::string created_name(std::string_view path, NameCase) { return std::string(path); }

std::string current_dir() {
  std::vector<char> buf(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data());
    // On failure "." still names the current directory for later calls.
    if (n == 0) return ".";
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(n + 1);
  }
}

}  // namespace norvo::plat

namespace norvo::plat {
// Nothing is kept between calls on Windows.
void forget_caches() { detail::forget_text_buffers(); }
}  // namespace norvo::plat
