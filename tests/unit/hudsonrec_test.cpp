// Hudson records: every field at its published offset, both ways.
#include "msgbase/hudsonrec.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "byte_packers.h"
#include "record_size.h"

using namespace norvo;
using namespace norvo::hudsonrec;

namespace {

using byte_packers::put16;
using byte_packers::put_pascal;
using byte_packers::get16;

// Each record takes a buffer of exactly its size: any other does not compile.
RECORD_SIZE_EXACT(kInfoSize, decode_info(b), encode_info(MsgInfoRecord{}, b));
RECORD_SIZE_EXACT(kIdxSize, decode_idx(b), encode_idx(MsgIdxRecord{}, b));
RECORD_SIZE_EXACT(kToIdxSize, decode_toidx(b), encode_toidx(std::string_view(), b));
RECORD_SIZE_EXACT(kHdrSize, decode_hdr(b), encode_hdr(MsgHdrRecord{}, b));
RECORD_SIZE_EXACT(kTxtSize, decode_block(b), encode_block(std::string_view(), b));
RECORD_SIZE_EXACT(kLastReadSize, decode_lastread(b), encode_lastread(LASTREADTYPE{}, b));
RECORD_SIZE_EXACT(kMailIdxSize, decode_mailidx(b), encode_mailidx(uint16_t{1}, b));

TEST(HudsonRec, NewCountersAreTheBytesOfAnEmptyBase) {
  // The buffer starts as 0xEE, so a byte that encode_info leaves unwritten fails the comparison
  // with the zeros in want.
  std::vector<unsigned char> b(kInfoSize, 0xEE);
  encode_info(new_info(), std::span(b).first<kInfoSize>());
  std::vector<unsigned char> want(kInfoSize, 0);
  want[0] = 1;  // LowMsg 1; HighMsg, TotalMsgs and the 200 counts 0
  EXPECT_EQ(b, want);
}

TEST(HudsonRec, CountersRoundTripWithBoardAtFourPlusTwoB) {
  MsgInfoRecord i;
  i.LowMsg = 0;  // an editor writes 0 here: still a valid record
  i.HighMsg = 0x1234;
  i.TotalMsgs = 77;
  i.ActiveMsgs[0] = 5;      // board 1 at offset 6
  // The array counts from 0 and boards from 1: board b sits in ActiveMsgs[b - 1] and at offset 4 +
  // 2 * b, so board 200 takes the last two bytes of the record, 404 and 405.
  i.ActiveMsgs[199] = 0x0102;  // board 200 at offset 404
  std::vector<unsigned char> b(kInfoSize);
  encode_info(i, std::span(b).first<kInfoSize>());
  EXPECT_EQ(get16(b, 2), 0x1234);
  EXPECT_EQ(get16(b, 4), 77);
  EXPECT_EQ(get16(b, 4 + 2 * 1), 5);
  EXPECT_EQ(get16(b, 4 + 2 * 200), 0x0102);
  const MsgInfoRecord back = decode_info(std::span(b).first<kInfoSize>());
  EXPECT_EQ(back.LowMsg, 0);
  EXPECT_EQ(back.HighMsg, 0x1234);
  EXPECT_EQ(back.active(1), 5);
  EXPECT_EQ(back.active(200), 0x0102);
  // Boards outside 1 to 200 count as empty. Without that check the offset formula would give 4 for
  // board 0, which is TotalMsgs, and the answer would be 77.
  EXPECT_EQ(back.active(0), 0);
  EXPECT_EQ(back.active(201), 0);
  // With one byte missing the record is refused as a whole: bytes 2 and 3 still hold 0x1234, yet
  // HighMsg comes back as 0 and the reader's ok() turns false.
  bytes::ByteReader cut(b.data(), kInfoSize - 1);
  EXPECT_EQ(decode_info(cut.record_at<kInfoSize>(0)).HighMsg, 0);
  EXPECT_FALSE(cut.ok());
}

TEST(HudsonRec, BoardCountsStayInsideTheirRange) {
  MsgInfoRecord i;
  // The counts stop at both ends and do not wrap: 0 - 1 stays 0 instead of becoming 65535, and
  // 65535 + 1 stays 65535 instead of becoming 0.
  i.add_active(3, -1);
  EXPECT_EQ(i.active(3), 0);
  i.ActiveMsgs[2] = 0xFFFF;
  i.add_active(3, +1);
  EXPECT_EQ(i.active(3), 0xFFFF);
  // Board numbers outside the range must change nothing. The loop then looks at the whole array
  // for a stray 1: board 3 still holds 0xFFFF, the others 0.
  i.add_active(0, +1);
  i.add_active(201, +1);
  for (uint16_t n : i.ActiveMsgs) EXPECT_TRUE(n == 0 || n == 0xFFFF);
}

TEST(HudsonRec, IndexAndAddresseeEntries) {
  unsigned char b[kIdxSize];
  encode_idx({0xFFFF, 200}, b);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 0xFF);
  EXPECT_EQ(b[2], 200);
  const MsgIdxRecord e = decode_idx(b);
  EXPECT_EQ(e.MsgNum, kDeletedNum);
  EXPECT_EQ(e.Board, 200);
  // Both bytes of MsgNum are present and only the board is cut off, but the number still decodes
  // as 0, so a short entry cannot pass for a deleted one (0xFFFF).
  bytes::ByteReader cut(b, 2);
  EXPECT_EQ(decode_idx(cut.record_at<kIdxSize>(0)).MsgNum, 0);
  EXPECT_FALSE(cut.ok());

