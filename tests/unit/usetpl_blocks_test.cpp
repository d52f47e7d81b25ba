// @IF lines, the skipping of blocks and the template line checker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "unique_name.h"
#include "platform/cp866.h"
#include "platform/textfile.h"
#include "template/usetpl.h"

namespace fs = std::filesystem;

namespace norvo {
namespace {

// Rows differ only in the line, the value given to ELISTINF and the code wanted back.
struct IfCase {
  const char* line;
  uint16_t elistinf;
  // IFSEARCH result: 0 when the line holds no @IF, 1 when the condition comes out as TRUE, 2 for
  // FALSE, 3 when there is an @IF but what follows is neither.
  int expected;
};

// gtest finds this by argument lookup; without it a row is shown as raw bytes, pointers included.
void PrintTo(const IfCase& c, std::ostream* os) { *os << c.line; }

class IfSearch : public ::testing::TestWithParam<IfCase> {};

TEST_P(IfSearch, ClassifiesTheLine) {
  MESHED r;
  r.ELISTINF = GetParam().elistinf;
  r.ISNEW = true;
  EXPECT_EQ(usetpl::IFSEARCH(GetParam().line, r), GetParam().expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, IfSearch,
    ::testing::Values(IfCase{"text @if(TRUE)", 0, 1}, IfCase{"@IF(FALSE)", 0, 2},
                      IfCase{"@IF(false)", 0, 3}, IfCase{"@IF (TRUE)", 0, 3},
                      IfCase{"@IF (FALSE)", 0, 3}, IfCase{"@IF(maybe)", 0, 3},
                      IfCase{"no condition", 0, 0}, IfCase{"", 0, 0},
                      IfCase{"@IF(@ELISTINF)", 2, 1}, IfCase{"@IF(@ELISTINF)", 1, 2},
                      IfCase{"@IF(@COND(@ELISTINF,=,TRUE))", 2, 1},
                      IfCase{"@IF(@COND(@ELISTINF,=,TRUE))", 0, 2},
                      IfCase{"@IF(@NOT(@ISNEW))", 0, 2}, IfCase{"@IF(@ISNEW)", 0, 1},
                      IfCase{"@IF(TRUE) trailing", 0, 3}, IfCase{"@IFX(TRUE)", 0, 3},
                      IfCase{"bob@ifk.ru", 0, 3}, IfCase{"@IF(TRUE)@IF(FALSE)", 0, 3}));

// Fields are expanded before the condition is compared, so the parentheses may come from the
// subject. A function call in a field stays plain text: were it run, the second line would yield
// TRUE and 1, not 3.
TEST(IfSearchMessage, ConditionFromMessageTextIsNotRun) {
  MESHED r;
  r.SUBJECT = "(TRUE)";
  EXPECT_EQ(usetpl::IFSEARCH("@IF@SUBJECT", r), 1);
  r.SUBJECT = "@COND(a,=,a)";
  EXPECT_EQ(usetpl::IFSEARCH("@IF(@SUBJECT)", r), 3);
}

class EndSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() /
            ("norvo-endsearch-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             unique_suffix());
  }
  void TearDown() override { fs::remove(path_); }
  // Binary mode keeps each "\r\n" as written on every platform. The stream closes on return, so
  // the data is on disk before a test opens the file.
  void write(const std::vector<std::string>& lines) {
    std::ofstream f(path_, std::ios::binary);
    for (const auto& l : lines) f << l << "\r\n";
  }
  fs::path path_;
};

// The caller has already read the opening @IF, so the search starts one block deep: the inner @IF
// makes it two, the first @END one, the second ends it, and "d" is the next line.
TEST_F(EndSearch, SkipsNestedBlocksUpToTheMatchingEnd) {
  write({"@IF(FALSE)", "a", "@IF(TRUE)", "b", "@END", "c", "@END", "d"});
  plat::TextFile f;
  ASSERT_EQ(f.open_read(path_.string()), 0);
  EXPECT_EQ(f.readln().str(), "@IF(FALSE)");
  usetpl::ENDSEARCH(f);
  EXPECT_EQ(f.readln().str(), "d");
}

// The mixed line only raises the depth to two, so "@end" leaves one and "@EnDiNg" closes the
// block. If it also counted as an end, reading would resume at "not yet".
TEST_F(EndSearch, LineWithBothWordsCountsAsIfAndWordsMatchAnywhere) {
  write({"@if(FALSE)", "x @if(a) @end", "@TEXT", "@end", "not yet", "text @EnDiNg", "after"});
  plat::TextFile f;
  ASSERT_EQ(f.open_read(path_.string()), 0);
  f.readln();
  usetpl::ENDSEARCH(f);
  EXPECT_EQ(f.readln().str(), "after");
}

TEST_F(EndSearch, MissingEndSkipsToTheEndOfTheFile) {
  write({"@IF(FALSE)", "a", "b"});
  plat::TextFile f;
  ASSERT_EQ(f.open_read(path_.string()), 0);
  f.readln();
  usetpl::ENDSEARCH(f);
  EXPECT_TRUE(f.eof());
}

// Collects the checker's lines.
class Lines : public usetpl::TplReport {
 public:
  // Copies the text, because the view need not outlive the call.
  void writeln(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

std::vector<std::string> check(uint16_t lineno, const std::string& line) {
  Lines out;
  usetpl::TESTTPLLINE(lineno, Text(line), out);
  return out.lines;
}

const std::string kNoParen = cp866(" отсутствует необходимый символ \"(\"");
const std::string kUnknown = cp866(" неизвестная команда");

// This finding names only the line: it has no caret and no column.
std::string balance(int lineno) {
  return cp866("Внимание: В строке ") + std::to_string(lineno) +
         cp866(" количество открывающих и закрывающих скобок не совпадает");
}

using V = std::vector<std::string>;

// A comment line is not even echoed, but only when the semicolon is its very first character.
TEST(TestTplLine, CommentsAndEmptyLines) {
  EXPECT_EQ(check(1, ";comment @FOO ("), V{});
  EXPECT_EQ(check(1, ""), V{""});
  EXPECT_EQ(check(1, " ;not a comment"), V{" ;not a comment"});
}

TEST(TestTplLine, KnownWordsOnlyEcho) {
  for (const char* line : {"Hello @FROMNAME", "@END", "@TEXT", "@CLOSE", "@UPPER", "@ENDIF",
                           "@PADR(@FROMNAME,.,10)", "@ELTAGELCOMM", "bob@areatag.ru", "@if(x)"})
    EXPECT_EQ(check(2, line), V{line}) << line;
}

// Line and column are counted from 1, so an @ in column 3 has two blanks before its caret. Each
// unknown @ gets its own finding, in order from the left.
TEST(TestTplLine, UnknownWordCaretUnderTheAt) {
  EXPECT_EQ(check(3, "x @FOO y"), (V{"x @FOO y", "  ^ (3,3)" + kUnknown}));
  EXPECT_EQ(check(4, "@@"), (V{"@@", "^ (4,1)" + kUnknown, " ^ (4,2)" + kUnknown}));
  EXPECT_EQ(check(12, "mail @ home"), (V{"mail @ home", "     ^ (12,6)" + kUnknown}));
}

// The printed column is that of the name's last letter, while the caret stands one place further,
// where the parenthesis is expected: @UPPER ends in column 6 and its caret follows six blanks.
TEST(TestTplLine, MissingParenthesisCaretAfterTheName) {
  EXPECT_EQ(check(5, "@UPPER x"), (V{"@UPPER x", "      ^ (5,6)" + kNoParen}));
  EXPECT_EQ(check(6, "@IF (TRUE)"), (V{"@IF (TRUE)", "   ^ (6,3)" + kNoParen}));
  EXPECT_EQ(check(1, "@WRITE x"), (V{"@WRITE x", "      ^ (1,6)" + kNoParen}));
  // Every row is tried from the moved position: two names, two findings.
  EXPECT_EQ(check(9, "@UPPERLOWER x"),
            (V{"@UPPERLOWER x", "      ^ (9,6)" + kNoParen, "           ^ (9,11)" + kNoParen}));
}

// Only the totals are compared, so ")(" passes although its order is wrong. The balance message
// comes after the caret findings.
TEST(TestTplLine, UnbalancedParentheses) {
  EXPECT_EQ(check(7, "@PADR(@FROMNAME,.,10"), (V{"@PADR(@FROMNAME,.,10", balance(7)}));
  EXPECT_EQ(check(8, "a ) b"), (V{"a ) b", balance(8)}));
  EXPECT_EQ(check(8, "a )( b"), V{"a )( b"});
  EXPECT_EQ(check(300, "@UPPER x("),
            (V{"@UPPER x(", "      ^ (300,6)" + kNoParen, balance(300)}));
}

// Six Cyrillic-free positions would not show it, but in UTF-8 the 28 Cyrillic letters take two
// bytes each and the size would be 63; 35 proves one byte per character.
TEST(TestTplLine, MessageIsThirtyFiveCharacters) { EXPECT_EQ(kNoParen.size(), 35u); }

}  // namespace
}  // namespace norvo
