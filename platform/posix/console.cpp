// The console on POSIX: standard error. Cursor control (ANSI sequences) only
// when standard error is a terminal; on a terminal whose locale is UTF-8 the
// CP866 bytes are transcoded as they are written. On a terminal every call
// writes at once; otherwise (a file or a pipe, one plain line per progress
// item) the bytes are gathered in a buffer that is written out when full, by
// con_flush() and at the end of the process.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/common/internal.h"
#include "platform/cp866.h"
#include "platform/platform.h"

namespace norvo::plat {
namespace {

struct ConsoleState {
  bool init = false;
  bool term = false;
  bool utf8 = false;
  bool query_ok = true;  // the terminal answers the cursor-position query
  int line = 1;          // counted line of the cursor (1-based)
  int col = 0;           // characters written since the line began
};
ConsoleState g_con;
std::recursive_mutex g_con_mutex;
unsigned long g_writes = 0;  // console calls so far (con_writes)

bool ascii_contains_blind(const char* s, const char* needle) {
  std::size_t n = std::strlen(needle);
  for (; *s; ++s) {
    std::size_t i = 0;
    for (; i < n && s[i]; ++i) {
      char a = s[i], b = needle[i];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      if (a != b) break;
    }
    if (i == n) return true;
  }
  return false;
}

// The locale of character types: LC_ALL, else LC_CTYPE, else LANG.
bool locale_is_utf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v && *v) return ascii_contains_blind(v, "UTF-8") || ascii_contains_blind(v, "UTF8");
  }
  return false;
}

ConsoleState& con() {
  if (!g_con.init) {
    g_con.init = true;
    g_con.term = ::isatty(2) == 1;
    g_con.utf8 = g_con.term && locale_is_utf8();
  }
  return g_con;
}

int term_rows(int& cols) {
  struct winsize ws;
  if (::ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    return ws.ws_row;
  }
  cols = 80;
  return 25;
}

void write_all(const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::write(2, p, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;  // the console is gone: nothing to report to
    }
    p += r;
    n -= static_cast<std::size_t>(r);
  }
}

// Console bytes waiting to be written when the console is not a terminal.
char g_pending[8192];
std::size_t g_pending_len = 0;

void flush_pending() {
  if (g_pending_len == 0) return;
  write_all(g_pending, g_pending_len);
  g_pending_len = 0;
}

void flush_at_exit() {
  std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
  flush_pending();
}

void raw_write(const char* p, std::size_t n) {
  if (con().term) {
    write_all(p, n);
    return;
  }
  static const bool registered = std::atexit(flush_at_exit) == 0;
  (void)registered;
  if (g_pending_len + n > sizeof g_pending) flush_pending();
  if (n >= sizeof g_pending) {
    write_all(p, n);
    return;
  }
  std::memcpy(g_pending + g_pending_len, p, n);
  g_pending_len += n;
}

// Writes console bytes and follows the cursor line they leave.
void emit(std::string_view text) {
  ConsoleState& c = con();
  if (!c.term) {
    // Off a terminal only the lines are counted (no column wraps there, and
    // no cursor is placed).
    const char* p = text.data();
    const char* const e = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)))) != nullptr) {
      ++c.line;
      ++p;
    }
    raw_write(text.data(), text.size());
    return;
  }
  int cols = 0;
  term_rows(cols);
  for (unsigned char ch : text) {
    if (ch == '\n') {
      ++c.line;
      c.col = 0;
    } else if (ch == '\r') {
      c.col = 0;
    } else if (ch != 0x1B) {
      if (cols > 0 && c.col >= cols) {
        ++c.line;
        c.col = 0;
      }
      ++c.col;
    }
  }
  if (c.utf8) {
    std::string u = cp866_to_utf8(text);
    raw_write(u.data(), u.size());
  } else {
    raw_write(text.data(), text.size());
  }
}

void control(const char* seq) { raw_write(seq, std::strlen(seq)); }

// Asks the terminal where the cursor is ("ESC [ 6 n"); false when it does
// not answer within a short while.
bool query_cursor(int& line) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios saved;
  if (::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return false;
  }
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  bool ok = false;
  if (::tcsetattr(fd, TCSANOW, &raw) == 0) {
    if (::write(fd, "\x1b[6n", 4) == 4) {
      char buf[32];
      std::size_t n = 0;
      while (n < sizeof buf - 1) {
        struct pollfd pfd = {fd, POLLIN, 0};
        if (::poll(&pfd, 1, 200) <= 0) break;
        ssize_t r = ::read(fd, buf + n, 1);
        if (r <= 0) break;
        if (buf[n++] == 'R') break;
      }
      buf[n] = 0;
      int r = 0, col = 0;
      const char* esc = static_cast<const char*>(std::memchr(buf, 0x1B, n));
      if (esc && std::sscanf(esc, "\x1b[%d;%dR", &r, &col) == 2 && r > 0) {
        line = r;
        ok = true;
      }
    }
    ::tcsetattr(fd, TCSANOW, &saved);
  }
  ::close(fd);
  return ok;
}

void go(int col, int line) {
  if (col < 1) col = 1;
  if (line < 1) line = 1;
  char seq[32];
  std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", line, col);
  control(seq);
  g_con.line = line;
  g_con.col = col - 1;
}

}  // namespace

void con_flush() {
  std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
  flush_pending();
}

bool con_is_terminal() {
  // Learned once: whether standard error is a terminal does not change.
  static const bool term = [] {
    std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
    return con().term;
  }();
  return term;
}

void con_write(std::string_view text) {
  std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
  ++g_writes;
  emit(text);
}

unsigned long con_writes() {
  std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
  return g_writes;
}

void con_goto(int col, int line) {
  std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
  ++g_writes;
  if (con().term) go(col, line);
}

int con_line() {
  std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
  ConsoleState& c = con();
  if (!c.term) return c.line;
  if (c.query_ok) {
    int line = 0;
    if (query_cursor(line)) {
      c.line = line;
      return line;
    }
    c.query_ok = false;
  }
  int cols = 0;
  int rows = term_rows(cols);
  if (c.line > rows) c.line = rows;  // the screen scrolled: the cursor is on the last row
  return c.line;
}

void con_clreol() {
  std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
  ++g_writes;
  if (con().term) control("\x1b[K");
}

void con_clrscr() {
  std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
  ++g_writes;
  if (!con().term) return;
  control("\x1b[H\x1b[2J");
  g_con.line = 1;
  g_con.col = 0;
}

namespace detail {
void prepare_stdout() {}
}  // namespace detail

}  // namespace norvo::plat
