// The Ezycom area object: names, creation, the walk, headers, texts through
// the default line reader, marking received and deleting.
#include "msgbase/qzmsgezy.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/iocode.h"
#include "byte_packers.h"
#include "ezy_fixture.h"
#include "helpers/qzmisc_crc.h"
#include "msgbase/qzopen.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "scratch_dir.h"

using namespace norvo;
using namespace norvo::qzmsgezy;

namespace {

// Fixture for areas in a scratch directory. It builds the path form that the object expects, opens
// areas, and collects texts and directory listings for comparison.
class Ezycom : public ScratchDir {
 protected:
  std::string base() const { return dir_.string() + "/"; }
  // An area is named by four digits followed directly by the directory, so area 42 in /tmp/x
  // becomes "0042/tmp/x".
  std::string id(int area, const std::string& dir) const {
    char b[8];
    std::snprintf(b, sizeof b, "%04d", area);
    return std::string(b) + dir;
  }
  // Opens an area and checks the result against the code the test expects. The object is returned
  // after a failed open too, so that callers can look at its state.
  std::unique_ptr<EZYMSGOBJ> open_area(int area, uint16_t want = 0) {
    auto o = std::make_unique<EZYMSGOBJ>();
    o->SETMSGPATH(id(area, dir_.string()));
    EXPECT_EQ(o->OPENMSGBASE(), want);
    return o;
  }
  // Reads the whole text of the message last started up, beginning again from its start. The
  // string that reaches EOM is included, so a text ending in CR gives an empty last line.
  static std::vector<std::string> lines(EZYMSGOBJ& o, uint16_t width) {
    std::vector<std::string> out;
    o.MSGTXTSTARTUP();
    // The guard ends the loop if a reader never reaches EOM, so that the test fails instead of
    // hanging.
    for (int guard = 0; guard < 20000 && !o.EOM(); ++guard) out.push_back(o.GETSTRING(width).str());
    return out;
  }
  std::vector<std::string> listing(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir_ / sub)) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Ezycom, AreaFileNames) {
  EZYMSGOBJ o;
  o.SETMSGPATH("0250" + dir_.string());
  const std::string s(1, plat::path_sep());
  EXPECT_EQ(o.area(), 250);
  EXPECT_EQ(o.base_dir(), dir_.string() + s);
  // The directory number is the area's hundreds plus one: 250 gives 2 + 1 = 3, and area 5 gives 1.
  // The file names carry the full number in three digits.
  EXPECT_EQ(o.area_dir(), dir_.string() + s + "AREA3" + s);
  // Spelt as the programs that share the base look for the files: on Linux
  // in upper case, as the editor of the format writes them.
#ifdef _WIN32
  const std::string h = "MsgH", t = "MsgT";
#else
  const std::string h = "MSGH", t = "MSGT";
#endif
  EXPECT_EQ(o.header_name(), o.area_dir() + h + "250.BBS");
  EXPECT_EQ(o.text_name(), o.area_dir() + t + "250.BBS");
  // The number may also be padded with blanks to its four places, and a directory that already
  // ends in a separator does not get a second one.
  o.SETMSGPATH("5   " + dir_.string() + "/");
  EXPECT_EQ(o.area(), 5);
  EXPECT_EQ(o.header_name(), dir_.string() + "/AREA1" + s + h + "005.BBS");
}

TEST_F(Ezycom, EmptyAreaIsCreatedWithTheSharedFiles) {
  // The area directory has to be there before the open, which makes the files but not this
  // directory.
  std::filesystem::create_directories(dir_ / "AREA1");
  auto o = open_area(7);
  EXPECT_TRUE(o->is_open());
#ifdef _WIN32
  EXPECT_EQ(listing("AREA1"), (std::vector<std::string>{"MsgH007.BBS", "MsgT007.BBS"}));
  EXPECT_EQ(listing(), (std::vector<std::string>{"AREA1", "MsgCount.Bbs", "MsgExprt.Bbs", "MsgFast.Bbs"}));
#else
  EXPECT_EQ(listing("AREA1"), (std::vector<std::string>{"MSGH007.BBS", "MSGT007.BBS"}));
  EXPECT_EQ(listing(), (std::vector<std::string>{"AREA1", "MSGCOUNT.BBS", "MSGEXPRT.BBS", "MSGFAST.BBS"}));
#endif
  EXPECT_EQ(get("AREA1/MSGH007.BBS"), "");
  EXPECT_EQ(get("AREA1/MSGT007.BBS"), "");
  // This file has one byte per area and the count file has two, so 1024 and 2048 bytes both give
  // 1024 entries, all starting at zero.
  EXPECT_EQ(get("MSGEXPRT.BBS"), std::string(1024, '\0'));
  EXPECT_EQ(get("MSGCOUNT.BBS"), std::string(2048, '\0'));
  EXPECT_EQ(get("MSGFAST.BBS"), "");
  o->SEEKFIRST(1);
  EXPECT_FALSE(o->SEEKFOUND());
  EXPECT_EQ(o->GETHIGHMSGNUM(), 0);
  EXPECT_EQ(o->CLOSEMSGBASE(), 0);
  EXPECT_FALSE(o->is_open());
}

