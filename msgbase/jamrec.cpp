// Field-by-field codecs of the JAM records, the subfield kinds and the name
// CRC.
#include "msgbase/jamrec.h"

#include "base/bytes.h"
#include "helpers/crc32.h"
#include "helpers/qzstring.h"

namespace norvo::jamrec {

using bytes::ByteReader;
using bytes::ByteWriter;

// ------------------------------------------------------- base header
JamBaseRecord decode_base(bytes::Record<kBaseHdrSize> in) {
  // The signature is copied but not compared with kSignature, so a caller that needs to know
  // whether this is a JAM base has to compare it itself.
  ByteReader r(in);
  JamBaseRecord out;
  r.bytes_at(base_off::Signature, out.Signature.data(), out.Signature.size());
  out.DateCreated = r.i32_at(base_off::DateCreated);
  out.ModCounter = r.i32_at(base_off::ModCounter);
  out.ActiveMsgs = r.i32_at(base_off::ActiveMsgs);
  out.PasswordCRC = r.u32_at(base_off::PasswordCRC);
  out.BaseMsgNum = r.i32_at(base_off::BaseMsgNum);
  // The 1000 reserved bytes are carried along so that decoding and encoding a base header gives
  // them back unchanged.
  r.bytes_at(base_off::Reserved, out.Reserved.data(), out.Reserved.size());
  return out;
}

void encode_base(const JamBaseRecord& in, bytes::RecordOut<kBaseHdrSize> out) {
  ByteWriter w(out);
  w.bytes_at(base_off::Signature, in.Signature.data(), in.Signature.size());
  w.i32_at(base_off::DateCreated, in.DateCreated);
  w.i32_at(base_off::ModCounter, in.ModCounter);
  w.i32_at(base_off::ActiveMsgs, in.ActiveMsgs);
  w.u32_at(base_off::PasswordCRC, in.PasswordCRC);
  w.i32_at(base_off::BaseMsgNum, in.BaseMsgNum);
  w.bytes_at(base_off::Reserved, in.Reserved.data(), in.Reserved.size());
}

// ---------------------------------------------------- message header
JamHdrRecord decode_msghdr(bytes::Record<kMsgHdrSize> in) {
  // CRCs and attribute words are read unsigned, so that kJamDeleted, the top bit, can be tested as
  // a plain mask; lengths, offsets and message numbers are read signed.
  ByteReader r(in);
  JamHdrRecord out;
  r.bytes_at(msg_off::Signature, out.Signature.data(), out.Signature.size());
  out.Revision = r.u16_at(msg_off::Revision);
  out.ReservedWord = r.u16_at(msg_off::ReservedWord);
  // A damaged header can give a negative length here. It is passed on as it is: walk_subfields
  // then hands out nothing, and append_subfield refuses to add.
  out.SubfieldLen = r.i32_at(msg_off::SubfieldLen);
  out.TimesRead = r.u32_at(msg_off::TimesRead);
  out.MsgIdCRC = r.u32_at(msg_off::MsgIdCRC);
  out.ReplyCRC = r.u32_at(msg_off::ReplyCRC);
  out.ReplyTo = r.i32_at(msg_off::ReplyTo);
  out.Reply1st = r.i32_at(msg_off::Reply1st);
  out.ReplyNext = r.i32_at(msg_off::ReplyNext);
  out.DateWritten = r.i32_at(msg_off::DateWritten);
  out.DateReceived = r.i32_at(msg_off::DateReceived);
  out.DateProcessed = r.i32_at(msg_off::DateProcessed);
  out.MsgNum = r.i32_at(msg_off::MsgNum);
  out.Attribute = r.u32_at(msg_off::Attribute);
  out.Attribute2 = r.u32_at(msg_off::Attribute2);
  out.TxtOffset = r.i32_at(msg_off::TxtOffset);
  out.TxtLen = r.i32_at(msg_off::TxtLen);
  out.PasswordCRC = r.u32_at(msg_off::PasswordCRC);
  out.Cost = r.u32_at(msg_off::Cost);
  return out;
}

// Covers the fixed 76 bytes only. SubfieldLen is written as the caller left it, so it must already
// hold the final total of the append_subfield calls.
void encode_msghdr(const JamHdrRecord& in, bytes::RecordOut<kMsgHdrSize> out) {
  ByteWriter w(out);
  w.bytes_at(msg_off::Signature, in.Signature.data(), in.Signature.size());
  w.u16_at(msg_off::Revision, in.Revision);
  w.u16_at(msg_off::ReservedWord, in.ReservedWord);
  w.i32_at(msg_off::SubfieldLen, in.SubfieldLen);
  w.u32_at(msg_off::TimesRead, in.TimesRead);
  w.u32_at(msg_off::MsgIdCRC, in.MsgIdCRC);
  w.u32_at(msg_off::ReplyCRC, in.ReplyCRC);
  w.i32_at(msg_off::ReplyTo, in.ReplyTo);
  w.i32_at(msg_off::Reply1st, in.Reply1st);
  w.i32_at(msg_off::ReplyNext, in.ReplyNext);
  w.i32_at(msg_off::DateWritten, in.DateWritten);
  w.i32_at(msg_off::DateReceived, in.DateReceived);
  w.i32_at(msg_off::DateProcessed, in.DateProcessed);
  w.i32_at(msg_off::MsgNum, in.MsgNum);
  w.u32_at(msg_off::Attribute, in.Attribute);
  w.u32_at(msg_off::Attribute2, in.Attribute2);
  w.i32_at(msg_off::TxtOffset, in.TxtOffset);
  w.i32_at(msg_off::TxtLen, in.TxtLen);
  w.u32_at(msg_off::PasswordCRC, in.PasswordCRC);
  w.u32_at(msg_off::Cost, in.Cost);
}

// -------------------------------------------------------- subfields
bool append_subfield(unsigned char* area, std::size_t size, int32_t& subfield_len, uint16_t loid,
                     std::string_view data) {
  // Tested before the cast below, which would turn -1 into a huge offset.
  if (subfield_len < 0) return false;
  const std::size_t at = static_cast<std::size_t>(subfield_len);
  // Subfields are packed with no padding: 3 data bytes added to an empty area give a total of 11,
  // and the next head starts at offset 11.
  const std::size_t total = at + kSubfieldHeadSize + data.size();
  // The total may reach 3999 but not 4000: with 3990 bytes in use, 1 data byte still fits (3990 +
  // 8 + 1) and 2 do not. Every subfield accepted therefore starts below kSubfieldWalkEnd, where
  // walk_subfields can still reach it. It also keeps the length well inside the 32 bits of DatLen.
  if (total >= kSubfieldArea || total > size) return false;
  ByteWriter w(area, size);
  w.u16_at(at + sub_off::LoID, loid);
  w.u16_at(at + sub_off::HiID, 0);
  w.i32_at(at + sub_off::DatLen, static_cast<int32_t>(data.size()));
  w.bytes_at(at + sub_off::Data, data.data(), data.size());
  if (!w.ok()) return false;
  // Raised last, so after any false return the caller's length still ends behind the last complete
  // subfield.
  subfield_len = static_cast<int32_t>(total);
  return true;
}

// ------------------------------------------------------ index record
JamIdxRecord decode_idx(bytes::Record<kIdxSize> in) {
  // The two fields differ in sign on purpose of the tests in in_use: eight bytes of 0xFF decode to
  // a ToCRC equal to kNoCrc and a HdrOffset of -1, a record not in use.
  ByteReader r(in);
  JamIdxRecord out;
  out.ToCRC = r.u32_at(idx_off::ToCRC);
  out.HdrOffset = r.i32_at(idx_off::HdrOffset);
  return out;
}

void encode_idx(const JamIdxRecord& in, bytes::RecordOut<kIdxSize> out) {
  ByteWriter w(out);
  w.u32_at(idx_off::ToCRC, in.ToCRC);
  w.i32_at(idx_off::HdrOffset, in.HdrOffset);
}

// --------------------------------------------------- last-read record
LASTREADTYPE decode_lastread(bytes::Record<kLastReadSize> in) {
  ByteReader r(in);
  LASTREADTYPE out;
  // Read as signed, so a CRC with its top bit set comes out negative: 0xCADBBE3D becomes
  // -891568579. Compare it with a JAMSTRCRC result as 32-bit values, since widening it first would
  // extend the sign.
  out.UserCRC = r.i32_at(lr_off::UserCRC);
  out.UserID = r.i32_at(lr_off::UserID);
  out.LastReadMsg = r.i32_at(lr_off::LastReadMsg);
  out.HighReadMsg = r.i32_at(lr_off::HighReadMsg);
  return out;
}

void encode_lastread(const LASTREADTYPE& in, bytes::RecordOut<kLastReadSize> out) {
  ByteWriter w(out);
  w.i32_at(lr_off::UserCRC, in.UserCRC);
  w.i32_at(lr_off::UserID, in.UserID);
  w.i32_at(lr_off::LastReadMsg, in.LastReadMsg);
  w.i32_at(lr_off::HighReadMsg, in.HighReadMsg);
}

// ---------------------------------------------------------- name CRC
uint32_t JAMSTRCRC(std::string_view name) {
  // This start value and the missing final inversion decide every CRC the function gives; changing
  // either would stop new values from matching those already stored in a base. The start value is
  // also kNoCrc, so an index record made from an empty name does not count as in use.
  uint32_t crc = 0xFFFFFFFFu;
  // The cast keeps characters above 127 from being passed on as negative values where char is
  // signed.
  for (char c : name) crc = crc32::UPDC32(qzstring::LOCASE(static_cast<unsigned char>(c)), crc);
  return crc;
}

}  // namespace norvo::jamrec
