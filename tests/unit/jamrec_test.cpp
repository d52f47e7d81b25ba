// JAM record codecs: every field at its offset, round trips, short buffers,
// the subfield walk over damaged data, the subfield limit and the name CRC.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "byte_packers.h"
#include "helpers/crc32fn.h"
#include "msgbase/jamrec.h"
#include "record_size.h"

using namespace norvo;
using namespace norvo::jamrec;

namespace {

using byte_packers::put16;
using byte_packers::put32;

// A subfield head and its data appended to b.
void sub(std::vector<unsigned char>& b, uint16_t lo, uint16_t hi, int32_t len, std::string_view data) {
  // The start is taken before the resize, since afterwards size() already counts the new head. The
  // head is eight bytes: LoID at 0, HiID at 2 and DatLen at 4. A call with len 4 and "Vasy" on an
  // empty vector leaves 12 bytes.
  std::size_t at = b.size();
  b.resize(at + 8);
  put16(b, at, lo);
  put16(b, at + 2, hi);
  // The length is written as given and never compared with data.size(), so a test can store a
  // false one: -1 becomes four 0xFF bytes, and 1000 can stand before five bytes of data.
  put32(b, at + 4, static_cast<uint32_t>(len));
  b.insert(b.end(), data.begin(), data.end());
}

// One visited subfield. The data is copied into an owned string, so it stays valid after the walk
// and the vector behind it are gone.
struct Seen {
  uint16_t lo;
  std::string data;
};
// Two limits go in separately: the bytes really present, b.size(), and the length a header claims,
// len. Tests set them apart on purpose, for example a claim of 4000 over a few dozen bytes.
std::vector<Seen> walk(const std::vector<unsigned char>& b, int32_t len) {
  std::vector<Seen> out;
  walk_subfields(b.data(), b.size(), len, [&](const Subfield& s) { out.push_back({s.LoID, std::string(s.data)}); });
  return out;
}

TEST(JamBaseHeader, FieldsAtTheirOffsets) {
  std::vector<unsigned char> b(kBaseHdrSize, 0);
  // Four bytes are copied, so the literal's closing NUL becomes the fourth byte of the signature.
  std::memcpy(&b[0], "JAM", 4);
  put32(b, 4, 1000000000);
  put32(b, 8, 7);
  put32(b, 12, 5);
  put32(b, 16, 0xFFFFFFFF);
  put32(b, 20, 100);
  b[24] = 0xAA;
  // This is the last byte of the record. Reserved starts at 24, so byte 1023 must come back as
  // Reserved[999].
  b[1023] = 0x55;
  const JamBaseRecord h = decode_base(std::span(b).first<kBaseHdrSize>());
  EXPECT_EQ(h.Signature, kSignature);
  EXPECT_EQ(h.DateCreated, 1000000000);
  EXPECT_EQ(h.ModCounter, 7);
  EXPECT_EQ(h.ActiveMsgs, 5);
  EXPECT_EQ(h.PasswordCRC, 0xFFFFFFFFu);
  EXPECT_EQ(h.BaseMsgNum, 100);
  EXPECT_EQ(h.Reserved[0], 0xAA);
  EXPECT_EQ(h.Reserved[999], 0x55);
  // The buffer starts as 0x11 rather than zero: a byte that the encoder left unwritten would then
  // differ from b, even inside the zeroed reserved part.
  std::vector<unsigned char> back(kBaseHdrSize, 0x11);
  encode_base(h, std::span(back).first<kBaseHdrSize>());
  EXPECT_EQ(back, b);
}

// The records take exactly their sizes: another buffer does not compile, and
// a short read gives an empty record.
RECORD_SIZE_EXACT(kBaseHdrSize, decode_base(b), encode_base(JamBaseRecord{}, b));
RECORD_SIZE_EXACT(kMsgHdrSize, decode_msghdr(b), encode_msghdr(JamHdrRecord{}, b));
RECORD_SIZE_EXACT(kIdxSize, decode_idx(b), encode_idx(JamIdxRecord{}, b));
RECORD_SIZE_EXACT(kLastReadSize, decode_lastread(b), encode_lastread(LASTREADTYPE{}, b));

TEST(JamBaseHeader, ShortBufferIsRefused) {
  // One byte is missing and the rest are non-zero, so a record filled from the bytes that are
  // there would differ from the default one.
  std::vector<unsigned char> b(kBaseHdrSize - 1, 0x22);
  bytes::ByteReader r(b);
  EXPECT_EQ(decode_base(r.record_at<kBaseHdrSize>(0)), JamBaseRecord());
  EXPECT_FALSE(r.ok());
}

TEST(JamMsgHeader, FieldsAtTheirOffsets) {
  // Nearly all fields get a value of their own, so two fields read from each other's offsets would
  // show up. Keep new values distinct for the same reason.
  std::vector<unsigned char> b(kMsgHdrSize, 0);
  std::memcpy(&b[0], "JAM", 4);
  put16(b, 4, 1);
  put16(b, 6, 0x1234);
  put32(b, 8, 44);
  put32(b, 12, 3);
  put32(b, 16, 0x11111111);
  put32(b, 20, 0x22222222);
  put32(b, 24, 10);
  put32(b, 28, 11);
  put32(b, 32, 12);
  put32(b, 36, 1000000000);
  put32(b, 40, 13);
  put32(b, 44, 14);
  put32(b, 48, 15);
  put32(b, 52, kJamRead | kJamDeleted);
  put32(b, 56, 16);
  put32(b, 60, 4096);
  put32(b, 64, 300);
  put32(b, 68, 0xFFFFFFFF);
  put32(b, 72, 0x00010002);
  const JamHdrRecord h = decode_msghdr(std::span(b).first<kMsgHdrSize>());
  EXPECT_EQ(h.Signature, kSignature);
  EXPECT_EQ(h.Revision, 1);
  EXPECT_EQ(h.ReservedWord, 0x1234);
  EXPECT_EQ(h.SubfieldLen, 44);
  EXPECT_EQ(h.TimesRead, 3u);
  EXPECT_EQ(h.MsgIdCRC, 0x11111111u);
  EXPECT_EQ(h.ReplyCRC, 0x22222222u);
  EXPECT_EQ(h.ReplyTo, 10);
  EXPECT_EQ(h.Reply1st, 11);
  EXPECT_EQ(h.ReplyNext, 12);
  EXPECT_EQ(h.DateWritten, 1000000000);
  EXPECT_EQ(h.DateReceived, 13);
  EXPECT_EQ(h.DateProcessed, 14);
  EXPECT_EQ(h.MsgNum, 15);
  EXPECT_EQ(h.Attribute, kJamRead | kJamDeleted);
  EXPECT_EQ(h.Attribute2, 16u);
  EXPECT_EQ(h.TxtOffset, 4096);
  EXPECT_EQ(h.TxtLen, 300);
  EXPECT_EQ(h.PasswordCRC, 0xFFFFFFFFu);
  EXPECT_EQ(h.Cost, 0x00010002u);
  // Four spare bytes follow the header as a guard. They make back longer than b, so the comparison
  // below runs over the length of b instead of comparing whole vectors.
  std::vector<unsigned char> back(kMsgHdrSize + 4, 0x33);
  encode_msghdr(h, std::span(back).first<kMsgHdrSize>());
  EXPECT_TRUE(std::equal(b.begin(), b.end(), back.begin()));
  EXPECT_EQ(back[kMsgHdrSize], 0x33);  // nothing past the header is touched
}

TEST(JamMsgHeader, ShortHeaderIsAnEmptyMessage) {
  std::vector<unsigned char> b(kMsgHdrSize - 1, 0x44);
  bytes::ByteReader r(b);
  EXPECT_EQ(decode_msghdr(r.record_at<kMsgHdrSize>(0)), JamHdrRecord());
  EXPECT_FALSE(r.ok());
}

TEST(JamIndex, RecordAndUse) {
  std::vector<unsigned char> b(kIdxSize, 0);
  put32(b, 0, 0xCADBBE3D);
  put32(b, 4, 1024);
  const JamIdxRecord r = decode_idx(std::span(b).first<kIdxSize>());
  EXPECT_EQ(r.ToCRC, 0xCADBBE3Du);
  EXPECT_EQ(r.HdrOffset, 1024);
  std::vector<unsigned char> back(kIdxSize, 0);
  encode_idx(r, std::span(back).first<kIdxSize>());
  EXPECT_EQ(back, b);
  // The bytes are the valid record from above; only the stated length is one short. The refusal
  // therefore comes from the length, not from the contents.
  bytes::ByteReader cut(b.data(), kIdxSize - 1);
  EXPECT_EQ(decode_idx(cut.record_at<kIdxSize>(0)), JamIdxRecord());
  EXPECT_FALSE(cut.ok());

  // A record is in use unless one of its two fields has all bits set; either one alone is enough.
  // Zero is an ordinary value in both: offset 0 and CRC 0 each appear in a used row.
  struct Case {
    uint32_t crc;
    int32_t ofs;
    bool used;
  } cases[] = {
      {0x12345678, 0, true},     {0x12345678, 1024, true}, {0xFFFFFFFF, 1024, false},
      {0x12345678, -1, false},   {0xFFFFFFFF, -1, false},  {0, 0x7FFFFFFF, true},
  };
  for (const auto& c : cases) {
    JamIdxRecord x{c.crc, c.ofs};
    EXPECT_EQ(x.in_use(), c.used) << std::hex << c.crc << " " << std::dec << c.ofs;
  }
}

TEST(JamLastRead, FieldsAtTheirOffsets) {
  std::vector<unsigned char> b(kLastReadSize, 0);
  put32(b, 0, 7);
  put32(b, 4, 8);
  put32(b, 8, 150);
  put32(b, 12, 160);
  const LASTREADTYPE r = decode_lastread(std::span(b).first<kLastReadSize>());
  EXPECT_EQ(r, (LASTREADTYPE{7, 8, 150, 160}));
  std::vector<unsigned char> back(kLastReadSize, 0);
  encode_lastread(r, std::span(back).first<kLastReadSize>());
  EXPECT_EQ(back, b);
  bytes::ByteReader cut(b.data(), kLastReadSize - 1);
  EXPECT_EQ(decode_lastread(cut.record_at<kLastReadSize>(0)), LASTREADTYPE());
  EXPECT_FALSE(cut.ok());
}

TEST(JamNameCrc, KnownValuesAndAsciiOnlyCase) {
  EXPECT_EQ(JAMSTRCRC(std::string_view("ABC")), 0xCADBBE3Du);
  EXPECT_EQ(JAMSTRCRC(std::string_view("abc")), 0xCADBBE3Du);
  EXPECT_EQ(JAMSTRCRC(std::string_view("")), 0xFFFFFFFFu);
  // This ties the two functions together: the name is folded to lower case first, and the CRC is
  // then the one STRCRC gives for the lower-case text.
  EXPECT_EQ(JAMSTRCRC(Text("Vasya Pupkin")), crc32fn::STRCRC(Text("vasya pupkin")));
  // Cyrillic letters (CP866 capital and small A, bytes 0x80 and 0xA0) are
  // taken as they are, as unsigned bytes.
  EXPECT_NE(JAMSTRCRC(std::string_view("\x80")), JAMSTRCRC(std::string_view("\xA0")));
  // Only the Z is folded, the high byte before it stays. Neither Z nor z is a hex digit, so the
  // escape ends at 80; a letter from A to F there would be taken into it.
  EXPECT_EQ(JAMSTRCRC(std::string_view("\x80Z")), crc32fn::STRCRC(Text("\x80z")));
}

TEST(JamSubfields, WalkInStoredOrder) {
  std::vector<unsigned char> b;
  sub(b, kSubSenderName, 0, 4, "Vasy");
  sub(b, kSubMsgId, 0x1234, 3, "1:2");
  // An id without a meaning and with no data is still handed to the callback; sorting out kinds is
  // left to subfield_kind.
  sub(b, 0xBEEF, 0, 0, "");
  auto seen = walk(b, static_cast<int32_t>(b.size()));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].lo, kSubSenderName);
  EXPECT_EQ(seen[0].data, "Vasy");
  EXPECT_EQ(seen[1].lo, kSubMsgId);
  EXPECT_EQ(seen[1].data, "1:2");
  EXPECT_EQ(seen[2].lo, 0xBEEF);
  EXPECT_EQ(seen[2].data, "");
  // SubfieldLen decides how many are looked at.
  EXPECT_EQ(walk(b, 12).size(), 1u);
  // The subfields start at 0, 12 and 23. One is visited when its start lies below the length, even
  // if its head reaches past it: 12 stops before the second, 13 admits it whole.
  EXPECT_EQ(walk(b, 13).size(), 2u);
  EXPECT_EQ(walk(b, 0).size(), 0u);
  EXPECT_EQ(walk(b, -5).size(), 0u);
}

