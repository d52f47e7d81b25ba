/*
 * Checks the file helpers against real files in a scratch directory: whole and positioned loads
 * and saves, growing, copying, erasing, temporary names, directory searches, time stamps, shared
 * block files and text reading. Most tests lay out input with put, call a helper on path(...),
 * then compare its result code and the bytes that get returns. Block files follow a fixed order: a
 * name is assigned, the mode is set, the file is reset, and a failure is read from QZFILEERROR
 * straight after the failing call. The last groups depend on the platform, using the full device
 * on Linux and share modes on Windows.
 */
#include "helpers/qzfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "scratch_dir.h"

using namespace norvo;
using namespace norvo::qzfile;
namespace fs = std::filesystem;

namespace {

using QzFile = ScratchDir;

// A missing file has its own result, 8888, so a caller can tell it from a load that found the file
// but no bytes. The buffer's first and last bytes must keep their values, which lets callers
// preset defaults before loading.
TEST_F(QzFile, LoadFilePosOfMissingFileLeavesBufferAlone) {
  unsigned char buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(LOADFILEPOS(path("none.dat"), buf, 4, 0), 8888);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[3], 4);
}

TEST_F(QzFile, LoadFilePosNearTheEndChangesOnlyWhatTheFileHolds) {
  put("ten.dat", "0123456789");
  unsigned char buf[4] = {'a', 'b', 'c', 'd'};
  // Offset 8 of a 10-byte file leaves two bytes, so "89" replaces "ab" while "cd" stays. The
  // result is still 0, so a caller cannot learn from it that fewer than 4 bytes came in.
  EXPECT_EQ(LOADFILEPOS(path("ten.dat"), buf, 4, 8), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "89cd");
  // Reading 3 bytes from the start replaces "89c" with "012"; the 'd' in the fourth place shows
  // that the count is respected.
  EXPECT_EQ(LOADFILE(path("ten.dat"), buf, 3), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "012d");
  EXPECT_EQ(LOADFILEPOS(path("ten.dat"), buf, 4, 50), 0);  // past the end: nothing read, no error
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "012d");
}

TEST_F(QzFile, SaveFilePosCreatesExtendsAndNeverTruncates) {
  // A write of zero bytes from a null pointer is allowed and still creates the file.
  EXPECT_EQ(SAVEFILEPOS(path("new.dat"), nullptr, 0, 0), 0);
  EXPECT_TRUE(exists("new.dat"));
  EXPECT_EQ(fs::file_size(path("new.dat")), 0u);

  put("four.dat", "abcd");
  // The write starts 6 bytes past the end of a 4-byte file. Bytes 4 to 9 must read as zeros, which
  // gives 10 + 3 = 13 bytes; the expected string states that length because it would otherwise end
  // at its first NUL.
  EXPECT_EQ(SAVEFILEPOS(path("four.dat"), "XYZ", 3, 10), 0);
  EXPECT_EQ(get("four.dat"), std::string("abcd\0\0\0\0\0\0XYZ", 13));

  put("long.dat", "0123456789");
  // Saving 2 bytes over a 10-byte file replaces "01" and keeps the other eight, so a caller who
  // wants a shorter file must not rely on SAVEFILE to cut it.
  EXPECT_EQ(SAVEFILE(path("long.dat"), "ab", 2), 0);
  EXPECT_EQ(get("long.dat"), "ab23456789");
}

TEST_F(QzFile, SaveFilePosIntoMissingDirectoryFails) {
  EXPECT_NE(SAVEFILEPOS(path("nodir/x.dat"), "a", 1, 0), 0);
}

TEST_F(QzFile, ExtendFile) {
  // The number is the size to reach, not the amount to add, and a missing file is created first.
  EXPECT_EQ(EXTENDFILE(path("ext.dat"), 20000), 0);
  std::string got = get("ext.dat");
  EXPECT_EQ(got, std::string(20000, '\0'));

  put("big.dat", std::string(30000, 'x'));
  // A file already longer than the size asked for counts as success and is neither cut nor
  // overwritten.
  EXPECT_EQ(EXTENDFILE(path("big.dat"), 20000), 0);
  EXPECT_EQ(get("big.dat"), std::string(30000, 'x'));

  put("small.dat", "hello");
  EXPECT_EQ(EXTENDFILE(path("small.dat"), 8005), 0);
  EXPECT_EQ(get("small.dat"), "hello" + std::string(8000, '\0'));

  put("exact.dat", "hello");
  // With 5 bytes present, 16001 must be added, one more than twice the 8000 added above. The size
  // must come out exact, not rounded to such a step.
  EXPECT_EQ(EXTENDFILE(path("exact.dat"), 16006), 0);
  EXPECT_EQ(fs::file_size(path("exact.dat")), 16006u);
}

