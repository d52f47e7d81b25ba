// The statistics file norvo.sta: record layout, the three update modes with
// the file-echo priority, the start-up check and the STAT report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "clock_env.h"
#include "fault_env.h"
#include "platform_tempdir.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "platform/textfile.h"
#include "record_size.h"
#include "server/config.h"
#include "server/modes.h"
#include "server/runcaches.h"
#include "server/stat.h"
#include "template/usetpl.h"

namespace norvo {
namespace {

// Drives the statistics file through its public calls and compares the resulting bytes. STATUPDATE
// adds or refreshes one 62-byte record per area tag, OLDECHOSTAT checks the file at start-up, and
// STATLOOP turns the records into a text report. The fixture points the code at a file in a
// scratch directory and fixes the clock, so dates can be compared exactly. Two plat::Env
// subclasses step into locking and writing to stage a rival process and a failed write.
constexpr uint32_t kNow = 0x5C6548E2;   // 2026-03-05 09:07:04, packed
constexpr int32_t kToday = 2461105;     // its Julian day
// The high word is the date and the low word the time: 0x2863 is year 20 counted from 1980, month
// 3, day 3, and 0x4000 is 8 hours.
constexpr uint32_t kOld = 0x28634000;   // 2000-03-03 08:00:00
// Falls after kOld, so a record may have kOld as FIRST and kOlder as LAST; both lie well before
// kNow.
constexpr uint32_t kOlder = 0x29384000; // 2000-09-24 08:00:00

// The environment of these tests: the clock at kNow, and the program (so
// norvo.sta beside it) in the test's directory. The tests' own
// environments derive from it.
struct StatEnv : clock_env::FixedClock<FaultEnv> {
  StatEnv() { set("2026-03-05 09:07:04"); }
  explicit StatEnv(const std::filesystem::path& dir) : StatEnv() { program_dir = dir.string(); }
  void sleep_ms(unsigned ms) override { plat::Env::sleep_ms(ms); }  // pauses are taken
};

class StatTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    sta_ = p("norvo.sta");
    env_.program_dir = dir_.string();
    use_.emplace(env_);
    run_.emplace();  // the caches of a run of its own
    cfg_.CFGVERSION = "3.34";
  }
  void TearDown() override {
    use_.reset();
    run_.reset();
    TempDirTest::TearDown();
  }
  StatEnv env_;
  std::optional<plat::ScopedEnv> use_;
  std::optional<ScopedRunCaches> run_;
  std::string bytes() const { return get("norvo.sta"); }
  void put(const std::string& b) const { TempDirTest::put("norvo.sta", b); }
  std::vector<STATREC> records() const {
    std::string b = bytes();
    std::vector<STATREC> r;
    for (std::size_t i = 0; i + kStatRecSize <= b.size(); i += kStatRecSize)
      r.push_back(stat_decode(bytes::ByteReader(b).record_at<kStatRecSize>(i)));
    return r;
  }
  static std::string rec(const char* tag, uint32_t first, uint32_t last, uint16_t zone, uint16_t net,
                         uint16_t node, uint16_t point, uint16_t flags) {
    STATREC r;
    r.tag = tag;
    r.first = first;
    r.last = last;
    r.addr = {zone, net, node, point};
    r.flags = flags;
    unsigned char b[kStatRecSize];
    stat_encode(r, b);
    return std::string(reinterpret_cast<const char*>(b), kStatRecSize);
  }
  static MESHED msg(const char* tag, const char* addr) {
    MESHED m;
    m.AREATAG = tag;
    m.FROMADDR = addr;
    return m;
  }
  std::string sta_;
  CFGTYPE cfg_;
};