TEST(JamSubfields, DamagedLengthsStayInsideTheBytes) {
  {
    // Negative DatLen ends the walk.
    std::vector<unsigned char> b;
    sub(b, kSubSenderName, 0, 2, "ab");
    // The third subfield is intact but must not be reached: with a negative length there is no
    // telling where the next head starts.
    sub(b, kSubReceiverName, 0, -1, "");
    sub(b, kSubSubject, 0, 2, "cd");
    auto seen = walk(b, 4000);
    ASSERT_EQ(seen.size(), 1u);
  }
  {
    // Data running past the bytes is cut where they end; the walk ends.
    std::vector<unsigned char> b;
    sub(b, kSubSubject, 0, 1000, "short");
    auto seen = walk(b, 4000);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].data, "short");
  }
  {
    // A head cut by the end of the bytes is not looked at.
    std::vector<unsigned char> b;
    // This subfield takes nine bytes. The three pushed after it are fewer than the eight of a
    // head, so reading one there would run past the vector.
    sub(b, kSubSubject, 0, 1, "x");
    b.push_back(2);
    b.push_back(0);
    b.push_back(0);
    EXPECT_EQ(walk(b, 4000).size(), 1u);
  }
  {
    // A huge DatLen does not wrap the position.
    std::vector<unsigned char> b;
    // Adding the head and this length gives 8 + 2147483647, which does not fit in 32 signed bits.
    // A wrapped, negative position would still pass a check against the length and point before
    // the buffer.
    sub(b, kSubSubject, 0, 0x7FFFFFFF, "y");
    EXPECT_EQ(walk(b, 0x7FFFFFFF).size(), 1u);
  }
}