TEST_F(Ezycom, SharedFilesThatExistAreLeftAsTheyAre) {
  std::filesystem::create_directories(dir_ / "AREA1");
  // These contents are far from the sizes a fresh file gets, so a file that was recreated or
  // filled up would show at once.
  put("MSGEXPRT.BBS", "x");
  put("MSGCOUNT.BBS", "yy");
  put("MSGFAST.BBS", "12345678");
  open_area(3);
  EXPECT_EQ(listing(), (std::vector<std::string>{"AREA1", "MSGCOUNT.BBS", "MSGEXPRT.BBS", "MSGFAST.BBS"}));
  EXPECT_EQ(get("MSGEXPRT.BBS"), "x");
  EXPECT_EQ(get("MSGCOUNT.BBS"), "yy");
  EXPECT_EQ(get("MSGFAST.BBS"), "12345678");
}

TEST_F(Ezycom, MissingAreaDirectoryFailsTheOpen) {
  // Area 150 belongs in AREA2, which was not made. The open must report the missing path and must
  // not create the directory itself.
  auto o = open_area(150, iocode::kIoPathNotFound);
  EXPECT_FALSE(o->is_open());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "AREA2"));
}

TEST_F(Ezycom, AMissingHeaderFileNeverEmptiesTheTextFile) {
  std::filesystem::create_directories(dir_ / "AREA1");
  // A text file without its header file: the open has to make the header file anew but keep the
  // text, which cannot be recovered once it is cut.
  put("AREA1/MSGT009.BBS", "old text of other messages");
  auto o = open_area(9);
  EXPECT_EQ(get("AREA1/MSGT009.BBS"), "old text of other messages");
  EXPECT_EQ(get("AREA1/MsgH009.BBS"), "");
  // Exactly two files means that the existing text file was used and no second one was made under
  // another spelling.
  EXPECT_EQ(listing("AREA1").size(), 2u);
  // An explicit request to create the base must spare the old text as well.
  EXPECT_EQ(o->CREATEMSGBASE(0, 0), 0);
  EXPECT_EQ(get("AREA1/MSGT009.BBS"), "old text of other messages");
}

TEST_F(Ezycom, BindingRefusesAreasAndPathsItCannotServe) {
  struct Case { std::string path; uint16_t code; };
  const std::string d = dir_.string();
  const Case cases[] = {
      {"0000" + d, kEzyBadArea},
      {"1000" + d, kEzyBadArea},
      {"abcd" + d, kEzyBadArea},
      {"-001" + d, kEzyBadArea},
      {"", kEzyBadArea},
      {"0001" + d + "/" + std::string(120, 'x'), kEzyPathTooLong},
  };
  std::filesystem::create_directories(dir_ / "AREA1");
  for (const Case& c : cases) {
    EZYMSGOBJ o;
    // Setting the path returns nothing, so a bad area or an overlong path is remembered and
    // reported by the next open or create.
    o.SETMSGPATH(c.path);
    EXPECT_EQ(o.OPENMSGBASE(), c.code) << c.path;
    EXPECT_EQ(o.CREATEMSGBASE(0, 0), c.code) << c.path;
    EXPECT_FALSE(o.is_open());
  }
  // The refused calls must leave no trace, neither shared files in the base directory nor area
  // files below it.
  EXPECT_EQ(listing(), std::vector<std::string>{"AREA1"});
  EXPECT_TRUE(listing("AREA1").empty());
  EZYMSGOBJ o;
  o.SETMSGPATH("0999" + d);
  // 999 is the highest area accepted, and its hundreds plus one lead to AREA10.
  std::filesystem::create_directories(dir_ / "AREA10");
  EXPECT_EQ(o.OPENMSGBASE(), 0);
}