  // The 0xAA filling shows that the encoder clears the rest of the entry: the length byte and 12
  // characters take bytes 0 to 12, and the zeros must start at 13.
  std::vector<unsigned char> t(kToIdxSize, 0xAA);
  encode_toidx(kReceivedMark, std::span(t).first<kToIdxSize>());
  EXPECT_EQ(t[0], 12);
  EXPECT_EQ(std::string(t.begin() + 1, t.begin() + 13), "* Received *");
  for (std::size_t k = 13; k < kToIdxSize; ++k) EXPECT_EQ(t[k], 0) << k;
  EXPECT_EQ(decode_toidx(std::span(t).first<kToIdxSize>()).str(), "* Received *");
  t[0] = 200;  // a length above the capacity counts as 35
  EXPECT_EQ(decode_toidx(std::span(t).first<kToIdxSize>()).size(), kNameCap);
  EXPECT_TRUE(decode_toidx(bytes::ByteReader(t.data(), kToIdxSize - 1).record_at<kToIdxSize>(0)).empty());
}

// A header from a writer of the published layout, with bytes behind every
// text that are not zero.
std::vector<unsigned char> sample_header() {
  std::vector<unsigned char> b(kHdrSize);
  // The filling differs at every offset, as the header is shorter than 256 bytes, so a byte that
  // moves during a round trip is noticed.
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<unsigned char>(0x80 + k);
  put16(b, 0, 301);
  put16(b, 2, 300);
  put16(b, 4, 302);
  put16(b, 6, 9);
  // A value above 32767 shows that the block number is kept unsigned.
  put16(b, 8, 65000);
  put16(b, 10, 3);
  put16(b, 12, 5020);
  put16(b, 14, 100);
  put16(b, 16, 5030);
  put16(b, 18, 7);
  // The two zones differ on purpose: with equal values a swap of bytes 20 and 21 would go
  // unnoticed.
  b[20] = 2;
  b[21] = 3;
  put16(b, 22, 44);
  b[24] = kAttrReceived | kAttrLocal;
  b[25] = kNetCrash | kNetFileReq;
  b[26] = 17;
  put_pascal(b, 27, 5, "13:45");
  put_pascal(b, 33, 8, "03-05-26");
  put_pascal(b, 42, 35, "All");
  put_pascal(b, 78, 35, "Area Keeper");
  put_pascal(b, 114, 72, "Rules");
  return b;
}

TEST(HudsonRec, HeaderFieldsAtTheirOffsets) {
  std::vector<unsigned char> b = sample_header();
  MsgHdrRecord h = decode_hdr(std::span(b).first<kHdrSize>());
  EXPECT_EQ(h.MsgNum, 301);
  EXPECT_EQ(h.PrevReply, 300);
  EXPECT_EQ(h.NextReply, 302);
  EXPECT_EQ(h.TimesRead, 9);
  EXPECT_EQ(h.StartBlock, 65000);
  EXPECT_EQ(h.NumBlocks, 3);
  EXPECT_EQ(h.DestNet, 5020);
  EXPECT_EQ(h.DestNode, 100);
  EXPECT_EQ(h.OrigNet, 5030);
  EXPECT_EQ(h.OrigNode, 7);
  EXPECT_EQ(h.DestZone, 2);
  EXPECT_EQ(h.OrigZone, 3);
  EXPECT_EQ(h.Cost, 44);
  EXPECT_EQ(h.MsgAttr, kAttrReceived | kAttrLocal);
  EXPECT_EQ(h.NetAttr, kNetCrash | kNetFileReq);
  EXPECT_EQ(h.Board, 17);
  EXPECT_EQ(pfield::get(h.PostTime).str(), "13:45");
  EXPECT_EQ(pfield::get(h.PostDate).str(), "03-05-26");
  EXPECT_EQ(pfield::get(h.WhoTo).str(), "All");
  EXPECT_EQ(pfield::get(h.WhoFrom).str(), "Area Keeper");
  EXPECT_EQ(pfield::get(h.Subject).str(), "Rules");

  // Encoding gives back every byte, those behind the texts included.
  std::vector<unsigned char> again(kHdrSize);
  // The record has to carry the unused tail of its text fields too. "All" fills bytes 42 to 45 of
  // the addressee field, and bytes 46 to 77 must come back as they were read.
  encode_hdr(h, std::span(again).first<kHdrSize>());
  EXPECT_EQ(again, b);

  // Changing one attribute changes one byte.
  h.MsgAttr |= kAttrDeleted;
  encode_hdr(h, std::span(again).first<kHdrSize>());
  for (std::size_t k = 0; k < kHdrSize; ++k) {
    if (k == hdr_off::MsgAttr) EXPECT_EQ(again[k], b[k] | kAttrDeleted);
    else EXPECT_EQ(again[k], b[k]) << k;
  }
}

