// The template loop and the area-tag cut of the charter writer.
#include "server/charter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/cp866.h"
#include "platform/textfile.h"
#include "server/stat.h"
#include "server/runcaches.h"
#include "tests/unit/fault_env.h"
#include "tests/unit/lists_console.h"
#include "tests/unit/platform_tempdir.h"

using namespace norvo;
using norvo::charter::TplStop;

namespace {

// One input tag and the text CLEANTAG must give for it; an empty result is a legal expectation, as
// for a tag that starts with a control byte.
struct TagCase {
  const char* in;
  const char* out;
};

class CleanTag : public ::testing::TestWithParam<TagCase> {};

TEST_P(CleanTag, CutsAtTheFirstControlByte) {
  EXPECT_EQ(charter::clean_tag(Text(GetParam().in)), Text(GetParam().out));
}

// The leading blank of " world" must survive, and the bytes 8D E2 must too: they lie above 127, so
// a comparison on signed char would take them for control bytes.
INSTANTIATE_TEST_SUITE_P(Tags, CleanTag,
                         ::testing::Values(TagCase{"RU.TEST", "RU.TEST"}, TagCase{" world", " world"},
                                           TagCase{"RU.TEST\nFAKE", "RU.TEST"},
                                           TagCase{"RU.TEST\rX", "RU.TEST"},
                                           TagCase{"A\tB", "A"}, TagCase{"\x01X", ""},
                                           TagCase{"\x8d\xe2", "\x8d\xe2"}),
                         [](const ::testing::TestParamInfo<TagCase>& i) {
                           // Test names may hold only letters, digits and underscores, so the
                           // index is used instead of the tag, which has dots and control bytes.
                           return "case" + std::to_string(i.index);
                         });

class TemplateLoop : public TempDirTest {
 protected:
  // Runs the loop over the template text and gives what it wrote and why
  // it stopped (with the stopping line).
  std::string Run(const std::string& tpl, uint8_t stops, TplStop& stop, Text& line) {
    put("t.tpl", tpl);
    plat::TextFile in, out;
    EXPECT_EQ(in.open_read(p("t.tpl")), 0);
    EXPECT_EQ(out.rewrite(p("out.txt")), 0);
    stop = charter::template_loop(in, out, rec_, stops, line);
    rest_ = in.eof() ? "" : std::string(in.readln().view());
    EXPECT_EQ(out.close(), 0);
    return get("out.txt");
  }
  MESHED rec_;
  std::string rest_;
};

TEST_F(TemplateLoop, CommentsEmptyLinesAndTheTextMarker) {
  rec_.AREATAG = "RU.TEST";
  TplStop stop;
  Text line;
  EXPECT_EQ(Run("head @AREATAG\r\n;comment\r\n\r\nText: @text follows\r\ntail\r\n",
                charter::kStopText | charter::kStopClose, stop, line),
            "head RU.TEST\r\n\r\n");
  EXPECT_EQ(stop, TplStop::TextMarker);
  EXPECT_EQ(line, Text("Text: @text follows"));
  EXPECT_EQ(rest_, "tail");
}

TEST_F(TemplateLoop, FalseBlockHidesItsMarkersAndTrueBlockKeepsItsLines) {
  TplStop stop;
  Text line;
  EXPECT_EQ(Run("@IF(FALSE)\r\n@TEXT\r\n@CLOSE\r\n@END\r\n@IF(TRUE)\r\nkept\r\n@END\r\nend\r\n",
                charter::kStopText | charter::kStopClose, stop, line),
            "kept\r\nend\r\n");
  EXPECT_EQ(stop, TplStop::End);
}

TEST_F(TemplateLoop, CloseStopsOnlyWhenAskedFor) {
  TplStop stop;
  Text line;
  EXPECT_EQ(Run("a\r\nx @Close\r\nb\r\n", charter::kStopText | charter::kStopClose, stop, line),
            "a\r\n");
  EXPECT_EQ(stop, TplStop::CloseMarker);
  EXPECT_EQ(rest_, "b");
  // Without kStopClose the line is expanded like any other.
  EXPECT_EQ(Run("a\r\nx @CLOSE\r\nb\r\n", charter::kStopText, stop, line), "a\r\nx \r\nb\r\n");
  EXPECT_EQ(stop, TplStop::End);
}

TEST_F(TemplateLoop, TextIsTestedBeforeClose) {
  TplStop stop;
  Text line;
  Run("@CLOSE @TEXT\r\n", charter::kStopText | charter::kStopClose, stop, line);
  EXPECT_EQ(stop, TplStop::TextMarker);
}

}  // namespace

