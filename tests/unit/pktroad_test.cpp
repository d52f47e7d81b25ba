// The packet road of the main mode: message headers, the MSGID address,
// the area line, damaged entries, the copy of the text and the date text.
#include "server/pktroad.h"

#include <gtest/gtest.h>

#include <string>

#include "byte_packers.h"
#include "helpers/myfunc.h"
#include "helpers/qzstring.h"
#include "platform/stream.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "server/roadcommon.h"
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
  byte_packers::append16(m, static_cast<uint16_t>(type));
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
    m_.size = f_.size();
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
  PktMsg m_;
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
  EXPECT_FALSE(m_.text_ended);
  EXPECT_EQ(Copy(), "text\r\n");
  ASSERT_TRUE(Next());
  EXPECT_EQ(rec_.AREATAG, Text("RU.NEXT"));
  EXPECT_EQ(rec_.FROMADDR, Text(""));  // nothing left from the message before
  skip_text(f_, m_);
  EXPECT_FALSE(Next());
}

TEST_F(PacketReader, TextEndingWithTheAreaLineKeepsTheNextMessage) {
  Open(Msg("AREA:RU.ONLY") + Msg("") + Msg("AREA:RU.GOOD\r\x01MSGID: 1:2/3 1\rbody\r"));
  ASSERT_TRUE(Next());
  EXPECT_EQ(rec_.AREATAG, Text("RU.ONLY"));
  EXPECT_TRUE(m_.text_ended);
  EXPECT_EQ(Copy(), "");
  ASSERT_TRUE(Next());
  EXPECT_EQ(rec_.AREATAG, Text(""));
  EXPECT_TRUE(m_.text_ended);
  skip_text(f_, m_);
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

// A packet shorter than its header: the bytes it lacks are read as zeros,
// so it is taken for one of type 2 once it holds the type's low byte.
TEST_F(PacketReader, AShortHeaderIsReadNoFurtherThanTheFile) {
  std::string header(58, '\x01');
  header[18] = 2;
  header[19] = 0;
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, std::size_t{19}, std::size_t{20}, std::size_t{57}}) {
    put("short.pkt", header.substr(0, cut));
    plat::BufStream f;
    ASSERT_EQ(f.open(p("short.pkt")), 0);
    roadcommon::RoadCon con;
    EXPECT_EQ(WRITEPKTHDR(f, con), cut >= 19) << cut;
    EXPECT_NE(f.status(), 0) << cut;
  }
}

