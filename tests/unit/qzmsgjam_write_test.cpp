// The JAM object's writing side: new bases, messages with their exact bytes,
// the spill file of long texts, kludge lines, last-read records, the
// addressee search, stepping back, failures at every step of a write, and
// two processes writing into one base.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/iocode.h"
#include "helpers/qzfile.h"
#include "helpers/qzglobt.h"
#include "helpers/qzmisc.h"
#include "jam_faults.h"
#include "jam_fixture.h"
#include "msgbase/jamrec.h"
#include "msgbase/qzmsgjam.h"
#include "platform/platform.h"
#include "scratch_dir.h"

using namespace norvo;
using namespace norvo::qzmsgjam;
using jamfix::get32;
using jamfix::Faults;
using jamfix::FixedClock;

namespace {

// Writes message bases into a scratch directory through JAMMSGOBJ and checks them twice: as raw
// bytes at fixed offsets in the header, index, text and last-read files, and by reading them back
// with a fresh object. A message goes through STARTNEWMSG, the SET calls, the DO calls for its
// text and then WRITEMSG; a reader needs a seek and MSGSTARTUP before it asks for fields or text.
// Faults and the fixed clock are switched in by a ScopedEnv for the length of a block. The last
// test starts this same program again as a second writer, and the two meet through marker files.
class JamWrite : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    old_cwd_ = std::filesystem::current_path();
    // Changing directory has to wait until the base class has set up dir_. temp_files looks in
    // dir_ only, so a spill file made elsewhere would go unseen by the checks.
    std::filesystem::current_path(dir_);  // the spill file goes into the current directory
  }
  void TearDown() override {
    // Goes back before the base class cleans up, because Windows does not remove a directory that
    // is still a process's current one.
    std::filesystem::current_path(old_cwd_);
    // The delay is a global that the lock tests lower to 1 ms; without this the short value would
    // carry over into later tests.
    qzfile::g_try_delay_ms = qzfile::TRYDELAY;
    ScratchDir::TearDown();
  }
  std::string stem() const { return path("base"); }
  // The checks here are EXPECT and not ASSERT, since gtest's ASSERT macros can only be used in
  // functions returning void. The caller gets the object even when a step failed.
  std::unique_ptr<JAMMSGOBJ> create_open() {
    auto o = std::make_unique<JAMMSGOBJ>();
    o->SETMSGPATH(stem());
    EXPECT_EQ(o->CREATEMSGBASE(0, 0), 0);
    EXPECT_EQ(o->OPENMSGBASE(), 0);
    return o;
  }
  std::unique_ptr<JAMMSGOBJ> reopen() {
    auto o = std::make_unique<JAMMSGOBJ>();
    o->SETMSGPATH(stem());
    EXPECT_EQ(o->OPENMSGBASE(), 0);
    return o;
  }
  // Hands back WRITEMSG's result unchecked, so that the failure tests can compare it with the
  // error they provoke. Date, mail type and flags are left as STARTNEWMSG has them. The text is
  // fed as unsigned char so that bytes above 127 do not turn negative.
  static uint16_t write_plain(JAMMSGOBJ& o, const std::string& to, const std::string& text) {
    o.STARTNEWMSG();
    o.SETFROM(Text("Sender"));
    o.SETTO(Text(to));
    o.SETSUBJ(Text("Subject"));
    for (unsigned char c : text) o.DOCHAR(c);
    return o.WRITEMSG();
  }
  std::vector<std::string> temp_files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().extension() == ".tmp") out.push_back(e.path().string());
    return out;
  }
  // The text of the current message as the bytes handed out.
  static std::string text_of(JAMMSGOBJ& o) {
    // The caller must have called MSGSTARTUP for the message. What comes out is more than the
    // stored text: kludge lines kept as subfields are handed out in front of it.
    o.MSGTXTSTARTUP();
    std::string t;
    while (!o.EOM()) t += static_cast<char>(o.GETCHAR());
    return t;
  }
  std::filesystem::path old_cwd_;
  FixedClock clock_;
};

TEST_F(JamWrite, CreateMakesDirectoriesAndEmptyFiles) {
  // Fixes the time at 2026-03-05 14:30:10, which makes the creation date in the header
  // predictable.
  plat::ScopedEnv use(clock_);
  JAMMSGOBJ o;
  std::string sub = path("a") + "/b/base";
  o.SETMSGPATH(sub);
  EXPECT_FALSE(o.MSGBASEEXISTS());
  ASSERT_EQ(o.CREATEMSGBASE(200, 10), 0);
  EXPECT_TRUE(o.MSGBASEEXISTS());
  // Named as the programs that share the base look for it: on Linux the
  // extensions in the case of the base name.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "a" / "b")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
#ifdef _WIN32
  EXPECT_EQ(names, (std::vector<std::string>{"base.JDT", "base.JDX", "base.JHR", "base.JLR"}));
#else
  EXPECT_EQ(names, (std::vector<std::string>{"base.jdt", "base.jdx", "base.jhr", "base.jlr"}));
#endif
  std::string jhr = get("a/b/base.jhr");
  ASSERT_EQ(jhr.size(), 1024u);
  // The length is given because the signature's fourth byte is a NUL, at which a string built from
  // the bare literal would stop.
  EXPECT_EQ(jhr.substr(0, 4), std::string("JAM\0", 4));
  DATETIME dt{2026, 3, 5, 14, 30, 10};
  EXPECT_EQ(static_cast<int32_t>(get32(jhr, 4)), qzmisc::DTTOUNIXDATE(dt));
  EXPECT_EQ(get32(jhr, 8), 0u);
  EXPECT_EQ(get32(jhr, 12), 0u);
  EXPECT_EQ(get32(jhr, 16), 0xFFFFFFFFu);
  EXPECT_EQ(get32(jhr, 20), 1u);
  // 24 bytes of fields and 1000 zero bytes make up the 1024-byte file header, so the first message
  // header starts at offset 1024.
  EXPECT_EQ(jhr.substr(24), std::string(1000, '\0'));
  for (const char* ext : {".jlr", ".jdt", ".jdx"}) EXPECT_EQ(get(std::string("a/b/base") + ext), "") << ext;
  ASSERT_EQ(o.OPENMSGBASE(), 0);
  EXPECT_EQ(o.GETHIGHMSGNUM(), 0);
  EXPECT_EQ(o.NUMBEROFMSGS(), 0);
  // Seeking in an empty base is no error; it just finds nothing.
  o.SEEKFIRST(1);
  EXPECT_FALSE(o.SEEKFOUND());
}

