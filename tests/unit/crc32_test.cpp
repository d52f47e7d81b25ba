/*
 * Checks the CRC-32 routines for texts, buffers and files against known values and against a slow
 * bitwise calculation that does not use the table. STRCRC returns the raw register, which starts
 * at all ones and is not complemented at the end; C32FN prints the standard, complemented value
 * and C32FNS the register itself. The file tests write their input to a scratch directory and read
 * it back through the file functions. The qzmisc tests cover a variant that upper-cases its text
 * first, and they run the table backwards to build texts with a chosen register.
 */
#include "helpers/crc32.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers/crc32fn.h"
#include "helpers/qzmisc_crc.h"
#include "scratch_dir.h"

using namespace norvo;

namespace {

// Bitwise reference of the standard CRC-32, independent of the table.
uint32_t reference_crc(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    // Bits are taken lowest first, which is why the polynomial appears in its reflected form.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

using CrcFiles = ScratchDir;

TEST(CrcTableTest, PublishedEntries) {
  EXPECT_EQ(crc32::CRC_32_TAB[0], 0u);
  EXPECT_EQ(crc32::CRC_32_TAB[1], 0x77073096u);
  // 128 has one set bit that reaches the bottom after seven shifts, so its entry is the polynomial
  // itself.
  EXPECT_EQ(crc32::CRC_32_TAB[128], 0xEDB88320u);
  EXPECT_EQ(crc32::CRC_32_TAB[255], 0x2D02EF8Du);
}

TEST(CrcTextTest, WorkedValues) {
  EXPECT_EQ(crc32fn::STRCRC("abc"), 0xCADBBE3Du);
  EXPECT_EQ(crc32fn::C32FN("abc"), "352441C2");
  EXPECT_EQ(crc32fn::C32FNS("abc"), "CADBBE3D");
  // With no bytes the register keeps its starting value, whose complement is the 00000000 on the
  // next line.
  EXPECT_EQ(crc32fn::STRCRC(""), 0xFFFFFFFFu);
  EXPECT_EQ(crc32fn::C32FN(""), "00000000");
  EXPECT_EQ(crc32fn::C32FNS(""), "FFFFFFFF");
  EXPECT_EQ(crc32fn::C32FN("123456789"), "CBF43926");  // the check value of this CRC
}

TEST(CrcTextTest, HighBytesAreUnsigned) {
  std::string s = "\x8D\xE0\xFF\x80";
  // The register is complemented here because reference_crc returns the finished value.
  EXPECT_EQ(~crc32fn::STRCRC(Text(s)), reference_crc(s));
}

TEST(CrcTextTest, StandardAndRegisterFormsAreComplements) {
  const char* kHex = "0123456789ABCDEF";
  for (const char* t : {"abc", "", "R50.SYSOP", "\x8D"}) {
    Text a = crc32fn::C32FN(t), b = crc32fn::C32FNS(t);
    ASSERT_EQ(a.size(), 8u);
    for (int i = 0; i < 8; ++i) {
      int da = static_cast<int>(std::string(kHex).find(static_cast<char>(a[i])));
      int db = static_cast<int>(std::string(kHex).find(static_cast<char>(b[i])));
      // Complementing flips all four bits of a hex digit, so each pair gives 15: for "abc" the
      // first digits are 3 and C, and 3 ^ 12 = 15.
      EXPECT_EQ(da ^ db, 15) << t;
    }
  }
}

TEST(CrcBufTest, CountZeroOrLessLeavesRegister) {
  uint32_t c = 0x12345678u;
  crc32fn::CRC32BUF(c, "abc", 0);
  EXPECT_EQ(c, 0x12345678u);
  crc32fn::CRC32BUF(c, "abc", -5);
  EXPECT_EQ(c, 0x12345678u);
  // CRC32BUF carries on from the register it is given, so the caller must set it to all ones
  // before the first block.
  c = 0xFFFFFFFFu;
  crc32fn::CRC32BUF(c, "abc", 3);
  EXPECT_EQ(c, 0xCADBBE3Du);
}

TEST(IntToHexTest, Digits) {
  // The count selects the lowest digits; beyond eight the number is padded with zeros, and zero or
  // less gives an empty text.
  EXPECT_EQ(crc32fn::INTTOHEX(0xCADBBE3Du, 4), "BE3D");
  EXPECT_EQ(crc32fn::INTTOHEX(255, 10), "00000000FF");
  EXPECT_EQ(crc32fn::INTTOHEX(0xABCDEF01u, 8), "ABCDEF01");
  EXPECT_EQ(crc32fn::INTTOHEX(0x12345678u, 0), "");
  EXPECT_EQ(crc32fn::INTTOHEX(0x12345678u, -3), "");
}

TEST(MinaTest, Smaller) {
  EXPECT_EQ(crc32fn::MINA(3, -4), -4);
  EXPECT_EQ(crc32fn::MINA(65535, 70000), 65535);
}

TEST_F(CrcFiles, BlockEdgesGiveTheStandardValue) {
  // Sizes just below, at and above 64 KB, and one byte short of twice that, where an error in
  // splitting the file into blocks would show.
  for (std::size_t n : {65535u, 65536u, 65537u, 131071u}) {
    std::string bytes(n, '\0');
    // i * 7 alone repeats every 256 bytes, which would make all 64 KB blocks equal; the i / 251
    // term makes them differ.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    std::string p = put("f" + std::to_string(n) + ".bin", bytes);
    EXPECT_EQ(crc32fn::CRC32FILE(p), reference_crc(bytes)) << n;
    EXPECT_EQ(crc32fn::C32FILE(p), crc32fn::INTTOHEX(reference_crc(bytes), 8)) << n;
  }
}

TEST_F(CrcFiles, MissingAndEmptyFilesGiveZero) {
  // A missing file gives the same result as an empty one, so a caller cannot tell them apart from
  // the value.
  EXPECT_EQ(crc32fn::C32FILE(path("missing.bin")), "00000000");
  EXPECT_EQ(crc32fn::C32FILE(put("empty.bin", "")), "00000000");
  EXPECT_EQ(crc32fn::C32FILE(put("abc.txt", "abc")), "352441C2");
}

TEST_F(CrcFiles, NameIsFoundIgnoringCase) {
  put("lower.txt", "abc");
#ifndef _WIN32
  // Left out on Windows, where the file system itself ignores case and the check would prove
  // nothing.
  EXPECT_EQ(crc32fn::C32FILE(path("LOWER.TXT")), "352441C2");
#endif
}

TEST(QzmiscCrcTest, UpperCasedRegister) {
  EXPECT_EQ(qzmisc::STRCRC("abc"), crc32fn::STRCRC("ABC"));
  EXPECT_EQ(qzmisc::STRCRC("abc"), qzmisc::STRCRC("ABC"));
  // Only ASCII letters are upper-cased: the CP866 letters compare exactly.
  EXPECT_NE(qzmisc::STRCRC("\xA0"), qzmisc::STRCRC("\x80"));
  EXPECT_EQ(qzmisc::STRCRC("\xA0"), crc32fn::STRCRC("\xA0"));
}

// A text whose upper-cased register is `target`: a prefix and four bytes
// forged against it (each step's top byte picks the table entry). Empty when
// the forged bytes hold a lower-case letter (upper-casing would change them).
std::string forge(const std::string& prefix, uint32_t target) {
  unsigned char idx[4];
  uint32_t t = target;
  for (int k = 3; k >= 0; --k) {
    for (int i = 0; i < 256; ++i) {
      // The top bytes of the 256 table entries are all different, so the top byte of a register
      // tells which entry the last step used.
      if ((crc32::CRC_32_TAB[i] >> 24) == (t >> 24)) idx[k] = static_cast<unsigned char>(i);
    }
    // Undoes one step. The byte shifted out is unknown and stays 0, but four steps back only the
    // top bytes are needed.
    t = (t ^ crc32::CRC_32_TAB[idx[k]]) << 8;
  }
  uint32_t reg = crc32fn::STRCRC(Text(prefix));
  std::string s = prefix;
  for (int k = 0; k < 4; ++k) {
    // Chosen so that the register's low byte and this byte together select table entry idx[k] in
    // UPDC32.
    unsigned char b = static_cast<unsigned char>((reg ^ idx[k]) & 0xFF);
    if (b >= 'a' && b <= 'z') return std::string();
    s += static_cast<char>(b);
    reg = crc32::UPDC32(b, reg);
  }
  return reg == target ? s : std::string();
}

TEST(QzmiscCrcTest, NameCrcNeverBelowSixteen) {
  for (uint32_t target : {0u, 5u, 15u, 16u}) {
    std::string s;
    // The prefix is a capital, so upper-casing leaves it alone; further letters are tried until
    // the forged bytes hold no lower-case letter.
    for (char c = 'A'; s.empty() && c <= 'Z'; ++c) s = forge(std::string(1, c), target);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(qzmisc::STRCRC(Text(s)), target);
    // Results 0 to 15 are moved up by 16, so 5 becomes 21 and 15 becomes 31, while 16 stays.
    EXPECT_EQ(qzmisc::NAMECRC(Text(s)), static_cast<int32_t>(target < 16 ? target + 16 : target));
  }
  // Other results are kept, negative ones included.
  EXPECT_EQ(qzmisc::NAMECRC("abc"), 0x5C7CFCB7);
  EXPECT_EQ(qzmisc::NAMECRC("b"), static_cast<int32_t>(0xB52F30CEu));  // negative, kept
}

}  // namespace