TEST_F(QzFile, ExtendFileInMissingDirectoryStopsAtOnce) {
  // The failure must come back as a nonzero code, and the missing directory must not be made as a
  // side effect.
  EXPECT_NE(EXTENDFILE(path("nodir/x.dat"), 100000), 0);
  EXPECT_FALSE(exists("nodir"));
}

TEST_F(QzFile, ShResetOfMissingFileIsCode2AtOnce) {
  BlockFile f;
  ASSERT_TRUE(SHASSIGN(f, path("gone.dat")));
  // The mode is set after the name is assigned and before the reset, because the reset opens the
  // file by it.
  f.mode = kModeRwDenyNone;
  EXPECT_FALSE(SHRESET(f, 1));
  EXPECT_EQ(QZFILEERROR, 2);
  EXPECT_FALSE(f.is_open());
}

TEST_F(QzFile, RecordsReadWriteSeek) {
  put("rec.dat", "");
  BlockFile f;
  ASSERT_TRUE(SHOPENFILE(f, path("rec.dat")));
  // From here on, counts and positions are in records of 4 bytes: writing 3 stores 12 bytes,
  // seeking to 1 goes to byte 4, and file_size gives 12 / 4 = 3.
  f.recsize = 4;
  ASSERT_TRUE(SHWRITE(f, "AAAABBBBCCCC", 3));
  ASSERT_TRUE(SHSEEKFILE(f, 1));
  char buf[16] = {};
  uint16_t got = 0;
  // Four records are asked for from record 1, but two remain. The call succeeds and reports 2, so
  // callers must look at the count as well as the result.
  ASSERT_TRUE(SHREAD(f, buf, 4, got));
  EXPECT_EQ(got, 2);  // a short read is no error
  EXPECT_EQ(std::string(buf, 8), "BBBBCCCC");
  int32_t n = 0;
  EXPECT_EQ(file_size(f, n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(SHCLOSEFILE(f), 0);
  // Closing twice is reported as 103, the code for a file that is not open; the read below fails
  // with the same code instead of touching the buffer's file.
  EXPECT_EQ(SHCLOSEFILE(f), 103);
  EXPECT_FALSE(SHREAD(f, buf, 1, got));
  EXPECT_EQ(QZFILEERROR, 103);
}

TEST_F(QzFile, LocksMayLieBeyondTheEnd) {
  put("lock.dat", std::string(406, 'h'));
  BlockFile f;
  ASSERT_TRUE(SHOPENFILE(f, path("lock.dat")));
  // The file holds bytes 0 to 405, so 406 is the first byte past its end. Programs can use such a
  // lock as a signal without blocking access to real data. Each lock is released with the same
  // offset and length it was taken with.
  EXPECT_EQ(SHLOCK(f, 406, 1), 0);
  EXPECT_EQ(UNLOCKFILE(f, 406, 1), 0);
  EXPECT_EQ(SHLOCK(f, 0x10000000, 1), 0);
  EXPECT_EQ(UNLOCKFILE(f, 0x10000000, 1), 0);
}

TEST(QzFileHalves, LongHiLo) {
  // The 32-bit value is split into its upper and lower 16 bits, so 0x12345678 gives 0x1234 and
  // 0x5678.
  EXPECT_EQ(LONGHI(0x12345678u), 0x1234);
  EXPECT_EQ(LONGLO(0x12345678u), 0x5678);
}

TEST_F(QzFile, FileExistAndSizeFile) {
  put("a.txt", "12345");
  put("empty.txt", "");
  fs::create_directories(dir_ / "sub");
  EXPECT_TRUE(FILEEXIST(path("a.txt")));
  EXPECT_TRUE(FILEEXIST(path("*.TXT")));
  // A directory does not count as an existing file, even though the name is there.
  EXPECT_FALSE(FILEEXIST(path("sub")));
  EXPECT_FALSE(FILEEXIST(path("none.txt")));
  EXPECT_EQ(SIZEFILE(path("a.txt")), 5);
  EXPECT_EQ(SIZEFILE(path("empty.txt")), 0);
  // A missing file gives -1, which keeps it apart from an empty file with size 0.
  EXPECT_EQ(SIZEFILE(path("none.txt")), -1);
  put(".hidden", "x");  // a dot name is a hidden file (POSIX, and as wine shows it)
  EXPECT_TRUE(FILEEXIST(path(".hidden")));
  EXPECT_TRUE(FILEEXIST(path("A.TXT")));  // names are found ignoring case
}

TEST_F(QzFile, MakePath) {
  std::string deep = path("A") + static_cast<char>(plat::path_sep()) + "B";
  // Neither A nor B exists yet, so both levels must be made in one call.
  EXPECT_TRUE(MAKEPATH(deep));
  EXPECT_TRUE(fs::is_directory(dir_ / "A" / "B"));
  EXPECT_TRUE(MAKEPATH(deep + static_cast<char>(plat::path_sep())));  // exists: nothing to do
  EXPECT_TRUE(MAKEPATH(path("A")));
  put("plain", "x");
  // A plain file stands where a directory is needed, so nothing can be made below it and the call
  // must fail.
  EXPECT_FALSE(MAKEPATH(path("plain") + static_cast<char>(plat::path_sep()) + "C"));
}

TEST_F(QzFile, CopyFile) {
  std::string big(20000, '\0');
  // Multiplying by 31 runs through all 256 byte values before repeating, so the copy is tested
  // with NULs, line ends and end marks, not just with text.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  put("src.bin", big);
  // The target starts longer than the source, 50000 against 20000 bytes. Comparing the whole
  // content below proves that the old tail is cut off.
  put("dst.bin", std::string(50000, 'z'));
  EXPECT_TRUE(COPYFILE(path("src.bin"), path("dst.bin")));
  EXPECT_EQ(get("dst.bin"), big);
  EXPECT_TRUE(COPYFILE(path("src.bin"), path("fresh.bin")));
  EXPECT_EQ(get("fresh.bin"), big);
}

TEST_F(QzFile, CopyFileOfMissingSourceCreatesNothing) {
  // The target must not appear when the source cannot be opened; an empty target would look like a
  // finished copy.
  EXPECT_FALSE(COPYFILE(path("none.bin"), path("dst.bin")));
  EXPECT_FALSE(exists("dst.bin"));
}

TEST_F(QzFile, CopyFileOntoItselfChangesNothing) {
  put("Self.txt", "precious");
  EXPECT_FALSE(COPYFILE(path("Self.txt"), path("Self.txt")));
  // Names are found ignoring case, so this target is the source itself. Creating it would empty
  // the file before it was read, so the copy has to be refused first.
  EXPECT_FALSE(COPYFILE(path("Self.txt"), path("SELF.TXT")));  // another case of the same name
  EXPECT_EQ(get("Self.txt"), "precious");
}

TEST_F(QzFile, CopyFileIntoMissingDirectoryFails) {
  put("src.txt", "abc");
  EXPECT_FALSE(COPYFILE(path("src.txt"), path("nodir/dst.txt")));
  EXPECT_EQ(get("src.txt"), "abc");
}

TEST_F(QzFile, EraseFile) {
  put("e.txt", "x");
  EXPECT_TRUE(ERASEFILE(path("e.txt")));
  EXPECT_FALSE(exists("e.txt"));
  // Erasing a file that is already gone is a failure, not a silent success.
  EXPECT_FALSE(ERASEFILE(path("e.txt")));
}

TEST_F(QzFile, TempNamesAreTakenExclusivelyAndDiffer) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string n = GETTEMPNAME(dir_.string());
    ASSERT_FALSE(n.empty());
    // rfind with start 0 tests for a prefix: the name must begin with the directory that was
    // passed in.
    EXPECT_EQ(n.rfind(dir_.string(), 0), 0u) << n;
    // The name is held by an empty file until the caller uses it.
    EXPECT_TRUE(fs::exists(n));
    EXPECT_EQ(fs::file_size(n), 0u);
    names.insert(n);
  }
  // The set drops duplicates, so 20 entries prove 20 different names. The files made earlier in
  // the loop still exist, so no call may hand out one of them again.
  EXPECT_EQ(names.size(), 20u);
  // An empty name is the sign of failure here, and callers must test for it before using the
  // result.
  EXPECT_TRUE(GETTEMPNAME(path("nodir")).empty());
}

