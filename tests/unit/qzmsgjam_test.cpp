// The JAM object on bases written by our own fixture writer: opening,
// walking, header fields, the reader's lines, marking received and deleting
// with the exact bytes that change, and damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/iocode.h"
#include "helpers/qzfile.h"
#include "helpers/qzglobt.h"
#include "jam_faults.h"
#include "jam_fixture.h"
#include "msgbase/qzmsgjam.h"
#include "msgbase/qzopen.h"
#include "platform/profile.h"
#include "scratch_dir.h"

using namespace norvo;
using namespace norvo::qzmsgjam;
using jamfix::Base;
using jamfix::Msg;

namespace {

// Fixture for the JAM tests: each test describes a base in memory, has it written to a scratch
// directory, works on it through one or more JAMMSGOBJ objects and then compares returned values
// or raw file bytes. Two objects opened on the same files stand for two programs sharing a base.
// In these tests seeking only picks an index record; MSGSTARTUP then loads that message's header,
// and the getters, marking and deleting work on the loaded header.
class Jam : public ScratchDir {
 protected:
  std::string stem() const { return path("base"); }
  jamfix::Files make(const Base& b) { return jamfix::write(stem(), b); }
  // An object opened on the base (the path spelt in upper case where the
  // files are lower case).
  std::unique_ptr<JAMMSGOBJ> open(uint16_t expect = 0) {
    // The expected result is checked here, so a test of a failing open can drop the returned
    // object, as OpenFailures does.
    auto o = std::make_unique<JAMMSGOBJ>();
    o->SETMSGPATH(path("BASE"));
    EXPECT_EQ(o->OPENMSGBASE(), expect);
    return o;
  }
  // Every line of the current message's text.
  static std::vector<std::string> lines(JAMMSGOBJ& o, uint16_t width = 79) {
    std::vector<std::string> out;
    o.MSGTXTSTARTUP();
    // MSGTXTSTARTUP goes back to the start of the text, so this can be called for any loaded
    // message. The guard ends the loop after 10000 lines should EOM never come true; the test then
    // fails on the result instead of hanging.
    for (int guard = 0; !o.EOM() && guard < 10000; ++guard) out.push_back(o.GETSTRING(width).str());
    return out;
  }
  // The numbers a walk from 1 visits.
  static std::vector<int32_t> walk(JAMMSGOBJ& o) {
    std::vector<int32_t> nums;
    // MSGSTARTUP is needed on every step because GETMSGNUM reports the header loaded last, not the
    // record the seek stands on.
    for (o.SEEKFIRST(1); o.SEEKFOUND(); o.SEEKNEXT()) {
      o.MSGSTARTUP();
      nums.push_back(o.GETMSGNUM());
    }
    return nums;
  }
};

TEST_F(Jam, OpenFailures) {
  Base b;
  b.msgs = {jamfix::msg("A", "B", "S", "x\r")};
  auto f = make(b);
  {
    jamfix::save(stem() + ".jhr", f.jhr.substr(0, 1023));
    open(iocode::kIoReadPastEnd);
    jamfix::save(stem() + ".jhr", f.jhr);
  }
  std::filesystem::remove(stem() + ".jdt");
  open(iocode::kIoFileNotFound);
  jamfix::save(stem() + ".jdt", f.jdt);
  std::filesystem::remove(stem() + ".jdx");
  open(iocode::kIoFileNotFound);
  jamfix::save(stem() + ".jdx", f.jdx);
  std::filesystem::remove(stem() + ".jhr");
  open(iocode::kIoFileNotFound);
  jamfix::save(stem() + ".jhr", f.jhr);
  open(0);
}

TEST_F(Jam, FailedOpenLeavesNothingOpen) {
  Base b;
  b.msgs = {jamfix::msg("A", "B", "S", "x\r")};
  make(b);
  std::filesystem::remove(stem() + ".jdx");
  jamfix::Faults handles;  // knows every file opened while it is installed
  plat::ScopedEnv use(handles);
  JAMMSGOBJ o;
  o.SETMSGPATH(stem());
  EXPECT_EQ(o.OPENMSGBASE(), iocode::kIoFileNotFound);
  EXPECT_TRUE(handles.names.empty());
}

TEST_F(Jam, PathLongerThanKeptOpensNothing) {
  // A base whose name is the first 124 characters of the long path exists;
  // the long path must not open it.
  std::string dir = path("");
  std::string name(124 - dir.size(), 'a');
  Base b;
  b.msgs = {jamfix::msg("A", "B", "S", "x\r")};
  jamfix::write(dir + name, b);
  JAMMSGOBJ o;
  o.SETMSGPATH(dir + name + "bcd");
  EXPECT_EQ(o.OPENMSGBASE(), kJamPathTooLong);
  JAMMSGOBJ p;
  p.SETMSGPATH(dir + name);
  EXPECT_EQ(p.OPENMSGBASE(), 0);
}

TEST_F(Jam, EmptyIndex) {
  Base b;
  b.base_num = 1;
  make(b);
  auto o = open();
  // The highest number is the base number plus the record count minus one: 1 + 0 - 1 = 0.
  EXPECT_EQ(o->GETHIGHMSGNUM(), 0);
  o->SEEKFIRST(1);
  EXPECT_FALSE(o->SEEKFOUND());
  // Loading without a found record must give an empty message rather than fail.
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETFROM(), Text(""));
  EXPECT_EQ(o->CLOSEMSGBASE(), 0);
}

