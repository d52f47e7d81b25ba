// Ezycom records and file names.
#include "msgbase/ezyrec.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "byte_packers.h"
#include "record_size.h"

using namespace norvo;
using namespace norvo::ezyrec;

namespace {

using byte_packers::put;
using byte_packers::put_pascal;

// Gives each byte its own filler value (0x90 + k, wrapping to 0 at k = 112) before the fields are
// set, so a field taken from a wrong offset meets a value the test does not expect.
std::vector<unsigned char> sample_header() {
  std::vector<unsigned char> b(kHdrSize);
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<unsigned char>(0x90 + k);
  put(b, 0, 11, 2);
  put(b, 2, 12, 2);
  put(b, 4, 0x00012345, 4);
  put(b, 8, 0xFFFFFFFE, 4);  // -2
  put(b, 12, 2, 2);
  put(b, 14, 5020, 2);
  put(b, 16, 100, 2);
  put(b, 18, 4, 2);
  put(b, 20, 1, 2);
  put(b, 22, 2, 2);
  put(b, 24, 3, 2);
  put(b, 26, 0, 2);
  put(b, 28, 9, 2);
  b[30] = kAttrReceived;
  b[31] = kNetFileReq;
  b[32] = 0x5A;
  put(b, 33, 0x5A6572CF, 4);
  put(b, 37, 0x01020304, 4);
  put_pascal(b, 41, 35, "Sysop");
  put_pascal(b, 77, 35, "Moderator");
  put_pascal(b, 113, 72, "Charter");
  return b;
}

// The records take buffers of exactly their sizes: any other does not compile.
RECORD_SIZE_EXACT(kHdrSize, decode_hdr(b), encode_hdr(EzyHdrRecord{}, b));
RECORD_SIZE_EXACT(kFastSize, decode_fast(b), encode_fast(MsgFastRecord{}, b));

TEST(EzyRec, HeaderFieldsAtTheirOffsets) {
  std::vector<unsigned char> b = sample_header();
  EzyHdrRecord h = decode_hdr(std::span(b).first<kHdrSize>());
  EXPECT_EQ(h.ReplyTo, 11);
  EXPECT_EQ(h.SeeAlso, 12);
  EXPECT_EQ(h.TxtStart, 0x12345);
  EXPECT_EQ(h.TxtLen, -2);
  EXPECT_EQ(h.Dest.Zone, 2);
  EXPECT_EQ(h.Dest.Net, 5020);
  EXPECT_EQ(h.Dest.Node, 100);
  EXPECT_EQ(h.Dest.Point, 4);
  EXPECT_EQ(h.Orig.Zone, 1);
  EXPECT_EQ(h.Orig.Net, 2);
  EXPECT_EQ(h.Orig.Node, 3);
  EXPECT_EQ(h.Orig.Point, 0);
  EXPECT_EQ(h.Cost, 9);
  EXPECT_EQ(h.MsgAttr, kAttrReceived);
  EXPECT_EQ(h.NetAttr, kNetFileReq);
  EXPECT_EQ(h.ExtAttr, 0x5A);
  EXPECT_EQ(h.PostDate, 0x5A6572CFu);
  EXPECT_EQ(h.RecvDate, 0x01020304u);
  EXPECT_EQ(pfield::get(h.WhoTo).str(), "Sysop");
  EXPECT_EQ(pfield::get(h.WhoFrom).str(), "Moderator");
  EXPECT_EQ(pfield::get(h.Subject).str(), "Charter");

  std::vector<unsigned char> again(kHdrSize);
  // The target starts zeroed and the whole record is compared, so encoding must also give back the
  // bytes that the field checks above do not look at.
  encode_hdr(h, std::span(again).first<kHdrSize>());
  EXPECT_EQ(again, b);

  // A length byte of 36 in a field with room for 35: honouring it would take in byte 77, the
  // length byte of the sender's name. The decoded size stops at kNameCap instead.
  b[hdr_off::WhoTo] = 36;
  h = decode_hdr(std::span(b).first<kHdrSize>());
  EXPECT_EQ(pfield::get(h.WhoTo).size(), kNameCap);
  // One byte short of a record. The bytes of TxtStart are still there, yet it decodes as 0: a cut
  // record gives no fields at all, and the reader remembers the failure.
  bytes::ByteReader cut(b.data(), kHdrSize - 1);
  EXPECT_EQ(decode_hdr(cut.record_at<kHdrSize>(0)).TxtStart, 0);
  EXPECT_FALSE(cut.ok());
}

TEST(EzyRec, FastIndexRecord) {
  unsigned char b[kFastSize];
  encode_fast({0xA1B2C3D4, 250, 0x1234}, b);
  // Low byte first: 0xA1B2C3D4 is stored as D4 C3 B2 A1, and 0x1234 as 34 12.
  const unsigned char want[kFastSize] = {0xD4, 0xC3, 0xB2, 0xA1, 250, 0, 0x34, 0x12};
  EXPECT_EQ(std::vector<unsigned char>(b, b + 8), std::vector<unsigned char>(want, want + 8));
  const MsgFastRecord f = decode_fast(b);
  EXPECT_EQ(f.NameCrc, 0xA1B2C3D4u);
  EXPECT_EQ(f.Area, 250);
  EXPECT_EQ(f.MsgNum, 0x1234);
  bytes::ByteReader cut(b, 7);
  EXPECT_EQ(decode_fast(cut.record_at<kFastSize>(0)).NameCrc, 0u);
  EXPECT_FALSE(cut.ok());
}

TEST(EzyRec, SharedFileOffsets) {
  EXPECT_EQ(exprt_offset(1), 0u);
  EXPECT_EQ(exprt_offset(999), 998u);
  EXPECT_EQ(count_offset(1), 0u);
  EXPECT_EQ(count_offset(1024), 2046u);
  // The count of the highest area must end within the file; the + 1 makes the strict comparison
  // mean "at most the file size".
  EXPECT_LT(count_offset(kMaxArea) + kCountSize, kCountFileSize + 1);
}

TEST(EzyRec, LastReadWordsSkipTheFirstWordOfEachGroup) {
  struct Case { int area; uint32_t word; };
  // The word is area + (area - 1) / 16. Areas 1 to 16 take words 1 to 16, word 17 opens the next
  // group and is skipped, so area 17 lands on word 18 and area 33 on word 35.
  const Case cases[] = {{1, 1}, {16, 16}, {17, 18}, {32, 33}, {33, 35}, {999, 999 + 998 / 16}};
  for (const Case& c : cases) EXPECT_EQ(lastcomb_word(c.area), c.word) << c.area;
  // With no record size every user shares the first record.
  EXPECT_EQ(lastcomb_offset(0, 0, 17), 36u);
  EXPECT_EQ(lastcomb_offset(7, 0, 16), 32u);
  EXPECT_EQ(lastcomb_offset(3, 2000, 1), 6002u);
  // The product does not fit in 32 bits, so the offset has to be computed in 64.
  EXPECT_EQ(lastcomb_offset(0xFFFFFFFFu, 0xFFFF, 999), 0xFFFFFFFFull * 0xFFFF + 2 * (999 + 62));
}

TEST(EzyRec, AreaFileNames) {
  struct Case { int area; const char* dir; const char* hdr; const char* txt; };
  // A directory holds a hundred areas, so 100 is the last in AREA1 and 101 the first in AREA2.
  // Area 0 still gets a name, in AREA1.
  const Case cases[] = {
      {5, "AREA1", "MsgH005.BBS", "MsgT005.BBS"},
      {100, "AREA1", "MsgH100.BBS", "MsgT100.BBS"},
      {101, "AREA2", "MsgH101.BBS", "MsgT101.BBS"},
      {250, "AREA3", "MsgH250.BBS", "MsgT250.BBS"},
      {999, "AREA10", "MsgH999.BBS", "MsgT999.BBS"},
      {0, "AREA1", "MsgH000.BBS", "MsgT000.BBS"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(area_dir_name(c.area), c.dir) << c.area;
    EXPECT_EQ(header_file_name(c.area), c.hdr) << c.area;
    EXPECT_EQ(text_file_name(c.area), c.txt) << c.area;
  }
}

}  // namespace