TEST_F(QzFile, TempNameWithSeparatorAlreadyGiven) {
  std::string d = dir_.string() + static_cast<char>(plat::path_sep());
  std::string n = GETTEMPNAME(d);
  ASSERT_FALSE(n.empty());
  // A directory given with its separator must give a file directly inside it, just as one without
  // does.
  EXPECT_EQ(fs::path(n).parent_path(), fs::path(dir_));
}

TEST_F(QzFile, CreateTempDir) {
  std::string d = CREATETEMPDIR(dir_.string());
  ASSERT_FALSE(d.empty());
  EXPECT_TRUE(fs::is_directory(d));
}

TEST_F(QzFile, FindObjSnapshotIsSortedAndPlainOnly) {
  put("b.msg", "22");
  put("A.MSG", "1");
  put("c.txt", "333");
  fs::create_directories(dir_ / "d.msg");
  FINDOBJ f;
  EXPECT_FALSE(f.FOUND());
  // The pattern matches ignoring case and takes in A.MSG. The directory d.msg also fits the
  // pattern but is left out, and c.txt does not fit.
  f.FFIRST(path("*.msg"));
  std::string seen;
  while (f.FOUND()) {
    seen += f.GETNAME() + "=" + std::to_string(f.GETSIZE()) + ";";
    EXPECT_TRUE(fs::exists(f.GETFULLPATH()));
    fs::remove(f.GETFULLPATH());  // erasing while walking sees each file once
    f.FNEXT();
  }
  EXPECT_EQ(seen, "A.MSG=1;b.msg=2;");
  // Once the walk has run out, the getters return an empty name and size 0, not the values of the
  // last file.
  EXPECT_EQ(f.GETNAME(), "");
  EXPECT_EQ(f.GETSIZE(), 0);
}