TEST_F(StatTest, RecordLayoutIsPackedLittleEndian) {
  std::string b = rec("SU.GENERAL", 0x11223344, 0x55667788, 2, 5020, 1, 7, 1);
  ASSERT_EQ(b.size(), 62u);
  std::string want = std::string("SU.GENERAL") + std::string(30, '\0') +
                     "\x44\x33\x22\x11" "\x88\x77\x66\x55" + std::string(4, '\0') +
                     std::string("\x02\x00\x9c\x13\x01\x00\x07\x00\x01\x00", 10);
  EXPECT_EQ(b, want);
  STATREC r = stat_decode(bytes::ByteReader(b).record_at<kStatRecSize>(0));
  EXPECT_EQ(r.tag, "SU.GENERAL");
  EXPECT_EQ(r.addr.Net, 5020);
  EXPECT_EQ(r.flags, 1);
}

TEST_F(StatTest, NewAreaIsAppendedWithTheModesFlag) {
  struct Case {
    uint8_t mode;
    uint16_t flags;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}};
  for (const auto& c : cases) {
    // Starts each mode without a file, so the record is a new one and its flag comes from the mode
    // alone.
    std::filesystem::remove(sta_);
    EXPECT_TRUE(STATUPDATE(cfg_, msg("SU.GENERAL", "2:345/67"), c.mode));
    EXPECT_EQ(bytes(), rec("SU.GENERAL", kNow, kNow, 2, 345, 67, 0, c.flags)) << int(c.mode);
  }
}

// Another run adds records between our look at the file and our turn at
// its end: ours goes behind them, or updates the one of the same area; no
// record is written over.
struct RivalAppend : StatEnv {
  using StatEnv::StatEnv;
  std::string sta, theirs;
  bool done = false;
  iocode::IoCode lock(plat::Handle h, uint32_t offset, uint32_t length) override {
    if (!done) {
      done = true;
      std::ofstream(sta, std::ios::binary | std::ios::app) << theirs;
    }
    return Env::lock(h, offset, length);
  }
};

TEST_F(StatTest, ANewRecordNeverOverwritesOneAnotherRunAdded) {
  const std::string old = rec("SU.OLD", kOld, kOld, 2, 1, 1, 0, 0);
  const struct {
    std::string theirs, want;
  } cases[] = {
      {rec("SU.OTHER", kOld, kOlder, 2, 5, 5, 0, 0),
       old + rec("SU.OTHER", kOld, kOlder, 2, 5, 5, 0, 0) + rec("SU.GENERAL", kNow, kNow, 2, 345, 67, 0, 0)},
      {rec("SU.GENERAL", kOld, kOlder, 2, 5, 5, 0, 0), old + rec("SU.GENERAL", kOld, kNow, 2, 345, 67, 0, 0)},
  };
  for (const auto& c : cases) {
    put(old);
    EXPECT_TRUE(STATUPDATE(cfg_, msg("SU.OLD", "2:1/1"), 2));  // the file as this run knows it
    put(old);
    RivalAppend rival(dir_);
    rival.sta = sta_;
    rival.theirs = c.theirs;
    {
      plat::ScopedEnv use(rival);
      EXPECT_TRUE(STATUPDATE(cfg_, msg("SU.GENERAL", "2:345/67"), 2));
    }
    EXPECT_TRUE(rival.done);
    EXPECT_EQ(bytes(), c.want);
    // What the other run added is known to the next update.
    EXPECT_TRUE(STATUPDATE(cfg_, msg("SU.OTHER", "2:5/6"), 2));
    EXPECT_EQ(records().size(), 3u);
  }
}

TEST_F(StatTest, FileEchoChartersKeepPriorityInModeZero) {
  put(rec("SU.GENERAL", kOld, kOlder, 2, 345, 67, 0, 1));
  std::string before = bytes();
  // False reports that the priority flag refused the update; the record keeps its old date and
  // address too.
  EXPECT_FALSE(STATUPDATE(cfg_, msg("SU.GENERAL", "2:5020/1"), 0));
  EXPECT_EQ(bytes(), before);
  // Mode 2 (a new charter file) takes the record over and clears the flag.
  EXPECT_TRUE(STATUPDATE(cfg_, msg("SU.GENERAL", "2:5020/1"), 2));
  EXPECT_EQ(bytes(), rec("SU.GENERAL", kOld, kNow, 2, 5020, 1, 0, 0));
}

