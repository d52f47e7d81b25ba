// The Hudson base object: creation, checking, the walk, headers, texts,
// marking received, deleting and the lock (also against another process).
#include "msgbase/qzmsghud.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "base/iocode.h"
#include "helpers/qzfile.h"
#include "msgbase/qzopen.h"
#include "hudson_fixture.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "scratch_dir.h"

using namespace norvo;
using namespace norvo::qzmsghud;
using hudfix::get16;

namespace {

// The directory of a base holds at most 50 characters: a short scratch
// directory of its own per test.
class Hudson : public ScratchDir {
 protected:
  // The directory chosen by ScratchDir::SetUp is dropped and dir_ is pointed at a new one directly
  // under the temp directory. Its name is "nh" and eight hex digits, ten characters, so the
  // 16-byte tag has room for it.
  void SetUp() override {
    ScratchDir::SetUp();
    std::filesystem::remove_all(dir_);
    std::random_device rd;
    char tag[16];
    std::snprintf(tag, sizeof tag, "nh%08x", static_cast<unsigned>(rd()));
    dir_ = std::filesystem::temp_directory_path() / tag;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // 40 and not 50: the trailing separator and a subdirectory such as "/a/b" must still fit into
    // the limit of a base path.
    ASSERT_LE(dir_.string().size(), 40u);
  }
  std::string base_dir() const { return dir_.string() + "/"; }
  // Builds the string SETMSGPATH takes: three digits for the board, then the path with nothing
  // between them. Board 7 with sub "a/b" gives "007", the scratch directory and "/a/b". The zeros
  // in front matter, as the path starts at the fourth character.
  std::string id(int board, const std::string& sub = "") const {
    char b[8];
    std::snprintf(b, sizeof b, "%03d", board);
    return std::string(b) + dir_.string() + (sub.empty() ? "" : "/" + sub);
  }
  // Uses EXPECT, so the object is handed back even when the open was refused; callers that pass a
  // code in `want` go on to question the closed object.
  std::unique_ptr<HUDSONMSGOBJ> open_board(int board, uint16_t want = 0) {
    auto o = std::make_unique<HUDSONMSGOBJ>();
    o->SETMSGPATH(id(board));
    EXPECT_EQ(o->OPENMSGBASE(), want);
    return o;
  }
  // Numbers visited by a walk of the board from n on.
  static std::vector<int> walk(HUDSONMSGOBJ& o, int32_t from = 1) {
    // MSGSTARTUP must come before GETMSGNUM: the number is taken from the header in memory, and
    // SEEKNEXT alone does not bring in the header of the record it stops at.
    std::vector<int> nums;
    for (o.SEEKFIRST(from); o.SEEKFOUND(); o.SEEKNEXT()) {
      o.MSGSTARTUP();
      nums.push_back(o.GETMSGNUM());
    }
    return nums;
  }
  // EOM turns true only with the read that finds nothing more, so the last element is an empty
  // string even for a text that ends in a CR. Expected lists therefore end in "". The guard ends
  // the loop at 10000 lines should EOM not come.
  static std::vector<std::string> lines(HUDSONMSGOBJ& o, uint16_t width) {
    std::vector<std::string> out;
    o.MSGTXTSTARTUP();
    for (int guard = 0; guard < 10000 && !o.EOM(); ++guard) out.push_back(o.GETSTRING(width).str());
    return out;
  }
  // Sorted because a directory iterator gives its entries in no fixed order, and the tests compare
  // whole lists.
  std::vector<std::string> dir_listing() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Hudson, NewBaseIsCreatedEmptyAndFindsNothing) {
  auto o = open_board(1);
  // Named as the programs that share the base look for it: on Linux in
  // lower case.
#ifdef _WIN32
  EXPECT_EQ(dir_listing(), (std::vector<std::string>{"MSGHDR.BBS", "MSGIDX.BBS", "MSGINFO.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"}));
#else
  EXPECT_EQ(dir_listing(), (std::vector<std::string>{"msghdr.bbs", "msgidx.bbs", "msginfo.bbs", "msgtoidx.bbs", "msgtxt.bbs"}));
#endif
  std::string info = get("msginfo.bbs");
  // 406 bytes are 203 words: lowest number at offset 0, highest at 2, total at 4, then one count
  // per board at 4 + 2 * board. Board 200 is thus at 404 and ends the file. In a new base only the
  // lowest number is set, to 1.
  std::string want(406, '\0');
  want[0] = 1;
  EXPECT_EQ(info, want);
  for (const char* n : {"msgidx.bbs", "msgtoidx.bbs", "msghdr.bbs", "msgtxt.bbs"}) {
    EXPECT_TRUE(exists(n)) << n;
    EXPECT_EQ(get(n).size(), 0u) << n;
  }
  o->SEEKFIRST(1);
  EXPECT_FALSE(o->SEEKFOUND());
  // In an empty base the highest number, 0, lies below the lowest, 1.
  EXPECT_EQ(o->GETHIGHMSGNUM(), 0);
  EXPECT_EQ(o->GETLOWMSGNUM(), 1);
  EXPECT_EQ(o->CHECK(), kCheckConsistent);
  EXPECT_EQ(o->CLOSEMSGBASE(), 0);
  EXPECT_FALSE(o->is_open());
}

TEST_F(Hudson, TheOpenerKnowsTheLetterH) {
  qzmsgabs::ABSMSGPTR msg;
  ASSERT_TRUE(qzopen::OPENMSGAREA(msg, "h" + id(12)));
  EXPECT_NE(dynamic_cast<HUDSONMSGOBJ*>(msg.get()), nullptr);
  EXPECT_TRUE(exists("msginfo.bbs"));
  EXPECT_TRUE(qzopen::CLOSEMSGAREA(msg));
  // The letter is taken in either case, but board 999 is outside 1 to 200. A refused open must
  // leave the caller's pointer null.
  EXPECT_FALSE(qzopen::OPENMSGAREA(msg, "H999" + dir_.string()));
  EXPECT_EQ(msg, nullptr);
}

// Neither "a" nor "a/b" is there at first. The open has to make both before it can create the five
// files, while asking MSGBASEEXISTS beforehand just answers false.
TEST_F(Hudson, MissingDirectoriesAreMadeForANewBase) {
  auto o = std::make_unique<HUDSONMSGOBJ>();
  o->SETMSGPATH(id(7, "a/b"));
  EXPECT_FALSE(o->MSGBASEEXISTS());
  ASSERT_EQ(o->OPENMSGBASE(), 0);
  EXPECT_TRUE(exists("a/b/msginfo.bbs"));
  EXPECT_TRUE(o->MSGBASEEXISTS());
}

TEST_F(Hudson, BindingRefusesBoardsAndPathsItCannotServe) {
  struct Case { std::string path; uint16_t code; };
  const std::string d = dir_.string();
  const Case cases[] = {
      {"000" + d, kHudBadBoard},
      {"201" + d, kHudBadBoard},
      {"abc" + d, kHudBadBoard},
      {"", kHudBadBoard},
      {"001" + d + "/" + std::string(60, 'x'), kHudPathTooLong},
  };
  // SETMSGPATH returns nothing here; a bad binding shows up as the result of the later calls. Open
  // and create must both give the code of the binding, and the empty listing afterwards shows that
  // neither touched the disk.
  for (const Case& c : cases) {
    HUDSONMSGOBJ o;
    o.SETMSGPATH(c.path);
    EXPECT_EQ(o.OPENMSGBASE(), c.code) << c.path;
    EXPECT_EQ(o.CREATEMSGBASE(100, 100), c.code) << c.path;
    EXPECT_FALSE(o.is_open());
  }
  EXPECT_TRUE(dir_listing().empty());
  HUDSONMSGOBJ o;
  // 200 is the highest board that is served. dir() gives the path without the board digits and
  // with a separator added at its end.
  o.SETMSGPATH("200" + d);
  EXPECT_EQ(o.board(), 200);
  EXPECT_EQ(o.dir(), d + plat::path_sep());
  EXPECT_EQ(o.OPENMSGBASE(), 0);
}

// One whole header record and one whole text block lie there without index or counter files.
// Taking this for a new base would empty both, so the open refuses and CREATEMSGBASE refuses as
// well; neither may add the three other files.
TEST_F(Hudson, SomeFilesMissingIsReportedAndNothingIsEmptied) {
  put("msghdr.bbs", std::string(187, 'h'));
  put("msgtxt.bbs", std::string(256, 't'));
  auto o = open_board(1, kHudInconsistent);
  EXPECT_FALSE(o->is_open());
  EXPECT_EQ(get("msghdr.bbs"), std::string(187, 'h'));
  EXPECT_EQ(get("msgtxt.bbs"), std::string(256, 't'));
  EXPECT_EQ(dir_listing(), (std::vector<std::string>{"msghdr.bbs", "msgtxt.bbs"}));
  EXPECT_EQ(o->CREATEMSGBASE(100, 100), kHudBaseExists);
  EXPECT_EQ(dir_listing().size(), 2u);
}

TEST_F(Hudson, FileSizesThatDisagreeAreInconsistent) {
  hudfix::Base b;
  b.msgs.resize(2);
  b.write(base_dir());
  {
    auto o = open_board(1);
    EXPECT_EQ(o->CHECK(), kCheckConsistent);
  }
  // Three bytes are one index record, so the index now counts three messages where the headers
  // count two.
  std::ofstream(path("msgidx.bbs"), std::ios::app | std::ios::binary) << std::string(3, '\0');
  auto o = open_board(1, kHudInconsistent);
  // CHECK can be asked on an object whose open was refused, and then tells the reason.
  EXPECT_EQ(o->CHECK(), kCheckSizesDiffer);
  b.write(base_dir());
  // The counter file has a fixed size, so one byte too many is enough for a refusal, although the
  // other four files agree again after the second write.
  std::ofstream(path("msginfo.bbs"), std::ios::app | std::ios::binary) << "x";
  open_board(1, kHudInconsistent);
}

// Another writer holds the lock and has appended a header, not yet its
// index entries: the sizes disagree only until it is done. The open waits
// for the lock and looks again (the pause of the lock is where that writer
// finishes).
struct FinishingWriter : plat::Env {
  std::string dir;
  plat::Handle info = plat::kNoHandle;
  int pauses = 0;
  // Stands in for the pause between two tries at the lock. The first call adds one index record (3
  // bytes) and one addressee record (36 bytes) to match the header already appended, and only then
  // unlocks: the other way round the lock could be had while the sizes still differ. Later calls
  // just count.
  void sleep_ms(unsigned) override {
    if (++pauses != 1) return;
    std::ofstream(dir + "msgidx.bbs", std::ios::app | std::ios::binary) << std::string(3, '\0');
    std::ofstream(dir + "msgtoidx.bbs", std::ios::app | std::ios::binary) << std::string(36, '\0');
    Env::unlock(info, kLockOffset, 1);
  }
};

TEST_F(Hudson, SizesThatDisagreeUnderAnotherWritersLockAreLookedAtAgain) {
  hudfix::Base b;
  b.msgs.resize(2);
  b.write(base_dir());
  std::ofstream(path("msghdr.bbs"), std::ios::app | std::ios::binary) << std::string(187, '\0');
  FinishingWriter w;
  w.dir = base_dir();
  // Opened with DenyNone so that the object under test can open the same file while this handle
  // stays open and locked.
  ASSERT_EQ(plat::open(path("msginfo.bbs"), plat::Access::ReadWrite, plat::Share::DenyNone, w.info), 0);
  ASSERT_EQ(plat::lock(w.info, kLockOffset, 1), 0);
  {
    // From here to the end of the block the platform calls go through w, so the wait of the open
    // ends in FinishingWriter::sleep_ms. The lock was taken before that.
    plat::ScopedEnv use(w);
    auto o = open_board(1);
    EXPECT_EQ(o->CHECK(), kCheckConsistent);
  }
  // One pause means that the open met the lock, waited once and had it on the next try. Zero would
  // mean that the sizes were judged without the lock.
  EXPECT_EQ(w.pauses, 1);
  plat::close(w.info);
  // Sizes that still disagree under the lock stand: 5000, nothing opened.
  std::ofstream(path("msgidx.bbs"), std::ios::app | std::ios::binary) << std::string(3, '\0');
  open_board(1, kHudInconsistent);
}

// A new base starts with 1 as its lowest number, but 0 has to be accepted too and is reported as
// it stands. The walk still finds every message.
TEST_F(Hudson, CountersWithLowestNumberZeroAreAValidBase) {
  hudfix::Base b;
  b.low = 0;
  b.msgs.resize(3);
  b.write(base_dir());
  auto o = open_board(1);
  EXPECT_EQ(o->GETLOWMSGNUM(), 0);
  EXPECT_EQ(walk(*o), (std::vector<int>{1, 2, 3}));
}

TEST_F(Hudson, WalkVisitsOneBoardAcrossWindowBorders) {
  // 700 records: boards 1 and 2 interleaved, some deleted in the index,
  // one with a number lower than one visited before.
  hudfix::Base b;
  std::vector<int> want2;
  for (int k = 1; k <= 700; ++k) {
    hudfix::Msg m;
    m.num = static_cast<uint16_t>(k);
    m.board = (k % 3 == 0) ? 1 : 2;
    if (k % 50 == 0) m.index_deleted = true;
    if (k == 400) m.index_num = 10;  // passed over: not above the last one taken
    b.msgs.push_back(m);
    if (m.board == 2 && !m.index_deleted && k != 400) want2.push_back(k);
  }
  b.write(base_dir());
  auto o = open_board(2);
  std::vector<int> got = walk(*o);
  EXPECT_EQ(got, want2);
  // The record numbers line up with the headers read.
  o->SEEKFIRST(250);  // 250 is deleted in the index: 251 comes
  ASSERT_TRUE(o->SEEKFOUND());
  // Locations count records from 0 and numbers here start at 1, so message 251 is in record 250. A
  // slip of one between the index window and the headers would show in this line or in the number
  // read next.
  EXPECT_EQ(o->GETMSGLOC(), 250u);
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETMSGNUM(), 251);
  EXPECT_EQ(o->GETSUBAREA(), 2);
  // Board 1 alone.
  auto o1 = open_board(1);
  std::vector<int> got1 = walk(*o1);
  // ASSERT, as front() on an empty vector is undefined.
  ASSERT_FALSE(got1.empty());
  EXPECT_EQ(got1.front(), 3);
  EXPECT_EQ(got1.size(), 233u - 4u);  // multiples of 3 up to 700, less those of 150
  // Past the last number: nothing.
  o->SEEKFIRST(701);
  EXPECT_FALSE(o->SEEKFOUND());
}