TEST_F(Ezycom, WalkCountsEveryRecordDeletedOnesIncluded) {
  std::vector<ezyfix::Msg> msgs(3);
  msgs[1].attr = 0x01;
  ezyfix::write(base(), 5, msgs);
  auto o = open_area(5);
  std::vector<int> nums;
  for (o->SEEKFIRST(1); o->SEEKFOUND(); o->SEEKNEXT()) {
    o->MSGSTARTUP();
    // A deleted message is recorded with a negative number, so one list shows both the order of
    // the walk and the deleted mark.
    nums.push_back(o->GETMSGNUM() * (o->ISDELETED() ? -1 : 1));
  }
  EXPECT_EQ(nums, (std::vector<int>{1, -2, 3}));
  EXPECT_EQ(o->GETMSGNUM(), 3);  // the last SEEKNEXT leaves the number
  EXPECT_EQ(o->NUMBEROFMSGS(), 3);
  EXPECT_EQ(o->GETHIGHMSGNUM(), 3);
  // The failed SEEKNEXT left the number at 3, so one step back gives 2. Two more steps pass
  // message 1 and end at 0 with nothing found.
  o->SEEKPRIOR();
  EXPECT_EQ(o->GETMSGNUM(), 2);
  o->SEEKPRIOR();
  o->SEEKPRIOR();
  EXPECT_FALSE(o->SEEKFOUND());
  EXPECT_EQ(o->GETMSGNUM(), 0);
  o->SEEKFIRST(3);
  EXPECT_TRUE(o->SEEKFOUND());
  o->SEEKFIRST(4);
  EXPECT_FALSE(o->SEEKFOUND());
  // No seek stands on a number below 1.
  for (int32_t n : {0, -5, INT32_MIN}) {
    o->SEEKFIRST(n);
    EXPECT_TRUE(o->SEEKFOUND()) << n;
    EXPECT_EQ(o->GETMSGNUM(), 1) << n;
  }
  // As a signed 32-bit number this location is -1. The next SEEKNEXT must come to message 1 and
  // not stop at 0.
  o->SETMSGLOC(0xFFFFFFFFu);
  o->SEEKNEXT();
  EXPECT_EQ(o->GETMSGNUM(), 1);
}

TEST_F(Ezycom, EmptyAreaHasNoMessageZero) {
  std::filesystem::create_directories(dir_ / "AREA1");
  auto o = open_area(1);
  // A start of 0 is raised to 1, and an empty area has no record 1 either, so nothing may be
  // found.
  o->SEEKFIRST(0);
  EXPECT_FALSE(o->SEEKFOUND());
  EXPECT_EQ(o->GETHIGHACTIVEMSGNUM(), 0);
}

TEST_F(Ezycom, HeaderFields) {
  ezyfix::Msg m;
  m.from = "Area Keeper";
  m.to = "All";
  m.subj = "Charter";
  m.attr = 0x08 | 0x40;
  // Five bits are set in the two attribute bytes, and five queries below must be true. The last
  // two must be false, which exposes a query that tests the wrong bit.
  m.netattr = 0x10 | 0x20 | 0x80;
  ezyfix::write(base(), 12, {m});
  auto o = open_area(12);
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETFROM().str(), "Area Keeper");
  EXPECT_EQ(o->GETTO().str(), "All");
  EXPECT_EQ(o->GETSUBJ().str(), "Charter");
  // The test sets no date, so this date and time and the addresses below come from the defaults of
  // ezyfix::Msg.
  EXPECT_EQ(o->GETDATE().str(), "03-05-26");
  EXPECT_EQ(o->GETTIME().str(), "14:05");
  EXPECT_TRUE(o->ISPRIV());
  EXPECT_TRUE(o->ISLOCAL());
  EXPECT_TRUE(o->ISFILEREQ());
  EXPECT_TRUE(o->ISREQRCT());
  EXPECT_TRUE(o->ISRETRCT());
  EXPECT_FALSE(o->ISREQAUD());
  EXPECT_FALSE(o->ISECHOED());
  qzmsgabs::ADDRTYPE a;
  o->GETORIG(a);
  EXPECT_EQ(a.Net, 5020);
  EXPECT_EQ(a.Node, 1);
  o->GETDEST(a);
  EXPECT_EQ(a.Node, 2);
  EXPECT_EQ(a.Point, 3);
  // The sub-area is the area number given when the base was opened.
  EXPECT_EQ(o->GETSUBAREA(), 12);
}

struct TextCase {
  const char* name;
  std::string text;
  // A length set here goes into the header instead of the real one, so a case can make the header
  // and the stored text disagree.
  int32_t len;  // ezyfix::Msg::kAuto: the text's own length
  std::vector<std::string> lines;
};

// The scratch fixture is already a test class, so the parameter is added through
// WithParamInterface and not through TestWithParam.
class EzycomText : public Ezycom, public ::testing::WithParamInterface<TextCase> {};

TEST_P(EzycomText, Lines) {
  const TextCase& c = GetParam();
  std::vector<ezyfix::Msg> msgs(2);
  // The text under test belongs to message 2, so a reader that ignored the start position in the
  // header would return this one.
  msgs[0].text = "first message\r";
  msgs[1].text = c.text;
  msgs[1].txt_len = c.len;
  ezyfix::write(base(), 1, msgs);
  auto o = open_area(1);
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  EXPECT_EQ(lines(*o, 10), c.lines);
  EXPECT_TRUE(o->EOM());
}

