// Fuzz target over the JAM records and reader. The input is decoded as a
// message header with its subfields and as index records in memory, then
// split into a base's three files, which the JAM object opens, walks and
// reads the way the message-base road does (header, subfields, kludge lines
// and text), marking and deleting some messages. Nothing may crash, read
// outside the bytes given, or walk or read without end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/bytes.h"
#include "fuzz/fuzz_area.h"
#include "msgbase/jamrec.h"
#include "msgbase/qzmsgjam.h"

using namespace norvo;

namespace {

// The base path of the runs, in a directory of their own.
const std::string& STEM() {
  static const std::string stem = fuzzarea::AREADIR() + "/base";
  return stem;
}

uint32_t take32(const uint8_t*& data, std::size_t& size) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) v |= static_cast<uint32_t>(*data) << (8 * i);
  return v;
}

void in_memory(const uint8_t* data, std::size_t size) {
  bytes::ByteReader r(data, size);
  const jamrec::JamHdrRecord h = jamrec::decode_msghdr(r.record_at<jamrec::kMsgHdrSize>(0));
  if (r.ok()) {
    std::size_t rest = size - jamrec::kMsgHdrSize;
    if (rest > jamrec::kSubfieldArea) rest = jamrec::kSubfieldArea;
    std::size_t total = 0;
    jamrec::walk_subfields(data + jamrec::kMsgHdrSize, rest, h.SubfieldLen,
                           [&](const jamrec::Subfield& s) { total += s.data.size(); });
    if (total > rest) __builtin_trap();
  }
  for (std::size_t off = 0; off + jamrec::kIdxSize <= size; off += jamrec::kIdxSize)
    jamrec::decode_idx(r.record_at<jamrec::kIdxSize>(off));
  jamrec::decode_base(r.record_at<jamrec::kBaseHdrSize>(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  in_memory(data, size);

  // Layout of the input: the .JHR length, the .JDX length, then the bytes
  // of the .JHR (behind a fixed base header unless bit 0 of the first length
  // is set), the .JDX and the .JDT.
  const uint8_t* p = data;
  std::size_t n = size;
  uint32_t hlen = take32(p, n), xlen = take32(p, n);
  const bool own_base = (hlen & 1) != 0;
  hlen = static_cast<uint32_t>((hlen >> 1) % (n + 1));
  const uint8_t* hdr = p;
  p += hlen;
  n -= hlen;
  xlen = static_cast<uint32_t>(xlen % (n + 1));
  const uint8_t* idx = p;
  p += xlen;
  n -= xlen;

  std::string jhr;
  if (!own_base) {
    unsigned char base[jamrec::kBaseHdrSize] = {};
    jamrec::JamBaseRecord b;
    b.Signature = jamrec::kSignature;
    b.BaseMsgNum = 1;
    b.ActiveMsgs = 5;
    jamrec::encode_base(b, base);
    jhr.assign(reinterpret_cast<const char*>(base), sizeof base);
  }
  jhr.append(reinterpret_cast<const char*>(hdr), hlen);
  fuzzarea::put_file(STEM() + ".jhr", jhr);
  fuzzarea::put_file(STEM() + ".jdx", idx, xlen);
  fuzzarea::put_file(STEM() + ".jdt", p, n);

  qzmsgjam::JAMMSGOBJ o;
  o.SETMSGPATH(STEM());
  if (o.OPENMSGBASE() != 0) return 0;
  const std::size_t records = xlen / jamrec::kIdxSize;
  fuzzarea::walk(o, records + 1, [&](std::size_t step) {  // the walk must move on
    // Every line takes at least one byte of the kludge text or the file.
    fuzzarea::read_lines(o, static_cast<uint16_t>(1 + (step % 80)), qzmsgjam::kKludgeMax + n + 2);
    if (o.GETMSGNUM() % 3 == 0) o.DELETEMSG();
    else if (o.GETMSGNUM() % 3 == 1) {
      o.SETRCVD(true);
      o.REWRITEHDR();
    }
  });
  fuzzarea::walk_back(o, o.GETHIGHMSGNUM(), records + 1);
  fuzzarea::walk_yours(o, records + 1);
  // A new message into what is there.
  o.STARTNEWMSG();
  o.SETTO(Text("All"));
  o.DOKLUDGELN(Text("\x01MSGID: 2:5020/1 1"));
  o.DOSTRINGLN(Text("Text"));
  o.WRITEMSG();
  o.CLOSEMSGBASE();
  return 0;
}
