// Sorting of lists, cutting of the FAQ-server list into chunks with their
// "%LIST" lines, and the steps run after the main mode and REWRITE.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "fault_env.h"
#include "file_size_limit.h"
#include "lists_console.h"
#include "platform_tempdir.h"
#include "platform/cp866.h"
#include "platform/profile.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "server/sortcut.h"

namespace norvo {
namespace {

class SortTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    cfg_.PATH_TO_NRV_FILES = Text(dir_.string() + "/");
    cfg_.UPDATE_FAQ_SERVER_CONFIG = 1;
    cfg_.AREA_NAME_LENGTH = 40;
    cfg_.FAQ_LENGTH = 100;
    cfg_.REAL_LIST_FILE = Text(p("AREAS.LST"));
    cfg_.REAL_CONFIG_FILE = Text(p("faq.cfg"));
  }
  void TearDown() override {
    set_profile_for_tests(Target::Win32);
    TempDirTest::TearDown();
  }
  static std::string numbered(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "LINE" + std::to_string(100000 + i) + "\r\n";
    return s;
  }
  std::string LIST(int k) const {
    std::string n = std::to_string(k);
    if (n.size() < 3) n = std::string(3 - n.size(), '0') + n;
    std::string path = p("AREAS.") + n;
    std::string up;
    for (char c : path) up += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return "%LIST" + std::string(36, ' ') + up;
  }
  // SORTFILE of a file of the directory with the environment installed;
  // console receives what it wrote there.
  uint8_t sort_with(plat::Env& env, const std::string& name, uint16_t head, std::string& console) {
    uint8_t r;
    CONSOLE_BEGIN();
    {
      plat::ScopedEnv use(env);
      r = SORTFILE(Text(p(name)), head);
    }
    console = CONSOLE_END();
    return r;
  }
  CFGTYPE cfg_;
};

// Five head lines cover the whole three-line file, so nothing is left to sort and that is still a
// success.
TEST_F(SortTest, AllHeadLinesLeaveTheFileAsItWas) {
  put("f.txt", "c\r\nb\r\na\r\n");
  EXPECT_EQ(SORTFILE(Text(p("f.txt")), 5), 0);
  EXPECT_EQ(get("f.txt"), "c\r\nb\r\na\r\n");
}

// Five lines go in and four come out, as the second "b" is dropped; the console shows four dots.
// The empty line is held as one blank, which sorts before the letters.
TEST_F(SortTest, BelowTheHeadLinesAreSortedRepeatsDroppedEmptyLinesBlank) {
  put("f.txt", "HEAD\r\nb\r\n\r\na\r\nb\r\n");
  CONSOLE_BEGIN();
  EXPECT_EQ(SORTFILE(Text(p("f.txt")), 1), 0);
  ON_CONSOLE(EXPECT_EQ(CONSOLE_END(), "...."));
  EXPECT_EQ(get("f.txt"), "HEAD\r\n \r\na\r\nb\r\n");
}

// The first three lines are "z", "z" and the empty one: they stay in place, repeat included, and
// just "b" and "a" are sorted. Input with bare LF is written back with CR LF.
TEST_F(SortTest, HeadLinesKeepRepeatsAndOrder) {
  put("f.txt", "z\nz\n\nb\na\n");
  CONSOLE_BEGIN();
  EXPECT_EQ(SORTFILE(Text(p("f.txt")), 3), 0);
  CONSOLE_END();
  EXPECT_EQ(get("f.txt"), "z\r\nz\r\n \r\na\r\nb\r\n");
}

// Lines compare as raw bytes, with no regard to case or alphabet: "Z" comes before "a", and "ab"
// before the longer "abc".
TEST_F(SortTest, ByteOrder) {
  std::string cyr = cp866("Ёж");
  std::string a = cp866("абв");
  put("f.txt", a + "\r\n" + cyr + "\r\nabc\r\nZed\r\nab\r\n~\r\n");
  CONSOLE_BEGIN();
  EXPECT_EQ(SORTFILE(Text(p("f.txt")), 0), 0);
  CONSOLE_END();
  // CP866: а is 0xA0, Ё is 0xF0, so Latin first, then а, then Ё.
  EXPECT_EQ(get("f.txt"), "Zed\r\nab\r\nabc\r\n~\r\n" + a + "\r\n" + cyr + "\r\n");
}

