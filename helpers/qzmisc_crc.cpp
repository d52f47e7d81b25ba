// The name checksums of the qzmisc unit.
#include "helpers/qzmisc_crc.h"

#include "helpers/crc32fn.h"
#include "helpers/qzstring.h"

namespace norvo::qzmisc {

uint32_t STRCRC(const Text& s) { return crc32fn::STRCRC(qzstring::UPPER(s)); }

int32_t NAMECRC(const Text& s) {
  int32_t r = static_cast<int32_t>(STRCRC(s));
  if (r >= 0 && r <= 15) r += 16;
  return r;
}

}  // namespace norvo::qzmisc
