// The platform's test seam and the self-closing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fault_env.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "platform/textfile.h"
#include "scratch_dir.h"

using namespace norvo;

namespace {

using Seam = ScratchDir;

// Replaces the clock and nothing else; every other service stays that of the base class, which the
// nesting test relies on.
struct FixedClock : plat::Env {
  plat::ClockTime now() override { return plat::ClockTime{2031, 7, 8, 9, 10, 11, 0, 2}; }
};

TEST_F(Seam, EnvironmentsNestAndArePutBack) {
  // Taken before any environment is installed, to compare with once all of them are gone.
  const std::string own = plat::exe_path();
  FaultEnv outer;
  outer.program_dir = dir_.string();
  {
    // Declared after the environment it installs, so it is destroyed first and the program never
    // points at a dead object.
    plat::ScopedEnv a(outer);
    EXPECT_EQ(plat::exe_path(), path("norvo"));
    FixedClock clock;
    {
      plat::ScopedEnv b(clock);
      EXPECT_EQ(plat::now().year, 2031);
      // Environments do not chain: the clock does not pass the question on to the outer one, whose
      // answer would be the scratch directory.
      EXPECT_EQ(plat::exe_path(), own);  // the inner one takes the system's
    }
    EXPECT_EQ(plat::exe_path(), path("norvo"));
    plat::sleep_ms(5000);  // recorded, not taken
    EXPECT_EQ(outer.sleeps, std::vector<unsigned>{5000});
  }
  EXPECT_EQ(plat::exe_path(), own);
  // With nothing installed, the accessor must hand out one lasting object and not a new one for
  // each call.
  EXPECT_EQ(&plat::env(), &plat::env());
}

// A test's faults reach the positioned reads and writes too: they go
// through its seek, read and write.
TEST_F(Seam, PositionedIoMeetsTheTestsFaults) {
  put("p.dat", "0123456789");
  plat::Handle h = plat::kNoHandle;
  ASSERT_EQ(plat::open(path("p.dat"), plat::Access::ReadWrite, plat::Share::DenyNone, h), 0);
  char buf[4] = {};
  std::size_t got = 0;
  {
    FaultEnv env;
    env.fail(FaultEnv::Write, iocode::kIoDiskFull, 1);
    env.fail(FaultEnv::Seek, iocode::kIoAccessDenied, 1, 1);
    plat::ScopedEnv use(env);
    EXPECT_EQ(plat::write_at(h, 2, "ab", 2), 101);
    EXPECT_EQ(plat::read_at(h, 2, buf, 2, got), 5);  // the second seek
    EXPECT_EQ(plat::read_at(h, 2, buf, 2, got), 0);
    EXPECT_EQ(std::string(buf, got), "23");
    EXPECT_EQ(env.calls(FaultEnv::Seek), 3);
  }
  EXPECT_EQ(plat::write_at(h, 2, "ab", 2), 0);
  EXPECT_EQ(plat::close(h), 0);
  EXPECT_EQ(get("p.dat"), "01ab456789");
}

TEST_F(Seam, FileKeepsItsFirstError) {
  FaultEnv env;
  plat::ScopedEnv use(env);
  plat::File f;
  ASSERT_EQ(f.create(path("a.dat"), plat::Share::DenyNone), 0);
  env.fail(FaultEnv::Write, iocode::kIoDiskFull, 1);
  EXPECT_EQ(f.write("abc", 3), 101);
  EXPECT_EQ(f.write("def", 3), 0);  // later steps go on
  EXPECT_EQ(f.error(), 101);
  EXPECT_EQ(f.close(), 101);        // and the close reports the first error
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(get("a.dat"), "def");
}

TEST_F(Seam, FileReportsAFailedClose) {
  FaultEnv env;
  plat::ScopedEnv use(env);
  plat::File f;
  ASSERT_EQ(f.create(path("a.dat"), plat::Share::DenyNone), 0);
  ASSERT_EQ(f.write("abc", 3), 0);
  env.fail(FaultEnv::Close, iocode::kIoAccessDenied, 1);
  EXPECT_EQ(f.close(), 5);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(f.close(), 103);
  EXPECT_EQ(env.calls(FaultEnv::Close), 1);
}

TEST_F(Seam, FileClosesItselfOnce) {
  put("r.dat", "12");
  FaultEnv env;
  plat::ScopedEnv use(env);
  {
    plat::File f;
    ASSERT_EQ(f.open(path("r.dat"), plat::Access::Read, plat::Share::DenyNone), 0);
    char b[4];
    EXPECT_EQ(f.read_exact(b, 4), 100);  // two bytes only
    // The move hands over the handle together with the kept error, leaving f closed. Both objects
    // are destroyed at the end of the block, yet only one close may be counted.
    plat::File g(std::move(f));
    EXPECT_FALSE(f.is_open());
    EXPECT_TRUE(g.is_open());
    EXPECT_EQ(g.error(), 100);
  }
  EXPECT_EQ(env.calls(FaultEnv::Close), 1);
  plat::File none;
  char b;
  EXPECT_EQ(none.write(&b, 1), 103);
  EXPECT_EQ(none.close(), 103);
}

TEST_F(Seam, ReopeningStartsAfresh) {
  put("r.dat", "12");
  plat::File f;
  // A failed open is kept as the first error as well; the next open must clear it, or the final
  // close would report 2 for a good file.
  EXPECT_EQ(f.open(path("none.dat"), plat::Access::Read, plat::Share::DenyNone), 2);
  EXPECT_EQ(f.error(), 2);
  ASSERT_EQ(f.open(path("r.dat"), plat::Access::Read, plat::Share::DenyNone), 0);
  EXPECT_EQ(f.error(), 0);
  EXPECT_EQ(f.close(), 0);
}

// An exclusively created temporary file is written through the handle of
// its creation: no second open by name.
TEST_F(Seam, TextFileTakesOverACreatedHandle) {
  FaultEnv env;
  plat::ScopedEnv use(env);
  std::string name;
  plat::Handle h = plat::kNoHandle;
  // The environment is already installed here, so the zero counts below cover the creation as well
  // as the adoption.
  ASSERT_EQ(plat::create_unique(dir_.string(), "nrv", ".tmp", name, h), 0);
  plat::TextFile t;
  EXPECT_EQ(t.adopt_for_writing(h, name), 0);
  t.writeln("line");
  EXPECT_EQ(t.close(), 0);
  EXPECT_EQ(env.calls(FaultEnv::Open), 0);
  EXPECT_EQ(env.calls(FaultEnv::Create), 0);
  EXPECT_EQ(get(std::filesystem::path(name).filename().string()), "line\r\n");
}

// "Every write fails" reaches the text files: a new file, an append and a
// rewrite through a temporary file all report the failure at their close,
// and no byte of theirs reaches the disk.
TEST_F(Seam, EveryWriteFailingReachesTextFiles) {
  put("old.txt", "old\r\n");
  put("kept.txt", "kept\r\n");
  FaultEnv env;
  env.fail(FaultEnv::Write, iocode::kIoDiskFull);
  {
    plat::ScopedEnv use(env);
    plat::TextFile made;
    ASSERT_EQ(made.rewrite(path("new.txt")), 0);
    made.writeln("new line");
    EXPECT_EQ(made.close(), iocode::kIoDiskFull);
    plat::TextFile added;
    ASSERT_EQ(added.append(path("old.txt")), 0);
    added.writeln("added line");
    EXPECT_EQ(added.close(), iocode::kIoDiskFull);
    plat::TextRewrite replaced;
    ASSERT_EQ(replaced.open(path("kept.txt")), 0);
    replaced.file().writeln("replacing line");
    EXPECT_EQ(replaced.commit(), iocode::kIoDiskFull);
  }
  EXPECT_EQ(env.calls(FaultEnv::Write), 3);
  EXPECT_EQ(get("new.txt"), "");
  EXPECT_EQ(get("old.txt"), "old\r\n");
  EXPECT_EQ(get("kept.txt"), "kept\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 3);  // no temporary file left
}

// An append cut off part-way is undone by cutting the file back, which the
// test sees too.
TEST_F(Seam, AnAppendCutOffPartWayIsCutBackThroughTheSeam) {
  put("old.txt", "old\r\n");
  FaultEnv env;
  env.fail(FaultEnv::Write, iocode::kIoDiskFull, -1, 0, "", true);
  {
    plat::ScopedEnv use(env);
    plat::TextFile added;
    ASSERT_EQ(added.append(path("old.txt")), 0);
    added.writeln("added line");
    EXPECT_EQ(added.close(), iocode::kIoDiskFull);
  }
  EXPECT_EQ(env.calls(FaultEnv::SetSize), 1);
  EXPECT_EQ(get("old.txt"), "old\r\n");
}

// The operations on names, the stamps, the times and the searches go
// through the seam as the handle operations do: each fails with the test's
// code and is counted.
TEST_F(Seam, NameTimeAndSearchOperationsMeetTheTestsFaults) {
  put("a.dat", "abc");
  plat::Handle h = plat::kNoHandle;
  ASSERT_EQ(plat::open(path("a.dat"), plat::Access::ReadWrite, plat::Share::DenyNone, h), 0);
  const std::string d = dir_.string() + "/";
  struct Case {
    FaultEnv::Op op;
    std::function<iocode::IoCode()> call;
  };
  uint32_t t = 0, sz = 0;
  plat::FileStamp st;
  std::vector<plat::DirEntry> found;
  std::vector<std::string> names;
  // A code that none of these operations gives of itself.
  const iocode::IoCode code = iocode::system_error(29);
  const Case cases[] = {
      {FaultEnv::MakeDir, [&] { return plat::make_dir(d + "sub"); }},
      {FaultEnv::StatFile, [&] { return plat::stat_file(d + "a.dat", t, sz); }},
      {FaultEnv::Stamp, [&] { return plat::stamp_file(d + "a.dat", st); }},
      {FaultEnv::Stamp, [&] { return plat::stamp_of(h, st); }},
      {FaultEnv::Find, [&] { return plat::find_files(d + "*.*", plat::kAttrArchive, found); }},
      {FaultEnv::Find, [&] { return plat::find_names(d + "*.*", plat::kAttrArchive, names); }},
      {FaultEnv::GetFtime, [&] { return plat::get_ftime(h, t); }},
      {FaultEnv::SetFtime, [&] { return plat::set_ftime(h, 0x5A6B1234u); }},
      {FaultEnv::SetSize, [&] { return plat::set_size(h, 1); }},
      {FaultEnv::Commit, [&] { return plat::commit(h); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    {
      FaultEnv env;
      env.fail(c.op, code, 1);
      plat::ScopedEnv use(env);
      EXPECT_EQ(c.call(), code);
      EXPECT_EQ(env.calls(c.op), 1);
      EXPECT_EQ(c.call(), iocode::kIoOk);  // only the one call fails
    }
  }
  EXPECT_EQ(plat::close(h), 0);
  EXPECT_TRUE(plat::dir_exists(d + "sub"));
  EXPECT_EQ(get("a.dat"), "a");
}

}  // namespace

namespace {

TEST(DeviceNames, OneListForTheWholeProgram) {
  // Only the part before the first dot counts, in either case and without its trailing blanks:
  // "NUL  .NRV" is NUL and "Aux.X.Y" is AUX.
  for (const char* n : {"CON", "con.txt", "Aux.X.Y", "NUL  .NRV", "COM9", "lpt1.txt", "CLOCK$.NRV", "prn", "nul "})
    EXPECT_TRUE(norvo::plat::is_dos_device_name(n)) << n;
  // Near misses: a port needs exactly one digit and it may not be 0, a leading blank makes an
  // ordinary name, and "C.ON" is judged by "C" alone.
  for (const char* n : {"CONX", "COM10.NRV", "COM0", "LPT", "COM", " CON", "XNUL", ".NRV", "", "C.ON"})
    EXPECT_FALSE(norvo::plat::is_dos_device_name(n)) << n;
}

}  // namespace
