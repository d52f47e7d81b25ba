// The control-file syntax, the configuration check and the norvo.bin record.
#include <gtest/gtest.h>

#include "unique_name.h"
#include "fault_env.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "record_size.h"
#include "server/config.h"
#include "server/log.h"

namespace norvo {
namespace {

using readcfgfile::apply_line;
using readcfgfile::INITCFGVAR;
using readcfgfile::ISNUMBER;
using readcfgfile::ISTRUE;
using readcfgfile::TESTCFGVAR;

// A record with the defaults and no log (the check would open one).
CFGTYPE fresh() {
  CFGTYPE c;
  INITCFGVAR(c);
  c.LOG_NAME.clear();
  return c;
}

// A text of the control file and the 16-bit number that it must give; a text that is no number
// wants 0.
struct NumCase {
  const char* value;
  uint16_t want;
};

class IsNumber : public ::testing::TestWithParam<NumCase> {};

TEST_P(IsNumber, ReadsUnsignedForms) {
  // The field starts at a value that no case wants, so a text that is refused must store 0 and not
  // just leave the field alone.
  uint16_t f = 12345;
  ISNUMBER(f, GetParam().value);
  EXPECT_EQ(f, GetParam().want) << "value «" << GetParam().value << "»";
}

// Values wider than 16 bits keep their low half: 70000 - 65536 = 4464, and 4294967295 gives 65535.
// A leading 0 does not mean octal ("010" is 10), $ starts a hexadecimal number and % a binary one.
// Blanks and tabs are skipped before the number but spoil it when they follow, and one wrong digit
// ("12a", "%102") makes the whole value 0.
INSTANTIATE_TEST_SUITE_P(Values, IsNumber,
                         ::testing::Values(NumCase{"80", 80}, NumCase{"010", 10}, NumCase{"  7", 7},
                                           NumCase{"\t7", 7}, NumCase{"+5", 5}, NumCase{"$ff", 255},
                                           NumCase{"%101", 5}, NumCase{"70000", 4464}, NumCase{"-1", 0},
                                           NumCase{"4 ", 0}, NumCase{"", 0}, NumCase{"$", 0},
                                           NumCase{"4294967295", 65535}, NumCase{"4294967296", 0},
                                           NumCase{"12a", 0}, NumCase{"%102", 0}));

TEST(IsTrue, OnlyYesAndNormInAnyCase) {
  const std::vector<std::pair<const char*, uint16_t>> cases = {
      {"YES", 1}, {"yes", 1}, {"Norm", 1}, {"NO", 0}, {"YES ", 0}, {"1", 0}, {"", 0}};
  for (const auto& [v, want] : cases) {
    // Neither of the two results, so ISTRUE has to write the field for a false word as well.
    uint16_t f = 7;
    ISTRUE(f, v);
    EXPECT_EQ(f, want) << v;
  }
}

TEST(ControlLine, KeysAreCaseBlindAndCommentsCut) {
  CFGTYPE c = fresh();
  apply_line(c, "   logging 0");
  EXPECT_EQ(c.LOGGING, 0);
  // The blank before the semicolon goes with the comment, so 120 is read. The next line has no
  // comment, keeps its trailing blank and so gives 0.
  apply_line(c, "String_Length 120 ; wide");
  EXPECT_EQ(c.STRING_LENGTH, 120);
  apply_line(c, "FAQ_LENGTH 4 ");  // trailing blank without a comment: not a number
  EXPECT_EQ(c.FAQ_LENGTH, 0);
  // The whole line is a comment, so the default of 40 stays.
  apply_line(c, "; AREA_NAME_LENGTH 20");
  EXPECT_EQ(c.AREA_NAME_LENGTH, 40);
  apply_line(c, "AREA_NAME_LENGTH\t20");  // a tab belongs to the key
  EXPECT_EQ(c.AREA_NAME_LENGTH, 40);
  apply_line(c, "UNKNOWN_KEY 5");
  apply_line(c, "NO_PRIO yes");
  EXPECT_EQ(c.NO_PRIO, 1);
  apply_line(c, "NO_PRIO YES ");
  EXPECT_EQ(c.NO_PRIO, 0);
}

TEST(ControlLine, QuotedAndTextValues) {
  CFGTYPE c = fresh();
  // Quotes are the way to keep a trailing blank in this value; without them, as in the next line,
  // the blanks before the comment are lost.
  apply_line(c, "AREA_IDENT \"RULES: \"");
  EXPECT_EQ(c.AREA_IDENT, Text("RULES: "));
  apply_line(c, "AREA_IDENT AREA:   ; comment");
  EXPECT_EQ(c.AREA_IDENT, Text("AREA:"));
  // The cut leaves an opening quote without its partner, and such a value is taken as plain text,
  // quote included.
  apply_line(c, "AREA_IDENT \"a;b\"");  // the comment starts even inside quotes
  EXPECT_EQ(c.AREA_IDENT, Text("\"a"));
  apply_line(c, "PATH_TO_BASE \"Pin\"");  // not a quoted key
  EXPECT_EQ(c.PATH_TO_BASE, Text("\"Pin\""));
  apply_line(c, "NORVO_EXTENSION .nrv");
  EXPECT_EQ(c.NORVO_EXTENSION, Text(".NRV"));
  // Unlike a path, an ordinary text that is too long is cut: 60 characters become 41.
  apply_line(c, Text("AREA_MSG_IDENT " + std::string(60, 'x')));
  EXPECT_EQ(c.AREA_MSG_IDENT.size(), 41u);
  // A path longer than its field is refused whole, never cut.
  const int32_t errors = c.COUNT[kCountMinorErrors];
  // A known value beforehand tells a refusal, which leaves it, from a field that was cleared or
  // cut.
  c.TPL_FILE = "kept.tpl";
  apply_line(c, Text("TPL_FILE " + std::string(150, 't')));
  EXPECT_EQ(c.TPL_FILE, Text("kept.tpl"));
  EXPECT_EQ(c.COUNT[kCountMinorErrors], errors + 1);
  // 99 characters are the most that the field takes, so this one is stored and the error count
  // does not move.
  apply_line(c, Text("TPL_FILE " + std::string(99, 't')));
  EXPECT_EQ(c.TPL_FILE, Text(std::string(99, 't')));
  EXPECT_EQ(c.COUNT[kCountMinorErrors], errors + 1);
}

TEST(ControlLine, KillMsgWords) {
  CFGTYPE c = fresh();
  apply_line(c, "KILL_MSG all");
  EXPECT_EQ(c.KILL_MSG, 3);
  // Sent while the field is 3, so that a reading of "no" as 0 would show.
  apply_line(c, "KILL_MSG no");
  EXPECT_EQ(c.KILL_MSG, 3);  // any other value leaves the field
  apply_line(c, "KILL_MSG Bad");
  EXPECT_EQ(c.KILL_MSG, 2);
  apply_line(c, "KILL_MSG YES");
  EXPECT_EQ(c.KILL_MSG, 1);
}

TEST(ControlLine, DirectoriesEndInASeparator) {
  CFGTYPE c = fresh();
  // Three characters and the added separator make 4; which separator it is depends on the
  // platform, so both are accepted.
  apply_line(c, "PATH_TO_*.NRV_FILES nrv");
  ASSERT_EQ(c.PATH_TO_NRV_FILES.size(), 4u);
  EXPECT_TRUE(c.PATH_TO_NRV_FILES.back() == '/' || c.PATH_TO_NRV_FILES.back() == '\\');
  // A backslash at the end already counts as a separator, and no second one is added.
  apply_line(c, "NORVO_FECHO fe\\");
  EXPECT_EQ(c.NORVO_FECHO, Text("fe\\"));
  // A value that does not fit with its separator is refused: no other
  // directory is named by a cut one.
  const int32_t errors = c.COUNT[kCountMinorErrors];
  // The separator needs room too: 99 + 1 = 100 is one more than the field holds, while the 98
  // characters tried below give exactly 99.
  apply_line(c, Text("NORVO_FECHO " + std::string(99, 'd')));
  EXPECT_EQ(c.NORVO_FECHO, Text("fe\\"));
  apply_line(c, Text("NORVO_FECHO " + std::string(120, 'd')));
  EXPECT_EQ(c.NORVO_FECHO, Text("fe\\"));
  EXPECT_EQ(c.COUNT[kCountMinorErrors], errors + 2);
  apply_line(c, Text("NORVO_FECHO " + std::string(98, 'd')));
  EXPECT_EQ(c.NORVO_FECHO.left(98), Text(std::string(98, 'd')));
  EXPECT_EQ(c.NORVO_FECHO.size(), 99u);
  // Here the 99th character is the value's own separator, so it fits and is stored unchanged.
  apply_line(c, Text("PATH_TO_*.NRV_FILES " + std::string(98, 'p') + "/"));
  EXPECT_EQ(c.PATH_TO_NRV_FILES, Text(std::string(98, 'p') + "/"));
  apply_line(c, Text("LOG_NAME " + std::string(100, 'l')));
  EXPECT_EQ(c.COUNT[kCountMinorErrors], errors + 3);
  // A list name has a longer field than a path, 101 characters, so 102 is the first length
  // refused; the refused list takes no slot.
  apply_line(c, Text("ECHO_LIST " + std::string(102, 'e')));
  EXPECT_EQ(c.ECHOCOUNT, 0);
  EXPECT_EQ(c.COUNT[kCountMinorErrors], errors + 4);
}

TEST(ControlLine, MasksAccumulateUpToFifty) {
  CFGTYPE c = fresh();
  // The tables count from 1 and end at 50, so the 51st mask is dropped and slot 50 still holds
  // rules50.
  for (int i = 1; i <= 51; ++i) apply_line(c, Text("FIND_IT *,*,rules" + std::to_string(i) + "*,*,*"));
  // Each kind of mask has a count of its own: the first SKIP_IT goes to slot 1 although all the
  // FINDIT slots are taken.
  apply_line(c, "SKIP_IT \"x\"");
  EXPECT_EQ(c.FINDCOUNT, 50);
  EXPECT_EQ(c.MASKS[50].FINDIT, Text("*,*,rules50*,*,*"));
  EXPECT_EQ(c.SKIPCOUNT, 1);
  EXPECT_EQ(c.MASKS[1].SKIPIT, Text("\"x\""));  // mask values keep their quotes
  EXPECT_EQ(c.CHANGECOUNT, 0);
  EXPECT_TRUE(c.MASKS[1].CHANGEIT.empty());
}

TEST(ControlLine, EchoLists) {
  CFGTYPE c = fresh();
  apply_line(c, "ECHO_LIST elist.lst");
  // Only the first word after the key is the file name; "more" is not kept in it.
  apply_line(c, "ECHO_INDEX idx.lst more");
  apply_line(c, "ECHO_DESC desc.lst");
  // The number is stored together with the kind: 21 gives 321, which is 300 + 21.
  apply_line(c, "ECHO_FILES.BBS files.bbs 21");
  ASSERT_EQ(c.ECHOCOUNT, 4);
  EXPECT_EQ(c.ECHONAME[1], Text("elist.lst"));
  EXPECT_EQ(c.ECHONAME[2], Text("idx.lst"));
  EXPECT_EQ(c.ECHOTYPE[1], 0);
  EXPECT_EQ(c.ECHOTYPE[2], 1);
  EXPECT_EQ(c.ECHOTYPE[3], 2);
  EXPECT_EQ(c.ECHOTYPE[4], 321);
  apply_line(c, "ECHO_OTHER x.lst");  // unknown kind: dropped silently
  EXPECT_EQ(c.ECHOCOUNT, 4);
  EXPECT_EQ(c.COUNT[kCountMinorErrors], 0);
  apply_line(c, "ECHO_FILES.BBS files.bbs");  // no number: reported and dropped
  EXPECT_EQ(c.ECHOCOUNT, 4);
  EXPECT_EQ(c.COUNT[kCountMinorErrors], 1);
  // Seven more lines on top of four make eleven, one more than the table holds: l10 gets the last
  // slot and l11 is dropped.
  for (int i = 5; i <= 11; ++i) apply_line(c, Text("ECHO_LIST l" + std::to_string(i)));
  EXPECT_EQ(c.ECHOCOUNT, 10);
  EXPECT_EQ(c.ECHONAME[10], Text("l10"));
}

TEST(ConfigCheck, DefaultsAndCorrections) {
  CFGTYPE c = fresh();
  TESTCFGVAR(c);
  // With no FIND_IT line given, the check itself adds one empty mask.
  EXPECT_EQ(c.FINDCOUNT, 1);
  EXPECT_TRUE(c.MASKS[1].FINDIT.empty());
  EXPECT_EQ(LOGLEVEL, 3);
  EXPECT_EQ(c.COUNT[kCountMinorErrors], 0);

  // Four fields are corrected but only three errors counted: a LOGGING of 0 becomes 2 without a
  // report.
  CFGTYPE d = fresh();
  d.STRING_LENGTH = 39;
  d.AREA_NAME_LENGTH = 101;
  d.FAQ_LENGTH = 401;
  d.LOGGING = 0;
  TESTCFGVAR(d);
  EXPECT_EQ(d.STRING_LENGTH, 80);
  EXPECT_EQ(d.AREA_NAME_LENGTH, 40);
  EXPECT_EQ(d.FAQ_LENGTH, 100);
  EXPECT_EQ(d.LOGGING, 2);
  EXPECT_EQ(LOGLEVEL, 2);
  EXPECT_EQ(d.COUNT[kCountMinorErrors], 3);

  CFGTYPE e = fresh();
  // The level is the low byte alone: 0x0105 gives 5, not 261.
  e.LOGGING = 0x0105;
  TESTCFGVAR(e);
  EXPECT_EQ(LOGLEVEL, 5);
}

TEST(ConfigCheck, MissingFaqHeaderSwitchesUpkeepOff) {
  CFGTYPE c = fresh();
  c.UPDATE_FAQ_SERVER_CONFIG = 1;
  TESTCFGVAR(c);  // HEADER_OF_CONFIG is empty: cannot be opened
  EXPECT_EQ(c.UPDATE_FAQ_SERVER_CONFIG, 0);
  EXPECT_EQ(c.COUNT[kCountMinorErrors], 1);  // the list header is not tried any more
}

TEST(ConfigCheck, LongNamesOnlyOutsideDos16) {
  for (Target t : {Target::Win32, Target::Dpmi32, Target::Dpmi16}) {
    set_profile_for_tests(t);
    CFGTYPE c = fresh();
    c.NRV_NAME_TYPE = 2;
    TESTCFGVAR(c);
    const bool dos16 = t == Target::Dpmi16;
    EXPECT_EQ(c.NRV_NAME_TYPE, dos16 ? 0 : 2);
    EXPECT_EQ(c.COUNT[kCountMinorErrors], dos16 ? 1 : 0);
  }
  // The profile is global and the loop ends on Dpmi16, which the tests that follow would otherwise
  // run under.
  set_profile_for_tests(Target::Win32);
}

// ---------------------------------------------------------------- log

std::string slurp(const std::filesystem::path& p) {
  // Binary mode, so that the CR LF pairs reach the comparison untranslated on every platform.
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name and a unique suffix keep tests that run at the same time out of each other's
    // directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("norvo-log-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            unique_suffix());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The level is global; the tests here raise it, and it must not carry over into the next test.
    LOGLEVEL = 0;
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(LogFile, LevelsStampsAndAppending) {
  const auto p = dir_ / "norvo.log";
  { std::ofstream(p, std::ios::binary) << "old\r\n"; }
  CFGTYPE c;
  c.LOG_NAME = Text(p.string());
  // ISOPENED is global as well, and an earlier test may have left it set.
  ISOPENED = false;
  ASSERT_TRUE(LOGINIT(c, true));
  EXPECT_TRUE(ISOPENED);
  EXPECT_TRUE(log_is_open());
  LOGLEVEL = 1;
  // LOGPRINT ends no line, so "a" and "b" share one. The hidden line between them must drop its
  // line end along with its text, or "ab" would be split.
  LOGPRINT(1, "a");
  LOGPRINTLN(2, "hidden");
  LOGPRINTLN(0, "b");
  LOGPRINTLN(1, "c");
  ASSERT_TRUE(LOGINIT(c, false));
  EXPECT_FALSE(ISOPENED);
  EXPECT_FALSE(log_is_open());
  const std::string log = slurp(p);
  // " --- dd nnn yyyy hh:ii:ss" is 25 characters.
  ASSERT_GE(log.size(), 5u + 2 * 25);
  // "old" with its line end takes 5 bytes and the opening stamp 25, so the text starts at 30; its
  // 7 bytes end at 37, and after another stamp of 25 the closing words start at 62. The stamps
  // come from the running clock, so their dates are stepped over.
  EXPECT_EQ(log.substr(0, 10), "old\r\n --- ");
  EXPECT_EQ(log.substr(30, 7), "ab\r\nc\r\n");
  const std::string closing = cp866(" --- Norvo Версия ") + "3.34 " + "WIN32 --- \r\n";
  EXPECT_EQ(log.substr(37 + 25), closing);
  EXPECT_EQ(log.find("hidden"), std::string::npos);
}

TEST_F(LogFile, MissingFileIsCreatedAndBadPathFails) {
  CFGTYPE c;
  c.LOG_NAME = Text((dir_ / "new.log").string());
  ISOPENED = false;
  ASSERT_TRUE(LOGINIT(c, true));
  ASSERT_TRUE(LOGINIT(c, false));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "new.log"));