TEST_F(QzFile, ShFindFileAndDateFile) {
  put("one.pkt", "12345");
  std::string name;
  int32_t size = 0;
  uint32_t time = 0;
  EXPECT_TRUE(SHFINDFILE(path("*.PKT"), name, size, time));
  EXPECT_EQ(name, "one.pkt");
  EXPECT_EQ(size, 5);
  // The time must not be 0, since DATEFILE returns 0 for a missing file.
  EXPECT_NE(time, 0u);
  EXPECT_EQ(DATEFILE(path("one.pkt")), time);
  EXPECT_EQ(DATEFILE(path("none.pkt")), 0u);
  EXPECT_FALSE(SHFINDFILE(path("*.none"), name, size, time));
}

TEST_F(QzFile, ShMakeFileTruncatesAndShSetFTimeStampsTheOpenFile) {
  put("made.dat", "old contents");
  BlockFile f;
  ASSERT_TRUE(SHMAKEFILE(f, path("made.dat")));
  // Starting from -1 shows that file_size really stores the 0 it finds.
  int32_t n = -1;
  EXPECT_EQ(file_size(f, n), 0);
  EXPECT_EQ(n, 0);  // truncated, record size 1
  ASSERT_TRUE(SHWRITE(f, "AB", 2));
  FLUSHFILE(f);
  EXPECT_EQ(file_size(f, n), 0);
  EXPECT_EQ(n, 2);
  // 2001-02-03 04:05:06 as a packed DOS date-time
  const uint32_t stamp = (uint32_t{(2001 - 1980) << 9 | 2 << 5 | 3} << 16) | (4 << 11 | 5 << 5 | 6 / 2);
  // Year 21, month 2 and day 3 pack to 0x2A43, and 04:05 with 6 / 2 = 3 to 0x20A3, so the stamp is
  // 0x2A4320A3. Seconds are kept in steps of two, hence the even 6. The stamp must also survive
  // the close, which may not put the time of the last write in its place.
  EXPECT_EQ(SHSETFTIME(f, stamp), 0);
  EXPECT_EQ(SHCLOSEFILE(f), 0);
  EXPECT_EQ(DATEFILE(path("made.dat")), stamp);
  EXPECT_EQ(SHSETFTIME(f, stamp), 103);  // no longer open
  FLUSHFILE(f);                           // a closed file is left alone

  BlockFile fresh;
  ASSERT_TRUE(SHMAKEFILE(fresh, path("new.dat")));
  EXPECT_EQ(SHCLOSEFILE(fresh), 0);
  EXPECT_EQ(SIZEFILE(path("new.dat")), 0);
  BlockFile nowhere;
  EXPECT_FALSE(SHMAKEFILE(nowhere, path("missing/dir.dat")));
  EXPECT_FALSE(nowhere.is_open());
}

