// Paths on POSIX: both separators, no drive letters, and case-blind lookup
// of every component (the targets' file systems are case-blind).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/errors.h"

namespace norvo::plat {
namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.empty() ? "." : p.c_str(), &st) == 0;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The entry of `dir` ("" = current directory) that equals `name` ignoring
// ASCII case; of several, the smallest in byte order. Empty when none.
std::string find_blind(const std::string& dir, std::string_view name) {
  std::string found;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return found;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (same_ignoring_case(n, name) && (found.empty() || n < std::string_view(found))) found.assign(n);
  }
  ::closedir(d);
  return found;
}

// Resolves `p` (already with '/' separators, no drive) component by component.
// `dir` receives the resolved prefix. An exact name that exists is taken at
// once, without listing its directory.
std::string resolve_slow(const std::string& p) {
  if (exists(p)) return p;
  std::string::size_type cut = p.find_last_of('/');
  std::string parent, last;
  if (cut == std::string::npos) {
    last = p;
  } else {
    parent = p.substr(0, cut + 1);  // with its separator
    last = p.substr(cut + 1);
  }
  // Strip separators at the end of the parent to resolve it in turn.
  std::string base = parent;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string rparent;
  bool parent_ok = true;
  if (!base.empty() && base != "/") {
    rparent = resolve_slow(base);
    struct stat st;
    parent_ok = ::stat(rparent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    rparent += parent.substr(base.size());
  } else {
    rparent = parent;
  }
  if (last.empty() || last == "." || last == ".." || !parent_ok) return rparent + last;
  std::string candidate = rparent + last;
  if (exists(candidate)) return candidate;
  std::string blind = find_blind(rparent, last);
  return rparent + (blind.empty() ? last : blind);
}

}  // namespace

char path_sep() { return '/'; }

std::string resolve(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    p.erase(0, 2);
  }
  if (p.empty()) return p;
  return resolve_slow(p);
}

namespace posix {
std::string resolve_for_create(std::string_view path) { return resolve(path); }
}  // namespace posix

std::string current_dir() {
  std::vector<char> buf(256);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
}

int full_path(std::string_view path, std::string& out) {
  std::string p = resolve(path);
  if (p.empty() || p[0] != '/') {
    std::string cwd = current_dir();
    p = cwd + (cwd.size() > 0 && cwd.back() == '/' ? "" : "/") + p;
  }
  // Fold "." and ".." and doubled separators, as DOS FExpand does.
  std::vector<std::string> parts;
  std::string::size_type i = 1;
  while (i <= p.size()) {
    std::string::size_type j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    i = j + 1;
  }
  out = "/";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if (p.size() > 1 && p.back() == '/' && out.size() > 1) out += '/';
  return 0;
}

std::string short_path(std::string_view) { return std::string(); }

const char* null_device() { return "/dev/null"; }

}  // namespace norvo::plat