// A text ends at its NUL or at the header's length, whichever comes first: length 8 cuts
// "Hello\rWorld\r" to "Hello" and "Wo". A CR at the end adds an empty last line. Strings with a
// NUL inside state their length, for instance 13 for two words, two CRs and the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, EzycomText,
    ::testing::Values(
        TextCase{"EndsWithCr", std::string("Hello\rWorld\r\0", 13), ezyfix::Msg::kAuto, {"Hello", "World", ""}},
        TextCase{"EndsWithoutCr", "Hello\rWorld", ezyfix::Msg::kAuto, {"Hello", "World"}},
        TextCase{"NulEndsTheText", std::string("Hello\r\0World\r", 13), ezyfix::Msg::kAuto, {"Hello", ""}},
        TextCase{"LengthEndsTheText", "Hello\rWorld\r", 8, {"Hello", "Wo"}},
        TextCase{"Wrapped", "abcd efghij klm\r", ezyfix::Msg::kAuto, {"abcd ", "efghij ", "klm", ""}},
        TextCase{"EmptyText", std::string("\0", 1), ezyfix::Msg::kAuto, {""}},
        TextCase{"SoftEndsDropped", "a\nb\x8D" "c\r", ezyfix::Msg::kAuto, {"abc", ""}}),
    [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

TEST_F(Ezycom, TextIsReadWhole) {
  ezyfix::Msg m;
  m.text = std::string(20000, 'z');
  ezyfix::Msg ended = m;
  ended.text[100] = '\0';  // the text ends at its NUL
  ezyfix::write(base(), 1, {m, ended});
  auto o = open_area(1);
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->MSGTXTSTARTUP();
  std::size_t n = 0;
  while (o->GETCHAR() != 0) ++n;
  // 20000 bytes must arrive without loss, and reaching the end is not an error.
  EXPECT_EQ(n, 20000u);
  EXPECT_TRUE(o->EOM());
  EXPECT_EQ(o->last_result(), 0);
  // The 16-bit target reads 16000 bytes: a text whose end lies beyond them
  // is not read there; one that ends within them is.
  set_profile_for_tests(Target::Dpmi16);
  o->MSGTXTSTARTUP();
  // A text too long for this target is refused as a whole. A silent cut at 16000 bytes would look
  // like a complete message.
  EXPECT_EQ(o->last_result(), iocode::kIoOutOfMemory);
  EXPECT_EQ(o->GETCHAR(), 0);
  EXPECT_TRUE(o->EOM());
  o->SEEKNEXT();
  o->MSGSTARTUP();
  o->MSGTXTSTARTUP();
  EXPECT_EQ(o->last_result(), 0);
  // This text has the same stored size, but its NUL stands at byte 100, so it fits and comes back
  // as one line of 100 letters.
  EXPECT_EQ(lines(*o, 200), (std::vector<std::string>{std::string(100, 'z')}));
  // The chosen target outlives this test's objects, so it is set back here for the tests that
  // follow.
  set_profile_for_tests(Target::Win32);
}

TEST_F(Ezycom, TextStartOutsideTheTextFileGivesNoText) {
  std::vector<ezyfix::Msg> msgs(3);
  msgs[0].text = "Good\r";
  msgs[1].text = "";
  // One start lies far beyond the end of the text file and the next one, -5, before its beginning;
  // both must be caught before any read.
  msgs[1].txt_start = 100000;
  msgs[1].txt_len = 10;
  msgs[2].txt_start = -5;
  msgs[2].txt_len = 10;
  ezyfix::write(base(), 1, msgs);
  auto o = open_area(1);
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->MSGTXTSTARTUP();
  // Reading one letter leaves "ood" unread in memory. The failing messages below must discard it,
  // or they would show text from message 1.
  EXPECT_EQ(o->GETCHAR(), 'G');
  for (int n : {2, 3}) {
    o->SEEKFIRST(n);
    o->MSGSTARTUP();
    o->MSGTXTSTARTUP();
    EXPECT_EQ(o->error(), kEzyTextOutside);
    EXPECT_TRUE(o->EOM());
    EXPECT_EQ(o->GETCHAR(), 0);  // nothing of the message read before
    EXPECT_EQ(o->GETSTRING(70).str(), "");
  }
}

TEST_F(Ezycom, ReceivedAndDeletedChangeOneByteOfOneRecord) {
  std::vector<ezyfix::Msg> msgs(3);
  msgs[1].text = "text\r";
  ezyfix::write(base(), 1, msgs);
  const std::string hdr0 = get("AREA1/MSGH001.BBS"), txt0 = get("AREA1/MSGT001.BBS");
  auto o = open_area(1);
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  o->SETRCVD(true);
  o->REWRITEHDR();
  std::string hdr1 = get("AREA1/MSGH001.BBS");
  for (std::size_t k = 0; k < hdr0.size(); ++k) {
    // Records are 186 bytes long and the attribute is at byte 30, so message 2 has it at 216.
    // Comparing every other byte proves that nothing else was rewritten.
    if (k == 186 + 30) EXPECT_EQ(hdr1[k], 0x10);
    else EXPECT_EQ(hdr1[k], hdr0[k]) << k;
  }
  o->DELETEMSG();
  hdr1 = get("AREA1/MSGH001.BBS");
  for (std::size_t k = 0; k < hdr0.size(); ++k) {
    // The deleted bit 0x01 joins the received bit 0x10 from before, giving 0x11.
    if (k == 186 + 30) EXPECT_EQ(hdr1[k], 0x11);
    else EXPECT_EQ(hdr1[k], hdr0[k]) << k;
  }
  // Deleting just marks the header; the text file keeps its bytes.
  EXPECT_EQ(get("AREA1/MSGT001.BBS"), txt0);
  // The deleted message is still walked.
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  EXPECT_TRUE(o->ISDELETED());
}

TEST_F(Ezycom, AHeaderThatWasNotReadIsNeverWrittenBack) {
  std::vector<ezyfix::Msg> msgs(2);
  ezyfix::write(base(), 1, msgs);
  const std::string hdr0 = get("AREA1/MSGH001.BBS");
  auto o = open_area(1);
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  // The position moves to 2 without a new MSGSTARTUP. Writing now would put the header of message
  // 1 over record 2, so the rewrite must report kEzyNoHeader and the delete must leave the file
  // alone.
  o->SETMSGLOC(2);  // message 1 stays in memory
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_EQ(o->error(), kEzyNoHeader);
  o->DELETEMSG();
  o->SETMSGLOC(9);  // outside the records: nothing happens
  o->MSGSTARTUP();
  o->REWRITEHDR();
  EXPECT_EQ(get("AREA1/MSGH001.BBS"), hdr0);
}

TEST_F(Ezycom, NameSearch) {
  std::vector<ezyfix::Msg> msgs(6);
  const char* to[] = {"Sysop", "All", "SYSOP", "Joe", "sysop", "Bob"};
  for (int k = 0; k < 6; ++k) msgs[k].to = to[k];
  msgs[2].attr = 0x10;  // received
  msgs[4].attr = 0x01;  // deleted: still found
  ezyfix::write(base(), 1, msgs);
  auto o = open_area(1);
  std::vector<int> found;
  // Both names are compared ignoring case. Message 3 fits but is already received and is passed
  // over, while 1, 4 and 5 are found.
  for (o->YOURSFIRST("SysOp", "joe"); o->YOURSFOUND(); o->YOURSNEXT()) found.push_back(o->GETMSGNUM());
  EXPECT_EQ(found, (std::vector<int>{1, 4, 5}));
}

TEST_F(Ezycom, TheOpenerKnowsTheLetterE) {
  ezyfix::write(base(), 42, {ezyfix::Msg()});
  qzmsgabs::ABSMSGPTR msg;
  // The first letter picks the format, in either case, and the rest is the area path as SETMSGPATH
  // takes it.
  ASSERT_TRUE(qzopen::OPENMSGAREA(msg, "e" + id(42, dir_.string())));
  // The pointer has the general message type, so the cast is what proves that an Ezycom object was
  // made.
  EXPECT_NE(dynamic_cast<EZYMSGOBJ*>(msg.get()), nullptr);
  msg->SEEKFIRST(1);
  EXPECT_TRUE(msg->SEEKFOUND());
  EXPECT_TRUE(qzopen::CLOSEMSGAREA(msg));
  EXPECT_FALSE(qzopen::OPENMSGAREA(msg, "E0000" + dir_.string()));
  // After a failed open the caller holds a null pointer and has nothing to close.
  EXPECT_EQ(msg, nullptr);
}

}  // namespace