TEST_F(QzFile, CleanDirErasesFiles) {
  put("x1", "1");
  put("x2.txt", "2");
  fs::create_directories(dir_ / "keep");
  CLEANDIR(dir_.string() + static_cast<char>(plat::path_sep()));
  EXPECT_FALSE(exists("x1"));
  EXPECT_FALSE(exists("x2.txt"));
  // Cleaning removes files and leaves subdirectories standing.
  EXPECT_TRUE(exists("keep"));
}

TEST_F(QzFile, IsDevice) {
  put("plain.txt", "x");
  EXPECT_FALSE(ISDEVICE(path("plain.txt")));
  EXPECT_FALSE(ISDEVICE(path("none.txt")));
  EXPECT_TRUE(ISDEVICE(plat::null_device()));
}

TEST_F(QzFile, TextPosOfWrittenFile) {
  plat::TextFile t;
  ASSERT_EQ(t.rewrite(path("t.txt")), 0);
  t.write("abc");
  EXPECT_EQ(GETTEXTPOS(t), 3);
  // The line end counts as two bytes, so the position goes from 3 over "de" to 3 + 2 + 2 = 7.
  t.writeln("de");
  EXPECT_EQ(GETTEXTPOS(t), 7);
  t.close();
  // A closed text has no position, which -1 reports, since 0 would mean the start.
  EXPECT_EQ(GETTEXTPOS(t), -1);
}

TEST(QzFilePaths, CurrentPathEndsInSeparator) {
  std::string p = GETCURRENTPATH();
  ASSERT_FALSE(p.empty());
  // The closing separator lets callers append a file name directly.
  EXPECT_TRUE(plat::is_sep(static_cast<unsigned char>(p.back())));
}

TEST_F(QzFile, FindPathOfExistingFileIsExpanded) {
  put("here.txt", "x");
  std::string found;
  EXPECT_TRUE(FINDONPATH(path("here.txt"), found));
  // equivalent compares the files themselves, so the expanded path may be spelt differently from
  // the one passed in.
  EXPECT_TRUE(fs::equivalent(found, path("here.txt")));
  EXPECT_TRUE(fs::equivalent(FINDPATH(path("here.txt")), path("here.txt")));
  EXPECT_FALSE(FINDONPATH("no-such-file-anywhere.xyz", found));
  // When the search fails, the output holds the name that was asked for, so it is usable only
  // after checking the result.
  EXPECT_EQ(found, "no-such-file-anywhere.xyz");
}

TEST_F(QzFile, TextReaderLines) {
  put("lines.txt", std::string("A\r\nB"));
  TFILE t;
  ASSERT_TRUE(t.OPENTEXTFILE(path("lines.txt")));
  EXPECT_TRUE(t.STRINGFOUND());
  EXPECT_EQ(t.GETSTRING(), "A");
  EXPECT_TRUE(t.STRINGFOUND());
  EXPECT_EQ(t.GETSTRING(), "B");
  // "B" has no line end, yet one more empty string is reported after it, and then the text is
  // over. Loops on STRINGFOUND have to expect this last empty string.
  EXPECT_TRUE(t.STRINGFOUND());
  EXPECT_EQ(t.GETSTRING(), "");
  EXPECT_FALSE(t.STRINGFOUND());
  t.RESTART();
  EXPECT_EQ(t.GETTEXTPOS(), 0);
  EXPECT_EQ(t.GETUSTRING(), "A");  // CR dropped, LF ends
  // "A", CR and LF have been used up, so the position counts bytes of the file and not characters
  // returned.
  EXPECT_EQ(t.GETTEXTPOS(), 3);
  EXPECT_TRUE(t.CLOSETEXTFILE());
}

TEST_F(QzFile, TextReaderAcrossSmallBuffers) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "line" + std::to_string(i) + "\r\n";
  text += std::string(300, 'x') + "\r\n\x1A";
  put("many.txt", text);
  TFILE t;
  ASSERT_TRUE(t.OPENTEXTFILE(path("many.txt")));
  // With 7 bytes, "line0" and its line end just fill the buffer, while the 8-byte lines from
  // line10 on shift against it. Line ends therefore fall on both sides of a refill and between CR
  // and LF.
  t.SETBUFFERSIZE(7);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(t.GETSTRING(), Text("line" + std::to_string(i)));
  EXPECT_EQ(t.GETSTRING(), Text(std::string(255, 'x')));  // a line of 255 bytes ends
  EXPECT_EQ(t.GETSTRING(), Text(std::string(45, 'x')));
  EXPECT_EQ(t.GETSTRING(), "");  // the end mark is dropped
  EXPECT_FALSE(t.STRINGFOUND());
  // Byte 4 is the digit in "line0", so reading goes on from inside a line, and what was buffered
  // for the old position must be dropped.
  EXPECT_TRUE(t.SEEKTEXTFILE(4));
  EXPECT_EQ(t.GETSTRING(), "0");
  EXPECT_FALSE(TFILE().OPENTEXTFILE(path("none.txt")));
}

