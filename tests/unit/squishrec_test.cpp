// Squish record codecs: every field at its offset, round trips, short
// buffers, and the name hash.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "byte_packers.h"
#include "msgbase/squishrec.h"
#include "record_size.h"

using namespace norvo;
using namespace norvo::squishrec;

namespace {

using byte_packers::put16;
using byte_packers::put32;


// The raw bytes are placed by hand at literal offsets, so the decoder is held to the file layout
// and not merely to its own encoder. Nearly every field gets a different value, so two fields read
// from each other's place show up.
TEST(SquishBaseHeader, FieldsAtTheirOffsets) {
  std::vector<unsigned char> b(kBaseHdrSize, 0);
  put16(b, 0, 256);
  put16(b, 2, 0xBEEF);
  put32(b, 4, 3);
  put32(b, 8, 4);
  put32(b, 12, 5);
  put32(b, 16, 6);
  put32(b, 20, 7);
  // Twelve characters into the 80 bytes from 24 to 103; the zeros already in the buffer end the
  // text.
  std::memcpy(&b[24], "C:\\MAIL\\BASE", 12);
  put32(b, 104, 0x100);
  put32(b, 108, 0x200);
  put32(b, 112, 0x300);
  put32(b, 116, 0x400);
  put32(b, 120, 0x500);
  put32(b, 124, 100);
  put16(b, 128, 30);
  put16(b, 130, 28);
  // The first and last reserved bytes are marked: Rsvd2 starts at 132, so its index 123 is byte
  // 132 + 123 = 255, the end of the record.
  b[132] = 0xAA;
  b[255] = 0x55;
  SQBASETYPE h = decode_base(std::span(b).first<kBaseHdrSize>());
  EXPECT_EQ(h.Len, 256);
  EXPECT_EQ(h.Rsvd1, 0xBEEF);
  EXPECT_EQ(h.NumMsg, 3u);
  EXPECT_EQ(h.HighMsg, 4u);
  EXPECT_EQ(h.SkipMsg, 5u);
  EXPECT_EQ(h.HighWater, 6u);
  EXPECT_EQ(h.Uid, 7u);
  EXPECT_EQ(field_text(h.Base.data(), h.Base.size(), 80), Text("C:\\MAIL\\BASE"));
  EXPECT_EQ(h.BeginFrame, 0x100u);
  EXPECT_EQ(h.LastFrame, 0x200u);
  EXPECT_EQ(h.FreeFrame, 0x300u);
  EXPECT_EQ(h.LastFreeFrame, 0x400u);
  EXPECT_EQ(h.EndFrame, 0x500u);
  EXPECT_EQ(h.MaxMsg, 100u);
  EXPECT_EQ(h.KeepDays, 30);
  EXPECT_EQ(h.SzSqHdr, 28);
  EXPECT_EQ(h.Rsvd2[0], 0xAA);
  EXPECT_EQ(h.Rsvd2[123], 0x55);

  // Encoding gives the same bytes back and leaves bytes beyond 256 alone.
  std::vector<unsigned char> out(kBaseHdrMax, 0xEE);
  encode_base(h, std::span(out).first<kBaseHdrSize>());
  // The reserved bytes were set to nonzero values above, so an encoder that dropped them instead
  // of carrying them over would fail here.
  EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 256), b);
  for (std::size_t i = 256; i < kBaseHdrMax; ++i) EXPECT_EQ(out[i], 0xEE) << i;
}

// The records take buffers of exactly their sizes (the base header its 256
// bytes): any other does not compile, and a short read gives no header at
// all.
RECORD_SIZE_EXACT(kBaseHdrSize, decode_base(b), encode_base(SQBASETYPE{}, b));
RECORD_SIZE_EXACT(kFrameHdrSize, decode_frame(b), encode_frame(SQFRAMEHDRTYPE{}, b));
RECORD_SIZE_EXACT(kMsgHdrSize, decode_msghdr(b), encode_msghdr(SQMSGHDRTYPE{}, b));
RECORD_SIZE_EXACT(kIdxSize, decode_idx(b), encode_idx(SQIDXTYPE{}, b));

