// Codecs of the Hudson records.
#include "msgbase/hudsonrec.h"

#include <cstring>

#include "base/bytes.h"

namespace norvo::hudsonrec {

using bytes::ByteReader;
using bytes::ByteWriter;

// ------------------------------------------------------- MSGINFO.BBS
uint16_t MsgInfoRecord::active(int board) const {
  // Board b is held at index b - 1, so board 1 reads ActiveMsgs[0] and board 200 reads
  // ActiveMsgs[199]. The range test comes first because a board of 0 would turn into a huge index
  // after the cast.
  return (board >= 1 && board <= kBoards) ? ActiveMsgs[static_cast<std::size_t>(board - 1)] : 0;
}

// Of delta only the sign counts: 5 raises the count by one just as 1 does, and 0 leaves it alone.
// A caller with several messages to count has to call once for each.
void MsgInfoRecord::add_active(int board, int delta) {
  if (board < 1 || board > kBoards) return;
  uint16_t& n = ActiveMsgs[static_cast<std::size_t>(board - 1)];
  // The limits are tested before the step because the count is unsigned 16-bit: lowering 0 would
  // give 65535, and raising 65535 would give 0.
  if (delta < 0 && n > 0) --n;
  if (delta > 0 && n < 0xFFFF) ++n;
}

MsgInfoRecord new_info() {
  MsgInfoRecord i;
  i.LowMsg = 1;
  return i;
}

// Nothing is checked against anything else here: TotalMsgs and the board counts come back as
// stored, even when they disagree.
MsgInfoRecord decode_info(bytes::Record<kInfoSize> in) {
  ByteReader r(in);
  MsgInfoRecord out;
  out.LowMsg = r.u16_at(info_off::LowMsg);
  out.HighMsg = r.u16_at(info_off::HighMsg);
  out.TotalMsgs = r.u16_at(info_off::TotalMsgs);
  // The loop counts from 0, so b is the array index and not the board number. The last pass reads
  // offset 6 + 2 * 199 = 404, the final two bytes of the 406.
  for (int b = 0; b < kBoards; ++b)
    out.ActiveMsgs[static_cast<std::size_t>(b)] = r.u16_at(info_off::ActiveMsgs + 2 * static_cast<std::size_t>(b));
  return out;
}

// Mirrors decode_info offset for offset; the three counters and 200 board counts fill the record
// without a gap, so a change to one codec needs the same change in the other.
void encode_info(const MsgInfoRecord& in, bytes::RecordOut<kInfoSize> out) {
  ByteWriter w(out);
  w.u16_at(info_off::LowMsg, in.LowMsg);
  w.u16_at(info_off::HighMsg, in.HighMsg);
  w.u16_at(info_off::TotalMsgs, in.TotalMsgs);
  for (int b = 0; b < kBoards; ++b)
    w.u16_at(info_off::ActiveMsgs + 2 * static_cast<std::size_t>(b), in.ActiveMsgs[static_cast<std::size_t>(b)]);
}

// -------------------------------------------------------- MSGIDX.BBS
MsgIdxRecord decode_idx(bytes::Record<kIdxSize> in) {
  // A deleted entry is returned like any other, with MsgNum equal to kDeletedNum; telling it apart
  // is left to the caller.
  ByteReader r(in);
  MsgIdxRecord out;
  out.MsgNum = r.u16_at(idx_off::MsgNum);
  out.Board = r.u8_at(idx_off::Board);
  return out;
}

void encode_idx(const MsgIdxRecord& in, bytes::RecordOut<kIdxSize> out) {
  ByteWriter w(out);
  w.u16_at(idx_off::MsgNum, in.MsgNum);
  w.u8_at(idx_off::Board, in.Board);
}

// ------------------------------------------------------ MSGTOIDX.BBS
Text decode_toidx(bytes::Record<kToIdxSize> in) { return ByteReader(in).pstr_at(0, kNameCap); }

// The name is stored with its case unchanged, and the two markers go through here as ordinary
// names: "* Deleted *" becomes a length byte of 11 and its 11 characters.
void encode_toidx(std::string_view name, bytes::RecordOut<kToIdxSize> out) {
  ByteWriter w(out);
  w.pstr_at(0, kNameCap, name);
}

// -------------------------------------------------------- MSGHDR.BBS
MsgHdrRecord decode_hdr(bytes::Record<kHdrSize> in) {
  // Each read names its own absolute offset, so the order of these lines carries no meaning; the
  // offsets and the integer widths do.
  ByteReader r(in);
  MsgHdrRecord out;
  out.MsgNum = r.u16_at(hdr_off::MsgNum);
  out.PrevReply = r.u16_at(hdr_off::PrevReply);
  out.NextReply = r.u16_at(hdr_off::NextReply);
  out.TimesRead = r.u16_at(hdr_off::TimesRead);
  out.StartBlock = r.u16_at(hdr_off::StartBlock);
  out.NumBlocks = r.u16_at(hdr_off::NumBlocks);
  out.DestNet = r.u16_at(hdr_off::DestNet);
  out.DestNode = r.u16_at(hdr_off::DestNode);
  out.OrigNet = r.u16_at(hdr_off::OrigNet);
  out.OrigNode = r.u16_at(hdr_off::OrigNode);
  out.DestZone = r.u8_at(hdr_off::DestZone);
  out.OrigZone = r.u8_at(hdr_off::OrigZone);
  out.Cost = r.u16_at(hdr_off::Cost);
  out.MsgAttr = r.u8_at(hdr_off::MsgAttr);
  out.NetAttr = r.u8_at(hdr_off::NetAttr);
  out.Board = r.u8_at(hdr_off::Board);
  // No width is passed for the five text fields, so it rests on the PField type of the member.
  // Capacity and offset must agree: PostTime at 27 takes 1 + 5 bytes, and PostDate starts at 33.
  pfield::read_raw(r, hdr_off::PostTime, out.PostTime);
  pfield::read_raw(r, hdr_off::PostDate, out.PostDate);
  pfield::read_raw(r, hdr_off::WhoTo, out.WhoTo);
  pfield::read_raw(r, hdr_off::WhoFrom, out.WhoFrom);
  pfield::read_raw(r, hdr_off::Subject, out.Subject);
  return out;
}

// Every field of MsgHdrRecord is written back, so a caller can decode a header, change one member
// and encode it without losing the others.
void encode_hdr(const MsgHdrRecord& in, bytes::RecordOut<kHdrSize> out) {
  ByteWriter w(out);
  w.u16_at(hdr_off::MsgNum, in.MsgNum);
  w.u16_at(hdr_off::PrevReply, in.PrevReply);
  w.u16_at(hdr_off::NextReply, in.NextReply);
  w.u16_at(hdr_off::TimesRead, in.TimesRead);
  w.u16_at(hdr_off::StartBlock, in.StartBlock);
  w.u16_at(hdr_off::NumBlocks, in.NumBlocks);
  w.u16_at(hdr_off::DestNet, in.DestNet);
  w.u16_at(hdr_off::DestNode, in.DestNode);
  w.u16_at(hdr_off::OrigNet, in.OrigNet);
  w.u16_at(hdr_off::OrigNode, in.OrigNode);
  w.u8_at(hdr_off::DestZone, in.DestZone);
  w.u8_at(hdr_off::OrigZone, in.OrigZone);
  w.u16_at(hdr_off::Cost, in.Cost);
  w.u8_at(hdr_off::MsgAttr, in.MsgAttr);
  w.u8_at(hdr_off::NetAttr, in.NetAttr);
  w.u8_at(hdr_off::Board, in.Board);
  pfield::write_raw(w, hdr_off::PostTime, in.PostTime);
  pfield::write_raw(w, hdr_off::PostDate, in.PostDate);
  pfield::write_raw(w, hdr_off::WhoTo, in.WhoTo);
  pfield::write_raw(w, hdr_off::WhoFrom, in.WhoFrom);
  pfield::write_raw(w, hdr_off::Subject, in.Subject);
}

// -------------------------------------------------------- MSGTXT.BBS
std::string_view decode_block(bytes::Record<kTxtSize> in) {
  ByteReader r(in);
  std::size_t len = r.u8_at(0);  // at most 255: always inside the block
  // The text starts behind the length byte, and the longest one ends at 1 + 255 = 256, the block
  // size. The result is a view, so it must be used or copied before the block's buffer is reused
  // for the next block.
  return r.view_at(1, len);
}

// One call fills one block, so longer text has to be split by the caller: 300 bytes need two
// calls, with 255 and 45 bytes.
void encode_block(std::string_view text, bytes::RecordOut<kTxtSize> out) {
  ByteWriter w(out);
  w.pstr_at(0, kBlockText, text);
}

// ------------------------------------------------------ LastRead.Bbs
LASTREADTYPE decode_lastread(bytes::Record<kLastReadSize> in) {
  ByteReader r(in);
  LASTREADTYPE out;
  // Index b stands for board b + 1: board 200 is out[199], read from offset 398.
  for (std::size_t b = 0; b < out.size(); ++b) out[b] = r.u16_at(2 * b);
  return out;
}

void encode_lastread(const LASTREADTYPE& in, bytes::RecordOut<kLastReadSize> out) {
  ByteWriter w(out);
  for (std::size_t b = 0; b < in.size(); ++b) w.u16_at(2 * b, in[b]);
}

// ------------------------------------------------- ECHOMAIL.BBS, NETMAIL.BBS
uint16_t decode_mailidx(bytes::Record<kMailIdxSize> in) { return ByteReader(in).u16_at(0); }

void encode_mailidx(uint16_t record, bytes::RecordOut<kMailIdxSize> out) { ByteWriter(out).u16_at(0, record); }

}  // namespace norvo::hudsonrec