// CREATEMSGBASE on an existing base must leave its header, index and text byte for byte as they
// are, here with a base number of 500 that a fresh header would reset to 1. It does add the
// missing last-read file, which jamfix::write does not make.
TEST_F(JamWrite, CreateOverAnExistingBaseKeepsItsHeader) {
  jamfix::Base b;
  b.base_num = 500;
  b.msgs = {jamfix::msg("A", "B", "S", "t\r")};
  auto f = jamfix::write(stem(), b);
  JAMMSGOBJ o;
  o.SETMSGPATH(stem());
  EXPECT_EQ(o.CREATEMSGBASE(0, 0), 0);
  EXPECT_EQ(get("base.jhr"), f.jhr);
  EXPECT_EQ(get("base.jdx"), f.jdx);
  EXPECT_EQ(get("base.jdt"), f.jdt);
  EXPECT_TRUE(exists("base.jlr"));
}

TEST_F(JamWrite, TwoMessagesWithTheirExactBytes) {
  plat::ScopedEnv use(clock_);
  auto o = create_open();
  o->STARTNEWMSG();
  // STARTNEWMSG presets date and time from the clock; the SETDATE and SETTIME below replace them.
  EXPECT_EQ(o->GETDATE(), Text("03-05-26"));
  EXPECT_EQ(o->GETTIME(), Text("14:30"));
  o->SETMAILTYPE(qzmsgabs::MAILTYPE_ECHO);
  o->SETFROM(Text("Vasya Pupkin"));
  o->SETTO(Text("All"));
  o->SETSUBJ(Text("Rules"));
  o->SETORIG(qzglobt::ADDRTYPE{2, 5020, 1, 0});
  o->SETDATE(Text("12-31-99"));
  o->SETTIME(Text("23:59"));
  o->SETPRIV(true);
  o->SETCOST(7);
  o->DOKLUDGELN(Text("\x01MSGID: 2:5020/1 1234abcd"));
  o->DOSTRINGLN(Text("AREA:SU.GENERAL"));
  // This text ends without a line end, so WRITEMSG adds CR LF: 15 + 1 for the first line, 5 for
  // this one and 2 more give the text length of 23 checked below.
  o->DOSTRING(Text("Hello"));
  ASSERT_EQ(o->WRITEMSG(), 0);
  ASSERT_EQ(write_plain(*o, "Sysop", "Second\r"), 0);
  o->CLOSEMSGBASE();

  std::string jhr = get("base.jhr"), jdx = get("base.jdx"), jdt = get("base.jdt");
  EXPECT_EQ(get32(jhr, 8), 2u);   // ModCounter
  EXPECT_EQ(get32(jhr, 12), 2u);  // ActiveMsgs
  EXPECT_EQ(jdt, "AREA:SU.GENERAL\rHello\r\nSecond\r");
  // Each index record is 8 bytes: the CRC of the lower-cased addressee, then the offset of the
  // message header. The header offset of message n, counted from 0, is therefore at n * 8 + 4.
  ASSERT_EQ(jdx.size(), 16u);
  EXPECT_EQ(get32(jdx, 0), jamfix::name_crc("all"));
  EXPECT_EQ(get32(jdx, 4), 1024u);
  EXPECT_EQ(get32(jdx, 8), jamfix::name_crc("sysop"));

  // The first header, field by field, and its subfields in their order.
  std::string subs;
  // Builds one subfield: a 16-bit kind, a 16-bit zero, the 32-bit data length and the data without
  // a terminator, 8 bytes of overhead in all.
  auto sub = [&](uint16_t lo, const std::string& d) {
    jamfix::append16(subs, lo);
    jamfix::append16(subs, 0);
    jamfix::append32(subs, static_cast<uint32_t>(d.size()));
    subs += d;
  };
  // The kludge comes first, ahead of addressee, sender, subject and origin, and is stored without
  // its ^A and tag.
  sub(4, "2:5020/1 1234abcd");
  sub(3, "All");
  sub(2, "Vasya Pupkin");
  sub(6, "Rules");
  sub(0, "2:5020/1");
  // The fixed part is 76 bytes, which is why the tests below look for the first subfield at header
  // offset + 76. In the same way offset 8 holds the subfield length, 36 the date written, 48 the
  // number, 52 the attributes, 60 the text offset and 64 the text length.
  std::string h;
  h += std::string("JAM\0", 4);
  jamfix::append16(h, 1);
  jamfix::append16(h, 0);
  jamfix::append32(h, static_cast<uint32_t>(subs.size()));
  jamfix::append32(h, 0);
  jamfix::append32(h, jamfix::name_crc("2:5020/1 1234abcd"));
  jamfix::append32(h, 0xFFFFFFFF);
  jamfix::append32(h, 0);
  jamfix::append32(h, 0);
  jamfix::append32(h, 0);
  // SETTIME gives hours and minutes only, so the seconds are 0, whereas the processing time two
  // fields on comes from the clock with its 10 seconds.
  jamfix::append32(h, static_cast<uint32_t>(qzmisc::DTTOUNIXDATE(DATETIME{1999, 12, 31, 23, 59, 0})));
  jamfix::append32(h, 0);
  jamfix::append32(h, static_cast<uint32_t>(qzmisc::DTTOUNIXDATE(DATETIME{2026, 3, 5, 14, 30, 10})));
  jamfix::append32(h, 1);
  // The high bit is the echo mail type, the low one the private flag. Only the mail type is still
  // there in the second message.
  jamfix::append32(h, 0x01000000 | 0x00000004);
  jamfix::append32(h, 0);
  jamfix::append32(h, 0);
  jamfix::append32(h, 23);  // the text, CR LF added
  jamfix::append32(h, 0xFFFFFFFF);
  jamfix::append32(h, 7);
  EXPECT_EQ(jhr.substr(1024, h.size() + subs.size()), h + subs);
  const uint32_t second = get32(jdx, 12);
  // Headers follow each other without padding. The five subfields take 5 * 8 + 45 = 85 bytes, so
  // the second header is at 1024 + 76 + 85 = 1185.
  EXPECT_EQ(second, 1024u + h.size() + subs.size());
  EXPECT_EQ(get32(jhr, second + 48), 2u);  // MsgNum
  EXPECT_EQ(get32(jhr, second + 60), 23u);  // TxtOffset
  EXPECT_EQ(get32(jhr, second + 52), 0x01000000u);  // the mail type stays for the next message

  // Our reader reads both back.
  auto r = reopen();
  r->SEEKFIRST(1);
  ASSERT_TRUE(r->SEEKFOUND());
  r->MSGSTARTUP();
  EXPECT_EQ(r->GETFROM(), Text("Vasya Pupkin"));
  EXPECT_EQ(r->GETTO(), Text("All"));
  EXPECT_EQ(r->GETSUBJ(), Text("Rules"));
  EXPECT_EQ(r->GETDATE(), Text("12-31-99"));
  EXPECT_EQ(r->GETTIME(), Text("23:59"));
  EXPECT_EQ(r->GETCOST(), 7);
  EXPECT_TRUE(r->ISPRIV());
  ADDRTYPE a;
  r->GETORIG(a);
  EXPECT_EQ(qzglobt::ADDRSTR(a), Text("2:5020/1"));
  // The MSGID line is not in the text file; the reader rebuilds it from its subfield, with ^A, tag
  // and CR, and puts it before the text.
  EXPECT_EQ(text_of(*r), "\x01MSGID: 2:5020/1 1234abcd\rAREA:SU.GENERAL\rHello\r\n");
  r->SEEKNEXT();
  r->MSGSTARTUP();
  EXPECT_EQ(r->GETMSGNUM(), 2);
  EXPECT_EQ(text_of(*r), "Second\r");
  EXPECT_EQ(r->NUMBEROFMSGS(), 2);
}