// Odd numbers are on board 5, even ones on board 6. From 599 down to 1 there are 300 odd numbers,
// and the walk starts on the last of them.
TEST_F(Hudson, WalkBackwardsAcrossWindowBorders) {
  hudfix::Base b;
  for (int k = 1; k <= 600; ++k) {
    hudfix::Msg m;
    m.board = (k % 2) ? 5 : 6;
    b.msgs.push_back(m);
  }
  b.write(base_dir());
  auto o = open_board(5);
  o->SEEKFIRST(599);
  ASSERT_TRUE(o->SEEKFOUND());
  std::vector<int> back;
  for (; o->SEEKFOUND(); o->SEEKPRIOR()) {
    o->MSGSTARTUP();
    back.push_back(o->GETMSGNUM());
  }
  ASSERT_EQ(back.size(), 300u);
  EXPECT_EQ(back.front(), 599);
  EXPECT_EQ(back.back(), 1);
  // Neighbours must differ by exactly 2; a record skipped or visited twice where one index window
  // gives way to the next breaks the row even if the count came out right.
  for (std::size_t k = 1; k < back.size(); ++k) EXPECT_EQ(back[k], back[k - 1] - 2);
  // Stepping back again stays over, and forward from there starts anew.
  o->SEEKPRIOR();
  EXPECT_FALSE(o->SEEKFOUND());
}