TEST_F(Jam, NumbersFollowTheBaseNumberAndSkipUnusedRecords) {
  Base b;
  b.base_num = 100;
  for (int i = 0; i < 60; ++i) b.msgs.push_back(jamfix::msg("A", "B", "S", "t\r"));
  // A message's number is the base number plus its place in the index, so msgs[50] is 100 + 50 =
  // 150. Unused records keep their numbers, and the messages behind them are not renumbered.
  b.msgs[0].deleted_index = true;       // 100
  b.msgs[50].deleted_index = true;      // 150
  b.msgs[51].empty_to = true;           // 151
  b.msgs[59].deleted_index = true;      // 159, the last
  make(b);
  auto o = open();
  // 100 + 60 - 1 = 159: the last record counts here although it is deleted.
  EXPECT_EQ(o->GETHIGHMSGNUM(), 159);
  o->SEEKFIRST(1);
  ASSERT_TRUE(o->SEEKFOUND());
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETMSGNUM(), 101);
  // Records 150 and 151 are both unused, for different reasons, so the seek has to skip two in a
  // row to reach 152.
  o->SEEKFIRST(150);
  ASSERT_TRUE(o->SEEKFOUND());
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETMSGNUM(), 152);
  o->SEEKFIRST(158);
  ASSERT_TRUE(o->SEEKFOUND());
  // Only the deleted record 159 is left after 158, so the walk ends instead of stopping on it.
  o->SEEKNEXT();
  EXPECT_FALSE(o->SEEKFOUND());
  auto nums = walk(*o);
  // 60 records less the four unused ones.
  EXPECT_EQ(nums.size(), 56u);
  EXPECT_EQ(nums.front(), 101);
  EXPECT_EQ(nums.back(), 158);
}

TEST_F(Jam, LongWalkCrossesTheIndexCache) {
  Base b;
  for (int i = 0; i < 1200; ++i) b.msgs.push_back(jamfix::msg("A", "B", "S", ""));
  // Deletes indexes 0, 7, 14 and so on, so the expected numbers are 2 to 7, 9 to 14 and onward.
  // The gaps fall at shifting places around the edges of the cached index windows, where a record
  // could be lost or visited twice.
  for (int i = 0; i < 1200; i += 7) b.msgs[i].deleted_index = true;
  make(b);
  auto o = open();
  auto nums = walk(*o);
  std::vector<int32_t> want;
  for (int i = 0; i < 1200; ++i)
    if (i % 7 != 0) want.push_back(i + 1);
  EXPECT_EQ(nums, want);
}

TEST_F(Jam, WalkReadsTheIndex500RecordsAtATime) {
  Base b;
  for (int i = 0; i < 1200; ++i) b.msgs.push_back(jamfix::msg("A", "B", "S", ""));
  make(b);
  jamfix::Faults count;
  count.ext = ".jdx";
  plat::ScopedEnv use(count);
  auto o = open();
  const int at_open = count.reads;  // the check of the counters on opening
  EXPECT_EQ(walk(*o).size(), 1200u);
  // Records 0-499, 470-969, 940-1199.
  EXPECT_EQ(count.reads - at_open, 3);
}

TEST_F(Jam, FailedWritesOfADeletionChangeNoCounter) {
  struct Case {
    const char* ext;
    const char* what;
  } cases[] = {{".jhr", "header"}, {".jdx", "index record"}};
  Base b;
  for (int i = 0; i < 3; ++i) b.msgs.push_back(jamfix::msg("A", "B", "S", "t\r"));
  for (const auto& c : cases) {
    auto f = make(b);
    jamfix::Faults fault;
    fault.ext = c.ext;
    fault.nth = 0;
    plat::ScopedEnv use(fault);
    auto o = open();
    o->SEEKFIRST(2);
    o->MSGSTARTUP();
    o->DELETEMSG();
    EXPECT_EQ(o->last_error(), iocode::kIoDiskFull) << c.what;
    EXPECT_FALSE(o->ISDELETED()) << c.what;
    EXPECT_EQ(o->lock_count(), 0) << c.what;
    EXPECT_EQ(get("base.jhr"), f.jhr) << c.what;
    EXPECT_EQ(get("base.jdx"), f.jdx) << c.what;
    // Marking it fails the same way and leaves the bytes.
    fault.seen = 0;
    o->SETRCVD(true);
    o->REWRITEHDR();
    if (std::string(c.ext) == ".jhr") {
      EXPECT_EQ(o->last_error(), iocode::kIoDiskFull);
      EXPECT_EQ(get("base.jhr"), f.jhr);
    }
  }
}