TEST_F(JamWrite, IntoABaseOfAnotherProgram) {
  // Lower-case names and a base number of its own; ours goes behind its
  // messages under the same names and both read back.
  jamfix::Base b;
  b.base_num = 77;
  b.mod = 12;
  b.msgs = {jamfix::msg("Tosser", "All", "Theirs", "their text\r")};
  b.msgs[0].subs.push_back({2001, "5020/1"});
  auto f = jamfix::write(stem(), b);
  auto o = reopen();
  ASSERT_EQ(write_plain(*o, "Sysop", "our text\r"), 0);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"base.jdt", "base.jdx", "base.jhr"}));
  // The first 8 bytes are signature and creation date. The counters after them change, from 12 to
  // 13 and from 1 to 2, and everything from offset 24 on must stay, as the new header is only
  // appended.
  EXPECT_EQ(get("base.jhr").substr(0, 8), f.jhr.substr(0, 8));
  EXPECT_EQ(get32(get("base.jhr"), 8), 13u);
  EXPECT_EQ(get32(get("base.jhr"), 12), 2u);
  EXPECT_EQ(get("base.jhr").substr(24, f.jhr.size() - 24), f.jhr.substr(24));
  auto r = reopen();
  r->SEEKFIRST(1);
  r->MSGSTARTUP();
  EXPECT_EQ(r->GETMSGNUM(), 77);
  EXPECT_EQ(r->GETFROM(), Text("Tosser"));
  EXPECT_EQ(text_of(*r), "\x01SEEN-BY: 5020/1\rtheir text\r");
  r->SEEKNEXT();
  r->MSGSTARTUP();
  // A number is the base number plus the position in the index: 77 + 1.
  EXPECT_EQ(r->GETMSGNUM(), 78);
  EXPECT_EQ(r->GETTO(), Text("Sysop"));
  EXPECT_EQ(text_of(*r), "our text\r");
}