TEST_F(Hudson, LowerAndUpperCaseNamesAreTheSameBase) {
  // The base is written with names in one case and then in the other. Five directory entries after
  // the open show that the files present were used: where names are case-sensitive, a second set
  // beside them would make ten.
  for (bool lower : {true, false}) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    hudfix::Base b;
    b.lower_case = lower;
    b.msgs.resize(2);
    b.write(base_dir());
    auto o = open_board(1);
    EXPECT_EQ(walk(*o), (std::vector<int>{1, 2})) << lower;
    EXPECT_EQ(dir_listing().size(), 5u);
  }
}

TEST_F(Hudson, HeaderFields) {
  hudfix::Base b;
  hudfix::Msg m;
  m.board = 3;
  m.from = "Area Keeper";
  m.to = "All";
  m.subj = "Rules of the area";
  m.date = "12-31-99";
  m.time = "23:59";
  // The two bits of attr come back as private and local, the two of netattr as kill-sent and file
  // request. The flags expected false catch a getter that looks at the wrong bit or the wrong
  // byte.
  m.attr = 0x08 | 0x40;
  m.netattr = 0x01 | 0x80;
  m.orig_zone = 2; m.orig_net = 5030; m.orig_node = 15;
  m.dest_zone = 3; m.dest_net = 634; m.dest_node = 0;
  m.cost = 7;
  b.msgs.push_back(m);
  b.write(base_dir());
  auto o = open_board(3);
  o->SEEKFIRST(1);
  ASSERT_TRUE(o->SEEKFOUND());
  o->MSGSTARTUP();
  EXPECT_EQ(o->GETFROM().str(), "Area Keeper");
  EXPECT_EQ(o->GETTO().str(), "All");
  EXPECT_EQ(o->GETSUBJ().str(), "Rules of the area");
  EXPECT_EQ(o->GETDATE().str(), "12-31-99");
  EXPECT_EQ(o->GETTIME().str(), "23:59");
  EXPECT_EQ(o->GETCOST(), 7);
  EXPECT_TRUE(o->ISPRIV());
  EXPECT_TRUE(o->ISLOCAL());
  EXPECT_FALSE(o->ISRCVD());
  EXPECT_FALSE(o->ISDELETED());
  EXPECT_TRUE(o->ISKILLSENT());
  EXPECT_TRUE(o->ISFILEREQ());
  EXPECT_FALSE(o->ISCRASH());
  // Filled with 9s beforehand, so a Point of 0 proves that GETORIG sets that field and does not
  // leave what the caller had in it.
  qzmsgabs::ADDRTYPE a{9, 9, 9, 9};
  o->GETORIG(a);
  EXPECT_EQ(a.Zone, 2);
  EXPECT_EQ(a.Net, 5030);
  EXPECT_EQ(a.Node, 15);
  EXPECT_EQ(a.Point, 0);
  o->GETDEST(a);
  EXPECT_EQ(a.Zone, 3);
  EXPECT_EQ(a.Net, 634);
  EXPECT_EQ(o->NUMBEROFMSGS(), 1);
  EXPECT_EQ(o->GETNUMACTIVE(), 1);
  EXPECT_EQ(o->MSGBASESIZE(), 1);
}

// ------------------------------------------------------------- texts
struct TextCase {
  // Becomes the last part of the test's name, so it may hold only letters and digits and must
  // differ from case to case.
  const char* name;
  // One string per stored block, so a case decides itself where the text is split and can put an
  // empty block in the middle.
  std::vector<std::string> blocks;
  uint16_t width;
  std::vector<std::string> lines;  // then EOM
};

class HudsonText : public Hudson, public ::testing::WithParamInterface<TextCase> {};

TEST_P(HudsonText, Lines) {
  const TextCase& c = GetParam();
  hudfix::Base b;
  hudfix::Msg m;
  m.blocks = c.blocks;
  b.msgs.push_back(m);
  b.write(base_dir());
  auto o = open_board(1);
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  EXPECT_EQ(lines(*o, c.width), c.lines);
  EXPECT_TRUE(o->EOM());
}

