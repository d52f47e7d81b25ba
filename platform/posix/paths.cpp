// Paths on POSIX: both separators, no drive letters, and case-blind lookup
// of every component (the targets' file systems are case-blind).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/common/internal.h"
#include "platform/platform.h"
#include "platform/posix/errors.h"

namespace norvo::plat {

using namespace iocode;

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.empty() ? "." : p.c_str(), &st) == 0;
}

std::string upper_ascii(std::string_view n) {
  std::string u(n);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

// Listings of directories, kept between lookups so that creating or renaming
// many files in one directory does not read it again for every name. A
// listing is trusted while the directory keeps its device, inode and change
// times; the platform's own creations, renames and erasures update it in
// place and take the directory's new times.
struct Listing {
  std::string dir;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {0, 0}, ctime = {0, 0};
  std::unordered_map<std::string, std::vector<std::string>> names;  // upper-cased -> on disk
};
std::vector<Listing>* g_listings = nullptr;
constexpr std::size_t kListings = 4;

bool same_times(const Listing& l, const struct stat& st) {
  return l.dev == st.st_dev && l.ino == st.st_ino && l.mtime.tv_sec == st.st_mtim.tv_sec &&
         l.mtime.tv_nsec == st.st_mtim.tv_nsec && l.ctime.tv_sec == st.st_ctim.tv_sec &&
         l.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

void take_times(Listing& l, const struct stat& st) {
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  l.ctime = st.st_ctim;
}

Listing* find_listing(const std::string& dir) {
  if (!g_listings) return nullptr;
  for (Listing& l : *g_listings)
    if (l.dir == dir) return &l;
  return nullptr;
}

// The current listing of `dir`, read again when the directory changed.
Listing* listing_of(const std::string& dir) {
  struct stat st;
  const char* d = dir.empty() ? "." : dir.c_str();
  if (::stat(d, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  Listing* l = find_listing(dir);
  if (l && same_times(*l, st)) return l;
  DIR* h = ::opendir(d);
  if (!h) return nullptr;
  if (!g_listings) g_listings = new std::vector<Listing>();
  if (!l) {
    if (g_listings->size() >= kListings) g_listings->erase(g_listings->begin());
    g_listings->emplace_back();
    l = &g_listings->back();
    l->dir = dir;
  }
  l->names.clear();
  while (struct dirent* e = ::readdir(h)) l->names[upper_ascii(e->d_name)].emplace_back(e->d_name);
  ::closedir(h);
  take_times(*l, st);
  return l;
}

void split_last(const std::string& path, std::string& dir, std::string& name) {
  std::string::size_type cut = path.find_last_of('/');
  if (cut == std::string::npos) {
    dir.clear();
    name = path;
  } else {
    dir = path.substr(0, cut + 1);
    name = path.substr(cut + 1);
  }
}

// The entry `name` of a kept listing, added or removed.
void put_entry(Listing& l, const std::string& name, bool added) {
  std::vector<std::string>& v = l.names[upper_ascii(name)];
  auto it = std::find(v.begin(), v.end(), name);
  if (added && it == v.end()) v.push_back(name);
  if (!added && it != v.end()) v.erase(it);
}

void refresh_times(Listing& l, const std::string& dir) {
  struct stat st;
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) == 0) take_times(l, st);
}

// After the platform itself added or removed the entry `path`.
void note_entry(const std::string& path, bool added) {
  if (!g_listings || g_listings->empty()) return;
  std::string dir, name;
  split_last(path, dir, name);
  Listing* l = find_listing(dir);
  if (!l) return;
  put_entry(*l, name, added);
  refresh_times(*l, dir);
}

// After the platform itself renamed `from` to `to`: the directory's times
// are taken once when both are in one directory.
void note_move(const std::string& from, const std::string& to) {
  if (!g_listings || g_listings->empty()) return;
  std::string fdir, fname, tdir, tname;
  split_last(from, fdir, fname);
  split_last(to, tdir, tname);
  if (fdir != tdir) {
    note_entry(from, false);
    note_entry(to, true);
    return;
  }
  Listing* l = find_listing(fdir);
  if (!l) return;
  put_entry(*l, fname, false);
  put_entry(*l, tname, true);
  refresh_times(*l, fdir);
}

// The entry of `dir` ("" = current directory) that equals `name` ignoring
// ASCII case; of several, the smallest in byte order. Empty when none.
std::string find_blind(const std::string& dir, std::string_view name) {
  Listing* l = listing_of(dir);
  if (!l) return std::string();
  auto it = l->names.find(upper_ascii(name));
  if (it == l->names.end() || it->second.empty()) return std::string();
  return *std::min_element(it->second.begin(), it->second.end());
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

// A directory resolved case-blind (the exact spelling first, as always);
// is_directory tells whether the result is an existing directory.
std::string resolve_dir(const std::string& base, bool& is_directory) {
  struct stat st;
  if (::stat(base.c_str(), &st) == 0) {
    is_directory = S_ISDIR(st.st_mode);
    return base;
  }
  std::string r;
  if (dircache_find(base, r)) {
    is_directory = true;
    return r;
  }
  r = resolve_slow(base);
  is_directory = is_dir(r);
  if (is_directory) dircache_put(base, r);
  return r;
}

// Resolves `p` (already with '/' separators, no drive) component by component.
// An exact name that exists is taken at once, without listing its directory.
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
  std::string rparent = parent;
  bool parent_ok = true;
  if (!base.empty() && base != "/") {
    rparent = resolve_dir(base, parent_ok) + parent.substr(base.size());
  }
  if (last.empty() || last == "." || last == ".." || !parent_ok) return rparent + last;
  if (rparent != parent) {  // the exact name was looked for under the given spelling only
    std::string candidate = rparent + last;
    if (exists(candidate)) return candidate;
  }
  std::string blind = find_blind(rparent, last);
  return rparent + (blind.empty() ? last : blind);
}

// The name loses what Windows drops when it normalises a path, so one
// control file names the same files on both builds: the last component its
// trailing blanks and dots, every other component a single trailing dot.
// Components of dots and blanks only ("." and ".." among them) and wildcard
// masks ("*." is a mask of names without an extension) are kept.
void drop_trailing_blanks_and_dots(std::string& p) {
  std::string out;
  out.reserve(p.size());
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string_view c(p.data() + i, j - i);
    const bool mask = c.find_first_of("*?") != std::string_view::npos;
    std::size_t keep = c.size();
    if (j == p.size()) {
      while (keep > 0 && (c[keep - 1] == ' ' || c[keep - 1] == '.')) --keep;
    } else if (keep >= 2 && c[keep - 1] == '.' && c[keep - 2] != '.') {
      --keep;
    }
    bool only_dots_and_blanks = c.find_first_not_of(". ") == std::string_view::npos;
    if (keep > 0 && !mask && !only_dots_and_blanks) c = c.substr(0, keep);
    out.append(c);
    if (j < p.size()) out += '/';
    i = j + 1;
  }
  p.swap(out);
}

}  // namespace

