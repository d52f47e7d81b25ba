// The bounded reader and writer of on-disk records: every read or write
// that would pass the bytes given fails, gives 0 or an empty value, and
// touches nothing beyond them; a record of a fixed size only converts from
// a buffer of that size.
#include "base/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

using namespace norvo;
using bytes::ByteReader;
using bytes::ByteWriter;

namespace {

// The bytes 0x11, 0x22, ... on the heap, exactly n of them, so that the
// sanitizer build reports any read beyond them.
std::unique_ptr<unsigned char[]> counting(std::size_t n) {
  std::unique_ptr<unsigned char[]> b(new unsigned char[n]);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(0x11 * (i + 1));
  return b;
}

constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

// One read at an offset of a 6-byte buffer: what it gives, and whether the
// reader is still in order afterwards.
struct ReadCase {
  const char* name;
  std::size_t off;
  uint32_t (*read)(ByteReader&, std::size_t);
  uint32_t want;
  bool ok;
};

uint32_t u8(ByteReader& r, std::size_t off) { return r.u8_at(off); }
uint32_t u16(ByteReader& r, std::size_t off) { return r.u16_at(off); }
uint32_t u32(ByteReader& r, std::size_t off) { return r.u32_at(off); }
uint32_t i16(ByteReader& r, std::size_t off) { return static_cast<uint32_t>(r.i16_at(off)); }

class FixedReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FixedReads, InsideGiveLittleEndianValuesAndPastTheEndFail) {
  const ReadCase& c = GetParam();
  auto b = counting(6);
  ByteReader r(b.get(), 6);
  EXPECT_EQ(c.read(r, c.off), c.want);
  EXPECT_EQ(r.ok(), c.ok);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, FixedReads,
    ::testing::Values(ReadCase{"U8Last", 5, u8, 0x66, true}, ReadCase{"U8Past", 6, u8, 0, false},
                      ReadCase{"U16Last", 4, u16, 0x6655, true}, ReadCase{"U16Across", 5, u16, 0, false},
                      ReadCase{"U32Last", 2, u32, 0x66554433, true}, ReadCase{"U32Across", 3, u32, 0, false},
                      ReadCase{"U32Huge", kHuge - 1, u32, 0, false},
                      ReadCase{"I16Last", 4, i16, 0x6655, true}, ReadCase{"I16Across", 5, i16, 0, false}),
    [](const ::testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

TEST(ByteReader, HasNeverWrapsAround) {
  auto b = counting(4);
  ByteReader r(b.get(), 4);
  EXPECT_TRUE(r.has(0, 4));
  EXPECT_TRUE(r.has(4, 0));
  EXPECT_FALSE(r.has(5, 0));
  EXPECT_FALSE(r.has(1, kHuge));
  EXPECT_FALSE(r.has(kHuge, 2));
  EXPECT_TRUE(r.ok());  // asking is no read
}

TEST(ByteReader, SequentialReadsStopAtTheEndAndStayFailed) {
  auto b = counting(5);
  ByteReader r(b.get(), 5);
  EXPECT_EQ(r.u16(), 0x2211);
  EXPECT_EQ(r.u16(), 0x4433);
  EXPECT_EQ(r.u16(), 0);  // one byte left: the read fails whole
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.pos(), 5u);
  EXPECT_EQ(r.left(), 0u);
  EXPECT_EQ(r.u8(), 0);  // the reader stays at the end
  EXPECT_FALSE(r.skip(1));
  EXPECT_FALSE(r.seek(6));
  EXPECT_TRUE(r.seek(5));
}

TEST(ByteReader, BytesAndViewsPastTheEndGiveNothing) {
  auto b = counting(4);
  ByteReader r(b.get(), 4);
  unsigned char out[6];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_FALSE(r.bytes_at(1, out, 4));
  EXPECT_EQ(std::vector<unsigned char>(out, out + 6), (std::vector<unsigned char>{0, 0, 0, 0, 0xEE, 0xEE}));
  EXPECT_TRUE(r.view_at(2, 3).empty());
  ByteReader again(b.get(), 4);
  EXPECT_EQ(again.view_at(2, 2), std::string("\x33\x44"));
  EXPECT_TRUE(again.bytes_at(0, out, 4));
  EXPECT_EQ(out[3], 0x44);
  EXPECT_TRUE(again.ok());
}

TEST(ByteReader, PascalStringsAreClampedAndMustFitWhole) {
  // A length byte of 200 in a field of capacity 3: the capacity is taken.
  const unsigned char f[] = {200, 'a', 'b', 'c', 'd'};
  ByteReader r(f, sizeof f);
  EXPECT_EQ(r.pstr_at(0, 3), Text("abc"));
  EXPECT_TRUE(r.ok());
  // A field that the bytes do not hold to its end is not read at all.
  EXPECT_EQ(r.pstr_at(0, 5), Text());
  EXPECT_FALSE(r.ok());
  const unsigned char g[] = {2, 'x', 'y', '?'};
  EXPECT_EQ(ByteReader(g, sizeof g).pstr_at(0, 3), Text("xy"));
}

TEST(ByteReader, NulTerminatedFieldsEndAtTheNulOrTheField) {
  const unsigned char f[] = {'a', 'b', 0, 'z', 'c', 'd', 'e', 'f'};
  ByteReader r(f, sizeof f);
  EXPECT_EQ(r.asciiz_at(0, 4), Text("ab"));      // bytes after the NUL are not looked at
  EXPECT_EQ(r.asciiz_at(4, 4), Text("cdef"));    // a field without a NUL is taken whole
  EXPECT_EQ(r.asciiz_at(0, 0), Text());
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.asciiz_at(5, 4), Text());          // past the end: nothing of it
  EXPECT_FALSE(r.ok());
}

