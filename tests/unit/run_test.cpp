// The run object: the first command-line argument read once, and the
// run's caches, which the server's routines use while the run lives and
// which the end of the run lets go whole (memory, open files and the log),
// so that the memory line of a clean run shows 0.
#include "server/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/textfile.h"
#include "server/charter.h"
#include "server/filelist.h"
#include "server/log.h"
#include "server/masks.h"
#include "server/runcaches.h"
#include "server/stat.h"
#include "tests/unit/fault_env.h"
#include "tests/unit/lists_config.h"
#include "tests/unit/lists_console.h"
#include "tests/unit/platform_tempdir.h"
#include "template/usetpl.h"

namespace norvo {
namespace {

struct ArgCase {
  std::vector<std::string> args;
  std::string mode_word;
  std::string ident;  // the input identifier (PATH_TO_BASE is "Smail/base")
  bool from_command_line;
};

class RunArgs : public ::testing::TestWithParam<ArgCase> {};

TEST_P(RunArgs, FirstArgumentReadOnce) {
  const ArgCase& c = GetParam();
  norvo::Run run(c.args);  // (a test body has a Run of its own)
  run.cfg().PATH_TO_BASE = "Smail/base";
  EXPECT_EQ(run.mode_word(), Text(c.mode_word));
  const InputIdent ident = run.input_ident();
  EXPECT_EQ(ident.text, c.ident);
  EXPECT_EQ(ident.from_command_line, c.from_command_line);
}

// An identifier longer than PATH_TO_BASE holds is taken whole.
const std::string kLongIdent = "p" + std::string(150, 'x');

INSTANTIATE_TEST_SUITE_P(Cases, RunArgs,
                         ::testing::Values(ArgCase{{}, "", "Smail/base", false},
                                           ArgCase{{"stat", "-N"}, "STAT", "stat", true},
                                           ArgCase{{"pInbound/Dir"}, "PINBOUND/DIR", "pInbound/Dir", true},
                                           ArgCase{{kLongIdent}, "P" + std::string(150, 'X'), kLongIdent, true}));

class RunCachesTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    env_.program_dir = dir_.string();  // norvo.sta beside the program
    put("t.tpl", "@TEXT\r\n");
    put("list.hdr", "; list head\r\n");
    put("cfg.hdr", "; config head\r\n");
  }
  // A run's worth of work that fills every cache: the log open, a mask
  // tested, a charter stored through the template (the charter found, the
  // template read, norvo.sta kept, the three lists' keys).
  void work(CFGTYPE& cfg) {
    use_lists_in(cfg, dir_);
    cfg.TPL_FILE = Text(p("t.tpl"));
    cfg.LOG_NAME = Text(p("norvo.log"));
    cfg.AREA_IDENT = "AREA:";
    cfg.FINDCOUNT = 1;
    cfg.MASKS[1].FINDIT = "*,*,*,*,*";
    ASSERT_TRUE(LOGINIT(cfg, true));
    MESHED rec;
    rec.AREATAG = "RU.TEST";
    uint8_t outcome = 0;
    mainloop::TESTHED(cfg, rec, outcome);
    ASSERT_EQ(outcome, mainloop::kOutStore);
    uint8_t state = 0;
    int tplclose = 0;
    ASSERT_TRUE(mainloop::store_charter(cfg, rec, state, tplclose,
                                        [](plat::TextFile& out) {
                                         out.writeln("Rule.");
                                         return true;
                                       }));
    ASSERT_EQ(state, mainloop::kStateStart);
  }
  FaultEnv env_;
  std::size_t held_ = 0;
};

// What the run kept is let go with it: the memory it took comes back whole
// and every file it opened is closed.
TEST_F(RunCachesTest, TheEndOfARunLetsGoOfAllItKept) {
  plat::ScopedEnv use(env_);
  plat::forget_caches();  // the platform's kept buffers, which the run's end lets go as well
  CONSOLE_BEGIN();
  const long long before = plat::allocated_bytes();
  {
    norvo::Run run({});
    work(run.cfg());
    LOGINIT(run.cfg(), false);
    held_ = env_.open_files();
  }
  const long long after = plat::allocated_bytes();
  CONSOLE_END();
  EXPECT_EQ(after, before);
  // norvo.sta stays open between the updates where that is in nobody's way.
  EXPECT_EQ(held_, plat::replace_keeps_open_files() ? 1u : 0u);
  EXPECT_EQ(env_.open_files(), 0u);
  EXPECT_EQ(get("RUTEST"), "AREA:RU.TEST\r\nRule.\r\n");
  EXPECT_EQ(get("Files.BBS"), "RUTEST        RU.TEST\r\n");
}

// The routines use the innermost scope's caches; clear() drops them whole
// (the log with them), and the outer set is the run's again afterwards.
TEST_F(RunCachesTest, ScopesNestAndClearDropsEverything) {
  plat::ScopedEnv use(env_);
  CFGTYPE cfg;
  CONSOLE_BEGIN();
  ScopedRunCaches outer;
  RunCaches* const outer_set = &run_caches();
  {
    ScopedRunCaches inner;
    EXPECT_NE(&run_caches(), outer_set);
    work(cfg);
    EXPECT_TRUE(log_is_open());
    EXPECT_TRUE(run_caches().stat_file.valid);
    plat::FileStamp st;  // the template is kept where its stamp tells every change
    if (plat::stamp_file(p("t.tpl"), st) == 0 && st.exact) {
      EXPECT_TRUE(run_caches().template_file.valid);
    }
    inner.clear();
    EXPECT_FALSE(log_is_open());
    EXPECT_FALSE(run_caches().template_file.valid);
    EXPECT_FALSE(run_caches().stat_file.valid);
  }
  EXPECT_EQ(&run_caches(), outer_set);
  EXPECT_FALSE(log_is_open());
  CONSOLE_END();
}

}  // namespace
}  // namespace norvo
