// The Fido *.MSG area on real directories: the walk, reading, marking,
// deleting, and writing new messages among other programs' messages.
#include "msgbase/qzmsgfid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fido_fixture.h"
#include "helpers/qzdos.h"
#include "msgbase/qzopen.h"
#include "scratch_dir.h"

using namespace norvo;
using namespace norvo::qzmsgfid;
namespace fs = std::filesystem;
using fido_fixture::Msg;

namespace {

// Checks the Fido message area by comparing what the area object reports with the bytes and names
// in a scratch directory. Reading follows a fixed order: open the area, seek to a number, call
// MSGSTARTUP to load that message, then read its header fields or text; a changed mark reaches the
// disk when the message is closed. Writing runs from STARTNEWMSG through the setters and text
// calls to WRITEMSG, which gives the message its number. The tests share raw file offsets: the
// header fills bytes 0 to 189, with the attribute word at 186, and the text starts at 190.
TEST(Months, NamesBothWays) {
  EXPECT_EQ(MONTHSTR(1), "Jan");
  EXPECT_EQ(MONTHSTR(12), "Dec");
  EXPECT_EQ(MONTHSTR(0), "???");
  EXPECT_EQ(MONTHSTR(13), "???");
  EXPECT_EQ(MONTHNUM(Text("jAn")), 1);
  EXPECT_EQ(MONTHNUM(Text("DEC")), 12);
  EXPECT_EQ(MONTHNUM(Text("Dez")), 0);
}

class FidoArea : public FidoDir {
 protected:
  void put_msg(const std::string& name, const Msg& m) { put(name, fido_fixture::bytes(m)); }
  // Collects numbers by seeking alone, without loading a message. Afterwards the area stands past
  // its last message, so a caller must seek again before it reads.
  std::vector<int32_t> walk(FIDOMSGOBJ& a, int32_t from = 1) {
    std::vector<int32_t> out;
    for (a.SEEKFIRST(from); a.SEEKFOUND(); a.SEEKNEXT()) out.push_back(a.GETMSGNUM());
    return out;
  }
  // Rewinds with MSGTXTSTARTUP first, so it gives the whole text however much was read before. EOM
  // turns true only once a read has met the end, which is why even an empty text yields one empty
  // line.
  std::vector<std::string> lines(FIDOMSGOBJ& a, uint16_t width = 78) {
    std::vector<std::string> out;
    a.MSGTXTSTARTUP();
    // The guard stops a reader that never reports EOM; the check after the loop then fails instead
    // of the test hanging.
    for (int guard = 0; !a.EOM() && guard < 10000; ++guard) out.push_back(a.GETSTRING(width).str());
    EXPECT_TRUE(a.EOM());
    return out;
  }
};

using Lines = std::vector<std::string>;

// Valid numbers run from 1 to 31999, so 0 and 32000 both fall just outside. Leading zeros do not
// matter to the scan: "007.MSG" counts as 7. The directory 15.MSG has a fitting name but is not a
// file.
TEST_F(FidoArea, WalkTakesDecimalNamesInRangeOnly) {
  Msg m;
  put_msg("1.MSG", m);
  put_msg("3.msg", m);
  put_msg("007.MSG", m);
  put_msg("32000.MSG", m);
  put_msg("0.MSG", m);
  put_msg("abc.MSG", m);
  put_msg("12.txt", m);
  fs::create_directory(dir_ / "15.MSG");
  auto a = open_area();
  EXPECT_EQ(walk(*a), (std::vector<int32_t>{1, 3, 7}));
  EXPECT_EQ(a->NUMBEROFMSGS(), 3);
  EXPECT_EQ(a->GETHIGHMSGNUM(), 7);
  // A seek to a number that is absent lands on the next higher one: from 4, in the list 1, 3, 7,
  // that is 7.
  a->SEEKFIRST(4);
  EXPECT_EQ(a->GETMSGNUM(), 7);
  // Message 7 is looked for as "7.MSG": there is none.
  a->MSGSTARTUP();
  EXPECT_TRUE(a->ISDELETED());
  EXPECT_TRUE(a->GETFROM().empty());
  EXPECT_EQ(lines(*a), Lines{""});
  a->SEEKFIRST(3);
  a->MSGSTARTUP();
  EXPECT_FALSE(a->ISDELETED());
  EXPECT_EQ(a->GETFROM(), "Sender");
}

TEST_F(FidoArea, MissingDirectoryAndOverlongPathOpenNothing) {
  auto a = FIDOMSGOBJ::INIT();
  a->SETMSGPATH(path("none"));
  EXPECT_EQ(a->OPENMSGBASE(), kFidoNoDirectory);
  EXPECT_FALSE(a->MSGBASEEXISTS());

  // A path longer than an area path may be is refused, even when a
  // directory of that name (or of its first 110 characters) exists.
  std::string base = dir_.string() + "/";
  // Pads the path to exactly kMaxDirLength characters, the longest that is accepted. The scratch
  // directory's own path has to be shorter than that, or the subtraction has no valid result.
  std::string cut = base + std::string(kMaxDirLength - base.size(), 'd');
  fs::create_directories(cut);
  fs::create_directories(cut + "/more");
  // Message 1 sits in the directory an overlong path would be cut to. If the path were shortened
  // silently, the open below would succeed and find this message.
  put_msg(cut.substr(base.size()) + "/1.msg", Msg());
  auto b = FIDOMSGOBJ::INIT();
  b->SETMSGPATH(cut + "/more");
  EXPECT_EQ(b->OPENMSGBASE(), kFidoPathTooLong);
  EXPECT_FALSE(b->SEEKFOUND());
  b->SETMSGPATH(cut + "/fresh");  // nor is one made
  EXPECT_EQ(b->CREATEMSGBASE(200, 10), kFidoCreateFailed);
  EXPECT_FALSE(fs::exists(cut + "/fresh"));
  auto c = FIDOMSGOBJ::INIT();
  c->SETMSGPATH(cut);
  // A path of exactly the limit still opens, so the refusal starts one character above it.
  EXPECT_EQ(c->OPENMSGBASE(), 0);
  EXPECT_EQ(walk(*c), std::vector<int32_t>{1});
}

TEST_F(FidoArea, HeaderFieldsDateAndAddresses) {
  Msg m;
  m.from = "Area Keeper";
  m.to = "All";
  m.subject = "Rules of the area";
  m.date = "Tue  5 Jan 99 13:45";
  m.onet = 67; m.onode = 89; m.dnet = 23; m.dnode = 45;
  m.cost = 12; m.reply_to = 3; m.next_reply = 9;
  // 0x0100 is the local bit and 0x0001 the private bit; the received and crash bits stay clear and
  // must read as false.
  m.attr = 0x0100 | 0x0001;
  // INTL names the destination first and the origin second, so the destination zone is 2 and the
  // origin zone 3. FMPT carries the origin's point, TOPT the destination's. The literal is split
  // before FMPT because F is a hex digit and would otherwise become part of the \x01 escape.
  m.text = "Hello\r\x01INTL 2:23/45 3:67/89\r\x01" "FMPT 7\r\x01TOPT 3\r";
  put_msg("5.msg", m);
  auto a = open_area();
  a->SEEKFIRST(1);
  a->MSGSTARTUP();
  EXPECT_EQ(a->GETFROM(), "Area Keeper");
  EXPECT_EQ(a->GETTO(), "All");
  EXPECT_EQ(a->GETSUBJ(), "Rules of the area");
  // The header's day-month-year text comes back as month-day-year: "5 Jan 99" reads as "01-05-99".
  EXPECT_EQ(a->GETDATE(), "01-05-99");
  EXPECT_EQ(a->GETTIME(), "13:45");
  EXPECT_EQ(a->GETCOST(), 12);
  EXPECT_EQ(a->GETREFER(), 3);
  EXPECT_EQ(a->GETSEEALSO(), 9);
  EXPECT_TRUE(a->ISLOCAL());
  EXPECT_TRUE(a->ISPRIV());
  EXPECT_FALSE(a->ISRCVD());
  EXPECT_FALSE(a->ISCRASH());
  EXPECT_TRUE(a->ISECHOED());
  qzmsgabs::ADDRTYPE o, d;
  a->GETORIG(o);
  a->GETDEST(d);
  EXPECT_EQ(o.Zone, 3); EXPECT_EQ(o.Net, 67); EXPECT_EQ(o.Node, 89); EXPECT_EQ(o.Point, 7);
  EXPECT_EQ(d.Zone, 2); EXPECT_EQ(d.Net, 23); EXPECT_EQ(d.Node, 45); EXPECT_EQ(d.Point, 3);
  // The kludge scan leaves the reader at the start of the text.
  EXPECT_EQ(lines(*a)[0], "Hello");
}

TEST_F(FidoArea, DefaultZoneAndUnknownDateForm) {
  Msg m;
  m.date = "1999/01/05";
  put_msg("1.MSG", m);
  auto a = open_area();
  // The message is given no INTL line, so both zones come from this default. It is set before
  // MSGSTARTUP, ahead of the load that needs it.
  a->SETDEFAULTZONE(2);
  a->SEEKFIRST(1);
  a->MSGSTARTUP();
  qzmsgabs::ADDRTYPE o, d;
  a->GETORIG(o);
  a->GETDEST(d);
  EXPECT_EQ(o.Zone, 2);
  EXPECT_EQ(d.Zone, 2);
  EXPECT_EQ(o.Point, 0);
  EXPECT_EQ(a->GETDATE(), "09-06-89");
  EXPECT_EQ(a->GETTIME(), "19:76");
}

// One message text with the lines it must give. nul says whether a NUL byte closes the text, and
// tail holds bytes placed after it.
struct TextCase {
  std::string text;
  bool nul;
  std::string tail;
  Lines want;
};

TEST_F(FidoArea, TextLineRules) {
  // The wanted lines are for a width of 10. A text without a final CR still gives its last line
  // first and the empty end line on the next read. In the LF case the CR ends "abc", and the LF
  // left behind makes an empty line of its own before the end line. A line that reaches the width
  // breaks after its last space, so "efghij klm", exactly 10 characters, is split as well.
  const std::vector<TextCase> cases = {
      {"A\rB\r", true, "", {"A", "B", ""}},
      {"A\rB", true, "", {"A", "B", ""}},
      {"", true, "", {""}},
      {"A\rB", false, "", {"A", "B", ""}},                  // no NUL: the file's end ends the text
      {"A\r", true, "NEVER\r", {"A", ""}},                  // bytes after the NUL are not text
      {"a\nb\x8D" "c\r\n", true, "", {"abc", "", ""}},     // LF and 141 dropped
      {"abcd efghij klm\r", true, "", {"abcd ", "efghij ", "klm", ""}},
  };
  for (const auto& c : cases) {
    Msg m;
    m.text = c.text;
    m.nul = c.nul;
    m.tail = c.tail;
    // Every case reuses 1.msg. The area of the previous round is destroyed at the end of its loop
    // pass, so no open message is left on the file being replaced.
    put_msg("1.msg", m);
    auto a = open_area();
    a->SEEKFIRST(1);
    a->MSGSTARTUP();
    EXPECT_EQ(lines(*a, 10), c.want) << c.text;
    // GETCHAR: the text byte by byte, NUL and EOM at its end.
    a->MSGTXTSTARTUP();
    std::string chars;
    // A returned 0 means the end, so the loop needs no EOM test. Unlike GETSTRING, GETCHAR passes
    // LF and byte 141 through, which is why the result must equal the raw text.
    for (uint8_t ch; (ch = a->GETCHAR()) != 0;) chars += static_cast<char>(ch);
    EXPECT_EQ(chars, c.text) << c.text;
    EXPECT_TRUE(a->EOM());
  }
}

TEST_F(FidoArea, ALongTextReadsAcrossBufferFillsAndBackAgain) {
  Msg m;
  Lines want;
  // Each line takes 23 bytes plus its digits, so 900 lines come to 23290 bytes, enough to need
  // several buffer fills.
  for (int i = 0; i < 900; ++i) {
    want.push_back("line " + std::to_string(i) + " of the long text");
    m.text += want.back() + "\r";
  }
  m.text += "\x01" "FMPT 5\r";  // a kludge far behind the first buffer
  // GETSTRING does not hide kludges: the line comes back with its leading \x01.
  want.push_back("\x01" "FMPT 5");
  want.push_back("");
  put_msg("1.msg", m);
  put_msg("2.msg", m);
  auto a = open_area();
  a->SEEKFIRST(1);
  a->MSGSTARTUP();
  qzmsgabs::ADDRTYPE o;
  a->GETORIG(o);
  // The point stands in the last line of the text, so finding it means scanning the text to its
  // end.
  EXPECT_EQ(o.Point, 5);
  EXPECT_EQ(lines(*a), want);
  // The header again after the text, then a mark written back at the close.
  EXPECT_EQ(a->GETFROM(), "Sender");
  a->SETRCVD(true);
  a->SEEKNEXT();
  a->MSGSTARTUP();
  EXPECT_EQ(lines(*a), want);
  std::string back = get("1.msg");
  EXPECT_EQ(fido_fixture::get16(back, 186), 0x0004);
  // The write-back may change the header's mark but not the text. By then the buffer had moved far
  // into the file, so a write to the wrong place would show up here.
  EXPECT_EQ(back.substr(190), fido_fixture::bytes(m).substr(190));
}

TEST_F(FidoArea, ReadingAgainStartsOverAndWrapIsReported) {
  Msg m;
  m.text = "Hello\rWorld";
  put_msg("1.msg", m);
  auto a = open_area();
  a->SEEKFIRST(1);
  a->MSGSTARTUP();
  a->MSGTXTSTARTUP();
  EXPECT_EQ(a->GETSTRING(78), "Hello");
  // A line ended by CR does not count as wrapped. "World" does, because it stopped where the text
  // ran out and not at a CR; EOM still waits for the next read.
  EXPECT_FALSE(a->WASWRAP());
  EXPECT_EQ(a->GETSTRING(78), "World");
  EXPECT_TRUE(a->WASWRAP());
  EXPECT_FALSE(a->EOM());
  EXPECT_EQ(a->GETSTRING(78), "");
  EXPECT_TRUE(a->EOM());
  EXPECT_EQ(lines(*a), (Lines{"Hello", "World", ""}));
  // Text positions count from the start of the file: 190 header bytes plus the 6 of "Hello\r" make
  // 196, the W of "World".
  a->SETTXTPOS(196);
  EXPECT_EQ(a->GETSTRING(78), "World");
}

TEST_F(FidoArea, LineStartStepsOverALineFeedAndAControlByte) {
  Msg m;
  m.text = "\n\x01PID: x\r\x01\x01y\r";
  put_msg("1.msg", m);
  auto a = open_area();
  a->SEEKFIRST(1);
  a->MSGSTARTUP();
  a->LINESTART();
  // The LF is byte 190 and the control byte 191, so the line proper starts at 192.
  EXPECT_EQ(a->GETTXTPOS(), 192);
  EXPECT_EQ(a->GETSTRING(78), "PID: x");
  a->LINESTART();  // one control byte only
  // "PID: x\r" fills bytes 192 to 198. The two control bytes are 199 and 200; one is stepped over,
  // and the second stays as the first byte of the line.
  EXPECT_EQ(a->GETTXTPOS(), 200);
  // These offsets also count from the start of the file, so header bytes can be fetched after the
  // reader has moved into the text. The last argument of BUFFERNULLSTRING limits the length: 3
  // gives "Sen" out of "Sender".
  EXPECT_EQ(a->GETBYTE(0), 'S');
  EXPECT_EQ(a->BUFFERWORD(fidorec::kOrigNetOff), 234);
  EXPECT_EQ(a->BUFFERNULLSTRING(0, 3), "Sen");
}

TEST_F(FidoArea, ReceivedMarkReachesTheDiskAndKeepsOtherBits) {
  Msg m;
  // The message starts with 0x0102. The received bit 0x0004 makes it 0x0106, and clearing that bit
  // must give 0x0102 again.
  m.attr = 0x0100 | 0x0002;
  m.text = "x\r";
  put_msg("1.msg", m);
  put_msg("2.msg", m);
  auto a = open_area();
  a->SEEKFIRST(1);
  a->MSGSTARTUP();
  a->SETRCVD(true);
  a->REWRITEHDR();
  EXPECT_TRUE(a->ISRCVD());
  a->SEEKNEXT();
  a->MSGSTARTUP();  // closes message 1: the mark is written back
  EXPECT_EQ(fido_fixture::get16(get("1.msg"), 186), 0x0106);
  a->SETRCVD(true);
  EXPECT_EQ(a->CLOSEMSGBASE(), 0);  // writes message 2 back at once
  EXPECT_EQ(fido_fixture::get16(get("2.msg"), 186), 0x0106);
  // An unchanged size shows that the header is patched in place and nothing is appended.
  EXPECT_EQ(get("2.msg").size(), fido_fixture::bytes(m).size());
  // Clearing works the same way.
  a->SEEKFIRST(1);
  a->MSGSTARTUP();
  a->SETRCVD(false);
  // Destroying the area writes the pending mark back too, without a call to CLOSEMSGBASE.
  a.reset();
  EXPECT_EQ(fido_fixture::get16(get("1.msg"), 186), 0x0102);
}

TEST_F(FidoArea, AFileShorterThanTheHeaderIsNotAMessage) {
  Msg m;
  m.from = "First";
  put_msg("1.msg", m);
  // 150 bytes is less than the 190-byte header and stops short of the attribute word at 186, so a
  // mark written back would make the file grow.
  std::string shortfile = fido_fixture::header(m).substr(0, 150);
  put("2.msg", shortfile);
  auto a = open_area();
  a->SEEKFIRST(1);
  a->MSGSTARTUP();
  EXPECT_EQ(a->GETFROM(), "First");
  a->SEEKNEXT();
  a->MSGSTARTUP();
  EXPECT_TRUE(a->ISDELETED());          // passed over, stays for the next run
  EXPECT_TRUE(a->GETFROM().empty());    // never the previous message's fields
  a->SETRCVD(true);                     // writes nothing
  EXPECT_EQ(a->CLOSEMSGBASE(), 0);
  EXPECT_EQ(get("2.msg"), shortfile);
}

TEST_F(FidoArea, AMessageRemovedAfterTheScanShowsNothingOfTheLastOne) {
  Msg m;
  m.from = "First";
  m.text = "one\r";
  put_msg("1.msg", m);
  put_msg("2.msg", m);
  auto a = open_area();
  a->SEEKFIRST(1);
  a->MSGSTARTUP();
  EXPECT_EQ(a->GETFROM(), "First");
  // The scan has already listed number 2, so SEEKNEXT still lands on it; the loss is noticed only
  // when MSGSTARTUP tries to load the message.
  fs::remove(dir_ / "2.msg");
  a->SEEKNEXT();
  a->MSGSTARTUP();
  EXPECT_TRUE(a->ISDELETED());
  EXPECT_TRUE(a->GETFROM().empty());
  EXPECT_EQ(a->GETCOST(), 0);
  EXPECT_EQ(lines(*a), Lines{""});
  EXPECT_FALSE(fs::exists(dir_ / "2.Msg"));  // never created again
}

TEST_F(FidoArea, AShortenedFileEndsTheText) {
  Msg m;
  m.text = std::string(10000, 'a') + "\r";
  put_msg("1.msg", m);
  auto a = open_area();
  a->SEEKFIRST(1);
  a->MSGSTARTUP();
  // Cuts the file while the message is open, leaving the header and 10 bytes of text. What the
  // first buffer already holds can still be read; the next fill finds nothing.
  fs::resize_file(dir_ / "1.msg", 200);
  a->MSGTXTSTARTUP();
  int n = 0;
  while (!a->EOM() && n < 1000) {
    a->GETSTRING(78);
    ++n;
  }
  EXPECT_TRUE(a->EOM());
  // All 10000 characters at width 78 would need at least 129 lines, so a count below 100 proves
  // that the reading stopped early.
  EXPECT_LT(n, 100);  // the lines of the first buffer, then the end
}

TEST_F(FidoArea, DeleteDropsTheNumberAndTheWalkGoesOn) {
  Msg m;
  for (const char* n : {"1.msg", "2.MSG", "3.msg"}) put_msg(n, m);
  auto a = open_area();
  a->SEEKFIRST(2);
  a->MSGSTARTUP();
  // Removes the file and the number but keeps the place in the walk, so SEEKNEXT goes on from 2 to
  // 3. The file is found although its extension is in upper case and that of its neighbours is
  // not.
  a->DELETEMSG();
  EXPECT_TRUE(a->ISDELETED());
  EXPECT_FALSE(a->MSGEXISTS(2));
  a->SEEKNEXT();
  EXPECT_EQ(a->GETMSGNUM(), 3);
  EXPECT_EQ(names(), (std::vector<std::string>{"1.msg", "3.msg"}));
  EXPECT_EQ(walk(*a), (std::vector<int32_t>{1, 3}));
}

TEST_F(FidoArea, SeekPriorAndSearch) {
  Msg m;
  m.to = "JOHN DOE";
  put_msg("2.msg", m);
  m.attr = 0x0004;
  put_msg("4.msg", m);  // received: passed over
  m.attr = 0;
  m.to = "Sysop";
  put_msg("6.msg", m);
  m.to = "john doe";
  put_msg("9.msg", m);
  auto a = open_area();
  a->SEEKFIRST(6);
  a->SEEKPRIOR();
  // SEEKPRIOR still stops at 4, a received message; the mark matters to the YOURS search, not to
  // the plain walk.
  EXPECT_EQ(a->GETMSGNUM(), 4);
  a->SEEKFIRST(2);
  a->SEEKPRIOR();
  EXPECT_FALSE(a->SEEKFOUND());
  // Stepping back again from before the first message must stay at "not found" and not wrap round
  // to the end.
  a->SEEKPRIOR();
  EXPECT_FALSE(a->SEEKFOUND());
  std::vector<int32_t> found;
  // Matches either name in the To field, ignoring case. Message 4 has a matching name but its
  // received bit is set, which leaves 2, 6 and 9.
  for (a->YOURSFIRST(Text("John Doe"), Text("sysop")); a->YOURSFOUND(); a->YOURSNEXT())
    found.push_back(a->GETMSGNUM());
  EXPECT_EQ(found, (std::vector<int32_t>{2, 6, 9}));
  EXPECT_EQ(a->GETHIGHACTIVEMSGNUM(), 9);
}

TEST_F(FidoArea, LastReadFile) {
  auto a = open_area();
  // Six bytes are three 16-bit entries, for users 0 to 2. User 3 lies past the end and reads as 0.
  // The file is put in place after the area was opened, so its values are fetched when asked for.
  put("LastRead", std::string(6, '\x05'));
  EXPECT_EQ(a->GETLASTREAD(3), 0);
  EXPECT_EQ(a->GETLASTREAD(1), 0x0505);
  a->SETLASTREAD(3, 17);
  // User 3's entry starts at byte 6. The file grows to 8 bytes, with 17 stored low byte first.
  EXPECT_EQ(get("LastRead"), std::string(6, '\x05') + std::string("\x11\0", 2));
  EXPECT_EQ(a->GETLASTREAD(3), 17);
  // Numbers the file cannot hold, and users far out, are refused.
  a->SETLASTREAD(3, 70000);
  a->SETLASTREAD(-1, 1);
  a->SETLASTREAD(1000000000, 1);
  // 70000 does not fit in 16 bits, and user 1000000000 would put the entry at byte 2000000000.
  // Neither call may change or lengthen the file.
  EXPECT_EQ(get("LastRead").size(), 8u);
  EXPECT_EQ(a->GETLASTREAD(3), 17);
  EXPECT_EQ(a->GETLASTREAD(-1), 0);
}

TEST_F(FidoArea, CreateMakesEveryLevel) {
  auto a = FIDOMSGOBJ::INIT();
  a->SETMSGPATH(path("x/y/z"));
  EXPECT_FALSE(a->MSGBASEEXISTS());
  EXPECT_EQ(a->CREATEMSGBASE(200, 10), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "x/y/z"));
  // Creating the area does not open it; the open is a separate step.
  EXPECT_EQ(a->OPENMSGBASE(), 0);
  EXPECT_EQ(a->GETSUBAREA(), 0);
}