// Len and NumMsg lie wholly within these 10 bytes, yet both must come back as 0: a record is read
// whole or not at all. The fixture's base_of differs, since it keeps the fields a short file
// holds.
TEST(SquishBaseHeader, ShortBufferGivesNoHeader) {
  std::vector<unsigned char> b(10, 0);
  put16(b, 0, 99);
  put32(b, 4, 12);
  bytes::ByteReader r(b);
  const SQBASETYPE h = decode_base(r.record_at<kBaseHdrSize>(0));
  // An all-zero header looks the same as a failed read, so only ok() tells the two apart.
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(h.Len, 0);
  EXPECT_EQ(h.NumMsg, 0u);
  EXPECT_EQ(h.EndFrame, 0u);
}

TEST(SquishFrameHeader, RoundTripAndOffsets) {
  SQFRAMEHDRTYPE f;
  f.Id = kFrameId;
  f.NextFrame = 0x11223344;
  f.PrevFrame = 0x55667788;
  f.FrameLength = 300;
  f.MsgLength = 250;
  f.ControlLength = 12;
  f.FrameType = kFrameFree;
  f.Rsvd = 0x0102;
  unsigned char b[kFrameHdrSize];
  encode_frame(f, b);
  // Written out by hand, low byte first: 300 is 0x012C and gives 2C 01. A round trip alone would
  // miss an offset that encoder and decoder both had wrong.
  const unsigned char expect[kFrameHdrSize] = {0x53, 0x44, 0xAE, 0xAF, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77,
                                               0x66, 0x55, 0x2C, 0x01, 0,    0,    0xFA, 0,    0,    0,
                                               12,   0,    0,    0,    1,    0,    0x02, 0x01};
  EXPECT_EQ(std::memcmp(b, expect, sizeof b), 0);
  EXPECT_EQ(decode_frame(b), f);
  // One byte short, 27 of 28, is enough to get the default record.
  bytes::ByteReader cut(b, kFrameHdrSize - 1);
  EXPECT_EQ(decode_frame(cut.record_at<kFrameHdrSize>(0)), SQFRAMEHDRTYPE());
  EXPECT_FALSE(cut.ok());
}

TEST(SquishMessageHeader, RoundTripAndOffsets) {
  std::vector<unsigned char> b(kMsgHdrSize, 0);
  put32(b, 0, kSqRead | kSqLocal | kSqScanned);
  std::memcpy(&b[4], "Area Keeper", 11);
  std::memcpy(&b[40], "All", 3);
  // Bytes 76 to 147 are all text, with no room for a NUL; the zone follows directly at 148.
  std::memset(&b[76], 'S', 72);  // a subject that fills its field
  put16(b, 148, 2);
  put16(b, 150, 5020);
  put16(b, 152, 1);
  put16(b, 154, 7);
  put16(b, 156, 2);
  put16(b, 158, 5020);
  put16(b, 160, 100);
  put16(b, 162, 0);
  put32(b, 164, 0x11112222);
  put32(b, 168, 0x33334444);
  // The offset is signed: 0xFFC4 is 65476, and 65476 - 65536 = -60.
  put16(b, 172, 0xFFC4);  // -60
  put32(b, 174, 41);
  put32(b, 178, 42);
  // The last of ten reply numbers: 178 + 9 * 4 = 214.
  put32(b, 214, 51);
  std::memcpy(&b[218], "05 Mar 26  09:07:04", 19);
  SQMSGHDRTYPE h = decode_msghdr(std::span(b).first<kMsgHdrSize>());
  EXPECT_EQ(h.Attr, kSqRead | kSqLocal | kSqScanned);
  EXPECT_EQ(field_text(h.From.data(), h.From.size(), 35), Text("Area Keeper"));
  EXPECT_EQ(field_text(h.To.data(), h.To.size(), 35), Text("All"));
  EXPECT_EQ(field_text(h.Subj.data(), h.Subj.size(), 72), Text(std::string(72, 'S')));
  EXPECT_EQ(h.Orig.Zone, 2);
  EXPECT_EQ(h.Orig.Net, 5020);
  EXPECT_EQ(h.Orig.Node, 1);
  EXPECT_EQ(h.Orig.Point, 7);
  EXPECT_EQ(h.Dest.Node, 100);
  // The stamp comes back as stored; decoding does not exchange its halves, which would give
  // 0x22221111.
  EXPECT_EQ(h.DateWritten, 0x11112222u);
  EXPECT_EQ(h.DateArrived, 0x33334444u);
  EXPECT_EQ(h.UtcOfs, -60);
  EXPECT_EQ(h.ReplyTo, 41u);
  EXPECT_EQ(h.Replies[0], 42u);
  EXPECT_EQ(h.Replies[9], 51u);
  EXPECT_EQ(field_text(h.FtscDate.data(), h.FtscDate.size(), 20), Text("05 Mar 26  09:07:04"));

  // Filled with 0xEE so that a byte the encoder skips differs from the source record.
  std::vector<unsigned char> out(kMsgHdrSize, 0xEE);
  encode_msghdr(h, std::span(out).first<kMsgHdrSize>());
  EXPECT_EQ(out, b);
  bytes::ByteReader cut(b.data(), kMsgHdrSize - 1);
  decode_msghdr(cut.record_at<kMsgHdrSize>(0));
  EXPECT_FALSE(cut.ok());
}