TEST(HudsonRec, OverlongTextLengthsAreClampedToTheirField) {
  std::vector<unsigned char> b = sample_header();
  b[hdr_off::PostTime] = 255;
  // One more than the 72 characters the field holds, the smallest length that needs clamping; the
  // 255 above is the largest a length byte can state.
  b[hdr_off::Subject] = 73;
  const MsgHdrRecord h = decode_hdr(std::span(b).first<kHdrSize>());
  EXPECT_EQ(pfield::get(h.PostTime).size(), 5u);
  EXPECT_EQ(pfield::get(h.Subject).size(), kSubjCap);
  bytes::ByteReader cut(b.data(), kHdrSize - 1);
  EXPECT_EQ(decode_hdr(cut.record_at<kHdrSize>(0)).MsgNum, 0);
  EXPECT_FALSE(cut.ok());
}

TEST(HudsonRec, TextFieldsAreCutToTheirCapacity) {
  MsgHdrRecord h;
  pfield::put(h.WhoFrom, std::string(40, 'x'));
  // The length byte must be cut along with the text: 40 characters go in, and it says 35.
  EXPECT_EQ(h.WhoFrom[0], kNameCap);
  EXPECT_EQ(pfield::get(h.WhoFrom).str(), std::string(35, 'x'));
}

TEST(HudsonRec, TextBlocks) {
  std::vector<unsigned char> b(kTxtSize, 0x55);
  // A block holds a length byte and 255 characters. The other 45 of these 300 are dropped without
  // an error, so longer text has to be split before it gets here.
  encode_block(std::string(300, 'a'), std::span(b).first<kTxtSize>());
  EXPECT_EQ(b[0], 255);
  std::string_view t = decode_block(std::span(b).first<kTxtSize>());
  EXPECT_EQ(t, std::string(255, 'a'));
  encode_block("Hi\r", std::span(b).first<kTxtSize>());
  EXPECT_EQ(b[0], 3);
  // The buffer still held the long block, so byte 4 was an 'a'. The zero shows that encoding a
  // shorter text clears what lay behind it.
  EXPECT_EQ(b[4], 0);
  // The view owns no characters, so the text is decoded afresh after the buffer has been
  // rewritten.
  t = decode_block(std::span(b).first<kTxtSize>());
  EXPECT_EQ(t, "Hi\r");
  bytes::ByteReader cut(b.data(), kTxtSize - 1);
  t = decode_block(cut.record_at<kTxtSize>(0));
  EXPECT_FALSE(cut.ok());
  EXPECT_TRUE(t.empty());
}

TEST(HudsonRec, LastReadAndMailIndex) {
  LASTREADTYPE lr{};
  lr[0] = 1;
  lr[199] = 0xBEEF;
  std::vector<unsigned char> b(kLastReadSize);
  encode_lastread(lr, std::span(b).first<kLastReadSize>());
  EXPECT_EQ(get16(b, 0), 1);
  EXPECT_EQ(get16(b, 398), 0xBEEF);
  EXPECT_EQ(decode_lastread(std::span(b).first<kLastReadSize>()), lr);
  // The cut falls inside the last entry, bytes 398 and 399. Its low byte 0xEF is still there, but
  // the result must be 0 and not 0x00EF.
  bytes::ByteReader cut(b.data(), 399);
  EXPECT_EQ(decode_lastread(cut.record_at<kLastReadSize>(0))[199], 0);
  EXPECT_FALSE(cut.ok());

  unsigned char m[kMailIdxSize];
  encode_mailidx(0x0302, m);
  // The low byte comes first: 0x0302 is stored as 2, 3.
  EXPECT_EQ(m[0], 2);
  EXPECT_EQ(m[1], 3);
  EXPECT_EQ(decode_mailidx(m), 0x0302);
  // Half an entry gives 0, not the 2 that its remaining byte would suggest.
  bytes::ByteReader half(m, 1);
  EXPECT_EQ(decode_mailidx(half.record_at<kMailIdxSize>(0)), 0);
  EXPECT_FALSE(half.ok());
}

}  // namespace
