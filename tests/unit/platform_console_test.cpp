// Console, standard output, clock, process and path services of the
// platform layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "clock_env.h"
#include "platform/platform.h"
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace norvo::plat;
namespace pl = norvo::plat;

namespace {

// Checks the platform layer's clock, allocation counter, process, path and console services by
// comparing what they return or write with fixed values. Much of the state behind them belongs to
// the whole process: the clock override, the environment, the argument list, the byte counter and
// the console's line count. The tests therefore pin that state for a scope, or measure a change
// against a value read just before. The console test on POSIX swaps descriptor 2 for a temporary
// file and reads back the bytes. Here a null value removes the variable.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) setenv(name, value, 1); else unsetenv(name);
#endif
}

TEST(Clock, TestClockFixesTheTime) {
  ClockTime c;
  {
    clock_env::ScopedClock at("2026-03-05 09:07:04");
    // The reading is copied out because the override ends with this block, and the checks below
    // use the copy.
    c = now();
  }
  EXPECT_EQ(c.year, 2026);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.day, 5);
  EXPECT_EQ(c.hour, 9);
  EXPECT_EQ(c.min, 7);
  EXPECT_EQ(c.sec, 4);
  // The fixed time is given in whole seconds, so the hundredths come out as zero.
  EXPECT_EQ(c.hsec, 0);
  EXPECT_EQ(c.dow, 4);  // a Thursday
}

// Days count from Sunday as 0: 1980-01-06 was a Sunday and gives 0, 2000-01-01 a Saturday and
// gives 6. The leap day of 2024 is among the dates.
TEST(Clock, DayOfWeekOfFixedDates) {
  const struct {
    const char* when;
    int dow;
  } cases[] = {{"2000-01-01 00:00:00", 6}, {"2024-02-29 12:00:00", 4}, {"1980-01-06 23:59:59", 0},
               {"2099-12-31 01:02:03", 4}};
  for (auto& c : cases) {
    clock_env::ScopedClock at(c.when);
    EXPECT_EQ(now().dow, c.dow) << c.when;
  }
}

TEST(Clock, RealClockIsPlausible) {
  ClockTime c = now();
  EXPECT_GE(c.year, 2020);
  EXPECT_GE(c.month, 1);
  EXPECT_LE(c.month, 12);
  EXPECT_LE(c.hsec, 99);
  EXPECT_LE(c.dow, 6);
}

// The program itself has no test hook: the variable that fixes the clock
// of the test build means nothing to the platform.
TEST(Clock, TheTestBuildsVariableIsNoHookOfThePlatform) {
  set_env("NORVO_TEST_CLOCK", "2001-02-03 04:05:06");
  ClockTime c = now();
  // The variable goes before the check, so it does not stay set for later tests even when the
  // check fails.
  set_env("NORVO_TEST_CLOCK", nullptr);
  EXPECT_GE(c.year, 2020);
}

// Keeps the compiler from eliding a new/delete pair.
void* volatile g_sink;

TEST(Alloc, CounterFollowsAllocationsAndReturns) {
  long long before = allocated_bytes();
  char* p = new char[1000];
  g_sink = p;
  // The counter moves by the size asked for, without allocator overhead: 1000 chars add exactly
  // 1000.
  EXPECT_EQ(allocated_bytes() - before, 1000);
  delete[] p;
  EXPECT_EQ(allocated_bytes(), before);

  // An alignment of 64 is above the usual default of new, so this pair takes the aligned forms of
  // operator new and delete, which must count too.
  struct alignas(64) Wide {
    char b[64];
  };
  auto* w = new Wide;
  g_sink = w;
  EXPECT_EQ(allocated_bytes() - before, 64);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w) % 64, 0u);
  delete w;
  EXPECT_EQ(allocated_bytes(), before);

  {
    std::vector<int> v(100);
    auto s = std::make_unique<std::string>(500, 'x');
    // A lower bound only, since containers may reserve more than they hold: 100 ints of 4 bytes
    // and 500 characters make 900.
    EXPECT_GE(allocated_bytes() - before, 900);
  }
  EXPECT_EQ(allocated_bytes(), before);

  // The nothrow form is counted as well: 10 ints of 4 bytes are 40.
  int* q = new (std::nothrow) int[10];
  g_sink = q;
  EXPECT_EQ(allocated_bytes() - before, 40);
  delete[] q;
  EXPECT_EQ(allocated_bytes(), before);
}

