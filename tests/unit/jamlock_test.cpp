// The JAM base lock between two processes. The test binary starts itself
// again as the other process (the disabled test JamChild.DISABLED_Run,
// selected by its command line), so the same tests run on every variant.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/iocode.h"
#include "child_process.h"
#include "helpers/qzfile.h"
#include "jam_fixture.h"
#include "msgbase/qzmsgjam.h"
#include "scratch_dir.h"

using namespace norvo;
using namespace norvo::qzmsgjam;

namespace {

using childproc::slurp;
using childproc::touch;
using childproc::wait_for;

// Starts this test binary as the other process, in the background.
void spawn(const std::string& mode, const std::string& arg, const std::string& base, const std::string& dir) {
  childproc::spawn("JamChild.DISABLED_Run", "--jam-child", mode + " " + arg + " \"" + base + "\" \"" + dir + "\"");
}

// The other process:
// - "hold" ms: locks byte 0 of the header file, says "ready", lets go after
//   ms milliseconds (or, with 0, when told "release") and says "released";
// - "probe": tries the byte once and reports the code;
// - "work" k: walks the base, deleting every message whose number is a
//   multiple of k and marking the others received, then says "done-work".
TEST(JamChild, DISABLED_Run) {
  const std::vector<std::string> argv = childproc::args_after("--jam-child");
  ASSERT_GE(argv.size(), 4u);
  const std::string mode = argv[0], arg = argv[1], base = argv[2], dir = argv[3] + "/";
  if (mode == "hold" || mode == "probe") {
    qzfile::BlockFile f;
    ASSERT_TRUE(qzfile::SHOPENFILE(f, base + ".jhr"));
    uint16_t rc = qzfile::LOCKFILE(f, 0, 1);
    if (mode == "probe") {
      if (rc == 0) qzfile::UNLOCKFILE(f, 0, 1);
      qzfile::SHCLOSEFILE(f);
      touch(dir + "probe-" + arg, std::to_string(rc));
      return;
    }
    touch(dir + "ready", std::to_string(rc));
    int ms = std::atoi(arg.c_str());
    if (ms > 0) plat::sleep_ms(static_cast<unsigned>(ms));
    else ASSERT_TRUE(wait_for(dir + "release"));
    qzfile::UNLOCKFILE(f, 0, 1);
    touch(dir + "released");
  } else if (mode == "work") {
    qzfile::g_try_delay_ms = 1;
    const int k = std::atoi(arg.c_str());
    JAMMSGOBJ o;
    o.SETMSGPATH(base);
    ASSERT_EQ(o.OPENMSGBASE(), 0);
    touch(dir + "started-work");
    for (o.SEEKFIRST(1); o.SEEKFOUND(); o.SEEKNEXT()) {
      o.MSGSTARTUP();
      if (o.ISDELETED()) continue;
      if (o.GETMSGNUM() % k == 0) {
        o.DELETEMSG();
      } else {
        o.SETRCVD(true);
        o.REWRITEHDR();
      }
    }
    o.CLOSEMSGBASE();
    touch(dir + "done-work");
  }
}

class JamLocks : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    jamfix::Base b;
    for (int i = 0; i < 3; ++i) b.msgs.push_back(jamfix::msg("A", "B", "S", "t\r"));
    files_ = jamfix::write(stem(), b);
  }
  void TearDown() override {
    qzfile::g_try_delay_ms = qzfile::TRYDELAY;
    ScratchDir::TearDown();
  }
  std::string stem() const { return path("base"); }
  std::string probe(const std::string& tag) {
    spawn("probe", tag, stem(), dir_.string());
    EXPECT_TRUE(wait_for(path("probe-" + tag)));
    return slurp(path("probe-" + tag));
  }
  std::unique_ptr<JAMMSGOBJ> open_at(int32_t num) {
    auto o = std::make_unique<JAMMSGOBJ>();
    o->SETMSGPATH(stem());
    EXPECT_EQ(o->OPENMSGBASE(), 0);
    o->SEEKFIRST(num);
    o->MSGSTARTUP();
    return o;
  }
  jamfix::Files files_;
};

// The pause after the first try that met the other program's lock tells it
// to let go and returns once it has: the next try finds the byte free.
struct ReleaseInThePause : plat::Env {
  std::string dir;
  std::vector<unsigned> pauses;
  void sleep_ms(unsigned ms) override {
    pauses.push_back(ms);
    if (pauses.size() == 1) {
      touch(dir + "release");
      released = wait_for(dir + "released");
    }
  }
  bool released = false;
};

