// The Squish object on the writing side: new messages, the choice among free
// frames, trimming, new bases, last-read values and the search for a user's
// mail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/iocode.h"
#include "msgbase/qzmsgsqu.h"
#include "platform/platform.h"
#include "squish_dir.h"

using namespace norvo;
using namespace norvo::qzmsgsqu;
using squishfix::Base;
using squishfix::Msg;
using namespace std::string_literals;

namespace {

// Tests act through SQMSGOBJ but check through the squishfix parsers, which take the raw bytes of
// the files, so an error made alike in writing and reading still shows. The helpers d, hdr, frame
// and idx fetch the data anew on each call; a header kept in a local is a snapshot and must be
// fetched again after the next post.
class SquishWrite : public SquishDir {
 protected:
  // Builds and writes one message.
  static uint16_t post(SQMSGOBJ& o, const std::string& text, const std::string& to = "All",
                       const std::string& date = "03-15-01", const std::string& time = "14:30") {
    // STARTNEWMSG comes before the setters and the text, and WRITEMSG ends the message. The tests
    // call post repeatedly on one object, so each call has to begin a message of its own.
    o.STARTNEWMSG();
    o.SETFROM(Text("Writer"));
    o.SETTO(Text(to));
    o.SETSUBJ(Text("Subject"));
    o.SETDATE(Text(date));
    o.SETTIME(Text(time));
    o.SETORIG(ADDRTYPE{2, 5020, 1, 3});
    o.SETDEST(ADDRTYPE{2, 5020, 100, 0});
    // The cast keeps bytes above 0x7F from turning negative where char is signed.
    for (char c : text) o.DOCHAR(static_cast<uint8_t>(c));
    return o.WRITEMSG();
  }
  std::string d() { return sqd(); }
  SQFRAMEHDRTYPE frame(uint32_t p) { return squishfix::frame_at(d(), p); }
  squishrec::SQBASETYPE hdr() { return squishfix::base_of(d()); }
  std::vector<squishrec::SQIDXTYPE> idx() { return squishfix::index_of(sqi()); }
  // An empty base made by the object itself.
  std::unique_ptr<SQMSGOBJ> fresh(uint16_t most = 0) {
    // Creating does not open the base, hence the two calls. The checks are EXPECT and not ASSERT
    // because a fatal assertion needs a function returning void.
    auto o = std::make_unique<SQMSGOBJ>();
    o->SETMSGPATH(path("base"));
    EXPECT_EQ(o->CREATEMSGBASE(most, 0), 0);
    EXPECT_EQ(o->OPENMSGBASE(), 0);
    return o;
  }
};

TEST_F(SquishWrite, CreatingABase) {
  auto o = std::make_unique<SQMSGOBJ>();
  o->SETMSGPATH(path("sub/dir/base"));
  EXPECT_TRUE(!o->MSGBASEEXISTS());
  ASSERT_EQ(o->CREATEMSGBASE(100, 30), 0);
  // Named as the programs that share the base look for it: on Linux the
  // extensions in the case of the base name.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "sub" / "dir")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
#ifdef _WIN32
  EXPECT_EQ(names, (std::vector<std::string>{"base.SQD", "base.SQI", "base.SQL"}));
#else
  EXPECT_EQ(names, (std::vector<std::string>{"base.sqd", "base.sqi", "base.sql"}));
#endif
  std::string sqd = get("sub/dir/base.sqd");
  ASSERT_EQ(sqd.size(), 256u);
  auto h = squishfix::base_of(sqd);
  EXPECT_EQ(h.Len, 256);
  EXPECT_EQ(h.EndFrame, 256u);
  EXPECT_EQ(h.Uid, 1u);
  EXPECT_EQ(h.MaxMsg, 100u);
  EXPECT_EQ(h.KeepDays, 30);
  EXPECT_EQ(h.SzSqHdr, 28);
  std::string full;
  ASSERT_EQ(plat::full_path(path("sub/dir/base"), full), 0);
  EXPECT_EQ(squishrec::field_text(h.Base.data(), 80, 80), Text(full));
  EXPECT_EQ(get("sub/dir/base.sqi"), "");
  EXPECT_EQ(get("sub/dir/base.sql"), "");
  EXPECT_TRUE(o->MSGBASEEXISTS());
  ASSERT_EQ(o->OPENMSGBASE(), 0);
  EXPECT_EQ(o->CREATEMSGBASE(100, 30), kSqBaseOpen);
  EXPECT_EQ(get("sub/dir/base.sqd"), sqd);
}

TEST_F(SquishWrite, CreatingNeverOverwritesAnExistingBase) {
  Base b;
  b.msgs.push_back(Msg());
  write(b);
  std::string d0 = get("base.sqd");
  SQMSGOBJ o;
  o.SETMSGPATH(path("base"));
  EXPECT_EQ(o.CREATEMSGBASE(0, 0), iocode::kIoFileExists);
  EXPECT_EQ(get("base.sqd"), d0);
}

// An empty message still stores its terminator: MsgLength is 238 bytes of message header plus one
// NUL, 239 in all. With the 28-byte frame header in front, the frame that starts at 256 ends at
// 256 + 28 + 239 = 523.
TEST_F(SquishWrite, EmptyTextIsOneNul) {
  auto o = fresh();
  ASSERT_EQ(post(*o, ""), 0);
  auto h = hdr();
  EXPECT_EQ(h.NumMsg, 1u);
  EXPECT_EQ(h.BeginFrame, 256u);
  EXPECT_EQ(h.LastFrame, 256u);
  EXPECT_EQ(h.EndFrame, 256u + 28 + 239);
  auto f = frame(256);
  EXPECT_EQ(f.Id, squishrec::kFrameId);
  EXPECT_EQ(f.MsgLength, 239u);
  EXPECT_EQ(f.FrameLength, 239u);
  EXPECT_EQ(f.ControlLength, 0u);
  EXPECT_EQ(f.FrameType, 0);
  EXPECT_EQ(d()[256 + 28 + 238], '\0');
  EXPECT_EQ(consistent(), "");
}

TEST_F(SquishWrite, WrittenMessageReadsBack) {
  auto o = fresh();
  ASSERT_EQ(post(*o, "\x01MSGID: 2:5020/1 1\rLine one\rLine two\r", "Bob Smith"), 0);
  EXPECT_EQ(o->GETMSGNUM(), 1);
  EXPECT_EQ(o->GETHIGHMSGNUM(), 1);
  // A second object reads the base while the writer still has it open, so what it sees has come
  // through the files.
  SQMSGOBJ r;
  r.SETMSGPATH(path("base"));
  ASSERT_EQ(r.OPENMSGBASE(), 0);
  r.SEEKFIRST(1);
  ASSERT_TRUE(r.SEEKFOUND());
  r.MSGSTARTUP();
  EXPECT_EQ(r.GETFROM(), Text("Writer"));
  EXPECT_EQ(r.GETTO(), Text("Bob Smith"));
  EXPECT_EQ(r.GETSUBJ(), Text("Subject"));
  EXPECT_EQ(r.GETDATE(), Text("03-15-01"));
  // SETTIME was given hours and minutes; the seconds come back as 00.
  EXPECT_EQ(r.GETTIME(), Text("14:30:00"));
  ADDRTYPE a;
  r.GETORIG(a);
  EXPECT_EQ(a.Point, 3);
  r.GETDEST(a);
  EXPECT_EQ(a.Node, 100);
  r.MSGTXTSTARTUP();
  std::vector<std::string> lines;
  while (!r.EOM()) lines.push_back(r.GETSTRING(79).str());
  // The text ends in a carriage return, so one empty line follows "Line two" before EOM turns
  // true. The control line comes back as ordinary text with its \x01 in place.
  EXPECT_EQ(lines, (std::vector<std::string>{"\x01MSGID: 2:5020/1 1", "Line one", "Line two", ""}));
  // The index entry carries the hash of the recipient's name, which ties it to the TO field of the
  // message.
  EXPECT_EQ(idx()[0].Hash, squishrec::hash_name("Bob Smith"));
  const auto& h = r.current_header();
  EXPECT_EQ(squishrec::field_text(h.FtscDate.data(), 20, 20), Text("15 Mar 01  14:30:00"));
}

// Two-digit years from 80 up belong to the 1900s and those below to the 2000s, so 79 gives 2079
// and 80 gives 1980.
TEST_F(SquishWrite, DatePivotAndZeroSeconds) {
  struct Case {
    const char* date;
    uint16_t year;
  } cases[] = {{"03-15-99", 1999}, {"03-15-01", 2001}, {"03-15-79", 2079}, {"03-15-80", 1980}};
  auto o = fresh();
  for (const Case& c : cases) {
    ASSERT_EQ(post(*o, "x", "All", c.date, "10:20"), 0);
    // After the halves are swapped the date lies in the upper 16 bits, with the years since 1980
    // from bit 25 up: 1999 is stored as 19. Minutes take the six bits from bit 5, and the lowest
    // five bits hold the seconds.
    uint32_t packed = squishrec::swap_halves(o->current_header().DateWritten);
    EXPECT_EQ(1980 + (packed >> 25), c.year) << c.date;
    EXPECT_EQ(packed & 0x1F, 0u);
    EXPECT_EQ((packed >> 5) & 0x3F, 20u);
  }
}

// The text buffer takes 34000 characters. The final 'b' is dropped, and no room is left for the
// NUL, so MsgLength is 238 + 34000 = 34238 and the file ends in 'a'.
TEST_F(SquishWrite, TextOfExactlyTheBufferHasNoNul) {
  auto o = fresh();
  ASSERT_EQ(post(*o, std::string(34000, 'a') + "b"), 0);
  EXPECT_EQ(frame(256).MsgLength, 34238u);
  std::string data = d();
  EXPECT_EQ(data.size(), 256u + 28 + 34238);
  EXPECT_EQ(data.back(), 'a');
}

// The smallest free frame that is longer than the message wins, and the earlier of two equal ones.
// An exact fit does not count: a need of 250 passes over both 250 frames and takes the 300, and a
// need of 300 is appended at the end.
TEST_F(SquishWrite, FreeFrameChoice) {
  struct Case {
    uint32_t need;     // MsgLength: 238 + text (with its NUL)
    int taken;         // which free frame (0, 1, 2), -1 appended
  } cases[] = {{240, 1}, {250, 0}, {300, -1}, {239, 1}};
  for (const Case& c : cases) {
    Base b;
    b.msgs.push_back(Msg());
    b.free_lengths = {300, 250, 250};
    squishfix::Files f = write(b);
    uint32_t end0 = squishfix::base_of(f.sqd).EndFrame;
    auto o = open();
    // The message header and the NUL take 239 bytes, so the text is as long as the rest: a need of
    // 240 means one 'x'.
    ASSERT_EQ(post(*o, std::string(c.need - 239, 'x')), 0);
    auto h = hdr();
    uint32_t p = h.LastFrame;
    if (c.taken < 0) {
      EXPECT_EQ(p, end0) << c.need;
      EXPECT_EQ(frame(p).FrameLength, c.need);
      EXPECT_EQ(h.EndFrame, end0 + 28 + c.need);
    } else {
      // Position 0 belongs to the message already in the base, so the free frames start at index
      // 1.
      EXPECT_EQ(p, f.frame_pos[1 + c.taken]) << c.need;
      // A reused frame keeps its whole length and is not split; only MsgLength tells how much of
      // it is in use. EndFrame stays put because the file does not grow.
      EXPECT_EQ(frame(p).FrameLength, c.taken == 0 ? 300u : 250u);
      EXPECT_EQ(h.EndFrame, end0);
    }
    EXPECT_EQ(frame(p).MsgLength, c.need);
    EXPECT_EQ(consistent(), "") << c.need;
  }
}

TEST_F(SquishWrite, FreeFrameFromHeadMiddleAndTail) {
  // Free frames of lengths 400, 300, 500: a message of 290 takes the middle
  // one, then one of 390 the head, then 490 the tail.
  Base b;
  b.free_lengths = {400, 300, 500};
  squishfix::Files f = write(b);
  auto o = open();
  ASSERT_EQ(post(*o, std::string(290 - 239, 'x')), 0);
  auto h = hdr();
  EXPECT_EQ(h.FreeFrame, f.frame_pos[0]);
  // With the middle frame gone, its two neighbours must point at each other, or the free chain
  // would still lead into a frame that now holds a message.
  EXPECT_EQ(frame(f.frame_pos[0]).NextFrame, f.frame_pos[2]);
  EXPECT_EQ(frame(f.frame_pos[2]).PrevFrame, f.frame_pos[0]);
  ASSERT_EQ(post(*o, std::string(390 - 239, 'x')), 0);
  h = hdr();
  EXPECT_EQ(h.FreeFrame, f.frame_pos[2]);
  // The former tail is now the head of the chain, so its back link has to be 0.
  EXPECT_EQ(frame(f.frame_pos[2]).PrevFrame, 0u);
  ASSERT_EQ(post(*o, std::string(490 - 239, 'x')), 0);
  h = hdr();
  EXPECT_EQ(h.FreeFrame, 0u);
  EXPECT_EQ(h.LastFreeFrame, 0u);
  EXPECT_EQ(consistent(), "");
  EXPECT_EQ(idx().size(), 3u);
}

// Six messages are in the base and a seventh is written. With max 6 and skip 2 the first two are
// spared and number 3 goes. A max of 0 sets no limit, and with skip equal to max nothing is
// removed, although seven exceed five. The remaining messages keep their numbers.
TEST_F(SquishWrite, TrimmingToMaxMsg) {
  struct Case {
    uint32_t max, skip;
    std::vector<uint32_t> left;  // numbers left after the 7th message
  } cases[] = {
      {6, 0, {2, 3, 4, 5, 6, 7}},
      {6, 2, {1, 2, 4, 5, 6, 7}},
      {5, 5, {1, 2, 3, 4, 5, 6, 7}},
      {0, 0, {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    Base b;
    for (int i = 0; i < 6; ++i) b.msgs.push_back(Msg());
    b.max_msg = c.max;
    b.skip_msg = c.skip;
    write(b);
    auto o = open();
    ASSERT_EQ(post(*o, "seventh"), 0);
    std::vector<uint32_t> left;
    for (const auto& e : idx()) left.push_back(e.UMsgId);
    EXPECT_EQ(left, c.left) << c.max << "/" << c.skip;
    EXPECT_EQ(o->GETMSGNUM(), 7);
    EXPECT_EQ(consistent(), "");
  }
}

TEST_F(SquishWrite, WritingBesideOtherProgramsMessages) {
  Base b;
  Msg m;
  // The s suffix keeps the NUL at the end of the control text, which a plain literal would lose on
  // conversion to a string.
  m.control = "\x01PID: Other 1.0\0"s;
  m.text = "From elsewhere\r";
  m.room = 64;
  b.msgs = {m, m};
  // The two messages are numbered 40 and 41, so the next one gets 42: numbers go on from the
  // base's own counter, not from the message count.
  b.first_uid = 40;
  write(b);
  auto o = open();
  ASSERT_EQ(post(*o, "Ours\r"), 0);
  EXPECT_EQ(o->GETMSGNUM(), 42);
  EXPECT_EQ(consistent(), "");
  SQMSGOBJ r;
  r.SETMSGPATH(path("base"));
  ASSERT_EQ(r.OPENMSGBASE(), 0);
  std::vector<std::string> firsts;
  for (r.SEEKFIRST(1); r.SEEKFOUND(); r.SEEKNEXT()) {
    r.MSGSTARTUP();
    r.MSGTXTSTARTUP();
    firsts.push_back(r.GETSTRING(79).str());
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"\x01PID: Other 1.0", "\x01PID: Other 1.0", "Ours"}));
}

TEST_F(SquishWrite, FullIndexRefusesTheWrite) {
  set_profile_for_tests(Target::Dpmi16);
  Base b;
  for (int i = 0; i < 5200; ++i) {
    Msg m;
    m.text = "";
    b.msgs.push_back(m);
  }
  write(b);
  std::string d0 = get("base.sqd"), i0 = get("base.sqi");
  auto o = open();
  EXPECT_EQ(post(*o, "one too many"), kSqIndexFull);
  EXPECT_EQ(get("base.sqd"), d0);
  EXPECT_EQ(get("base.sqi"), i0);
}

// The caller holds the lock over all 250 writes, so WRITEMSG has to work inside a lock that its
// own object already has.
TEST_F(SquishWrite, ManyMessagesUnderOneLock) {
  auto o = fresh();
  ASSERT_TRUE(o->LOCKMSGBASE());
  for (int i = 0; i < 250; ++i) ASSERT_EQ(post(*o, "n" + std::to_string(i) + "\r"), 0) << i;
  EXPECT_TRUE(o->UNLOCKMSGBASE());
  EXPECT_EQ(idx().size(), 250u);
  EXPECT_EQ(consistent(), "");
  EXPECT_EQ(o->IDXHIGHEST(), 250);
}

// Each user has four bytes, low byte first, at four times the user number. Eight bytes cover users
// 0 and 1; writing user 3 at offset 12 fills the gap for user 2 with zeros. Reading beyond the
// end, or for a negative user, gives 0.
TEST_F(SquishWrite, LastRead) {
  SQMSGOBJ o;
  o.SETMSGPATH(path("base"));
  put("base.SQL", std::string(8, '\x01'));
  EXPECT_EQ(o.GETLASTREAD(3), 0);
  o.SETLASTREAD(3, 0x11223344);
  std::string l = get("base.SQL");
  EXPECT_EQ(l, std::string(8, '\x01') + std::string(4, '\0') + "\x44\x33\x22\x11");
  EXPECT_EQ(o.GETLASTREAD(3), 0x11223344);
  EXPECT_EQ(o.GETLASTREAD(0), 0x01010101);
  // A user number far beyond any last-read file is refused.
  o.SETLASTREAD(100000000, 1);
  EXPECT_EQ(get("base.SQL").size(), 16u);
  EXPECT_EQ(o.GETLASTREAD(-1), 0);
}

TEST_F(SquishWrite, NumberOfMessagesFromTheFile) {
  Base b;
  for (int i = 0; i < 4; ++i) b.msgs.push_back(Msg());
  write(b);
  SQMSGOBJ o;
  o.SETMSGPATH(path("base"));
  // The count is taken without opening the base first, and a base that does not exist counts as
  // empty.
  EXPECT_EQ(o.NUMBEROFMSGS(), 4);
  o.SETMSGPATH(path("none"));
  EXPECT_EQ(o.NUMBEROFMSGS(), 0);
}

TEST_F(SquishWrite, SearchForAUsersMail) {
  Base b;
  for (const char* to : {"Bob", "Alice", "bob", "BOB", "B\x8Eob"}) {
    Msg m;
    m.to = to;
    b.msgs.push_back(m);
  }
  b.msgs[3].attr = squishrec::kSqRead;
  write(b);
  auto o = open();
  // Mark the received one as its index says: hash 0.
  o->SEEKFIRST(4);
  o->MSGSTARTUP();
  o->REWRITEHDR();
  std::vector<int32_t> found;
  for (o->YOURSFIRST(Text("bOB"), Text("nobody")); o->YOURSFOUND(); o->YOURSNEXT()) found.push_back(o->GETMSGNUM());
  EXPECT_EQ(found, (std::vector<int32_t>{1, 3}));
}

TEST_F(SquishWrite, TwoProgramsWritingAtOnceLoseNothing) {
  // Two objects, as two programs would, alternate their written messages
  // under the lock; each sees the other's.
  auto a = fresh();
  auto b = open();
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(post(*a, "a" + std::to_string(i)), 0);
    ASSERT_EQ(post(*b, "b" + std::to_string(i)), 0);
  }
  auto e = idx();
  ASSERT_EQ(e.size(), 80u);
  // Both objects stay open throughout, so each must pick up the other's last number before it
  // writes. A stale counter would show here as a repeated number or a gap.
  for (std::size_t k = 0; k < e.size(); ++k) EXPECT_EQ(e[k].UMsgId, k + 1);
  EXPECT_EQ(consistent(), "");
}

}  // namespace
