// The template loop and the area-tag cut of the charter writer.
#include "server/charter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/textfile.h"
#include "tests/unit/platform_tempdir.h"

using namespace norvo;
using norvo::charter::TPLSTOP;

namespace {

struct TagCase {
  const char* in;
  const char* out;
};

class CleanTag : public ::testing::TestWithParam<TagCase> {};

TEST_P(CleanTag, CutsAtTheFirstControlByte) {
  EXPECT_EQ(charter::CLEANTAG(Text(GetParam().in)), Text(GetParam().out));
}

INSTANTIATE_TEST_SUITE_P(Tags, CleanTag,
                         ::testing::Values(TagCase{"RU.TEST", "RU.TEST"}, TagCase{" world", " world"},
                                           TagCase{"RU.TEST\nFAKE", "RU.TEST"},
                                           TagCase{"RU.TEST\rX", "RU.TEST"},
                                           TagCase{"A\tB", "A"}, TagCase{"\x01X", ""},
                                           TagCase{"\x8d\xe2", "\x8d\xe2"}),
                         [](const ::testing::TestParamInfo<TagCase>& i) {
                           return "case" + std::to_string(i.index);
                         });

class TemplateLoop : public TempDirTest {
 protected:
  // Runs the loop over the template text and gives what it wrote and why
  // it stopped (with the stopping line).
  std::string Run(const std::string& tpl, uint8_t stops, TPLSTOP& stop, Text& line) {
    put("t.tpl", tpl);
    plat::TextFile in, out;
    EXPECT_EQ(in.open_read(p("t.tpl")), 0);
    EXPECT_EQ(out.rewrite(p("out.txt")), 0);
    stop = charter::TEMPLATELOOP(in, out, rec_, stops, line);
    rest_ = in.eof() ? "" : std::string(in.readln().view());
    EXPECT_EQ(out.close(), 0);
    return get("out.txt");
  }
  MESHED rec_;
  std::string rest_;
};

TEST_F(TemplateLoop, CommentsEmptyLinesAndTheTextMarker) {
  rec_.AREATAG = "RU.TEST";
  TPLSTOP stop;
  Text line;
  EXPECT_EQ(Run("head @AREATAG\r\n;comment\r\n\r\nText: @text follows\r\ntail\r\n",
                charter::STOP_TEXT | charter::STOP_CLOSE, stop, line),
            "head RU.TEST\r\n\r\n");
  EXPECT_EQ(stop, TPLSTOP::TEXT);
  EXPECT_EQ(line, Text("Text: @text follows"));
  EXPECT_EQ(rest_, "tail");
}

TEST_F(TemplateLoop, FalseBlockHidesItsMarkersAndTrueBlockKeepsItsLines) {
  TPLSTOP stop;
  Text line;
  EXPECT_EQ(Run("@IF(FALSE)\r\n@TEXT\r\n@CLOSE\r\n@END\r\n@IF(TRUE)\r\nkept\r\n@END\r\nend\r\n",
                charter::STOP_TEXT | charter::STOP_CLOSE, stop, line),
            "kept\r\nend\r\n");
  EXPECT_EQ(stop, TPLSTOP::END);
}

TEST_F(TemplateLoop, CloseStopsOnlyWhenAskedFor) {
  TPLSTOP stop;
  Text line;
  EXPECT_EQ(Run("a\r\nx @Close\r\nb\r\n", charter::STOP_TEXT | charter::STOP_CLOSE, stop, line),
            "a\r\n");
  EXPECT_EQ(stop, TPLSTOP::CLOSE);
  EXPECT_EQ(rest_, "b");
  // Without STOP_CLOSE the line is expanded like any other.
  EXPECT_EQ(Run("a\r\nx @CLOSE\r\nb\r\n", charter::STOP_TEXT, stop, line), "a\r\nx \r\nb\r\n");
  EXPECT_EQ(stop, TPLSTOP::END);
}

TEST_F(TemplateLoop, TextIsTestedBeforeClose) {
  TPLSTOP stop;
  Text line;
  Run("@CLOSE @TEXT\r\n", charter::STOP_TEXT | charter::STOP_CLOSE, stop, line);
  EXPECT_EQ(stop, TPLSTOP::TEXT);
}

}  // namespace
