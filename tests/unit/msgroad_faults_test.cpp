// The message-base road over real areas when the area object's writes fail
// (through the platform's fault seam): a deletion or a received mark that
// fails leaves the message as it was, and is logged with the message
// number and the code and counted among the minor errors; the walk goes on
// with the other messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/iocode.h"
#include "ezy_fixture.h"
#include "fault_env.h"
#include "fido_fixture.h"
#include "hudson_fixture.h"
#include "jam_fixture.h"
#include "lists_console.h"
#include "msgbase/qzmsgsqu.h"
#include "msgbase/qzopen.h"
#include "platform/cp866.h"
#include "scratch_dir.h"
#include "server/config.h"
#include "server/msgroad.h"
#include "squish_fixture.h"

using namespace norvo;

namespace {

class RoadWriteFaults : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    use_short_dir("nf");
    qzmsgsqu::SQBSIZE = 256;
    qzmsgsqu::SQFSIZE = 28;
    readcfgfile::INITCFGVAR(cfg_);
    env_.program_dir = dir_.string();
  }

  // Three messages without an area (no charter; each one is then deleted
  // or marked as KILL_MSG and CHECK_RCVD say).
  void write_squish() {
    squishfix::Base b;
    for (const char* t : {"one\r", "two\r", "three\r"}) {
      squishfix::Msg m;
      m.text = t;
      b.msgs.push_back(m);
    }
    const squishfix::Files f = squishfix::build(b);
    put("base.sqd", f.sqd);
    put("base.sqi", f.sqi);
  }
  void write_jam() {
    jamfix::Base b;
    for (const char* t : {"one\r", "two\r", "three\r"}) b.msgs.push_back(jamfix::msg("A", "B", "S", t));
    jamfix::write(path("base"), b);
  }

  void write_hudson() {
    hudfix::Base b;
    for (const char* t : {"one\r", "two\r", "three\r"}) {
      hudfix::Msg m;
      m.text = t;
      b.msgs.push_back(m);
    }
    b.write(dir_.string() + "/");
  }
  void write_ezycom() {
    std::vector<ezyfix::Msg> msgs(3);
    msgs[0].text = "one\r";
    msgs[1].text = "two\r";
    msgs[2].text = "three\r";
    ezyfix::write(dir_.string() + "/", 1, msgs);
  }
  void write_fido() {
    int n = 0;
    for (const char* t : {"one\r", "two\r", "three\r"}) {
      fido_fixture::Msg m;
      m.text = t;
      put(std::to_string(++n) + ".msg", fido_fixture::bytes(m));
    }
  }
  // Every file of a directory of the scratch directory (all of it when
  // none is named) and below, with its bytes.
  std::string all_files(const std::string& sub = "") const {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / sub))
      if (e.is_regular_file()) all += e.path().string() + "=" + get(e.path().lexically_relative(dir_).string()) + "|";
    return all;
  }

  // The road over the area with the environment installed; the console.
  std::string run(const std::string& ident) {
    CONSOLE_BEGIN();
    {
      plat::ScopedEnv use(env_);
      qzmsgabs::ABSMSGPTR a;
      EXPECT_TRUE(qzopen::OPENMSGAREA(a, ident));
      if (a) mainloop::mainloopmsout::scan_area(cfg_, *a);
      qzopen::CLOSEMSGAREA(a);
    }
    return CONSOLE_END();
  }

  CFGTYPE cfg_;
  FaultEnv env_;
};

TEST_F(RoadWriteFaults, SquishDeletionThatFailsIsReportedAndLeavesTheMessage) {
  write_squish();
  const std::string sqd = get("base.sqd"), sqi = get("base.sqi");
  cfg_.KILL_MSG = 3;
  // Every write of the data file fails: no deletion can be made.
  env_.fail(FaultEnv::Write, iocode::kIoDiskFull, -1, 0, "base.");
  const std::string console = run("S" + path("base"));
  EXPECT_EQ(get("base.sqd"), sqd);
  EXPECT_EQ(get("base.sqi"), sqi);
  EXPECT_EQ(cfg_.COUNT[kCountProcessed], 3);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 3);
  ON_CONSOLE(for (const char* n : {"1", "2", "3"}) EXPECT_NE(
      console.find(cp866("при удалении письма ") + n + "\r\n"), std::string::npos)
                 << console);
}

TEST_F(RoadWriteFaults, SquishMarkThatFailsIsReportedAndLeavesTheMessage) {
  write_squish();
  const std::string sqd = get("base.sqd"), sqi = get("base.sqi");
  cfg_.CHECK_RCVD = 1;
  env_.fail(FaultEnv::Write, iocode::kIoDiskFull, -1, 0, "base.");
  const std::string console = run("S" + path("base"));
  EXPECT_EQ(get("base.sqd"), sqd);
  EXPECT_EQ(get("base.sqi"), sqi);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 3);
  ON_CONSOLE(EXPECT_NE(console.find(cp866("Возникла ошибка 101 при отметке письма 1 как полученного\r\n")),
                       std::string::npos)
             << console);
}

