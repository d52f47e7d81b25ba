/*
 * Tests a file object that works through one buffer laid over a part of the file. Most tests put
 * known bytes on disk, open them, move with SEEKFILE, transfer with BLKREAD or BLKWRITE, and
 * compare the file with a string built by hand. The comparison usually follows CLOSEFILE, because
 * written bytes may stay in the buffer until a far seek, a reopen, a close or the destructor
 * writes them back. Small buffers of about 100 bytes bring the edges into play, and a derived
 * class shows the buffer's state where the file alone cannot.
 */
#include "helpers/qzffile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scratch_dir.h"

using namespace norvo;
using namespace norvo::qzffile;
namespace fs = std::filesystem;

namespace {

// Exposes the buffer state for the edge tests.
class Probe : public FFILEOBJ {
 public:
  // INIT gives a plain FFILEOBJ, so the buffer is allocated here and handed to the constructor
  // directly. That constructor is private, which is why std::make_unique cannot be used.
  static std::unique_ptr<Probe> make(uint16_t size) {
    return std::unique_ptr<Probe>(new Probe(std::unique_ptr<unsigned char[]>(new unsigned char[size]), size));
  }
  int32_t start() const { return buf_start_; }
  uint16_t valid() const { return valid_; }
  bool dirty() const { return dirty_; }
  int32_t known_size() const { return file_size_; }

 private:
  Probe(std::unique_ptr<unsigned char[]> b, uint16_t n) : FFILEOBJ(std::move(b), n) {}
};

class FFile : public ScratchDir {
 protected:
  // The letter at offset i is 'a' + i % 26. Buffer sizes such as 100 and 128 are no multiples of
  // 26, so bytes taken from a neighbouring buffer show up as wrong letters.
  std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
  }
  // A file with the given bytes, opened in a new object.
  std::unique_ptr<FFILEOBJ> opened(const std::string& name, const std::string& bytes, uint16_t bufsize,
                                   uint16_t mode = 0x42) {
    // The file is written first, so that the open finds it in place. The object is returned even
    // when the open failed; a caller's check for null catches only a failed INIT.
    put(name, bytes);
    auto f = FFILEOBJ::INIT(bufsize);
    EXPECT_TRUE(f && f->OPENFILE(path(name), mode));
    return f;
  }
  // Cuts the result to the count the object reports, so a short read appears as a shorter string.
  std::string read(FFILEOBJ& f, uint16_t n, bool expect_ok = true) {
    std::string buf(n, '\0');
    uint16_t done = 0;
    EXPECT_EQ(f.BLKREAD(buf.data(), n, done), expect_ok);
    buf.resize(done);
    return buf;
  }
};

TEST_F(FFile, InitFailsWithoutABuffer) { EXPECT_EQ(FFILEOBJ::INIT(0), nullptr); }

TEST_F(FFile, OpenMissingCreatesEmpty) {
  auto f = FFILEOBJ::INIT(4000);
  ASSERT_TRUE(f);
  // With this mode a missing file is made, and it is on disk before anything has been written.
  EXPECT_TRUE(f->OPENFILE(path("new.msg"), 0x42));
  EXPECT_TRUE(exists("new.msg"));
  EXPECT_EQ(f->RAWSIZE(), 0);
  EXPECT_EQ(f->FILEPOS(), 0);
  EXPECT_TRUE(f->CLOSEFILE());
}

TEST_F(FFile, OpenExistingNeverTruncates) {
  auto f = opened("old.msg", "keep me", 4000);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->RAWSIZE(), 7);
  EXPECT_EQ(read(*f, 100), "keep me");
  EXPECT_TRUE(f->CLOSEFILE());
  EXPECT_EQ(get("old.msg"), "keep me");
}

TEST_F(FFile, OpenInMissingDirectoryFails) {
  auto f = FFILEOBJ::INIT(100);
  EXPECT_FALSE(f->OPENFILE(path("nodir/x.msg"), 0x42));
}

TEST_F(FFile, ReadNearTheEnd) {
  auto f = opened("ten.msg", "0123456789", 4000, 0x40);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->SEEKFILE(8));
  // Five bytes are asked for at 8 of 10, two come back, and the call still reports success: the
  // count tells of the end, not the return value.
  EXPECT_EQ(read(*f, 5), "89");
  EXPECT_EQ(read(*f, 5), "");  // at the end: true with 0 bytes
  EXPECT_TRUE(f->SEEKFILE(50));
  EXPECT_EQ(read(*f, 5), "");
}