// Two-digit years from 80 up belong to 1900, lower ones to 2000. The test also follows a file
// request in netmail, whose subject is stored under another subfield kind.
TEST_F(JamWrite, YearWindowAndNetmailAddresses) {
  plat::ScopedEnv use(clock_);
  auto o = create_open();
  struct Case {
    const char* date;
    uint16_t year;
  } cases[] = {{"01-02-37", 2037}, {"01-02-80", 1980}, {"01-02-00", 2000}};
  for (const auto& c : cases) {
    o->STARTNEWMSG();
    o->SETMAILTYPE(qzmsgabs::MAILTYPE_NET);
    o->SETTO(Text("Sysop"));
    o->SETDEST(qzglobt::ADDRTYPE{2, 5020, 2, 7});
    o->SETFILEREQ(true);
    o->SETSUBJ(Text("FILES"));
    o->SETDATE(Text(c.date));
    o->SETTIME(Text(" 9:05"));
    ASSERT_EQ(o->WRITEMSG(), 0);
  }
  auto r = reopen();
  r->SEEKFIRST(1);
  for (const auto& c : cases) {
    ASSERT_TRUE(r->SEEKFOUND());
    r->MSGSTARTUP();
    // Two digits read back cannot tell the century; the stored seconds are compared for that
    // further down, for 2037 and 2079.
    EXPECT_EQ(r->GETDATE(), Text(std::string(c.date))) << c.year;
    EXPECT_EQ(r->GETTIME(), Text(" 9:05"));
    EXPECT_EQ(r->GETSUBJ(), Text("FILES"));  // kind 11, read back with the request bit
    ADDRTYPE a;
    r->GETDEST(a);
    EXPECT_EQ(qzglobt::ADDRSTR(a), Text("2:5020/2.7"));
    r->GETORIG(a);
    // No origin was set, and the reader gives a zero address instead of keeping the one from an
    // earlier call.
    EXPECT_EQ(qzglobt::ADDRSTR(a), Text("0:0/0"));
    r->SEEKNEXT();
  }
  std::string jhr = get("base.jhr");
  // Netmail type and file request bit together.
  EXPECT_EQ(get32(jhr, 1024 + 52), 0x02000000u | 0x00001000u);
  EXPECT_EQ(static_cast<int32_t>(get32(jhr, 1024 + 36)), qzmisc::DTTOUNIXDATE(DATETIME{2037, 1, 2, 9, 5, 0}));
  // Year digits 79 stand for 2079, 80 for 1980.
  o->STARTNEWMSG();
  o->SETTO(Text("A"));
  o->SETDATE(Text("06-15-79"));
  o->SETTIME(Text("10:20"));
  ASSERT_EQ(o->WRITEMSG(), 0);
  jhr = get("base.jhr");
  // The fourth message, so record 3 of the index: its header offset is at 3 * 8 + 4 = 28.
  uint32_t at = get32(get("base.jdx"), 3 * 8 + 4);
  EXPECT_EQ(static_cast<int32_t>(get32(jhr, at + 36)), qzmisc::DTTOUNIXDATE(DATETIME{2079, 6, 15, 10, 20, 0}));
  // Subfields: addressee, subject as kind 11, destination; no sender, no origin.
  EXPECT_EQ(get32(jhr, 1024 + 76) & 0xFFFF, 3u);
  // Steps over the addressee, 8 bytes of subfield head and the 5 of "Sysop"; the next line steps
  // over "FILES" in the same way. The mask keeps the low 16 bits, the kind.
  EXPECT_EQ(get32(jhr, 1024 + 76 + 8 + 5) & 0xFFFF, 11u);
  EXPECT_EQ(get32(jhr, 1024 + 76 + 8 + 5 + 8 + 5) & 0xFFFF, 1u);
  EXPECT_EQ(get32(jhr, 1024 + 8), static_cast<uint32_t>(8 + 5 + 8 + 5 + 8 + 10));
}

TEST_F(JamWrite, LineEndAddedOnlyAfterAWrappedText) {
  auto o = create_open();
  ASSERT_EQ(write_plain(*o, "A", "ends in a letter"), 0);
  ASSERT_EQ(write_plain(*o, "A", "ends with CR\r"), 0);
  ASSERT_EQ(write_plain(*o, "A", "ends with LF\r\n"), 0);
  // Either CR or LF at the end counts as a line end. Only the first text grows, from 16 to 18
  // bytes.
  EXPECT_EQ(get("base.jdt"), "ends in a letter\r\nends with CR\rends with LF\r\n");
  std::string jhr = get("base.jhr"), jdx = get("base.jdx");
  EXPECT_EQ(get32(jhr, get32(jdx, 4) + 64), 18u);
  EXPECT_EQ(get32(jhr, get32(jdx, 12) + 64), 13u);
}

