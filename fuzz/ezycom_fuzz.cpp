// Fuzz target over the Ezycom records and the area reader. The input is
// decoded in memory as a header and a fast-index entry, then laid out as an
// area: its first byte tells how many header records follow, the rest is
// the text file. The object walks the area forwards and backwards, reads
// every header and text through the default line reader, searches names,
// marks and deletes. Nothing may crash, read outside the bytes, or stand
// still.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/bytes.h"
#include "fuzz/fuzz_area.h"
#include "msgbase/ezyrec.h"
#include "msgbase/qzmsgezy.h"
#include "platform/platform.h"

using namespace norvo;
using namespace norvo::ezyrec;

namespace {

// The base directory of the runs, with the directory of area 1.
const std::string& BASEDIR() {
  static const bool made = [] {
    if (norvo::plat::make_dir(fuzzarea::AREADIR() + "/AREA1") != 0) std::abort();
    return true;
  }();
  (void)made;
  return fuzzarea::AREADIR();
}

void in_memory(const uint8_t* data, std::size_t size) {
  bytes::ByteReader r(data, size);
  const EzyHdrRecord h = decode_hdr(r.record_at<kHdrSize>(0));
  if (r.ok()) {
    fuzzarea::encodes_back<kHdrSize>(h, encode_hdr, data);
    if (pfield::get(h.Subject).size() > kSubjCap || pfield::get(h.WhoFrom).size() > kNameCap) std::abort();
  }
  decode_fast(r.record_at<kFastSize>(0));
}

void from_disk(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t records = data[0] % 24;
  std::string hdr(records * kHdrSize, '\0');
  const std::size_t have = std::min(size - 1, hdr.size());
  std::copy(data + 1, data + 1 + have, hdr.begin());
  fuzzarea::put_file(BASEDIR() + "/AREA1/MSGH001.BBS", hdr);
  fuzzarea::put_file(BASEDIR() + "/AREA1/MSGT001.BBS", data + 1 + have, size - 1 - have);

  qzmsgezy::EZYMSGOBJ o;
  o.SETMSGPATH("0001" + BASEDIR());
  if (o.OPENMSGBASE() != 0) std::abort();
  const uint16_t width = size > 2 ? data[2] : 78;
  fuzzarea::walk(o, records, [&](std::size_t visit) {
    // Every line takes at least one byte, and the end comes within them.
    fuzzarea::read_lines(o, width, kTextMax + 2);
    fuzzarea::read_chars(o, kTextMax + 2);
    fuzzarea::mark_or_delete(o, visit);
  });
  fuzzarea::walk_back(o, static_cast<int32_t>(records), records);
  fuzzarea::walk_yours(o, records);
  // A message written into the damaged area.
  fuzzarea::start_echo(o, qzmsgabs::MAILTYPE_ECHO);
  o.DOSTRING(fuzzarea::input_text(data, size));
  if (o.WRITEMSG() == 0 && o.GETMSGNUM() != static_cast<int32_t>(records) + 1) std::abort();
  o.CLOSEMSGBASE();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  in_memory(data, size);
  from_disk(data, size);
  return 0;
}
