// Share modes of the platform layer: a handle that denies others writing
// (or reading) keeps every other handle of ours that would write (or read)
// away, in this process and in another one; the same table holds on both
// variants. The other process is this test binary started again (the
// disabled test ShareChild.DISABLED_Run, selected by its command line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "platform/platform.h"
#include "scratch_dir.h"
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace norvo;
using plat::Access;
using plat::Handle;
using plat::Share;

namespace {

const char* name_of(Access a) { return a == Access::Read ? "read" : a == Access::Write ? "write" : "rw"; }
const char* name_of(Share s) {
  return s == Share::DenyNone ? "denynone" : s == Share::DenyWrite ? "denywrite" : "exclusive";
}
Access access_of(const std::string& s) { return s == "read" ? Access::Read : s == "write" ? Access::Write : Access::ReadWrite; }
Share share_of(const std::string& s) {
  return s == "denynone" ? Share::DenyNone : s == "denywrite" ? Share::DenyWrite : Share::Exclusive;
}

// The other process: opens the file with the access and share given, says
// so (with the result) and keeps it open until told to let go.
TEST(ShareChild, DISABLED_Run) {
  const std::vector<std::string> args = childproc::args_after("--share-child");
  ASSERT_GE(args.size(), 4u);
  const std::string file = args[0], dir = args[3] + "/";
  Handle h = plat::kNoHandle;
  const int rc = plat::open(file, access_of(args[1]), share_of(args[2]), h);
  childproc::touch(dir + "ready", std::to_string(rc));
  ASSERT_TRUE(childproc::wait_for(dir + "release"));
  if (rc == 0) plat::close(h);
  childproc::touch(dir + "released");
}

struct Pair {
  Access held_access;
  Share held_share;
  Access asked_access;
  Share asked_share;
  int expect;  // the second open's result while the first is open
};

// As the targets' sharing rules give it, for the opens this program makes.
const Pair kPairs[] = {
    {Access::ReadWrite, Share::DenyNone, Access::ReadWrite, Share::DenyNone, 0},
    {Access::ReadWrite, Share::DenyNone, Access::Read, Share::DenyNone, 0},
    {Access::Read, Share::DenyNone, Access::ReadWrite, Share::DenyNone, 0},
    // A handle that denies writing: no writer is let in, readers are.
    {Access::ReadWrite, Share::DenyWrite, Access::ReadWrite, Share::DenyNone, 5},
    {Access::ReadWrite, Share::DenyWrite, Access::Read, Share::DenyNone, 0},
    {Access::ReadWrite, Share::DenyWrite, Access::ReadWrite, Share::DenyWrite, 5},
    // Denying writing is refused while a writer is there, not a reader.
    {Access::ReadWrite, Share::DenyNone, Access::ReadWrite, Share::DenyWrite, 5},
    {Access::Read, Share::DenyNone, Access::ReadWrite, Share::DenyWrite, 0},
    // No sharing at all.
    {Access::ReadWrite, Share::Exclusive, Access::Read, Share::DenyNone, 5},
    {Access::ReadWrite, Share::Exclusive, Access::ReadWrite, Share::DenyNone, 5},
    {Access::Read, Share::DenyNone, Access::ReadWrite, Share::Exclusive, 5},
    {Access::ReadWrite, Share::Exclusive, Access::ReadWrite, Share::Exclusive, 5},
};

std::string describe(const Pair& p) {
  return std::string(name_of(p.held_access)) + "/" + name_of(p.held_share) + " then " + name_of(p.asked_access) +
         "/" + name_of(p.asked_share);
}

class Sharing : public ScratchDir {};

TEST_F(Sharing, TheSameRulesInOneProcess) {
  const std::string f = put("s.dat", "x");
  for (const Pair& p : kPairs) {
    Handle a = plat::kNoHandle, b = plat::kNoHandle;
    ASSERT_EQ(plat::open(f, p.held_access, p.held_share, a), 0) << describe(p);
    EXPECT_EQ(plat::open(f, p.asked_access, p.asked_share, b), p.expect) << describe(p);
    if (b != plat::kNoHandle) plat::close(b);
    ASSERT_EQ(plat::close(a), 0);
    // Once the first handle is closed the second gets in.
    ASSERT_EQ(plat::open(f, p.asked_access, p.asked_share, b), 0) << describe(p);
    plat::close(b);
  }
}

TEST_F(Sharing, TheSameRulesBetweenProcesses) {
  const std::string f = put("s.dat", "x");
  int k = 0;
  for (const Pair& p : kPairs) {
    const std::string sub = "p" + std::to_string(k++);
    std::filesystem::create_directories(dir_ / sub);
    childproc::spawn("ShareChild.DISABLED_Run", "--share-child",
                     "\"" + f + "\" " + name_of(p.held_access) + " " + name_of(p.held_share) + " \"" +
                         path(sub) + "\"");
    ASSERT_TRUE(childproc::wait_for(path(sub + "/ready")));
    ASSERT_EQ(childproc::slurp(path(sub + "/ready")), "0") << describe(p);
    Handle b = plat::kNoHandle;
    EXPECT_EQ(plat::open(f, p.asked_access, p.asked_share, b), p.expect) << describe(p);
    if (b != plat::kNoHandle) plat::close(b);
    childproc::touch(path(sub + "/release"));
    ASSERT_TRUE(childproc::wait_for(path(sub + "/released")));
  }
}

TEST_F(Sharing, AFileKeptFromWritersIsNeitherEmptiedNorAppendedTo) {
  const std::string f = put("s.dat", "keep these bytes");
  Handle a = plat::kNoHandle, b = plat::kNoHandle;
  ASSERT_EQ(plat::open(f, Access::ReadWrite, Share::DenyWrite, a), 0);
  EXPECT_EQ(plat::create(f, Share::DenyNone, b), 5);
  EXPECT_EQ(plat::open_create(f, Access::ReadWrite, Share::DenyNone, b), 5);
  EXPECT_EQ(plat::open_append(f, Share::DenyNone, b), 5);
  EXPECT_EQ(get("s.dat"), "keep these bytes");
  ASSERT_EQ(plat::close(a), 0);
  ASSERT_EQ(plat::open_append(f, Share::DenyNone, b), 0);
  EXPECT_EQ(plat::write(b, "!", 1), 0);
  plat::close(b);
  EXPECT_EQ(get("s.dat"), "keep these bytes!");
}

TEST_F(Sharing, AWriterThatGoesAwayLetsTheNextOneIn) {
  // Two handles that deny writing take turns: the second gets in as soon as
  // the first is closed, and it may write at once.
  const std::string f = put("s.dat", "");
  Handle a = plat::kNoHandle, b = plat::kNoHandle;
  ASSERT_EQ(plat::open(f, Access::ReadWrite, Share::DenyWrite, a), 0);
  ASSERT_EQ(plat::open(f, Access::ReadWrite, Share::DenyWrite, b), 5);
  EXPECT_EQ(b, plat::kNoHandle);
  ASSERT_EQ(plat::write(a, "one", 3), 0);
  ASSERT_EQ(plat::close(a), 0);
  ASSERT_EQ(plat::open(f, Access::ReadWrite, Share::DenyWrite, b), 0);
  ASSERT_EQ(plat::seek(b, 3), 0);
  ASSERT_EQ(plat::write(b, "two", 3), 0);
  ASSERT_EQ(plat::close(b), 0);
  EXPECT_EQ(get("s.dat"), "onetwo");
}

#ifndef _WIN32
TEST_F(Sharing, WholeFileLocksOfOtherProgramsTakeNoPart) {
  // Another program's classic lock over the whole file (here this process's
  // own, which conflicts with ours just the same) neither keeps our handles
  // out nor is kept out by them.
  const std::string f = put("s.dat", "x");
  int fd = ::open(f.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
  Handle a = plat::kNoHandle, b = plat::kNoHandle;
  EXPECT_EQ(plat::open(f, Access::ReadWrite, Share::DenyNone, a), 0);
  if (a != plat::kNoHandle) plat::close(a);
  EXPECT_EQ(plat::open(f, Access::ReadWrite, Share::DenyWrite, b), 0);
  if (b != plat::kNoHandle) plat::close(b);
  ::close(fd);
}

TEST_F(Sharing, TheFormatsOwnLockBytesAreNotTouched) {
  // A byte-range lock anywhere in the range the formats use is another
  // matter than the share claims: both work side by side.
  const std::string f = put("s.dat", "x");
  Handle a = plat::kNoHandle, b = plat::kNoHandle;
  ASSERT_EQ(plat::open(f, Access::ReadWrite, Share::DenyNone, a), 0);
  ASSERT_EQ(plat::open(f, Access::ReadWrite, Share::DenyNone, b), 0);
  EXPECT_EQ(plat::lock(a, 0, 0xFFFFFFFFu), 0);
  EXPECT_EQ(plat::lock(b, 0, 1), 33);
  EXPECT_EQ(plat::unlock(a, 0, 0xFFFFFFFFu), 0);
  EXPECT_EQ(plat::lock(b, 0, 1), 0);
  plat::close(a);
  plat::close(b);
}
#endif

}  // namespace
