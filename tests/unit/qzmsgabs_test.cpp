// The abstract message object's default bodies: the word-wrapping line
// reader, the control-line skipping reader, the highest active number and
// the writing defaults, over a small in-memory format.
#include "msgbase/qzmsgabs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/mem_msgobj.h"

using namespace norvo;
using norvo::testing::MemMsg;
using norvo::testing::MemMsgObj;

namespace {

// One expected call of the reader: the line, WASWRAP and EOM after it.
struct Line {
  std::string text;
  bool wrapped;
  bool eom;
};

struct ReaderCase {
  const char* name;
  std::string text;
  uint16_t width;
  std::vector<Line> lines;  // every call until EOM, the last one included
};

std::string S(const Text& t) { return t.str(); }

const std::string CR = "\r";

class GetStringTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(GetStringTable, LinesInOrder) {
  const ReaderCase& c = GetParam();
  MemMsgObj o(c.text);
  o.SEEKFIRST(1);
  o.MSGTXTSTARTUP();
  EXPECT_FALSE(o.WASWRAP());
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    EXPECT_EQ(S(o.GETSTRING(c.width)), c.lines[i].text);
    EXPECT_EQ(o.WASWRAP(), c.lines[i].wrapped);
    EXPECT_EQ(o.EOM(), c.lines[i].eom);
  }
  // At the end every further call gives the empty text and changes nothing.
  const bool wrapped = o.WASWRAP();
  EXPECT_EQ(S(o.GETSTRING(c.width)), "");
  EXPECT_TRUE(o.EOM());
  EXPECT_EQ(o.WASWRAP(), wrapped);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, GetStringTable,
    ::testing::Values(
        ReaderCase{"TextEndsWithoutCr", "Hello" + CR + "World", 10,
                   {{"Hello", false, false}, {"World", true, true}}},
        ReaderCase{"CrAtTheVeryEnd", "Hello" + CR, 10,
                   {{"Hello", false, false}, {"", true, true}}},
        ReaderCase{"CutAfterTheLastBlank", "abcd efghij klm" + CR, 10,
                   {{"abcd ", true, false}, {"efghij ", true, false}, {"klm", false, false},
                    {"", true, true}}},
        ReaderCase{"NoBlankCutAtWidth", "abcdefghijklmno" + CR, 10,
                   {{"abcdefghij", true, false}, {"klmno", false, false}, {"", true, true}}},
        ReaderCase{"ExactlyWidthBeforeCr", "abcdefghij" + CR, 10,
                   {{"abcdefghij", true, false}, {"", false, false}, {"", true, true}}},
        ReaderCase{"OneBlankDroppedAfterWrap", "abcdefghij  x" + CR, 10,
                   {{"abcdefghij", true, false}, {" x", false, false}, {"", true, true}}},
        ReaderCase{"BlanksKeptAfterCr", "a" + CR + "  x" + CR, 10,
                   {{"a", false, false}, {"  x", false, false}, {"", true, true}}},
        ReaderCase{"LfNulAndSoftCrDropped", std::string("a\nb\x8D") + std::string(1, '\0') + "c" + CR,
                   10, {{"abc", false, false}, {"", true, true}}},
        ReaderCase{"CrLfLineEnds", "one\r\ntwo\r\n", 10,
                   {{"one", false, false}, {"two", false, false}, {"", true, true}}},
        ReaderCase{"EmptyLinesKept", "a" + CR + CR + "b" + CR, 10,
                   {{"a", false, false}, {"", false, false}, {"b", false, false}, {"", true, true}}},
        ReaderCase{"EmptyText", "", 10, {{"", true, true}}},
        ReaderCase{"WidthOne", "ab" + CR, 1,
                   {{"a", true, false}, {"b", true, false}, {"", false, false}, {"", true, true}}},
        ReaderCase{"WidthZeroReadsAsOne", "ab", 0,
                   {{"a", true, false}, {"b", true, true}}},
        // Cut at the full text width: a 300-byte line gives 255 + 45.
        ReaderCase{"WidthAboveTextCapacity", std::string(300, 'x') + CR, 300,
                   {{std::string(255, 'x'), true, false}, {std::string(45, 'x'), false, false},
                    {"", true, true}}}),
    [](const ::testing::TestParamInfo<ReaderCase>& i) { return std::string(i.param.name); });

TEST(GetString, SecondTextStartupReadsFromTheStart) {
  MemMsgObj o("abcdefghijkl" + CR);
  o.SEEKFIRST(1);
  o.MSGTXTSTARTUP();
  EXPECT_EQ(S(o.GETSTRING(10)), "abcdefghij");
  EXPECT_TRUE(o.WASWRAP());
  o.MSGTXTSTARTUP();
  EXPECT_FALSE(o.WASWRAP());
  EXPECT_EQ(S(o.GETSTRING(20)), "abcdefghijkl");
}

