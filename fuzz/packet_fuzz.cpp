// Fuzz target over the packet reader: the input is taken as a packet file
// and read the way the packet road reads it (header, then every message's
// header, area line and MSGID scan, and its text either copied with the
// kludge filter and the line replacements, or skipped). The reader must
// never crash, never stand still and never read a message twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_area.h"
#include "platform/platform.h"
#include "platform/stream.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "server/pktroad.h"

using namespace norvo;

namespace {

// The packet file of the runs, in the scratch directory.
const std::string& PKTPATH() {
  static const std::string path = fuzzarea::AREADIR() + "/in.pkt";
  return path;
}

CFGTYPE& CFG() {
  static CFGTYPE cfg = [] {
    CFGTYPE c;
    readcfgfile::INITCFGVAR(c);
    c.STRING_LENGTH = 40;
    c.CHANGECOUNT = 2;
    c.MASKS[1].CHANGEIT = "~spam,";
    c.MASKS[2].CHANGEIT = "!^`SEEN-BY,x";
    return c;
  }();
  return cfg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string& path = PKTPATH();
  fuzzarea::put_file(path, data, size);

  plat::BufStream f;
  if (f.open(path) != 0) return 0;
  unsigned char hdr[58];
  f.read(hdr, sizeof hdr);
  mainloop::PktMsg m;
  m.size = f.size();
  plat::TextFile out;
  out.open_null();
  MESHED rec;
  uint32_t last = f.pos();
  bool copy = size > 0 && (data[0] & 1) != 0;
  while (mainloop::mainlooppkt::GETMSGHDR(CFG(), f, rec, m)) {
    if (f.pos() <= last) std::abort();  // a message read twice
    if (copy)
      mainloop::mainlooppkt::WRITENRVTXT(CFG(), f, out, m);
    else
      mainloop::mainlooppkt::skip_text(f, m);
    copy = !copy;
    if (f.pos() < last) std::abort();
    last = f.pos();
  }
  out.close();
  return 0;
}
