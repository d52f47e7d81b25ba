// The Squish object on the reading side: opening, walking, headers, the
// text reader, marking received and deleting, on bases written by the
// test's own writer of the published layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/iocode.h"
#include "helpers/qzfile.h"
#include "msgbase/qzmsgsqu.h"
#include "msgbase/qzopen.h"
#include "platform/profile.h"
#include "squish_dir.h"

using namespace norvo;
using namespace norvo::qzmsgsqu;
using squishfix::Base;
using squishfix::Msg;
using namespace std::string_literals;

namespace {

// Adds three helpers to the shared Squish directory fixture. The tests write a base, open it
// through SQMSGOBJ and then compare the bytes on disk or the lines read with what the layout
// demands.
class SquishRead : public SquishDir {
 protected:
  // The writer numbers these 1, 2 and 3 unless a test sets uid. Each text ends in CR, so reading
  // one yields its word and then an empty line.
  static Base three() {
    Base b;
    for (const char* t : {"one\r", "two\r", "three\r"}) {
      Msg m;
      m.text = t;
      b.msgs.push_back(m);
    }
    return b;
  }
  // Every line of the current message's text until EOM.
  static std::vector<std::string> lines(SQMSGOBJ& o, uint16_t width = 79) {
    std::vector<std::string> out;
    o.MSGTXTSTARTUP();
    // The guard stops a reader that fails to reach EOM from hanging the run. It also cuts a text
    // at 1000 lines, so a test with a longer one needs another loop.
    for (int guard = 0; guard < 1000 && !o.EOM(); ++guard) out.push_back(o.GETSTRING(width).str());
    return out;
  }
  // Needs no MSGSTARTUP, since the number is known without loading the header. The walk leaves the
  // object past the last message, so seek again before using it.
  static std::vector<int32_t> walk_numbers(SQMSGOBJ& o) {
    std::vector<int32_t> out;
    for (o.SEEKFIRST(1); o.SEEKFOUND(); o.SEEKNEXT()) out.push_back(o.GETMSGNUM());
    return out;
  }
};

TEST_F(SquishRead, MissingFilesAreNotCreated) {
  {
    auto o = open(kSqNoIndex);
  }
  EXPECT_FALSE(exists("base.sqi"));
  EXPECT_FALSE(exists("base.sqd"));
  // An empty index gets the opening past its first check, so the missing data file is now what it
  // reports. Neither failure may leave a new file behind.
  put("base.sqi", "");
  {
    auto o = open(iocode::kIoFileNotFound);
  }
  EXPECT_FALSE(exists("base.sqd"));
}

TEST_F(SquishRead, BaseHeaderLengths) {
  // Len 0 is read with the current length.
  Base b = three();
  b.len = 0;
  write(b);
  {
    auto o = open();
    EXPECT_EQ(SQBSIZE, 256);
    EXPECT_EQ(walk_numbers(*o), (std::vector<int32_t>{1, 2, 3}));
  }
  // 357 is refused.
  b.len = 357;
  // One byte more than the 356 that the next test opens successfully, so the two together pin the
  // limit.
  b.header_bytes = 357;
  write(b);
  open(kSqHeaderTooLong);
}

TEST_F(SquishRead, LongBaseHeaderIsWrittenBackWhole) {
  Base b = three();
  b.len = 356;
  b.header_bytes = 356;
  // 356 - 256 = 100 bytes lie behind the known header fields. The pattern repeats every 16 bytes:
  // i = 17 puts 0xA1 at offset 273, so a shifted tail would show as well as a lost one.
  for (int i = 0; i < 100; ++i) b.header_tail.push_back(static_cast<unsigned char>(0xA0 + i % 16));
  write(b);
  auto o = open();
  EXPECT_EQ(SQBSIZE, 356);
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  EXPECT_EQ(lines(*o), (std::vector<std::string>{"two", ""}));
  // A deletion changes the counters and so rewrites the base header. The extra 100 bytes have to
  // survive that, or another program's data there would be lost.
  o->DELETEMSG();
  std::string d = get("base.sqd");
  EXPECT_EQ(squishfix::base_of(d).NumMsg, 2u);
  // The length is the low 16 bits of the first four bytes, hence the mask.
  EXPECT_EQ(squishfix::get32(d, 0) & 0xFFFF, 356u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<unsigned char>(d[256 + i]), 0xA0 + i % 16) << i;
  EXPECT_EQ(consistent(), "");
}

TEST_F(SquishRead, FrameHeaderLengthZeroMeans28) {
  Base b = three();
  b.szsqhdr = 0;
  write(b);
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETFROM(), Text("Area Keeper"));
  EXPECT_EQ(lines(*o), (std::vector<std::string>{"one", ""}));
  EXPECT_EQ(SQFSIZE, 28);
}