TEST_F(RoadWriteFaults, JamDeletionAndMarkThatFailAreReported) {
  write_jam();
  const std::string jhr = get("base.jhr"), jdx = get("base.jdx");
  cfg_.KILL_MSG = 3;
  env_.fail(FaultEnv::Write, iocode::kIoDiskFull, -1, 0, "base.");
  std::string console = run("J" + path("base"));
  EXPECT_EQ(get("base.jhr"), jhr);
  EXPECT_EQ(get("base.jdx"), jdx);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 3);
  ON_CONSOLE(EXPECT_NE(console.find(cp866("при удалении письма 2\r\n")), std::string::npos) << console);

  cfg_ = CFGTYPE();
  readcfgfile::INITCFGVAR(cfg_);
  cfg_.CHECK_RCVD = 1;
  console = run("J" + path("base"));
  EXPECT_EQ(get("base.jhr"), jhr);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 3);
  ON_CONSOLE(EXPECT_NE(console.find(cp866("при отметке письма 3 как полученного\r\n")), std::string::npos)
             << console);
}

// Hudson and Ezycom: every write of the base's files fails, so neither a
// deletion nor a received mark can be made; each message is logged and
// counted, and the files keep every byte (Ezycom: the area's header and
// text files; the base directory's shared files are made at the opening).
TEST_F(RoadWriteFaults, HudsonMarkThatFailsIsReported) {
  write_hudson();
  const std::string before = all_files();
  cfg_.CHECK_RCVD = 1;
  env_.fail(FaultEnv::Write, iocode::kIoDiskFull, -1, 0, dir_.string());
  const std::string console = run("H001" + dir_.string() + "/");
  EXPECT_EQ(all_files(), before);
  EXPECT_EQ(cfg_.COUNT[kCountProcessed], 3);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 3);
  ON_CONSOLE(EXPECT_NE(console.find(cp866("при отметке письма 3 как полученного\r\n")), std::string::npos)
             << console);
}

TEST_F(RoadWriteFaults, HudsonDeletionThatFailsIsReported) {
  write_hudson();
  const std::string before = all_files();
  cfg_.KILL_MSG = 3;
  env_.fail(FaultEnv::Write, iocode::kIoDiskFull, -1, 0, dir_.string());
  const std::string console = run("H001" + dir_.string() + "/");
  EXPECT_EQ(all_files(), before);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 3);
  ON_CONSOLE(EXPECT_NE(console.find(cp866("при удалении письма 2\r\n")), std::string::npos) << console);
}

// *.MSG: a deletion whose erase fails and a received mark whose write
// fails leave every message file as it was.
TEST_F(RoadWriteFaults, FidoDeletionAndMarkThatFailAreReported) {
  write_fido();
  const std::string before = all_files();
  cfg_.KILL_MSG = 3;
  env_.fail(FaultEnv::Erase, iocode::kIoAccessDenied, -1, 0, dir_.string());
  std::string console = run("F" + dir_.string());
  EXPECT_EQ(all_files(), before);
  EXPECT_EQ(cfg_.COUNT[kCountProcessed], 3);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 3);
  ON_CONSOLE(EXPECT_NE(console.find(cp866("при удалении письма 2\r\n")), std::string::npos) << console);

  cfg_ = CFGTYPE();
  readcfgfile::INITCFGVAR(cfg_);
  cfg_.CHECK_RCVD = 1;
  env_.fail(FaultEnv::Erase, iocode::kIoOk);
  env_.fail(FaultEnv::Write, iocode::kIoDiskFull, -1, 0, dir_.string());
  console = run("F" + dir_.string());
  EXPECT_EQ(all_files(), before);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 3);
  ON_CONSOLE(EXPECT_NE(console.find(cp866("при отметке письма 3 как полученного\r\n")), std::string::npos)
             << console);
}

TEST_F(RoadWriteFaults, EzycomDeletionAndMarkThatFailAreReported) {
  write_ezycom();
  const std::string before = all_files("AREA1");
  cfg_.KILL_MSG = 3;
  env_.fail(FaultEnv::Write, iocode::kIoDiskFull, -1, 0, dir_.string());
  std::string console = run("E0001" + dir_.string() + "/");
  EXPECT_EQ(all_files("AREA1"), before);
  EXPECT_EQ(cfg_.COUNT[kCountProcessed], 3);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 3);
  ON_CONSOLE(EXPECT_NE(console.find(cp866("при удалении письма 1\r\n")), std::string::npos) << console);

  cfg_ = CFGTYPE();
  readcfgfile::INITCFGVAR(cfg_);
  cfg_.CHECK_RCVD = 1;
  console = run("E0001" + dir_.string() + "/");
  EXPECT_EQ(all_files("AREA1"), before);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 3);
  ON_CONSOLE(EXPECT_NE(console.find(cp866("при отметке письма 2 как полученного\r\n")), std::string::npos)
             << console);
}

}  // namespace