// A missing file and a directory under the file's name are reported alike.
TEST_F(SortTest, AFileThatCannotBeOpenedIsCode1) {
  EXPECT_EQ(SORTFILE(Text(p("none.txt")), 0), 1);
  std::filesystem::create_directory(dir_ / "d.txt");
  EXPECT_EQ(SORTFILE(Text(p("d.txt")), 0), 1);
}

// The dot itself is kept so that a chunk number can follow it: "AREAS.LST" gives "AREAS.", then
// "AREAS.001". A name without a dot gets one.
TEST(FoundLastPoint, CutsAfterTheLastDot) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\FAQ\\AREAS.LST", "C:\\FAQ\\AREAS."},
      {"C:\\FAQ\\AREAS", "C:\\FAQ\\AREAS."},
      {"C:\\F.Q\\AREAS", "C:\\F."},
      {"a.b.c", "a.b."},
      {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(CUTFILE_FOUNDLASTPOINT(Text(c.in)), Text(c.out)) << c.in;
}

// 250 lines at 100 a chunk give 100, 100 and 50, with one dot shown per chunk. The new lines land
// on top of the configuration because "%" sorts before "A".
TEST_F(SortTest, CutsIntoChunksAndListsThemOnce) {
  put("AREAS.LST", numbered(1, 250));
  put("faq.cfg", "A 1\r\nZ 2\r\n");
  CONSOLE_BEGIN();
  EXPECT_EQ(CUTFILE(cfg_), 0);
  ON_CONSOLE(EXPECT_EQ(CONSOLE_END(), "..."));
  EXPECT_EQ(get("AREAS.001"), numbered(1, 100));
  EXPECT_EQ(get("AREAS.002"), numbered(101, 200));
  EXPECT_EQ(get("AREAS.003"), numbered(201, 250));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "AREAS.004"));
  EXPECT_EQ(get("AREAS.LST"), numbered(1, 250));
  std::string want = LIST(1) + "\r\n" + LIST(2) + "\r\n" + LIST(3) + "\r\nA 1\r\nZ 2\r\n";
  EXPECT_EQ(get("faq.cfg"), want);
  // Again with the same list: no line is added.
  CONSOLE_BEGIN();
  EXPECT_EQ(CUTFILE(cfg_), 0);
  CONSOLE_END();
  EXPECT_EQ(get("faq.cfg"), want);
}

// No lines is a success, not an error, and the configuration is still written back, which is why
// its empty line turns into a blank.
TEST_F(SortTest, AnEmptyListMakesNoChunk) {
  put("AREAS.LST", "");
  put("faq.cfg", "b\r\n\r\na\r\n");
  EXPECT_EQ(CUTFILE(cfg_), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "AREAS.001"));
  EXPECT_EQ(get("faq.cfg"), "b\r\n \r\na\r\n");  // order kept; the empty line is held as a blank
}

// Ten lines at five a chunk end exactly on a chunk border, and no empty third chunk may follow.
// AREAS.007, left by a longer list, is neither removed nor listed.
TEST_F(SortTest, AFullLastChunkIsClosedOnceAndOldChunksStay) {
  cfg_.FAQ_LENGTH = 5;
  put("AREAS.LST", numbered(1, 10));
  put("AREAS.007", "old\r\n");
  put("faq.cfg", "");
  EXPECT_EQ(CUTFILE(cfg_), 0);
  EXPECT_EQ(get("AREAS.002"), numbered(6, 10));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "AREAS.003"));
  EXPECT_EQ(get("AREAS.007"), "old\r\n");
  EXPECT_EQ(get("faq.cfg"), LIST(1) + "\r\n" + LIST(2) + "\r\n");
}

TEST_F(SortTest, MoreThan999ChunksGetLongerNumbers) {
  cfg_.FAQ_LENGTH = 5;
  put("AREAS.LST", numbered(1, 5005));
  put("faq.cfg", "");
  CONSOLE_BEGIN();
  EXPECT_EQ(CUTFILE(cfg_), 0);
  CONSOLE_END();
  EXPECT_EQ(get("AREAS.100"), numbered(496, 500));
  EXPECT_EQ(get("AREAS.1000"), numbered(4996, 5000));
  EXPECT_EQ(get("AREAS.1001"), numbered(5001, 5005));
  std::string cfgf = get("faq.cfg");
  EXPECT_NE(cfgf.find(LIST(1000) + "\r\n"), std::string::npos);
  EXPECT_NE(cfgf.find(LIST(100) + "\r\n"), std::string::npos);
}

