// The portable parts of the platform layer: path splitting, the command
// line, the exit, line ends on the console and standard output, the test
// clock and the file times kept for open handles.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/internal.h"
#include "platform/platform.h"

namespace norvo::plat {
namespace {
// A function-local static is built at its first use, so the list exists even when a static
// initialiser asks for it.
std::vector<std::string>& arg_store() {
  static std::vector<std::string> a;
  return a;
}
}  // namespace

bool is_sep(unsigned char ch) { return ch == '\\' || ch == '/'; }

// As DOS FSplit: the directory runs to the last separator (or the colon of a
// drive prefix "C:"), the extension from the last dot of the rest.
void split_path(std::string_view path, std::string& dir, std::string& name, std::string& ext) {
  std::size_t cut = 0;
  // cut ends just past the last separator, so dir keeps it and the three parts joined give the
  // path back: "C:\DIR\A.B.TXT" has cut 7 and gives "C:\DIR\", "A.B" and ".TXT". A colon counts
  // only at index 1.
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    if (is_sep(c) || (c == ':' && i == 1)) cut = i + 1;
  }
  dir.assign(path.substr(0, cut));
  std::string_view rest = path.substr(cut);
  std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) {
    name.assign(rest);
    ext.clear();
  } else {
    name.assign(rest.substr(0, dot));
    ext.assign(rest.substr(dot));
  }
}

void set_args(int argc, char** argv) {
  auto& a = arg_store();
  a.clear();
  for (int i = 1; i < argc; ++i) a.emplace_back(argv[i] ? argv[i] : "");
}

const std::vector<std::string>& args() { return arg_store(); }

void exit_process(int code) {
  con_flush();
  out_flush();
  std::fflush(stderr);
  // std::exit does not unwind the stack: destructors of the callers' local objects, a File among
  // them, do not run.
  std::exit(code);
}

void con_writeln(std::string_view text) {
  if (text.size() < 256) {  // one write, so the line end stays with its text
    char buf[258];
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\r';
    buf[text.size() + 1] = '\n';
    con_write(std::string_view(buf, text.size() + 2));
  } else {
    con_write(text);
    con_write("\r\n");
  }
}

// open_ means an item stands without its line end. Off a terminal the line end is written before
// the next item, so "a", "b" and finish() give "a", CR LF, "b", CR LF; on a terminal the item is
// redrawn in place and no line end is owed.
void ConProgress::item(int line, std::string_view text) {
  const bool term = con_is_terminal();
  if (term) {
    con_goto(1, line);
    con_clreol();
    con_write(text);
  } else if (open_ && text.size() <= 256) {
    // 256 bytes and the line end fill this buffer exactly; longer items take the string below.
    char buf[258];  // the console's line end, with the item in one write
    buf[0] = '\r';
    buf[1] = '\n';
    std::memcpy(buf + 2, text.data(), text.size());
    con_write(std::string_view(buf, text.size() + 2));
  } else if (open_) {
    std::string s("\r\n");
    s += text;
    con_write(s);
  } else {
    con_write(text);
  }
  open_ = !term;
}

void ConProgress::clear(int line) {
  if (con_is_terminal()) {
    con_goto(1, line);
    con_clreol();
  } else {
    finish();
  }
}

void ConProgress::endline() {
  con_writeln("");
  open_ = false;
}

void ConProgress::finish() {
  if (open_) endline();
}

void con_progress(int line, std::string_view text) {
  ConProgress p;
  p.item(line, text);
  p.finish();
}

void out_write(std::string_view text) {
  con_flush();  // keep the order of console text and report lines
  detail::prepare_stdout();
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void out_writeln(std::string_view text) {
  out_write(text);
  std::fwrite("\r\n", 1, 2, stdout);
}

void out_flush() { std::fflush(stdout); }

}  // namespace norvo::plat

namespace norvo::plat {

// Extension, spaces before it and letter case are ignored: "con .txt" and "Lpt1.log" are devices,
// COM0 and COM10 are not. A directory in front would hide the name, so pass the last component
// only.
bool is_dos_device_name(std::string_view name) {
  std::size_t end = name.find('.');
  if (end == std::string_view::npos) end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  std::string base(name.substr(0, end));
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (const char* d : kDevices) {
    if (base == d) return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace norvo::plat

namespace norvo::plat::detail {
namespace {
struct PendingTime {
  Handle h = kNoHandle;
  uint32_t packed = 0;
};
constexpr int kPending = 64;
PendingTime g_pending[kPending];
std::mutex g_pending_mutex;
std::atomic<int> g_pending_held{0};  // slots in use: none, and a close looks no further
}  // namespace

void pending_time_set(Handle h, uint32_t packed) {
  std::lock_guard<std::mutex> lock(g_pending_mutex);
  PendingTime* free_slot = nullptr;
  // The whole table is searched before a free slot is used, because h may sit behind a slot freed
  // earlier; stopping sooner would enter it twice.
  for (auto& p : g_pending) {
    if (p.h == h) {
      p.packed = packed;
      return;
    }
    if (p.h == kNoHandle && !free_slot) free_slot = &p;
  }
  if (free_slot) {
    free_slot->h = h;
    free_slot->packed = packed;
    ++g_pending_held;
  }
}

bool pending_time_get(Handle h, uint32_t& packed, bool take) {
  // Read without the mutex; packed stays unchanged whenever the result is false.
  if (g_pending_held.load() == 0) return false;
  std::lock_guard<std::mutex> lock(g_pending_mutex);
  for (auto& p : g_pending) {
    if (p.h == h) {
      packed = p.packed;
      // Systems reuse handle values, so an entry left after the close would give its time to the
      // next file opened under that value.
      if (take) {
        p.h = kNoHandle;
        --g_pending_held;
      }
      return true;
    }
  }
  return false;
}

}  // namespace norvo::plat::detail