TEST_F(SquishRead, WiderFrameHeaderMovesTheMessageHeader) {
  Base b = three();
  b.szsqhdr = 40;
  b.frame_gap = 40;
  write(b);
  auto o = open();
  EXPECT_EQ(SQFSIZE, 40);
  // If the reader assumed 28 here, it would take the message header 12 bytes too early, and both
  // the addressee and the text would come out wrong.
  o->SEEKFIRST(3);
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETTO(), Text("All"));
  EXPECT_EQ(lines(*o), (std::vector<std::string>{"three", ""}));
}

TEST_F(SquishRead, SeekingByNumber) {
  {
    write(Base());
    auto o = open();
    o->SEEKFIRST(1);
    EXPECT_FALSE(o->SEEKFOUND());
  }
  Base b = three();
  b.msgs[0].uid = 5;
  b.msgs[1].uid = 9;
  b.msgs[2].uid = 12;
  write(b);
  auto o = open();
  // There is no message 6, so the seek lands on the next higher number, 9, which stands at
  // position 2. Numbers and positions are separate things throughout this test.
  o->SEEKFIRST(6);
  EXPECT_TRUE(o->SEEKFOUND());
  EXPECT_EQ(o->GETMSGNUM(), 9);
  EXPECT_EQ(o->GETMSGDISPLAYNUM(), 2);
  // Past the highest number, 12, nothing is found. A number below the lowest, as in the next seek,
  // finds the first message.
  o->SEEKFIRST(13);
  EXPECT_FALSE(o->SEEKFOUND());
  o->SEEKFIRST(0);
  EXPECT_EQ(o->GETMSGNUM(), 5);
  // Stepping back from the first message gives position 0, where the number is -1 and SEEKFOUND is
  // false. A backward walk ends on this.
  o->SEEKPRIOR();
  EXPECT_EQ(o->GETMSGDISPLAYNUM(), 0);
  EXPECT_EQ(o->GETMSGNUM(), -1);
  EXPECT_FALSE(o->SEEKFOUND());
  // SETMSGLOC takes a message number, not a position: 12 selects the third entry, whose frame
  // offset is checked below.
  o->SETMSGLOC(12);
  EXPECT_EQ(o->GETMSGLOC(), 12u);
  EXPECT_EQ(o->GETIDXFRAMEPOS(), static_cast<int32_t>(squishfix::build(b).frame_pos[2]));
}

TEST_F(SquishRead, HeaderFields) {
  Base b;
  Msg m;
  m.from = "Ivan Petrov";
  m.to = std::string(40, 't');  // fills the field without a NUL
  m.subj = std::string(72, 's');
  m.attr = 0x00000004 | 0x00000100 | 0x00010000;
  // 2026-03-05 14:05:36 as a DOS date-time, halves exchanged.
  uint32_t dos = (46u << 25) | (3u << 21) | (5u << 16) | (14u << 11) | (5u << 5) | 18u;
  // Years count from 1980, so 46 is 2026. Seconds are kept in steps of two, so 18 is 36, and an
  // odd second could not be read back exactly.
  m.written = squishrec::swap_halves(dos);
  b.msgs.push_back(m);
  write(b);
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETFROM(), Text("Ivan Petrov"));
  // The field has 36 bytes, but the reader returns at most 35 characters even when no NUL ends it.
  EXPECT_EQ(o->GETTO(), Text(std::string(35, 't')));
  EXPECT_EQ(o->GETSUBJ(), Text(std::string(72, 's')));
  EXPECT_EQ(o->GETDATE(), Text("03-05-26"));
  EXPECT_EQ(o->GETTIME(), Text("14:05:36"));
  ADDRTYPE a;
  o->GETORIG(a);
  EXPECT_EQ(a.Net, 5020);
  EXPECT_TRUE(o->ISRCVD());
  EXPECT_TRUE(o->ISLOCAL());
  EXPECT_FALSE(o->ISECHOED());  // scanned
  EXPECT_FALSE(o->ISPRIV());
  EXPECT_FALSE(o->ISDELETED());
}