TEST_F(Jam, MessagesWrittenMeanwhileAreWalkedToo) {
  Base b;
  for (int i = 0; i < 3; ++i) b.msgs.push_back(jamfix::msg("A", "B", "S", "t\r"));
  make(b);
  auto o = open();
  auto other = open();
  std::vector<int32_t> nums;
  // The append happens while this walk stands on message 3, the last one it knew. SEEKNEXT has to
  // notice the grown index, and the header read must not use stale bytes kept from beyond the old
  // end of the file; the sender "Late" shows that it is the new header.
  for (o->SEEKFIRST(1); o->SEEKFOUND(); o->SEEKNEXT()) {
    o->MSGSTARTUP();
    nums.push_back(o->GETMSGNUM());
    EXPECT_EQ(o->GETFROM(), Text(nums.size() <= 3 ? "A" : "Late")) << nums.back();
    if (nums.size() == 3) {
      // The other program appends two messages right behind the last header.
      for (int k = 0; k < 2; ++k) {
        other->STARTNEWMSG();
        other->SETFROM(Text("Late"));
        other->SETTO(Text("All"));
        ASSERT_EQ(other->WRITEMSG(), 0);
      }
    }
  }
  EXPECT_EQ(nums, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

// The check on opening: ActiveMsgs becomes the number of index records in
// use whose header is a message not deleted, each header counted once,
// whatever the order of the records; damage leaves the count alone, and a
// base whose lock another program holds is not looked at.
int g_mends = 0;
void count_mend(const qzmsgabs::MendNote& note) { g_mends += note.counters ? 1 : 0; }

TEST_F(Jam, CheckOnOpeningCountsWhatTheIndexHolds) {
  enum class Jdx { AsWritten, Reversed, FirstTwice, IntoBaseHeader };
  const struct {
    const char* what;
    int32_t stored;          // ActiveMsgs as stored
    bool delete_second;      // the second header deleted, its record kept
    Jdx jdx;
    bool bad_signature;      // the third header is no header
    bool locked;             // another program holds the lock
    uint32_t after;          // ActiveMsgs after opening
  } cases[] = {
      {"consistent", 4, false, Jdx::AsWritten, false, false, 4},
      {"a deletion stopped after its header", 4, true, Jdx::AsWritten, false, false, 3},
      {"records in another order", 9, false, Jdx::Reversed, false, false, 4},
      {"one header named twice", 9, false, Jdx::FirstTwice, false, false, 3},
      {"no signature", 9, false, Jdx::AsWritten, true, false, 9},
      {"a record into the base header", 9, false, Jdx::IntoBaseHeader, false, false, 9},
      {"locked elsewhere", 9, false, Jdx::AsWritten, false, true, 9},
  };
  const qzmsgabs::MendHook was = qzmsgabs::set_mend_hook(count_mend);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Base b;
    b.active = c.stored;
    for (int i = 0; i < 4; ++i) b.msgs.push_back(jamfix::msg("A", "B", "S", "t\r"));
    if (c.delete_second) b.msgs[1].attr = 0x80000000u;
    jamfix::Files f = jamfix::build(b);
    std::string jdx = f.jdx;
    if (c.jdx == Jdx::Reversed)
      for (std::size_t k = 0; k < 4; ++k) jdx.replace(k * 8, 8, f.jdx.substr((3 - k) * 8, 8));
    if (c.jdx == Jdx::FirstTwice) jdx.replace(16, 8, f.jdx.substr(0, 8));  // and not next to itself
    if (c.jdx == Jdx::IntoBaseHeader) jdx.replace(12, 4, std::string("\x10\x00\x00\x00", 4));
    if (c.bad_signature) f.jhr[f.hdr_offsets[2]] = 'X';
    jamfix::save(stem() + ".jhr", f.jhr);
    jamfix::save(stem() + ".jdt", f.jdt);
    jamfix::save(stem() + ".jdx", jdx);
    plat::Handle h = plat::kNoHandle;
    if (c.locked) {
      ASSERT_EQ(plat::open(stem() + ".jhr", plat::Access::ReadWrite, plat::Share::DenyNone, h), 0);
      ASSERT_EQ(plat::lock(h, 0, 1), 0);
    }
    g_mends = 0;
    auto o = open();
    if (c.locked) {
      plat::unlock(h, 0, 1);
      plat::close(h);
    }
    EXPECT_EQ(o->NUMBEROFMSGS(), static_cast<int32_t>(c.after));
    o->CLOSEMSGBASE();
    std::string count;
    jamfix::append32(count, c.after);
    std::string want = f.jhr;
    want.replace(12, 4, count);
    EXPECT_EQ(get("base.jhr"), want);
    EXPECT_EQ(g_mends, c.after != static_cast<uint32_t>(c.stored) ? 1 : 0);
  }
  qzmsgabs::set_mend_hook(was);
}

// The date and time texts of each message of a walk, whether its day is the
// one before it or not.
TEST_F(Jam, DatesOfAWalk) {
  const struct {
    int32_t secs;
    const char* date;
    const char* time;
  } cases[] = {
      {1000000000, "09-09-01", " 1:46"},
      {1000000000 + 5 * 3600, "09-09-01", " 6:46"},  // the same day
      {1000000000 + 86400 + 13 * 3600, "09-10-01", "14:46"},
      {1000000000 + 86400 + 13 * 3600 + 59, "09-10-01", "14:47"},
      {1000000000, "09-09-01", " 1:46"},             // back to the first day
      {0, "01-01-70", " 0:00"},
      {86399, "01-01-70", "23:59"},
      {2147483647, "01-19-38", " 3:14"},
      // Before 1970 the day and the time of the day are taken towards 0: an
      // hour below 0 comes out as the date formatter writes it.
      {-1, "01-01-70", " 0:00"},
      {-3 * 86400 - 7200, "12-29-69", "65:00"},
      {-1, "01-01-70", " 0:00"},
  };
  Base b;
  for (const auto& c : cases) {
    b.msgs.push_back(jamfix::msg("A", "B", "S", "t\r"));
    b.msgs.back().date = c.secs;
  }
  make(b);
  auto o = open();
  o->SEEKFIRST(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secs);
    ASSERT_TRUE(o->SEEKFOUND());
    o->MSGSTARTUP();
    EXPECT_EQ(o->GETDATE(), Text(c.date));
    EXPECT_EQ(o->GETTIME(), Text(c.time));
    o->SEEKNEXT();
  }
}