TEST_F(JamWrite, LongTextsGoThroughTheSpillFile) {
  auto o = create_open();
  // 4000 bytes is the most that stays in memory. This text hits the limit exactly and must not
  // open a spill file; the next one is a byte longer.
  std::string t4000(3999, 'a');
  t4000 += '\r';
  o->STARTNEWMSG();
  o->SETTO(Text("A"));
  for (unsigned char c : t4000) o->DOCHAR(c);
  EXPECT_TRUE(temp_files().empty());
  ASSERT_EQ(o->WRITEMSG(), 0);

  std::string t4001(4000, 'b');
  t4001 += '\r';
  o->STARTNEWMSG();
  o->SETTO(Text("A"));
  for (unsigned char c : t4001) o->DOCHAR(c);
  auto spills = temp_files();
  ASSERT_EQ(spills.size(), 1u);
  // 4001 bytes were handed over but only 4000 are in the file: the buffer is written out when a
  // further byte needs room, and that last byte is still in memory.
  EXPECT_EQ(std::filesystem::file_size(spills[0]), 4000u);
  ASSERT_EQ(o->WRITEMSG(), 0);
  EXPECT_TRUE(temp_files().empty());

  std::string big;
  for (int i = 0; big.size() < 20000; ++i) big += "line " + std::to_string(i) + "\r";
  ASSERT_EQ(write_plain(*o, "A", big), 0);
  // The texts lie end to end in the text file, with no sign of which of them went through the
  // spill file.
  EXPECT_EQ(get("base.jdt"), t4000 + t4001 + big);
  std::string jhr = get("base.jhr"), jdx = get("base.jdx");
  EXPECT_EQ(get32(jhr, get32(jdx, 12) + 64), 4001u);
  EXPECT_EQ(get32(jhr, get32(jdx, 20) + 64), static_cast<uint32_t>(big.size()));
  // Reading goes on with the same object.
  o->SEEKFIRST(3);
  o->MSGSTARTUP();
  EXPECT_EQ(text_of(*o), big);

  // An abandoned long message leaves no spill file behind.
  o->STARTNEWMSG();
  for (int i = 0; i < 9000; ++i) o->DOCHAR('x');
  EXPECT_EQ(temp_files().size(), 1u);
  // Starting over has to throw away the spill file of the message that was never written.
  o->STARTNEWMSG();
  EXPECT_TRUE(temp_files().empty());
  o->DOCHAR('y');
  // Destroying the object with a message still open must not leave a file either.
  o.reset();
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(JamWrite, AddresseeNamesAndTheirCrc) {
  auto o = create_open();
  std::string name70(70, 'N');
  ASSERT_EQ(write_plain(*o, name70, "x\r"), 0);
  ASSERT_EQ(write_plain(*o, "", "y\r"), 0);
  std::string jdx = get("base.jdx");
  // The name is cut to 65 characters first, and the CRC is taken of the cut name in lower case. If
  // the CRC covered the full 70, it would not match the addressee stored in the header.
  EXPECT_EQ(get32(jdx, 0), jamfix::name_crc(std::string(65, 'n')));
  // The CRC starts from all ones, so an empty name leaves 0xFFFFFFFF.
  EXPECT_EQ(get32(jdx, 8), 0xFFFFFFFFu);
  auto r = reopen();
  r->SEEKFIRST(1);
  r->MSGSTARTUP();
  EXPECT_EQ(r->GETTO(), Text(std::string(65, 'N')));
  r->SEEKNEXT();
  EXPECT_FALSE(r->SEEKFOUND());  // the empty addressee is passed over
  // Seeking skips the message without an addressee, yet the count still includes it.
  EXPECT_EQ(r->NUMBEROFMSGS(), 2);
}

TEST_F(JamWrite, KludgeLinesBecomeSubfields) {
  // Some of the literals below are split after "\x01" because a following F is a hex digit and
  // would be taken into the escape. Lines with a known tag lose ^A, tag and leading blank; unknown
  // ones are kept whole under kind 2000, without ^A and trailing blanks. A PID is cut to 40
  // characters.
  struct Case {
    std::string line;
    uint16_t kind;  // 0xFFFF: nothing stored
    std::string value;
  } cases[] = {
      {"\x01PID: " + std::string(60, 'p'), 7, std::string(40, 'p')},
      {"\x01MSGID: 2:5020/1 abcd", 4, "2:5020/1 abcd"},
      {"\x01MSGID:2:5020/1 abcd", 4, "2:5020/1 abcd"},
      {"\x01REPLY: 2:5020/2 1234", 5, "2:5020/2 1234"},
      {"\x01REPLY:2:5020/2 1234", 5, "2:5020/2 1234"},  // no first character lost
      {"\x01PATH: 5020/1 2", 2002, "5020/1 2"},
      {"\x01INTL 2:5020/2 2:5020/1", 0xFFFF, ""},
      {"\x01TOPT 7", 0xFFFF, ""},
      {"\x01" "FMPT 3", 0xFFFF, ""},
      {"\x01" "FLAGS DIR ", 2000, "FLAGS DIR"},
      {"\x01PIDGIN 1.0", 2000, "PIDGIN 1.0"},  // only "PID:" is a PID line
      {"TZUTC: 0300", 2000, "TZUTC: 0300"},
  };
  auto o = create_open();
  for (const auto& c : cases) {
    o->STARTNEWMSG();
    o->SETTO(Text("A"));
    o->DOKLUDGELN(Text(c.line));
    ASSERT_EQ(o->WRITEMSG(), 0);
  }
  std::string jhr = get("base.jhr"), jdx = get("base.jdx");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    uint32_t at = get32(jdx, i * 8 + 4);
    // The addressee "A" takes 8 + 1 = 9 bytes. As it comes last, what remains is the kludge's own
    // subfield, or 0 when the line was dropped.
    uint32_t len = get32(jhr, at + 8) - 9;  // the addressee comes last
    if (c.kind == 0xFFFF) {
      EXPECT_EQ(len, 0u) << c.line;
      continue;
    }
    ASSERT_EQ(len, 8 + c.value.size()) << c.line;
    EXPECT_EQ(get32(jhr, at + 76) & 0xFFFF, c.kind) << c.line;
    EXPECT_EQ(jhr.substr(at + 76 + 8, c.value.size()), c.value) << c.line;
    if (c.kind == 4) {
      // MSGID and REPLY are stored twice, as a subfield and as a CRC in the fixed header, at
      // offsets 16 and 20.
      EXPECT_EQ(get32(jhr, at + 16), jamfix::name_crc(c.value));
    }
    if (c.kind == 5) {
      EXPECT_EQ(get32(jhr, at + 20), jamfix::name_crc(c.value));
    }
  }
  // A FLAGS line comes back whole behind ^A.
  auto r = reopen();
  // Message 10 is the case at index 9, the FLAGS line. It has no text of its own, and no line end
  // is added to an empty text.
  r->SEEKFIRST(10);
  r->MSGSTARTUP();
  EXPECT_EQ(text_of(*r), "\x01" "FLAGS DIR\r");
}

