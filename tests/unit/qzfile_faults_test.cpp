// Share-aware file access under injected faults: sharing conflicts (5) and
// foreign locks (33) with their retries, re-seeks and pauses, and failing
// writes and closes, through the platform's test seam on every system.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/iocode.h"
#include "fault_env.h"
#include "helpers/qzffile.h"
#include "helpers/qzfile.h"
#include "scratch_dir.h"

using namespace norvo;
using namespace norvo::qzfile;
using namespace norvo::iocode;

namespace {

class QzFileFaults : public ScratchDir {
 protected:
  FaultEnv env_;
};

TEST_F(QzFileFaults, OpenIsRetriedWhileInConflictThenGivesUp) {
  put("a.dat", "x");
  BlockFile f;
  SHASSIGN(f, path("a.dat"));
  f.mode = kModeRwDenyNone;
  {
    plat::ScopedEnv use(env_);
    env_.fail(FaultEnv::Open, kIoAccessDenied, TRIES - 1);
    EXPECT_TRUE(SHRESET(f, 1));  // the last of the attempts gets through
    EXPECT_EQ(env_.calls(FaultEnv::Open), TRIES);
    EXPECT_TRUE(env_.sleeps.empty());  // no pause between the attempts
  }
  FaultEnv stuck;
  plat::ScopedEnv use(stuck);
  stuck.fail(FaultEnv::Open, kIoAccessDenied);
  EXPECT_FALSE(SHRESET(f, 1));
  EXPECT_EQ(QZFILEERROR, kIoAccessDenied);
  EXPECT_EQ(stuck.calls(FaultEnv::Open), TRIES);
}

TEST_F(QzFileFaults, OtherOpenErrorsEndAtOnce) {
  BlockFile f;
  SHASSIGN(f, path("none.dat"));
  plat::ScopedEnv use(env_);
  EXPECT_FALSE(SHRESET(f, 1));
  EXPECT_EQ(QZFILEERROR, kIoFileNotFound);
  EXPECT_EQ(env_.calls(FaultEnv::Open), 1);
}

// A read cut off by a conflict half way starts again where it began, so
// the bytes arrive once and in order.
TEST_F(QzFileFaults, ReadAfterAConflictStartsAgainAtItsPosition) {
  put("r.dat", "0123456789ABCDEF");
  BlockFile f;
  ASSERT_TRUE(SHOPENFILE(f, path("r.dat")));
  ASSERT_TRUE(SHSEEKFILE(f, 4));
  plat::ScopedEnv use(env_);
  env_.fail(FaultEnv::Read, kIoAccessDenied, 3, 0, "", true);
  char buf[9] = {};
  uint16_t got = 0;
  ASSERT_TRUE(SHREAD(f, buf, 8, got));
  EXPECT_EQ(got, 8);
  EXPECT_EQ(std::string(buf, 8), "456789AB");
  EXPECT_EQ(env_.calls(FaultEnv::Read), 4);
  ASSERT_TRUE(SHREAD(f, buf, 4, got));  // and the file position follows the bytes read
  EXPECT_EQ(std::string(buf, 4), "CDEF");
}

TEST_F(QzFileFaults, ReadInLastingConflictFailsWith5After150Attempts) {
  put("r.dat", "0123");
  BlockFile f;
  ASSERT_TRUE(SHOPENFILE(f, path("r.dat")));
  plat::ScopedEnv use(env_);
  env_.fail(FaultEnv::Read, kIoAccessDenied, -1, 0, "", true);
  char buf[4];
  uint16_t got = 0;
  EXPECT_FALSE(SHREAD(f, buf, 4, got));
  EXPECT_EQ(QZFILEERROR, kIoAccessDenied);
  EXPECT_EQ(env_.calls(FaultEnv::Read), TRIES);
}

TEST_F(QzFileFaults, WriteAfterAConflictLeavesNoDoubledBytes) {
  put("w.dat", "");
  BlockFile f;
  ASSERT_TRUE(SHOPENFILE(f, path("w.dat")));
  {
    plat::ScopedEnv use(env_);
    env_.fail(FaultEnv::Write, kIoAccessDenied, 2, 0, "", true);
    ASSERT_TRUE(SHWRITE(f, "abcdefgh", 8));
    EXPECT_EQ(env_.calls(FaultEnv::Write), 3);
    ASSERT_TRUE(SHWRITE(f, "ij", 2));
  }
  EXPECT_EQ(SHCLOSEFILE(f), kIoOk);
  EXPECT_EQ(get("w.dat"), "abcdefghij");
}

TEST_F(QzFileFaults, FullDiskIsNotRetried) {
  put("w.dat", "");
  BlockFile f;
  ASSERT_TRUE(SHOPENFILE(f, path("w.dat")));
  plat::ScopedEnv use(env_);
  env_.fail(FaultEnv::Write, kIoDiskFull);
  EXPECT_FALSE(SHWRITE(f, "abc", 3));
  EXPECT_EQ(QZFILEERROR, kIoDiskFull);
  EXPECT_EQ(env_.calls(FaultEnv::Write), 1);
}

struct LockCase {
  const char* name;
  IoCode code;   // what each failing attempt gives
  int times;     // how many attempts fail (-1: all)
  uint16_t want;
  int attempts;
  std::size_t pauses;
};

class ShLock : public QzFileFaults, public ::testing::WithParamInterface<LockCase> {};

TEST_P(ShLock, RetriesForeignLocksWithAPauseAfterEach) {
  const LockCase& c = GetParam();
  put("base.dat", "x");
  BlockFile f;
  ASSERT_TRUE(SHOPENFILE(f, path("base.dat")));
  plat::ScopedEnv use(env_);
  env_.fail(FaultEnv::Lock, c.code, c.times);
  EXPECT_EQ(SHLOCK(f, 100, 1), c.want);
  EXPECT_EQ(env_.calls(FaultEnv::Lock), c.attempts);
  ASSERT_EQ(env_.sleeps.size(), c.pauses);
  for (unsigned ms : env_.sleeps) EXPECT_EQ(ms, TRYDELAY);
  // Only a lock really taken is released (where the system cannot lock,
  // nothing was taken, and Windows refuses to unlock a range never locked).
  if (c.want == kIoOk && c.code != kIoNoLocking) {
    EXPECT_EQ(UNLOCKFILE(f, 100, 1), kIoOk);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ShLock,
    ::testing::Values(LockCase{"HeldThroughout", kIoLockViolation, -1, kIoLockViolation, TRIES, TRIES},
                      LockCase{"FreedAfterTwo", kIoLockViolation, 2, kIoOk, 3, 2},
                      LockCase{"NoLockingCountsAsLocked", kIoNoLocking, -1, kIoOk, 1, 0},
                      LockCase{"OtherErrorAtOnce", kIoAccessDenied, -1, kIoAccessDenied, 1, 0}),
    [](const ::testing::TestParamInfo<LockCase>& i) { return std::string(i.param.name); });

TEST_F(QzFileFaults, UnlockWithoutLockingIsSuccess) {
  put("base.dat", "x");
  BlockFile f;
  ASSERT_TRUE(SHOPENFILE(f, path("base.dat")));
  plat::ScopedEnv use(env_);
  env_.fail(FaultEnv::Unlock, kIoNoLocking);
  EXPECT_EQ(UNLOCKFILE(f, 0, 1), kIoOk);
  env_.fail(FaultEnv::Lock, kIoNoLocking);
  EXPECT_EQ(LOCKFILE(f, 0, 1), kIoOk);
}

// The close is the last step of each whole-file operation: its failure is
// the result, after the data went through.
TEST_F(QzFileFaults, FailingClosesAreReported) {
  put("ten.dat", "0123456789");
  plat::ScopedEnv use(env_);
  env_.fail(FaultEnv::Close, kIoDiskFull);

  unsigned char buf[4] = {};
  EXPECT_EQ(LOADFILEPOS(path("ten.dat"), buf, 4, 2), kIoDiskFull);
  EXPECT_EQ(std::memcmp(buf, "2345", 4), 0);
  EXPECT_EQ(SAVEFILEPOS(path("ten.dat"), "xy", 2, 0), kIoDiskFull);
  EXPECT_EQ(EXTENDFILE(path("ten.dat"), 20), kIoDiskFull);
  EXPECT_FALSE(COPYFILE(path("ten.dat"), path("copy.dat")));

  BlockFile f;
  ASSERT_TRUE(SHOPENFILE(f, path("ten.dat")));
  EXPECT_EQ(SHCLOSEFILE(f), kIoDiskFull);
  EXPECT_FALSE(f.is_open());  // the handle is gone all the same
  EXPECT_EQ(SHCLOSEFILE(f), kIoFileNotOpen);
}

TEST_F(QzFileFaults, FailingWritesStopTheWholeFileOperations) {
  put("ten.dat", "0123456789");
  plat::ScopedEnv use(env_);
  env_.fail(FaultEnv::Write, kIoDiskFull, -1, 1);  // the first write passes
  EXPECT_EQ(EXTENDFILE(path("ten.dat"), 30000), kIoDiskFull);
  EXPECT_EQ(env_.calls(FaultEnv::Write), 2);
  EXPECT_EQ(SAVEFILEPOS(path("ten.dat"), "ab", 2, 0), kIoDiskFull);
}

TEST_F(QzFileFaults, CopyStopsAtTheFirstFailedStep) {
  put("src.dat", std::string(20000, 's'));
  {
    plat::ScopedEnv use(env_);
    env_.fail(FaultEnv::Write, kIoDiskFull, -1, 1);
    EXPECT_FALSE(COPYFILE(path("src.dat"), path("dst.dat")));
    EXPECT_EQ(env_.calls(FaultEnv::Write), 2);
  }
  FaultEnv reads;
  plat::ScopedEnv use(reads);
  reads.fail(FaultEnv::Read, kIoAccessDenied, 1, 1, "src.dat");
  EXPECT_FALSE(COPYFILE(path("src.dat"), path("dst.dat")));
  EXPECT_EQ(reads.calls(FaultEnv::Read), 2);
}

// A buffered file whose close failed is closed all the same: it can open
// another file, and its end closes nothing twice.
TEST_F(QzFileFaults, BufferedFileAfterAFailedClose) {
  put("one.msg", "");
  put("two.msg", "");
  auto f = qzffile::FFILEOBJ::INIT(512);
  ASSERT_TRUE(f->OPENFILE(path("one.msg"), kModeRwDenyNone));
  ASSERT_TRUE(f->BLKWRITE("data", 4));
  {
    plat::ScopedEnv use(env_);
    env_.fail(FaultEnv::Close, kIoDiskFull, 1);
    EXPECT_FALSE(f->CLOSEFILE());
    EXPECT_EQ(env_.calls(FaultEnv::Close), 1);
    EXPECT_TRUE(f->OPENFILE(path("two.msg"), kModeRwDenyNone));
    EXPECT_EQ(env_.calls(FaultEnv::Close), 1);
  }
  EXPECT_EQ(get("one.msg"), "data");  // written back before the close
  EXPECT_TRUE(f->CLOSEFILE());
}

TEST_F(QzFileFaults, BufferedFileReportsAFailedWriteBack) {
  put("b.msg", "");
  auto f = qzffile::FFILEOBJ::INIT(512);
  ASSERT_TRUE(f->OPENFILE(path("b.msg"), kModeRwDenyNone));
  ASSERT_TRUE(f->BLKWRITE("data", 4));
  plat::ScopedEnv use(env_);
  env_.fail(FaultEnv::Write, kIoDiskFull, 1);
  EXPECT_FALSE(f->CLOSEFILE());  // the buffer stays dirty and the file open
  EXPECT_TRUE(f->CLOSEFILE());   // the next write-back gets through
  EXPECT_EQ(get("b.msg"), "data");
}

}  // namespace