const std::string CR = "\r";
// A line is cut once it is full, without a look at what follows. At width 10, "abcd efghij klm"
// first fills with "abcd efghi" and goes back to the blank: "abcd ". The next ten, "efghij klm",
// are cut at their blank too, although a CR follows. For the same reason "abcdefghij" and a CR
// gives an extra empty line. After a cut at full width one blank at the start of the next line is
// dropped; after a CR blanks stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, HudsonText,
    ::testing::Values(
        TextCase{"LastLineWithCr", {"Hello\rWorld\r"}, 70, {"Hello", "World", ""}},
        TextCase{"LastLineWithoutCr", {"Hello\rWorld"}, 70, {"Hello", "World", ""}},
        TextCase{"NoText", {""}, 70, {""}},
        TextCase{"LineAcrossBlocksAndEmptyBlocks", {"Hel", "", "lo\rWo", "rld\r"}, 70, {"Hello", "World", ""}},
        TextCase{"LfAnd141Skipped", {"a\nb\x8D" "c\r\n"}, 70, {"abc", ""}},
        TextCase{"NulIsStored", {std::string("a\0b\r", 4)}, 70, {std::string("a\0b", 3), ""}},
        TextCase{"CutAfterLastBlankWhichStays", {"abcd efghij klm\r"}, 10, {"abcd ", "efghij ", "klm", ""}},
        TextCase{"CutWithoutBlank", {"abcdefghijklmno\r"}, 10, {"abcdefghij", "klmno", ""}},
        TextCase{"ExactWidthThenCr", {"abcdefghij\r"}, 10, {"abcdefghij", "", ""}},
        TextCase{"OneBlankDroppedAfterWrap", {"abcdefghij  x\r"}, 10, {"abcdefghij", " x", ""}},
        TextCase{"BlanksKeptAfterCr", {"a\r  x\r"}, 10, {"a", "  x", ""}}),
    [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

TEST_F(Hudson, WrapFlagFollowsTheLineEnds) {
  hudfix::Base b;
  hudfix::Msg m;
  m.text = "abcdefghijkl\rxy";
  b.msgs.push_back(m);
  b.write(base_dir());
  auto o = open_board(1);
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->MSGTXTSTARTUP();
  EXPECT_EQ(o->GETSTRING(10).str(), "abcdefghij");
  // Set because the line ended at the width and not at a CR; "kl" below ends at the CR and clears
  // it.
  EXPECT_TRUE(o->WASWRAP());
  EXPECT_EQ(o->GETSTRING(10).str(), "kl");
  EXPECT_FALSE(o->WASWRAP());
  EXPECT_EQ(o->GETSTRING(10).str(), "xy");
  // "xy" is ended by the end of the text. With no CR behind it this counts as a wrap, although the
  // line is shorter than the width.
  EXPECT_TRUE(o->WASWRAP());
  // The last characters have been given out, but EOM waits for the read that finds nothing, which
  // is the empty string below.
  EXPECT_FALSE(o->EOM());
  EXPECT_EQ(o->GETSTRING(10).str(), "");
  EXPECT_TRUE(o->EOM());
  // A second start reads the text again; the wrap flag is cleared.
  o->MSGTXTSTARTUP();
  EXPECT_FALSE(o->WASWRAP());
  EXPECT_FALSE(o->EOM());
  EXPECT_EQ(o->GETCHAR(), 'a');
  int32_t pos = o->GETTXTPOS();
  // A text position is block * 65536 + offset, both counted from 1, as byte 0 of a block holds its
  // length. After 'a' from block 1, offset 1, the next character is at block 1, offset 2.
  EXPECT_EQ(pos, 65536 + 2);
  EXPECT_EQ(o->GETCHAR(), 'b');
  o->SETTXTPOS(pos);
  EXPECT_EQ(o->GETCHAR(), 'b');
}

// Every block is filled with 255 characters of one letter, so a lost, doubled or swapped block
// changes the total or the last letter: 199 % 26 is 17, an 'R'.
TEST_F(Hudson, TextOfMoreThan64BlocksIsReadWhole) {
  hudfix::Base b;
  hudfix::Msg m;
  for (int k = 0; k < 200; ++k) m.blocks.push_back(std::string(255, static_cast<char>('A' + k % 26)));
  b.msgs.push_back(m);
  b.write(base_dir());
  auto o = open_board(1);
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->MSGTXTSTARTUP();
  EXPECT_EQ(o->last_result(), 0);
  std::string all;
  // EOM is looked at after each GETCHAR and before its result is used: the call that runs past the
  // end still returns a value, which is not part of the text.
  for (uint8_t ch = o->GETCHAR(); !o->EOM(); ch = o->GETCHAR()) all += static_cast<char>(ch);
  EXPECT_EQ(all.size(), 200u * 255u);
  EXPECT_EQ(all.back(), static_cast<char>('A' + 199 % 26));
  std::size_t total = 0;
  // The text has neither blanks nor CRs, so wrapping drops nothing and the lengths of the lines
  // must add up to the whole text.
  for (const std::string& l : lines(*o, 255)) total += l.size();
  EXPECT_EQ(total, 200u * 255u);
  // The 16-bit target reads 64 blocks of a message: a longer text is not
  // read there.
  set_profile_for_tests(Target::Dpmi16);
  o->MSGTXTSTARTUP();
  EXPECT_EQ(o->last_result(), iocode::kIoOutOfMemory);
  // A text that is too long is refused as a whole; the first 64 blocks are not given out either.
  EXPECT_EQ(lines(*o, 70), std::vector<std::string>{""});
  // The target is not a property of the object, so it would stay in force for the tests that run
  // after this one.
  set_profile_for_tests(Target::Win32);
}

TEST_F(Hudson, TextBeyondTheEndOfTheTextFileIsNotRead) {
  hudfix::Base b;
  hudfix::Msg m;
  m.text = "one block\r";
  m.num_blocks = 5;  // the header claims more blocks than the file holds
  b.msgs.push_back(m);
  b.write(base_dir());
  auto o = open_board(1);
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  // The one block that is in the file is not given out either: a text comes complete or not at
  // all, and error() tells which it was.
  EXPECT_EQ(lines(*o, 70), (std::vector<std::string>{""}));
  EXPECT_EQ(o->error(), kHudTextShort);
  // A text position outside the blocks read gives nothing.
  o->MSGTXTSTARTUP();
  o->SETTXTPOS(0);
  // Position 0 means block 0, and blocks count from 1. The character is 0 and EOM is set; the
  // position further down names block 9.
  EXPECT_EQ(o->GETCHAR(), 0);
  EXPECT_TRUE(o->EOM());
  o->MSGTXTSTARTUP();
  o->SETTXTPOS(9 * 65536 + 1);
  EXPECT_EQ(o->GETSTRING(70).str(), "");
  EXPECT_TRUE(o->EOM());
}

// ------------------------------------------------- received and deleted
TEST_F(Hudson, ReceivedChangesTheAttributeAndTheAddresseeEntryOnly) {
  hudfix::Base b;
  b.msgs.resize(3);
  b.msgs[1].to = "Sysop";
  b.write(base_dir());
  // All four files are kept as they were, so that the checks below can compare every byte and not
  // just those meant to change.
  const std::string hdr0 = get("msghdr.bbs"), to0 = get("msgtoidx.bbs"), idx0 = get("msgidx.bbs"),
                    info0 = get("msginfo.bbs");
  auto o = open_board(1);
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  o->SETRCVD(true);
  o->REWRITEHDR();
  std::string hdr1 = get("msghdr.bbs"), to1 = get("msgtoidx.bbs");
  for (std::size_t k = 0; k < hdr0.size(); ++k) {
    // Headers are 187 bytes each and the attribute is at offset 24, so this is the attribute of
    // the second message; 0x10 is the received bit.
    if (k == 187 + 24) EXPECT_EQ(static_cast<unsigned char>(hdr1[k]), 0x10);
    else EXPECT_EQ(hdr1[k], hdr0[k]) << k;
  }
  std::string want_to = to0;
  std::string rec(36, '\0');
  hudfix::put_pascal(rec, 0, 35, "* Received *");
  // The second addressee record, 36 bytes from offset 36: a length byte and 35 characters, with
  // zeros behind the mark. Leftovers of a longer old name would fail the comparison.
  want_to.replace(36, 36, rec);
  EXPECT_EQ(to1, want_to);
  EXPECT_EQ(get("msgidx.bbs"), idx0);
  EXPECT_EQ(get("msginfo.bbs"), info0);
  // Cleared again: the addressee comes back.
  o->SETRCVD(false);
  o->REWRITEHDR();
  // The mark replaces the name in the addressee file only. The header keeps "Sysop", and from
  // there the entry can be made again.
  EXPECT_EQ(get("msghdr.bbs"), hdr0);
  EXPECT_EQ(get("msgtoidx.bbs"), to0);
}

TEST_F(Hudson, AHeaderThatWasNotReadIsNeverWrittenBack) {
  hudfix::Base b;
  b.msgs.resize(2);
  b.write(base_dir());
  const std::string hdr0 = get("msghdr.bbs"), to0 = get("msgtoidx.bbs"), idx0 = get("msgidx.bbs");
  auto o = open_board(1);
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->SETMSGLOC(5);  // no such record: the read fails, message 1 stays in memory
  o->MSGSTARTUP();
  EXPECT_NE(o->error(), 0);
  EXPECT_EQ(o->GETMSGNUM(), 1);
  o->SETRCVD(true);
  o->REWRITEHDR();
  // Message 1 is still in memory after the failed read, but it does not belong to record 5.
  // Writing it there would add a copy of it past the end of the file.
  EXPECT_EQ(o->error(), kHudNoHeader);
  // Another record than the one read.
  o->SETMSGLOC(1);
  // Record 0 is in memory and the location now says 1: a write would put message 1 over message 2.
  o->REWRITEHDR();
  EXPECT_EQ(get("msghdr.bbs"), hdr0);
  EXPECT_EQ(get("msgtoidx.bbs"), to0);
  EXPECT_EQ(get("msgidx.bbs"), idx0);
  // A short header record is a failed read too.
  std::filesystem::resize_file(path("msghdr.bbs"), 187 + 100);
  o->SETMSGLOC(1);
  o->MSGSTARTUP();
  EXPECT_NE(o->error(), 0);
  o->REWRITEHDR();
  // The second record is cut to 100 of its 187 bytes. Writing a whole header there would lengthen
  // the file from 287 to 374.
  EXPECT_EQ(std::filesystem::file_size(path("msghdr.bbs")), 287u);
}

TEST_F(Hudson, DeleteLowersTheCountersAndTheWalkGoesOn) {
  hudfix::Base b;
  for (int k = 0; k < 4; ++k) {
    hudfix::Msg m;
    m.board = (k == 2) ? 9 : 4;
    b.msgs.push_back(m);
  }
  b.write(base_dir());
  const std::string hdr0 = get("msghdr.bbs");
  auto o = open_board(4);
  std::vector<int> seen;
  for (o->SEEKFIRST(1); o->SEEKFOUND(); o->SEEKNEXT()) {
    o->MSGSTARTUP();
    seen.push_back(o->GETMSGNUM());
    // Deleting the message the walk stands on must not lose the place: SEEKNEXT goes on to 4, as 3
    // is on board 9.
    if (o->GETMSGNUM() == 2) o->DELETEMSG();
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 4}));
  // DELETEMSG took the lock itself and has to give it back. A lock that the caller took beforehand
  // stays, as LockReReadsTheCountersAndCloseReleasesIt shows.
  EXPECT_FALSE(o->is_locked());
  std::string info = get("msginfo.bbs");
  EXPECT_EQ(get16(info, 4), 3);          // TotalMsgs 4 - 1
  EXPECT_EQ(get16(info, 4 + 2 * 4), 2);  // board 4: 3 - 1
  EXPECT_EQ(get16(info, 4 + 2 * 9), 1);
  std::string idx = get("msgidx.bbs");
  // Index records are three bytes, a number word and the board. Offset 3 is the record of message
  // 2: its number becomes 0xFFFF and its board stays 4.
  EXPECT_EQ(get16(idx, 3), 0xFFFF);
  EXPECT_EQ(idx[5], 4);
  std::string to = get("msgtoidx.bbs");
  // A length byte of 11 and the eleven characters of the mark, in the second addressee record.
  EXPECT_EQ(to.substr(36, 12), std::string("\x0B* Deleted *"));
  std::string hdr = get("msghdr.bbs");
  for (std::size_t k = 0; k < hdr.size(); ++k) {
    // Of the whole header file just the deleted bit of message 2 changes; its texts and numbers
    // stay readable.
    if (k == 187 + 24) EXPECT_EQ(hdr[k], 0x01);
    else EXPECT_EQ(hdr[k], hdr0[k]) << k;
  }
  // The walk no longer sees it.
  EXPECT_EQ(walk(*o), (std::vector<int>{1, 4}));
  // Deleting it again rewrites the markers but counts nothing.
  o->SETMSGLOC(1);
  o->DELETEMSG();
  info = get("msginfo.bbs");
  EXPECT_EQ(get16(info, 4), 3);
  EXPECT_EQ(get16(info, 4 + 2 * 4), 2);
}

