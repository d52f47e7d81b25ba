// The line readers over the buffered read-only stream.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "helpers/myfunc.h"
#include "platform/stream.h"

using norvo::Text;
namespace mf = norvo::myfunc;

namespace {

// A stream over the given bytes, through a temporary file.
class Bytes {
 public:
  explicit Bytes(const std::string& data) {
    // A name of its own: ctest runs every test in a process of its own, at
    // the same time as the others.
    static int seq = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = info ? info->name() : "x";
    for (char& c : tag)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
    path_ = std::filesystem::temp_directory_path() /
            ("norvo_readers_" + tag + "_" +
             std::to_string(std::random_device{}()) + "_" + std::to_string(++seq) + ".bin");
    std::ofstream(path_, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    EXPECT_EQ(stream.open(path_.string()), 0);
  }
  ~Bytes() {
    stream.close();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  norvo::plat::BufStream stream;

 private:
  std::filesystem::path path_;
};

struct Line {
  std::string text;
  bool end;
};

// The lines of data, read from the stream after `skip` bytes of filler in
// front of it (so the stream's buffer border can fall anywhere in the text).
std::vector<Line> read_all(const std::string& data, uint16_t maxlen, int max_lines = 20, std::size_t skip = 0) {
  Bytes b(std::string(skip, 'x') + data);
  std::string filler(skip, '\0');
  b.stream.read(filler.data(), filler.size());
  std::vector<Line> out;
  for (int i = 0; i < max_lines; ++i) {
    Text s;
    bool end = mf::READSTRING(maxlen, b.stream, s);
    out.push_back({s.str(), end});
    if (end) break;
  }
  return out;
}

void expect_lines(const std::vector<Line>& got, const std::vector<Line>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].text, want[i].text) << what << " line " << i;
    EXPECT_EQ(got[i].end, want[i].end) << what << " line " << i;
  }
}

TEST(ReadersReadString, Lines) {
  struct Case { const char* what; std::string data; uint16_t maxlen; std::vector<Line> want; } cases[] = {
      {"crlf", std::string("ab\r\ncd\0", 7), 80, {{"ab", false}, {"cd", true}}},
      {"empty", std::string("\0x", 2), 80, {{"", true}}},
      {"no nul", "ab\rcd", 80, {{"ab", false}, {"cd", true}}},
      {"nothing", "", 80, {{"", true}}},
      {"wrap", "aaaa bbbbbbbb\r", 10, {{"aaaa", false}, {"bbbbbbbb", false}, {"", false}, {"", true}}},
      {"no blank", "abcdefghijk\r", 10, {{"abcdefgh", false}, {"ijk", false}, {"", true}}},
      {"kludge", std::string("\x01MSGID: 1:2/3 abcd\r", 19), 80, {{"^AMSGID: 1:2/3 abcd", false}, {"", true}}},
      // A blank in the first position is never used for the wrap.
      {"first blank", " abcdefghij\r", 10, {{" abcdefg", false}, {"hij", false}, {"", true}}},
      // The set-back counts the dropped LF as one input byte.
      {"lf counted", "ab\n\ncd efgh\r", 10, {{"abcd", false}, {"efgh", false}, {"", true}}},
      // The set-back counts a "^A" as the one byte it came from.
      {"kludge counted", "\x01" "ab cdefg\r", 10, {{"^Aab", false}, {"cdefg", false}, {"", true}}},
      // A line of exactly maxlen - 2 characters wraps before its CR: it is
      // followed by an empty line, or its last word goes to the next line.
      {"exact", "abcdefgh\rxy\r", 10, {{"abcdefgh", false}, {"", false}, {"xy", false}, {"", true}}},
      {"exact with blank", "abc defg\rxy\r", 10, {{"abc", false}, {"defg", false}, {"xy", false}, {"", true}}},
      // Byte 141 is kept by this reader.
      {"byte 141", "a\x8D" "b\r", 80, {{"a\x8D" "b", false}, {"", true}}},
      {"kludge and lf", std::string("\x01PID:\n x\r\n\x01\x01\rz\0", 15), 80,
       {{"^APID: x", false}, {"^A^A", false}, {"z", true}}},
      // Line feeds do not count towards the width; a "^A" counts twice.
      {"lf not counted", "abc\n\n\n\ndefg\r", 10, {{"abcdefg", false}, {"", true}}},
      {"kludge counts two", "\x01" "abcdef\r", 10, {{"^Aabcdef", false}, {"", false}, {"", true}}},
      {"one short", "abcdefg\r\r", 10, {{"abcdefg", false}, {"", false}, {"", true}}},
      {"tiny width", "ab\r", 3, {{"a", false}, {"b", false}, {"", false}, {"", true}}},
      {"soh inside", "ab\x01" "cd\r\x01" "e\r\x01" "f\x01" "g\r", 80,
       {{"ab^Acd", false}, {"^Ae", false}, {"^Af^Ag", false}, {"", true}}},
  };
  for (const auto& c : cases) {
    expect_lines(read_all(c.data, c.maxlen), c.want, c.what);
    // A line wholly in the stream's buffer is taken from it at once, one
    // across the buffer's end byte by byte: the same lines either way.
    const std::size_t border = norvo::plat::BufStream::kBufSize;
    for (std::size_t at = border - c.data.size() - 1; at <= border + 1; ++at)
      expect_lines(read_all(c.data, c.maxlen, 20, at), c.want, (std::string(c.what) + " at " + std::to_string(at)).c_str());
  }
}

