// Codecs and file names of the Ezycom records.
#include "msgbase/ezyrec.h"

#include "base/bytes.h"
#include "msgbase/addrfield.h"

namespace norvo::ezyrec {

using bytes::ByteReader;
using bytes::ByteWriter;

namespace {

// The area number in decimal, padded with zeros on the left to three
// digits; a longer number keeps its first three digits.
std::string three_digits(int area) {
  // A negative area counts as 0, so no minus sign can get into a file name: -5 ends up as "000".
  std::string s = std::to_string(area < 0 ? 0 : area);
  // The size test also guards the unsigned subtraction, which would wrap for four digits or more.
  // Area 7 gets two zeros and becomes "007".
  if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
  // Area 1024 becomes "102", the same text as area 102, so names are distinct only up to kMaxArea.
  return s.substr(0, 3);
}

}  // namespace

// ------------------------------------------------------ message header
EzyHdrRecord decode_hdr(bytes::Record<kHdrSize> in) {
  ByteReader r(in);
  EzyHdrRecord out;
  out.ReplyTo = r.u16_at(hdr_off::ReplyTo);
  out.SeeAlso = r.u16_at(hdr_off::SeeAlso);
  out.TxtStart = r.i32_at(hdr_off::TxtStart);
  out.TxtLen = r.i32_at(hdr_off::TxtLen);
  out.Dest = addrfield::get(r, hdr_off::Dest);
  out.Orig = addrfield::get(r, hdr_off::Orig);
  out.Cost = r.u16_at(hdr_off::Cost);
  out.MsgAttr = r.u8_at(hdr_off::MsgAttr);
  out.NetAttr = r.u8_at(hdr_off::NetAttr);
  out.ExtAttr = r.u8_at(hdr_off::ExtAttr);
  out.PostDate = r.u32_at(hdr_off::PostDate);
  out.RecvDate = r.u32_at(hdr_off::RecvDate);
  pfield::read_raw(r, hdr_off::WhoTo, out.WhoTo);
  pfield::read_raw(r, hdr_off::WhoFrom, out.WhoFrom);
  pfield::read_raw(r, hdr_off::Subject, out.Subject);
  return out;
}

void encode_hdr(const EzyHdrRecord& in, bytes::RecordOut<kHdrSize> out) {
  ByteWriter w(out);
  w.u16_at(hdr_off::ReplyTo, in.ReplyTo);
  w.u16_at(hdr_off::SeeAlso, in.SeeAlso);
  w.i32_at(hdr_off::TxtStart, in.TxtStart);
  w.i32_at(hdr_off::TxtLen, in.TxtLen);
  addrfield::put(w, hdr_off::Dest, in.Dest);
  addrfield::put(w, hdr_off::Orig, in.Orig);
  w.u16_at(hdr_off::Cost, in.Cost);
  w.u8_at(hdr_off::MsgAttr, in.MsgAttr);
  w.u8_at(hdr_off::NetAttr, in.NetAttr);
  w.u8_at(hdr_off::ExtAttr, in.ExtAttr);
  w.u32_at(hdr_off::PostDate, in.PostDate);
  w.u32_at(hdr_off::RecvDate, in.RecvDate);
  pfield::write_raw(w, hdr_off::WhoTo, in.WhoTo);
  pfield::write_raw(w, hdr_off::WhoFrom, in.WhoFrom);
  pfield::write_raw(w, hdr_off::Subject, in.Subject);
}

// ------------------------------------------------------- MsgFast.Bbs
MsgFastRecord decode_fast(bytes::Record<kFastSize> in) {
  ByteReader r(in);
  MsgFastRecord out;
  out.NameCrc = r.u32_at(fast_off::NameCrc);
  out.Area = r.u16_at(fast_off::Area);
  out.MsgNum = r.u16_at(fast_off::MsgNum);
  return out;
}

void encode_fast(const MsgFastRecord& in, bytes::RecordOut<kFastSize> out) {
  ByteWriter w(out);
  w.u32_at(fast_off::NameCrc, in.NameCrc);
  w.u16_at(fast_off::Area, in.Area);
  w.u16_at(fast_off::MsgNum, in.MsgNum);
}

// ------------------------------------------------------- file names
std::string area_dir_name(int area) { return "AREA" + std::to_string((area - 1) / 100 + 1); }
// The name carries no directory; area_dir_name supplies that part. Area 100 belongs to "AREA1" as
// "MsgH100.BBS", area 101 to "AREA2".
std::string header_file_name(int area) { return "MsgH" + three_digits(area) + ".BBS"; }
std::string text_file_name(int area) { return "MsgT" + three_digits(area) + ".BBS"; }

}  // namespace norvo::ezyrec