// ------------------------------------------------ a charter file in place
namespace {

// Another run creates the charter file at the moment ours is put in place.
// (The program, so norvo.sta, stays in the test's directory.)
struct RivalRun : FaultEnv {
  explicit RivalRun(const std::filesystem::path& dir) { program_dir = dir.string(); }
  std::string target, theirs;
  bool struck = false;
  iocode::IoCode rename_noreplace(std::string_view from, std::string_view to) override {
    // The name as the program spells it (separators differ on Windows).
    namespace fs = std::filesystem;
    if (!struck && fs::path(std::string(to)).filename() == fs::path(target).filename()) {
      struck = true;
      std::ofstream(target, std::ios::binary) << theirs;
    }
    return Env::rename_noreplace(from, to);
  }
};

class CharterInPlace : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    put("t.tpl", "@TEXT\r\n");
    cfg_.PATH_TO_NRV_FILES = Text(dir_.string() + "/");
    cfg_.TPL_FILE = Text(p("t.tpl"));
    cfg_.AREA_IDENT = "AREA:";
    cfg_.AREA_NAME_LENGTH = 10;
    env_.program_dir = dir_.string();  // norvo.sta beside the program
    use_.emplace(env_);
    run_.emplace();  // the caches of a run of its own
    rec_.AREATAG = "RU.TEST";
    rec_.FILENAME = "RUTEST.NRV";
    rec_.ISNEW = true;
    rec_.ELISTINF = 1;
  }
  void TearDown() override {
    use_.reset();
    run_.reset();
    TempDirTest::TearDown();
  }
  void store() {
    uint8_t state = 0;
    int tplclose = 0;
    CONSOLE_BEGIN();
    mainloop::store_charter(cfg_, rec_, state, tplclose, [](plat::TextFile& out) {
      out.writeln("Rule.");
      return true;
    });
    console_ = CONSOLE_END();
  }
  bool temps_left() const {
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().extension() == ".tmp") return true;
    return false;
  }
  CFGTYPE cfg_;
  MESHED rec_;
  std::string console_;
  FaultEnv env_;
  std::optional<plat::ScopedEnv> use_;
  std::optional<ScopedRunCaches> run_;
};

// The template is read from memory between charters only while the file
// stays as it was: one changed, replaced (an editor's save, even in the same
// size and with the old time) or removed meanwhile is seen by the next
// charter.
TEST_F(CharterInPlace, ATemplateChangedBetweenChartersIsReadAnew) {
  namespace fs = std::filesystem;
  put("t.tpl", "A\r\n@TEXT\r\n");
  store();
  EXPECT_EQ(get("RUTEST.NRV"), "AREA:RU.TEST\r\nA\r\nRule.\r\n");
  store();
  EXPECT_EQ(get("RUTEST.NRV"), "AREA:RU.TEST\r\nA\r\nRule.\r\n");
  put("t.tpl", "BB\r\n@TEXT\r\n");
  store();
  EXPECT_EQ(get("RUTEST.NRV"), "AREA:RU.TEST\r\nBB\r\nRule.\r\n");
  const auto when = fs::last_write_time(p("t.tpl"));
  put("saved.tpl", "CC\r\n@TEXT\r\n");
  fs::last_write_time(p("saved.tpl"), when);
  fs::rename(p("saved.tpl"), p("t.tpl"));
  store();
  EXPECT_EQ(get("RUTEST.NRV"), "AREA:RU.TEST\r\nCC\r\nRule.\r\n");
  fs::remove(p("t.tpl"));
  uint8_t state = 0;
  int tplclose = 0;
  CONSOLE_BEGIN();
  EXPECT_FALSE(mainloop::store_charter(cfg_, rec_, state, tplclose, [](plat::TextFile&) { return true; }));
  CONSOLE_END();
  EXPECT_EQ(get("RUTEST.NRV"), "AREA:RU.TEST\r\nCC\r\nRule.\r\n");
}