TEST(Process, ExePathNamesThisProgram) {
  std::string e = exe_path();
  ASSERT_FALSE(e.empty());
  std::string dir, name, ext;
  split_path(e, dir, name, ext);
  // The extension is left unchecked because it differs between systems.
  EXPECT_EQ(name, "platform_console_test");
  EXPECT_TRUE(std::filesystem::exists(e));
}

TEST(Process, ArgsSkipTheProgramName) {
  char a0[] = "prog", a1[] = "STAT", a2[] = "-F";
  char* argv[] = {a0, a1, a2, nullptr};
  // The count includes the program name, so 3 gives two arguments.
  set_args(3, argv);
  ASSERT_EQ(args().size(), 2u);
  EXPECT_EQ(args()[0], "STAT");
  EXPECT_EQ(args()[1], "-F");
}

// The directory keeps its closing separator or drive colon, and the extension starts at the last
// dot, which it keeps. In each row the three parts joined give the path again: "C:" + "x" + ".y"
// is "C:x.y".
TEST(Paths, SplitAsDos) {
  const struct {
    const char* path;
    const char *dir, *name, *ext;
  } cases[] = {
      {"C:\\PRG\\NORVO.EXE", "C:\\PRG\\", "NORVO", ".EXE"},
      {"nrv/sub/file", "nrv/sub/", "file", ""},
      {"a.b.c", "", "a.b", ".c"},
      {"C:x.y", "C:", "x", ".y"},
      {"dir\\", "dir\\", "", ""},
      {"mixed/dir\\name.tpl", "mixed/dir\\", "name", ".tpl"},
      {"", "", "", ""},
  };
  for (auto& c : cases) {
    std::string dir, name, ext;
    split_path(c.path, dir, name, ext);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

TEST(Paths, Separators) {
  EXPECT_TRUE(is_sep('/'));
  EXPECT_TRUE(is_sep('\\'));
  EXPECT_FALSE(is_sep(':'));
#ifdef _WIN32
  EXPECT_EQ(path_sep(), '\\');
  EXPECT_STREQ(null_device(), "NUL");
#else
  EXPECT_EQ(path_sep(), '/');
  EXPECT_STREQ(null_device(), "/dev/null");
#endif
}

TEST(Paths, FullPathExpandsRelativeNames) {
  std::string cwd = current_dir();
  ASSERT_FALSE(cwd.empty());
  std::string full;
  ASSERT_EQ(full_path("a/../b.txt", full), 0);
  // A root directory already ends with a separator and must not get a second: "/tmp" gives
  // "/tmp/b.txt", "/" gives "/b.txt".
  std::string want = cwd + (is_sep(static_cast<unsigned char>(cwd.back())) ? "" : std::string(1, path_sep())) + "b.txt";
  EXPECT_EQ(full, want);
}

TEST(Paths, ShortPathOfMissingFileIsEmpty) {
  EXPECT_EQ(short_path("surely/not/here/at/all.txt"), "");
}

#ifndef _WIN32
// With standard error redirected to a file (not a terminal): no escape
// bytes, progress items are plain lines, lines end with CR LF, and the
// cursor line is counted.
TEST(Console, PlainWhenNotATerminal) {
  // mkstemp writes the chosen name into this array, so it cannot be a string literal.
  char tmpl[] = "/tmp/norvo-con-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  int saved = dup(2);
  dup2(fd, 2);
  ASSERT_FALSE(con_is_terminal());
  con_clrscr();
  int l0 = con_line();
  con_write("ab");
  con_writeln("\x80\xa0");  // CP866 bytes go out unchanged
  con_goto(1, 3);
  con_clreol();
  // Both items name the same row, yet each must come out as a line of its own.
  con_progress(l0 + 1, "    1 item");
  con_progress(l0 + 1, "    2 item");
  int l1 = con_line();
  con_flush();  // a console that is not a terminal is buffered
  // Standard error comes back only after the flush; text still buffered would otherwise go to the
  // restored stream and be absent from the file.
  dup2(saved, 2);
  ::close(saved);
  ::close(fd);
  std::ifstream f(tmpl, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(f)), {});
  unlink(tmpl);
  EXPECT_EQ(got, "ab\x80\xa0\r\n    1 item\r\n    2 item\r\n");
  // One written line and two progress lines make three; the cursor move to row 3 does not count.
  EXPECT_EQ(l1, l0 + 3);
}
#endif

TEST(Console, LineCountFollowsLineEnds) {
  if (con_is_terminal()) GTEST_SKIP() << "the console is a terminal";
  int l0 = con_line();
  con_writeln("one");
  // Text without a line end leaves the count alone, so three writes add only two lines.
  con_write("two ");
  con_writeln("three");
  EXPECT_EQ(con_line(), l0 + 2);
}

}  // namespace