TEST(GetString, Cp866LettersAboveSoftCrKept) {
  // Byte 141 (also the letter "Н") is dropped; its neighbours 140 and 142 stay.
  MemMsgObj o("\x8C\x8D\x8E" + CR);
  o.SEEKFIRST(1);
  o.MSGTXTSTARTUP();
  EXPECT_EQ(S(o.GETSTRING(10)), "\x8C\x8E");
}

struct NoKludgeCase {
  const char* name;
  std::string text;
  std::string first;  // what GETNOKLUDGESTR returns first
  bool eom;
};

class GetNoKludgeTable : public ::testing::TestWithParam<NoKludgeCase> {};

TEST_P(GetNoKludgeTable, FirstLine) {
  const NoKludgeCase& c = GetParam();
  MemMsgObj o(c.text);
  o.SEEKFIRST(1);
  o.MSGTXTSTARTUP();
  EXPECT_EQ(S(o.GETNOKLUDGESTR(10)), c.first);
  EXPECT_EQ(o.EOM(), c.eom);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, GetNoKludgeTable,
    ::testing::Values(
        NoKludgeCase{"SkipsControlLines", "\x01MSGID: 1" + CR + "\x01PID: x" + CR + "Text" + CR,
                     "Text", false},
        NoKludgeCase{"EmptyLineStopsSkipping", "\x01" "A" + CR + CR + "Text", "", false},
        NoKludgeCase{"ControlLineLastIsReturned", "\x01" "A" + CR + "\x01" "B", "\x01" "B", true},
        NoKludgeCase{"PlainFirstLine", "Text" + CR + "\x01" "A" + CR, "Text", false},
        // A wrapped control line: its continuation does not begin with ^A.
        NoKludgeCase{"WrappedControlLine", "\x01" "ABCDEFGHIJKL" + CR + "x" + CR, "JKL", false}),
    [](const ::testing::TestParamInfo<NoKludgeCase>& i) { return std::string(i.param.name); });

struct HighCase {
  const char* name;
  std::vector<int32_t> present;  // numbers that hold a message
  int32_t high;                  // GETHIGHMSGNUM (the highest number ever given)
  int32_t active;                // GETHIGHACTIVEMSGNUM
};

class HighActiveTable : public ::testing::TestWithParam<HighCase> {};

TEST_P(HighActiveTable, Number) {
  const HighCase& c = GetParam();
  std::vector<MemMsg> msgs;
  for (int32_t n : c.present) msgs.push_back(MemMsg{n, "x"});
  MemMsgObj o(msgs);
  o.high = c.high;
  EXPECT_EQ(o.GETHIGHACTIVEMSGNUM(), c.active);
  // The position is left where the search ended.
  EXPECT_EQ(o.SEEKFOUND(), c.active != 0);
  if (c.active != 0) {
    EXPECT_EQ(o.GETMSGNUM(), c.active);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Area, HighActiveTable,
    ::testing::Values(HighCase{"HighestPresent", {1, 2, 5}, 5, 5},
                      HighCase{"HighestDeleted", {1, 2, 5}, 7, 5},
                      HighCase{"EmptyArea", {}, 0, 0},
                      HighCase{"EmptyAreaWithHighNumber", {}, 9, 0},
                      HighCase{"OnlyMessageOne", {1}, 3, 1}),
    [](const ::testing::TestParamInfo<HighCase>& i) { return std::string(i.param.name); });

// A writer that keeps what DOCHAR receives, to test the writing defaults.
class CharSink : public MemMsgObj {
 public:
  std::string out;
  void DOCHAR(uint8_t ch) override { out += static_cast<char>(ch); }
};

TEST(WritingDefaults, StringLineAndControlLineGoThroughDochar) {
  CharSink o;
  o.DOSTRING(Text("ab"));
  o.DOSTRINGLN(Text("c"));
  o.DOKLUDGELN(Text("\x01PID: t"));
  EXPECT_EQ(o.out, "abc\r\x01PID: t\r");
}

TEST(BaseBodies, DefaultsOfAFormatThatKeepsThem) {
  MemMsgObj o(std::vector<MemMsg>{MemMsg{4, "x"}});
  o.SEEKFIRST(1);
  EXPECT_EQ(o.GETMSGDISPLAYNUM(), 4);  // GETMSGNUM
  EXPECT_EQ(o.GETNEXTSEEALSO(), 0);
  EXPECT_EQ(o.GETSUBAREA(), 0);
  // Operations a format did not supply never report success.
  EXPECT_EQ(o.WRITEMSG(), qzmsgabs::kAbsNotSupported);
  EXPECT_EQ(o.CREATEMSGBASE(200, 10), qzmsgabs::kAbsNotSupported);
}

}  // namespace