// A subfield that does not fit is left out without an error, and WRITEMSG still returns 0. Smaller
// ones after it are still tried, which is how the addressee gets in at 3971 + 13 = 3984 bytes.
TEST_F(JamWrite, FullSubfieldAreaDropsLaterSubfields) {
  auto o = create_open();
  o->STARTNEWMSG();
  o->SETTO(Text("Sysop"));
  o->SETFROM(Text("Mister Sender"));
  for (int i = 0; i < 20; ++i) o->DOKLUDGELN(Text("X" + std::string(200, static_cast<char>('a' + i))));
  ASSERT_EQ(o->WRITEMSG(), 0);
  std::string jhr = get("base.jhr");
  // 19 lines of 8 + 201 bytes fit (3971); the 20th would pass 4000; then
  // the addressee (8 + 5) fits, the sender (8 + 13) would reach 4000.
  uint32_t len = get32(jhr, 1024 + 8);
  EXPECT_LT(len, 4000u);
  EXPECT_EQ(len, 19u * 209u + 13u);
  auto r = reopen();
  r->SEEKFIRST(1);
  r->MSGSTARTUP();
  EXPECT_EQ(r->GETTO(), Text("Sysop"));
  EXPECT_EQ(r->GETFROM(), Text(""));
}

TEST_F(JamWrite, LastReadRecords) {
  auto o = create_open();
  o->SETLASTREAD(7, 150);
  std::string want;
  // A record is four 32-bit values: the user twice, then the message number twice.
  for (uint32_t v : {7u, 7u, 150u, 150u}) jamfix::append32(want, v);
  EXPECT_EQ(get("base.jlr"), want);
  EXPECT_EQ(o->GETLASTREAD(7), 150);
  EXPECT_EQ(o->GETLASTREAD(8), 0);
  // A known user's record is changed in place, so the file stays at 16 bytes; the new user 9 below
  // adds a second record.
  o->SETLASTREAD(7, 160);
  want.clear();
  for (uint32_t v : {7u, 7u, 160u, 160u}) jamfix::append32(want, v);
  EXPECT_EQ(get("base.jlr"), want);
  o->SETLASTREAD(9, 5);
  EXPECT_EQ(get("base.jlr").size(), 32u);
  EXPECT_EQ(o->GETLASTREAD(9), 5);
  EXPECT_EQ(o->GETLASTREAD(7), 160);
  // Many users: found beyond the first block of 100 records.
  for (int u = 100; u < 250; ++u) o->SETLASTREAD(u, u * 2);
  // Users 7 and 9 and the 150 added here make 152 records, and user 249 has the last one, in the
  // second block.
  EXPECT_EQ(o->GETLASTREAD(249), 498);
  EXPECT_EQ(o->GETLASTREAD(7), 160);
  // A missing file is not created and stores nothing.
  std::filesystem::remove(path("base.jlr"));
  o->SETLASTREAD(7, 1);
  EXPECT_FALSE(exists("base.jlr"));
  EXPECT_EQ(o->GETLASTREAD(7), 0);
  EXPECT_EQ(o->last_error(), iocode::kIoFileNotFound);
}

TEST_F(JamWrite, SearchForMailToAUser) {
  auto o = create_open();
  ASSERT_EQ(write_plain(*o, "Vasya Pupkin", "1\r"), 0);
  ASSERT_EQ(write_plain(*o, "Somebody", "2\r"), 0);
  ASSERT_EQ(write_plain(*o, "VASYA PUPKIN", "3\r"), 0);
  ASSERT_EQ(write_plain(*o, "The Sysop", "4\r"), 0);
  ASSERT_EQ(write_plain(*o, std::string(40, 'L'), "5\r"), 0);
  // Message 3 is received already.
  o->SEEKFIRST(3);
  o->MSGSTARTUP();
  // Marking needs the header that MSGSTARTUP loaded, and reaches the disk only with REWRITEHDR.
  o->SETRCVD(true);
  o->REWRITEHDR();
  std::vector<int32_t> found;
  // Matches either of the two names without regard to case and passes over received mail: message
  // 3 fits the first name but is already marked, which leaves 1 and 4.
  for (o->YOURSFIRST(Text("vasya pupkin"), Text("the sysop")); o->YOURSFOUND(); o->YOURSNEXT()) {
    o->MSGSTARTUP();
    found.push_back(o->GETMSGNUM());
  }
  EXPECT_EQ(found, (std::vector<int32_t>{1, 4}));
  // Names longer than 35 characters are cut and never match.
  o->YOURSFIRST(Text(std::string(40, 'L')), Text(std::string(40, 'L')));
  EXPECT_FALSE(o->YOURSFOUND());
}