namespace {

TEST_F(Ezycom, TextsOfManyMessagesComeRightAcrossReadAheadBorders) {
  std::vector<ezyfix::Msg> msgs(150);
  for (int k = 0; k < 150; ++k)
    msgs[k].text = "Message " + std::to_string(k) + "\r" + std::string(400 + k, static_cast<char>('a' + k % 26)) +
                   std::string("\r\0", 2);
  // The letter runs alone come to more than 71000 bytes. Their lengths grow by one per message and
  // neighbours use different letters, so a wrong start or length shows in the text.
  ezyfix::write(base(), 1, msgs);
  auto o = open_area(1);
  int k = 0;
  for (o->SEEKFIRST(1); o->SEEKFOUND(); o->SEEKNEXT(), ++k) {
    o->MSGSTARTUP();
    std::vector<std::string> got = lines(*o, 255);
    ASSERT_GE(got.size(), 3u) << k;
    EXPECT_EQ(got[0], "Message " + std::to_string(k));
    // Each run has at least 400 letters and is cut at 255, so the pieces are joined again before
    // they are compared.
    std::string rest;
    for (std::size_t i = 1; i < got.size(); ++i) rest += got[i];
    EXPECT_EQ(rest, std::string(400 + k, static_cast<char>('a' + k % 26)));
  }
  EXPECT_EQ(k, 150);
}

}  // namespace