// ---------------------------------------------------------------- writing


TEST_F(FidoArea, NumberingTakesTheHighestPlusOne) {
  auto a = open_area();
  EXPECT_EQ(a->GETHIGHMSGNUM(), 0);
  EXPECT_EQ(write_one(*a, "first"), 0);
  EXPECT_EQ(a->GETMSGNUM(), 1);
  EXPECT_EQ(names(), std::vector<std::string>{"1" + fido_fixture::kOurs});

  Msg m;
  put_msg("2.msg", m);
  put_msg("5.msg", m);
  // The two files were added behind the area's back. RESCAN brings them into its list, so the next
  // number is 5 + 1 = 6, and the gap at 3 and 4 is not filled.
  a->RESCAN();
  EXPECT_EQ(write_one(*a, "x"), 0);
  EXPECT_EQ(a->GETMSGNUM(), 6);
  // A written message becomes the current one, so this removes number 6. The highest is then 5
  // again and the next message reuses 6.
  a->DELETEMSG();
  EXPECT_EQ(write_one(*a, "y"), 0);
  EXPECT_EQ(a->GETMSGNUM(), 6);
  EXPECT_EQ(names(), (std::vector<std::string>{"1" + fido_fixture::kOurs, "2.msg", "5.msg", "6" + fido_fixture::kOurs}));
}