TEST_F(JamWrite, SeekPriorAndHighestActive) {
  jamfix::Base b;
  b.base_num = 10;
  for (int i = 0; i < 6; ++i) b.msgs.push_back(jamfix::msg("A", "B", "S", "t\r"));
  b.msgs[2].deleted_index = true;  // 12
  b.msgs[3].deleted_index = true;  // 13
  b.msgs[5].deleted_index = true;  // 15, the highest
  jamfix::write(stem(), b);
  auto o = reopen();
  EXPECT_EQ(o->GETHIGHACTIVEMSGNUM(), 14);
  o->SEEKFIRST(14);
  // From 14 the step back skips the deleted 13 and 12 and lands on 11.
  o->SEEKPRIOR();
  ASSERT_TRUE(o->SEEKFOUND());
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETMSGNUM(), 11);
  o->SEEKPRIOR();
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETMSGNUM(), 10);
  o->SEEKPRIOR();
  EXPECT_FALSE(o->SEEKFOUND());
  EXPECT_EQ(o->GETSUBAREA(), 0);
}

// A write that fails at any of its steps leaves every file as it was.
TEST_F(JamWrite, FailedStepsLeaveTheBaseAsItWas) {
  // The rows follow the order in which WRITEMSG writes: text, header, index record, counters. nth
  // counts the writes to one file from 0, so .jhr with 1 is the second write to that file, the
  // counters.
  struct Case {
    const char* ext;
    int nth;
    const char* what;
  } cases[] = {
      {".jdt", 0, "text"},
      {".jhr", 0, "header"},
      {".jdx", 0, "index record"},
      {".jhr", 1, "counters"},
  };
  {
    auto o = create_open();
    ASSERT_EQ(write_plain(*o, "First", "one\r"), 0);
  }
  const std::string jhr = get("base.jhr"), jdt = get("base.jdt"), jdx = get("base.jdx");
  for (const auto& c : cases) {
    // Declared outside the inner block so that the object outlives the fault and can be asked to
    // write again without it.
    std::unique_ptr<JAMMSGOBJ> o;
    Faults f;
    f.ext = c.ext;
    f.nth = c.nth;
    {
      plat::ScopedEnv use(f);
      o = reopen();
      EXPECT_EQ(write_plain(*o, "Second", std::string(300, 'z') + "\r"), iocode::kIoDiskFull) << c.what;
    }
    EXPECT_EQ(o->lock_count(), 0) << c.what;
    EXPECT_EQ(get("base.jhr"), jhr) << c.what;
    EXPECT_EQ(get("base.jdt"), jdt) << c.what;
    EXPECT_EQ(get("base.jdx"), jdx) << c.what;
    // The same message goes in once the fault is gone.
    EXPECT_EQ(o->WRITEMSG(), 0) << c.what;
    EXPECT_EQ(get32(get("base.jhr"), 12), 2u);
    // The object lets go of its files before they are put back to one message for the next case.
    o.reset();
    jamfix::save(stem() + ".jhr", jhr);
    jamfix::save(stem() + ".jdt", jdt);
    jamfix::save(stem() + ".jdx", jdx);
  }
}