// The counters are words without a sign, so taking 1 from 0 would store 65535. Total and board
// count are put to 0 although a message is there; the delete must still go through and leave both
// at 0.
TEST_F(Hudson, CountersNeverGoBelowZero) {
  hudfix::Base b;
  b.msgs.resize(1);
  b.write(base_dir());
  std::string info = get("msginfo.bbs");
  hudfix::put16(info, 4, 0);
  hudfix::put16(info, 6, 0);
  put("msginfo.bbs", info);
  auto o = open_board(1);
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->DELETEMSG();
  info = get("msginfo.bbs");
  EXPECT_EQ(get16(info, 4), 0);
  EXPECT_EQ(get16(info, 6), 0);
  EXPECT_TRUE(get("msghdr.bbs")[24] & 0x01);
}

TEST_F(Hudson, DeleteOfARecordThatCannotBeReadChangesNothing) {
  hudfix::Base b;
  b.msgs.resize(2);
  b.write(base_dir());
  const std::string hdr0 = get("msghdr.bbs"), info0 = get("msginfo.bbs");
  auto o = open_board(1);
  // The base has records 0 and 1 and no header has been read, so the delete has nothing to go by
  // and must give up after letting go of its lock.
  o->SETMSGLOC(7);
  o->DELETEMSG();
  EXPECT_FALSE(o->is_locked());
  EXPECT_EQ(get("msghdr.bbs"), hdr0);
  EXPECT_EQ(get("msginfo.bbs"), info0);
  // The lock was let go: another object takes it at once.
  auto other = open_board(1);
  EXPECT_TRUE(other->LOCKMSGBASE());
  EXPECT_TRUE(other->UNLOCKMSGBASE());
}

