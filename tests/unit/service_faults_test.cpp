// REWRITE and REIDENT when a file cannot be erased: every charter text stays
// in a file under its name, and the failure is counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_env.h"
#include "platform/platform.h"
#include "scratch_dir.h"
#include "server/config.h"
#include "server/modes.h"

namespace norvo {
namespace {

class ServiceFaults : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    cfg_.PATH_TO_NRV_FILES = Text(dir_.string() + "/");
    cfg_.AREA_IDENT = Text("AREA:");
    cfg_.NORVO_EXTENSION = Text(".NRV");
    cfg_.NRV_NAME_TYPE = 0;
    cfg_.UPDATE_FILES_BBS = false;
    cfg_.UPDATE_FAQ_SERVER_CONFIG = false;
  }
  void TearDown() override {
    char prog[] = "norvo";
    char* argv[] = {prog};
    plat::set_args(1, argv);
    ScratchDir::TearDown();
  }
  void run(void (*mode)(CFGTYPE&), std::vector<std::string> words) {
    std::vector<char*> argv;
    std::string prog = "norvo";
    argv.push_back(prog.data());
    for (auto& w : words) argv.push_back(w.data());
    plat::set_args(static_cast<int>(argv.size()), argv.data());
    ::testing::internal::CaptureStderr();
    mode(cfg_);
    plat::con_flush();
    console_ = ::testing::internal::GetCapturedStderr();
  }
  CFGTYPE cfg_;
  std::string console_;
};

TEST_F(ServiceFaults, RewriteKeepsBothFilesWhenTheTargetCannotBeErased) {
  for (const char* option : {"KILL", "NEW"}) {
    SCOPED_TRACE(option);
    put("A.NRV", "AREA:SU.GENERAL\r\nfrom a\r\n");
    put("SUGENERA.NRV", "AREA:SU.GENERAL\r\nnamed\r\n");
    cfg_.COUNT[kCountMinorErrors] = 0;
    FaultEnv env;
    env.fail(FaultEnv::Erase, iocode::kIoAccessDenied, -1, 0, "SUGENERA.NRV");
    plat::ScopedEnv use(env);
    run(REWRITELOOP, {"REWRITE", option});
    EXPECT_EQ(get("A.NRV"), "AREA:SU.GENERAL\r\nfrom a\r\n");
    EXPECT_EQ(get("SUGENERA.NRV"), "AREA:SU.GENERAL\r\nnamed\r\n");
    EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 1);
    EXPECT_EQ(env.calls(FaultEnv::Rename), 0);  // nothing was renamed over it
  }
}

TEST_F(ServiceFaults, RewriteWithoutOptionKeepsAFileItCannotErase) {
  // The file that was to take the name stays under its own name when it
  // cannot be erased after the failed rename.
  put("A.NRV", "AREA:SU.GENERAL\r\nfrom a\r\n");
  put("SUGENERA.NRV", "AREA:SU.GENERAL\r\nnamed\r\n");
  FaultEnv env;
  env.fail(FaultEnv::Erase, iocode::kIoAccessDenied, -1, 0, "A.NRV");
  plat::ScopedEnv use(env);
  run(REWRITELOOP, {"REWRITE"});
  EXPECT_EQ(get("A.NRV"), "AREA:SU.GENERAL\r\nfrom a\r\n");
  EXPECT_EQ(get("SUGENERA.NRV"), "AREA:SU.GENERAL\r\nnamed\r\n");
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 1);
}

TEST_F(ServiceFaults, ReidentEndsTheRunWhenItCannotEraseACharter) {
  // The charter stays as it was and its repaired copy goes; the run ends
  // with code 1, as when a copy cannot be moved into place.
  put("A.NRV", "OLD:SU.GENERAL\r\ntext\r\n");
  put("B.NRV", "OLD:RU.TEST\r\ntext\r\n");
  auto reident = [this] {
    FaultEnv env;
    env.fail(FaultEnv::Erase, iocode::kIoAccessDenied, 1, 0, "A.NRV");
    plat::ScopedEnv use(env);
    char prog[] = "norvo";
    char word[] = "REIDENT";
    char* argv[] = {prog, word};
    plat::set_args(2, argv);
    REIDENTLOOP(cfg_);  // the death test watches the console itself
  };
  EXPECT_EXIT(reident(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(get("A.NRV"), "OLD:SU.GENERAL\r\ntext\r\n");
  EXPECT_EQ(get("B.NRV"), "OLD:RU.TEST\r\ntext\r\n");
  EXPECT_FALSE(exists("Norvo.tmp"));
}

}  // namespace
}  // namespace norvo
