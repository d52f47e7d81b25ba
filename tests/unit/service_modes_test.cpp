// The pieces of the service modes: the REWRITE option and area test, the
// identifier line, the REIDENT search text and cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/config.h"
#include "server/rewrite.h"

namespace norvo {
namespace {

using Args = std::vector<std::string>;

// The option counts only when exactly one word follows the mode word and that whole word matches
// in either case: "kill" is taken, while "KILLS", an empty word or KILL with NEW after it give
// kOptNone.
TEST(RewriteOption, FromTheCommandLine) {
  struct Case {
    Args args;
    uint8_t want;
  } cases[] = {
      {{"REWRITE"}, rewriteloop::kOptNone},
      {{"REWRITE", "kill"}, rewriteloop::kOptKill},
      {{"REWRITE", "New"}, rewriteloop::kOptNew},
      {{"REWRITE", "KILL", "NEW"}, rewriteloop::kOptNone},
      {{"REWRITE", "KILLS"}, rewriteloop::kOptNone},
      {{"REWRITE", ""}, rewriteloop::kOptNone},
  };
  for (const auto& c : cases) EXPECT_EQ(rewriteloop::rewrite_option(c.args), c.want) << c.args.size();
}

TEST(RewriteSameArea, UpperCasedAndTrimmed) {
  EXPECT_TRUE(rewriteloop::same_area("su.general", " SU.GENERAL  "));
  EXPECT_TRUE(rewriteloop::same_area("SU.GENERAL", "SU.GENERAL"));
  // Equal in length and different only in the last letter, so comparing just a leading part would
  // not do.
  EXPECT_FALSE(rewriteloop::same_area("SU.GENERAL", "SU.GENERAT"));
  // Blanks are trimmed at the ends only; one inside the name makes it another area.
  EXPECT_FALSE(rewriteloop::same_area("SU.GEN ERAL", "SU.GENERAL"));
  // Only Latin letters change case: Cyrillic tags compare exactly.
  EXPECT_FALSE(rewriteloop::same_area("\xE0\xA1", "\x90\x81"));
}

TEST(IdentTag, CaseBlindIdentifierAndTrailingBlanks) {
  CFGTYPE cfg;
  cfg.AREA_IDENT = "AREA:";
  Text tag;
  ASSERT_TRUE(ident_tag(cfg, "area: SU.GENERAL  ", tag));
  EXPECT_EQ(tag, " SU.GENERAL");  // leading blanks stay
  // The identifier alone still matches, with an empty tag, so a true result does not promise an
  // area name.
  ASSERT_TRUE(ident_tag(cfg, "AREA:", tag));
  EXPECT_EQ(tag, "");
  // The colon belongs to the identifier, so a line without it is refused.
  EXPECT_FALSE(ident_tag(cfg, "AREA SU.GENERAL", tag));
  EXPECT_FALSE(ident_tag(cfg, "ARE", tag));
}

// The words after the mode word are joined with one blank each, so "  X " and " Y  " keep three
// blanks between X and Y. Only the outermost quotes go; inner ones stay.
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
  for (const auto& c : cases) EXPECT_EQ(reidentloop::search_text(c.args), c.want) << c.want;
}

TEST(ReidentCutLength, SearchTextOrColon) {
  struct Case {
    const char* line;
    const char* search;
    // Count of leading characters to cut, 0 for no match. Without a search text it runs through
    // the first colon ("A:B:C" gives 2); otherwise it is the search text's length, so the blank
    // after ECHO is not counted.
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
  for (const auto& c : cases) EXPECT_EQ(reidentloop::cut_length(c.line, c.search), c.want) << c.line;
}

}  // namespace
}  // namespace norvo