TEST(JamSubfields, NoSubfieldStartsAt3999OrLater) {
  std::vector<unsigned char> b;
  // The data is 3983 bytes, which with its head makes 3991. The empty subfield after it then ends
  // at exactly 3999, the full size of b.
  sub(b, kSubFtsKludge, 0, 3991 - 8, std::string(3991 - 8, 'k'));  // next starts at 3991
  sub(b, kSubPid, 0, 0, "");                                       // 3991: looked at
  EXPECT_EQ(walk(b, 4000).size(), 2u);
  std::vector<unsigned char> c;
  sub(c, kSubFtsKludge, 0, 3999 - 8, std::string(3999 - 8, 'k'));  // next starts at 3999
  c.resize(4000, 0);
  EXPECT_EQ(walk(c, 4000).size(), 1u);
}

TEST(JamSubfields, AppendStopsBelow4000Bytes) {
  std::vector<unsigned char> area(kSubfieldArea, 0);
  int32_t len = 0;
  // len is both input and output: it says where the new subfield goes and grows by head plus data,
  // here from 0 to 21.
  ASSERT_TRUE(append_subfield(area.data(), area.size(), len, kSubMsgId, "2:5020/1 1234"));
  EXPECT_EQ(len, 8 + 13);
  EXPECT_EQ(area[0], kSubMsgId);
  EXPECT_EQ(area[2], 0);
  EXPECT_EQ(area[4], 13);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&area[8]), 13), "2:5020/1 1234");
  // Filling up to 3999 bytes in all is allowed; 4000 is not.
  int32_t room = 3999 - len - 8;
  ASSERT_TRUE(append_subfield(area.data(), area.size(), len, kSubFtsKludge, std::string(room, 'x')));
  EXPECT_EQ(len, 3999);
  // Even without data a subfield needs its eight-byte head. A refused append must leave len as it
  // was, or the header would claim bytes that were not written.
  EXPECT_FALSE(append_subfield(area.data(), area.size(), len, kSubPid, ""));
  EXPECT_EQ(len, 3999);
  // Setting len back is enough to reuse the area, as the position comes from len alone. The
  // refusal below keeps it at 3990, so one byte of data then fits: 3990 + 8 + 1 = 3999.
  len = 3991 - 1;
  EXPECT_FALSE(append_subfield(area.data(), area.size(), len, kSubPid, "ab"));  // 3990+8+2 = 4000
  EXPECT_TRUE(append_subfield(area.data(), area.size(), len, kSubPid, "a"));
}