// A text that could not be read whole gives up the new charter: the one
// stored before stays byte for byte, nothing is left behind, and the state
// tells the road that nothing was written.
TEST_F(CharterInPlace, ATextNotReadWholeLeavesTheStoredCharter) {
  store();
  const std::string before = get("RUTEST.NRV");
  ASSERT_EQ(before, "AREA:RU.TEST\r\nRule.\r\n");
  uint8_t state = 0;
  int tplclose = 0;
  bool failed = false;
  CONSOLE_BEGIN();
  EXPECT_TRUE(mainloop::store_charter(cfg_, rec_, state, tplclose, [](plat::TextFile& out) {
    out.writeln("Half a rule");
    return false;
  }, &failed));
  CONSOLE_END();
  EXPECT_TRUE(failed);
  EXPECT_EQ(state, mainloop::kStateNone);
  EXPECT_EQ(get("RUTEST.NRV"), before);
  EXPECT_FALSE(temps_left());
  EXPECT_EQ(cfg_.COUNT[kCountAdded] + cfg_.COUNT[kCountUpdated], 1);
}

TEST_F(CharterInPlace, ARunThatLosesTheRaceReplacesTheNewCharterAsAnUpdate) {
  RivalRun rival(dir_);
  rival.target = p("RUTEST.NRV");
  rival.theirs = "AREA:RU.TEST\r\ntheirs\r\n";
  {
    plat::ScopedEnv use(rival);
    store();
  }
  EXPECT_TRUE(rival.struck);
  EXPECT_EQ(get("RUTEST.NRV"), "AREA:RU.TEST\r\nRule.\r\n");
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 0);
  EXPECT_EQ(cfg_.COUNT[kCountUpdated], 1);  // updated
  EXPECT_EQ(cfg_.COUNT[kCountAdded], 0);
  ON_CONSOLE(EXPECT_NE(console_.find(cp866("обновлен")), std::string::npos) << console_);
  EXPECT_FALSE(temps_left());
}

TEST_F(CharterInPlace, ACharterOfAnotherAreaCreatedMeanwhileStays) {
  RivalRun rival(dir_);
  rival.target = p("RUTEST.NRV");
  rival.theirs = "AREA:RU.TESTING\r\ntheirs\r\n";
  {
    plat::ScopedEnv use(rival);
    store();
  }
  EXPECT_EQ(get("RUTEST.NRV"), rival.theirs);
  EXPECT_EQ(cfg_.COUNT[kCountNoName], 1);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 0);
  EXPECT_EQ(cfg_.COUNT[kCountUpdated] + cfg_.COUNT[kCountAdded], 0);
  EXPECT_FALSE(temps_left());
}

#ifndef _WIN32
TEST_F(CharterInPlace, AReplacedCharterKeepsItsPermissionBits) {
  put("RUTEST.NRV", "AREA:RU.TEST\r\nold\r\n");
  namespace fs = std::filesystem;
  const fs::perms bits = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(p("RUTEST.NRV"), bits);
  rec_.ISNEW = false;
  store();
  EXPECT_EQ(get("RUTEST.NRV"), "AREA:RU.TEST\r\nRule.\r\n");
  EXPECT_EQ(fs::status(p("RUTEST.NRV")).permissions(), bits);
}
#endif

}  // namespace
