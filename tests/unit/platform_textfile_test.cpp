// Text files and the buffered read-only stream of the platform layer.
#include <gtest/gtest.h>

#include <cstring>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <filesystem>
#include <string>

#include "platform/stream.h"
#include "platform/textfile.h"
#include "tests/unit/file_size_limit.h"
#include "tests/unit/platform_tempdir.h"

namespace fs = std::filesystem;
using namespace norvo::plat;
namespace pl = norvo::plat;

namespace {

class TextTest : public TempDirTest {
 protected:
  // The lines of a file; the same bytes held in memory read alike.
  std::vector<std::string> lines_of(const std::string& bytes) {
    put("in.txt", bytes);
    TextFile t;
    EXPECT_EQ(t.open_read(p("in.txt")), 0);
    std::vector<std::string> out, held;
    while (!t.eof()) out.emplace_back(t.readln().view());
    EXPECT_EQ(t.close(), 0);
    EXPECT_EQ(t.open_bytes(p("in.txt"), bytes), 0);
    EXPECT_TRUE(t.is_open());
    while (!t.eof()) held.emplace_back(t.readln().view());
    EXPECT_EQ(t.close(), 0);
    EXPECT_FALSE(t.is_open());
    EXPECT_EQ(held, out);
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST_F(TextTest, ReadsEveryLineEnd) {
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"", {}},
      {"x\r\n\x1a", {"x"}},                 // a final Ctrl-Z is the end mark
      {"x\x1a", {"x"}},
      {"a\x1a" "b\r\n", {std::string("a\x1a" "b")}},  // inside a line it is a byte
      {"\xe0\xa1\x8d\r\n", {"\xe0\xa1\x8d"}},  // CP866 bytes unchanged
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(lines_of(c.bytes), c.lines);
  }
}

TEST_F(TextTest, OverLongLineIsCutOrKeptWhole) {
  std::string big(300, 'x');
  big[254] = 'y';
  put("long.txt", big + "\r\nnext\r\n");
  TextFile t;
  ASSERT_EQ(t.open_read(p("long.txt")), 0);
  auto first = t.readln();
  EXPECT_EQ(first.size(), 255u);
  EXPECT_EQ(first.back(), 'y');
  EXPECT_EQ(std::string(t.readln().view()), "next");
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.close(), 0);

  ASSERT_EQ(t.open_read(p("long.txt")), 0);
  EXPECT_EQ(t.readln_long(), big);
  EXPECT_EQ(t.readln_long(), "next");
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.close(), 0);
}

TEST_F(TextTest, LinesAcrossTheBufferEdge) {
  std::string bytes;
  Lines want;
  for (int i = 0; i < 3000; ++i) {
    want.push_back("line " + std::to_string(i));
    bytes += want.back() + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
  }
  EXPECT_EQ(lines_of(bytes), want);
}

TEST_F(TextTest, CtrlZAtTheBufferEdgeIsKeptWhenMoreFollows) {
  const std::string line = std::string(4095, 'a') + "\x1a" + "b";
  put("z.txt", line + "\r\nlast\x1a");
  TextFile t;
  ASSERT_EQ(t.open_read(p("z.txt")), 0);
  EXPECT_EQ(t.readln_long(), line);
  EXPECT_EQ(t.readln_long(), "last");
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.close(), 0);
  ASSERT_EQ(t.open_read(p("z.txt")), 0);
  EXPECT_EQ(std::string(t.readln().view()), line.substr(0, 255));
  EXPECT_EQ(std::string(t.readln().view()), "last");
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.close(), 0);
}

TEST_F(TextTest, RewriteEndsLinesWithCrLf) {
  TextFile t;
  ASSERT_EQ(t.rewrite(p("out.txt")), 0);
  t.write("abc");
  t.writeln(std::string("def"));
  t.writeln();
  for (int i = 0; i < 2000; ++i) t.writeln("0123456789");
  EXPECT_EQ(t.close(), 0);
  std::string want = "abcdef\r\n\r\n";
  for (int i = 0; i < 2000; ++i) want += "0123456789\r\n";
  EXPECT_EQ(get("out.txt"), want);
}