TEST_F(Jam, HeaderFieldsFromSubfields) {
  Msg m;
  // Subfield 2 is the sender, 3 the addressee, 6 the subject, 0 and 1 the origin and destination
  // addresses. The 300 and 120 character values are longer than the object keeps and come back cut
  // to 65 and 100; the unknown type 99 must be passed over.
  m.subs = {{2, std::string(300, 's')},       {3, "Sysop"},        {6, std::string(120, 'u')},
            {0, "2:5020/1.0"},                {1, "2:5020/2.7"},   {99, "ignored"}};
  m.to = "Sysop";
  m.date = 1000000000;
  // 0x08 is the received bit and 0x04 the private bit, checked below through ISRCVD and ISPRIV.
  m.attr = 0x00000008 | 0x00000004;
  m.hiid = 0x5555;  // ignored when read
  Msg n = jamfix::msg("Other", "Sysop", "Second", "");
  Base b;
  b.msgs = {m, n};
  make(b);
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETFROM(), Text(std::string(65, 's')));
  EXPECT_EQ(o->GETTO(), Text("Sysop"));
  EXPECT_EQ(o->GETSUBJ(), Text(std::string(100, 'u')));
  ADDRTYPE a;
  o->GETORIG(a);
  EXPECT_EQ(qzglobt::ADDRSTR(a), Text("2:5020/1"));
  EXPECT_EQ(a.Point, 0);
  o->GETDEST(a);
  EXPECT_EQ(qzglobt::ADDRSTR(a), Text("2:5020/2.7"));
  // 1000000000 seconds after the start of 1970 is 9 September 2001, 01:46:40. It is shown without
  // a shift to local time, the seconds are dropped and the hour is padded with a blank.
  EXPECT_EQ(o->GETDATE(), Text("09-09-01"));
  EXPECT_EQ(o->GETTIME(), Text(" 1:46"));
  EXPECT_TRUE(o->ISRCVD());
  EXPECT_TRUE(o->ISPRIV());
  EXPECT_FALSE(o->ISDELETED());
  EXPECT_TRUE(o->ISECHOED());
  EXPECT_FALSE(o->ISRETRCT());
  // The next message has no address subfields: 0:0/0.0 for both.
  o->SEEKNEXT();
  o->MSGSTARTUP();
  // The variable still holds 2:5020/2.7 from the first message, so a getter that left it alone
  // when the subfield is absent would be caught.
  o->GETORIG(a);
  EXPECT_EQ(qzglobt::ADDRSTR(a), Text("0:0/0"));
  o->GETDEST(a);
  EXPECT_EQ(qzglobt::ADDRSTR(a), Text("0:0/0"));
  EXPECT_EQ(o->GETDATE(), Text("01-01-70"));
  EXPECT_EQ(o->GETTIME(), Text(" 0:00"));
  EXPECT_EQ(o->GETSUBJ(), Text("Second"));
}