namespace {

using byte_packers::get32;

TEST_F(Ezycom, WrittenMessagesGoToTheAreaAndTheSharedFiles) {
  std::filesystem::create_directories(dir_ / "AREA1");
  auto o = open_area(17);
  o->STARTNEWMSG();
  o->SETMAILTYPE(qzmsgabs::MAILTYPE_ECHO);
  o->SETECHO(true);
  o->SETTO("Sysop");
  o->SETFROM("Area Keeper");
  o->SETSUBJ("Rules");
  o->SETDATE("12-31-99");
  o->SETTIME("23:59");
  o->DOSTRING("Hello");
  ASSERT_EQ(o->WRITEMSG(), 0);
  EXPECT_EQ(o->GETMSGNUM(), 1);
  // The text was given without a line end. Writing adds a CR and a NUL, so "Hello" takes 7 bytes,
  // the length checked in the header below.
  EXPECT_EQ(get("AREA1/MSGT017.BBS"), std::string("Hello\r\0", 7));
  std::string hdr = get("AREA1/MSGH017.BBS");
  ASSERT_EQ(hdr.size(), 186u);
  EXPECT_EQ(get32(hdr, 4), 0u);
  EXPECT_EQ(get32(hdr, 8), 7u);
  EXPECT_EQ(static_cast<unsigned char>(hdr[30]), 0x20);
  // The packed date counts years from 1980, so 1999 is stored as 19, followed by month 12, day 31,
  // hour 23 and minute 59, with the seconds left at 0.
  EXPECT_EQ(get32(hdr, 33), (19u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5));
  EXPECT_EQ(get32(hdr, 37), get32(hdr, 33));
  std::string fast = get("MSGFAST.BBS");
  ASSERT_EQ(fast.size(), 8u);
  // The checksum is taken over the name in capitals, so a search by name does not depend on how
  // the sender spelt it.
  EXPECT_EQ(get32(fast, 0), qzmisc::STRCRC("SYSOP"));
  // The entry ends with two 16-bit numbers, low byte first: area 0x11 = 17 and message 1.
  EXPECT_EQ(fast.substr(4), std::string("\x11\x00\x01\x00", 4));
  // Areas count from 1 and entries from 0, so area 17 has byte 16 here and the two bytes from 32
  // in the count file.
  EXPECT_EQ(get("MSGEXPRT.BBS")[16], 1);
  EXPECT_EQ(get("MSGCOUNT.BBS").substr(32, 2), std::string("\x01\x00", 2));

  // An empty text, received, local mail, in 2005: one NUL, no fast entry.
  o->STARTNEWMSG();
  o->SETRCVD(true);
  o->SETDATE("01-01-05");
  ASSERT_EQ(o->WRITEMSG(), 0);
  EXPECT_EQ(o->GETMSGNUM(), 2);
  hdr = get("AREA1/MSGH017.BBS");
  // The second record starts at byte 186. Its text begins at 7, right behind the first one, and is
  // 1 byte long, the NUL alone.
  EXPECT_EQ(get32(hdr, 186 + 4), 7u);
  EXPECT_EQ(get32(hdr, 186 + 8), 1u);
  // The year sits above bit 25, and 2005 - 1980 = 25.
  EXPECT_EQ(get32(hdr, 186 + 33) >> 25, 25u);
  EXPECT_EQ(get("MSGFAST.BBS").size(), 8u);
  EXPECT_EQ(get("MSGCOUNT.BBS").substr(32, 2), std::string("\x02\x00", 2));
  // Our reader reads both back.
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETTO().str(), "Sysop");
  EXPECT_EQ(o->GETDATE().str(), "12-31-99");
  EXPECT_EQ(o->GETTIME().str(), "23:59");
  EXPECT_EQ(lines(*o, 70), (std::vector<std::string>{"Hello", ""}));
  o->SEEKNEXT();
  o->MSGSTARTUP();
  EXPECT_TRUE(o->ISRCVD());
  EXPECT_EQ(lines(*o, 70), (std::vector<std::string>{""}));
}

