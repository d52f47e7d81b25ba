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
#include "scratch_dir.h"

using namespace norvo;
using namespace norvo::qzfile;

namespace {

constexpr int32_t kOffset = 100, kLength = 10;  // beyond the end of the file
constexpr int kWaitMs = 60000;

bool wait_for(const std::string& marker) {
  for (int waited = 0; waited < kWaitMs; waited += 10) {
    if (std::filesystem::exists(marker)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a real pause, past the test seam
  }
  return false;
}

void touch(const std::string& marker, const std::string& text = "") {
  std::string tmp = marker + ".part";
  std::ofstream(tmp) << text;
  std::filesystem::rename(tmp, marker);
}

std::string slurp(const std::string& p) {
  std::ifstream f(p);
  std::string s;
  std::getline(f, s);
  return s;
}

// Starts this test binary as the other process, in the background.
void spawn(const std::string& mode, const std::string& file, const std::string& dir) {
  std::string args = " --gtest_also_run_disabled_tests --gtest_filter=LockChild.DISABLED_Run --lock-child " +
                     mode + " \"" + file + "\" \"" + dir + "\"";
#ifdef _WIN32
  std::string cmd = "start \"\" /b \"" + plat::exe_path() + "\"" + args + " >NUL 2>&1";
#else
  std::string cmd = "\"" + plat::exe_path() + "\"" + args + " >/dev/null 2>&1 &";
#endif
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The other process: "hold" locks the range until told to let go; "probe"
// tries the range once and reports the code.
TEST(LockChild, DISABLED_Run) {
  const std::vector<std::string>& argv = ::testing::internal::GetArgvs();
  std::size_t i = 0;
  while (i < argv.size() && argv[i] != "--lock-child") ++i;
  ASSERT_LT(i + 3, argv.size());
  const std::string mode = argv[i + 1], file = argv[i + 2], dir = argv[i + 3] + "/";
  BLOCKFILE f;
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

  BLOCKFILE f;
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
  BLOCKFILE f;
  ASSERT_TRUE(SHOPENFILE(f, file_));
  ASSERT_EQ(SHLOCK(f, kOffset, kLength), 0);
  {
    BLOCKFILE g;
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
    BLOCKFILE f;
    ASSERT_TRUE(SHOPENFILE(f, file_));
    ASSERT_EQ(SHLOCK(f, kOffset, kLength), 0);
  }
  BLOCKFILE g;
  ASSERT_TRUE(SHOPENFILE(g, file_));
  EXPECT_EQ(LOCKFILE(g, kOffset, kLength), 0);
  EXPECT_EQ(UNLOCKFILE(g, kOffset, kLength), 0);
}

}  // namespace