TEST_F(Jam, FileSubjectsOnlyWithTheirBits) {
  struct Case {
    uint32_t attr;
    const char* subj;
  } cases[] = {{0, "plain"}, {0x00002000, "attached"}, {0x00001000, "requested"}};
  Base b;
  // All three messages carry the plain subject and both file subfields and differ only in the
  // attribute, so the bit alone decides: 0x2000 selects subfield 9, 0x1000 subfield 11.
  for (const auto& c : cases) {
    Msg m = jamfix::msg("A", "B", "plain", "");
    m.subs.push_back({9, "attached"});
    m.subs.push_back({11, "requested"});
    m.attr = c.attr;
    b.msgs.push_back(m);
  }
  make(b);
  auto o = open();
  o->SEEKFIRST(1);
  for (const auto& c : cases) {
    ASSERT_TRUE(o->SEEKFOUND());
    o->MSGSTARTUP();
    EXPECT_EQ(o->GETSUBJ(), Text(c.subj)) << c.attr;
    o->SEEKNEXT();
  }
}

TEST_F(Jam, KludgeLinesComeFirstInStoredOrder) {
  Msg m = jamfix::msg("A", "B", "S", "Body\r");
  m.subs.push_back({4, "2:5020/1 12345678"});
  m.subs.push_back({2002, "5020/1"});
  m.subs.push_back({2001, "5020/1 2"});
  m.subs.push_back({8, "2:5020/1 @20010909"});
  m.subs.push_back({2000, "TZUTC: 0300"});
  m.subs.push_back({2003, "DIR"});
  m.subs.push_back({5, "2:5020/2 1"});
  m.subs.push_back({7, "Ed 1.0"});
  Base b;
  b.msgs = {m};
  make(b);
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  // The subfield type decides the word put after ^A, while type 2000 is passed on with no added
  // name. The FLAGS literal is split because F is a hexadecimal digit and would otherwise become
  // part of the \x01 escape.
  std::vector<std::string> want = {"\x01MSGID: 2:5020/1 12345678", "\x01PATH: 5020/1", "\x01SEEN-BY: 5020/1 2",
                                   "\x01Via 2:5020/1 @20010909",   "\x01TZUTC: 0300", "\x01" "FLAGS: DIR",
                                   "\x01REPLY: 2:5020/2 1",         "\x01PID: Ed 1.0",  "Body"};
  EXPECT_EQ(lines(*o, 200), want);
}

TEST_F(Jam, KludgeTextIsReadWhole) {
  Msg m = jamfix::msg("A", "B", "S", "Body\r");
  for (int i = 0; i < 10; ++i) m.subs.push_back({2000, std::string(239, static_cast<char>('a' + i))});
  Base b;
  b.msgs = {m};
  make(b);
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->MSGTXTSTARTUP();
  EXPECT_EQ(o->last_result(), 0);
  // Ten whole lines of 241 characters (^A, data, CR), then the text.
  EXPECT_EQ(o->GETTXTPOS(), -2410);
  std::string all;
  while (!o->EOM()) all += static_cast<char>(o->GETCHAR());
  ASSERT_EQ(all.size(), 2410u + 5u);
  EXPECT_EQ(all.substr(2410 - 241, 2), "\x01j");
  EXPECT_EQ(all.substr(2410 - 1, 1), "\r");
  EXPECT_EQ(all.substr(2410), "Body\r");
  // The 16-bit target holds 2001 characters of them: such a message is not
  // read there.
  set_profile_for_tests(Target::Dpmi16);
  o->MSGSTARTUP();
  EXPECT_EQ(o->last_result(), iocode::kIoOutOfMemory);
  EXPECT_EQ(lines(*o), std::vector<std::string>{});
  set_profile_for_tests(Target::Win32);
}

TEST_F(Jam, ReaderLineRules) {
  // CR ends a line; LF and 0x8D are dropped. When the width is reached before a CR, the line is
  // cut after its last blank, even if the rest would just have fitted: "efghij klm" has exactly 10
  // characters and still splits. Without a blank it is cut at the width, and one blank directly
  // behind the cut is swallowed, so "abcdefghij  x" leaves " x". No line exceeds 255 characters,
  // whatever the width.
  struct Case {
    std::string text;
    uint16_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"Hello", 79, {"Hello"}},
      {"One\rTwo\r", 79, {"One", "Two"}},
      {"a\nb\x8D" "c\r", 79, {"abc"}},
      {"", 79, {}},
      {"abcd efghij klm\r", 10, {"abcd ", "efghij ", "klm"}},
      {"abcdefghijklmno\r", 10, {"abcdefghij", "klmno"}},
      {"abcd efghi   x\r", 10, {"abcd ", "efghi   x"}},
      {"abcdefghij  x\r", 10, {"abcdefghij", " x"}},
      {std::string(300, 'z'), 300, {std::string(255, 'z'), std::string(45, 'z')}},
  };
  Base b;
  for (const auto& c : cases) b.msgs.push_back(jamfix::msg("A", "B", "S", c.text));
  make(b);
  auto o = open();
  o->SEEKFIRST(1);
  for (const auto& c : cases) {
    ASSERT_TRUE(o->SEEKFOUND());
    o->MSGSTARTUP();
    EXPECT_EQ(lines(*o, c.width), c.lines) << c.text;
    o->SEEKNEXT();
  }
}