TEST_F(JamLocks, DeleteWaitsForTheOtherProgramAndSucceeds) {
  auto o = open_at(2);
  spawn("hold", "0", stem(), dir_.string());
  ASSERT_TRUE(wait_for(path("ready")));
  ASSERT_EQ(slurp(path("ready")), "0");
  ReleaseInThePause env;
  env.dir = dir_.string() + "/";
  {
    plat::ScopedEnv use(env);
    o->DELETEMSG();
  }
  EXPECT_TRUE(env.released);
  // It met the lock, paused once, and took it at the next try.
  EXPECT_EQ(env.pauses, std::vector<unsigned>{qzfile::g_try_delay_ms});
  EXPECT_EQ(o->last_error(), 0);
  std::string jhr = get("base.jhr");
  EXPECT_EQ(jamfix::get32(jhr, 12), 2u);
  EXPECT_EQ(jamfix::get32(jhr, 8), 1u);
  EXPECT_EQ(get("base.jdx").substr(8, 8), std::string(8, '\xFF'));
  EXPECT_EQ(o->lock_count(), 0);
  EXPECT_EQ(probe("after"), "0");
}

TEST_F(JamLocks, HeldThroughAllRetriesNothingChanges) {
  auto o = open_at(2);
  qzfile::g_try_delay_ms = 1;
  spawn("hold", "0", stem(), dir_.string());
  ASSERT_TRUE(wait_for(path("ready")));
  o->DELETEMSG();
  o->SETRCVD(true);
  o->REWRITEHDR();
  EXPECT_EQ(o->last_error(), kJamLockFailed);
  EXPECT_EQ(get("base.jhr"), files_.jhr);
  EXPECT_EQ(get("base.jdx"), files_.jdx);
  touch(path("release"));
  ASSERT_TRUE(wait_for(path("released")));
  o->REWRITEHDR();
  EXPECT_EQ(o->last_error(), 0);
}

TEST_F(JamLocks, SecondDescriptorClosedMeanwhileLeavesOurLockHeld) {
  auto o = open_at(1);
  ASSERT_TRUE(o->LOCKMSGBASE());
  {
    qzfile::BlockFile g;
    ASSERT_TRUE(qzfile::SHOPENFILE(g, stem() + ".jhr"));
    uint16_t got = 0;
    unsigned char b[16];
    qzfile::SHREAD(g, b, sizeof b, got);
    EXPECT_EQ(qzfile::SHCLOSEFILE(g), 0);
  }
  {
    // Another object on the same base, opened and closed.
    JAMMSGOBJ p;
    p.SETMSGPATH(stem());
    ASSERT_EQ(p.OPENMSGBASE(), 0);
    EXPECT_EQ(p.CLOSEMSGBASE(), 0);
  }
  EXPECT_EQ(probe("held"), std::to_string(iocode::kIoLockViolation));
  EXPECT_TRUE(o->UNLOCKMSGBASE());
  EXPECT_EQ(probe("free"), "0");
}

TEST_F(JamLocks, TwoProcessesDeletingAndMarkingKeepTheBaseConsistent) {
  jamfix::Base b;
  const int n = 3000;
  for (int i = 0; i < n; ++i) b.msgs.push_back(jamfix::msg("A", "B", "S", "text\r"));
  auto f = jamfix::write(stem(), b);
  qzfile::g_try_delay_ms = 1;
  spawn("work", "2", stem(), dir_.string());
  ASSERT_TRUE(wait_for(path("started-work")));
  JAMMSGOBJ o;
  o.SETMSGPATH(stem());
  ASSERT_EQ(o.OPENMSGBASE(), 0);
  for (o.SEEKFIRST(1); o.SEEKFOUND(); o.SEEKNEXT()) {
    o.MSGSTARTUP();
    if (o.ISDELETED()) continue;
    if (o.GETMSGNUM() % 3 == 0) {
      o.DELETEMSG();
    } else {
      o.SETRCVD(true);
      o.REWRITEHDR();
    }
  }
  o.CLOSEMSGBASE();
  ASSERT_TRUE(wait_for(path("done-work")));

  // Every multiple of 2 or 3 is deleted once, the rest are in use and marked
  // received; the counters agree with the index.
  std::string jhr = get("base.jhr"), jdx = get("base.jdx");
  int deleted = 0;
  for (int num = 1; num <= n; ++num) {
    uint32_t crc = jamfix::get32(jdx, (num - 1) * 8), ofs = jamfix::get32(jdx, (num - 1) * 8 + 4);
    bool gone = num % 2 == 0 || num % 3 == 0;
    uint32_t attr = jamfix::get32(jhr, f.hdr_offsets[num - 1] + 52);
    if (gone) {
      ++deleted;
      EXPECT_NE(attr & 0x80000000u, 0u) << num;
      EXPECT_EQ(crc, 0xFFFFFFFFu) << num;
      EXPECT_EQ(ofs, 0xFFFFFFFFu) << num;
    } else {
      EXPECT_EQ(ofs, f.hdr_offsets[num - 1]) << num;
      EXPECT_EQ(attr, 0x00000008u) << num;
    }
  }
  EXPECT_EQ(jamfix::get32(jhr, 12), static_cast<uint32_t>(n - deleted));
  EXPECT_EQ(jamfix::get32(jhr, 8), static_cast<uint32_t>(deleted));
}

}  // namespace