TEST_F(FFile, SmallWriteInsideChangesExactlyThoseBytes) {
  std::string orig = pattern(300);
  auto f = opened("m.msg", orig, 4000);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->SEEKFILE(186));
  ASSERT_TRUE(f->BLKWRITE("ZZ", 2));
  EXPECT_EQ(f->FILEPOS(), 188);
  ASSERT_TRUE(f->CLOSEFILE());
  std::string want = orig;
  want[186] = want[187] = 'Z';
  EXPECT_EQ(get("m.msg"), want);
}

TEST_F(FFile, AppendingToEmptyFile) {
  auto f = FFILEOBJ::INIT(4000);
  ASSERT_TRUE(f->OPENFILE(path("a.msg"), 0x42));
  ASSERT_TRUE(f->BLKWRITE("0123456789", 10));
  ASSERT_TRUE(f->CLOSEFILE());
  EXPECT_EQ(get("a.msg"), "0123456789");

  // More than two buffers of 4000, written by the same object after its first file was closed.
  std::string big = pattern(9000);
  ASSERT_TRUE(f->OPENFILE(path("b.msg"), 0x42));
  ASSERT_TRUE(f->BLKWRITE(big.data(), 9000));
  ASSERT_TRUE(f->CLOSEFILE());
  EXPECT_EQ(get("b.msg"), big);
}

TEST_F(FFile, WritesAcrossBufferEdgesKeepTheRest) {
  std::string orig = pattern(10000);
  auto f = opened("e.msg", orig, 100);
  ASSERT_TRUE(f);
  std::string w(250, '#');
  ASSERT_TRUE(f->SEEKFILE(95));
  ASSERT_TRUE(f->BLKWRITE(w.data(), 250));  // partial, whole and partial buffers
  ASSERT_TRUE(f->SEEKFILE(9990));
  // Ten of the sixteen bytes replace 9990 to 9999 and six make the file longer, to 10006.
  ASSERT_TRUE(f->BLKWRITE("0123456789ABCDEF", 16));  // over the end of the file
  ASSERT_TRUE(f->SEEKFILE(90));
  // Reading back across the start of the first write gives five old bytes and five new ones, with
  // the buffer having been elsewhere in between.
  EXPECT_EQ(read(*f, 10), orig.substr(90, 5) + "#####");
  ASSERT_TRUE(f->CLOSEFILE());
  std::string want = orig;
  want.replace(95, 250, w);
  want.replace(9990, 10, "0123456789");
  want += "ABCDEF";
  EXPECT_EQ(get("e.msg"), want);
}

TEST_F(FFile, ReadingInChunksMatchesTheFile) {
  std::string orig = pattern(5000);
  auto f = opened("r.msg", orig, 128, 0x40);
  ASSERT_TRUE(f);
  std::string all;
  for (;;) {
    // Chunks of 77 do not divide the buffer of 128, so reads keep crossing its edge. The last full
    // chunk ends at 64 * 77 = 4928, then 72 bytes follow, then an empty read ends the loop.
    std::string chunk = read(*f, 77);
    if (chunk.empty()) break;
    all += chunk;
  }
  EXPECT_EQ(all, orig);
}

TEST_F(FFile, SeekFarFromDirtyBufferWritesItBack) {
  put("s.msg", pattern(1000));
  auto f = Probe::make(100);
  ASSERT_TRUE(f->OPENFILE(path("s.msg"), 0x42));
  ASSERT_TRUE(f->BLKWRITE("XY", 2));
  EXPECT_TRUE(f->dirty());
  EXPECT_EQ(get("s.msg").substr(0, 2), "ab");  // still in the buffer
  // 700 is outside the 100 bytes buffered from the start of the file, so the buffer must move, and
  // its changed bytes have to go to disk first.
  ASSERT_TRUE(f->SEEKFILE(700));
  EXPECT_FALSE(f->dirty());
  EXPECT_EQ(f->start(), 700);
  EXPECT_EQ(get("s.msg").substr(0, 2), "XY");
}

TEST_F(FFile, GapOverTheEndIsZerosNotOldBufferBytes) {
  // The buffer holds another message's bytes from an earlier use; a seek
  // past the end of a short file must not carry them into the file.
  put("long.msg", std::string(200, 'L'));
  put("short.msg", "ss");
  auto f = FFILEOBJ::INIT(100);
  ASSERT_TRUE(f->OPENFILE(path("long.msg"), 0x42));
  EXPECT_EQ(read(*f, 60), std::string(60, 'L'));
  // Opened without closing the long file, so the buffer still holds its letters when the short one
  // comes in.
  ASSERT_TRUE(f->OPENFILE(path("short.msg"), 0x42));
  EXPECT_EQ(read(*f, 10), "ss");
  ASSERT_TRUE(f->SEEKFILE(40));  // grows over the gap 2..39
  ASSERT_TRUE(f->BLKWRITE("END", 3));
  ASSERT_TRUE(f->CLOSEFILE());
  // 2 bytes of text, 38 zeros for offsets 2 to 39, and 3 new bytes make 43.
  EXPECT_EQ(get("short.msg"), "ss" + std::string(38, '\0') + "END");
}

