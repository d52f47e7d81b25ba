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
#include "msgbase/ezyrec.h"
#include "msgbase/qzmsgezy.h"
#include "platform/platform.h"
#include "fuzz/fuzz_dir.h"

using namespace norvo;
using namespace norvo::ezyrec;

namespace {

// The base directory of the runs, with the directory of area 1.
const std::string& BASEDIR() {
  static const bool made = [] {
    if (norvo::plat::make_dir(fuzz_scratch_dir("fe") + "/AREA1") != 0) std::abort();
    return true;
  }();
  (void)made;
  return fuzz_scratch_dir("fe");
}

void in_memory(const uint8_t* data, std::size_t size) {
  bytes::ByteReader r(data, size);
  const EZYHDRTYPE h = decode_hdr(r.record_at<kHdrSize>(0));
  if (r.ok()) {
    unsigned char again[kHdrSize];
    encode_hdr(h, again);
    if (!std::equal(again, again + kHdrSize, data)) std::abort();
    if (pfield::get(h.Subject).size() > kSubjCap || pfield::get(h.WhoFrom).size() > kNameCap) std::abort();
  }
  decode_fast(r.record_at<kFastSize>(0));
}

void put(const std::string& name, const uint8_t* data, std::size_t n) {
  plat::Handle h = plat::kNoHandle;
  if (plat::create(name, plat::Share::DenyNone, h) != 0) std::abort();
  if (n) plat::write(h, data, n);
  plat::close(h);
}

void from_disk(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t records = data[0] % 24;
  std::string hdr(records * kHdrSize, '\0');
  const std::size_t have = std::min(size - 1, hdr.size());
  std::copy(data + 1, data + 1 + have, hdr.begin());
  put(BASEDIR() + "/AREA1/MSGH001.BBS", reinterpret_cast<const uint8_t*>(hdr.data()), hdr.size());
  put(BASEDIR() + "/AREA1/MSGT001.BBS", data + 1 + have, size - 1 - have);

  qzmsgezy::EZYMSGOBJ o;
  o.SETMSGPATH("0001" + BASEDIR());
  if (o.OPENMSGBASE() != 0) std::abort();
  const uint16_t width = size > 2 ? data[2] : 78;
  std::size_t visits = 0;
  for (o.SEEKFIRST(1); o.SEEKFOUND(); o.SEEKNEXT()) {
    if (++visits > records) std::abort();
    o.MSGSTARTUP();
    o.ISDELETED();
    o.GETFROM();
    o.GETDATE();
    o.GETTIME();
    qzmsgabs::ADDRTYPE a;
    o.GETORIG(a);
    o.MSGTXTSTARTUP();
    // Every line takes at least one byte, and the end comes within them.
    for (std::size_t lines = 0; !o.EOM(); ++lines) {
      if (lines > kTextMax + 1) std::abort();
      o.GETSTRING(width);
    }
    o.MSGTXTSTARTUP();
    for (std::size_t chars = 0; !o.EOM(); ++chars) {
      if (chars > kTextMax + 1) std::abort();
      o.GETCHAR();
    }
    if (visits % 2) {
      o.SETRCVD(true);
      o.REWRITEHDR();
    } else {
      o.DELETEMSG();
    }
  }
  visits = 0;
  for (o.SEEKFIRST(static_cast<int32_t>(records)); o.SEEKFOUND(); o.SEEKPRIOR())
    if (++visits > records) std::abort();
  visits = 0;
  for (o.YOURSFIRST("All", "Sysop"); o.YOURSFOUND(); o.YOURSNEXT())
    if (++visits > records) std::abort();
  // A message written into the damaged area.
  o.STARTNEWMSG();
  o.SETMAILTYPE(qzmsgabs::MAILTYPE_ECHO);
  o.SETECHO(true);
  o.DOSTRING(Text(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 255))));
  if (o.WRITEMSG() == 0 && o.GETMSGNUM() != static_cast<int32_t>(records) + 1) std::abort();
  o.CLOSEMSGBASE();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  in_memory(data, size);
  from_disk(data, size);
  return 0;
}
