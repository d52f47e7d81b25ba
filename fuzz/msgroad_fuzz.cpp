// Fuzz target over the default line reader of the message object and the
// road's header reading: the input is a width byte, a marker choice byte and
// a message text. The reader must hand out lines no longer than the width
// and move on with every line, so a text of n bytes ends within n + 1
// lines; the header reading must stop at the end of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/msgroad.h"
#include "tests/unit/mem_msgobj.h"

using namespace norvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const uint16_t width = data[0];  // 0 reads as 1; 255 is the text capacity
  const Text marker = (data[1] & 1) != 0 ? Text("AREA:") : Text("\x01" "AREA:");
  testing::MemMsgObj o(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  o.SEEKFIRST(1);

  o.MSGTXTSTARTUP();
  std::size_t lines = 0;
  const std::size_t limit = width == 0 ? 1 : width;
  while (!o.EOM()) {
    const Text line = o.GETSTRING(width);
    if (line.size() > limit) std::abort();
    if (++lines > size) std::abort();  // the reader stands still
  }

  MESHED rec;
  mainloop::mainloopmsout::GETHEDFIELDS(width, marker, o, rec);
  if (!o.EOM() && (rec.AREATAG.empty() || rec.FROMADDR.empty())) std::abort();
  return 0;
}
