// The records of a JAM message base: the base header at the start of the
// .JHR, the message header that each index record points at, the subfields
// behind it, the index records of the .JDX and the last-read records of the
// .JLR. All numbers are little-endian and every record is packed; each one is
// decoded and encoded field by field at its named offsets, over memory only
// (the files are the object's business). Also the name CRC and the table of
// subfield kinds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/text.h"

namespace norvo::jamrec {

// ------------------------------------------------------------ sizes
constexpr std::size_t kBaseHdrSize = 1024;
constexpr std::size_t kMsgHdrSize = 76;
constexpr std::size_t kSubfieldHeadSize = 8;
constexpr std::size_t kIdxSize = 8;
constexpr std::size_t kLastReadSize = 16;

// The subfield area the object keeps behind a header: a header read takes
// at most kMsgHdrSize + kSubfieldArea bytes, and subfields are looked at
// only while their start lies below kSubfieldWalkEnd.
constexpr std::size_t kSubfieldArea = 4000;
constexpr std::size_t kSubfieldWalkEnd = 3999;
constexpr std::size_t kHdrReadSize = kMsgHdrSize + kSubfieldArea;

// ------------------------------------------------------- base header
namespace base_off {
constexpr std::size_t Signature = 0;
constexpr std::size_t DateCreated = 4;
constexpr std::size_t ModCounter = 8;
constexpr std::size_t ActiveMsgs = 12;
constexpr std::size_t PasswordCRC = 16;
constexpr std::size_t BaseMsgNum = 20;
constexpr std::size_t Reserved = 24;
constexpr std::size_t End = 1024;
}  // namespace base_off
constexpr std::size_t kSignatureSize = 4;
constexpr std::size_t kBaseReservedSize = 1000;
static_assert(base_off::Signature + kSignatureSize == base_off::DateCreated);
static_assert(base_off::Reserved + kBaseReservedSize == base_off::End);
static_assert(base_off::End == kBaseHdrSize);

// "JAM" and a zero byte.
constexpr std::array<uint8_t, kSignatureSize> kSignature{'J', 'A', 'M', 0};

struct JamBaseRecord {
  std::array<uint8_t, kSignatureSize> Signature{};
  int32_t DateCreated = 0;
  int32_t ModCounter = 0;
  int32_t ActiveMsgs = 0;
  uint32_t PasswordCRC = 0;
  int32_t BaseMsgNum = 0;
  std::array<uint8_t, kBaseReservedSize> Reserved{};
  friend bool operator==(const JamBaseRecord&, const JamBaseRecord&) = default;
};

// The 1024 bytes of the base header.
JamBaseRecord decode_base(bytes::Record<kBaseHdrSize> in);
void encode_base(const JamBaseRecord& in, bytes::RecordOut<kBaseHdrSize> out);

// ---------------------------------------------------- message header
namespace msg_off {
constexpr std::size_t Signature = 0;
constexpr std::size_t Revision = 4;
constexpr std::size_t ReservedWord = 6;
constexpr std::size_t SubfieldLen = 8;
constexpr std::size_t TimesRead = 12;
constexpr std::size_t MsgIdCRC = 16;
constexpr std::size_t ReplyCRC = 20;
constexpr std::size_t ReplyTo = 24;
constexpr std::size_t Reply1st = 28;
constexpr std::size_t ReplyNext = 32;
constexpr std::size_t DateWritten = 36;
constexpr std::size_t DateReceived = 40;
constexpr std::size_t DateProcessed = 44;
constexpr std::size_t MsgNum = 48;
constexpr std::size_t Attribute = 52;
constexpr std::size_t Attribute2 = 56;
constexpr std::size_t TxtOffset = 60;
constexpr std::size_t TxtLen = 64;
constexpr std::size_t PasswordCRC = 68;
constexpr std::size_t Cost = 72;
constexpr std::size_t End = 76;
}  // namespace msg_off
static_assert(msg_off::Signature + kSignatureSize == msg_off::Revision);
static_assert(msg_off::End == kMsgHdrSize);

// Attribute bits.
constexpr uint32_t kJamLocal = 0x00000001;
constexpr uint32_t kJamPrivate = 0x00000004;
constexpr uint32_t kJamRead = 0x00000008;  // received
constexpr uint32_t kJamSent = 0x00000010;
constexpr uint32_t kJamKillSent = 0x00000020;
constexpr uint32_t kJamCrash = 0x00000100;
constexpr uint32_t kJamFileRequest = 0x00001000;
constexpr uint32_t kJamFileAttach = 0x00002000;
constexpr uint32_t kJamReceiptReq = 0x00010000;
constexpr uint32_t kJamAuditReq = 0x00020000;
constexpr uint32_t kJamTypeLocal = 0x00800000;
constexpr uint32_t kJamTypeEcho = 0x01000000;
constexpr uint32_t kJamTypeNet = 0x02000000;
constexpr uint32_t kJamDeleted = 0x80000000;

struct JamHdrRecord {
  std::array<uint8_t, kSignatureSize> Signature{};
  uint16_t Revision = 0;
  uint16_t ReservedWord = 0;
  int32_t SubfieldLen = 0;
  uint32_t TimesRead = 0;
  uint32_t MsgIdCRC = 0;
  uint32_t ReplyCRC = 0;
  int32_t ReplyTo = 0;
  int32_t Reply1st = 0;
  int32_t ReplyNext = 0;
  int32_t DateWritten = 0;
  int32_t DateReceived = 0;
  int32_t DateProcessed = 0;
  int32_t MsgNum = 0;
  uint32_t Attribute = 0;
  uint32_t Attribute2 = 0;
  int32_t TxtOffset = 0;
  int32_t TxtLen = 0;
  uint32_t PasswordCRC = 0;
  uint32_t Cost = 0;
  friend bool operator==(const JamHdrRecord&, const JamHdrRecord&) = default;
};

// The 76 bytes of a message header (its subfields follow them).
JamHdrRecord decode_msghdr(bytes::Record<kMsgHdrSize> in);
void encode_msghdr(const JamHdrRecord& in, bytes::RecordOut<kMsgHdrSize> out);

// -------------------------------------------------------- subfields
namespace sub_off {
constexpr std::size_t LoID = 0;
constexpr std::size_t HiID = 2;
constexpr std::size_t DatLen = 4;
constexpr std::size_t Data = 8;
}  // namespace sub_off
static_assert(sub_off::Data == kSubfieldHeadSize);

// Subfield kinds (LoID).
constexpr uint16_t kSubOAddress = 0;
constexpr uint16_t kSubDAddress = 1;
constexpr uint16_t kSubSenderName = 2;
constexpr uint16_t kSubReceiverName = 3;
constexpr uint16_t kSubMsgId = 4;
constexpr uint16_t kSubReplyId = 5;
constexpr uint16_t kSubSubject = 6;
constexpr uint16_t kSubPid = 7;
constexpr uint16_t kSubTrace = 8;
constexpr uint16_t kSubEnclosedFile = 9;
constexpr uint16_t kSubEnclosedFreq = 11;
constexpr uint16_t kSubFtsKludge = 2000;
constexpr uint16_t kSubSeenBy2D = 2001;
constexpr uint16_t kSubPath2D = 2002;
constexpr uint16_t kSubFlags = 2003;

// One subfield as the walk hands it out: its identifier and the data bytes
// that lie inside the bytes given (never more than DatLen).
struct Subfield {
  uint16_t LoID = 0;
  uint16_t HiID = 0;
  int32_t DatLen = 0;
  std::string_view data;
};

// Walks the subfields stored in `area` (the bytes read behind a header, at
// most kSubfieldArea of them) in their order, calling f(const Subfield&)
// for each. A subfield is looked at while its start lies below both
// `subfield_len` and kSubfieldWalkEnd; the walk ends at a head that does not
// lie whole inside the bytes given and at a negative DatLen, and the data is
// cut where the bytes end. Returns the number of subfields handed out.
template <class F>
std::size_t walk_subfields(const unsigned char* area, std::size_t size, int32_t subfield_len, F&& f);

// Walks all `size` bytes of subfields (the whole SubfieldLen behind a
// header), calling f(const Subfield&) for each. False when they are
// damaged: a negative DatLen, or data that runs past their end. Bytes too
// few for a subfield's head at the end are passed over.
template <class F>
bool walk_whole_subfields(const unsigned char* area, std::size_t size, F&& f);

// What the reader does with a subfield of a kind.
enum class SubAction : uint8_t {
  Ignore,
  OrigAddr,     // parsed into the origin address
  DestAddr,     // parsed into the destination address
  From,         // the sender's name
  To,           // the addressee's name
  Subject,      // the subject
  FileSubject,  // the subject when the file-attach bit is set
  FreqSubject,  // the subject when the file-request bit is set
  Kludge,       // a ^A line: the prefix, then the data
};

struct SubKind {
  SubAction action = SubAction::Ignore;
  uint16_t cap = 0;             // the data bytes taken
  std::string_view prefix;      // kludge lines: the text between ^A and the data
};

// Inline: the reader asks it for every subfield of every header.
inline SubKind subfield_kind(uint16_t loid) {
  switch (loid) {
    case kSubOAddress: return {SubAction::OrigAddr, 128, {}};
    case kSubDAddress: return {SubAction::DestAddr, 128, {}};
    case kSubSenderName: return {SubAction::From, 65, {}};
    case kSubReceiverName: return {SubAction::To, 65, {}};
    case kSubMsgId: return {SubAction::Kludge, 240, "MSGID: "};
    case kSubReplyId: return {SubAction::Kludge, 240, "REPLY: "};
    case kSubSubject: return {SubAction::Subject, 100, {}};
    case kSubPid: return {SubAction::Kludge, 240, "PID: "};
    case kSubTrace: return {SubAction::Kludge, 240, "Via "};
    case kSubEnclosedFile: return {SubAction::FileSubject, 100, {}};
    case kSubEnclosedFreq: return {SubAction::FreqSubject, 100, {}};
    case kSubFtsKludge: return {SubAction::Kludge, 240, {}};
    case kSubSeenBy2D: return {SubAction::Kludge, 240, "SEEN-BY: "};
    case kSubPath2D: return {SubAction::Kludge, 240, "PATH: "};
    case kSubFlags: return {SubAction::Kludge, 240, "FLAGS: "};
    default: return {};
  }
}

// Appends one subfield (LoID, HiID 0, DatLen, data) to the area at
// `subfield_len` and raises it by 8 + the data's length. A subfield that
// would bring the total to kSubfieldArea bytes or more (or past `size`) is
// dropped: false, nothing written.
bool append_subfield(unsigned char* area, std::size_t size, int32_t& subfield_len, uint16_t loid,
                     std::string_view data);

// ------------------------------------------------------ index record
namespace idx_off {
constexpr std::size_t ToCRC = 0;
constexpr std::size_t HdrOffset = 4;
constexpr std::size_t End = 8;
}  // namespace idx_off
static_assert(idx_off::End == kIdxSize);

constexpr uint32_t kNoCrc = 0xFFFFFFFFu;

struct JamIdxRecord {
  uint32_t ToCRC = 0;
  int32_t HdrOffset = 0;
  // In use: a header offset of 0 or more and an addressee CRC that is not
  // that of the empty name (a deleted record holds -1 in both).
  bool in_use() const { return HdrOffset >= 0 && ToCRC != kNoCrc; }
  friend bool operator==(const JamIdxRecord&, const JamIdxRecord&) = default;
};

JamIdxRecord decode_idx(bytes::Record<kIdxSize> in);
void encode_idx(const JamIdxRecord& in, bytes::RecordOut<kIdxSize> out);

// --------------------------------------------------- last-read record
namespace lr_off {
constexpr std::size_t UserCRC = 0;
constexpr std::size_t UserID = 4;
constexpr std::size_t LastReadMsg = 8;
constexpr std::size_t HighReadMsg = 12;
constexpr std::size_t End = 16;
}  // namespace lr_off
static_assert(lr_off::End == kLastReadSize);

struct LASTREADTYPE {
  int32_t UserCRC = 0;
  int32_t UserID = 0;
  int32_t LastReadMsg = 0;
  int32_t HighReadMsg = 0;
  friend bool operator==(const LASTREADTYPE&, const LASTREADTYPE&) = default;
};

LASTREADTYPE decode_lastread(bytes::Record<kLastReadSize> in);
void encode_lastread(const LASTREADTYPE& in, bytes::RecordOut<kLastReadSize> out);

// ---------------------------------------------------------- name CRC
// The CRC-32 register started at 0xFFFFFFFF over the name with A-Z
// lower-cased, not inverted: "ABC" and "abc" give 0xCADBBE3D, the empty
// name 0xFFFFFFFF.
uint32_t JAMSTRCRC(std::string_view name);
inline uint32_t JAMSTRCRC(const Text& name) { return JAMSTRCRC(name.view()); }

// ------------------------------------------------------ walk (inline)
template <class F>
std::size_t walk_subfields(const unsigned char* area, std::size_t size, int32_t subfield_len, F&& f) {
  if (size > kSubfieldArea) size = kSubfieldArea;
  std::size_t count = 0;
  int64_t p = 0;
  const int64_t limit = subfield_len;
  while (p < limit && p < static_cast<int64_t>(kSubfieldWalkEnd)) {
    const std::size_t at = static_cast<std::size_t>(p);
    if (at > size || size - at < kSubfieldHeadSize) break;
    bytes::ByteReader r(area + at, size - at);
    Subfield s;
    s.LoID = r.u16_at(sub_off::LoID);
    s.HiID = r.u16_at(sub_off::HiID);
    s.DatLen = r.i32_at(sub_off::DatLen);
    if (s.DatLen < 0) break;
    const std::size_t room = size - at - kSubfieldHeadSize;
    const std::size_t n = static_cast<uint32_t>(s.DatLen) < room ? static_cast<std::size_t>(s.DatLen) : room;
    s.data = r.view_at(sub_off::Data, n);
    f(static_cast<const Subfield&>(s));
    ++count;
    p += static_cast<int64_t>(kSubfieldHeadSize) + s.DatLen;
  }
  return count;
}

template <class F>
bool walk_whole_subfields(const unsigned char* area, std::size_t size, F&& f) {
  std::size_t at = 0;
  while (size - at >= kSubfieldHeadSize) {
    bytes::ByteReader r(area + at, size - at);
    Subfield s;
    s.LoID = r.u16_at(sub_off::LoID);
    s.HiID = r.u16_at(sub_off::HiID);
    s.DatLen = r.i32_at(sub_off::DatLen);
    const std::size_t room = size - at - kSubfieldHeadSize;
    if (s.DatLen < 0 || static_cast<uint32_t>(s.DatLen) > room) return false;
    s.data = r.view_at(sub_off::Data, static_cast<std::size_t>(s.DatLen));
    f(static_cast<const Subfield&>(s));
    at += kSubfieldHeadSize + static_cast<std::size_t>(s.DatLen);
  }
  return true;
}

}  // namespace norvo::jamrec