TEST_F(JamWrite, SpillFileThatCannotBeMadeIsAFailure) {
  std::unique_ptr<JAMMSGOBJ> o;
  Faults f;
  f.fail_unique = true;
  {
    plat::ScopedEnv use(f);
    // Creating and opening must succeed under this fault, as only a spill file needs a unique
    // name.
    o = create_open();
  }
  const std::string jhr = get("base.jhr");
  {
    plat::ScopedEnv use(f);
    // 5000 characters pass the 4000-byte buffer. The spill file fails while the text is being fed,
    // and WRITEMSG is where that error comes out.
    EXPECT_EQ(write_plain(*o, "A", std::string(5000, 'q')), iocode::kIoAccessDenied);
  }
  EXPECT_EQ(get("base.jhr"), jhr);
  EXPECT_EQ(get("base.jdt"), "");
  EXPECT_EQ(get("base.jdx"), "");
  // A spill file that cannot be written: the same.
  Faults g;
  g.ext = ".tmp";
  g.nth = 0;
  {
    plat::ScopedEnv use(g);
    o->STARTNEWMSG();
    for (int i = 0; i < 5000; ++i) o->DOCHAR('q');
  }
  // The fault is already gone here, yet the write must still fail: part of the text was lost, and
  // the object remembers the error until STARTNEWMSG.
  EXPECT_EQ(o->WRITEMSG(), iocode::kIoDiskFull);
  EXPECT_EQ(get("base.jdt"), "");
  EXPECT_EQ(get("base.jhr"), jhr);
  o->STARTNEWMSG();
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(JamWrite, HeldLockWritesNothing) {
  auto o = create_open();
  const std::string jhr = get("base.jhr");
  // A second handle on the header file stands in for another program that holds the lock on its
  // first byte.
  qzfile::BlockFile g;
  ASSERT_TRUE(qzfile::SHOPENFILE(g, stem() + ".JHR"));
  ASSERT_EQ(qzfile::LOCKFILE(g, 0, 1), 0);
  // Keeps the retries for the held lock short; TearDown restores the normal delay.
  qzfile::g_try_delay_ms = 1;
  EXPECT_EQ(write_plain(*o, "A", "x\r"), kJamLockFailed);
  EXPECT_EQ(get("base.jhr"), jhr);
  EXPECT_EQ(get("base.jdt"), "");
  qzfile::UNLOCKFILE(g, 0, 1);
  // The refused message is still in the object and goes in once the lock is released.
  EXPECT_EQ(o->WRITEMSG(), 0);
}

// ------------------------------------------------- two writing processes
bool wait_for(const std::string& marker) {
  for (int waited = 0; waited < 60000; waited += 5) {
    if (std::filesystem::exists(marker)) return true;
    plat::sleep_ms(5);
  }
  return false;
}

void touch(const std::string& marker) {
  // The temporary stream is closed at the end of this statement, before the rename, which Windows
  // would refuse for an open file. The rename makes the marker appear in one step.
  std::ofstream(marker + ".part") << "";
  std::filesystem::rename(marker + ".part", marker);
}

constexpr int kEach = 1000;

// Run by both processes with different names. A failed ASSERT leaves only this function, so the
// child would still set its "done" marker; its output is discarded, and the parent notices the
// loss through the message counts.
void write_many(const std::string& stem, const std::string& who) {
  JAMMSGOBJ o;
  o.SETMSGPATH(stem);
  ASSERT_EQ(o.OPENMSGBASE(), 0);
  for (int i = 0; i < kEach; ++i) {
    o.STARTNEWMSG();
    o.SETTO(Text(who));
    o.SETFROM(Text(who));
    o.DOSTRINGLN(Text(who + " " + std::to_string(i)));
    // Some texts long enough for the spill file.
    if (i % 50 == 0)
      for (int k = 0; k < 4500; ++k) o.DOCHAR('.');
    ASSERT_EQ(o.WRITEMSG(), 0);
  }
  o.CLOSEMSGBASE();
}

// The body of the second process. The DISABLED_ prefix keeps it out of normal runs; the parent
// starts it by filter, with the base stem and the directory after --jam-writer.
TEST(JamWriterChild, DISABLED_Run) {
  const std::vector<std::string>& argv = ::testing::internal::GetArgvs();
  std::size_t i = 0;
  while (i < argv.size() && argv[i] != "--jam-writer") ++i;
  // Also fails when the flag is absent, since i then equals the size.
  ASSERT_LT(i + 2, argv.size());
  // A new process begins with the default delay, so the parent's setting does not reach it.
  qzfile::g_try_delay_ms = 1;
  std::filesystem::current_path(argv[i + 2]);
  touch(argv[i + 2] + "/started");
  write_many(argv[i + 1], "child");
  touch(argv[i + 2] + "/done");
}

TEST_F(JamWrite, TwoProcessesWritingAtOnce) {
  // The returned object is destroyed at once, which leaves an empty, closed base for both writers.
  create_open();
  std::string args = " --gtest_also_run_disabled_tests --gtest_filter=JamWriterChild.DISABLED_Run --jam-writer \"" +
                     stem() + "\" \"" + dir_.string() + "\"";
#ifdef _WIN32
  // start takes its first quoted argument as a window title, hence the empty one before the
  // program path.
  std::string cmd = "start \"\" /b \"" + plat::exe_path() + "\"" + args + " >NUL 2>&1";
#else
  std::string cmd = "\"" + plat::exe_path() + "\"" + args + " >/dev/null 2>&1 &";
#endif
  // The command runs in the background, so 0 only says that it was launched; the "started" marker
  // tells that the child is really running.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(wait_for(path("started")));
  qzfile::g_try_delay_ms = 1;
  write_many(stem(), "parent");
  ASSERT_TRUE(wait_for(path("done")));

  auto r = reopen();
  EXPECT_EQ(r->NUMBEROFMSGS(), 2 * kEach);
  EXPECT_EQ(r->GETHIGHMSGNUM(), 2 * kEach);
  // One step for each message: a smaller value would mean that one writer overwrote the other's
  // counters.
  EXPECT_EQ(get32(get("base.jhr"), 8), static_cast<uint32_t>(2 * kEach));
  std::set<std::string> texts;
  std::set<int32_t> nums;
  for (r->SEEKFIRST(1); r->SEEKFOUND(); r->SEEKNEXT()) {
    r->MSGSTARTUP();
    nums.insert(r->GETMSGNUM());
    r->MSGTXTSTARTUP();
    std::string first = r->GETSTRING(79).str();
    // The text begins with the writer's name, as does the addressee, so a header pointing at the
    // other process's text would show here.
    EXPECT_EQ(first.substr(0, r->GETTO().size()), r->GETTO().str());
    texts.insert(first);
  }
  // 2000 different numbers with lowest 1 and highest 2000 leave no gap and no duplicate.
  EXPECT_EQ(nums.size(), static_cast<std::size_t>(2 * kEach));
  EXPECT_EQ(*nums.begin(), 1);
  EXPECT_EQ(*nums.rbegin(), 2 * kEach);
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(2 * kEach));
  EXPECT_TRUE(temp_files().empty());
}

}  // namespace