// The existing line must be found wherever it stands, and the configuration is not put in order as
// a whole: "Z" stays ahead of "B", and just the line for chunk 1 is added.
TEST_F(SortTest, AnUnsortedConfigurationKeepsItsListLinesOnce) {
  cfg_.FAQ_LENGTH = 5;
  put("AREAS.LST", numbered(1, 10));
  // Out of byte order: chunk 2's line stands after "Z", where a binary
  // search would not look for it.
  put("faq.cfg", "Z\r\n" + LIST(2) + "\r\nB\r\n");
  EXPECT_EQ(CUTFILE(cfg_), 0);
  EXPECT_EQ(get("faq.cfg"), LIST(1) + "\r\nZ\r\n" + LIST(2) + "\r\nB\r\n");
}

// The codes tell which step failed: 1 for the list, 3 for a chunk, 6 for the configuration. The
// steps run in that order, so a failure with 6 leaves finished chunks behind, while a failure with
// 3 leaves the configuration alone.
TEST_F(SortTest, CutErrorCodes) {
  EXPECT_EQ(CUTFILE(cfg_), 1);  // no list
  put("AREAS.LST", numbered(1, 3));
  EXPECT_EQ(CUTFILE(cfg_), 6);  // no configuration (the chunk is made first)
  EXPECT_EQ(get("AREAS.001"), numbered(1, 3));
  std::filesystem::remove(dir_ / "AREAS.001");
  std::filesystem::create_directory(dir_ / "AREAS.001");
  put("faq.cfg", "");
  EXPECT_EQ(CUTFILE(cfg_), 3);  // the chunk's name is taken by a directory
  EXPECT_EQ(get("faq.cfg"), "");
}

// This profile allows 16380 lines in a collection. One line more gives code 2 from both functions,
// with the file unchanged and no chunk made.
TEST_F(SortTest, TheSixteenBitBuildFailsOverTheCollectionLimit) {
  set_profile_for_tests(Target::Dpmi16);
  std::string big = numbered(1, 16381);
  put("f.txt", big);
  EXPECT_EQ(SORTFILE(Text(p("f.txt")), 0), 2);
  EXPECT_EQ(get("f.txt"), big);
  // The head lines are a collection of their own.
  EXPECT_EQ(SORTFILE(Text(p("f.txt")), 16381), 2);
  put("AREAS.LST", big);
  put("faq.cfg", "");
  EXPECT_EQ(CUTFILE(cfg_), 2);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "AREAS.001"));
  // At the limit it works.
  put("f.txt", numbered(1, 16380));
  CONSOLE_BEGIN();
  EXPECT_EQ(SORTFILE(Text(p("f.txt")), 0), 0);
  CONSOLE_END();
  // The other builds have no limit.
  set_profile_for_tests(Target::Dpmi32);
  put("f.txt", big);
  CONSOLE_BEGIN();
  EXPECT_EQ(SORTFILE(Text(p("f.txt")), 0), 0);
  CONSOLE_END();
}

// The configuration fits by itself with 16379 lines, but the two chunks add two lines: 16381, one
// over the limit. The failure shows while lines are added, before the file is rewritten.
TEST_F(SortTest, TheConfigurationOverTheLimitIsNotRewritten) {
  set_profile_for_tests(Target::Dpmi16);
  cfg_.FAQ_LENGTH = 5;
  put("AREAS.LST", numbered(1, 10));
  std::string conf = numbered(1, 16379);
  put("faq.cfg", conf);
  EXPECT_EQ(CUTFILE(cfg_), 8);
  EXPECT_EQ(get("faq.cfg"), conf);
}

// No temporary file of a rewrite is left in the directory.
bool NOTEMPS(const std::filesystem::path& dir) {
  // Looks at the directory itself, not below it.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".tmp") return false;
  return true;
}