TEST_F(Ezycom, LastReadNeedsARecordSize) {
  std::filesystem::create_directories(dir_ / "AREA1");
  auto o = open_area(17);
  // The path and record size are globals shared by all area objects, so the end of the test has to
  // reset them.
  EZLASTPATH = dir_.string();
  put("LastComb.Bbs", std::string(100, '\0'));
  EZLASTRECSIZE = 0;
  // With record size 0, every user's record would start at the same byte, so the write is refused
  // and the file stays as it was.
  o->SETLASTREAD(0, 5);
  EXPECT_EQ(o->error(), kEzyNoRecordSize);
  EXPECT_EQ(get("LastComb.Bbs"), std::string(100, '\0'));
  EZLASTRECSIZE = 40;
  o->SETLASTREAD(0, 5);
  EXPECT_EQ(o->error(), 0);
  // The number is stored one higher, 5 as 6, and GETLASTREAD takes the one off again.
  EXPECT_EQ(get("LastComb.Bbs").substr(36, 2), std::string("\x06\x00", 2));  // area 17 at byte 36
  EXPECT_EQ(o->GETLASTREAD(0), 5);
  EXPECT_EQ(o->GETLASTREAD(1), -1);  // past the end: nothing read
  // A record number this large, times 40 bytes, goes beyond 32 bits. The call must refuse it
  // instead of wrapping to another user's record or growing the file.
  o->SETLASTREAD(0x7FFFFFFF, 1);
  EXPECT_EQ(o->error(), kEzyLastReadRange);
  EXPECT_EQ(get("LastComb.Bbs").size(), 100u);
  EZLASTPATH.clear();
  EZLASTRECSIZE = 0;
}

}  // namespace

using namespace norvo::ezyrec;