TEST_F(Jam, HundredCharacterLineWrapsAtItsLastBlank) {
  std::string line;
  for (int i = 0; line.size() < 100; ++i) line += "word" + std::to_string(i % 10) + " ";
  line.resize(100);
  Base b;
  b.msgs = {jamfix::msg("A", "B", "S", line + "\r")};
  make(b);
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  auto got = lines(*o, 79);
  ASSERT_EQ(got.size(), 2u);
  // Words of five characters and a blank put blanks at 5, 11 and so on up to 77 within the first
  // 79 characters. The cut is therefore at 78, giving lines of 78 and 22 characters with the blank
  // kept on the first.
  std::size_t cut = line.rfind(' ', 78) + 1;
  EXPECT_EQ(got[0], line.substr(0, cut));
  EXPECT_TRUE(o->EOM());
  EXPECT_EQ(got[1], line.substr(cut));
}

TEST_F(Jam, EmptyTextWithAndWithoutKludges) {
  Msg k = jamfix::msg("A", "B", "S", "");
  k.subs.push_back({7, "X"});
  Base b;
  b.msgs = {k, jamfix::msg("A", "B", "S", "")};
  make(b);
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  EXPECT_EQ(lines(*o), std::vector<std::string>{"\x01PID: X"});
  o->SEEKNEXT();
  o->MSGSTARTUP();
  o->MSGTXTSTARTUP();
  EXPECT_TRUE(o->EOM());
  // Reading at the end is allowed and gives an empty line.
  EXPECT_EQ(o->GETSTRING(79), Text(""));
}

TEST_F(Jam, TextPastTheEndOfTheTextFileIsNotRead) {
  // TxtLen reaches beyond the .JDT: the text is cut, and none of it is
  // read (never bytes of an earlier window either).
  Msg a = jamfix::msg("A", "B", "S", "First text\r");
  Msg c = jamfix::msg("A", "B", "S", "Tail");
  c.txtlen = 5000;
  Base b;
  b.msgs = {a, c};
  make(b);
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  EXPECT_EQ(lines(*o), std::vector<std::string>{"First text"});
  EXPECT_EQ(o->last_result(), 0);
  o->SEEKNEXT();
  o->MSGSTARTUP();
  EXPECT_EQ(o->last_result(), 0);
  EXPECT_EQ(lines(*o), std::vector<std::string>{});
  EXPECT_EQ(o->last_result(), iocode::kIoReadPastEnd);
}

TEST_F(Jam, DamagedHeadersAndSubfields) {
  Base b;
  Msg neg = jamfix::msg("From1", "To1", "S1", "one\r");
  neg.subs.insert(neg.subs.begin() + 1, {3, ""});
  b.msgs = {neg, jamfix::msg("From2", "To2", "S2", "two\r")};
  auto f = jamfix::build(b);
  // First message: the addressee subfield gets DatLen -1: the walk ends there.
  std::size_t dl = f.hdr_offsets[0] + 76 + 8 + 5 + 4;
  f.jhr[dl] = f.jhr[dl + 1] = f.jhr[dl + 2] = f.jhr[dl + 3] = '\xFF';
  // Second message: its header is cut by the end of the file.
  f.jhr.resize(f.hdr_offsets[1] + 40);
  jamfix::save(stem() + ".jhr", f.jhr);
  jamfix::save(stem() + ".jdt", f.jdt);
  jamfix::save(stem() + ".jdx", f.jdx);
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETFROM(), Text("From1"));
  EXPECT_EQ(o->GETTO(), Text(""));
  EXPECT_EQ(o->GETSUBJ(), Text(""));
  o->SEEKNEXT();
  ASSERT_TRUE(o->SEEKFOUND());
  o->MSGSTARTUP();
  // An empty message, not the previous one, under the number the index
  // gives it.
  EXPECT_EQ(o->GETFROM(), Text(""));
  EXPECT_EQ(o->GETMSGNUM(), 2);
  EXPECT_FALSE(o->ISRCVD());
  EXPECT_EQ(lines(*o), std::vector<std::string>{});
  // Nothing is written for it.
  std::string before = get("base.jhr");
  o->SETRCVD(true);
  o->REWRITEHDR();
  o->DELETEMSG();
  EXPECT_EQ(get("base.jhr"), before);
}