TEST_F(SortTest, LongLinesAreSortedAndCutWhole) {
  // 307 characters, more than the 255 that READSTR keeps of a line, so a reader with that limit
  // would cut it short.
  const std::string longer = "B.NRV  " + std::string(300, 'x');
  put("f.txt", "HEAD\r\n" + longer + "\r\nA.NRV  A\r\n");
  CONSOLE_BEGIN();
  EXPECT_EQ(SORTFILE(Text(p("f.txt")), 1), 0);
  CONSOLE_END();
  EXPECT_EQ(get("f.txt"), "HEAD\r\nA.NRV  A\r\n" + longer + "\r\n");
  cfg_.FAQ_LENGTH = 5;
  put("AREAS.LST", longer + "\r\n" + numbered(1, 5));
  put("faq.cfg", longer + "\r\n");
  CONSOLE_BEGIN();
  EXPECT_EQ(CUTFILE(cfg_), 0);
  CONSOLE_END();
  // Chunks are measured in lines, not bytes: the long line counts as one of the five.
  EXPECT_EQ(get("AREAS.001"), longer + "\r\n" + numbered(1, 4));
  EXPECT_EQ(get("AREAS.002"), numbered(5, 5));
  EXPECT_EQ(get("faq.cfg"), LIST(1) + "\r\n" + LIST(2) + "\r\n" + longer + "\r\n");
  EXPECT_TRUE(NOTEMPS(dir_));
}

// Whatever the step at which the disk fills up, the file keeps every byte it
// had (or holds the whole sorted text), and no temporary file is left.
TEST_F(SortTest, ASortThatFailsLeavesTheFileWhole) {
  if (!FILE_SIZE_LIMIT_AVAILABLE) GTEST_SKIP() << "no file size limit here";
  // The old text runs from 150 down to 1 and the sorted one from 1 up to 150. Both hold the same
  // lines and so have the same size, 3798 bytes.
  std::string old = "HEAD\r\n";
  for (int i = 150; i >= 1; --i) old += "N" + std::to_string(1000 + i) + ".NRV     RU.AREA" + std::to_string(i) + "\r\n";
  std::string sorted = "HEAD\r\n";
  for (int i = 1; i <= 150; ++i) sorted += "N" + std::to_string(1000 + i) + ".NRV     RU.AREA" + std::to_string(i) + "\r\n";
  // The limits tried are 0, 997, 1994 and 2991, each too small for the 3798 bytes, so every round
  // must fail with 4.
  for (std::size_t limit = 0; limit <= old.size(); limit += 997) {
    SCOPED_TRACE(limit);
    put("f.txt", old);
    uint8_t r;
    CONSOLE_BEGIN();
    {
      // The inner block ends the limit right after the sort; the next round's put must be able to
      // write the whole file again.
      FileSizeLimit l(limit);
      r = SORTFILE(Text(p("f.txt")), 1);
    }
    CONSOLE_END();
    EXPECT_EQ(r, 4);
    EXPECT_EQ(get("f.txt"), old);
    EXPECT_TRUE(NOTEMPS(dir_));
  }
  CONSOLE_BEGIN();
  {
    // A limit of exactly the file's size is enough, since sorting without repeats changes the
    // order and not the length.
    FileSizeLimit l(old.size());
    EXPECT_EQ(SORTFILE(Text(p("f.txt")), 1), 0);
  }
  CONSOLE_END();
  EXPECT_EQ(get("f.txt"), sorted);
}

// Another run appends its line while the list is being sorted: the line
// ends up in the sorted list, never in the old file that the sorted one
// replaces.
constexpr const char* kAppenderFlag = "--appender-dir";

// The other run (started by the test below): on "go" it appends its line to
// f.txt, which waits for its turn while the sort holds the list.
TEST(DISABLED_SortAppendChild, Run) {
  // The DISABLED_ prefix keeps gtest from running this in an ordinary run. The test below starts
  // it by name in a second process and passes the directory behind the flag.
  std::vector<std::string> a = childproc::args_after(kAppenderFlag);
  ASSERT_EQ(a.size(), 1u);
  const std::string dir = a[0] + "/";
  // The two processes talk through marker files: "started" says this one is up, "go" comes from
  // the sort, and "appended" carries the result back.
  childproc::touch(dir + "started");
  ASSERT_TRUE(childproc::wait_for(dir + "go"));
  plat::TextFile f;
  ASSERT_EQ(f.append(dir + "f.txt"), 0);
  f.writeln("N0000.NRV     RU.OTHER");
  // The text of the marker is the result of close, so the parent can tell a failed append from a
  // good one.
  childproc::touch(dir + "appended", std::to_string(f.close()));
}