TEST(ByteReader, RecordsComeWholeOrAsZeros) {
  auto b = counting(10);
  ByteReader r(b.get(), 10);
  std::span<const unsigned char, 4> rec = r.record_at<4>(6);
  EXPECT_EQ(rec.data(), b.get() + 6);  // a view of the bytes themselves
  EXPECT_TRUE(r.ok());
  rec = r.record_at<4>(7);
  EXPECT_EQ(std::vector<unsigned char>(rec.begin(), rec.end()), std::vector<unsigned char>(4, 0));
  EXPECT_FALSE(r.ok());
  ByteReader far(b.get(), 10);
  rec = far.record_at<4>(kHuge - 2);  // an offset that would wrap around
  EXPECT_EQ(std::vector<unsigned char>(rec.begin(), rec.end()), std::vector<unsigned char>(4, 0));
  EXPECT_FALSE(far.ok());
}

TEST(ByteReader, ReadsAStringsBytes) {
  const std::string s("\x01\xFE\xFF", 3);
  ByteReader r(s);
  EXPECT_EQ(r.u16_at(0), 0xFE01);
  EXPECT_EQ(r.i16_at(1), -2);
  EXPECT_EQ(r.size(), 3u);
  EXPECT_EQ(r.u16_at(2), 0);
  EXPECT_FALSE(r.ok());
}

// A writer over the middle of a guarded buffer: a write that does not fit
// fails and leaves every byte, the guards included, as it was.
class Writes : public ::testing::Test {
 protected:
  static constexpr std::size_t kSize = 6;
  Writes() { buf_.fill(0xEE); }
  ByteWriter writer() { return ByteWriter(buf_.data() + 2, kSize); }
  std::vector<unsigned char> inside() const { return {buf_.begin() + 2, buf_.begin() + 2 + kSize}; }
  bool guards_intact() const {
    return buf_[0] == 0xEE && buf_[1] == 0xEE && buf_[kSize + 2] == 0xEE && buf_[kSize + 3] == 0xEE;
  }
  std::array<unsigned char, kSize + 4> buf_;
};

TEST_F(Writes, FieldsThatDoNotFitAreNotWritten) {
  const std::vector<unsigned char> untouched(kSize, 0xEE);
  auto each = std::vector<void (*)(ByteWriter&)>{
      [](ByteWriter& w) { w.u8_at(6, 1); },
      [](ByteWriter& w) { w.u16_at(5, 0x0102); },
      [](ByteWriter& w) { w.u32_at(3, 0x01020304); },
      [](ByteWriter& w) { w.i32_at(kHuge - 1, -1); },
      [](ByteWriter& w) { w.bytes_at(4, "abc", 3); },
      [](ByteWriter& w) { w.zero_at(1, 6); },
      [](ByteWriter& w) { w.pstr_at(2, 4, std::string_view("ab")); },
      [](ByteWriter& w) { w.asciiz_at(3, 4, "ab"); },
  };
  for (std::size_t i = 0; i < each.size(); ++i) {
    ByteWriter w = writer();
    each[i](w);
    EXPECT_FALSE(w.ok()) << i;
    EXPECT_EQ(inside(), untouched) << i;
    EXPECT_TRUE(guards_intact()) << i;
  }
}

TEST_F(Writes, FieldsThatFitAreWrittenLittleEndianAndPadded) {
  ByteWriter w = writer();
  w.u32_at(2, 0x04030201);
  w.u16_at(0, 0xBBAA);
  EXPECT_EQ(inside(), (std::vector<unsigned char>{0xAA, 0xBB, 1, 2, 3, 4}));
  w.pstr_at(0, 4, std::string_view("abcdef"));  // cut to the capacity
  EXPECT_EQ(inside(), (std::vector<unsigned char>{4, 'a', 'b', 'c', 'd', 4}));
  w.pstr_at(0, 4, Text("x"));  // the rest of the field is zeroed
  EXPECT_EQ(inside(), (std::vector<unsigned char>{1, 'x', 0, 0, 0, 4}));
  w.asciiz_at(3, 3, "pqrs");  // cut to the field, no room for a NUL
  EXPECT_EQ(inside(), (std::vector<unsigned char>{1, 'x', 0, 'p', 'q', 'r'}));
  w.zero();
  EXPECT_EQ(inside(), std::vector<unsigned char>(kSize, 0));
  EXPECT_TRUE(w.ok());
  EXPECT_TRUE(guards_intact());
}

// A record of a fixed size takes a buffer of exactly that size: anything
// else does not compile.
static_assert(std::is_convertible_v<unsigned char (&)[58], std::span<const unsigned char, 58>>);
static_assert(std::is_convertible_v<std::array<unsigned char, 10>&, std::span<unsigned char, 10>>);
static_assert(!std::is_convertible_v<unsigned char (&)[14], std::span<const unsigned char, 58>>);
static_assert(!std::is_convertible_v<unsigned char (&)[62], std::span<unsigned char, 61>>);
static_assert(!std::is_convertible_v<std::array<unsigned char, 11>&, std::span<unsigned char, 10>>);
static_assert(!std::is_convertible_v<unsigned char*, std::span<const unsigned char, 10>>);
static_assert(!std::is_convertible_v<const unsigned char (&)[10], std::span<unsigned char, 10>>);

}  // namespace
