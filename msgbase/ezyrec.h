// The records and file names of an Ezycom message base: the message header
// of an area's header file, the entries of the base's shared files
// MsgFast.Bbs, MsgExprt.Bbs and MsgCount.Bbs, and the place of an area's
// word in a LastComb.Bbs record. All numbers are little-endian and the
// records packed; each record is decoded and encoded field by field at its
// named offsets, over memory only (the files are the object's business).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/text.h"
#include "helpers/qzglobt.h"
#include "msgbase/pfield.h"

namespace norvo::ezyrec {

using qzglobt::ADDRTYPE;

// ------------------------------------------------------------ sizes
constexpr std::size_t kHdrSize = 186;
constexpr std::size_t kFastSize = 8;
constexpr std::size_t kExprtFileSize = 1024;  // one byte per area
constexpr std::size_t kCountFileSize = 2048;  // one 16-bit count per area
constexpr std::size_t kCountSize = 2;

constexpr int kMaxArea = 999;           // areas 1..999 have names of their own
constexpr std::size_t kTextMax = 16000;  // text bytes read of one message
constexpr std::size_t kNameCap = 35;
constexpr std::size_t kSubjCap = 72;

// ------------------------------------------------------ message header
namespace hdr_off {
constexpr std::size_t ReplyTo = 0;
constexpr std::size_t SeeAlso = 2;
constexpr std::size_t TxtStart = 4;
constexpr std::size_t TxtLen = 8;
constexpr std::size_t Dest = 12;  // zone, net, node, point
constexpr std::size_t Orig = 20;
constexpr std::size_t Cost = 28;
constexpr std::size_t MsgAttr = 30;
constexpr std::size_t NetAttr = 31;
constexpr std::size_t ExtAttr = 32;
constexpr std::size_t PostDate = 33;
constexpr std::size_t RecvDate = 37;
constexpr std::size_t WhoTo = 41;     // 1 + 35
constexpr std::size_t WhoFrom = 77;   // 1 + 35
constexpr std::size_t Subject = 113;  // 1 + 72
constexpr std::size_t End = 186;
}  // namespace hdr_off
constexpr std::size_t kAddrSize = 8;
static_assert(hdr_off::Dest + kAddrSize == hdr_off::Orig);
static_assert(hdr_off::Orig + kAddrSize == hdr_off::Cost);
static_assert(hdr_off::RecvDate + 4 == hdr_off::WhoTo);
static_assert(hdr_off::WhoTo + 1 + kNameCap == hdr_off::WhoFrom);
static_assert(hdr_off::WhoFrom + 1 + kNameCap == hdr_off::Subject);
static_assert(hdr_off::Subject + 1 + kSubjCap == hdr_off::End);
static_assert(hdr_off::End == kHdrSize);

// MsgAttr bits.
constexpr uint8_t kAttrDeleted = 0x01;
constexpr uint8_t kAttrNetPending = 0x02;   // netmail to be sent
constexpr uint8_t kAttrPrivate = 0x08;
constexpr uint8_t kAttrReceived = 0x10;
constexpr uint8_t kAttrEchoPending = 0x20;  // echomail to be exported
constexpr uint8_t kAttrLocal = 0x40;
// NetAttr bits (the format has no audit-request bit).
constexpr uint8_t kNetKillSent = 0x01;
constexpr uint8_t kNetSent = 0x02;
constexpr uint8_t kNetFileAttach = 0x04;
constexpr uint8_t kNetCrash = 0x08;
constexpr uint8_t kNetFileReq = 0x10;
constexpr uint8_t kNetReqReceipt = 0x20;
constexpr uint8_t kNetRetReceipt = 0x80;

struct EzyHdrRecord {
  uint16_t ReplyTo = 0;
  uint16_t SeeAlso = 0;
  int32_t TxtStart = 0;
  int32_t TxtLen = 0;
  ADDRTYPE Dest;
  ADDRTYPE Orig;
  uint16_t Cost = 0;
  uint8_t MsgAttr = 0;
  uint8_t NetAttr = 0;
  uint8_t ExtAttr = 0;
  uint32_t PostDate = 0;  // packed DOS date-time
  uint32_t RecvDate = 0;
  pfield::PField<kNameCap> WhoTo{};
  pfield::PField<kNameCap> WhoFrom{};
  pfield::PField<kSubjCap> Subject{};
};

// The 186 bytes of a message header.
EzyHdrRecord decode_hdr(bytes::Record<kHdrSize> in);
void encode_hdr(const EzyHdrRecord& in, bytes::RecordOut<kHdrSize> out);

// ------------------------------------------------------- MsgFast.Bbs
namespace fast_off {
constexpr std::size_t NameCrc = 0;
constexpr std::size_t Area = 4;
constexpr std::size_t MsgNum = 6;
constexpr std::size_t End = 8;
}  // namespace fast_off
static_assert(fast_off::End == kFastSize);

struct MsgFastRecord {
  uint32_t NameCrc = 0;  // CRC register of the upper-cased addressee
  uint16_t Area = 0;
  uint16_t MsgNum = 0;   // low 16 bits of the message number
};

MsgFastRecord decode_fast(bytes::Record<kFastSize> in);
void encode_fast(const MsgFastRecord& in, bytes::RecordOut<kFastSize> out);

// ------------------------------------------ MsgExprt.Bbs, MsgCount.Bbs
// Byte offsets of area n (1..1024) in the two files.
constexpr uint32_t exprt_offset(int area) { return static_cast<uint32_t>(area - 1); }
constexpr uint32_t count_offset(int area) { return 2u * static_cast<uint32_t>(area - 1); }

// ------------------------------------------------------- LastComb.Bbs
// Index of area n's word within a user's record: areas are grouped by 16,
// each group taking 17 words whose first belongs to no area.
constexpr uint32_t lastcomb_word(int area) {
  return static_cast<uint32_t>(area) + static_cast<uint32_t>(area - 1) / 16u;
}
// Byte offset of area n's word of user u in a file of records of recsize
// bytes.
constexpr uint64_t lastcomb_offset(uint32_t user, uint16_t recsize, int area) {
  return static_cast<uint64_t>(user) * recsize + 2u * static_cast<uint64_t>(lastcomb_word(area));
}

// ------------------------------------------------------- file names
// Directory of area n below the base directory: "AREA" + ((n - 1) div 100
// + 1), the division truncating toward zero (area 0 gives 1).
std::string area_dir_name(int area);
// "MsgH" + nnn + ".BBS" and "MsgT" + nnn + ".BBS", nnn the area padded
// with zeros to three digits.
std::string header_file_name(int area);
std::string text_file_name(int area);

}  // namespace norvo::ezyrec
