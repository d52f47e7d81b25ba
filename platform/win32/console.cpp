// The console on Win32: the console itself (code page 866) when standard
// error is one; otherwise the bytes go to standard error as they are, and
// cursor control does nothing. Every call writes at once (no buffering).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "platform/common/internal.h"
#include "platform/platform.h"

namespace norvo::plat {
namespace {

struct ConsoleState {
  bool init = false;
  bool console = false;  // standard error is a console
  HANDLE h = INVALID_HANDLE_VALUE;
  int line = 1;  // counted line when there is no console
};
ConsoleState g_con;
std::recursive_mutex g_con_mutex;
unsigned long g_writes = 0;  // console calls so far (con_writes)

ConsoleState& con() {
  if (!g_con.init) {
    g_con.init = true;
    g_con.h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    g_con.console = g_con.h != INVALID_HANDLE_VALUE && g_con.h != nullptr && GetConsoleMode(g_con.h, &mode);
    if (g_con.console) SetConsoleOutputCP(866);
  }
  return g_con;
}

void emit(std::string_view text) {
  ConsoleState& c = con();
  if (c.h == INVALID_HANDLE_VALUE || c.h == nullptr) return;
  for (char ch : text) {
    if (ch == '\n') ++c.line;
  }
  const char* p = text.data();
  std::size_t n = text.size();
  while (n > 0) {
    DWORD chunk = n > 16384 ? 16384 : static_cast<DWORD>(n);
    DWORD done = 0;
    BOOL ok = c.console ? WriteConsoleA(c.h, p, chunk, &done, nullptr)
                        : WriteFile(c.h, p, chunk, &done, nullptr);
    if (!ok || done == 0) return;  // the console is gone: nothing to report to
    p += done;
    n -= done;
  }
}

bool screen(CONSOLE_SCREEN_BUFFER_INFO& info) {
  ConsoleState& c = con();
  return c.console && GetConsoleScreenBufferInfo(c.h, &info);
}

void go(int col, int line) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screen(info)) return;
  if (col < 1) col = 1;
  if (line < 1) line = 1;
  if (col > info.dwSize.X) col = info.dwSize.X;
  if (line > info.dwSize.Y) line = info.dwSize.Y;
  COORD at;
  at.X = static_cast<SHORT>(col - 1);
  at.Y = static_cast<SHORT>(line - 1);
  SetConsoleCursorPosition(g_con.h, at);
}

void clear_from(COORD at, DWORD count) {
  DWORD done = 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screen(info)) return;
  FillConsoleOutputCharacterA(g_con.h, ' ', count, at, &done);
  FillConsoleOutputAttribute(g_con.h, info.wAttributes, count, at, &done);
}

}  // namespace

// Every call writes at once on Windows: nothing is held back.
void con_flush() {}

bool con_is_terminal() {
  std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
  return con().console;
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
  go(col, line);
}

int con_line() {
  std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screen(info)) return info.dwCursorPosition.Y + 1;
  return con().line;
}

void con_clreol() {
  std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
  ++g_writes;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screen(info)) return;
  clear_from(info.dwCursorPosition, static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X));
}

void con_clrscr() {
  std::lock_guard<std::recursive_mutex> lock(g_con_mutex);
  ++g_writes;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screen(info)) return;
  COORD home = {0, 0};
  clear_from(home, static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y));
  SetConsoleCursorPosition(g_con.h, home);
}

namespace detail {
void prepare_stdout() {
  static bool done = false;
  if (!done) {
    done = true;
    _setmode(_fileno(stdout), _O_BINARY);
  }
}
}  // namespace detail

}  // namespace norvo::plat