TEST_F(TextTest, RewriteTruncatesExistingFile) {
  put("out.txt", "old old old");
  TextFile t;
  ASSERT_EQ(t.rewrite(p("out.txt")), 0);
  t.writeln("new");
  EXPECT_EQ(t.close(), 0);
  EXPECT_EQ(get("out.txt"), "new\r\n");
}

TEST_F(TextTest, AppendToMissingFileGivesTwoAndCreatesNothing) {
  TextFile t;
  EXPECT_EQ(t.append(p("missing.log")), 2);
  EXPECT_FALSE(t.is_open());
  EXPECT_FALSE(fs::exists(dir_ / "missing.log"));
}

TEST_F(TextTest, AppendContinuesTheFileOnALineOfItsOwn) {
  const struct {
    std::string before, after;
  } cases[] = {
      {"one\r\n", "one\r\ntwo three\r\n"},
      {"one\r\n\x1a", "one\r\ntwo three\r\n"},  // a final Ctrl-Z end mark is dropped
      {"", "two three\r\n"},
      {"\x1a", "two three\r\n"},
      {"one\n", "one\ntwo three\r\n"},
      {"one\r", "one\rtwo three\r\n"},
      // An unended last line is ended first, so the new line is not glued to it.
      {"one", "one\r\ntwo three\r\n"},
      {"one\x1a", "one\r\ntwo three\r\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.before));
    put("a.log", c.before);
    TextFile t;
    ASSERT_EQ(t.append(p("a.log")), 0);
    t.write("two");
    t.writeln(" three");
    EXPECT_EQ(t.close(), 0);
    EXPECT_EQ(get("a.log"), c.after);
  }
}

// The file appended to was put in place of the one opened (another run
// sorted the list meanwhile): the text goes into the file that bears the
// name now; one removed meanwhile takes nothing and says so.
TEST_F(TextTest, AnAppendGoesIntoTheFileThatBearsTheNameNow) {
  if (!replace_keeps_open_files()) GTEST_SKIP() << "here a file held open is neither replaced nor erased";
  put("a.log", "old\r\n");
  TextFile t;
  ASSERT_EQ(t.append(p("a.log")), 0);
  put("new.log", "sorted");  // an unended last line, ended before the text
  ASSERT_EQ(replace_file(p("new.log"), p("a.log")), 0);
  t.writeln("mine");
  EXPECT_EQ(t.close(), 0);
  EXPECT_EQ(get("a.log"), "sorted\r\nmine\r\n");

  ASSERT_EQ(t.append(p("a.log")), 0);
  ASSERT_EQ(erase(p("a.log")), 0);
  t.writeln("lost?");
  EXPECT_EQ(t.close(), 2);
  EXPECT_FALSE(fs::exists(dir_ / "a.log"));
}

// Names of temporary files left in the test directory.
std::vector<std::string> temps_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.size() > 4 && n.substr(n.size() - 4) == ".tmp") out.push_back(n);
  }
  return out;
}

TEST_F(TextTest, AnAppendThatFailsPartWayLeavesNoPieceOfIt) {
  if (!FILE_SIZE_LIMIT_AVAILABLE) GTEST_SKIP() << "no file size limit here";
  const std::string before = "first line\r\nsecond";
  const std::string line = "a line that does not fit";
  const std::string whole = before + "\r\n" + line + "\r\n";
  for (std::size_t room = 0; room <= whole.size() - before.size(); ++room) {
    SCOPED_TRACE(room);
    put("a.lst", before);
    int rc;
    {
      FileSizeLimit limit(before.size() + room);
      TextFile t;
      ASSERT_EQ(t.append(p("a.lst")), 0);
      t.writeln(line);
      rc = t.close();
    }
    if (room == whole.size() - before.size()) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(get("a.lst"), whole);
    } else {
      EXPECT_EQ(rc, 101);
      EXPECT_EQ(get("a.lst"), before);
    }
  }
}