TEST_F(StatTest, NoPrioMakesEveryCallModeTwo) {
  cfg_.NO_PRIO = 1;
  put(rec("SU.GENERAL", kOld, kOlder, 2, 345, 67, 0, 1));
  EXPECT_TRUE(STATUPDATE(cfg_, msg("SU.GENERAL", "2:5020/1.3"), 0));
  EXPECT_EQ(bytes(), rec("SU.GENERAL", kOld, kNow, 2, 5020, 1, 3, 0));
  // Not even FECHOMOVE sets the flag then.
  EXPECT_TRUE(STATUPDATE(cfg_, msg("SU.GENERAL", "2:5020/1"), 1));
  EXPECT_EQ(records()[0].flags, 0);
}

TEST_F(StatTest, UpdateKeepsTagFirstDateAndReservedBytes) {
  std::string r = rec("RU.TEST", kOld, kOlder, 2, 1, 1, 0, 0);
  r[48] = '\x5A';  // reserved bytes written by someone else stay
  r[30] = '\x7F';  // and so do the bytes after the tag's NUL
  put(r);
  EXPECT_TRUE(STATUPDATE(cfg_, msg("RU.TEST", "3:712/845"), 1));
  std::string want = r;
  bytes::ByteWriter w(reinterpret_cast<unsigned char*>(want.data()), want.size());
  w.u32_at(44, kNow);
  w.u16_at(52, 3);
  w.u16_at(54, 712);
  w.u16_at(56, 845);
  w.u16_at(58, 0);
  w.u16_at(60, 1);
  EXPECT_EQ(bytes(), want);
}

TEST_F(StatTest, TagsCompareExactlyAfterTrimAndCut) {
  EXPECT_TRUE(STATUPDATE(cfg_, msg("SU.GENERAL", "2:1/1"), 2));
  EXPECT_TRUE(STATUPDATE(cfg_, msg("su.general", "2:1/2"), 2));
  EXPECT_TRUE(STATUPDATE(cfg_, msg("SU.GENERAL  ", "2:1/3"), 2));  // trailing blanks removed
  std::string longtag(45, 'X');
  EXPECT_TRUE(STATUPDATE(cfg_, msg(longtag.c_str(), "2:1/4"), 2));
  EXPECT_TRUE(STATUPDATE(cfg_, msg(longtag.c_str(), "2:1/5"), 2));
  auto r = records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].tag, "SU.GENERAL");
  EXPECT_EQ(r[0].addr.Node, 3);
  EXPECT_EQ(r[1].tag, "su.general");
  EXPECT_EQ(r[2].tag, Text(std::string(39, 'X')));
  EXPECT_EQ(r[2].addr.Node, 5);
  EXPECT_EQ(bytes()[2 * 62 + 39], '\0');
}

TEST_F(StatTest, UnparsableAddressStoresWhatTheParserGives) {
  EXPECT_TRUE(STATUPDATE(cfg_, msg("A", ""), 2));
  EXPECT_TRUE(STATUPDATE(cfg_, msg("B", "2:x/1"), 2));
  auto r = records();
  EXPECT_EQ(r[0].addr.Zone, 0);
  EXPECT_EQ(r[0].addr.Node, 0);
  EXPECT_EQ(r[1].addr.Zone, 2);
  EXPECT_EQ(r[1].addr.Net, 0);
  EXPECT_EQ(r[1].addr.Node, 1);
}

TEST_F(StatTest, AFileThatCannotBeOpenedIsLeftAlone) {
  std::filesystem::create_directory(sta_);  // exists, but no file can be opened there
  EXPECT_TRUE(STATUPDATE(cfg_, msg("SU.GENERAL", "2:1/1"), 2));
  EXPECT_TRUE(std::filesystem::is_directory(sta_));
  // A directory on the way that is missing: nothing can be created either.
  env_.program_dir = (dir_ / "none").string();
  run_->clear();
  EXPECT_TRUE(STATUPDATE(cfg_, msg("SU.GENERAL", "2:1/1"), 0));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none"));
}