TEST_F(FFile, UnfilledBufferBeforeTheEndIsNeverWrittenOverTheFile) {
  // The buffer is placed before the end and not filled; a seek to the end
  // must not claim the bytes in between.
  std::string orig = pattern(50);
  auto f = opened("u.msg", orig, 100);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->SEEKFILE(10));
  // Both positions fit into one buffer of 100. Were the 40 bytes between them counted as valid,
  // the write-back would put memory never read from the file over its real contents.
  ASSERT_TRUE(f->SEEKFILE(50));
  ASSERT_TRUE(f->BLKWRITE("++", 2));
  ASSERT_TRUE(f->CLOSEFILE());
  EXPECT_EQ(get("u.msg"), orig + "++");
}

TEST_F(FFile, FileShortenedByAnotherProgramEndsReadAndWrite) {
  auto f = opened("cut.msg", pattern(1000), 100);
  ASSERT_TRUE(f);
  // Cut behind the object's back: it learned a size of 1000 when it opened the file.
  fs::resize_file(path("cut.msg"), 10);
  ASSERT_TRUE(f->SEEKFILE(500));
  std::string buf(50, '\0');
  // Starts at 7 so that the check for 0 proves the call sets the count even when it fails. Unlike
  // the ordinary end of file, this read returns false.
  uint16_t done = 7;
  EXPECT_FALSE(f->BLKREAD(buf.data(), 50, done));
  EXPECT_EQ(done, 0);
  ASSERT_TRUE(f->SEEKFILE(600));
  // 600 lies within the size at opening but past the 10 bytes left, and the failure shows at the
  // write itself, not only at the close.
  EXPECT_FALSE(f->BLKWRITE("xx", 2));
}

TEST_F(FFile, CloseWritesBackAndDestroyCloses) {
  {
    auto f = FFILEOBJ::INIT(4000);
    ASSERT_TRUE(f->OPENFILE(path("d.msg"), 0x42));
    ASSERT_TRUE(f->BLKWRITE("tail", 4));
  }  // destroyed while open: written back
  EXPECT_EQ(get("d.msg"), "tail");
  auto f = FFILEOBJ::INIT(4000);
  // False means that there was no file to close, so the return value does not always speak of a
  // lost write.
  EXPECT_FALSE(f->CLOSEFILE());  // nothing open
}

#ifdef __linux__
TEST_F(FFile, FailedWriteBackLeavesTheFileOpenAndDirty) {
  // On Linux this device refuses every write with "no space left", which makes a write-back fail
  // on demand.
  if (!fs::exists("/dev/full")) GTEST_SKIP();
  auto f = Probe::make(100);
  ASSERT_TRUE(f->OPENFILE("/dev/full", 0x42));
  // Succeeds because four bytes fit into the buffer and nothing is sent to the device yet.
  ASSERT_TRUE(f->BLKWRITE("data", 4));
  EXPECT_FALSE(f->CLOSEFILE());
  // After the failed close the data is still held and the file still open, so the caller may try
  // again.
  EXPECT_TRUE(f->dirty());
  EXPECT_FALSE(f->SEEKFILE(5000));  // the write-back fails again; the buffer moves on
  EXPECT_FALSE(f->dirty());
  // The seek gave up the four bytes, so nothing is left to write and the close succeeds.
  EXPECT_TRUE(f->CLOSEFILE());
}
#endif

TEST_F(FFile, ReopenClosesTheFormerFile) {
  auto f = Probe::make(4000);
  ASSERT_TRUE(f->OPENFILE(path("one.msg"), 0x42));
  ASSERT_TRUE(f->BLKWRITE("first", 5));
  ASSERT_TRUE(f->OPENFILE(path("two.msg"), 0x42));
  EXPECT_EQ(get("one.msg"), "first");
  // Size and valid count must start afresh; the 5 bytes of the first file must not be taken for
  // contents of the second.
  EXPECT_EQ(f->known_size(), 0);
  EXPECT_EQ(f->valid(), 0);
}

}  // namespace