// One case for the text reader: the message's control information and text, the width asked for,
// and the exact lines expected up to EOM.
struct TextCase {
  const char* name;
  // A std::string because some cases hold NULs inside. Their literals need the s suffix, since a
  // plain literal would end at the first NUL.
  std::string control;
  std::string text;
  uint16_t width;
  // A text that ends in CR gives one more, empty line at the end; one without a final CR does not,
  // so "a\rb" gives just a and b.
  std::vector<std::string> lines;
};

TEST_F(SquishRead, TextReader) {
  // A line is cut once it reaches the width, without looking whether a CR follows. At width 10,
  // "efghij klm" fills the line exactly and is still split at its blank, and "abcdefghij" before a
  // CR is followed by an empty line. Some literals are split in two because a hex escape takes in
  // every hex digit after it: \x01 directly before A would become a different character.
  const TextCase cases[] = {
      {"kludges without CR, then NUL, then text", "\x01MSGID: 2:5020/1 1\x01PID: X\0"s, "Text\r", 79,
       {"\x01MSGID: 2:5020/1 1", "\x01PID: X", "Text", ""}},
      {"control information starting with NUL", "\0\x01PID: X"s, "Text\r", 79, {"", "Text", ""}},
      {"no final CR: no extra line", "", "a\rb", 79, {"a", "b"}},
      {"LF, 141 and a NUL inside the text", "", "a\nb\x8D" "c\r\0after"s, 79, {"abc", ""}},
      {"cut at the last blank", "", "abcd efghij klm\r", 10, {"abcd ", "efghij ", "klm", ""}},
      {"cut without blank", "", "abcdefghijklmno\r", 10, {"abcdefghij", "klmno", ""}},
      {"one leading blank dropped after a wrap", "", "abcdefghij  x\r", 10, {"abcdefghij", " x", ""}},
      {"blanks kept after a line end", "", "a\r  x\r", 10, {"a", "  x", ""}},
      {"exactly the width before CR", "", "abcdefghij\rk\r", 10, {"abcdefghij", "", "k", ""}},
      {"a kludge line wider than the width", "\x01" "ABCDEFGHIJKL\0"s, "T\r", 10, {"\x01" "ABCDEFGHI", "JKL", "T", ""}},
      {"a CR as the last control byte counts as text", "\x01" "AREA:X\r"s, "T\r", 79, {"\x01" "AREA:X", "T", ""}},
  };
  for (const TextCase& c : cases) {
    Base b;
    Msg m;
    m.control = c.control;
    m.text = c.text;
    b.msgs.push_back(m);
    write(b);
    // The object goes away at the end of each turn, so the next base is not written under an open
    // one.
    auto o = open();
    o->SEEKFIRST(1);
    o->MSGSTARTUP();
    EXPECT_EQ(lines(*o, c.width), c.lines) << c.name;
  }
}

