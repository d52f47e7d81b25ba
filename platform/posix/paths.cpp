// Paths on POSIX: both separators, no drive letters, and case-blind lookup
// of every component (the targets' file systems are case-blind).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Directories resolved case-blind during the run, so that a program file
// named through an upper-cased directory (the executable's, for one) costs a
// check of the directory instead of a listing of every level above it. An
// entry is used only while its resolved directory still exists and the
// spelling asked for still does not; fixed storage, no heap memory.
struct DirCacheEntry {
  char given[256];
  char resolved[256];
};
DirCacheEntry g_dircache[8];
unsigned g_dircache_next = 0;

bool is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool dircache_find(const std::string& given, std::string& resolved) {
  if (given.size() >= sizeof g_dircache[0].given) return false;
  for (const DirCacheEntry& e : g_dircache) {
    if (e.given[0] != 0 && given == e.given) {
      std::string r(e.resolved);
      if (is_dir(r)) {
        resolved = std::move(r);
        return true;
      }
    }
  }
  return false;
}

void dircache_put(const std::string& given, const std::string& resolved) {
  if (given.size() >= sizeof g_dircache[0].given || resolved.size() >= sizeof g_dircache[0].resolved ||
      given == resolved)
    return;
  for (DirCacheEntry& e : g_dircache) {
    if (given == e.given) {
      std::memcpy(e.resolved, resolved.c_str(), resolved.size() + 1);
      return;
    }
  }
  DirCacheEntry& e = g_dircache[g_dircache_next++ % 8];
  std::memcpy(e.given, given.c_str(), given.size() + 1);
  std::memcpy(e.resolved, resolved.c_str(), resolved.size() + 1);
}

std::string resolve_slow(const std::string& p);

// A directory resolved case-blind (the exact spelling first, as always).
std::string resolve_dir(const std::string& base) {
  if (exists(base)) return base;
  std::string r;
  if (dircache_find(base, r)) return r;
  r = resolve_slow(base);
  if (is_dir(r)) dircache_put(base, r);
  return r;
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
    rparent = resolve_dir(base);
    parent_ok = is_dir(rparent);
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