TEST_F(Jam, MarkReceivedWritesOnlyTheHeaderBytes) {
  Base b;
  b.mod = 4;
  b.msgs = {jamfix::msg("A", "B", "S", "one\r"), jamfix::msg("C", "D", "T", "two\r")};
  auto f = make(b);
  auto o = open();
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  ASSERT_FALSE(o->ISRCVD());
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_EQ(o->last_error(), 0);
  EXPECT_EQ(o->lock_count(), 0);
  std::string after = get("base.jhr");
  std::string want = f.jhr;
  // The attribute is a little-endian 32-bit value at offset 52 of the message header, so the
  // received bit lies in its first byte. The comparison with the whole file also shows that
  // marking does not raise the ModCounter, which stays 4.
  want[f.hdr_offsets[1] + 52] = static_cast<char>(want[f.hdr_offsets[1] + 52] | 0x08);
  EXPECT_EQ(after, want);
  EXPECT_EQ(get("base.jdx"), f.jdx);
  EXPECT_EQ(get("base.jdt"), f.jdt);
  // Clearing it again gives the old bytes back.
  o->SETRCVD(false);
  o->REWRITEHDR();
  EXPECT_EQ(get("base.jhr"), f.jhr);
}

TEST_F(Jam, DeleteMarksAndTheWalkGoesOn) {
  Base b;
  b.mod = 10;
  for (int i = 0; i < 3; ++i) b.msgs.push_back(jamfix::msg("A", "B", "S", "t\r"));
  auto f = make(b);
  auto o = open();
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  o->DELETEMSG();
  EXPECT_EQ(o->last_error(), 0);
  EXPECT_TRUE(o->ISDELETED());
  std::string jhr = get("base.jhr"), jdx = get("base.jdx");
  EXPECT_EQ(jamfix::get32(jhr, 8), 11u);  // ModCounter
  EXPECT_EQ(jamfix::get32(jhr, 12), 2u);  // ActiveMsgs
  EXPECT_EQ(jamfix::get32(jhr, f.hdr_offsets[1] + 52), 0x80000000u);
  // Index records are 8 bytes, so message 2 occupies bytes 8 to 15; a deleted record has all of
  // them set to FF.
  EXPECT_EQ(jdx.substr(8, 8), std::string(8, '\xFF'));
  // Nothing else changed.
  std::string want = f.jhr;
  // The counters and the attribute were checked above, so they are copied into the expected bytes;
  // a change anywhere else in the file then makes the comparison fail.
  want.replace(8, 8, jhr.substr(8, 8));
  want.replace(f.hdr_offsets[1] + 52, 4, jhr.substr(f.hdr_offsets[1] + 52, 4));
  EXPECT_EQ(jhr, want);
  EXPECT_EQ(jdx.substr(0, 8), f.jdx.substr(0, 8));
  EXPECT_EQ(jdx.substr(16), f.jdx.substr(16));
  o->SEEKNEXT();
  ASSERT_TRUE(o->SEEKFOUND());
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETMSGNUM(), 3);
  // Deleting what is deleted writes nothing.
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->DELETEMSG();
  jhr = get("base.jhr");
  EXPECT_EQ(jamfix::get32(jhr, 12), 1u);
  // Records 1 and 2 are deleted, so this seek lands on 3 while the loaded header is still that of
  // message 1. DELETEMSG must go by the loaded header; going by the position would delete message
  // 3.
  o->SEEKFIRST(1);
  EXPECT_EQ(o->GETMSGNUM(), 1);  // still the header read last
  o->DELETEMSG();
  EXPECT_EQ(get("base.jhr"), jhr);
  EXPECT_EQ(walk(*o), std::vector<int32_t>{3});
}

TEST_F(Jam, ChangesOfAnotherProgramMeanwhileAreKept) {
  Base b;
  for (int i = 0; i < 3; ++i) b.msgs.push_back(jamfix::msg("A", "B", "S", "t\r"));
  auto f = make(b);
  auto ours = open();
  auto other = open();
  // We read message 1 and 2; the other program then deletes 1 and marks 2.
  ours->SEEKFIRST(1);
  ours->MSGSTARTUP();
  ours->SEEKFIRST(2);
  ours->MSGSTARTUP();
  other->SEEKFIRST(1);
  other->MSGSTARTUP();
  other->DELETEMSG();
  other->SEEKFIRST(2);
  other->MSGSTARTUP();
  other->SETPRIV(true);
  other->REWRITEHDR();
  // Our delete of 2 keeps the other's private bit; counters once each.
  ours->DELETEMSG();
  EXPECT_EQ(ours->last_error(), 0);
  std::string jhr = get("base.jhr");
  // 3 messages less two deletions leave 1 active, and the ModCounter goes from 0 to 2; marking
  // message 2 private adds nothing to it.
  EXPECT_EQ(jamfix::get32(jhr, 12), 1u);
  EXPECT_EQ(jamfix::get32(jhr, 8), 2u);
  auto check = open();
  check->SEEKFIRST(1);
  ASSERT_TRUE(check->SEEKFOUND());
  check->MSGSTARTUP();
  EXPECT_EQ(check->GETMSGNUM(), 3);
  // Message 2's header: deleted and private.
  EXPECT_EQ(jamfix::get32(jhr, f.hdr_offsets[1] + 52), 0x80000004u);
  // Our stale view of message 1: deleting or marking it writes nothing.
  ours->SETMSGLOC(1);
  ours->MSGSTARTUP();  // the index record is -1 now: an empty message
  ours->DELETEMSG();
  EXPECT_EQ(get("base.jhr"), jhr);
}