TEST_F(SquishRead, TextEdges) {
  Base b;
  Msg empty;  // MsgLength of only the header
  empty.text = "";
  Msg shortlen;  // MsgLength below the header
  // The message header alone takes 238 bytes, so 100 would make the text length negative. It must
  // read as an empty text.
  shortlen.msg_length = 100;
  Msg nonul;  // no NUL: ends with the message's own bytes
  nonul.text = "abc";
  nonul.room = 20;
  Msg huge;
  huge.text = std::string(34010, 'x');
  Msg damaged;  // ControlLength far beyond the bytes
  damaged.control = "\x01K";
  // The real control information is 2 bytes. This value is so near the top of a signed 32-bit
  // number that adding the 238 header bytes to it would overflow.
  damaged.ctl_length = 0x7FFFFFF0;
  damaged.text = "T\r";
  b.msgs = {empty, shortlen, nonul, huge, damaged};
  write(b);
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->MSGTXTSTARTUP();
  EXPECT_EQ(o->GETSTRING(79), Text(""));
  EXPECT_TRUE(o->EOM());
  o->SEEKNEXT();
  o->MSGSTARTUP();
  EXPECT_EQ(lines(*o), std::vector<std::string>{""});
  o->SEEKNEXT();
  o->MSGSTARTUP();
  EXPECT_EQ(lines(*o), std::vector<std::string>{"abc"});  // the room behind is not text
  o->SEEKNEXT();
  o->MSGSTARTUP();
  // Read whole, at any length (the 16-bit target's buffer holds 34000
  // bytes: a longer text is no text to read there).
  std::size_t total = 0;
  // 34010 characters at width 255 make 133 full lines and one of 95, well below the 1000-line
  // guard in lines().
  for (const std::string& l : lines(*o, 255)) total += l.size();
  EXPECT_EQ(total, 34010u);
  EXPECT_EQ(o->last_result(), 0);
  // The profile is switched while the base is open. It takes effect because lines() calls
  // MSGTXTSTARTUP again, which loads the text anew; the failure shows as one empty line plus the
  // result code.
  set_profile_for_tests(Target::Dpmi16);
  EXPECT_EQ(lines(*o), std::vector<std::string>{""});
  EXPECT_EQ(o->last_result(), iocode::kIoOutOfMemory);
  // The profile is not tied to the object, so it is put back before the damaged message is read;
  // the code checked there must come from the damage and not from the buffer limit.
  set_profile_for_tests(Target::Win32);
  o->SEEKNEXT();
  o->MSGSTARTUP();
  // Control information beyond the text data: the text is damaged, and
  // none of it is read.
  EXPECT_EQ(lines(*o), (std::vector<std::string>{""}));
  EXPECT_EQ(o->last_result(), iocode::kIoDamagedRecord);
}

// Positions count from 1, and width 0 returns an empty line without moving. A caller that loops
// until EOM with width 0 would therefore not come to an end.
TEST_F(SquishRead, WidthZeroKeepsThePosition) {
  write(three());
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->MSGTXTSTARTUP();
  EXPECT_EQ(o->GETSTRING(0), Text(""));
  EXPECT_EQ(o->GETTXTPOS(), 1);
  EXPECT_EQ(o->GETSTRING(79), Text("one"));
}

TEST_F(SquishRead, MarkingReceivedChangesOnlyAttrAndHash) {
  write(three());
  std::string d0 = get("base.sqd"), i0 = get("base.sqi");
  auto o = open();
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  o->SETRCVD(true);
  o->REWRITEHDR();
  std::string d1 = get("base.sqd"), i1 = get("base.sqi");
  // Building the same base again gives the frame offsets without touching the files.
  uint32_t p = squishfix::build(three()).frame_pos[1];
  ASSERT_EQ(d1.size(), d0.size());
  for (std::size_t k = 0; k < d0.size(); ++k) {
    // The frame header takes 28 bytes, so this is the lowest byte of the message's Attr, where the
    // received bit is 0x04.
    if (k == p + 28) EXPECT_EQ(static_cast<unsigned char>(d1[k]), 0x04);
    else ASSERT_EQ(d1[k], d0[k]) << "byte " << k;
  }
  ASSERT_EQ(i1.size(), i0.size());
  for (std::size_t k = 0; k < i0.size(); ++k) {
    // Index entries are 12 bytes with the hash in the last four, so message 2's hash is at bytes
    // 20 to 23. A received message has hash 0.
    if (k >= 12 + 8 && k < 24) EXPECT_EQ(i1[k], 0) << k;
    else ASSERT_EQ(i1[k], i0[k]) << "index byte " << k;
  }
  // Unreceived again: the hash of the addressee comes back.
  o->SETRCVD(false);
  o->REWRITEHDR();
  // Comparing whole files proves that the hash was worked out again from the addressee and that
  // the bit was cleared, with nothing else touched.
  EXPECT_EQ(get("base.sqi"), i0);
  EXPECT_EQ(get("base.sqd"), d0);
}