// Starts the other run's append once the sort has read the list and begins
// its new one, and gives it time to reach its turn.
struct AppendDuringSort : plat::Env {
  std::string dir;
  bool started = false;
  iocode::IoCode create_unique(std::string_view d, std::string_view prefix, std::string_view ext, std::string& name,
                               plat::Handle& h) override {
    if (!started) {
      started = true;
      childproc::touch(dir + "go");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return Env::create_unique(d, prefix, ext, name, h);
  }
};

TEST_F(SortTest, ALineAppendedDuringTheSortIsKept) {
  if (!plat::replace_keeps_open_files())
    GTEST_SKIP() << "here an appender's open file makes the replace fail instead";
  std::string old = "HEAD\r\n", sorted = "HEAD\r\n";
  for (int i = 50; i >= 1; --i) old += "N" + std::to_string(1000 + i) + ".NRV     RU.AREA" + std::to_string(i) + "\r\n";
  for (int i = 1; i <= 50; ++i) sorted += "N" + std::to_string(1000 + i) + ".NRV     RU.AREA" + std::to_string(i) + "\r\n";
  put("f.txt", old);
  childproc::spawn("DISABLED_SortAppendChild.Run", kAppenderFlag, dir_.string());
  ASSERT_TRUE(childproc::wait_for(p("started")));
  AppendDuringSort env;
  env.dir = dir_.string() + "/";
  std::string console;
  const uint8_t r = sort_with(env, "f.txt", 1, console);
  EXPECT_EQ(r, 0);
  ASSERT_TRUE(childproc::wait_for(p("appended")));
  EXPECT_EQ(childproc::slurp(p("appended")), "0");
  EXPECT_EQ(get("f.txt"), sorted + "N0000.NRV     RU.OTHER\r\n");
  EXPECT_TRUE(NOTEMPS(dir_));
}

// Two runs that rewrite one list take turns: the second waits while the
// first holds the list (the pause is where the first puts its new list in
// place, with a line that another run appended to it, and lets go), and then
// sorts that new list, never the old one it opened.
struct OtherSortEndsInThePause : plat::Env {
  std::string list, sorted_by_other;
  plat::Handle other = plat::kNoHandle;  // the list as the other run holds it
  int pauses = 0;
  void sleep_ms(unsigned) override {
    if (pauses++ > 0) return;
    std::ofstream(list + ".new", std::ios::binary) << sorted_by_other;
    plat::replace_file(list + ".new", list);
    plat::unlock_appends(other);
    plat::close(other);
  }
};

TEST_F(SortTest, ASortWaitsForAnotherRunsSortAndSortsTheListItPutInPlace) {
  if (!plat::replace_keeps_open_files())
    GTEST_SKIP() << "here the list held open by the other run cannot be replaced";
  put("f.txt", "HEAD\r\nc\r\na\r\n");
  OtherSortEndsInThePause env;
  ASSERT_EQ(plat::open(p("f.txt"), plat::Access::ReadWrite, plat::Share::DenyNone, env.other), 0);
  ASSERT_TRUE(plat::lock_appends(env.other));
  env.list = p("f.txt");
  env.sorted_by_other = "HEAD\r\na\r\nc\r\nb\r\n";
  std::string console;
  const uint8_t r = sort_with(env, "f.txt", 1, console);
  ON_CONSOLE(EXPECT_EQ(console, "...."));
  EXPECT_EQ(r, 0);
  EXPECT_GE(env.pauses, 1);
  EXPECT_EQ(get("f.txt"), "HEAD\r\na\r\nb\r\nc\r\n");
  EXPECT_TRUE(NOTEMPS(dir_));
}

// A list held for its rewrite keeps out the turn of every other program,
// also of one that only reads it for a rewrite of its own.
TEST_F(SortTest, AListHeldForItsRewriteKeepsOutAnotherRewrite) {
  put("f.txt", "a\r\n");
  plat::TextFile held, second;
  ASSERT_EQ(held.open_update(p("f.txt")), 0);
  ASSERT_EQ(held.hold_turn(), 0);
  ASSERT_EQ(second.open_update(p("f.txt")), 0);
  FaultEnv env;  // the pauses of the waits are recorded, not taken
  {
    plat::ScopedEnv use(env);
    EXPECT_FALSE(plat::lock_appends(second.handle()));
  }
  EXPECT_FALSE(env.sleeps.empty());
  EXPECT_EQ(held.close(), 0);
  EXPECT_TRUE(plat::lock_appends(second.handle()));
  plat::unlock_appends(second.handle());
}

// Where a list held open cannot be replaced (Windows), it is let go before
// its new one is put in place. A line that another run appends just then
// changes the list: the sort is done again, with that line.
struct AppendsWhenTheListIsLetGo : plat::Env {
  std::string list;
  std::vector<plat::Handle> opened;
  bool appended = false;
  iocode::IoCode open(std::string_view path, plat::Access a, plat::Share s, plat::Handle& h) override {
    iocode::IoCode rc = Env::open(path, a, s, h);
    if (rc == iocode::kIoOk && path == list) opened.push_back(h);
    return rc;
  }
  iocode::IoCode close(plat::Handle h) override {
    const bool mine = std::find(opened.begin(), opened.end(), h) != opened.end();
    iocode::IoCode rc = Env::close(h);
    if (mine && !appended) {
      appended = true;
      std::ofstream(list, std::ios::binary | std::ios::app) << "b\r\n";
    }
    return rc;
  }
};

TEST_F(SortTest, ALineAppendedWhileTheListIsLetGoIsSortedIn) {
  if (plat::replace_keeps_open_files()) GTEST_SKIP() << "here the list is held through its replace";
  put("f.txt", "HEAD\r\nc\r\na\r\n");
  AppendsWhenTheListIsLetGo env;
  env.list = p("f.txt");
  std::string console;
  const uint8_t r = sort_with(env, "f.txt", 1, console);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(env.appended);
  EXPECT_EQ(get("f.txt"), "HEAD\r\na\r\nb\r\nc\r\n");
  EXPECT_TRUE(NOTEMPS(dir_));
}

TEST_F(SortTest, ACutThatFailsLeavesEveryFileWhole) {
  if (!FILE_SIZE_LIMIT_AVAILABLE) GTEST_SKIP() << "no file size limit here";
  cfg_.FAQ_LENGTH = 50;
  const std::string list = numbered(1, 120);          // 1440 bytes; chunks of 600, 600, 240
  const std::string conf = numbered(1, 100) + "Z\r\n";  // 1203 bytes
  const std::string newconf = LIST(1) + "\r\n" + LIST(2) + "\r\n" + LIST(3) + "\r\n" + conf;
  const std::string old1 = "old chunk 1\r\n";
  struct Case {
    std::size_t limit;
    // 599 is one byte short of a full chunk of 50 lines at 12 bytes, and 600 is just enough. The 0
    // means that the chunks succeed, not the whole call: the configuration then fails with 9.
    uint8_t result;
  } cases[] = {{0, 4}, {300, 4}, {599, 4}, {600, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    // Each round starts from the same state, with an old first chunk and no others, so nothing
    // made under one limit can hide a failure under the next.
    put("AREAS.LST", list);
    put("faq.cfg", conf);
    put("AREAS.001", old1);
    std::filesystem::remove(dir_ / "AREAS.002");
    std::filesystem::remove(dir_ / "AREAS.003");
    uint8_t r;
    CONSOLE_BEGIN();
    {
      FileSizeLimit l(c.limit);
      r = CUTFILE(cfg_);
    }
    CONSOLE_END();
    // The configuration is larger than the limit: with the chunks made, its
    // rewrite is what fails.
    EXPECT_EQ(r, c.result == 0 ? 9 : c.result);
    EXPECT_EQ(get("faq.cfg"), conf);
    EXPECT_EQ(get("AREAS.LST"), list);
    // Chunks are replaced before the configuration is written, so at 600 the new first chunk stays
    // although the call fails. Below that the old one must survive.
    EXPECT_EQ(get("AREAS.001"), c.limit >= 600 ? numbered(1, 50) : old1);
    EXPECT_TRUE(NOTEMPS(dir_));
  }
  CONSOLE_BEGIN();
  {
    // The new configuration is the largest file written here, so a limit of its size lets every
    // step through.
    FileSizeLimit l(newconf.size());
    EXPECT_EQ(CUTFILE(cfg_), 0);
  }
  CONSOLE_END();
  EXPECT_EQ(get("AREAS.003"), numbered(101, 120));
  EXPECT_EQ(get("faq.cfg"), newconf);
}

TEST(StrCollection, SortedInsertWithoutRepeats) {
  StrCollection c;
  EXPECT_TRUE(c.insert("b"));
  EXPECT_TRUE(c.insert("a"));
  EXPECT_TRUE(c.insert("b"));
  EXPECT_TRUE(c.insert(""));
  EXPECT_TRUE(c.atinsert(99, "0"));
  ASSERT_EQ(c.count(), 4u);
  EXPECT_EQ(c.at(0), " ");
  EXPECT_EQ(c.at(1), "a");
  EXPECT_EQ(c.at(2), "b");
  EXPECT_EQ(c.at(3), "0");
}

// ------------------------------------------------- the steps after a run

class SortCutTest : public SortTest {
 protected:
  // Both lists have one head line and two lines out of order below it, and all three steps are
  // switched on. What is left to decide whether they run is the counters, which each test sets.
  void SetUp() override {
    SortTest::SetUp();
    put("Files.BBS", "HEAD\r\nB.NRV  B\r\nA.NRV  A\r\n");
    put("AREAS.LST", "; head\r\nZ\r\nY\r\n");
    put("faq.cfg", "");
    cfg_.FILES_BBS_HED_LINE = 1;
    cfg_.LISTHEADLINES = 1;
    cfg_.SORT_FILES_BBS = 1;
    cfg_.SORT_FAQ_SERVER_LIST = 1;
    cfg_.CUT_FAQ_SERVER_LIST = 1;
  }
};

TEST_F(SortCutTest, NothingIsTouchedWhenNoCharterWasAdded) {
  cfg_.COUNT[kCountUpdated] = 5;
  cfg_.COUNT[kCountProcessed] = 5;
  CONSOLE_BEGIN();
  MAINLOOP_SORTCUT(cfg_);
  ON_CONSOLE(EXPECT_EQ(CONSOLE_END(), ""));
  EXPECT_EQ(get("Files.BBS"), "HEAD\r\nB.NRV  B\r\nA.NRV  A\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "AREAS.001"));
}

TEST_F(SortCutTest, AfterTheMainMode) {
  cfg_.COUNT[kCountAdded] = 1;
  CONSOLE_BEGIN();
  MAINLOOP_SORTCUT(cfg_);
  std::string err = CONSOLE_END();
  std::string files = cfg_.PATH_TO_NRV_FILES.str() + "Files.BBS";
  ON_CONSOLE(EXPECT_EQ(err, "\r\n" + cp866("Сортировка файла ") + files + "\r\n..." + cp866("Сортировка файла ") +
                     cfg_.REAL_LIST_FILE.str() + "\r\n...\r\n" + cp866("Нарезка файла ") +
                     cfg_.REAL_LIST_FILE.str() + "\r\n.\r\n"));
  EXPECT_EQ(get("Files.BBS"), "HEAD\r\nA.NRV  A\r\nB.NRV  B\r\n");
  EXPECT_EQ(get("AREAS.LST"), "; head\r\nY\r\nZ\r\n");
  EXPECT_EQ(get("AREAS.001"), "; head\r\nY\r\nZ\r\n");
  EXPECT_EQ(get("faq.cfg"), LIST(1) + "\r\n");
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 0);
}

TEST_F(SortCutTest, AfterRewriteWithFailuresReported) {
  cfg_.COUNT[kCountProcessed] = 1;
  std::filesystem::remove(dir_ / "Files.BBS");
  std::filesystem::remove(dir_ / "faq.cfg");
  CONSOLE_BEGIN();
  REWRITELOOP_SORTCUT(cfg_);
  std::string err = CONSOLE_END();
  std::string files = cfg_.PATH_TO_NRV_FILES.str() + "Files.BBS";
  ON_CONSOLE(EXPECT_EQ(err, "\r\n" + cp866("Сортировка файла ") + files + "\r\n" +
                     cp866("Произошла ошибка с кодом 1 при сортировке Files.bbs") + "\r\n" +
                     cp866("Сортировка файла ") + cfg_.REAL_LIST_FILE.str() + "\r\n...\r\n\r\n" +
                     cp866("Нарезка файла ") + cfg_.REAL_LIST_FILE.str() + "\r\n.\r\n" +
                     cp866("Произошла ошибка с кодом 6 при нарезке листа")));
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 2);
}

TEST_F(SortCutTest, TheFaqStepsNeedTheUpkeep) {
  cfg_.COUNT[kCountAdded] = 1;
  cfg_.UPDATE_FAQ_SERVER_CONFIG = 0;
  CONSOLE_BEGIN();
  MAINLOOP_SORTCUT(cfg_);
  CONSOLE_END();
  EXPECT_EQ(get("AREAS.LST"), "; head\r\nZ\r\nY\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "AREAS.001"));
}

}  // namespace
}  // namespace norvo
