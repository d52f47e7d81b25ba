// The message-base road over the in-memory test format: the header fields
// and the area marker, the date, the copy of the text, deleting and marking,
// and the walk past deleted messages.
#include "server/msgroad.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "server/mainloop.h"
#include "server/runcaches.h"
#include "server/stat.h"
#include "tests/unit/fault_env.h"
#include "tests/unit/lists_console.h"
#include "tests/unit/mem_msgobj.h"
#include "tests/unit/platform_tempdir.h"

using namespace norvo;
using namespace norvo::mainloop;
using namespace norvo::mainloop::mainloopmsout;
using norvo::testing::MemMsg;
using norvo::testing::MemMsgObj;

namespace {

// The literal is split after \x01 because a hex escape takes every hex digit that follows, and the
// A of AREA would be read as part of it.
const Text MARKER("\x01" "AREA:");

// One message text with the marker to look for, and the tag and address expected from it; an empty
// string means none was found.
struct HedCase {
  const char* name;
  std::string text;
  Text marker;
  Text tag;
  Text addr;
};

class HedFieldsTable : public ::testing::TestWithParam<HedCase> {};

// The record starts with a stale tag, address and ELISTINF, so a case that expects empty strings
// also proves that GETHEDFIELDS clears what an earlier message left in it.
TEST_P(HedFieldsTable, TagAndAddress) {
  const HedCase& c = GetParam();
  MemMsgObj o(c.text);
  o.SEEKFIRST(1);
  MESHED rec;
  rec.AREATAG = "OLD";
  rec.FROMADDR = "1:1/1";
  rec.ELISTINF = 2;
  GETHEDFIELDS(78, c.marker, o, rec);
  EXPECT_EQ(rec.AREATAG, c.tag);
  EXPECT_EQ(rec.FROMADDR, c.addr);
  EXPECT_EQ(rec.ELISTINF, 0);
  EXPECT_EQ(rec.FROMNAME, Text("Keeper"));
  EXPECT_EQ(rec.TONAME, Text("All"));
  EXPECT_EQ(rec.SUBJECT, Text("Rules"));
  // Built from the MemMsg defaults "03-15-01" and "14:05": month first, two-digit year 01 taken as
  // 2001, absent seconds as 0. The extra parentheses keep the macro from splitting its arguments
  // at the commas inside the braces.
  EXPECT_EQ(rec.MSGDATE, (DATETIME{2001, 3, 15, 14, 5, 0}));
}

// The search ends once both tag and address are known. With the MSGID line first, ONE completes
// the pair and TWO is never reached; with no address yet, the reading goes on and TWO replaces
// ONE. The tag is the first word after the marker, so "  RU.TEST  rest" gives "RU.TEST", and the
// address ends at a blank or at "@".
INSTANTIATE_TEST_SUITE_P(
    Road, HedFieldsTable,
    ::testing::Values(
        HedCase{"MarkerFirst", "\x01" "AREA:RU.TEST\r\x01MSGID: 2:5020/1.3 abc\rtext\r", MARKER,
                "RU.TEST", "2:5020/1.3"},
        HedCase{"MarkerThirdLine", "a\rb\r\x01" "AREA:  RU.TEST  rest\rc\r", MARKER, "RU.TEST", ""},
        HedCase{"NoMarker", "AREA:RU.TEST\rtext\r", MARKER, "", ""},
        HedCase{"MarkerCaseBlindOnTheLine", "\x01" "area:ru.test\r", MARKER, "ru.test", ""},
        HedCase{"LowerCaseMarkerMatches", "\x01" "AREA:ru.test\r", Text("\x01" "area:"), "ru.test", ""},
        HedCase{"PlainMarker", "AREA:RU.TEST\r", Text("AREA:"), "RU.TEST", ""},
        HedCase{"LaterMarkerReplacesEarlier", "\x01" "AREA:ONE\r\x01" "AREA:TWO\r\x01MSGID: 1:2/3 x\r",
                MARKER, "TWO", "1:2/3"},
        HedCase{"StopsWhenBothFound",
                "\x01MSGID: 1:2/3 x\r\x01" "AREA:ONE\r\x01" "AREA:TWO\r", MARKER, "ONE", "1:2/3"},
        HedCase{"MsgidCutAtDomain", "\x01MSGID:2:5020/1@fidonet 1\r", MARKER, "", "2:5020/1"},
        HedCase{"MsgidMarkerCaseBlind", "\x01msgid: 2:5020/1 1\r", MARKER, "", "2:5020/1"},
        // The default reader reports the end with the last line that has no
        // line break: that line is not examined.
        HedCase{"LastLineWithoutCrNotExamined", "x\r\x01" "AREA:RU.TEST", MARKER, "", ""},
        HedCase{"EmptyText", "", MARKER, "", ""}),
    [](const ::testing::TestParamInfo<HedCase>& i) { return std::string(i.param.name); });

struct DateCase {
  const char* name;
  Text date;
  Text time;
  DATETIME dt;
};

class RefDateTable : public ::testing::TestWithParam<DateCase> {};

// Each part starts as 1, a value that no case expects in all six places, so a part left unwritten
// shows up.
TEST_P(RefDateTable, Parts) {
  const DateCase& c = GetParam();
  DATETIME dt{1, 1, 1, 1, 1, 1};
  REFDATETIMEMOUT(c.date, c.time, dt);
  EXPECT_EQ(dt, c.dt);
}

// The century turns between 79 and 80: 79 becomes 2079 and 80 becomes 1980. Parts that are not
// numbers count as 0, so unreadable or empty input gives year 2000 with month and day 0, which is
// no calendar date; callers get no error from it.
INSTANTIATE_TEST_SUITE_P(
    Road, RefDateTable,
    ::testing::Values(DateCase{"SquishWithSeconds", "03-15-01", "14:05:09", {2001, 3, 15, 14, 5, 9}},
                      DateCase{"NoSeconds", "03-15-01", "14:05", {2001, 3, 15, 14, 5, 0}},
                      DateCase{"BlankPaddedHour", "12-31-99", " 9:05", {1999, 12, 31, 9, 5, 0}},
                      DateCase{"Year79", "01-02-79", "00:00", {2079, 1, 2, 0, 0, 0}},
                      DateCase{"Year80", "01-02-80", "00:00", {1980, 1, 2, 0, 0, 0}},
                      DateCase{"Year98", "01-02-98", "00:00", {1998, 1, 2, 0, 0, 0}},
                      DateCase{"Year00", "01-02-00", "00:00", {2000, 1, 2, 0, 0, 0}},
                      DateCase{"NotNumbers", "ab-cd-ef", "gh:ij:kl", {2000, 0, 0, 0, 0, 0}},
                      DateCase{"Empty", "", "", {2000, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<DateCase>& i) { return std::string(i.param.name); });

// The settings and the outcome of one message, then the state expected afterwards. In the cases
// below outcome 0 is a written message, 2 a refused one and 128 an unfinished one.
struct UpdateCase {
  const char* name;
  uint16_t kill;
  uint16_t check;
  int16_t outcome;
  bool rcvd_before;
  bool deleted;
  bool rcvd_after;
  int rewrites;
};

class UpdateMsgTable : public ::testing::TestWithParam<UpdateCase> {};

// The object holds its own copy of the message, so the results are read from o.msgs and not from
// m.
TEST_P(UpdateMsgTable, DeleteOrMark) {
  const UpdateCase& c = GetParam();
  CFGTYPE cfg;
  cfg.KILL_MSG = c.kill;
  cfg.CHECK_RCVD = c.check;
  MemMsg m{1, "x"};
  m.rcvd = c.rcvd_before;
  MemMsgObj o(std::vector<MemMsg>{m});
  o.SEEKFIRST(1);
  UPDATEMSG(cfg, o, c.outcome);
  EXPECT_EQ(o.msgs[0].deleted, c.deleted);
  EXPECT_EQ(o.msgs[0].rcvd, c.rcvd_after);
  EXPECT_EQ(o.rewrites, c.rewrites);
}

// Deleting goes before marking: kill 1, check 1, outcome 0 deletes and leaves the received flag
// and the header alone. A refused message is deleted only with kill 3, and outcome 128 is kept
// even then. A kept message is marked when check is 1, with one header rewrite, or none if it was
// marked already.
INSTANTIATE_TEST_SUITE_P(
    Road, UpdateMsgTable,
    ::testing::Values(
        UpdateCase{"NoneWrittenKept", 0, 0, 0, false, false, false, 0},
        UpdateCase{"NoneWrittenMarked", 0, 1, 0, false, false, true, 1},
        UpdateCase{"NoneRefusedMarked", 0, 1, 2, false, false, true, 1},
        UpdateCase{"AlreadyReceivedNotRewritten", 0, 1, 2, true, false, true, 0},
        UpdateCase{"YesWrittenDeleted", 1, 1, 0, false, true, false, 0},
        UpdateCase{"YesRefusedMarked", 1, 1, 2, false, false, true, 1},
        UpdateCase{"YesRefusedKeptWithoutCheck", 1, 0, 2, false, false, false, 0},
        UpdateCase{"BadAsYes", 2, 1, 2, false, false, true, 1},
        UpdateCase{"BadWrittenDeleted", 2, 0, 0, false, true, false, 0},
        UpdateCase{"AllRefusedDeleted", 3, 0, 2, false, true, false, 0},
        UpdateCase{"AllWrittenDeleted", 3, 1, 0, false, true, false, 0},
        UpdateCase{"AllUnfinishedMarked", 3, 1, 128, false, false, true, 1},
        UpdateCase{"AllUnfinishedKept", 3, 0, 128, false, false, false, 0}),
    [](const ::testing::TestParamInfo<UpdateCase>& i) { return std::string(i.param.name); });

// Copies a message text to a file in the temporary directory and compares the bytes written, line
// ends included.
class TextCopy : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    readcfgfile::INITCFGVAR(cfg_);
    // Set after INITCFGVAR, so the narrow width holds whatever default that call gives. Ten
    // columns let short texts show the wrapping.
    cfg_.STRING_LENGTH = 10;
  }
  std::string Copy(const std::string& text) {
    MemMsgObj o(text);
    o.SEEKFIRST(1);
    // A read of the text before (the header fields) does not matter.
    o.MSGTXTSTARTUP();
    // Moves the reading position on, so the copy is complete only if WRITENRVTXT starts the text
    // again; otherwise the first characters would be missing from the file.
    o.GETSTRING(5);
    plat::TextFile out;
    EXPECT_EQ(out.rewrite(p("out.txt")), 0);
    WRITENRVTXT(cfg_, o, out);
    // Closed before the file is read back, so that all output has reached it.
    EXPECT_EQ(out.close(), 0);
    return get("out.txt");
  }
  CFGTYPE cfg_;
};

// Both control lines vanish without leaving an empty line. The last CR is followed by one more
// read, which returns an empty line together with the end of the text, and that line is written
// too.
TEST_F(TextCopy, KludgesDroppedAndTheFinalEmptyLineWritten) {
  EXPECT_EQ(Copy("\x01" "AREA:X\rone\r\rtwo\r\x01PID: y\r"), "one\r\n\r\ntwo\r\n\r\n");
}

// The first line is 14 bytes, over the width of 10, so it breaks after the blank. The second has
// its byte 1 in the middle and keeps it as it is.
TEST_F(TextCopy, KludgesShownWithTheirMark) {
  cfg_.WRITE_WITH_KLUDGES = 1;
  // Only a leading byte 1 is shown as "^A"; the wrapped rest of a control
  // line is an ordinary line.
  EXPECT_EQ(Copy("\x01PID: abcdefgh\ra\x01" "b\r"), "^APID: \r\nabcdefgh\r\na\x01" "b\r\n\r\n");
}

// The first ten bytes are "abcd efghi", so the break goes back to the blank; the rest, "efghij
// klm", is exactly ten and fits. With no CR at the end there is no extra empty line.
TEST_F(TextCopy, WrappedAtTheWidthAndTextWithoutCr) {
  EXPECT_EQ(Copy("abcd efghij klm"), "abcd \r\nefghij klm\r\n");
}

// Byte 1 becomes two characters, so the 255 bytes would need 256; Text holds 255 and the last k is
// lost, leaving 253. The third line end is the empty line after the final CR.
TEST_F(TextCopy, ControlLineOfFullWidthCutAtTextCapacity) {
  cfg_.WRITE_WITH_KLUDGES = 1;
  cfg_.STRING_LENGTH = 255;
  const std::string out = Copy("\x01" + std::string(254, 'k') + "\r");
  // 255 bytes before the CR: the CR read again gives an empty line.
  EXPECT_EQ(out, "^A" + std::string(253, 'k') + "\r\n\r\n\r\n");
}

// The walk: deleted messages are passed over uncounted; every other one is
// counted, and with no marker refused (no area) and then deleted or marked.
class Walk : public ::testing::Test {
 protected:
  void SetUp() override { readcfgfile::INITCFGVAR(cfg_); }
  CFGTYPE cfg_;
};

TEST_F(Walk, DeletedMessageBetweenTwoOthersNotCounted) {
  std::vector<MemMsg> m = {MemMsg{1, "a\r"}, MemMsg{2, "b\r"}, MemMsg{5, "c\r"}};
  m[1].deleted = true;
  MemMsgObj o(m);
  cfg_.KILL_MSG = 3;
  scan_area(cfg_, o);
  EXPECT_EQ(cfg_.COUNT[kCountProcessed], 2);
  EXPECT_EQ(cfg_.COUNT[kCountNoArea], 2);
  EXPECT_TRUE(o.msgs[0].deleted);
  EXPECT_TRUE(o.msgs[2].deleted);
  EXPECT_EQ(o.rewrites, 0);
}

TEST_F(Walk, ReceivedPassedOverOnlyWithCheckRcvd) {
  std::vector<MemMsg> m = {MemMsg{1, "a\r"}, MemMsg{2, "b\r"}};
  m[0].rcvd = true;
  {
    MemMsgObj o(m);
    cfg_.CHECK_RCVD = 1;
    scan_area(cfg_, o);
    EXPECT_EQ(cfg_.COUNT[kCountProcessed], 2);
    EXPECT_EQ(cfg_.COUNT[kCountReceived], 1);
    EXPECT_EQ(cfg_.COUNT[kCountNoArea], 1);  // only the second one was tested
    EXPECT_TRUE(o.msgs[1].rcvd);
    EXPECT_EQ(o.rewrites, 1);
  }
  CFGTYPE cfg;
  readcfgfile::INITCFGVAR(cfg);
  MemMsgObj o(m);
  scan_area(cfg, o);
  EXPECT_EQ(cfg.COUNT[kCountReceived], 0);
  EXPECT_EQ(cfg.COUNT[kCountNoArea], 2);
  EXPECT_EQ(o.rewrites, 0);
}

TEST_F(Walk, EmptyArea) {
  MemMsgObj o;
  scan_area(cfg_, o);
  EXPECT_EQ(cfg_.COUNT[kCountProcessed], 0);
}

// What the area object reports failed reaches the road: a message that
// could not be read whole becomes no charter and is neither deleted nor
// marked; a deletion or a mark that failed is reported. Each is logged with
// the message number and the code and counted among the minor errors; the
// other messages are handled as ever.
struct FailCase {
  const char* name;
  MemMsg first;          // message 1 (message 2 is ordinary)
  uint16_t kill, check;
  bool deleted, rcvd;    // message 1 afterwards
  const char* logged;    // the console line (UTF-8 here, CP866 on the console)
};

class RoadFailures : public ::testing::TestWithParam<FailCase> {};

MemMsg failing(uint16_t MemMsg::*code, uint16_t value, bool rcvd = false) {
  MemMsg m{1, "\x01MSGID: 2:5020/1 1\rtext\r"};
  m.*code = value;
  m.rcvd = rcvd;
  return m;
}

TEST_P(RoadFailures, LoggedCountedAndTheMessageKept) {
  const FailCase& c = GetParam();
  CFGTYPE cfg;
  readcfgfile::INITCFGVAR(cfg);
  cfg.KILL_MSG = c.kill;
  cfg.CHECK_RCVD = c.check;
  MemMsgObj o(std::vector<MemMsg>{c.first, MemMsg{2, "b\r"}});
  CONSOLE_BEGIN();
  scan_area(cfg, o);
  const std::string console = CONSOLE_END();
  EXPECT_EQ(o.msgs[0].deleted, c.deleted);
  EXPECT_EQ(o.msgs[0].rcvd, c.rcvd);
  EXPECT_EQ(cfg.COUNT[kCountMinorErrors], 1);
  EXPECT_EQ(cfg.COUNT[kCountProcessed], 2);
  // Message 2 is refused (no area) and then deleted or marked.
  EXPECT_EQ(o.msgs[1].deleted, c.kill == 3);
  EXPECT_EQ(o.msgs[1].rcvd, c.kill != 3 && c.check != 0);
  ON_CONSOLE(EXPECT_NE(console.find("\r\n" + cp866(c.logged) + "\r\n"), std::string::npos) << console);
}

INSTANTIATE_TEST_SUITE_P(
    Road, RoadFailures,
    ::testing::Values(
        FailCase{"HeaderNotWhole", failing(&MemMsg::header_code, 100), 3, 1, false, false,
                 "Письмо 1 прочитано не полностью (ошибка 100), оставлено до следующего запуска"},
        FailCase{"ReceivedHeaderNotWhole", failing(&MemMsg::header_code, 100, true), 3, 1, false, true,
                 "Письмо 1 прочитано не полностью (ошибка 100), оставлено до следующего запуска"},
        FailCase{"TextNotWholeKill", failing(&MemMsg::text_code, 100), 3, 0, false, false,
                 "Письмо 1 прочитано не полностью (ошибка 100), оставлено до следующего запуска"},
        FailCase{"TextNotWholeMark", failing(&MemMsg::text_code, 1004), 0, 1, false, false,
                 "Письмо 1 прочитано не полностью (ошибка 1004), оставлено до следующего запуска"},
        FailCase{"DeleteFails", failing(&MemMsg::delete_code, 5), 3, 0, false, false,
                 "Возникла ошибка 5 при удалении письма 1"},
        FailCase{"MarkFails", failing(&MemMsg::rewrite_code, 33), 0, 1, false, false,
                 "Возникла ошибка 33 при отметке письма 1 как полученного"}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.name); });

