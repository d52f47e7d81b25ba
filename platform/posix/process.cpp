// The process on POSIX: the executable's own path.
#include <unistd.h>

#include <vector>

#include "platform/common/internal.h"
#include "platform/platform.h"

namespace norvo::plat {

namespace sys {
std::string exe_path() {
  // Read once: the program's own files are looked up through it many times.
  static char path[4096];
  static ssize_t len = -1;
  if (len < 0) {
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return std::string();
    len = n;
  }
  return std::string(path, static_cast<std::size_t>(len));
}
}  // namespace sys

}  // namespace norvo::plat