  c.LOG_NAME = Text((dir_ / "nodir" / "x.log").string());
  EXPECT_FALSE(LOGINIT(c, true));
  // ISOPENED and log_is_open() part here: the first records that LOGINIT was asked to open, the
  // second that a file is really open.
  EXPECT_TRUE(ISOPENED);  // the attempt is noted
  EXPECT_FALSE(log_is_open());
  LOGPRINTLN(0, "console only");
  EXPECT_TRUE(LOGINIT(c, false));  // nothing open: nothing written
  EXPECT_FALSE(ISOPENED);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nodir"));
}

TEST(Progress, PlainLinesWhenNotATerminal) {
#ifdef _WIN32
  GTEST_SKIP() << "the Win32 console is not standard error: nothing to capture";
#endif
  if (plat::con_is_terminal()) GTEST_SKIP() << "console is a terminal";
  norvo::plat::con_flush();  // what earlier tests wrote is not this test's
  ::testing::internal::CaptureStderr();
  Progress p;
  p.start();
  p.show(1, " a");
  p.show(12, " b");
  p.clear();
  p.show(123456, " c");
  plat::con_writeln("");
  // Console output is buffered, so it has to be flushed before the capture ends or it would be
  // missing from the text.
  norvo::plat::con_flush();
  const std::string out = ::testing::internal::GetCapturedStderr();
  // Numbers are set to the right in five columns; a longer one such as 123456 is written whole and
  // pushes its text along.
  EXPECT_EQ(out, "    1 a\r\n   12 b\r\n123456 c\r\n");
}

// A default name beside the program that its field cannot hold is stored
// cut and used whole; the log and the template never share a cut name.
TEST(ControlDefaults, LongProgramDirectoryGivesWholeNames) {
  // Even the shortest directory is too long: 90 characters, a separator and the 9 of "norvo.log"
  // make 100, one above what the field holds.
  for (std::size_t len : {90u, 96u, 121u, 300u}) {
    SCOPED_TRACE(len);
    FaultEnv env;
    const std::string sep(1, plat::path_sep());
    std::string dir = sep + std::string(len - 1, 'D');
    env.program_dir = dir;
    // Declared after env, so it is destroyed first and the environment is still alive when the
    // seam lets go of it.
    plat::ScopedEnv use(env);
    CFGTYPE c;
    INITCFGVAR(c);
    EXPECT_LE(c.LOG_NAME.size(), kCapPath);
    EXPECT_EQ(log_file_name(c), dir + sep + "norvo.log");
    EXPECT_EQ(tpl_file_name(c), dir + sep + "norvo.tpl");
    c.TPL_FILE = "own.tpl";  // a name of the control file is taken as it is
    EXPECT_EQ(tpl_file_name(c), "own.tpl");
  }
}

// ---------------------------------------------------------- norvo.bin

TEST(CfgRecord, FieldsAtTheirOffsets) {
  CFGTYPE c;
  c.CFGVERSION = "3.34";
  c.CFGMODE = "WIN32  ";
  c.AREA_IDENT = "AREA:";
  c.LOG_NAME = "log";
  c.NORVO_EXTENSION = ".NRV";
  c.COUNT[kCountMinorErrors] = 1;
  c.COUNT[kCountReceived] = 9;
  c.FILES_BBS_HED_LINE = 0x1234;
  c.ECHOCOUNT = 2;
  c.FAQ_LENGTH = 100;
  c.ECHONAME[1] = "one";
  c.ECHONAME[10] = "ten";
  c.ECHOTIME[1] = 0x11223344;
  c.ECHOTIME[10] = 0xA1B2C3D4;
  c.ECHOTYPE[10] = 321;
  c.MASKS[1].FINDIT = "f1";
  c.MASKS[50].CHANGEIT = "c50";
  std::array<unsigned char, kCfgRecSize> r;
  // A filler other than 0, so that a byte which cfg_encode leaves unwritten shows up in the checks
  // for zeros below.
  r.fill(0xEE);
  cfg_encode(c, r);
  bytes::ByteReader rd(r);

  // Reads a Pascal string field: the length byte at off, then that many characters.
  auto str = [&](std::size_t off) { return std::string(reinterpret_cast<const char*>(&r[off + 1]), r[off]); };
  EXPECT_EQ(str(0), "3.34");
  EXPECT_EQ(str(6), "WIN32  ");
  EXPECT_EQ(str(56), "AREA:");
  EXPECT_EQ(str(240), "log");
  EXPECT_EQ(str(1240), ".NRV");
  EXPECT_EQ(rd.i16_at(1340), 1);
  EXPECT_EQ(rd.i16_at(1356), 9);
  EXPECT_EQ(rd.u16_at(1358), 0x1234);
  EXPECT_EQ(rd.u16_at(1380), 2);
  EXPECT_EQ(rd.u16_at(1400), 100);
  EXPECT_EQ(str(1404), "one");
  // Slots count from 1 in the program and from 0 in the record, so name 10 lies 9 fields of 102
  // bytes (a length byte and 101 characters) after the first. The times that follow step by 4
  // bytes: 2424 + 9 * 4 = 2460.
  EXPECT_EQ(str(1404 + 9 * 102), "ten");
  EXPECT_EQ(rd.u32_at(2424), 0x11223344u);
  EXPECT_EQ(rd.u32_at(2460), 0xA1B2C3D4u);
  EXPECT_EQ(rd.u16_at(2482), 321);
  EXPECT_EQ(str(2484), "f1");
  // One mask takes 306 bytes, three fields of 102, with CHANGEIT the third at 204; mask 50 is
  // therefore 49 masks on.
  EXPECT_EQ(str(2484 + 306 * 49 + 204), "c50");
  // The tag's length byte is at 6 and its 7 characters end at 13; the rest of the field, up to
  // AREA_IDENT at 56, must be zeroed.
  for (std::size_t i = 14; i < 56; ++i) EXPECT_EQ(r[i], 0) << i;
  // FAQ_LENGTH ends at 1401 and the list names start at 1404, and the gap between them must be
  // written too.
  EXPECT_EQ(r[1402], 0);
  EXPECT_EQ(r[1403], 0);
  EXPECT_EQ(r[6 + 1 + 7 - 1], ' ');  // last byte of the tag
  EXPECT_EQ(r[kCfgRecSize - 1], 0);  // the record is filled to its end
}

TEST(CfgRecord, RoundTripAndSaturatedCounters) {
  CFGTYPE c;
  readcfgfile::INITCFGVAR(c);
  c.COUNT[kCountProcessed] = 70000;
  c.ECHOCOUNT = 10;
  c.ECHONAME[10] = "ten";
  c.MASKS[50].SKIPIT = "s";
  c.FINDCOUNT = 50;
  // Left without initial values, like the second buffer below: the two can be relied on to compare
  // equal only if cfg_encode writes every byte.
  std::array<unsigned char, kCfgRecSize> r;
  cfg_encode(c, r);
  // A counter has 16 signed bits in the record. 70000 stops at 32767 where plain truncation would
  // give 4464, a believable but wrong count.
  EXPECT_EQ(bytes::ByteReader(r).i16_at(1342), 32767);
  CFGTYPE d;
  ASSERT_TRUE(cfg_decode(d, r));
  EXPECT_EQ(d.COUNT[kCountProcessed], 32767);
  EXPECT_EQ(d.LOG_NAME, c.LOG_NAME);
  // The literal is in two parts because A is a hexadecimal digit: written in one, the escape would
  // be read as 0x1A.
  EXPECT_EQ(d.AREA_MSG_IDENT, Text("\x01" "AREA:"));
  EXPECT_EQ(d.ECHONAME[10], Text("ten"));
  EXPECT_EQ(d.MASKS[50].SKIPIT, Text("s"));
  std::array<unsigned char, kCfgRecSize> again;
  // Puts the counter above the limit again, so that the second encoding has to saturate as the
  // first did to give the same bytes.
  d.COUNT[kCountProcessed] = 70000;
  cfg_encode(d, again);
  EXPECT_EQ(r, again);
}

// The record takes a buffer of exactly its size: any other does not compile.
RECORD_SIZE_EXACT(kCfgRecSize, cfg_decode(std::declval<CFGTYPE&>(), b), cfg_encode(CFGTYPE{}, b));

TEST(CfgRecord, DamagedRecordIsClampedOrRefused) {
  CFGTYPE c;
  std::array<unsigned char, kCfgRecSize> r;
  cfg_encode(c, r);
  r[0] = 200;  // length byte beyond text[5]
  r[1404] = 255;
  CFGTYPE d;
  // A length byte that is too large costs only the excess: the strings are clamped to 5 and 101
  // characters and the record is still accepted.
  EXPECT_TRUE(cfg_decode(d, r));
  EXPECT_EQ(d.CFGVERSION.size(), 5u);
  EXPECT_EQ(d.ECHONAME[1].size(), 101u);

  // The offset of a count in the record and a value beyond the table that it counts.
  struct Bad {
    std::size_t off;
    uint16_t v;
  };
  // A count cannot be clamped like a length and refuses the record. 11 is one past the ten lists
  // and 51 one past the fifty masks; 60000 would be negative as a signed number and pass a test of
  // the upper limit alone.
  for (Bad b : {Bad{1380, 11}, Bad{1390, 51}, Bad{1392, 51}, Bad{1394, 60000}}) {
    std::array<unsigned char, kCfgRecSize> x;
    // Each round starts from a good record, so the one changed count is the only reason for the
    // refusal.
    cfg_encode(c, x);
    bytes::ByteWriter(x).u16_at(b.off, b.v);
    CFGTYPE e;
    EXPECT_FALSE(cfg_decode(e, x)) << b.off;
  }
}

}  // namespace
}  // namespace norvo
