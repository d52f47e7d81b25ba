// The packet reader of the main mode: message headers, the MSGID address,
// the area line, damaged entries, the copy of the text and the date text.
#include "server/mainloop.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/stream.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "tests/unit/platform_tempdir.h"

using namespace norvo;
using namespace norvo::mainloop;
using namespace norvo::mainloop::mainlooppkt;

namespace {

// One packed message: type, 12 bytes of addresses and attributes, then the
// NUL-terminated date, addressee, sender, subject and text.
std::string Msg(const std::string& text, const std::string& subject = "Rules", int type = 2,
                const std::string& date = "15 Mar 98  08:00:00") {
  std::string m;
  m += static_cast<char>(type & 0xFF);
  m += static_cast<char>(type >> 8);
  m += std::string(12, '\x01');
  for (const std::string& s : {date, std::string("All"), std::string("Keeper"), subject}) {
    m += s;
    m += '\0';
  }
  m += text;
  m += '\0';
  return m;
}

class PacketReader : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    readcfgfile::INITCFGVAR(cfg_);
  }
  // Opens the bytes as a stream positioned at the first message.
  void Open(const std::string& messages) {
    put("a.pkt", messages + std::string(2, '\0'));
    ASSERT_EQ(f_.open(p("a.pkt")), 0);
    m_.SIZE = f_.size();
  }
  bool Next() { return GETMSGHDR(cfg_, f_, rec_, m_); }
  std::string Copy() {
    plat::TextFile out;
    EXPECT_EQ(out.rewrite(p("out.txt")), 0);
    WRITENRVTXT(cfg_, f_, out, m_);
    EXPECT_EQ(out.close(), 0);
    return get("out.txt");
  }
  CFGTYPE cfg_;
  plat::BufStream f_;
  PKTMSG m_;
  MESHED rec_;
};

TEST_F(PacketReader, ReadsHeaderAreaAndMsgidAddress) {
  Open(Msg("AREA:RU.TEST\r\x01MSGID:  2:5020/1.3@fidonet 1234abcd\rtext\r") +
       Msg("AREA:RU.NEXT\rno kludge\r", "Other"));
  ASSERT_TRUE(Next());
  EXPECT_EQ(rec_.AREATAG, Text("RU.TEST"));
  EXPECT_EQ(rec_.FROMNAME, Text("Keeper"));
  EXPECT_EQ(rec_.TONAME, Text("All"));
  EXPECT_EQ(rec_.SUBJECT, Text("Rules"));
  EXPECT_EQ(rec_.FROMADDR, Text("2:5020/1.3"));
  EXPECT_EQ(rec_.MSGDATE, (DATETIME{1998, 3, 15, 8, 0, 0}));
  EXPECT_FALSE(m_.TEXTENDED);
  EXPECT_EQ(Copy(), "text\r\n");
  ASSERT_TRUE(Next());
  EXPECT_EQ(rec_.AREATAG, Text("RU.NEXT"));
  EXPECT_EQ(rec_.FROMADDR, Text(""));  // nothing left from the message before
  SKIPTEXT(f_, m_);
  EXPECT_FALSE(Next());
}

TEST_F(PacketReader, TextEndingWithTheAreaLineKeepsTheNextMessage) {
  Open(Msg("AREA:RU.ONLY") + Msg("") + Msg("AREA:RU.GOOD\r\x01MSGID: 1:2/3 1\rbody\r"));
  ASSERT_TRUE(Next());
  EXPECT_EQ(rec_.AREATAG, Text("RU.ONLY"));
  EXPECT_TRUE(m_.TEXTENDED);
  EXPECT_EQ(Copy(), "");
  ASSERT_TRUE(Next());
  EXPECT_EQ(rec_.AREATAG, Text(""));
  EXPECT_TRUE(m_.TEXTENDED);
  SKIPTEXT(f_, m_);
  ASSERT_TRUE(Next());
  EXPECT_EQ(rec_.AREATAG, Text("RU.GOOD"));
  EXPECT_EQ(rec_.FROMADDR, Text("1:2/3"));
  EXPECT_EQ(Copy(), "body\r\n");
  EXPECT_FALSE(Next());
}

TEST_F(PacketReader, DamagedEntriesAreSkippedAndTheNextMessageRead) {
  // A well-formed entry of type 0, one with fields so short that a window of
  // 14 bytes behind its first NUL reaches into the next message, and a run
  // of NUL-terminated garbage.
  Open(Msg("AREA:BAD\rtext\r", "Rules", 0) +
       Msg("AREA:A", "", 3, "x") + Msg("AREA:RU.ONE\rone\r") +
       std::string("\x05\x00garbage\x00", 10) + Msg("AREA:RU.TWO\rtwo\r"));
  ASSERT_TRUE(Next());
  EXPECT_EQ(rec_.AREATAG, Text("RU.ONE"));
  EXPECT_EQ(Copy(), "one\r\n");
  ASSERT_TRUE(Next());
  EXPECT_EQ(rec_.AREATAG, Text("RU.TWO"));
  EXPECT_EQ(Copy(), "two\r\n");
  EXPECT_FALSE(Next());
}