TEST_F(StatTest, ARewrittenFileIsReadAnew) {
  EXPECT_TRUE(STATUPDATE(cfg_, msg("AAA", "2:1/1"), 1));
  // Someone replaces the file by one of the same size (within the same
  // two-second step of the file time).
  auto t = std::filesystem::last_write_time(sta_);
  put(rec("BBB", kOld, kOld, 2, 2, 2, 0, 1));
  std::filesystem::last_write_time(sta_, t);
  EXPECT_FALSE(STATUPDATE(cfg_, msg("BBB", "2:1/1"), 0));
  EXPECT_TRUE(STATUPDATE(cfg_, msg("AAA", "2:1/1"), 0));
  auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].tag, "BBB");
  EXPECT_EQ(r[1].tag, "AAA");
  EXPECT_EQ(r[1].flags, 0);
  // A file erased between two calls is created again.
  std::filesystem::remove(sta_);
  EXPECT_TRUE(STATUPDATE(cfg_, msg("AAA", "2:1/1"), 1));
  EXPECT_EQ(bytes(), rec("AAA", kNow, kNow, 2, 1, 1, 0, 1));
  // A file put in its place under the name (another program's rewrite
  // through a new file) is the one written and read.
  const std::string ccc = rec("CCC", kOld, kOld, 2, 3, 3, 0, 0);
  TempDirTest::put("new.sta", ccc + rec("AAA", kOld, kOlder, 2, 9, 9, 0, 0));
  std::filesystem::rename(p("new.sta"), sta_);
  EXPECT_TRUE(STATUPDATE(cfg_, msg("AAA", "2:1/1"), 0));
  EXPECT_EQ(bytes(), ccc + rec("AAA", kOld, kNow, 2, 1, 1, 0, 0));
}

// The record's write fails once: the file keeps its bytes, and the next
// update reads it anew and writes its record whole.
struct FailingRecordWrite : StatEnv {
  using StatEnv::StatEnv;
  int left = 1;
  iocode::IoCode write_at(plat::Handle h, uint32_t pos, const void* buf, std::size_t n) override {
    if (left > 0) {
      --left;
      return iocode::kIoDiskFull;
    }
    return Env::write_at(h, pos, buf, n);
  }
};

TEST_F(StatTest, AFailedWriteLeavesTheFileAndTheNextUpdateReadsItAnew) {
  put(rec("AAA", kOld, kOld, 2, 1, 1, 0, 0));
  EXPECT_TRUE(STATUPDATE(cfg_, msg("AAA", "2:5/5"), 2));
  const std::string before = bytes();
  {
    FailingRecordWrite fail(dir_);
    plat::ScopedEnv use(fail);
    EXPECT_TRUE(STATUPDATE(cfg_, msg("AAA", "2:6/6"), 1));
    EXPECT_EQ(fail.left, 0);
  }
  EXPECT_EQ(bytes(), before);
  // Meanwhile another program sets the priority flag in place.
  put(rec("AAA", kOld, kOlder, 2, 7, 7, 0, 1));
  EXPECT_FALSE(STATUPDATE(cfg_, msg("AAA", "2:8/8"), 0));
  EXPECT_EQ(bytes(), rec("AAA", kOld, kOlder, 2, 7, 7, 0, 1));
}

TEST_F(StatTest, ManyAreasFindTheirOwnRecords) {
  for (int i = 0; i < 300; ++i) {
    std::string tag = "AREA." + std::to_string(i);
    EXPECT_TRUE(STATUPDATE(cfg_, msg(tag.c_str(), "2:1/1"), i % 2 ? 1 : 2));
  }
  for (int i = 0; i < 300; ++i) {
    std::string tag = "AREA." + std::to_string(i);
    EXPECT_EQ(STATUPDATE(cfg_, msg(tag.c_str(), "2:1/2"), 0), i % 2 == 0) << tag;
  }
  auto r = records();
  ASSERT_EQ(r.size(), 300u);
  EXPECT_EQ(r[298].addr.Node, 2);
  EXPECT_EQ(r[299].addr.Node, 1);
}

