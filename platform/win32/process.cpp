// The process on Win32: the executable's own path.
#include <windows.h>

#include <vector>

#include "platform/common/internal.h"
#include "platform/platform.h"

namespace norvo::plat {

namespace sys {
std::string exe_path() {
  std::vector<char> buf(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}
}  // namespace sys

}  // namespace norvo::plat