TEST_F(PacketReader, TruncatedMessageEndsThePacket) {
  std::string whole = Msg("AREA:RU.TEST\rtext\r");
  for (std::size_t cut : {std::size_t{5}, std::size_t{20}, std::size_t{30}, std::size_t{40}}) {
    put("cut.pkt", whole.substr(0, cut));
    plat::BufStream f;
    ASSERT_EQ(f.open(p("cut.pkt")), 0);
    PktMsg m;
    m.size = f.size();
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
    PktMsg m;
    m.size = f.size();
    MESHED rec;
    ASSERT_TRUE(GETMSGHDR(cfg_, f, rec, m));
    EXPECT_FALSE(m.incomplete);
    skip_text(f, m);
    ASSERT_TRUE(GETMSGHDR(cfg_, f, rec, m));
    EXPECT_EQ(rec.AREATAG, Text("RU.TEST"));
    EXPECT_TRUE(m.incomplete);
    skip_text(f, m);
    EXPECT_FALSE(GETMSGHDR(cfg_, f, rec, m));
  }
  // Whole, it is read as usual.
  Open(good + cut);
  ASSERT_TRUE(Next());
  ASSERT_TRUE(Next());
  EXPECT_FALSE(m_.incomplete);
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

// The MSGID scan as READSTRING alone does it, one line after another.
bool ScanByLines(uint16_t maxlen, plat::BufStream& f, Text& line) {
  for (;;) {
    if (myfunc::READSTRING(maxlen, f, line)) return true;
    if (qzstring::UPPER(line.left(8)) == "^AMSGID:") return false;
  }
}

struct ScanResult {
  bool ended;
  std::string line;
  uint32_t pos;
  int status;
};

class MsgidScan : public TempDirTest {
 protected:
  // The scan of the text laid `at` bytes into the file, read in order from
  // the file's start so the stream's buffer border falls inside the text.
  ScanResult Scan(bool lines, uint16_t maxlen, uint32_t at) {
    plat::BufStream f;
    EXPECT_EQ(f.open(p("t.bin")), 0);
    std::string skip(at, '\0');
    f.read(skip.data(), skip.size());
    Text line("stale");
    const bool ended = lines ? ScanByLines(maxlen, f, line) : scan_msgid(maxlen, f, line);
    // What the reader does next: look at the NUL that ends the text.
    return {ended, ended ? std::string() : line.str(), f.pos(), f.status()};
  }
};

// Every text lies across the buffer border at each of its bytes, and is
// scanned with several line widths; the scan in the buffer must stop at the
// same line and place as READSTRING line by line.
TEST_F(MsgidScan, SameLineAndPlaceAsReadingLineByLine) {
  const std::string W30(30, 'a');
  const std::string texts[] = {
      std::string("\x01MSGID: 2:5020/1.3@fidonet 1234abcd\rtext\r\0", 43),
      std::string("body\r\x01PID: x\r\x01MsGiD: 1:2/3 4\rmore\r\0", 36),
      std::string("one\rtwo\rthree\r\0", 15),                 // no MSGID
      std::string("one\r\ntwo\r\n\0", 11),                    // no MSGID, CR LF
      std::string("a\r\x01MSGID: 1:2/3 4\0", 17),             // ended by the NUL
      std::string("\x01\nMSGID: 1:2/3 4\r\n\0", 19),          // a line feed inside
      std::string("\n\x01MSGID: 1/2 3\r\0", 15),
      std::string("^AMSGID: 1:1/1 1\r\0", 18),                // written out
      std::string("\r\r\x01msgid:1:2/3\r\0", 15),
      W30 + " \x01MSGID: 1:2/3 4\r" + std::string(1, '\0'),   // MSGID behind a wrap
      W30 + "aaaaaaaaaaaaaaa\x01MSGID: 1:2/3 4\r" + std::string(1, '\0'),
      std::string(36, 'b') + "\x01\x01 \x01MSGID: 5:6/7\r" + std::string(1, '\0'),
      "\x01MSGID: " + std::string(60, 'c') + " 1:2/3\r" + std::string(1, '\0'),
      std::string("\0", 1),                                    // empty text
      std::string("\x01MSGID: 1:2/3 4\r"),                    // the file ends: no NUL
      std::string("a\r\x01MSG"),
      std::string("abc"),
  };
  for (const std::string& text : texts) {
    for (uint16_t maxlen : {3, 40, 80, 255}) {
      const uint32_t border = static_cast<uint32_t>(plat::BufStream::kBufSize);
      const uint32_t first = border - static_cast<uint32_t>(text.size()) - 2;
      for (uint32_t at = first; at <= border + 1; ++at) {
        put("t.bin", std::string(at, 'x') + text);
        const ScanResult want = Scan(true, maxlen, at);
        const ScanResult got = Scan(false, maxlen, at);
        const std::string where = "text " + ::testing::PrintToString(text) + " width " +
                                  std::to_string(maxlen) + " at " + std::to_string(at);
        EXPECT_EQ(got.ended, want.ended) << where;
        EXPECT_EQ(got.line, want.line) << where;
        EXPECT_EQ(got.pos, want.pos) << where;
        EXPECT_EQ(got.status, want.status) << where;
      }
    }
  }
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

// Each two-character part of the date text gives what date_number makes of it,
// whatever its characters (digits are read at once, the rest as date_number reads).
TEST(DateParts, SameAsDatenumForAnyTwoCharacters) {
  const char chars[] = {'0', '1', '5', '9', ' ', '+', '-', 'a', '/', ':', '\t', '\x80'};
  for (char a : chars) {
    for (char b : chars) {
      const std::string two{a, b};
      const uint16_t want = roadcommon::date_number(Text(two));
      DATETIME dt;
      getmsghdr::REFDATETIMEMOUT(Text(two + " Jan " + two + "  " + two + ":" + two + ":" + two), dt);
      EXPECT_EQ(dt.Day, want) << two;
      EXPECT_EQ(dt.Year, roadcommon::widen_year(want)) << two;
      EXPECT_EQ(dt.Hour, want) << two;
      EXPECT_EQ(dt.Min, want) << two;
      EXPECT_EQ(dt.Sec, want) << two;
    }
  }
  DATETIME dt;  // a text cut inside a part
  getmsghdr::REFDATETIMEMOUT(Text("05 May 80  01:02:3"), dt);
  EXPECT_EQ(dt.Sec, roadcommon::date_number(Text("3")));
}

// The address of an MSGID line is its first word cut before an "@" that is
// not its first character.
TEST(MsgidAddress, FirstWordCutAtTheAt) {
  const char* const rests[] = {"", " ", "   ", " 2:5020/1.3@fidonet 1234abcd", "2:5020/1 1", "  2:5020/1",
                               "@fidonet 1", "a@b@c d", "2:5020/1@", "\t2:5020/1 x", "2:5020/1\t1", " x  y ",
                               "@", "@@x"};
  for (const char* rest : rests)
    EXPECT_EQ(roadcommon::msgid_address(Text(rest)), myfunc::MSGIDCUT(roadcommon::first_word(Text(rest)))) << rest;
  EXPECT_EQ(roadcommon::msgid_address(Text(" 2:5020/1.3@fidonet 1234abcd")), Text("2:5020/1.3"));
  EXPECT_EQ(roadcommon::msgid_address(Text("@fidonet 1")), Text("@fidonet"));
}

TEST(MonthNames, ComparedExactly) {
  EXPECT_EQ(getmsghdr::MONTH2NUM("Jan"), 1);
  EXPECT_EQ(getmsghdr::MONTH2NUM("Dec"), 12);
  EXPECT_EQ(getmsghdr::MONTH2NUM("JAN"), 0);
  EXPECT_EQ(getmsghdr::MONTH2NUM("Ja"), 0);
}

}  // namespace