// A file another program left cut short or damaged: only its whole records
// are read, a record's tag ends at its field even without a NUL, and the
// bytes behind the last whole record stay as they were.
TEST_F(StatTest, ADamagedFileIsReadNoFurtherThanItsWholeRecords) {
  std::string damaged = rec("", kOld, kOld, 2, 9, 9, 0, 0);
  damaged.replace(0, 40, std::string(40, 'X'));
  const std::string cut = rec("CCC", kOld, kOld, 2, 3, 3, 0, 0).substr(0, 20);
  put(rec("AAA", kOld, kOld, 2, 1, 1, 0, 0) + damaged + rec("BBB", kOld, kOld, 2, 2, 2, 0, 0) + cut);
  EXPECT_TRUE(STATUPDATE(cfg_, msg("BBB", "2:7/7"), 2));
  EXPECT_EQ(bytes(), rec("AAA", kOld, kOld, 2, 1, 1, 0, 0) + damaged + rec("BBB", kOld, kNow, 2, 7, 7, 0, 0) + cut);
  const auto r = records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].tag, Text(std::string(40, 'X')));
}

// A record takes a buffer of exactly its size: any other does not compile.
RECORD_SIZE_EXACT(kStatRecSize, stat_decode(b), stat_encode(STATREC{}, b));

// ------------------------------------------------------------ start-up

TEST_F(StatTest, StartUpCreatesAMissingFileAndAcceptsWholeRecords) {
  OLDECHOSTAT(cfg_);
  EXPECT_TRUE(std::filesystem::exists(sta_));
  EXPECT_EQ(bytes(), "");
  // Two whole records make 124 bytes, a multiple of 62, which the check accepts and leaves at that
  // length.
  put(rec("A", 1, 1, 0, 0, 0, 0, 0) + rec("B", 1, 1, 0, 0, 0, 0, 0));
  OLDECHOSTAT(cfg_);
  EXPECT_EQ(bytes().size(), 124u);
}

TEST_F(StatTest, StartUpLeavesAnUnopenableFileAlone) {
  std::filesystem::create_directory(sta_);
  OLDECHOSTAT(cfg_);
  EXPECT_TRUE(std::filesystem::is_directory(sta_));
}

