// The records of a Hudson message base: the counters (MSGINFO.BBS), the
// index entry (MSGIDX.BBS), the addressee entry (MSGTOIDX.BBS), the message
// header (MSGHDR.BBS), the text block (MSGTXT.BBS), a user's last-read
// record (LastRead.Bbs) and a mail-index entry (ECHOMAIL.BBS, NETMAIL.BBS).
// All numbers are little-endian and the records packed; each record is
// decoded and encoded field by field at its named offsets, over memory only
// (the files are the object's business).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/text.h"
#include "msgbase/pfield.h"

namespace norvo::hudsonrec {

// ------------------------------------------------------------ sizes
constexpr std::size_t kInfoSize = 406;
constexpr std::size_t kIdxSize = 3;
constexpr std::size_t kToIdxSize = 36;
constexpr std::size_t kHdrSize = 187;
constexpr std::size_t kTxtSize = 256;
constexpr std::size_t kLastReadSize = 400;
constexpr std::size_t kMailIdxSize = 2;

constexpr int kBoards = 200;              // boards 1..200
constexpr uint16_t kDeletedNum = 0xFFFF;  // MsgNum of a deleted index entry
constexpr std::size_t kBlockText = 255;   // text bytes of one block
constexpr std::size_t kNameCap = 35;      // WhoTo, WhoFrom, addressee entry
constexpr std::size_t kSubjCap = 72;

// The addressee entry's markers.
constexpr std::string_view kReceivedMark = "* Received *";
constexpr std::string_view kDeletedMark = "* Deleted *";

// ------------------------------------------------------- MSGINFO.BBS
namespace info_off {
constexpr std::size_t LowMsg = 0;
constexpr std::size_t HighMsg = 2;
constexpr std::size_t TotalMsgs = 4;
constexpr std::size_t ActiveMsgs = 6;  // board b at 4 + 2b
constexpr std::size_t End = 406;
}  // namespace info_off
static_assert(info_off::ActiveMsgs + 2 * kBoards == info_off::End);
static_assert(info_off::End == kInfoSize);

struct MsgInfoRecord {
  uint16_t LowMsg = 0;
  uint16_t HighMsg = 0;
  uint16_t TotalMsgs = 0;
  std::array<uint16_t, kBoards> ActiveMsgs{};  // [b - 1] for board b