// Each row pairs an id with what is done with it, its size cap and the text put before it. Ids 10,
// 2004 and 0xFFFF show that an id without a use gives Ignore with cap 0, not an error. Id 2000 is
// a kludge with no prefix.
TEST(JamSubfields, KindTable) {
  struct Case {
    uint16_t lo;
    SubAction action;
    uint16_t cap;
    const char* prefix;
  } cases[] = {
      {0, SubAction::OrigAddr, 128, ""},        {1, SubAction::DestAddr, 128, ""},
      {2, SubAction::From, 65, ""},             {3, SubAction::To, 65, ""},
      {4, SubAction::Kludge, 240, "MSGID: "},   {5, SubAction::Kludge, 240, "REPLY: "},
      {6, SubAction::Subject, 100, ""},         {7, SubAction::Kludge, 240, "PID: "},
      {8, SubAction::Kludge, 240, "Via "},      {9, SubAction::FileSubject, 100, ""},
      {10, SubAction::Ignore, 0, ""},           {11, SubAction::FreqSubject, 100, ""},
      {2000, SubAction::Kludge, 240, ""},       {2001, SubAction::Kludge, 240, "SEEN-BY: "},
      {2002, SubAction::Kludge, 240, "PATH: "}, {2003, SubAction::Kludge, 240, "FLAGS: "},
      {2004, SubAction::Ignore, 0, ""},         {0xFFFF, SubAction::Ignore, 0, ""},
  };
  for (const auto& c : cases) {
    SubKind k = subfield_kind(c.lo);
    EXPECT_EQ(k.action, c.action) << c.lo;
    EXPECT_EQ(k.cap, c.cap) << c.lo;
    EXPECT_EQ(k.prefix, c.prefix) << c.lo;
  }
}

}  // namespace