TEST(ReadersReadString, KludgeOnTheLimitGivesOneMore) {
  // "^A" lands as the 78th and 79th characters with maxlen 80.
  std::string data = std::string(77, 'x') + "\x01" + "tail\r";
  auto lines = read_all(data, 80);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.size(), 79u);
  EXPECT_EQ(lines[0].text.substr(77), "^A");
  EXPECT_EQ(lines[1].text, "tail");
}

TEST(ReadersReadString, WrapsAcrossBufferBoundaries) {
  // Words of varying length over several 4096-byte buffers: every wrap
  // sets the stream back, sometimes into the previous buffer.
  std::string text, joined;
  for (int i = 0; text.size() < 10000; ++i) {
    std::string w = std::string(1 + i % 7, static_cast<char>('a' + i % 26));
    text += w + " ";
    joined += (joined.empty() ? "" : " ") + w;
  }
  text.back() = '\r';
  auto lines = read_all(text, 80, 1000);
  std::string got;
  for (const auto& l : lines) {
    EXPECT_LE(l.text.size(), 78u);
    if (!l.text.empty()) got += (got.empty() ? "" : " ") + l.text;
  }
  EXPECT_EQ(got, joined);
  EXPECT_TRUE(lines.back().end);
}

TEST(ReadersReadString, StatusSetAtStart) {
  Bytes b("abc");
  char buf[8];
  b.stream.read(buf, 8);  // passes the end
  ASSERT_NE(b.stream.status(), 0);
  Text s("junk");
  EXPECT_TRUE(mf::READSTRING(80, b.stream, s));
  EXPECT_EQ(s.str(), "");
}

TEST(ReadersReadStrz, StopsAtLenAndConsumesOneByteMore) {
  std::string data;
  for (int i = 0; i < 100; ++i) data += static_cast<char>('A' + i % 26);
  data += '\0';
  data += "next";
  data += '\0';
  Bytes b(data);
  unsigned char buf[79];
  std::memset(buf, 0xEE, sizeof buf);
  mf::READSTRZ(b.stream, buf, 78);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), data.substr(0, 78));
  EXPECT_EQ(b.stream.pos(), 79u);
  mf::READSTRZ(b.stream, buf, 78);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), data.substr(79, 21));
  mf::READSTRZ(b.stream, buf, 78);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "next");
  EXPECT_EQ(b.stream.status(), 0);
  // At the end of the stream: the read fails and gives the empty string;
  // after that nothing more is read.
  mf::READSTRZ(b.stream, buf, 78);
  EXPECT_EQ(buf[0], 0);
  EXPECT_NE(b.stream.status(), 0);
  buf[0] = 'z';
  mf::READSTRZ(b.stream, buf, 78);
  EXPECT_EQ(buf[0], 0);
}

TEST(ReadersReadStrz, UnterminatedAtEndOfFile) {
  Bytes b("abc");
  char buf[79];
  mf::READSTRZ(b.stream, buf, 78);
  EXPECT_STREQ(buf, "abc");
  EXPECT_NE(b.stream.status(), 0);
}