TEST(SquishIndex, RoundTrip) {
  SQIDXTYPE i{0x100, 7, 0x7B0A60};
  unsigned char b[kIdxSize];
  encode_idx(i, b);
  const unsigned char expect[kIdxSize] = {0, 1, 0, 0, 7, 0, 0, 0, 0x60, 0x0A, 0x7B, 0};
  EXPECT_EQ(std::memcmp(b, expect, sizeof b), 0);
  EXPECT_EQ(decode_idx(b), i);
  bytes::ByteReader cut(b, 11);
  EXPECT_EQ(decode_idx(cut.record_at<kIdxSize>(0)), SQIDXTYPE());
  EXPECT_FALSE(cut.ok());
}

TEST(SquishFields, TextUpToNulAndSettersWriteOnlyTheirBytes) {
  std::array<uint8_t, kNameSize> f;
  f.fill('x');
  // The limit of 34 counts text without its NUL. "Bob" takes bytes 0 to 2 and the NUL byte 3.
  set_field_text(f.data(), f.size(), 34, "Bob");
  EXPECT_EQ(f[3], 0);
  EXPECT_EQ(f[4], 'x');  // the rest of the field keeps what it held
  EXPECT_EQ(field_text(f.data(), f.size(), 35), Text("Bob"));
  // Fifty characters are cut to 34, bytes 0 to 33, and the NUL lands on byte 34.
  set_field_text(f.data(), f.size(), 34, std::string(50, 'n'));
  EXPECT_EQ(f[33], 'n');
  EXPECT_EQ(f[34], 0);
  EXPECT_EQ(f[35], 'x');
  // Without a NUL the field's first `max` bytes are the text.
  f.fill('q');
  EXPECT_EQ(field_text(f.data(), f.size(), 35).size(), 35u);
}

// The exchange is its own inverse, so the same function serves for reading and for writing a
// stamp.
TEST(SquishStamp, HalvesExchanged) {
  EXPECT_EQ(swap_halves(0x12345678u), 0x56781234u);
  EXPECT_EQ(swap_halves(swap_halves(0xCAFEBABEu)), 0xCAFEBABEu);
}

TEST(SquishHash, PublishedValues) {
  // While the value is small, each character adds to 16 times the hash so far: "AB" gives 0x61,
  // then 0x610 + 0x62 = 0x672. For the bytes 80 8D A0 it runs 0x80, 0x88D, 0x8970; signed
  // characters would break that sum.
  struct Case {
    std::string name;
    uint32_t hash;
  } cases[] = {
      {"", 0},
      {"a", 0x61},
      {"AB", 0x672},  // upper case hashes as lower case
      {"Sysop", 0x7B0A60},
      {"sysop", 0x7B0A60},
      {"All", 0x682C},
      // Long names reach the high nibble, which is or-ed back and kept.
      {"Area Keeper", 0x377BCFF2},
      {"abcdefghijklmnopqrstuvwxyz012345678", 0x456FFFE8},
      // Bytes above 127 count as unsigned; Cyrillic letters are not lowered.
      {"\x80\x8D\xA0", 0x8970},
      {"\x91\xA8\xE1\xAE\xAF", 0x9C6C8F},
  };
  for (const Case& c : cases) EXPECT_EQ(hash_name(c.name), c.hash) << c.name;
}

}  // namespace