// The numbers a Linux tosser left are taken in any spelling, and the new
// files are spelt as it looks for them.
TEST_F(FidoArea, AnAreaOfLowerCaseNamesGetsTheNextNumbersInLowerCase) {
  Msg m;
  put_msg("1.msg", m);
  put_msg("3.msg", m);
  auto a = open_area();
  EXPECT_EQ(write_one(*a, "ours"), 0);
  EXPECT_EQ(write_one(*a, "ours too"), 0);
  EXPECT_EQ(a->GETMSGNUM(), 5);
  EXPECT_EQ(names(), (std::vector<std::string>{"1.msg", "3.msg", "4" + fido_fixture::kOurs, "5" + fido_fixture::kOurs}));
  // And an area of upper-case names: the numbers are free in no spelling.
  for (const std::string& n : names()) fs::remove(dir_ / n);
  put_msg("1.MSG", m);
  put_msg("4.MSG", m);
  // A new area is opened because the first one's list still describes the files just removed.
  auto b = open_area();
  EXPECT_EQ(write_one(*b, "ours"), 0);
  EXPECT_EQ(b->GETMSGNUM(), 5);
  EXPECT_EQ(names(), (std::vector<std::string>{"1.MSG", "4.MSG", "5" + fido_fixture::kOurs}));
}

