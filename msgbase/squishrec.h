// The records of a Squish message base: the base header at the start of the
// .SQD, the frame header and message header of every frame, and the index
// records of the .SQI. All numbers are little-endian and the records are
// packed; each record is decoded and encoded field by field at its named
// offsets, over memory only (the files are the object's business).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/text.h"
#include "helpers/qzglobt.h"

namespace norvo::squishrec {

using qzglobt::ADDRTYPE;

// ------------------------------------------------------------ sizes
constexpr std::size_t kBaseHdrSize = 256;  // the base header this program creates
constexpr std::size_t kBaseHdrMax = 356;   // the longest base header accepted
constexpr std::size_t kFrameHdrSize = 28;
constexpr std::size_t kMsgHdrSize = 238;
constexpr std::size_t kIdxSize = 12;

constexpr uint32_t kFrameId = 0xAFAE4453;
constexpr uint16_t kFrameMessage = 0;
constexpr uint16_t kFrameFree = 1;

// ------------------------------------------------------- base header
namespace base_off {
constexpr std::size_t Len = 0;
constexpr std::size_t Rsvd1 = 2;
constexpr std::size_t NumMsg = 4;
constexpr std::size_t HighMsg = 8;
constexpr std::size_t SkipMsg = 12;
constexpr std::size_t HighWater = 16;
constexpr std::size_t Uid = 20;
constexpr std::size_t Base = 24;
constexpr std::size_t BeginFrame = 104;
constexpr std::size_t LastFrame = 108;
constexpr std::size_t FreeFrame = 112;
constexpr std::size_t LastFreeFrame = 116;
constexpr std::size_t EndFrame = 120;
constexpr std::size_t MaxMsg = 124;
constexpr std::size_t KeepDays = 128;
constexpr std::size_t SzSqHdr = 130;
constexpr std::size_t Rsvd2 = 132;
constexpr std::size_t End = 256;
}  // namespace base_off
constexpr std::size_t kBaseNameSize = 80;
constexpr std::size_t kBaseRsvd2Size = 124;
static_assert(base_off::Base + kBaseNameSize == base_off::BeginFrame);
static_assert(base_off::Rsvd2 + kBaseRsvd2Size == base_off::End);
static_assert(base_off::End == kBaseHdrSize);

struct SQBASETYPE {
  uint16_t Len = 0;
  uint16_t Rsvd1 = 0;
  uint32_t NumMsg = 0;
  uint32_t HighMsg = 0;
  uint32_t SkipMsg = 0;
  uint32_t HighWater = 0;
  uint32_t Uid = 0;
  std::array<uint8_t, kBaseNameSize> Base{};
  uint32_t BeginFrame = 0;
  uint32_t LastFrame = 0;
  uint32_t FreeFrame = 0;
  uint32_t LastFreeFrame = 0;
  uint32_t EndFrame = 0;
  uint32_t MaxMsg = 0;
  uint16_t KeepDays = 0;
  uint16_t SzSqHdr = 0;
  std::array<uint8_t, kBaseRsvd2Size> Rsvd2{};
};

// The 256 bytes of the fields (a longer header keeps its further bytes
// apart).
SQBASETYPE decode_base(bytes::Record<kBaseHdrSize> in);
void encode_base(const SQBASETYPE& in, bytes::RecordOut<kBaseHdrSize> out);

// ------------------------------------------------------ frame header
namespace frame_off {
constexpr std::size_t Id = 0;
constexpr std::size_t NextFrame = 4;
constexpr std::size_t PrevFrame = 8;
constexpr std::size_t FrameLength = 12;
constexpr std::size_t MsgLength = 16;
constexpr std::size_t ControlLength = 20;
constexpr std::size_t FrameType = 24;
constexpr std::size_t Rsvd = 26;
constexpr std::size_t End = 28;
}  // namespace frame_off
static_assert(frame_off::End == kFrameHdrSize);

struct SQFRAMEHDRTYPE {
  uint32_t Id = 0;
  uint32_t NextFrame = 0;
  uint32_t PrevFrame = 0;
  uint32_t FrameLength = 0;
  uint32_t MsgLength = 0;
  uint32_t ControlLength = 0;
  uint16_t FrameType = 0;
  uint16_t Rsvd = 0;
  friend bool operator==(const SQFRAMEHDRTYPE&, const SQFRAMEHDRTYPE&) = default;
};

SQFRAMEHDRTYPE decode_frame(bytes::Record<kFrameHdrSize> in);
void encode_frame(const SQFRAMEHDRTYPE& in, bytes::RecordOut<kFrameHdrSize> out);

// ---------------------------------------------------- message header
namespace msg_off {
constexpr std::size_t Attr = 0;
constexpr std::size_t From = 4;
constexpr std::size_t To = 40;
constexpr std::size_t Subj = 76;
constexpr std::size_t Orig = 148;
constexpr std::size_t Dest = 156;
constexpr std::size_t DateWritten = 164;
constexpr std::size_t DateArrived = 168;
constexpr std::size_t UtcOfs = 172;
constexpr std::size_t ReplyTo = 174;
constexpr std::size_t Replies = 178;
constexpr std::size_t FtscDate = 218;
constexpr std::size_t End = 238;
}  // namespace msg_off
constexpr std::size_t kNameSize = 36;
constexpr std::size_t kSubjSize = 72;
constexpr std::size_t kAddrSize = 8;
constexpr std::size_t kReplies = 10;
constexpr std::size_t kFtscDateSize = 20;
static_assert(msg_off::From + kNameSize == msg_off::To);
static_assert(msg_off::To + kNameSize == msg_off::Subj);
static_assert(msg_off::Subj + kSubjSize == msg_off::Orig);
static_assert(msg_off::Orig + kAddrSize == msg_off::Dest);
static_assert(msg_off::Replies + 4 * kReplies == msg_off::FtscDate);
static_assert(msg_off::FtscDate + kFtscDateSize == msg_off::End);
static_assert(msg_off::End == kMsgHdrSize);

// Attribute bits of Attr.
constexpr uint32_t kSqPrivate = 0x00000001;
constexpr uint32_t kSqCrash = 0x00000002;
constexpr uint32_t kSqRead = 0x00000004;  // received
constexpr uint32_t kSqSent = 0x00000008;
constexpr uint32_t kSqFile = 0x00000010;
constexpr uint32_t kSqKill = 0x00000080;
constexpr uint32_t kSqLocal = 0x00000100;
constexpr uint32_t kSqFileRequest = 0x00000800;
constexpr uint32_t kSqReceiptRequest = 0x00001000;
constexpr uint32_t kSqReturnReceipt = 0x00002000;
constexpr uint32_t kSqAuditRequest = 0x00004000;
constexpr uint32_t kSqScanned = 0x00010000;

struct SQMSGHDRTYPE {
  uint32_t Attr = 0;
  std::array<uint8_t, kNameSize> From{};
  std::array<uint8_t, kNameSize> To{};
  std::array<uint8_t, kSubjSize> Subj{};
  ADDRTYPE Orig;
  ADDRTYPE Dest;
  uint32_t DateWritten = 0;
  uint32_t DateArrived = 0;
  int16_t UtcOfs = 0;
  uint32_t ReplyTo = 0;
  std::array<uint32_t, kReplies> Replies{};
  std::array<uint8_t, kFtscDateSize> FtscDate{};
};

SQMSGHDRTYPE decode_msghdr(bytes::Record<kMsgHdrSize> in);
void encode_msghdr(const SQMSGHDRTYPE& in, bytes::RecordOut<kMsgHdrSize> out);

// ------------------------------------------------------ index record
namespace idx_off {
constexpr std::size_t Ofs = 0;
constexpr std::size_t UMsgId = 4;
constexpr std::size_t Hash = 8;
constexpr std::size_t End = 12;
}  // namespace idx_off
static_assert(idx_off::End == kIdxSize);

struct SQIDXTYPE {
  uint32_t Ofs = 0;
  uint32_t UMsgId = 0;
  uint32_t Hash = 0;
  friend bool operator==(const SQIDXTYPE&, const SQIDXTYPE&) = default;
};

SQIDXTYPE decode_idx(bytes::Record<kIdxSize> in);
void encode_idx(const SQIDXTYPE& in, bytes::RecordOut<kIdxSize> out);

// ----------------------------------------------------------- helpers
// Text of a NUL-terminated field: up to its first NUL, at most `max` bytes.
Text field_text(const uint8_t* field, std::size_t size, std::size_t max);
// Writes at most `max` bytes of the text and a NUL into the field (at most
// max + 1 bytes are written; the rest keeps what it held).
void set_field_text(uint8_t* field, std::size_t size, std::size_t max, std::string_view s);

// A stamp (date word, then time word) from the packed DOS date-time and
// back: the two 16-bit halves exchanged.
constexpr uint32_t swap_halves(uint32_t v) { return (v << 16) | (v >> 16); }

// The Squish name hash over the bytes of a name, A-Z lower-cased first; the
// high nibble is or-ed back into the low bits and kept, the result has 31
// bits. An empty name gives 0.
uint32_t hash_name(std::string_view name);

}  // namespace norvo::squishrec