TEST_F(SquishRead, DeletingTheOnlyMessage) {
  Base b;
  b.msgs.push_back(Msg());
  squishfix::Files f = write(b);
  auto o = open();
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->DELETEMSG();
  std::string d = get("base.sqd");
  auto h = squishfix::base_of(d);
  EXPECT_EQ(h.NumMsg, 0u);
  EXPECT_EQ(h.HighMsg, 0u);
  EXPECT_EQ(h.BeginFrame, 0u);
  EXPECT_EQ(h.LastFrame, 0u);
  // With no free frame before, the freed one becomes both the first and the last of the free
  // chain, and its own links are 0.
  EXPECT_EQ(h.FreeFrame, f.frame_pos[0]);
  EXPECT_EQ(h.LastFreeFrame, f.frame_pos[0]);
  auto k = squishfix::frame_at(d, f.frame_pos[0]);
  EXPECT_EQ(k.FrameType, 1);
  EXPECT_EQ(k.NextFrame, 0u);
  EXPECT_EQ(k.PrevFrame, 0u);
  // The index shrinks to nothing; a zeroed entry left behind would not do.
  EXPECT_EQ(get("base.sqi"), "");
  EXPECT_EQ(consistent(), "");
}

TEST_F(SquishRead, DeletingTheMiddleOfThreeOntoAFreeChain) {
  Base b = three();
  // The free frames follow the three messages, so frame_pos[3] and frame_pos[4] are theirs and the
  // last one is the end of the free chain.
  b.free_lengths = {300, 400};
  squishfix::Files f = write(b);
  auto o = open();
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  o->DELETEMSG();
  std::string d = get("base.sqd");
  // Exactly these bytes change: NumMsg, HighMsg and LastFreeFrame; the
  // links of both neighbours; the freed frame's links and type; the link of
  // the old last free frame. FrameLength, MsgLength and the message stay.
  std::string expect = f.sqd;
  const uint32_t p1 = f.frame_pos[0], p2 = f.frame_pos[1], p3 = f.frame_pos[2], last_free = f.frame_pos[4];
  squishfix::put32(expect, 4, 2);
  // HighMsg follows the count and drops to 2, although the remaining messages keep their numbers 1
  // and 3.
  squishfix::put32(expect, 8, 2);
  squishfix::put32(expect, 116, p2);
  // In a frame header the next link is at offset 4, the previous link at 8 and the type at 24.
  // Messages 1 and 3 now point at each other, and the freed frame goes behind the last free one,
  // so the header's FreeFrame stays as it was.
  squishfix::put32(expect, p1 + 4, p3);
  squishfix::put32(expect, p3 + 8, p1);
  squishfix::put32(expect, p2 + 4, 0);
  squishfix::put32(expect, p2 + 8, last_free);
  expect[p2 + 24] = 1;
  squishfix::put32(expect, last_free + 4, p2);
  ASSERT_EQ(d.size(), expect.size());
  for (std::size_t k = 0; k < d.size(); ++k) ASSERT_EQ(d[k], expect[k]) << "byte " << k;
  // Entries 1 and 3 are kept byte for byte and the middle one, bytes 12 to 23, is closed up.
  EXPECT_EQ(get("base.sqi"), f.sqi.substr(0, 12) + f.sqi.substr(24, 12));
  EXPECT_EQ(squishfix::frame_at(d, f.frame_pos[0]).NextFrame, f.frame_pos[2]);
  EXPECT_EQ(squishfix::frame_at(d, f.frame_pos[2]).PrevFrame, f.frame_pos[0]);
  auto idx = squishfix::index_of(get("base.sqi"));
  ASSERT_EQ(idx.size(), 2u);
  EXPECT_EQ(idx[0].UMsgId, 1u);
  EXPECT_EQ(idx[1].UMsgId, 3u);
  auto h = squishfix::base_of(d);
  EXPECT_EQ(h.LastFreeFrame, f.frame_pos[1]);
  EXPECT_EQ(squishfix::frame_at(d, f.frame_pos[4]).NextFrame, f.frame_pos[1]);
  EXPECT_EQ(squishfix::frame_at(d, f.frame_pos[1]).PrevFrame, f.frame_pos[4]);
  EXPECT_EQ(consistent(), "");
  // The walk goes on with the third message.
  o->SEEKNEXT();
  EXPECT_EQ(o->GETMSGNUM(), 3);
}