TEST_F(StatTest, StartUpStopsOnTheOldLayout) {
  put(std::string(63, 'x'));
  // 63 bytes are no multiple of 62, which ends the program with code 1. EXPECT_EXIT runs the call
  // in a child process, so the test itself goes on and can look at the file.
  EXPECT_EXIT(OLDECHOSTAT(cfg_), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(bytes(), std::string(63, 'x'));
}

// Another run is adding a record: it holds the turn in which records are
// added and has written half of its record. The check waits for that turn
// (the pause lets the other run end its record) and sees whole records.
struct EndsTheRecordInThePause : StatEnv {
  using StatEnv::StatEnv;
  plat::Handle other = plat::kNoHandle;
  std::string rest;
  int pauses = 0;
  void sleep_ms(unsigned) override {
    if (pauses++ > 0) return;
    uint32_t end = 0;
    plat::size(other, end);
    plat::write_at(other, end, rest.data(), rest.size());
    plat::unlock_appends(other);
    plat::close(other);
  }
};

TEST_F(StatTest, StartUpWaitsForARecordAnotherRunIsAdding) {
  const std::string added = rec("NEW.AREA", kNow, kNow, 2, 5020, 1, 0, 0);
  put(rec("A", 1, 1, 0, 0, 0, 0, 0));
  EndsTheRecordInThePause env(dir_);
  ASSERT_EQ(plat::open(sta_, plat::Access::ReadWrite, plat::Share::DenyNone, env.other), 0);
  ASSERT_TRUE(plat::lock_appends(env.other));
  ASSERT_EQ(plat::write_at(env.other, kStatRecSize, added.data(), 31), 0);
  env.rest = added.substr(31);
  {
    plat::ScopedEnv use(env);
    OLDECHOSTAT(cfg_);  // an old layout would end the test program here
  }
  EXPECT_GE(env.pauses, 1);
  EXPECT_EQ(bytes(), rec("A", 1, 1, 0, 0, 0, 0, 0) + added);
}

// ------------------------------------------------------------ STAT mode

TEST_F(StatTest, DayRanges) {
  // Numbers count days back from today. A leading dash picks a single day, two numbers give a
  // range in either order, and text without a dash falls back to the full range from day 2450942.
  // A part that is no number counts as 0, so "10-x" runs from ten days ago to today.
  struct Case {
    const char* text;
    int32_t first, last;
  } cases[] = {
      {"-0", kToday, kToday},       {"-3", kToday - 3, kToday - 3}, {"7-0", kToday - 7, kToday},
      {"0-7", kToday - 7, kToday},  {"5", 2450942, kToday},         {"", 2450942, kToday},
      {"10-x", kToday - 10, kToday}, {"-", kToday, kToday},
  };
  for (const auto& c : cases) {
    int32_t f = 0, l = 0;
    STATLOOP_PARSEDATE(Text(c.text), f, l);
    EXPECT_EQ(f, c.first) << c.text;
    EXPECT_EQ(l, c.last) << c.text;
  }
}

TEST_F(StatTest, JulianDays) {
  EXPECT_EQ(STATLOOP_DOSTOJULIAN(kNow), kToday);
  EXPECT_EQ(STATLOOP_DOSTOJULIAN(0x24A80000), 2450942);  // 1998-05-08
  EXPECT_EQ(STATLOOP_JUL2STR(2450942, "dd/mm/yyyy "), "08/05/1998 ");
  // A day number holds no time, so the hour prints as a blank-padded 0; characters outside the
  // pattern codes, such as the colon, are copied.
  EXPECT_EQ(STATLOOP_JUL2STR(kToday, "dd/mm/yy hh:ii"), "05/03/26  0:00");
}

class StatReportTest : public StatTest {
 protected:
  // Runs STAT as if from the command line and returns rep.txt, so the options must include rep()
  // for the result to mean anything.
  std::string run(std::vector<std::string> opts) {
    std::vector<std::string> argv{"norvo", "STAT"};
    for (auto& o : opts) argv.push_back(o);
    std::vector<char*> ptrs;
    // Pointers are taken after argv is complete, since a later push_back could move the strings
    // and leave them dangling.
    for (auto& a : argv) ptrs.push_back(a.data());
    plat::set_args(static_cast<int>(ptrs.size()), ptrs.data());
    STATLOOP(cfg_);
    return get("rep.txt");
  }
  std::string rep() const { return "-F" + (dir_ / "rep.txt").string(); }
  static std::string head(const char* kind, const char* from, const char* to) {
    // The rule is already a CP866 byte repeated 78 times, so it is joined outside cp866(), which
    // is given the readable text.
    std::string R(78, '\xCD');
    return cp866(std::string("Статистика ") + kind + " правил эхоконференций c " + from + " по " + to + " ") +
           "\r\n" + R + "\r\n" + cp866("Название") + std::string(33, ' ') + cp866("  Адрес            Обновления") +
           "\r\n" + cp866("Области") + std::string(31, ' ') + cp866("Ст Модераторa      Первое   Последнее") +
           "\r\n" + R + "\r\n";
  }
  static std::string tail(long n) {
    std::string R(78, '\xCD');
    return R + "\r\n" + cp866("Итого : ") + std::to_string(n) + "\r\n" + R + "\r\n" +
           cp866("Создана программой Norvo версия 3.34") + "\r\n";
  }
};

TEST_F(StatReportTest, ListsTheRecordsOfTheRange) {
  put(rec("SU.GENERAL", kOld, kOlder, 2, 345, 67, 0, 0) +
      rec("RU.FILEECHO.WITH.A.VERY.LONG.NAME.OF.39", kOld, kNow, 0, 0, 0, 0, 1) +
      rec("NEW.TODAY", kNow, kNow, 2, 5020, 1, 7, 0));
  // Without -D the range runs from 1998-05-08 to today and takes in all three records. The tag
  // column is 38 wide, so the 39-character tag loses its last digit; the address column is 16
  // wide, and an all-zero address prints as Unknown.
  std::string got = run({rep()});
  std::string want = head("обновлений", "08/05/1998", "05/03/2026") +
                     "SU.GENERAL" + std::string(28, ' ') + "   " + "2:345/67" + std::string(8, ' ') +
                     "03/03/00 24/09/00 \r\n" +
                     "RU.FILEECHO.WITH.A.VERY.LONG.NAME.OF.3" + " F " + "Unknown" + std::string(9, ' ') +
                     "03/03/00 05/03/26 \r\n" +
                     "NEW.TODAY" + std::string(29, ' ') + "   " + "2:5020/1.7" + std::string(6, ' ') +
                     "05/03/26 05/03/26 \r\n" + tail(3);
  EXPECT_EQ(got, want);
}

TEST_F(StatReportTest, ByCreationAndTodayOnly) {
  put(rec("SU.GENERAL", kOld, kNow, 2, 345, 67, 0, 0) + rec("NEW.TODAY", kNow, kNow, 2, 1, 1, 0, 0));
  // With -n the creation date decides: SU.GENERAL was updated today but created in 2000, so it is
  // left out.
  std::string got = run({"-n", "-d-0", rep()});
  std::string want = head("созданий", "05/03/2026", "05/03/2026") + "NEW.TODAY" + std::string(29, ' ') + "   " +
                     "2:1/1" + std::string(11, ' ') + "05/03/26 05/03/26 \r\n" + tail(1);
  EXPECT_EQ(got, want);
}

TEST_F(StatReportTest, EmptyRangeSaysSoAndMinusZErasesTheFile) {
  put(rec("SU.GENERAL", kOld, kOlder, 2, 345, 67, 0, 0));
  std::string R(78, '\xCD');
  // Seven days before 5 March 2026 is 26 February, and the record's last update in 2000 lies
  // outside, so a notice takes the place of the total.
  std::string got = run({"-D7-0", rep()});
  EXPECT_EQ(got, head("обновлений", "26/02/2026", "05/03/2026") +
                     cp866("В указанный период обновлений правил не было.") + "\r\n" + R + "\r\n" +
                     cp866("Создана программой Norvo версия 3.34") + "\r\n");
  // The report of the previous run is still there, so this also shows that -z removes an existing
  // file when the range is empty.
  run({"-D7-0", rep(), "-z"});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "rep.txt"));
}

