// Field-by-field codecs of the Squish records.
#include "msgbase/squishrec.h"

#include <cstring>

#include "base/bytes.h"
#include "helpers/qzstring.h"
#include "msgbase/addrfield.h"

namespace norvo::squishrec {

using bytes::ByteReader;
using bytes::ByteWriter;

namespace {

// The count read comes from the destination array's own type, so changing an array size in a
// record struct changes how many bytes are taken. The bytes are copied raw, a NUL and whatever
// follows it included.
template <std::size_t N>
void get_bytes(ByteReader& r, std::size_t off, std::array<uint8_t, N>& out) {
  r.bytes_at(off, out.data(), N);
}

}  // namespace

// ------------------------------------------------------- base header
SQBASETYPE decode_base(bytes::Record<kBaseHdrSize> in) {
  ByteReader r(in);
  SQBASETYPE out;
  // Nothing is judged here: lengths, counters and frame offsets come out as stored, so a caller
  // must check them before it seeks by them.
  out.Len = r.u16_at(base_off::Len);
  out.Rsvd1 = r.u16_at(base_off::Rsvd1);
  out.NumMsg = r.u32_at(base_off::NumMsg);
  out.HighMsg = r.u32_at(base_off::HighMsg);
  out.SkipMsg = r.u32_at(base_off::SkipMsg);
  out.HighWater = r.u32_at(base_off::HighWater);
  out.Uid = r.u32_at(base_off::Uid);
  get_bytes(r, base_off::Base, out.Base);
  out.BeginFrame = r.u32_at(base_off::BeginFrame);
  out.LastFrame = r.u32_at(base_off::LastFrame);
  out.FreeFrame = r.u32_at(base_off::FreeFrame);
  out.LastFreeFrame = r.u32_at(base_off::LastFreeFrame);
  out.EndFrame = r.u32_at(base_off::EndFrame);
  out.MaxMsg = r.u32_at(base_off::MaxMsg);
  out.KeepDays = r.u16_at(base_off::KeepDays);
  out.SzSqHdr = r.u16_at(base_off::SzSqHdr);
  get_bytes(r, base_off::Rsvd2, out.Rsvd2);
  return out;
}

// The fields cover all 256 bytes without a gap, so the output needs no clearing first, and
// decoding, changing one field and encoding again keeps the reserved bytes as they were.
void encode_base(const SQBASETYPE& in, bytes::RecordOut<kBaseHdrSize> out) {
  ByteWriter w(out);
  w.u16_at(base_off::Len, in.Len);
  w.u16_at(base_off::Rsvd1, in.Rsvd1);
  w.u32_at(base_off::NumMsg, in.NumMsg);
  w.u32_at(base_off::HighMsg, in.HighMsg);
  w.u32_at(base_off::SkipMsg, in.SkipMsg);
  w.u32_at(base_off::HighWater, in.HighWater);
  w.u32_at(base_off::Uid, in.Uid);
  w.bytes_at(base_off::Base, in.Base.data(), in.Base.size());
  w.u32_at(base_off::BeginFrame, in.BeginFrame);
  w.u32_at(base_off::LastFrame, in.LastFrame);
  w.u32_at(base_off::FreeFrame, in.FreeFrame);
  w.u32_at(base_off::LastFreeFrame, in.LastFreeFrame);
  w.u32_at(base_off::EndFrame, in.EndFrame);
  w.u32_at(base_off::MaxMsg, in.MaxMsg);
  w.u16_at(base_off::KeepDays, in.KeepDays);
  w.u16_at(base_off::SzSqHdr, in.SzSqHdr);
  w.bytes_at(base_off::Rsvd2, in.Rsvd2.data(), in.Rsvd2.size());
}

// ------------------------------------------------------ frame header
SQFRAMEHDRTYPE decode_frame(bytes::Record<kFrameHdrSize> in) {
  ByteReader r(in);
  SQFRAMEHDRTYPE out;
  // The id is not compared with kFrameId; a caller has to do that before it trusts the links or
  // lengths below.
  out.Id = r.u32_at(frame_off::Id);
  out.NextFrame = r.u32_at(frame_off::NextFrame);
  out.PrevFrame = r.u32_at(frame_off::PrevFrame);
  out.FrameLength = r.u32_at(frame_off::FrameLength);
  out.MsgLength = r.u32_at(frame_off::MsgLength);
  out.ControlLength = r.u32_at(frame_off::ControlLength);
  out.FrameType = r.u16_at(frame_off::FrameType);
  out.Rsvd = r.u16_at(frame_off::Rsvd);
  return out;
}

// Id is written from the struct like the other fields, and its default is 0: a header built from
// scratch must be given kFrameId first.
void encode_frame(const SQFRAMEHDRTYPE& in, bytes::RecordOut<kFrameHdrSize> out) {
  ByteWriter w(out);
  w.u32_at(frame_off::Id, in.Id);
  w.u32_at(frame_off::NextFrame, in.NextFrame);
  w.u32_at(frame_off::PrevFrame, in.PrevFrame);
  w.u32_at(frame_off::FrameLength, in.FrameLength);
  w.u32_at(frame_off::MsgLength, in.MsgLength);
  w.u32_at(frame_off::ControlLength, in.ControlLength);
  w.u16_at(frame_off::FrameType, in.FrameType);
  w.u16_at(frame_off::Rsvd, in.Rsvd);
}

// ---------------------------------------------------- message header
SQMSGHDRTYPE decode_msghdr(bytes::Record<kMsgHdrSize> in) {
  ByteReader r(in);
  SQMSGHDRTYPE out;
  out.Attr = r.u32_at(msg_off::Attr);
  get_bytes(r, msg_off::From, out.From);
  get_bytes(r, msg_off::To, out.To);
  get_bytes(r, msg_off::Subj, out.Subj);
  out.Orig = addrfield::get(r, msg_off::Orig);
  out.Dest = addrfield::get(r, msg_off::Dest);
  out.DateWritten = r.u32_at(msg_off::DateWritten);
  out.DateArrived = r.u32_at(msg_off::DateArrived);
  // This signed field is only two bytes wide, which puts ReplyTo at 174 and the replies behind it
  // off any four-byte boundary.
  out.UtcOfs = r.i16_at(msg_off::UtcOfs);
  out.ReplyTo = r.u32_at(msg_off::ReplyTo);
  // Ten slots from 178 on: the last, i = 9, starts at 214 and ends right before FtscDate at 218.
  for (std::size_t i = 0; i < kReplies; ++i) out.Replies[i] = r.u32_at(msg_off::Replies + 4 * i);
  get_bytes(r, msg_off::FtscDate, out.FtscDate);
  return out;
}

void encode_msghdr(const SQMSGHDRTYPE& in, bytes::RecordOut<kMsgHdrSize> out) {
  ByteWriter w(out);
  w.u32_at(msg_off::Attr, in.Attr);
  // The text fields go out at full width, bytes behind the NUL included.
  w.bytes_at(msg_off::From, in.From.data(), in.From.size());
  w.bytes_at(msg_off::To, in.To.data(), in.To.size());
  w.bytes_at(msg_off::Subj, in.Subj.data(), in.Subj.size());
  addrfield::put(w, msg_off::Orig, in.Orig);
  addrfield::put(w, msg_off::Dest, in.Dest);
  w.u32_at(msg_off::DateWritten, in.DateWritten);
  w.u32_at(msg_off::DateArrived, in.DateArrived);
  w.i16_at(msg_off::UtcOfs, in.UtcOfs);
  w.u32_at(msg_off::ReplyTo, in.ReplyTo);
  for (std::size_t i = 0; i < kReplies; ++i) w.u32_at(msg_off::Replies + 4 * i, in.Replies[i]);
  w.bytes_at(msg_off::FtscDate, in.FtscDate.data(), in.FtscDate.size());
}

// ------------------------------------------------------ index record
SQIDXTYPE decode_idx(bytes::Record<kIdxSize> in) {
  ByteReader r(in);
  SQIDXTYPE out;
  out.Ofs = r.u32_at(idx_off::Ofs);
  out.UMsgId = r.u32_at(idx_off::UMsgId);
  // All 32 bits are kept as stored, also the top one, which hash_name never sets.
  out.Hash = r.u32_at(idx_off::Hash);
  return out;
}

void encode_idx(const SQIDXTYPE& in, bytes::RecordOut<kIdxSize> out) {
  ByteWriter w(out);
  w.u32_at(idx_off::Ofs, in.Ofs);
  w.u32_at(idx_off::UMsgId, in.UMsgId);
  w.u32_at(idx_off::Hash, in.Hash);
}

// ----------------------------------------------------------- helpers
Text field_text(const uint8_t* field, std::size_t size, std::size_t max) {
  // The smaller of the two limits bounds the reader, so a field without a NUL still ends there:
  // with size 36 and max 35, at most 35 characters come back.
  ByteReader r(field, size < max ? size : max);
  return r.asciiz_at(0, r.size());
}

void set_field_text(uint8_t* field, std::size_t size, std::size_t max, std::string_view s) {
  // Without this return, size - 1 would wrap round to a huge limit and the copy would run past the
  // field.
  if (size == 0) return;
  // Keeps one byte for the NUL: with size 36 and max 36, max becomes 35 and the NUL lands at
  // field[35] at the latest.
  if (max > size - 1) max = size - 1;
  std::size_t n = s.size() < max ? s.size() : max;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(field, s.data(), n);
  field[n] = 0;
}

// Each step shifts by four bits and adds the next byte: "Ab" gives 0x61, then 0x610 + 0x62 =
// 0x672. Hashes stored in an index depend on these exact steps, so any change here stops them
// matching.
uint32_t hash_name(std::string_view name) {
  uint32_t h = 0;
  for (char c : name) {
    h = (h << 4) + qzstring::LOCASE(static_cast<unsigned char>(c));
    uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      // Copies the top nibble down to bits 4 to 7: 0x12345608 becomes 0x12345618. It is an or, not
      // the exclusive or of similar hashes.
      h |= g >> 24;
      // The nibble's bits are already in h and stay there; the next shift pushes them out, so only
      // those of the last round reach the result.
      h |= g;
    }
  }
  // Drops bit 31 alone: 0x92345698 is returned as 0x12345698.
  return h & 0x7FFFFFFFu;
}

}  // namespace norvo::squishrec
