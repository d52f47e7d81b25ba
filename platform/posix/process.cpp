// The process on POSIX: the executable's own path.
#include <unistd.h>

#include <vector>

#include "platform/platform.h"

namespace norvo::plat {

std::string exe_path() {
  std::vector<char> buf(512);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace norvo::plat