TEST_F(TextTest, AnAppendGoesOutInWholeLines) {
  // Another writer appending between two of our writes finds the file at a
  // line end every time: text is held until its line is complete.
  put("a.log", "");
  TextFile t;
  ASSERT_EQ(t.append(p("a.log")), 0);
  const std::string part(5000, 'x');
  t.write(part);  // more than the buffer, but no line end yet
  EXPECT_EQ(get("a.log"), "");
  t.writeln(" end");
  t.write("next ");
  for (int i = 0; i < 500; ++i) t.writeln("filler line");
  std::string now = get("a.log");
  ASSERT_FALSE(now.empty());
  EXPECT_EQ(now.substr(now.size() - 2), "\r\n");
  EXPECT_EQ(now.substr(0, part.size() + 6), part + " end\r\n");
  EXPECT_EQ(t.close(), 0);
}

TEST_F(TextTest, ARewriteReplacesTheFileOnlyWhenCommitted) {
  put("f.txt", "old\r\n");
  {
    TextRewrite r;
    ASSERT_EQ(r.open(p("f.txt")), 0);
    r.file().writeln("new");
    EXPECT_EQ(get("f.txt"), "old\r\n");
  }  // not committed: dropped
  EXPECT_EQ(get("f.txt"), "old\r\n");
  EXPECT_TRUE(temps_in(dir_).empty());
  TextRewrite r;
  ASSERT_EQ(r.open(p("f.txt")), 0);
  r.file().writeln("new");
  EXPECT_EQ(r.commit(), 0);
  EXPECT_EQ(get("f.txt"), "new\r\n");
  // A target that is a directory is refused at once.
  fs::create_directory(dir_ / "d.txt");
  EXPECT_EQ(r.open(p("d.txt")), 5);
  // commit_new never replaces a file that appeared meanwhile.
  ASSERT_EQ(r.open(p("g.txt")), 0);
  r.file().writeln("mine");
  put("g.txt", "theirs\r\n");
  EXPECT_NE(r.commit_new(), 0);
  EXPECT_EQ(get("g.txt"), "theirs\r\n");
  EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(TextTest, ARewriteThatFailsLeavesTheOldFile) {
  if (!FILE_SIZE_LIMIT_AVAILABLE) GTEST_SKIP() << "no file size limit here";
  const std::string old = "one\r\ntwo\r\nthree\r\n";
  put("f.txt", old);
  int rc;
  {
    FileSizeLimit limit(8);
    TextRewrite r;
    ASSERT_EQ(r.open(p("f.txt")), 0);
    for (int i = 0; i < 5; ++i) r.file().writeln("a longer line than before");
    rc = r.commit();
  }
  EXPECT_EQ(rc, 101);
  EXPECT_EQ(get("f.txt"), old);
  EXPECT_TRUE(temps_in(dir_).empty());
}

#ifndef _WIN32
TEST_F(TextTest, AReplacedFileKeepsItsPermissionBits) {
  put("f.txt", "old\r\n");
  fs::permissions(p("f.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TextRewrite r;
  ASSERT_EQ(r.open(p("f.txt")), 0);
  r.file().writeln("new");
  ASSERT_EQ(r.commit(), 0);
  EXPECT_EQ(fs::status(p("f.txt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
#endif

#ifndef _WIN32
// An entry that the directory search found and that is a FIFO by the time it
// is opened: the open refuses it at once instead of waiting for a writer.
TEST_F(TextTest, AFifoPutInPlaceOfAFoundFileIsRefusedAtOnce) {
  put("A.PKT", "packet");
  std::vector<DirEntry> found;
  ASSERT_EQ(find_files(p("*.PKT"), kAttrArchive, found), 0);
  ASSERT_EQ(found.size(), 1u);
  fs::remove(p("A.PKT"));
  ASSERT_EQ(mkfifo(p("A.PKT").c_str(), 0600), 0);
  alarm(20);  // a hang ends the test instead of the whole run
  BufStream s;
  EXPECT_EQ(s.open(p(found[0].name)), 5);
  EXPECT_FALSE(s.is_open());
  TextFile t;
  EXPECT_EQ(t.open_read(p("A.PKT")), 5);
  EXPECT_EQ(t.append(p("A.PKT")), 5);  // no reader at the other end
  alarm(0);
  // Devices still open for reading.
  EXPECT_EQ(t.open_read("/dev/null"), 0);
  EXPECT_TRUE(t.eof());
}
#endif

TEST_F(TextTest, FirstErrorIsKeptUntilClose) {
  put("r.txt", "abc\r\n");
  TextFile t;
  ASSERT_EQ(t.open_read(p("r.txt")), 0);
  t.writeln("not for output");
  EXPECT_EQ(t.io(), 105);
  EXPECT_EQ(std::string(t.readln().view()), "abc");
  EXPECT_EQ(t.io(), 105);
  EXPECT_EQ(t.close(), 105);
  EXPECT_EQ(t.open_read(p("r.txt")), 0);  // a fresh open starts clean
  EXPECT_EQ(t.io(), 0);
  EXPECT_EQ(t.close(), 0);
  EXPECT_EQ(t.close(), 103);
}

TEST_F(TextTest, ReadingAFileOpenForWritingIs104) {
  TextFile t;
  ASSERT_EQ(t.rewrite(p("w.txt")), 0);
  EXPECT_EQ(std::string(t.readln().view()), "");
  EXPECT_EQ(t.io(), 104);
  EXPECT_EQ(t.readln_long(), "");
  t.writeln("kept");  // writing goes on; the first error stays
  EXPECT_EQ(t.close(), 104);
  EXPECT_EQ(get("w.txt"), "kept\r\n");
}

TEST_F(TextTest, OpenReadOfMissingFile) {
  TextFile t;
  EXPECT_EQ(t.open_read(p("none.txt")), 2);
  EXPECT_EQ(t.io(), 2);
  EXPECT_TRUE(t.eof());
}

TEST_F(TextTest, NullDeviceTakesLines) {
  TextFile t;
  ASSERT_EQ(t.open_null(), 0);
  for (int i = 0; i < 1000; ++i) t.writeln("discarded line");
  EXPECT_EQ(t.close(), 0);
}

// ----------------------------------------------------------- BufStream

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251 + 1);
  return s;
}

TEST_F(TextTest, StreamReadsAcrossBufferEdge) {
  const std::string data = pattern(10000);
  put("s.bin", data);
  BufStream s;
  ASSERT_EQ(s.open(p("s.bin")), 0);
  EXPECT_EQ(s.size(), 10000u);
  char buf[100];
  s.seek(4090);
  s.read(buf, 12);
  EXPECT_EQ(std::string(buf, 12), data.substr(4090, 12));
  EXPECT_EQ(s.pos(), 4102u);
  s.seek(8000);
  s.read(buf, 100);
  EXPECT_EQ(std::string(buf, 100), data.substr(8000, 100));
  s.seek(10);  // back before the buffer
  EXPECT_EQ(s.get(), static_cast<uint8_t>(data[10]));
  EXPECT_EQ(s.status(), 0);
}

TEST_F(TextTest, StreamByteByByteMatchesFile) {
  const std::string data = pattern(20000);
  put("s.bin", data);
  BufStream s;
  ASSERT_EQ(s.open(p("s.bin")), 0);
  std::string got;
  for (std::size_t i = 0; i < data.size(); ++i) got += static_cast<char>(s.get());
  EXPECT_EQ(got, data);
  EXPECT_EQ(s.status(), 0);
  EXPECT_EQ(s.get(), 0);
  EXPECT_NE(s.status(), 0);
}

TEST_F(TextTest, StreamDeliversZerosPastTheEnd) {
  put("s.bin", "abcdef");
  BufStream s;
  ASSERT_EQ(s.open(p("s.bin")), 0);
  s.seek(4);
  char buf[6];
  std::memset(buf, 'X', sizeof buf);
  s.read(buf, 6);
  EXPECT_EQ(std::string(buf, 6), std::string("ef\0\0\0\0", 6));
  EXPECT_NE(s.status(), 0);
  s.seek(0);  // the failure stays until it is reset
  s.read(buf, 2);
  EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));
  s.reset_status();
  s.seek(0);
  s.read(buf, 2);
  EXPECT_EQ(std::string(buf, 2), "ab");
  EXPECT_EQ(s.status(), 0);
}

TEST_F(TextTest, StreamOnMissingFile) {
  BufStream s;
  EXPECT_EQ(s.open(p("none.bin")), 2);
  EXPECT_FALSE(s.is_open());
  EXPECT_EQ(s.get(), 0);
  EXPECT_NE(s.status(), 0);
}

}  // namespace
