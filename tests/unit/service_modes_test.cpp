// The pieces of the service modes: the REWRITE option and area test, the
// identifier line, the REIDENT search text and cut, and the replacement of a
// file only by a complete new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform_tempdir.h"
#include "server/config.h"
#include "server/fechomove.h"
#include "server/rewrite.h"

namespace norvo {
namespace {

using Args = std::vector<std::string>;

TEST(RewriteOption, FromTheCommandLine) {
  struct Case {
    Args args;
    uint8_t want;
  } cases[] = {
      {{"REWRITE"}, rewriteloop::OPT_NONE},
      {{"REWRITE", "kill"}, rewriteloop::OPT_KILL},
      {{"REWRITE", "New"}, rewriteloop::OPT_NEW},
      {{"REWRITE", "KILL", "NEW"}, rewriteloop::OPT_NONE},
      {{"REWRITE", "KILLS"}, rewriteloop::OPT_NONE},
      {{"REWRITE", ""}, rewriteloop::OPT_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(rewriteloop::OPTION(c.args), c.want) << c.args.size();
}

TEST(RewriteSameArea, UpperCasedAndTrimmed) {
  EXPECT_TRUE(rewriteloop::SAMEAREA("su.general", " SU.GENERAL  "));
  EXPECT_TRUE(rewriteloop::SAMEAREA("SU.GENERAL", "SU.GENERAL"));
  EXPECT_FALSE(rewriteloop::SAMEAREA("SU.GENERAL", "SU.GENERAT"));
  EXPECT_FALSE(rewriteloop::SAMEAREA("SU.GEN ERAL", "SU.GENERAL"));
  // Only Latin letters change case: Cyrillic tags compare exactly.
  EXPECT_FALSE(rewriteloop::SAMEAREA("\xE0\xA1", "\x90\x81"));
}

TEST(IdentTag, CaseBlindIdentifierAndTrailingBlanks) {
  CFGTYPE cfg;
  cfg.AREA_IDENT = "AREA:";
  Text tag;
  ASSERT_TRUE(IDENTTAG(cfg, "area: SU.GENERAL  ", tag));
  EXPECT_EQ(tag, " SU.GENERAL");  // leading blanks stay
  ASSERT_TRUE(IDENTTAG(cfg, "AREA:", tag));
  EXPECT_EQ(tag, "");
  EXPECT_FALSE(IDENTTAG(cfg, "AREA SU.GENERAL", tag));
  EXPECT_FALSE(IDENTTAG(cfg, "ARE", tag));
}

TEST(ReidentSearchText, JoinedTrimmedAndUnquoted) {
  struct Case {
    Args args;
    const char* want;
  } cases[] = {
      {{"REIDENT"}, ""},
      {{"REIDENT", "ECHO"}, "ECHO"},
      {{"REIDENT", "\"OLD", "ID:\""}, "OLD ID:"},
      {{"REIDENT", "  X ", " Y  "}, "X   Y"},
      {{"REIDENT", "\"A\"\"B\""}, "A\"\"B"},
  };
  for (const auto& c : cases) EXPECT_EQ(reidentloop::SEARCHTEXT(c.args), c.want) << c.want;
}

TEST(ReidentCutLength, SearchTextOrColon) {
  struct Case {
    const char* line;
    const char* search;
    int want;
  } cases[] = {
      {"OLD:SU.GENERAL", "", 4},
      {"SU.GENERAL", "", 0},
      {"A:B:C", "", 2},
      {"ECHO SU.GENERAL", "ECHO", 4},
      {"echo SU.GENERAL", "ECHO", 4},   // the line is upper-cased
      {"ECHO SU.GENERAL", "echo", 0},   // the search text is not
      {"ECH", "ECHO", 0},
      {"AREA SU.GENERAL", "ECHO", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(reidentloop::CUTLENGTH(c.line, c.search), c.want) << c.line;
}

class ReplaceFileTest : public TempDirTest {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(ReplaceFileTest, NewFileTakesAFreeName) {
  put("new.tmp", "new");
  EXPECT_TRUE(REPLACEFILE(dir_.string() + "/", p("new.tmp"), p("A.NRV")));
  EXPECT_EQ(get("A.NRV"), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"A.NRV"});
}

TEST_F(ReplaceFileTest, NewFileReplacesTheOldOneWithoutLeftovers) {
  put("A.NRV", "old");
  put("new.tmp", "new");
  EXPECT_TRUE(REPLACEFILE(dir_.string() + "/", p("new.tmp"), p("A.NRV")));
  EXPECT_EQ(get("A.NRV"), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"A.NRV"});
}

TEST_F(ReplaceFileTest, NameThatCannotBeTakenLeavesWhatWasThere) {
  std::filesystem::create_directory(dir_ / "A.NRV");
  put("new.tmp", "new");
  EXPECT_FALSE(REPLACEFILE(dir_.string() + "/", p("new.tmp"), p("A.NRV")));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "A.NRV"));
  EXPECT_EQ(names(), std::vector<std::string>{"A.NRV"});
}

}  // namespace
}  // namespace norvo