// The strings read one after another from random bytes (short strings,
// long ones, NULs and CRs in between, across the stream's 4096-byte buffer
// and up to the end of the file), against the byte-by-byte rule: bytes are
// stored up to a NUL (or, for READSTRZN, a CR), or until len are stored, when
// one byte more is consumed and lost.
TEST(ReadersReadStrz, MatchesTheByteRuleEverywhere) {
  std::mt19937 rng(12);
  for (int round = 0; round < 40; ++round) {
    std::string data;
    const std::size_t size = 1 + rng() % 9000;
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned r = rng() % 100;
      data += r < 4 ? '\0' : r < 7 ? '\r' : static_cast<char>('a' + r % 26);
    }
    const bool n = round % 2 == 1;
    const uint16_t len = static_cast<uint16_t>(round % 3 == 0 ? 78 : 1 + rng() % 100);
    Bytes b(data);
    std::size_t at = 0;
    while (b.stream.status() == 0) {
      std::string want;
      std::size_t used = 0;
      bool failed = false;
      for (;;) {
        if (at + used >= data.size()) {
          failed = true;
          break;
        }
        char c = data[at + used++];
        if (c == '\0' || (n && c == '\r')) break;
        if (want.size() == len) break;  // the byte after len stored ones is lost
        want += c;
      }
      unsigned char buf[260];
      std::memset(buf, 0xEE, sizeof buf);
      if (n)
        mf::READSTRZN(b.stream, buf, len);
      else
        mf::READSTRZ(b.stream, buf, len);
      ASSERT_EQ(std::string(reinterpret_cast<char*>(buf)), want) << round << " at " << at;
      if (failed) {
        EXPECT_NE(b.stream.status(), 0);
        break;
      }
      at += used;
      ASSERT_EQ(b.stream.pos(), at) << round;
    }
  }
}

TEST(ReadersReadStrz, CarriageReturnOnlyForTheN) {
  {
    Bytes b("AREA:X\rrest");
    char buf[79];
    mf::READSTRZN(b.stream, buf, 78);
    EXPECT_STREQ(buf, "AREA:X");
    EXPECT_EQ(b.stream.pos(), 7u);
  }
  {
    Bytes b(std::string("AREA:X\rrest\0", 12));
    char buf[79];
    mf::READSTRZ(b.stream, buf, 78);
    EXPECT_STREQ(buf, "AREA:X\rrest");
  }
}

// Lines of CR LF, LF and CR files, with the position each one was read at;
// reading again from a recorded position gives the same line.
TEST(ReadersReadStr, LineEndsOfEveryKind) {
  struct Case {
    const char* what;
    std::string data;
    std::vector<std::pair<std::string, int32_t>> want;
  } cases[] = {
      {"mixed", "xx\rone\ntwo\r\nlast", {{"xx", 0}, {"one", 3}, {"two", 7}, {"last", 11}}},
      {"lf", "a\n\nb\n", {{"a", 0}, {"", 2}, {"b", 3}}},
      {"crlf", "a\r\n\r\nb\r\n", {{"a", 0}, {"", 2}, {"b", 4}, {"", 7}}},
      {"leading lf", "\nab", {{"", 0}, {"ab", 1}}},
      {"cr then lf lines", "a\r\n\nb", {{"a", 0}, {"", 2}, {"b", 4}}},
  };
  for (const Case& c : cases) {
    Bytes b(c.data);
    std::vector<std::pair<std::string, int32_t>> got;
    while (b.stream.status() == 0 && b.stream.pos() < c.data.size()) {
      Text s;
      int32_t pos = -1;
      mf::READSTR(b.stream, s, pos);
      got.emplace_back(s.str(), pos);
    }
    EXPECT_EQ(got, c.want) << c.what;
    for (const auto& [line, pos] : got) {
      Bytes again(c.data);
      again.stream.seek(static_cast<uint32_t>(pos));
      Text s;
      int32_t p = -1;
      mf::READSTR(again.stream, s, p);
      EXPECT_EQ(s.str(), line) << c.what << " at " << pos;
    }
  }
}

TEST(ReadersReadStr, LongLineKeeps255AndSkipsTheRest) {
  std::string data = std::string(300, 'a') + "\rnext\r";
  Bytes b(data);
  Text s;
  int32_t pos = 0;
  mf::READSTR(b.stream, s, pos);
  EXPECT_EQ(s.size(), 255u);
  mf::READSTR(b.stream, s, pos);
  EXPECT_EQ(s.str(), "next");
  EXPECT_EQ(pos, 301);
}

TEST(ReadersReadStr, NulEndsALine) {
  Bytes b(std::string("ab\0cd", 5));
  Text s;
  int32_t pos = 0;
  mf::READSTR(b.stream, s, pos);
  EXPECT_EQ(s.str(), "ab");
  mf::READSTR(b.stream, s, pos);
  EXPECT_EQ(s.str(), "cd");
  EXPECT_EQ(pos, 3);
}

}  // namespace