TEST_F(PacketReader, TruncatedMessageEndsThePacket) {
  std::string whole = Msg("AREA:RU.TEST\rtext\r");
  for (std::size_t cut : {std::size_t{5}, std::size_t{20}, std::size_t{30}, std::size_t{40}}) {
    put("cut.pkt", whole.substr(0, cut));
    plat::BufStream f;
    ASSERT_EQ(f.open(p("cut.pkt")), 0);
    PKTMSG m;
    m.SIZE = f.size();
    MESHED rec;
    EXPECT_FALSE(GETMSGHDR(cfg_, f, rec, m)) << cut;
  }
}

// A text without its NUL before the end of the file is incomplete, whether
// the cut comes before or after its MSGID line; a message before it is whole.
TEST_F(PacketReader, ATextCutBeforeItsNulIsIncomplete) {
  const std::string good = Msg("AREA:RU.GOOD\rgood\r");
  const std::string cut = Msg("AREA:RU.TEST\r\x01MSGID: 2:5020/1 1\rRule 1. Be polite.\rRule 2.\r");
  for (std::size_t keep : {cut.size() - 1, cut.size() - 5, cut.size() - 20, cut.size() - 35}) {
    SCOPED_TRACE(keep);
    put("cut.pkt", good + cut.substr(0, keep));
    plat::BufStream f;
    ASSERT_EQ(f.open(p("cut.pkt")), 0);
    PKTMSG m;
    m.SIZE = f.size();
    MESHED rec;
    ASSERT_TRUE(GETMSGHDR(cfg_, f, rec, m));
    EXPECT_FALSE(m.INCOMPLETE);
    SKIPTEXT(f, m);
    ASSERT_TRUE(GETMSGHDR(cfg_, f, rec, m));
    EXPECT_EQ(rec.AREATAG, Text("RU.TEST"));
    EXPECT_TRUE(m.INCOMPLETE);
    SKIPTEXT(f, m);
    EXPECT_FALSE(GETMSGHDR(cfg_, f, rec, m));
  }
  // Whole, it is read as usual.
  Open(good + cut);
  ASSERT_TRUE(Next());
  ASSERT_TRUE(Next());
  EXPECT_FALSE(m_.INCOMPLETE);
  EXPECT_EQ(rec_.FROMADDR, Text("2:5020/1"));
  EXPECT_EQ(Copy(), "Rule 1. Be polite.\r\nRule 2.\r\n");
}

TEST_F(PacketReader, CopyFiltersKludgesAndKeepsTheLastLineWithoutCr) {
  const std::string text = "AREA:X\r\x01MSGID: 1:2/3 4\r\x01PID: p\rone\r\ntwo\rlast";
  Open(Msg(text) + Msg(text));
  ASSERT_TRUE(Next());
  EXPECT_EQ(Copy(), "one\r\ntwo\r\nlast\r\n");
  cfg_.WRITE_WITH_KLUDGES = 1;
  cfg_.CHANGECOUNT = 1;
  cfg_.MASKS[1].CHANGEIT = "two,";  // empties the line: it is left out
  ASSERT_TRUE(Next());
  EXPECT_EQ(Copy(), "^AMSGID: 1:2/3 4\r\n^APID: p\r\none\r\nlast\r\n");
}

TEST_F(PacketReader, CopyWrapsAtTheLineWidth) {
  cfg_.STRING_LENGTH = 40;
  Open(Msg("AREA:X\r" + std::string(30, 'a') + " " + std::string(20, 'b') + "\r"));
  ASSERT_TRUE(Next());
  EXPECT_EQ(Copy(), std::string(30, 'a') + "\r\n" + std::string(20, 'b') + "\r\n");
}

struct DateCase {
  const char* text;
  DATETIME dt;
};

class DateText : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateText, Parses) {
  DATETIME dt;
  getmsghdr::REFDATETIMEMOUT(Text(GetParam().text), dt);
  EXPECT_EQ(dt, GetParam().dt) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    PacketDates, DateText,
    ::testing::Values(DateCase{"01 Jan 00  12:30:45", {2000, 1, 1, 12, 30, 45}},
                      DateCase{"15 Mar 98  08:00:00", {1998, 3, 15, 8, 0, 0}},
                      DateCase{"31 Dec 79  23:59:59", {2079, 12, 31, 23, 59, 59}},
                      DateCase{"05 May 80  01:02:03", {1980, 5, 5, 1, 2, 3}},
                      DateCase{"01 Foo 99  00:00:00", {1999, 0, 1, 0, 0, 0}},
                      DateCase{"xx jan 9x  1a:00:0", {2000, 0, 0, 0, 0, 0}},
                      DateCase{"", {2000, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<DateCase>& i) { return "case" + std::to_string(i.index); });

TEST(MonthNames, ComparedExactly) {
  EXPECT_EQ(getmsghdr::MONTH2NUM("Jan"), 1);
  EXPECT_EQ(getmsghdr::MONTH2NUM("Dec"), 12);
  EXPECT_EQ(getmsghdr::MONTH2NUM("JAN"), 0);
  EXPECT_EQ(getmsghdr::MONTH2NUM("Ja"), 0);
}

}  // namespace