TEST_F(Hudson, LockReReadsTheCountersAndCloseReleasesIt) {
  hudfix::Base b;
  b.msgs.resize(3);
  b.write(base_dir());
  auto first = open_board(1);
  auto second = open_board(1);
  // Another program deletes while the first object has the old counters.
  second->SEEKFIRST(1);
  second->MSGSTARTUP();
  second->DELETEMSG();
  // Each object holds its own copy of the counters, and a delete through another object does not
  // reach it. Only taking the lock reads them from the file again, which is why a change to them
  // must be made under the lock.
  EXPECT_EQ(first->GETNUMACTIVE(), 3);
  ASSERT_TRUE(first->LOCKMSGBASE());
  EXPECT_EQ(first->GETNUMACTIVE(), 2);
  // Taking a lock the object already holds succeeds and is not a second lock: the single close
  // below releases it.
  EXPECT_TRUE(first->LOCKMSGBASE());  // held already
  // The second object meets the lock (two handles conflict like two programs).
  qzfile::g_try_delay_ms = 1;
  second->SEEKFIRST(2);
  second->MSGSTARTUP();
  const std::string hdr0 = get("msghdr.bbs");
  second->DELETEMSG();
  // The delay is a global, so the short value used to get the refusal quickly must not stay for
  // later tests.
  qzfile::g_try_delay_ms = qzfile::TRYDELAY;
  EXPECT_EQ(get("msghdr.bbs"), hdr0);
  EXPECT_EQ(get16(get("msginfo.bbs"), 4), 2);
  // A lock held at the close is released and the counters written.
  EXPECT_EQ(first->CLOSEMSGBASE(), 0);
  EXPECT_FALSE(first->is_locked());
  EXPECT_FALSE(first->is_open());
  EXPECT_TRUE(second->LOCKMSGBASE());
  second->DELETEMSG();  // under the caller's lock: it stays held
  EXPECT_TRUE(second->is_locked());
  // While the caller holds the lock, the lowered counters are kept in memory. Another reader of
  // the file sees the old total of 2 until UNLOCKMSGBASE writes 1.
  EXPECT_EQ(get16(get("msginfo.bbs"), 4), 2);  // written when let go
  EXPECT_TRUE(second->UNLOCKMSGBASE());
  EXPECT_EQ(get16(get("msginfo.bbs"), 4), 1);
  // The destructor lets go of a lock too.
  ASSERT_TRUE(second->LOCKMSGBASE());
  // Destroys the object while it holds the lock; the new object below could not take it otherwise.
  second.reset();
  auto third = open_board(1);
  EXPECT_TRUE(third->LOCKMSGBASE());
}

TEST_F(Hudson, ReopeningAnOpenBaseRereadsTheCounters) {
  hudfix::Base b;
  b.msgs.resize(2);
  b.write(base_dir());
  auto o = open_board(1);
  auto other = open_board(1);
  other->SEEKFIRST(1);
  other->MSGSTARTUP();
  other->DELETEMSG();
  // Still the count from its own open. Opening again without a close in between is allowed, gives
  // 0 and reads the file anew.
  EXPECT_EQ(o->GETNUMACTIVE(), 2);
  EXPECT_EQ(o->OPENMSGBASE(), 0);
  EXPECT_EQ(o->GETNUMACTIVE(), 1);
  EXPECT_EQ(o->NUMBEROFMSGS(), 1);
}

// Names match without regard to case or to blanks around them, but as a whole: "joe" finds "Joe"
// and not "Joe Random". Message 3 is to "SYSOP" but already received, so it is left out.
TEST_F(Hudson, NameSearchFindsUnreceivedMessagesToEitherName) {
  hudfix::Base b;
  const char* to[] = {"Sysop", "All", "SYSOP", "Joe Random", "sysop", "Joe"};
  for (int k = 0; k < 150; ++k) {  // crosses the block of 100 names
    hudfix::Msg m;
    m.to = to[k % 6];
    if (k == 2) m.attr = 0x10;  // received
    b.msgs.push_back(m);
  }
  b.write(base_dir());
  auto o = open_board(1);
  std::vector<int> found;
  // No MSGSTARTUP in this loop: the YOURS search reads the header of each hit itself, so GETMSGNUM
  // can be asked at once.
  for (o->YOURSFIRST("  sysop ", "joe"); o->YOURSFOUND(); o->YOURSNEXT()) found.push_back(o->GETMSGNUM());
  std::vector<int> want;
  for (int k = 0; k < 150; ++k)
    if (k % 6 == 0 || k % 6 == 2 || k % 6 == 4 || k % 6 == 5)
      if (k != 2) want.push_back(k + 1);
  EXPECT_EQ(found, want);
}

// ---------------------------------------------- locks between processes
using childproc::touch;
using childproc::wait_for;

// The other process: takes the lock of board 1 of the base in `dir`,
// says so, waits, deletes message 1 under its lock, lets go and says so.
TEST(HudsonLockChild, DISABLED_Run) {
  // Not part of a normal run, as GoogleTest leaves out names starting with DISABLED_. The parent
  // test starts it by name in a process of its own and passes the directory behind the marker.
  const std::vector<std::string> args = childproc::args_after("--hudson-child");
  ASSERT_FALSE(args.empty());
  const std::string dir = args[0];
  HUDSONMSGOBJ o;
  o.SETMSGPATH("001" + dir);
  ASSERT_EQ(o.OPENMSGBASE(), 0);
  ASSERT_TRUE(o.LOCKMSGBASE());
  // Made only once the lock is held, so the parent cannot start its try too early. If an ASSERT
  // above fails, the file is not made and the parent's wait fails in turn.
  touch(dir + "/ready");
  ASSERT_TRUE(wait_for(dir + "/go"));
  o.SEEKFIRST(1);
  o.MSGSTARTUP();
  o.DELETEMSG();
  ASSERT_TRUE(o.UNLOCKMSGBASE());
  // Comes after the unlock: by then the lowered counters are in the file and the parent can have
  // the lock.
  touch(dir + "/done");
}