TEST_F(FidoArea, NumbersTakenByAnotherProgramAreNeverReplaced) {
  Msg m;
  m.from = "Other";
  put_msg("1.msg", m);
  auto a = open_area();
  // Another program writes 2 and 3 after our scan.
  put_msg("2.msg", m);
  put_msg("3.msg", m);
  // By its own list the next number is 2. That name is taken, and so is 3, so the message ends up
  // as 4 and both files keep their bytes.
  EXPECT_EQ(write_one(*a, "ours"), 0);
  EXPECT_EQ(a->GETMSGNUM(), 4);
  EXPECT_EQ(get("2.msg"), fido_fixture::bytes(m));
  EXPECT_EQ(get("3.msg"), fido_fixture::bytes(m));
  EXPECT_TRUE(exists("4" + fido_fixture::kOurs));
}

TEST_F(FidoArea, NoNumberAbove31999) {
  Msg m;
  put_msg("31999.msg", m);
  auto a = open_area();
  // The next number would be 32000, which the walk does not accept, so the write is refused
  // instead of leaving a message that could not be found.
  EXPECT_EQ(write_one(*a, "too many"), kFidoNumbersExhausted);
  EXPECT_EQ(a->NUMBEROFMSGS(), 1);
  EXPECT_EQ(names(), std::vector<std::string>{"31999.msg"});  // no temporary file left
}