  // The count of board b (0 outside 1..200).
  uint16_t active(int board) const;
  // Raises or lowers the count of board b by one; a count never goes below
  // 0 nor past 65535, and a board outside 1..200 changes nothing.
  void add_active(int board, int delta);
};

// The counters of a new base: LowMsg 1, everything else 0.
MsgInfoRecord new_info();
// The 406 bytes of the counters.
MsgInfoRecord decode_info(bytes::Record<kInfoSize> in);
void encode_info(const MsgInfoRecord& in, bytes::RecordOut<kInfoSize> out);

// -------------------------------------------------------- MSGIDX.BBS
namespace idx_off {
constexpr std::size_t MsgNum = 0;
constexpr std::size_t Board = 2;
constexpr std::size_t End = 3;
}  // namespace idx_off
static_assert(idx_off::End == kIdxSize);

struct MsgIdxRecord {
  uint16_t MsgNum = 0;
  uint8_t Board = 0;
};

MsgIdxRecord decode_idx(bytes::Record<kIdxSize> in);
void encode_idx(const MsgIdxRecord& in, bytes::RecordOut<kIdxSize> out);

// ------------------------------------------------------ MSGTOIDX.BBS
// A length byte and 35 bytes: the addressee, or one of the two markers.
static_assert(1 + kNameCap == kToIdxSize);
Text decode_toidx(bytes::Record<kToIdxSize> in);
void encode_toidx(std::string_view name, bytes::RecordOut<kToIdxSize> out);

// -------------------------------------------------------- MSGHDR.BBS
namespace hdr_off {
constexpr std::size_t MsgNum = 0;
constexpr std::size_t PrevReply = 2;
constexpr std::size_t NextReply = 4;
constexpr std::size_t TimesRead = 6;
constexpr std::size_t StartBlock = 8;
constexpr std::size_t NumBlocks = 10;
constexpr std::size_t DestNet = 12;
constexpr std::size_t DestNode = 14;
constexpr std::size_t OrigNet = 16;
constexpr std::size_t OrigNode = 18;
constexpr std::size_t DestZone = 20;
constexpr std::size_t OrigZone = 21;
constexpr std::size_t Cost = 22;
constexpr std::size_t MsgAttr = 24;
constexpr std::size_t NetAttr = 25;
constexpr std::size_t Board = 26;
constexpr std::size_t PostTime = 27;  // 1 + 5
constexpr std::size_t PostDate = 33;  // 1 + 8
constexpr std::size_t WhoTo = 42;     // 1 + 35
constexpr std::size_t WhoFrom = 78;   // 1 + 35
constexpr std::size_t Subject = 114;  // 1 + 72
constexpr std::size_t End = 187;
}  // namespace hdr_off
static_assert(hdr_off::PostTime + 6 == hdr_off::PostDate);
static_assert(hdr_off::PostDate + 9 == hdr_off::WhoTo);
static_assert(hdr_off::WhoTo + 1 + kNameCap == hdr_off::WhoFrom);
static_assert(hdr_off::WhoFrom + 1 + kNameCap == hdr_off::Subject);
static_assert(hdr_off::Subject + 1 + kSubjCap == hdr_off::End);
static_assert(hdr_off::End == kHdrSize);

// MsgAttr bits.
constexpr uint8_t kAttrDeleted = 0x01;
constexpr uint8_t kAttrNetPending = 0x02;   // netmail not yet exported
constexpr uint8_t kAttrNetmail = 0x04;
constexpr uint8_t kAttrPrivate = 0x08;
constexpr uint8_t kAttrReceived = 0x10;
constexpr uint8_t kAttrEchoPending = 0x20;  // echomail not yet exported
constexpr uint8_t kAttrLocal = 0x40;
// NetAttr bits.
constexpr uint8_t kNetKillSent = 0x01;
constexpr uint8_t kNetSent = 0x02;
constexpr uint8_t kNetFileAttach = 0x04;
constexpr uint8_t kNetCrash = 0x08;
constexpr uint8_t kNetReqReceipt = 0x10;
constexpr uint8_t kNetReqAudit = 0x20;
constexpr uint8_t kNetRetReceipt = 0x40;
constexpr uint8_t kNetFileReq = 0x80;

struct MsgHdrRecord {
  uint16_t MsgNum = 0;
  uint16_t PrevReply = 0;
  uint16_t NextReply = 0;
  uint16_t TimesRead = 0;
  uint16_t StartBlock = 0;
  uint16_t NumBlocks = 0;
  uint16_t DestNet = 0;
  uint16_t DestNode = 0;
  uint16_t OrigNet = 0;
  uint16_t OrigNode = 0;
  uint8_t DestZone = 0;
  uint8_t OrigZone = 0;
  uint16_t Cost = 0;
  uint8_t MsgAttr = 0;
  uint8_t NetAttr = 0;
  uint8_t Board = 0;
  pfield::PField<5> PostTime{};
  pfield::PField<8> PostDate{};
  pfield::PField<kNameCap> WhoTo{};
  pfield::PField<kNameCap> WhoFrom{};
  pfield::PField<kSubjCap> Subject{};
};

MsgHdrRecord decode_hdr(bytes::Record<kHdrSize> in);
void encode_hdr(const MsgHdrRecord& in, bytes::RecordOut<kHdrSize> out);

// -------------------------------------------------------- MSGTXT.BBS
// A length byte and 255 bytes of text. The view points into the block.
std::string_view decode_block(bytes::Record<kTxtSize> in);
// Stores up to 255 bytes of text; the bytes behind it are zeroed.
void encode_block(std::string_view text, bytes::RecordOut<kTxtSize> out);

// ------------------------------------------------------ LastRead.Bbs
// One user's record: the last-read number of each board, board b at
// offset 2(b - 1).
using LASTREADTYPE = std::array<uint16_t, kBoards>;
static_assert(2 * kBoards == kLastReadSize);
LASTREADTYPE decode_lastread(bytes::Record<kLastReadSize> in);
void encode_lastread(const LASTREADTYPE& in, bytes::RecordOut<kLastReadSize> out);

// ------------------------------------------------- ECHOMAIL.BBS, NETMAIL.BBS
// One MSGHDR.BBS record number.
uint16_t decode_mailidx(bytes::Record<kMailIdxSize> in);
void encode_mailidx(uint16_t record, bytes::RecordOut<kMailIdxSize> out);

}  // namespace norvo::hudsonrec