TEST_F(StatReportTest, ADamagedFileListsItsWholeRecords) {
  std::string damaged = rec("", kNow, kNow, 2, 9, 9, 0, 0);
  damaged.replace(0, 40, std::string(40, 'X'));
  put(rec("AAA", kNow, kNow, 2, 1, 1, 0, 0) + damaged + rec("BBB", kNow, kNow, 2, 2, 2, 0, 0).substr(0, 61));
  std::string got = run({rep()});
  std::string want = head("обновлений", "08/05/1998", "05/03/2026") +
                     "AAA" + std::string(35, ' ') + "   " + "2:1/1" + std::string(11, ' ') + "05/03/26 05/03/26 \r\n" +
                     std::string(38, 'X') + "   " + "2:9/9" + std::string(11, ' ') + "05/03/26 05/03/26 \r\n" +
                     tail(2);
  EXPECT_EQ(got, want);
}

TEST_F(StatReportTest, MissingStatisticsGiveAnEmptyReport) {
  std::string got = run({rep()});
  // Checked apart from the text, because the report must be created even though not so much as a
  // heading goes into it.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "rep.txt"));
  EXPECT_EQ(got, "");
}

TEST_F(StatReportTest, ALaterFileOptionReplacesAnEarlierOne) {
  put(rec("A", kNow, kNow, 2, 1, 1, 0, 0));
  std::string first = "-F" + (dir_ / "first.txt").string();
  std::string got = run({first, rep()});
  EXPECT_NE(got, "");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "first.txt"));
}

}  // namespace
}  // namespace norvo