// Other programs change the same area while we walk it: a header goes back
// from the record as it is on disk at that moment, with only our change in it.
namespace {

// Fixture for an area with three messages that someone else changes while our object holds a
// header it read earlier.
class EzycomShared : public Ezycom {
 protected:
  void SetUp() override {
    // The base set-up comes first because the area is written into the scratch directory it
    // prepares.
    Ezycom::SetUp();
    std::vector<ezyfix::Msg> msgs(3);
    for (int k = 0; k < 3; ++k) msgs[k].text = "text " + std::to_string(k) + "\r";
    msgs[1].from = "Second Sender";
    ezyfix::write(base(), 1, msgs);
  }
  std::string hdr_file() const { return "AREA1/MSGH001.BBS"; }
  // Our object with message 2 read (from the read-ahead window).
  std::unique_ptr<EZYMSGOBJ> ours() {
    auto o = open_area(1);
    o->SEEKFIRST(1);
    o->MSGSTARTUP();
    o->SEEKNEXT();
    o->MSGSTARTUP();
    EXPECT_EQ(o->GETFROM().str(), "Second Sender");
    return o;
  }
  // Another program changes record `num` in place.
  void patch(int num, std::size_t off, const std::string& bytes) {
    // Messages count from 1, so record 2 begins at byte 186, and `off` is the place inside the
    // record. The replaced stretch is as long as the new bytes, which keeps the file size.
    std::string h = get(hdr_file());
    h.replace(static_cast<std::size_t>(num - 1) * 186 + off, bytes.size(), bytes);
    // The stream is a temporary and closes at the end of the statement, so the change is on disk
    // before the next call reads it.
    std::ofstream(dir_ / hdr_file(), std::ios::binary) << h;
  }
};

TEST_F(EzycomShared, AnotherProgramsChangeSurvivesOurReceivedMark) {
  auto o = ours();
  // Another object stands for another program: it marks the message private
  // and changes its cost after our read-ahead.
  auto other = open_area(1);
  // From here on, the header our object holds is out of date. Writing it back whole would undo the
  // private mark and the cost.
  other->SEEKFIRST(2);
  other->MSGSTARTUP();
  other->SETPRIV(true);
  other->SETCOST(77);
  other->REWRITEHDR();
  ASSERT_EQ(other->error(), 0);
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_EQ(o->error(), 0);
  const std::string h = get(hdr_file());
  // Both marks must be there: theirs from the disk and ours added on top.
  EXPECT_EQ(static_cast<unsigned char>(h[186 + 30]), kAttrPrivate | kAttrReceived);
  EXPECT_EQ(static_cast<unsigned char>(h[186 + 28]), 77);
  // What we hold is what the file holds.
  EXPECT_TRUE(o->ISPRIV());
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  EXPECT_TRUE(o->ISPRIV() && o->ISRCVD());
}

TEST_F(EzycomShared, DeletingKeepsAReceivedMarkMadeMeanwhileAndClearingOnlyClearsOurBit) {
  auto o = ours();
  auto other = open_area(1);
  other->SEEKFIRST(2);
  other->MSGSTARTUP();
  other->SETRCVD(true);
  other->REWRITEHDR();
  // Our copy does not have the received mark. Deleting must add its own bit to the byte on disk,
  // not to the one in memory.
  o->DELETEMSG();
  EXPECT_EQ(o->error(), 0);
  EXPECT_EQ(static_cast<unsigned char>(get(hdr_file())[186 + 30]), kAttrDeleted | kAttrReceived);
  // A bit we clear is cleared, one they set stays.
  patch(2, 31, std::string(1, static_cast<char>(kNetCrash)));
  // Clearing a bit has to be carried over as a change too: our deleted bit goes, while the
  // received bit and the crash bit that was set meanwhile stay.
  o->SETMSGATTR(kAttrDeleted, false);
  o->REWRITEHDR();
  const std::string h = get(hdr_file());
  EXPECT_EQ(static_cast<unsigned char>(h[186 + 30]), kAttrReceived);
  EXPECT_EQ(static_cast<unsigned char>(h[186 + 31]), kNetCrash);
}

// A field that tells one message from another: its place in the record and the bytes that change
// it.
struct Replacement {
  const char* what;
  std::size_t off;
  std::string bytes;
};

// Runs the same check once per identifying field, on top of the shared area.
class EzycomReplaced : public EzycomShared, public ::testing::WithParamInterface<Replacement> {};

TEST_P(EzycomReplaced, ARecordHoldingAnotherMessageNowIsNotWritten) {
  auto o = ours();
  patch(2, GetParam().off, GetParam().bytes);
  // The snapshot is taken after the other program's change, so it shows whether our refused writes
  // touched the new message.
  const std::string before = get(hdr_file());
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_EQ(o->error(), kEzyNoHeader);
  // Deleting must be refused as well, or it would remove a message the user has never seen.
  o->DELETEMSG();
  EXPECT_EQ(get(hdr_file()), before);
  // Read again, the new message is what we get, and it can be marked.
  o->MSGSTARTUP();
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_EQ(o->error(), 0);
  EXPECT_EQ(static_cast<unsigned char>(get(hdr_file())[186 + 30]), kAttrReceived);
}

// Each case changes a single field, so text start, text length, post date, addressee and sender
// must each be enough on its own to show that the record holds another message.
INSTANTIATE_TEST_SUITE_P(Fields, EzycomReplaced,
                         ::testing::Values(Replacement{"TextStart", 4, std::string("\x40\x01\0\0", 4)},
                                           Replacement{"TextLength", 8, std::string("\x09", 1)},
                                           Replacement{"PostDate", 33, std::string("\x01", 1)},
                                           Replacement{"To", 42, "B"}, Replacement{"From", 78, "X"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(EzycomShared, AShortRecordOnDiskIsNotWritten) {
  auto o = ours();
  std::string h = get(hdr_file());
  // Record 2 covers bytes 186 to 371, so with 286 bytes in the file only its first 100 are left.
  h.resize(186 + 100);  // another program cut the file inside record 2
  std::ofstream(dir_ / hdr_file(), std::ios::binary) << h;
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_NE(o->error(), 0);
  // The file must not grow again: writing a whole record here would bring back data that the other
  // program cut off.
  EXPECT_EQ(get(hdr_file()), h);
}

TEST_F(EzycomShared, ARecordAppendedAfterTheWindowWasReadIsReadFresh) {
  auto o = ours();
  // The fourth message is added after our object has read ahead, so the records it holds in memory
  // end at three.
  auto other = open_area(1);
  other->STARTNEWMSG();
  other->SETFROM(Text("Late Sender"));
  other->SETTO(Text("All"));
  other->SETDATE(Text("03-05-26"));
  other->SETTIME(Text("14:05"));
  other->DOSTRINGLN(Text("late"));
  ASSERT_EQ(other->WRITEMSG(), 0);
  // Our object stands on message 2, so the first step reaches 3, the last record it knew, and the
  // second reaches the new one.
  o->SEEKNEXT();
  o->MSGSTARTUP();
  o->SEEKNEXT();
  ASSERT_TRUE(o->SEEKFOUND());
  o->MSGSTARTUP();
  EXPECT_EQ(o->error(), 0);
  EXPECT_EQ(o->GETFROM().str(), "Late Sender");
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_EQ(o->error(), 0);
  // Message 4 starts at 3 * 186 = 558, with its attribute at 588. The mask leaves out other bits
  // that writing the message may have set.
  EXPECT_EQ(static_cast<unsigned char>(get(hdr_file())[3 * 186 + 30]) & kAttrReceived, kAttrReceived);
}

}  // namespace