TEST_F(FidoArea, AFailedTemporaryFileIsAFailureAndMarksNothing) {
  auto a = FIDOMSGOBJ::INIT();
  a->SETMSGPATH(path("missing"));
  // The result is ignored on purpose: the directory does not exist, and the write that follows has
  // to report the failure itself.
  a->OPENMSGBASE();
  uint16_t rc = write_one(*a, "lost");
  EXPECT_NE(rc, 0);
  EXPECT_EQ(a->NUMBEROFMSGS(), 0);
  EXPECT_EQ(a->GETHIGHMSGNUM(), 0);
  EXPECT_FALSE(a->SEEKFOUND());
}

TEST_F(FidoArea, TemporaryFilesAreUnpredictableAndRemovedWhenAbandoned) {
  auto a = open_area();
  // The temporary file is created at once, in the area's own directory, so it is already there
  // before any text is written.
  a->STARTNEWMSG();
  std::vector<std::string> first = names();
  ASSERT_EQ(first.size(), 1u);
  // An unfinished message must not carry a message file's extension, or a scan could take it for a
  // finished one.
  EXPECT_EQ(first[0].find(".MSG"), std::string::npos);
  a->STARTNEWMSG();  // the unfinished one is discarded
  std::vector<std::string> second = names();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(first[0], second[0]);
  a.reset();  // DONE removes it too
  EXPECT_TRUE(names().empty());
}