// A text that reads whole for the header fields but not when it is copied
// into the charter (cut meanwhile): the charter stored before stays, and the
// message is neither deleted nor marked.
class RoadCharter : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    readcfgfile::INITCFGVAR(cfg_);
    put("t.tpl", "@TEXT\r\n");
    cfg_.PATH_TO_NRV_FILES = Text(dir_.string() + "/");
    cfg_.TPL_FILE = Text(p("t.tpl"));
    cfg_.FINDCOUNT = 1;  // an empty FIND_IT mask: every message
    cfg_.STRING_LENGTH = 78;
    env_.program_dir = dir_.string();  // norvo.sta beside the program
    use_.emplace(env_);
    run_.emplace();  // norvo.sta and the template read afresh
  }
  void TearDown() override {
    run_.reset();
    use_.reset();
    TempDirTest::TearDown();
  }
  CFGTYPE cfg_;
  FaultEnv env_;
  std::optional<plat::ScopedEnv> use_;
  std::optional<ScopedRunCaches> run_;
};

TEST_F(RoadCharter, ATextCutBeforeItIsCopiedLeavesTheStoredCharter) {
  const std::string text = "\x01" "AREA:RU.TEST\r\x01MSGID: 2:5020/1 1\rRules\r";
  {
    MemMsgObj o(text);
    CONSOLE_BEGIN();
    scan_area(cfg_, o);
    CONSOLE_END();
    ASSERT_EQ(cfg_.COUNT[kCountAdded], 1);
  }
  std::string name;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    if (e.path().extension() == ".NRV") name = e.path().filename().string();
  ASSERT_FALSE(name.empty());
  const std::string before = get(name);
  MemMsg m{1, "\x01" "AREA:RU.TEST\r\x01MSGID: 2:5020/1 1\rNew rules\r"};
  m.text_code = 100;
  m.text_fails_at = 2;
  MemMsgObj o(std::vector<MemMsg>{m});
  CFGTYPE cfg = cfg_;
  cfg.COUNT[kCountAdded] = 0;
  cfg.KILL_MSG = 3;
  cfg.CHECK_RCVD = 1;
  CONSOLE_BEGIN();
  scan_area(cfg, o);
  CONSOLE_END();
  EXPECT_EQ(get(name), before);
  EXPECT_FALSE(o.msgs[0].deleted);
  EXPECT_FALSE(o.msgs[0].rcvd);
  EXPECT_EQ(cfg.COUNT[kCountMinorErrors], 1);
  EXPECT_EQ(cfg.COUNT[kCountUpdated] + cfg.COUNT[kCountAdded], 0);
  for (const auto& e : std::filesystem::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".tmp");
}

}  // namespace
