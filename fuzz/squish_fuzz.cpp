// Fuzz target over Squish bases. The input is a base: two bytes giving the
// length of the .sqd part, the .sqd bytes, then the .sqi bytes. The records
// are decoded in memory first; then the base is written to disk and read by
// the area object the way the message-base road reads it, and a message is
// marked, deleted and written, which walks the chains. Nothing may crash,
// read outside the bytes, or go on without end over a damaged chain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/bytes.h"
#include "fuzz/fuzz_area.h"
#include "msgbase/qzmsgsqu.h"
#include "msgbase/squishrec.h"
#include "platform/platform.h"

using namespace norvo;
using namespace norvo::squishrec;

namespace {

using fuzzarea::AREADIR;
using fuzzarea::put_file;

void in_memory(const uint8_t* d, std::size_t n) {
  bytes::ByteReader r(d, n);
  decode_base(r.record_at<kBaseHdrSize>(0));
  for (std::size_t off = 0; off + kFrameHdrSize <= n && off < 4096; off += kFrameHdrSize) {
    decode_frame(r.record_at<kFrameHdrSize>(off));
    const SQMSGHDRTYPE m = decode_msghdr(r.record_at<kMsgHdrSize>(off));
    decode_idx(r.record_at<kIdxSize>(off));
    field_text(m.From.data(), m.From.size(), 35);
  }
  hash_name(std::string_view(reinterpret_cast<const char*>(d), n < 64 ? n : 64));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::size_t split = static_cast<std::size_t>(data[0] | (data[1] << 8));
  const uint16_t width = static_cast<uint16_t>(1 + data[2] % 120);
  data += 3;
  size -= 3;
  if (split > size) split = size;
  in_memory(data, size);

  const std::string base = AREADIR() + "/base";
  put_file(base + ".sqd", data, split);
  put_file(base + ".sqi", data + split, size - split);
  qzmsgsqu::SQBSIZE = 256;
  qzmsgsqu::SQFSIZE = 28;

  qzmsgsqu::SQMSGOBJ o;
  o.SETMSGPATH(base);
  if (o.OPENMSGBASE() != 0) return 0;
  // The number of lines is bounded by the text bytes, so a reader that
  // stands still is caught.
  fuzzarea::walk(o, o.used_entries() + 1,
                 [&](std::size_t) { fuzzarea::read_lines(o, width, qzmsgsqu::kTextBufSize + 2); });
  // Changes walk the chains: mark the first message, delete the second,
  // write one (a free frame may be taken), trim.
  o.SEEKFIRST(1);
  if (o.SEEKFOUND()) {
    o.MSGSTARTUP();
    o.SETRCVD(true);
    o.REWRITEHDR();
    o.SEEKNEXT();
    if (o.SEEKFOUND()) {
      o.MSGSTARTUP();
      o.DELETEMSG();
    }
  }
  o.STARTNEWMSG();
  o.SETTO(Text("All"));
  o.SETDATE(Text("03-05-26"));
  o.SETTIME(Text("09:07"));
  for (std::size_t i = 0; i < (width & 63); ++i) o.DOCHAR('x');
  o.WRITEMSG();
  o.KILLEXCESS();
  return 0;
}