TEST_F(FidoArea, NetmailKludgesAndHeaderBytes) {
  auto a = open_area();
  a->STARTNEWMSG();
  // The mail type comes before the addresses because the address setters write the kludge lines,
  // and only for netmail. SETDEST adds TOPT; SETORIG then adds FMPT and INTL, which needs both
  // addresses.
  a->SETMAILTYPE(qzmsgabs::MAILTYPE_NET);
  qzmsgabs::ADDRTYPE d{1, 23, 45, 6}, o{1, 67, 89, 2};
  a->SETDEST(d);
  a->SETORIG(o);
  // The name field is 36 bytes with its NUL, so 40 characters are cut to 35.
  a->SETFROM(Text(std::string(40, 'f')));
  a->SETTO(Text("Bob"));
  a->SETSUBJ(Text("Hi"));
  a->SETCOST(5);
  // The header keeps 16 bits of this number: 0x10007 is stored as 7.
  a->SETREFER(0x10007);
  a->SETSEEALSO(8);
  a->SETDATE(Text("12-31-99"));
  a->SETTIME(Text("23:59"));
  a->SETPRIV(true);
  a->SETKILLSENT(true);
  a->SETLOCAL(true);
  a->SETRETRCT(true);
  a->SETKILLSENT(false);
  a->DOSTRING(Text("Body"));
  ASSERT_EQ(a->WRITEMSG(), 0);
  std::string b = get("1" + fido_fixture::kOurs);
  EXPECT_EQ(b.substr(0, 36), std::string(35, 'f') + '\0');
  EXPECT_EQ(b.substr(36, 4), std::string("Bob\0", 4));
  EXPECT_EQ(b.substr(144, 20), std::string("31 Dec 99  23:59:00\0", 20));
  EXPECT_EQ(fido_fixture::get16(b, 166), 45);
  EXPECT_EQ(fido_fixture::get16(b, 168), 89);
  EXPECT_EQ(fido_fixture::get16(b, 170), 5);
  EXPECT_EQ(fido_fixture::get16(b, 172), 67);
  EXPECT_EQ(fido_fixture::get16(b, 174), 23);
  EXPECT_EQ(fido_fixture::get16(b, 184), 7);
  // 0x2101 is private 0x0001, local 0x0100 and the SETRETRCT bit 0x2000. The kill-sent bit was set
  // and then cleared, and must leave no trace.
  EXPECT_EQ(fido_fixture::get16(b, 186), 0x2101);
  EXPECT_EQ(fido_fixture::get16(b, 188), 8);
  DATETIME want{1999, 12, 31, 23, 59, 0};
  EXPECT_EQ(fido_fixture::get32(b, 176), qzdos::pack_time(want));
  EXPECT_NE(fido_fixture::get32(b, 180), 0u);
  EXPECT_EQ(b.substr(190), std::string("\x01TOPT 6\r\x01" "FMPT 2\r\x01INTL 1:23/45 1:67/89\rBody") + '\0');
}