TEST_F(Hudson, AnotherProcessHoldingTheLockKeepsADeleteOut) {
  hudfix::Base b;
  b.msgs.resize(3);
  b.write(base_dir());
  // The quotes keep a directory with blanks in its name together as one argument.
  childproc::spawn("HudsonLockChild.DISABLED_Run", "--hudson-child", "\"" + dir_.string() + "\"");
  ASSERT_TRUE(wait_for(path("ready")));

  auto o = open_board(1);
  const std::string hdr0 = get("msghdr.bbs"), info0 = get("msginfo.bbs");
  qzfile::g_try_delay_ms = 1;
  o->SEEKFIRST(3);
  o->MSGSTARTUP();
  o->DELETEMSG();  // the lock is held elsewhere: nothing is written
  qzfile::g_try_delay_ms = qzfile::TRYDELAY;
  EXPECT_FALSE(o->is_locked());
  EXPECT_EQ(get("msghdr.bbs"), hdr0);
  EXPECT_EQ(get("msginfo.bbs"), info0);

  // Sent only after the checks above, as the child holds its lock until it sees this file.
  touch(path("go"));
  ASSERT_TRUE(wait_for(path("done")));
  // Now the delete goes through, on the counters the other process left.
  o->DELETEMSG();
  std::string info = get("msginfo.bbs");
  // 3 at the start, less message 1 deleted by the child and message 3 deleted here. Had the delete
  // worked on the counters read at the open, the file would say 2.
  EXPECT_EQ(get16(info, 4), 1);
  EXPECT_EQ(get16(info, 6), 1);
  EXPECT_EQ(walk(*o), (std::vector<int>{2}));
}

}  // namespace

namespace {

// Even k are on board 1 and odd k on board 2, so each walk leaves out every other text in the
// file. Each text carries its own number, letter and length, and one taken from a neighbour shows
// at once.
TEST_F(Hudson, TextsOfManyMessagesComeRightAcrossReadAheadBorders) {
  hudfix::Base b;
  for (int k = 0; k < 120; ++k) {
    hudfix::Msg m;
    m.board = 1 + k % 2;
    m.text = "Message " + std::to_string(k) + "\r" + std::string(300 + k, static_cast<char>('a' + k % 26)) + "\r";
    b.msgs.push_back(m);
  }
  b.write(base_dir());
  for (int board : {1, 2}) {
    auto o = open_board(board);
    int k = board - 1;
    for (o->SEEKFIRST(1); o->SEEKFOUND(); o->SEEKNEXT(), k += 2) {
      o->MSGSTARTUP();
      std::vector<std::string> got = lines(*o, 255);
      // The title, 255 letters, the remaining 45 + k letters and the empty end make four lines;
      // the rest is at most 164 letters and is not cut again. ASSERT, as the lines below index
      // into the result.
      ASSERT_EQ(got.size(), 4u) << k;
      EXPECT_EQ(got[0], "Message " + std::to_string(k));
      EXPECT_EQ(got[1] + got[2], std::string(300 + k, static_cast<char>('a' + k % 26)));
    }
    // 60 messages at a step of 2 from board - 1; a walk that ends early is caught here.
    EXPECT_EQ(k, 120 + board - 1);
  }
}

}  // namespace

namespace {

// Two messages of one block each are there already on board 1, and a third is written on board 3.
// It must be appended behind them in all files, with numbers and blocks carrying on from theirs.
TEST_F(Hudson, WrittenMessageReadsBackWithItsBlocksAndCounters) {
  hudfix::Base b;
  b.msgs.resize(2);
  b.write(base_dir());
  auto o = open_board(3);
  o->STARTNEWMSG();
  o->SETMAILTYPE(qzmsgabs::MAILTYPE_ECHO);
  o->SETECHO(true);
  o->SETFROM("Area Keeper");
  o->SETTO("All");
  o->SETSUBJ("Rules");
  o->SETDATE("3-05-26");
  o->SETTIME("9:07");
  o->DOSTRING(Text(std::string(255, 'a')));
  o->DOSTRING(Text(std::string(45, 'b')));
  ASSERT_EQ(o->WRITEMSG(), 0);
  EXPECT_FALSE(o->is_locked());
  std::string hdr = get("msghdr.bbs");
  ASSERT_EQ(hdr.size(), 3u * 187);
  EXPECT_EQ(get16(hdr, 2 * 187 + 0), 3);   // MsgNum = old HighMsg + 1
  EXPECT_EQ(get16(hdr, 2 * 187 + 8), 2);   // StartBlock: the former block count
  EXPECT_EQ(get16(hdr, 2 * 187 + 10), 2);  // NumBlocks
  EXPECT_EQ(static_cast<unsigned char>(hdr[2 * 187 + 24]), 0x20);
  // Date and time are filled up with zeros to their fixed widths: "3-05-26" becomes "03-05-26".
  // The literal is in two pieces because a hex escape would otherwise take the digits that follow.
  EXPECT_EQ(hdr.substr(2 * 187 + 33, 9), std::string("\x08" "03-05-26"));
  EXPECT_EQ(hdr.substr(2 * 187 + 27, 6), std::string("\x05" "09:07"));
  std::string txt = get("msgtxt.bbs");
  ASSERT_EQ(txt.size(), 4u * 256);
  EXPECT_EQ(static_cast<unsigned char>(txt[2 * 256]), 255);
  // 45 letters and a CR: the text was given without one at its end, and WRITEMSG adds it. The 255
  // letters before fill the first block completely.
  EXPECT_EQ(static_cast<unsigned char>(txt[3 * 256]), 46);
  EXPECT_EQ(txt[3 * 256 + 46], '\r');
  std::string info = get("msginfo.bbs");
  EXPECT_EQ(get16(info, 2), 3);
  EXPECT_EQ(get16(info, 4), 3);
  EXPECT_EQ(get16(info, 4 + 2 * 3), 1);
  // The list for outgoing echomail gets one word, the record of the new message counted from 0,
  // and not its number 3.
  EXPECT_EQ(get("echomail.bbs"), std::string("\x02\x00", 2));
  EXPECT_EQ(walk(*o), (std::vector<int>{3}));
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  EXPECT_EQ(lines(*o, 255), (std::vector<std::string>{std::string(255, 'a') + std::string(0, 'b'),
                                                       std::string(45, 'b'), ""}));
  // Counted for the object's own board: board 1 still answers 2 below, although the base now goes
  // up to 3.
  EXPECT_EQ(o->GETHIGHACTIVEMSGNUM(), 3);
  // The other program's messages on board 1 read as before.
  auto other = open_board(1);
  EXPECT_EQ(walk(*other), (std::vector<int>{1, 2}));
  other->SEEKFIRST(2);
  other->MSGSTARTUP();
  EXPECT_EQ(other->GETFROM().str(), "Sender");
  EXPECT_EQ(other->GETHIGHACTIVEMSGNUM(), 2);
}

TEST_F(Hudson, EmptyTextIsOneEmptyBlockAndANetmailPointLine) {
  auto o = open_board(1);
  o->STARTNEWMSG();
  ASSERT_EQ(o->WRITEMSG(), 0);
  std::string txt = get("msgtxt.bbs");
  // A message without text still takes one block, with a length byte of 0, so that its header can
  // point to a block and NumBlocks is 1.
  EXPECT_EQ(txt, std::string(256, '\0'));
  EXPECT_EQ(get16(get("msghdr.bbs"), 10), 1);
  o->STARTNEWMSG();
  o->SETMAILTYPE(qzmsgabs::MAILTYPE_NET);
  o->SETECHO(true);
  o->SETDEST({2, 5020, 2, 3});
  ASSERT_EQ(o->WRITEMSG(), 0);
  txt = get("msgtxt.bbs");
  // The point of the destination goes into the text as a control line: 0x01, "TOPT 3" and a CR are
  // the eight bytes that the length byte counts.
  EXPECT_EQ(txt.substr(256, 9), std::string("\x08\x01TOPT 3\r"));
  // The mail type decides: SETECHO was called just as for the echomail message above, yet its bit
  // 0x20 is not set here, and the message goes into netmail.bbs as record 1.
  EXPECT_EQ(static_cast<unsigned char>(get("msghdr.bbs")[187 + 24]), 0x06);
  EXPECT_EQ(get("netmail.bbs"), std::string("\x01\x00", 2));
}

TEST_F(Hudson, WriteWithTheNumbersUsedUpWritesNothing) {
  auto o = open_board(1);
  std::string info = get("msginfo.bbs");
  // Changed behind the object's back, after it read the counters at its open; only a fresh read
  // under the lock can notice it. The next number would be 65535, the 0xFFFF that marks a deleted
  // index entry, so 65534 is the last one usable.
  hudfix::put16(info, 2, 65534);
  put("msginfo.bbs", info);
  o->STARTNEWMSG();
  EXPECT_EQ(o->WRITEMSG(), kHudNumbersFull);
  EXPECT_FALSE(o->is_locked());
  EXPECT_EQ(get("msginfo.bbs"), info);
  EXPECT_EQ(get("msghdr.bbs"), "");
  EXPECT_EQ(get("msgtxt.bbs"), "");
}

TEST_F(Hudson, LastReadRecords) {
  auto o = open_board(4);
  o->SETLASTREAD(5, 100);
  // One record per user, 200 boards of one word each, 400 bytes. Users count from 0, so writing
  // for user 5 makes the file six records long.
  EXPECT_EQ(std::filesystem::file_size(path("lastread.bbs")), 2400u);
  EXPECT_EQ(o->GETLASTREAD(5), 100);
  // User 6 lies behind the end of the file; that reads as 0 and is no error.
  EXPECT_EQ(o->GETLASTREAD(6), 0);
  // Boards count from 1, so board 4 is the fourth word of the record, at offset 6.
  EXPECT_EQ(get16(get("lastread.bbs"), 5 * 400 + 6), 100);
  o->SETLASTREAD(kMaxLastReadUser + 1, 1);  // beyond what the file holds: nothing
  EXPECT_EQ(std::filesystem::file_size(path("lastread.bbs")), 2400u);
}

}  // namespace

