// Block files, file times, error codes and case-blind paths of the platform
// layer (both variants; the Win32 one runs under wine).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/unit/platform_tempdir.h"
#ifdef _WIN32
#include "platform/win32/errors.h"
#else
#include "platform/posix/errors.h"
#endif

namespace fs = std::filesystem;
using namespace norvo::plat;
namespace pl = norvo::plat;

namespace {

using FileTest = TempDirTest;

// Checks the file layer against real files in a temporary directory: opening, reading, writing,
// times, stamps and name lookup. Calls return 0 or a DOS-style error code, and data comes back
// through reference arguments, so a test looks at the code first and then at the value. Names are
// matched without regard to case on every system. The last part is split by platform: name
// resolution and errno mapping on POSIX, system error mapping and share modes on Windows.
uint32_t pack(int y, int mo, int d, int h, int mi, int s) {
  // DOS layout, date in the high half and time in the low half. 2020-05-06 07:08:10 gives 40<<9 |
  // 5<<5 | 6 = 50A6 and 7<<11 | 8<<5 | 5 = 3905, together 50A63905. Seconds are stored halved, so
  // only even ones come back unchanged.
  return static_cast<uint32_t>(((y - 1980) << 9 | mo << 5 | d) << 16) |
         static_cast<uint32_t>(h << 11 | mi << 5 | s / 2);
}

// Callers can tell a missing file, 2, from a missing directory, 3. A failed open also sets the
// handle to kNoHandle, and create does not make the directories on the way.
TEST_F(FileTest, MissingFileAndMissingDirectoryGiveTwoAndThree) {
  Handle h;
  EXPECT_EQ(pl::open(p("nothere.dat"), Access::Read, Share::DenyNone, h), 2);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(pl::open(p("nodir/nothere.dat"), Access::Read, Share::DenyNone, h), 3);
  EXPECT_EQ(pl::create(p("nodir/new.dat"), Share::DenyNone, h), 3);
}

TEST_F(FileTest, DirectoryCannotBeOpenedAsFile) {
  fs::create_directories(dir_ / "sub");
  Handle h;
  // The same code as for denied access, so a directory is not reported as missing.
  EXPECT_EQ(pl::open(p("sub"), Access::Read, Share::DenyNone, h), 5);
}

TEST_F(FileTest, ClosedHandleGives103) {
  std::size_t got;
  char b;
  EXPECT_EQ(pl::close(kNoHandle), 103);
  EXPECT_EQ(pl::read(kNoHandle, &b, 1, got), 103);
  EXPECT_EQ(pl::write(kNoHandle, &b, 1), 103);
  EXPECT_EQ(pl::seek(kNoHandle, 0), 103);
}

TEST_F(FileTest, ReadWriteSeekTellSizeTruncate) {
  Handle h;
  ASSERT_EQ(pl::create(p("a.dat"), Share::DenyNone, h), 0);
  ASSERT_EQ(pl::write(h, "0123456789", 10), 0);
  uint32_t pos = 0, sz = 0;
  EXPECT_EQ(pl::tell(h, pos), 0);
  EXPECT_EQ(pos, 10u);
  // Reading starts at the file position, which the write left at 10. From 4 there are 6 bytes
  // left, though 16 are asked for.
  EXPECT_EQ(pl::seek(h, 4), 0);
  char buf[16] = {};
  std::size_t got = 0;
  EXPECT_EQ(pl::read(h, buf, 16, got), 0);  // a short read is no error
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(std::string(buf, got), "456789");
  EXPECT_EQ(pl::seek(h, 3), 0);
  // Cuts at the current position: after the seek to 3, the bytes "012" remain.
  EXPECT_EQ(pl::truncate(h), 0);
  EXPECT_EQ(pl::size(h, sz), 0);
  EXPECT_EQ(sz, 3u);
  EXPECT_EQ(pl::commit(h), 0);
  EXPECT_EQ(pl::close(h), 0);
  EXPECT_EQ(get("a.dat"), "012");
}

TEST_F(FileTest, PositionedReadsAndWrites) {
  Handle h;
  ASSERT_EQ(pl::create(p("r.dat"), Share::DenyNone, h), 0);
  ASSERT_EQ(pl::write(h, "0123456789", 10), 0);
  EXPECT_EQ(pl::write_at(h, 3, "ab", 2), 0);
  // The file was 10 bytes long, so bytes 10 and 11 become zeros and the size grows to 13.
  EXPECT_EQ(pl::write_at(h, 12, "z", 1), 0);  // beyond the end: the gap is filled
  char buf[16] = {};
  std::size_t got = 99;
  EXPECT_EQ(pl::read_at(h, 2, buf, 4, got), 0);
  EXPECT_EQ(std::string(buf, got), "2ab5");
  EXPECT_EQ(pl::read_at(h, 10, buf, 16, got), 0);  // a short read is no error
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(pl::read_at(h, 40, buf, 4, got), 0);
  // The count was 3 from the read before, so a read past the end has to set it to 0 while still
  // returning success.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(pl::read_at(kNoHandle, 0, buf, 4, got), 103);
  EXPECT_EQ(pl::write_at(kNoHandle, 0, buf, 4), 103);
  EXPECT_EQ(pl::close(h), 0);
  // The length is given because the zeros in the gap would end a plain literal after ten
  // characters.
  EXPECT_EQ(get("r.dat"), std::string("012ab56789\0\0z", 13));
}

// The stamp of a file tells its states apart: a write, a new time, another
// file put in its place; by name and by handle alike.
TEST_F(FileTest, StampsTellChangesApart) {
  put("s.dat", "12345");
  FileStamp a, b, c;
  ASSERT_EQ(pl::stamp_file(p("s.dat"), a), 0);
  EXPECT_EQ(a.size, 5u);
  Handle h;
  ASSERT_EQ(pl::open(p("s.dat"), Access::ReadWrite, Share::DenyNone, h), 0);
  ASSERT_EQ(pl::stamp_of(h, b), 0);
  // Size, time and identity must agree whether they are asked by name or through an open handle.
  EXPECT_EQ(a, b);
  ASSERT_EQ(pl::write_at(h, 5, "6", 1), 0);
  ASSERT_EQ(pl::stamp_of(h, c), 0);
  EXPECT_EQ(c.size, 6u);
  EXPECT_NE(b, c);
  // The size stays at 6, so the difference checked below can come only from the time.
  ASSERT_EQ(pl::set_ftime(h, pack(2001, 2, 3, 4, 5, 6)), 0);  // the same size, another time
  ASSERT_EQ(pl::close(h), 0);
  ASSERT_EQ(pl::stamp_file(p("s.dat"), b), 0);
  EXPECT_EQ(b.size, 6u);
  EXPECT_NE(b, c);
  // As long as the file it replaces, so the size alone could not show that another file has taken
  // the name.
  put("t.dat", "123456");
  ASSERT_EQ(pl::replace_file(p("t.dat"), p("s.dat")), 0);
  ASSERT_EQ(pl::stamp_file(p("S.DAT"), c), 0);  // any case of the name
  EXPECT_EQ(c.size, 6u);
  EXPECT_NE(b.id, c.id);
  EXPECT_EQ(pl::stamp_file(p("none.dat"), c), 2);
  // A failed call clears the stamp, so values of an earlier file cannot be taken for this one's.
  EXPECT_EQ(c, FileStamp{});
  EXPECT_EQ(pl::stamp_of(kNoHandle, c), 103);
}

// The counterpart of create: existing contents stay, and a missing file is made.
TEST_F(FileTest, OpenCreateNeverTruncatesAndCreates) {
  put("keep.dat", "hello");
  Handle h;
  ASSERT_EQ(pl::open_create(p("keep.dat"), Access::ReadWrite, Share::DenyNone, h), 0);
  uint32_t sz = 0;
  EXPECT_EQ(pl::size(h, sz), 0);
  EXPECT_EQ(sz, 5u);
  EXPECT_EQ(pl::close(h), 0);
  EXPECT_EQ(get("keep.dat"), "hello");
  ASSERT_EQ(pl::open_create(p("fresh.dat"), Access::ReadWrite, Share::DenyNone, h), 0);
  EXPECT_EQ(pl::close(h), 0);
  EXPECT_TRUE(fs::exists(dir_ / "fresh.dat"));
}

TEST_F(FileTest, CreateTruncates) {
  put("t.dat", "hello");
  Handle h;
  ASSERT_EQ(pl::create(p("t.dat"), Share::DenyNone, h), 0);
  EXPECT_EQ(pl::close(h), 0);
  EXPECT_EQ(get("t.dat"), "");
}

TEST_F(FileTest, CreateNewFailsOnExistingFile) {
  put("x.dat", "data");
  Handle h;
  int rc = pl::create_new(p("x.dat"), Share::DenyNone, h);
  EXPECT_NE(rc, 0);
  // 80 is the code for a file that exists. The call must leave the old contents as they were.
  EXPECT_EQ(rc, 80);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(get("x.dat"), "data");
  ASSERT_EQ(pl::create_new(p("y.dat"), Share::DenyNone, h), 0);
  EXPECT_EQ(pl::close(h), 0);
}

// A write normally moves a file's time to the present. Here a time set by the program has to
// outlast both a later write and the close, so it is read again through a fresh handle.
TEST_F(FileTest, FileTimeSetSurvivesLaterWriteAndClose) {
  const uint32_t t = pack(2020, 5, 6, 7, 8, 10);
  Handle h;
  ASSERT_EQ(pl::create(p("time.dat"), Share::DenyNone, h), 0);
  ASSERT_EQ(pl::write(h, "abc", 3), 0);
  ASSERT_EQ(pl::set_ftime(h, t), 0);
  uint32_t got = 0;
  EXPECT_EQ(pl::get_ftime(h, got), 0);
  EXPECT_EQ(got, t);
  ASSERT_EQ(pl::write(h, "def", 3), 0);
  ASSERT_EQ(pl::close(h), 0);
  ASSERT_EQ(pl::open(p("time.dat"), Access::Read, Share::DenyNone, h), 0);
  EXPECT_EQ(pl::get_ftime(h, got), 0);
  EXPECT_EQ(got, t);
  EXPECT_EQ(pl::close(h), 0);
}

TEST_F(FileTest, FileTimeOfFreshFileIsNow) {
  Handle h;
  ASSERT_EQ(pl::create(p("now.dat"), Share::DenyNone, h), 0);
  uint32_t got = 0;
  EXPECT_EQ(pl::get_ftime(h, got), 0);
  EXPECT_EQ(pl::close(h), 0);
  // The top 7 bits hold the years since 1980, so 2020 is 40.
  EXPECT_GE(got >> 25, 2020u - 1980u);  // a plausible current year
}

TEST_F(FileTest, NullDeviceSwallowsWrites) {
  Handle h;
  ASSERT_EQ(pl::open(null_device(), Access::Write, Share::DenyNone, h), 0);
  EXPECT_EQ(pl::write(h, "x", 1), 0);
  EXPECT_EQ(pl::close(h), 0);
}

TEST_F(FileTest, CaseBlindOpenAcrossComponents) {
  put("Dir/Sub/ABC.TXT", "blind");
  Handle h;
  // Each component is looked up without regard to case, and both kinds of separator may be mixed
  // in one path.
  for (std::string name : {"Dir/Sub/ABC.TXT", "Dir/Sub/abc.txt", "Dir\\Sub\\abc.txt", "dir\\SUB/Abc.Txt"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(pl::open(p(name), Access::Read, Share::DenyNone, h), 0);
    char buf[8];
    std::size_t got = 0;
    EXPECT_EQ(pl::read(h, buf, sizeof buf, got), 0);
    EXPECT_EQ(std::string(buf, got), "blind");
#ifndef _WIN32
    EXPECT_EQ(pl::opened_as_named(h), name == "Dir/Sub/ABC.TXT");  // only the file's own spelling
#else
    EXPECT_FALSE(pl::opened_as_named(h));  // the system does not tell
#endif
    EXPECT_EQ(pl::close(h), 0);
  }
}

// On a case-sensitive file system a plain create would put files.bbs next to Files.BBS. The
// existing spelling has to be found first, and that file is then truncated.
TEST_F(FileTest, NewFileNeverGetsSecondSpelling) {
  put("Files.BBS", "old");
  Handle h;
  ASSERT_EQ(pl::create(p("files.bbs"), Share::DenyNone, h), 0);
  ASSERT_EQ(pl::write(h, "new", 3), 0);
  EXPECT_EQ(pl::close(h), 0);
  int count = 0;
  for (auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++count;
  }
  // Counts everything in the test directory, so this test must put no other file there.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(get("Files.BBS"), "new");
}

// Trailing blanks and dots of a component are no part of the name, as on
// the Windows file system: one control file gives the same files on both.
TEST_F(FileTest, TrailingBlanksAndDotsOfComponentsAreDropped) {
  // Makes the directory Dir, which the names below pass through.
  put("Dir/keep.txt", "k");
  Handle h;
  ASSERT_EQ(pl::create(p("x.log "), Share::DenyNone, h), 0);
  ASSERT_EQ(pl::write(h, "1", 1), 0);
  EXPECT_EQ(pl::close(h), 0);
  EXPECT_EQ(get("x.log"), "1");
#ifndef _WIN32
  // Not asked on Windows, where the system itself drops the blank and would find x.log.
  EXPECT_FALSE(fs::exists(dir_ / "x.log "));
#endif
  // "Dir./../x.log" shows that the trimming applies to "Dir." but leaves the component ".." whole.
  for (std::string name : {"x.log", "x.log.", "x.log . ", "Dir./../x.log"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(pl::open(p(name), Access::Read, Share::DenyNone, h), 0);
    EXPECT_EQ(pl::close(h), 0);
  }
  ASSERT_EQ(pl::open(p("Dir./keep.txt  "), Access::Read, Share::DenyNone, h), 0);
  EXPECT_EQ(pl::close(h), 0);
  // The new name is trimmed like the old one, so the file ends up as y.log.
  EXPECT_EQ(pl::rename_noreplace(p("x.log"), p("y.log..")), 0);
  EXPECT_EQ(get("y.log"), "1");
  EXPECT_EQ(pl::erase(p("y.log ")), 0);
  EXPECT_FALSE(fs::exists(dir_ / "y.log"));
}

#ifndef _WIN32
// Components that exist take the spelling on disk, and those that do not stay as given:
// dir/nosuch/abc.txt becomes Dir/nosuch/abc.txt. Backslashes turn into slashes and a drive prefix
// is dropped.
TEST_F(FileTest, ResolveFindsExistingSpellingAndKeepsNewNames) {
  put("Dir/Sub/ABC.TXT", "x");
  EXPECT_EQ(resolve(p("dir/sub/abc.txt")), p("Dir/Sub/ABC.TXT"));
  EXPECT_EQ(resolve(p("DIR\\SUB\\new.txt")), p("Dir/Sub/new.txt"));
  EXPECT_EQ(resolve(p("dir/nosuch/abc.txt")), p("Dir/nosuch/abc.txt"));
  EXPECT_EQ(resolve("C:" + p("dir/sub/abc.txt")), p("Dir/Sub/ABC.TXT"));
  EXPECT_EQ(resolve(p("Dir/Sub/ABC.TXT")), p("Dir/Sub/ABC.TXT"));
}

// Several causes share a code: a refused permission, a directory and a read-only file system all
// give 5. EIO is expected as 150 plus its own number, which keeps the system's value readable in
// the result.
TEST(PosixErrors, MapsErrnoToDosCodes) {
  using norvo::plat::posix::dos_error_from_errno;
  const struct {
    int e, dos;
  } cases[] = {{0, 0},        {ENOENT, 2},  {ENOTDIR, 3},    {EACCES, 5},  {EPERM, 5},
               {EISDIR, 5},   {EROFS, 5},   {ENOSPC, 101},   {EDQUOT, 101}, {EBADF, 103},
               {EEXIST, 80},  {ENOLCK, 1},  {EOPNOTSUPP, 1}, {EMFILE, 4},  {EIO, 150 + EIO}};
  for (auto& c : cases) EXPECT_EQ(dos_error_from_errno(c.e), c.dos) << c.e;
}
#else
// Sharing and lock violations give 5 like denied access, so a caller cannot tell from the code
// that a file is merely in use.
TEST(Win32Errors, MapsSystemErrorsToDosCodes) {
  using norvo::plat::win32::dos_error_from_win32;
  const struct {
    unsigned long e;
    int dos;
  } cases[] = {{ERROR_SUCCESS, 0},           {ERROR_FILE_NOT_FOUND, 2},   {ERROR_PATH_NOT_FOUND, 3},
               {ERROR_ACCESS_DENIED, 5},     {ERROR_SHARING_VIOLATION, 5}, {ERROR_LOCK_VIOLATION, 5},
               {ERROR_DISK_FULL, 101},       {ERROR_HANDLE_DISK_FULL, 101}, {ERROR_INVALID_HANDLE, 103},
               {ERROR_NOT_SUPPORTED, 1},     {ERROR_FILE_EXISTS, 80},      {ERROR_NO_MORE_FILES, 18},
               {ERROR_NOT_ENOUGH_MEMORY, 158}};
  for (auto& c : cases) EXPECT_EQ(dos_error_from_win32(c.e), c.dos) << c.e;
}

TEST_F(FileTest, ShareModesAreHonoured) {
  put("s.dat", "x");
  Handle a, b;
  ASSERT_EQ(pl::open(p("s.dat"), Access::ReadWrite, Share::Exclusive, a), 0);
  // An exclusive holder shuts out even a reader that denies nothing itself.
  EXPECT_EQ(pl::open(p("s.dat"), Access::Read, Share::DenyNone, b), 5);
  // Each holder is closed before the next mode is tried, or its share mode would decide the
  // following open.
  EXPECT_EQ(pl::close(a), 0);
  ASSERT_EQ(pl::open(p("s.dat"), Access::ReadWrite, Share::DenyWrite, a), 0);
  // DenyWrite refuses a second opener that wants to write; two DenyNone openers, below, can both
  // write.
  EXPECT_EQ(pl::open(p("s.dat"), Access::ReadWrite, Share::DenyNone, b), 5);
  EXPECT_EQ(pl::close(a), 0);
  ASSERT_EQ(pl::open(p("s.dat"), Access::ReadWrite, Share::DenyNone, a), 0);
  ASSERT_EQ(pl::open(p("s.dat"), Access::ReadWrite, Share::DenyNone, b), 0);
  EXPECT_EQ(pl::close(b), 0);
  EXPECT_EQ(pl::close(a), 0);
}
#endif

}  // namespace