TEST_F(FidoArea, EchomailHasNoKludgesAndAKludgeStartsALine) {
  auto a = open_area();
  a->STARTNEWMSG();
  a->SETMAILTYPE(qzmsgabs::MAILTYPE_ECHO);
  a->SETDEST(qzmsgabs::ADDRTYPE{1, 23, 45, 6});
  a->SETORIG(qzmsgabs::ADDRTYPE{1, 67, 89, 2});
  a->DOSTRING(Text("x"));
  ASSERT_EQ(a->WRITEMSG(), 0);
  std::string b = get("1" + fido_fixture::kOurs);
  // The net still goes into the header; only the kludge lines are left out, although both
  // addresses have a point.
  EXPECT_EQ(fido_fixture::get16(b, 174), 23);
  EXPECT_EQ(b.substr(190), std::string("x") + '\0');

  a->STARTNEWMSG();
  a->SETMAILTYPE(qzmsgabs::MAILTYPE_NET);
  a->DOSTRING(Text("text"));
  // The text so far ends in the middle of a line. A CR is put in before the kludge, since a
  // control line counts only at the start of a line.
  a->SETDEST(qzmsgabs::ADDRTYPE{2, 5020, 1, 3});
  ASSERT_EQ(a->WRITEMSG(), 0);
  EXPECT_EQ(get("2" + fido_fixture::kOurs).substr(190), std::string("text\r\x01TOPT 3\r") + '\0');
}

TEST_F(FidoArea, DateFieldForms) {
  struct Case { const char* date; const char* time; const char* field; DATETIME packed; };
  const Case cases[] = {
      {"01-05-99", "13:45", "05 Jan 99  13:45:00", {1999, 1, 5, 13, 45, 0}},
      {"02-28-79", "00:00", "28 Feb 79  00:00:00", {2079, 2, 28, 0, 0, 0}},
      {"03-01-80", "07:30", "01 Mar 80  07:30:00", {1980, 3, 1, 7, 30, 0}},
      {"13-01-05", "10:00", "01 ??? 05  10:00:00", {2005, 13, 1, 10, 0, 0}},
  };
  auto a = open_area();
  int n = 0;
  for (const Case& c : cases) {
    a->STARTNEWMSG();
    a->SETMAILTYPE(qzmsgabs::MAILTYPE_LOCAL);
    a->SETDATE(Text(c.date));
    a->SETTIME(Text(c.time));
    ASSERT_EQ(a->WRITEMSG(), 0);
    // The area starts empty and each write takes the highest number plus one, so the counter gives
    // the name of the file just written.
    std::string b = get(std::to_string(++n) + fido_fixture::kOurs);
    EXPECT_EQ(b.substr(144, 20), std::string(c.field) + '\0') << c.date;
    EXPECT_EQ(fido_fixture::get32(b, 176), qzdos::pack_time(c.packed)) << c.date;
  }
}

TEST_F(FidoArea, RoundTripAmongOtherProgramsMessages) {
  Msg m;
  m.from = "Tosser";
  m.to = "Sysop";
  m.subject = "Theirs";
  m.date = "Tue  5 Jan 99 13:45";
  m.text = "\x01INTL 2:5020/1 2:5020/2\rtheir text\r";
  put_msg("1.msg", m);
  put_msg("2.MSG", m);
  auto a = open_area();
  a->STARTNEWMSG();
  a->SETMAILTYPE(qzmsgabs::MAILTYPE_NET);
  qzmsgabs::ADDRTYPE d{2, 5020, 100, 7}, o{2, 5030, 200, 0};
  a->SETDEST(d);
  a->SETORIG(o);
  a->SETFROM(Text("Our Writer"));
  a->SETTO(Text("John"));
  a->SETSUBJ(Text("Ours"));
  a->SETCOST(3);
  a->SETREFER(1);
  a->SETSEEALSO(2);
  a->SETDATE(Text("03-05-26"));
  a->SETTIME(Text("09:07"));
  a->SETCRASH(true);
  a->SETFILEREQ(true);
  a->DOSTRINGLN(Text("line one"));
  a->DOSTRINGLN(Text("line two"));
  ASSERT_EQ(a->WRITEMSG(), 0);
  EXPECT_EQ(a->GETMSGNUM(), 3);

  // Reads through a second area object, so the values must come from the disk and not from the
  // writer's memory.
  auto r = open_area();
  EXPECT_EQ(walk(*r), (std::vector<int32_t>{1, 2, 3}));
  r->SEEKFIRST(3);
  r->MSGSTARTUP();
  EXPECT_FALSE(r->ISDELETED());
  EXPECT_EQ(r->GETFROM(), "Our Writer");
  EXPECT_EQ(r->GETTO(), "John");
  EXPECT_EQ(r->GETSUBJ(), "Ours");
  EXPECT_EQ(r->GETDATE(), "03-05-26");
  EXPECT_EQ(r->GETTIME(), "09:07");
  EXPECT_EQ(r->GETCOST(), 3);
  EXPECT_EQ(r->GETREFER(), 1);
  EXPECT_EQ(r->GETSEEALSO(), 2);
  EXPECT_TRUE(r->ISCRASH());
  EXPECT_TRUE(r->ISFILEREQ());
  EXPECT_FALSE(r->ISPRIV());
  qzmsgabs::ADDRTYPE rd, ro;
  r->GETDEST(rd);
  r->GETORIG(ro);
  EXPECT_EQ(rd.Zone, 2); EXPECT_EQ(rd.Net, 5020); EXPECT_EQ(rd.Node, 100); EXPECT_EQ(rd.Point, 7);
  EXPECT_EQ(ro.Zone, 2); EXPECT_EQ(ro.Net, 5030); EXPECT_EQ(ro.Node, 200); EXPECT_EQ(ro.Point, 0);
  // The kludges come first because the addresses were set before the text. There is no FMPT line,
  // since the origin's point is 0.
  EXPECT_EQ(lines(*r), (Lines{"\x01TOPT 7", "\x01INTL 2:5020/100 2:5030/200", "line one", "line two", ""}));
  // Theirs still read as before.
  r->SEEKFIRST(2);
  r->MSGSTARTUP();
  EXPECT_EQ(r->GETFROM(), "Tosser");
  EXPECT_EQ(lines(*r), (Lines{"\x01INTL 2:5020/1 2:5020/2", "their text", ""}));
  EXPECT_EQ(get("1.msg"), fido_fixture::bytes(m));
}