using namespace norvo::hudsonrec;

// Other programs change the same base between our read of a header and our
// rewrite of it: their change stays, ours goes in, a record that holds
// another message now is left alone.
namespace {

class HudsonShared : public Hudson {
 protected:
  void SetUp() override {
    Hudson::SetUp();
    hudfix::Base b;
    b.msgs.resize(3);
    b.msgs[1].to = "Sysop";
    b.write(base_dir());
  }
  // Each call gives an object with its own copy of header 2. Two of them play two programs that
  // read the same message before either one writes.
  std::unique_ptr<HUDSONMSGOBJ> read_second() {
    auto o = open_board(1);
    o->SEEKFIRST(2);
    o->MSGSTARTUP();
    EXPECT_EQ(o->GETMSGNUM(), 2);
    return o;
  }
  // A whole addressee record, mark and zeros, for comparing all 36 bytes.
  std::string mark(const char* s) const {
    std::string rec(36, '\0');
    hudfix::put_pascal(rec, 0, 35, s);
    return rec;
  }
};

TEST_F(HudsonShared, AnotherProgramsChangeSurvivesOurReceivedMark) {
  auto o = read_second();
  auto other = read_second();
  other->SETPRIV(true);
  other->SETCOST(9);
  other->REWRITEHDR();
  ASSERT_EQ(other->error(), 0);
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_EQ(o->error(), 0);
  const std::string h = get("msghdr.bbs");
  // The object's own copy had neither the private bit nor the cost of 9. Both are in the file
  // afterwards, so REWRITEHDR puts its change into the header as it is on disk and does not write
  // its old copy over it.
  EXPECT_EQ(static_cast<unsigned char>(h[187 + 24]), kAttrPrivate | kAttrReceived);
  EXPECT_EQ(get16(h, 187 + 22), 9);
  EXPECT_EQ(get("msgtoidx.bbs").substr(36, 36), mark("* Received *"));
  // The copy in memory takes over the merged header as well.
  EXPECT_TRUE(o->ISPRIV());
}

TEST_F(HudsonShared, AMessageDeletedMeanwhileStaysDeletedInEveryFile) {
  auto o = read_second();
  auto other = read_second();
  other->DELETEMSG();
  ASSERT_EQ(other->error(), 0);
  const std::string idx = get("msgidx.bbs"), info = get("msginfo.bbs");
  o->SETRCVD(true);
  o->REWRITEHDR();
  // Both bits stand in the header, but in the addressee file the deleted mark goes before the
  // received one. Writing "* Received *" or the name there would make the entry look alive again.
  EXPECT_EQ(static_cast<unsigned char>(get("msghdr.bbs")[187 + 24]), kAttrDeleted | kAttrReceived);
  EXPECT_EQ(get("msgtoidx.bbs").substr(36, 36), mark("* Deleted *"));
  EXPECT_EQ(get("msgidx.bbs"), idx);
  EXPECT_EQ(get("msginfo.bbs"), info);
}

TEST_F(HudsonShared, ARecordHoldingAnotherMessageNowIsNotWritten) {
  auto o = read_second();
  // Another program put a message with another number into the record.
  std::string h = get("msghdr.bbs");
  // Offset 0 of the second header is its message number, which was 2 when the object read it.
  hudfix::put16(h, 187 + 0, 77);
  put("msghdr.bbs", h);
  const std::string to = get("msgtoidx.bbs"), idx = get("msgidx.bbs"), info = get("msginfo.bbs");
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_EQ(o->error(), kHudNoHeader);
  // A delete compares the record with the header in memory just as the rewrite does, and refuses
  // with the same code.
  o->DELETEMSG();
  EXPECT_EQ(o->error(), kHudNoHeader);
  EXPECT_EQ(get("msghdr.bbs"), h);
  EXPECT_EQ(get("msgtoidx.bbs"), to);
  EXPECT_EQ(get("msgidx.bbs"), idx);
  EXPECT_EQ(get("msginfo.bbs"), info);
}

TEST_F(HudsonShared, DeletingAReplacedRecordDeletesNothing) {
  auto o = read_second();
  std::string h = get("msghdr.bbs");
  // The number stays 2 and only a name in the header differs, so the number by itself is not
  // enough to tell that the record still holds the same message.
  hudfix::put_pascal(h, 187 + 78, 35, "Someone Else");
  put("msghdr.bbs", h);
  const std::string info = get("msginfo.bbs");
  o->DELETEMSG();
  EXPECT_EQ(o->error(), kHudNoHeader);
  EXPECT_EQ(get("msghdr.bbs"), h);
  EXPECT_EQ(get("msginfo.bbs"), info);
}

}  // namespace