char path_sep() { return '/'; }

namespace posix {
std::string normalized(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    p.erase(0, 2);
  }
  // Only a component that ends in a blank or a dot can lose anything.
  for (std::size_t i = 0; i < p.size(); ++i) {
    if ((p[i] == ' ' || p[i] == '.') && (i + 1 == p.size() || p[i + 1] == '/')) {
      drop_trailing_blanks_and_dots(p);
      break;
    }
  }
  return p;
}
std::string resolved_normal(const std::string& p) { return p.empty() ? p : resolve_slow(p); }
}  // namespace posix

std::string resolve(std::string_view path) { return posix::resolved_normal(posix::normalized(path)); }

namespace posix {
std::string resolve_for_create(std::string_view path) { return resolve(path); }
void entry_added(const std::string& path) { note_entry(path, true); }
void entry_removed(const std::string& path) { note_entry(path, false); }
void entry_moved(const std::string& from, const std::string& to) { note_move(from, to); }
}  // namespace posix

void forget_caches() {
  delete g_listings;
  g_listings = nullptr;
  detail::forget_text_buffers();
}

std::string current_dir() {
  std::vector<char> buf(256);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
}

IoCode full_path(std::string_view path, std::string& out) {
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
  return kIoOk;
}

std::string short_path(std::string_view) { return std::string(); }

const char* null_device() { return "/dev/null"; }

// Names tell letter case apart here: a new file gets the spelling that the
// programs sharing it look for.
std::string created_name(std::string_view path, NameCase spelling) {
  std::string p(path);
  std::size_t start = 0;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (is_sep(static_cast<unsigned char>(p[i]))) start = i + 1;
  auto lower = [](char& c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  };
  auto upper = [](char& c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  };
  std::size_t from = start;
  bool to_upper = spelling == NameCase::Upper;
  if (spelling == NameCase::ExtensionLikeName) {
    const std::size_t dot = p.rfind('.');
    if (dot == std::string::npos || dot < start) return p;
    bool capitals = false, small = false;
    for (std::size_t i = start; i < dot; ++i) {
      capitals = capitals || (p[i] >= 'A' && p[i] <= 'Z');
      small = small || (p[i] >= 'a' && p[i] <= 'z');
    }
    from = dot + 1;
    to_upper = capitals && !small;
  }
  for (std::size_t i = from; i < p.size(); ++i) to_upper ? upper(p[i]) : lower(p[i]);
  return p;
}

}  // namespace norvo::plat