TEST_F(FidoArea, ALongMessageWrittenAcrossBufferFillsReadsBack) {
  auto a = open_area();
  a->STARTNEWMSG();
  a->SETMAILTYPE(qzmsgabs::MAILTYPE_NET);
  a->SETDEST(qzmsgabs::ADDRTYPE{2, 5020, 1, 0});
  Lines want;
  for (int i = 0; i < 600; ++i) {
    want.push_back("written line " + std::to_string(i));
    a->DOSTRINGLN(Text(want.back()));
    if (i == 300) a->SETSUBJ(Text("set in the middle"));  // the header, far behind the buffer
  }
  // With the text already written, the kludges land at its end, and the reader below must still
  // find zone 2 and point 4 there. A destination point of 0 gives no TOPT line.
  a->SETORIG(qzmsgabs::ADDRTYPE{2, 5030, 2, 4});  // its kludges at the end of the text
  a->SETPRIV(true);
  ASSERT_EQ(a->WRITEMSG(), 0);
  want.push_back("\x01" "FMPT 4");
  want.push_back("\x01INTL 2:5020/1 2:5030/2");
  want.push_back("");
  auto r = open_area();
  r->SEEKFIRST(1);
  r->MSGSTARTUP();
  EXPECT_EQ(r->GETSUBJ(), "set in the middle");
  EXPECT_TRUE(r->ISPRIV());
  qzmsgabs::ADDRTYPE o;
  r->GETORIG(o);
  EXPECT_EQ(o.Zone, 2);
  EXPECT_EQ(o.Point, 4);
  EXPECT_EQ(lines(*r), want);
}

TEST_F(FidoArea, FactoryGivesTheAbstractObject) {
  // From here on the calls go through the abstract interface alone, as in a caller that does not
  // know the area's format.
  qzmsgabs::ABSMSGPTR p = make_fido_msg_obj();
  ASSERT_TRUE(p);
  put_msg("4.msg", Msg());
  p->SETMSGPATH(dir_.string());
  EXPECT_EQ(p->OPENMSGBASE(), 0);
  p->SEEKFIRST(1);
  EXPECT_EQ(p->GETMSGNUM(), 4);
  p->MSGSTARTUP();
  EXPECT_EQ(p->GETNOKLUDGESTR(78), "");
  EXPECT_EQ(p->GETHIGHACTIVEMSGNUM(), 4);
}

TEST_F(FidoArea, OpenerKnowsTheLetterF) {
  qzmsgabs::ABSMSGPTR msg;
  EXPECT_FALSE(qzopen::OPENMSGAREA(msg, "F" + path("none")));
  // A failed open leaves the pointer null, so a caller can test either the result or the pointer.
  EXPECT_EQ(msg, nullptr);
  Msg m;
  m.text = "x\r";
  put_msg("3.msg", m);
  // The first character selects the format, in either case, and the rest is the path.
  ASSERT_TRUE(qzopen::OPENMSGAREA(msg, "f" + dir_.string()));
  ASSERT_NE(dynamic_cast<FIDOMSGOBJ*>(msg.get()), nullptr);
  msg->SEEKFIRST(1);
  msg->MSGSTARTUP();
  msg->SETRCVD(true);
  EXPECT_TRUE(qzopen::CLOSEMSGAREA(msg));  // the mark is written back by the close
  EXPECT_EQ(msg, nullptr);
  EXPECT_EQ(fido_fixture::get16(get("3.msg"), 186), 0x0004);
  // Open or create: the directory is made.
  ASSERT_TRUE(qzopen::OPENORCREATEMSGAREA(msg, "F" + path("new/area")));
  EXPECT_TRUE(fs::is_directory(dir_ / "new/area"));
  qzopen::CLOSEMSGAREA(msg);
}

}  // namespace