// The largest buffer: the read position passes 65535 before each fill.
TEST_F(QzFile, TextReaderWithTheLargestBufferReadsEachByteOnce) {
  std::string bytes;
  // 70000 bytes need more than one fill of 65535. The letters repeat every 26 bytes, which does
  // not divide 65535, so a buffer read twice or skipped would change the text.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>('a' + i % 26);
  put("big.txt", bytes);
  TFILE t;
  t.SETBUFFERSIZE(65535);
  ASSERT_TRUE(t.OPENTEXTFILE(path("big.txt")));
  std::string got;
  // GETCHAR returns 0 at the end. The loop can rely on that because the data is letters and holds
  // no NUL.
  for (unsigned char c = t.GETCHAR(); c != 0; c = t.GETCHAR()) got += static_cast<char>(c);
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes);
  EXPECT_EQ(t.GETTEXTPOS(), 70000);
  // The two reads after this seek step over position 65535, the largest 16-bit value, and must
  // give neighbouring bytes instead of wrapping to the start.
  ASSERT_TRUE(t.SEEKTEXTFILE(65534));
  EXPECT_EQ(t.GETCHAR(), static_cast<unsigned char>(bytes[65534]));
  EXPECT_EQ(t.GETTEXTPOS(), 65535);
  EXPECT_EQ(t.GETCHAR(), static_cast<unsigned char>(bytes[65535]));
}

#ifdef __linux__
// /dev/full fails every write with "disk full": the operations stop at the
// first failed write and report it.
TEST(QzFileDiskFull, ExtendFileStopsAtTheFirstFailedWrite) {
  if (!fs::exists("/dev/full")) GTEST_SKIP();
  EXPECT_EQ(EXTENDFILE("/dev/full", 100000), 101);
}

TEST_F(QzFile, CopyFileOntoAFullDiskFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP();
  put("src.txt", "abc");
  // The source can be read, so the failure comes from writing the target. The result must tell of
  // it, and the source stays as it was.
  EXPECT_FALSE(COPYFILE(path("src.txt"), "/dev/full"));
  EXPECT_EQ(get("src.txt"), "abc");
  EXPECT_TRUE(COPYFILE(path("src.txt"), path("again.txt")));  // nothing was left open or locked
}
#endif

#ifdef _WIN32
// Windows' own share modes: a file held without sharing stays in conflict.
TEST_F(QzFile, ShResetRetriesASharingConflict) {
  put("held.dat", "x");
  plat::Handle h = plat::kNoHandle;
  // The exclusive handle makes the reset below meet a sharing conflict, reported as 5. Once the
  // handle is closed, the same BlockFile can be reset without assigning its name again.
  ASSERT_EQ(plat::open(path("held.dat"), plat::Access::ReadWrite, plat::Share::Exclusive, h), 0);
  BlockFile f;
  SHASSIGN(f, path("held.dat"));
  f.mode = kModeRwDenyNone;
  EXPECT_FALSE(SHRESET(f, 1));
  EXPECT_EQ(QZFILEERROR, 5);
  plat::close(h);
  EXPECT_TRUE(SHRESET(f, 1));
}

TEST_F(QzFile, DenyWriteLetsOthersOnlyRead) {
  put("dw.dat", "x");
  BlockFile a, b;
  SHASSIGN(a, path("dw.dat"));
  a.mode = kModeRwDenyWrite;
  ASSERT_TRUE(SHRESET(a, 1));
  SHASSIGN(b, path("dw.dat"));
  b.mode = kModeRwDenyNone;
  EXPECT_FALSE(SHRESET(b, 1));  // writing is denied to others
  EXPECT_EQ(QZFILEERROR, 5);
  // Reading succeeds only because this mode also lets others write: the first file is already open
  // for writing, and a mode that denied writing would conflict with it.
  b.mode = kModeReadDenyNone;
  EXPECT_TRUE(SHRESET(b, 1));  // reading is not
}
#endif

}  // namespace