TEST_F(SquishRead, WalkThatDeletesEveryMessage) {
  Base b;
  for (int i = 0; i < 5; ++i) b.msgs.push_back(Msg());
  write(b);
  auto o = open();
  std::vector<int32_t> seen;
  // Deleting moves the later entries up by one, so DELETEMSG has to leave the object where
  // SEEKNEXT finds the following message. Without that the walk would see 1, 3 and 5 only.
  for (o->SEEKFIRST(1); o->SEEKFOUND(); o->SEEKNEXT()) {
    o->MSGSTARTUP();
    seen.push_back(o->GETMSGNUM());
    o->DELETEMSG();
    // After each deletion the files on disk agree with each other.
    ASSERT_EQ(consistent(), "") << seen.size();
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(squishfix::base_of(get("base.sqd")).NumMsg, 0u);
  // The first frame lies right behind the 256-byte base header. It was freed first, and later ones
  // are added at the end, so it still heads the free chain.
  EXPECT_EQ(squishfix::base_of(get("base.sqd")).FreeFrame, 256u);
}

TEST_F(SquishRead, PathLongerThanTheObjectKeepsOpensNothing) {
  std::string sub(90, 'd');
  std::filesystem::create_directories(dir_ / sub);
  write(three());
  auto o = std::make_unique<SQMSGOBJ>();
  o->SETMSGPATH((dir_ / sub / "base").string());
  // The path is judged by its length before a file is looked for: a missing index alone would give
  // kSqNoIndex.
  EXPECT_EQ(o->OPENMSGBASE(), kSqPathTooLong);
}

TEST_F(SquishRead, IndexLargerThanTheObjectKeepsIsNeverCut) {
  set_profile_for_tests(Target::Dpmi16);
  Base b;
  // Five more than the 5200 entries the object keeps under this profile. Writing the index back
  // from memory would drop those five, 60 bytes of the file, so both changes below must be
  // refused.
  for (int i = 0; i < 5205; ++i) {
    Msg m;
    m.text = "";
    b.msgs.push_back(m);
  }
  write(b);
  std::string i0 = get("base.sqi"), d0 = get("base.sqd");
  auto o = open();
  EXPECT_EQ(o->used_entries(), 5200u);
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->DELETEMSG();
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_EQ(o->error_code(), kSqStaleBase);
  EXPECT_EQ(get("base.sqi"), i0);
  EXPECT_EQ(get("base.sqd"), d0);
}

TEST_F(SquishRead, NumMsgBeyondTheIndexIsNotWritten) {
  Base b = three();
  // The header claims 7 messages but the index has 3 entries. Reading goes by the index, while a
  // change is refused because the two disagree.
  b.num_msg = 7;
  write(b);
  std::string i0 = get("base.sqi"), d0 = get("base.sqd");
  auto o = open();
  EXPECT_EQ(walk_numbers(*o), (std::vector<int32_t>{1, 2, 3}));
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->DELETEMSG();
  EXPECT_EQ(get("base.sqi"), i0);
  EXPECT_EQ(get("base.sqd"), d0);
  // The walk still moves on.
  o->SEEKNEXT();
  // After a refused deletion message 1 is still there, so the walk must step on from it and not
  // stay.
  EXPECT_EQ(o->GETMSGNUM(), 2);
}

TEST_F(SquishRead, DeletingAMessageAnotherProgramDeletedChangesNothing) {
  write(three());
  auto o = open();
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  // Meanwhile another program deletes message 2.
  {
    auto other = open();
    other->SEEKFIRST(2);
    other->MSGSTARTUP();
    other->DELETEMSG();
  }
  // Taken after the other object's deletion, so what follows must add nothing to it. Our object
  // still has message 2 loaded from before.
  std::string d0 = get("base.sqd"), i0 = get("base.sqi");
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_EQ(get("base.sqd"), d0);
  o->DELETEMSG();
  EXPECT_EQ(get("base.sqd"), d0);
  EXPECT_EQ(get("base.sqi"), i0);
  o->SEEKNEXT();
  // Message 3 has moved up to position 2. Stepping on from the old position 2 would run past the
  // end and miss it.
  EXPECT_EQ(o->GETMSGNUM(), 3);
}

TEST_F(SquishRead, EarlierDeletionByAnotherProgramSkipsNothing) {
  Base b;
  for (int i = 0; i < 4; ++i) b.msgs.push_back(Msg());
  write(b);
  auto o = open();
  o->SEEKFIRST(3);
  o->MSGSTARTUP();
  {
    auto other = open();
    other->SEEKFIRST(1);
    other->MSGSTARTUP();
    other->DELETEMSG();
  }
  o->DELETEMSG();  // the re-read index has moved message 3 to position 2
  o->SEEKNEXT();
  // After both deletions the index holds 2 and 4, so message 4 is at position 2. Going on from the
  // old position 3 would end the walk without it.
  EXPECT_EQ(o->GETMSGNUM(), 4);
  EXPECT_EQ(consistent(), "");
  EXPECT_EQ(squishfix::base_of(get("base.sqd")).NumMsg, 2u);
}

TEST_F(SquishRead, MarkingKeepsBitsAnotherProgramSetMeanwhile) {
  write(three());
  auto o = open();
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  {
    auto other = open();
    other->SEEKFIRST(2);
    other->MSGSTARTUP();
    other->SETSENT(true);
    other->SETPRIV(true);
    other->REWRITEHDR();
  }
  // Our header was loaded before the other object set its two bits. REWRITEHDR must apply just our
  // change to the Attr now on disk; writing back the loaded value would clear sent and private.
  o->SETRCVD(true);
  o->REWRITEHDR();
  auto p = squishfix::build(three()).frame_pos[1];
  EXPECT_EQ(squishfix::get32(get("base.sqd"), p + 28), squishrec::kSqRead | squishrec::kSqSent | squishrec::kSqPrivate);
  EXPECT_EQ(consistent(), "");
}

TEST_F(SquishRead, NameHash) {
  SQMSGOBJ o;
  // The value fits shifting the hash left by four bits and adding each letter in lower case: in
  // hex 73, 7A9, 7B03, 7B09F, 7B0A60. A capital S would start from 53, so the hash ignores case
  // here.
  EXPECT_EQ(o.SQHASHNAME(Text("Sysop")), 0x7B0A60u);
  EXPECT_EQ(o.SQHASHNAME(Text("")), 0u);
}

TEST_F(SquishRead, ShortDataFileIsRefused) {
  write(three());
  // The index stays whole and the data file is one byte, too short for the base header. The
  // opening must report this and not go on with a partly read header.
  put("base.sqd", "\x01");
  open(iocode::kIoReadPastEnd);
}

TEST_F(SquishRead, OpenerKnowsTheLetterS) {
  qzmsgabs::ABSMSGPTR msg;
  // The first character of the area string selects the format and the rest is the path. A failed
  // opening leaves the pointer null.
  EXPECT_FALSE(qzopen::OPENMSGAREA(msg, "S" + path("base")));
  EXPECT_EQ(msg, nullptr);
  write(three());
  // The letter works in either case; the cast below proves that a Squish object was made.
  ASSERT_TRUE(qzopen::OPENMSGAREA(msg, "s" + path("base")));
  ASSERT_NE(dynamic_cast<SQMSGOBJ*>(msg.get()), nullptr);
  msg->SEEKFIRST(1);
  msg->MSGSTARTUP();
  // These messages were written without a date, which reads as midnight.
  EXPECT_EQ(msg->GETTIME(), Text("00:00:00"));
  EXPECT_TRUE(qzopen::CLOSEMSGAREA(msg));
  EXPECT_EQ(msg, nullptr);
  // Open or create: a new, empty base.
  ASSERT_TRUE(qzopen::OPENORCREATEMSGAREA(msg, "S" + path("new")));
  msg->SEEKFIRST(1);
  EXPECT_FALSE(msg->SEEKFOUND());
  // A base made by the opener starts with a limit of 200 messages.
  EXPECT_EQ(squishfix::base_of(get("new.sqd")).MaxMsg, 200u);
  qzopen::CLOSEMSGAREA(msg);
}

}  // namespace
