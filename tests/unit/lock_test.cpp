// Byte-range locks between two processes. The test binary starts itself
// again as the other process (the disabled test LockChild.DISABLED_Run,
// selected by its command line), so the same test runs on every variant.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fault_env.h"
#include "helpers/qzfile.h"
#include "child_process.h"
#include "scratch_dir.h"

using namespace norvo;
using namespace norvo::qzfile;

namespace {

constexpr int32_t kOffset = 100, kLength = 10;  // beyond the end of the file

using childproc::slurp;
using childproc::touch;
using childproc::wait_for;

// Starts this test binary as the other process, in the background.
void spawn(const std::string& mode, const std::string& file, const std::string& dir) {
  childproc::spawn("LockChild.DISABLED_Run", "--lock-child", mode + " \"" + file + "\" \"" + dir + "\"");
}

// The other process: "hold" locks the range until told to let go; "probe"
// tries the range once and reports the code.
TEST(LockChild, DISABLED_Run) {
  const std::vector<std::string> args = childproc::args_after("--lock-child");
  ASSERT_GE(args.size(), 3u);
  const std::string mode = args[0], file = args[1], dir = args[2] + "/";
  BlockFile f;
  ASSERT_TRUE(SHOPENFILE(f, file));
  if (mode == "hold") {
    uint16_t rc = LOCKFILE(f, kOffset, kLength);
    touch(dir + "ready", std::to_string(rc));
    ASSERT_TRUE(wait_for(dir + "release"));
    UNLOCKFILE(f, kOffset, kLength);
    touch(dir + "released");
  } else {
    uint16_t rc = LOCKFILE(f, kOffset, kLength);
    if (rc == 0) UNLOCKFILE(f, kOffset, kLength);
    SHCLOSEFILE(f);
    touch(dir + "probe-" + mode, std::to_string(rc));
  }
}

class Locks : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    file_ = put("base.dat", std::string(kOffset, 'b'));
    // The pauses between lock attempts are counted, not taken.
    use_ = std::make_unique<plat::ScopedEnv>(env_);
  }
  void TearDown() override {
    use_.reset();
    ScratchDir::TearDown();
  }
  // The code another process gets when it tries the range once.
  std::string probe(const std::string& tag) {
    spawn(tag, file_, dir_.string());
    EXPECT_TRUE(wait_for(path("probe-" + tag)));
    return slurp(path("probe-" + tag));
  }
  std::string file_;
  FaultEnv env_;
  std::unique_ptr<plat::ScopedEnv> use_;
};

TEST_F(Locks, RangeHeldByAnotherProcessIs33UntilItLetsGo) {
  spawn("hold", file_, dir_.string());
  ASSERT_TRUE(wait_for(path("ready")));
  ASSERT_EQ(slurp(path("ready")), "0");

  BlockFile f;
  ASSERT_TRUE(SHOPENFILE(f, file_));
  env_.sleeps.clear();
  EXPECT_EQ(SHLOCK(f, kOffset, kLength), 33);
  // A pause after every one of the attempts, the last one too.
  EXPECT_EQ(env_.calls(FaultEnv::Lock), TRIES);
  EXPECT_EQ(env_.sleeps, std::vector<unsigned>(TRIES, TRYDELAY));
  EXPECT_EQ(SHLOCK(f, kOffset + 1, 1), 33);        // overlapping
  EXPECT_EQ(SHLOCK(f, kOffset + kLength, 5), 0);    // next to it: free
  EXPECT_EQ(UNLOCKFILE(f, kOffset + kLength, 5), 0);

  touch(path("release"));
  ASSERT_TRUE(wait_for(path("released")));
  EXPECT_EQ(SHLOCK(f, kOffset, kLength), 0);
  EXPECT_EQ(UNLOCKFILE(f, kOffset, kLength), 0);
}

TEST_F(Locks, ClosingASecondDescriptorLeavesTheLockHeld) {
  BlockFile f;
  ASSERT_TRUE(SHOPENFILE(f, file_));
  ASSERT_EQ(SHLOCK(f, kOffset, kLength), 0);
  {
    BlockFile g;
    ASSERT_TRUE(SHOPENFILE(g, file_));
    EXPECT_EQ(LOCKFILE(g, kOffset, kLength), 33);  // two descriptors conflict like two programs
    EXPECT_EQ(SHCLOSEFILE(g), 0);
  }
  EXPECT_EQ(probe("held"), "33");
  EXPECT_EQ(UNLOCKFILE(f, kOffset, kLength), 0);
  EXPECT_EQ(probe("free"), "0");
}

TEST_F(Locks, ClosingTheHolderReleasesTheRange) {
  {
    BlockFile f;
    ASSERT_TRUE(SHOPENFILE(f, file_));
    ASSERT_EQ(SHLOCK(f, kOffset, kLength), 0);
  }
  BlockFile g;
  ASSERT_TRUE(SHOPENFILE(g, file_));
  EXPECT_EQ(LOCKFILE(g, kOffset, kLength), 0);
  EXPECT_EQ(UNLOCKFILE(g, kOffset, kLength), 0);
}

}  // namespace