TEST_F(Jam, StaleViewOfAMessageDeletedMeanwhile) {
  Base b;
  for (int i = 0; i < 2; ++i) b.msgs.push_back(jamfix::msg("A", "B", "S", "t\r"));
  make(b);
  auto ours = open();
  auto other = open();
  ours->SEEKFIRST(1);
  ours->MSGSTARTUP();
  other->SEEKFIRST(1);
  other->MSGSTARTUP();
  other->DELETEMSG();
  std::string jhr = get("base.jhr"), jdx = get("base.jdx");
  EXPECT_EQ(jamfix::get32(jhr, 12), 1u);
  ours->SETRCVD(true);
  ours->REWRITEHDR();
  EXPECT_EQ(ours->last_error(), kJamChanged);
  ours->DELETEMSG();
  EXPECT_EQ(ours->last_error(), kJamChanged);
  EXPECT_EQ(get("base.jhr"), jhr);
  EXPECT_EQ(get("base.jdx"), jdx);
}

TEST_F(Jam, NestedLocksTouchTheByteOnce) {
  Base b;
  b.msgs = {jamfix::msg("A", "B", "S", "t\r")};
  make(b);
  auto o = open();
  EXPECT_EQ(o->base_header().Signature[0], 0);  // byte 0 is not read at opening
  ASSERT_TRUE(o->LOCKMSGBASE());
  EXPECT_EQ(o->base_header().Signature[0], 'J');
  ASSERT_TRUE(o->LOCKMSGBASE());
  EXPECT_EQ(o->lock_count(), 2);
  {
    // A second descriptor of the base, opened and closed meanwhile, sees the
    // byte held and leaves our lock in place.
    qzfile::BlockFile g;
    ASSERT_TRUE(qzfile::SHOPENFILE(g, stem() + ".jhr"));
    EXPECT_EQ(qzfile::LOCKFILE(g, 0, 1), iocode::kIoLockViolation);
    qzfile::SHCLOSEFILE(g);
  }
  EXPECT_TRUE(o->UNLOCKMSGBASE());
  EXPECT_EQ(o->lock_count(), 1);
  {
    qzfile::BlockFile g;
    ASSERT_TRUE(qzfile::SHOPENFILE(g, stem() + ".jhr"));
    EXPECT_EQ(qzfile::LOCKFILE(g, 0, 1), iocode::kIoLockViolation);
  }
  EXPECT_TRUE(o->UNLOCKMSGBASE());
  EXPECT_FALSE(o->UNLOCKMSGBASE());  // none held
  qzfile::BlockFile g;
  ASSERT_TRUE(qzfile::SHOPENFILE(g, stem() + ".jhr"));
  EXPECT_EQ(qzfile::LOCKFILE(g, 0, 1), 0);
  // Held by another: the lock fails after its retries and nothing changes.
  qzfile::g_try_delay_ms = 1;
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  std::string before = get("base.jhr");
  EXPECT_FALSE(o->LOCKMSGBASE());
  EXPECT_EQ(o->lock_count(), 0);
  o->DELETEMSG();
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_EQ(o->last_error(), kJamLockFailed);
  EXPECT_EQ(get("base.jhr"), before);
  qzfile::g_try_delay_ms = qzfile::TRYDELAY;
  qzfile::UNLOCKFILE(g, 0, 1);
}

TEST_F(Jam, OpenerMakesAJamObject) {
  qzmsgabs::ABSMSGPTR p = make_jam_msg_obj();
  ASSERT_TRUE(p);
  EXPECT_NE(dynamic_cast<JAMMSGOBJ*>(p.get()), nullptr);
  Base b;
  b.msgs = {jamfix::msg("Vasya", "All", "Rules", "Text\r")};
  make(b);
  qzmsgabs::ABSMSGPTR area;
  // The first letter of the area string selects the JAM opener, in either case: "j" here and "J"
  // below. The rest is the path without an extension.
  ASSERT_TRUE(qzopen::OPENMSGAREA(area, "j" + stem()));
  area->SEEKFIRST(1);
  ASSERT_TRUE(area->SEEKFOUND());
  area->MSGSTARTUP();
  EXPECT_EQ(area->GETFROM(), Text("Vasya"));
  EXPECT_TRUE(qzopen::CLOSEMSGAREA(area));
  EXPECT_FALSE(qzopen::OPENMSGAREA(area, "J" + path("none")));
}

TEST_F(Jam, WidthZeroStillMovesOn) {
  Base b;
  b.msgs = {jamfix::msg("A", "B", "S", "ab\r")};
  make(b);
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  // A line takes at least one character even at width 0, or the loop would never reach the end.
  // After "b" the line is already full before the CR is seen, so the CR makes an empty third line.
  EXPECT_EQ(lines(*o, 0), (std::vector<std::string>{"a", "b", ""}));
}

}  // namespace
