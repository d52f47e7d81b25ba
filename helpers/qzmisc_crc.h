// The name checksums of the qzmisc unit (its other routines are in
// helpers/qzmisc.h).
#pragma once

#include <cstdint>

#include "base/text.h"

namespace norvo::qzmisc {

// Register from 0xFFFFFFFF over the upper-cased text (ASCII letters only),
// not inverted: crc32fn::STRCRC(qzstring::UPPER(s)).
uint32_t STRCRC(const Text& s);
// STRCRC, but a result from 0 to 15 is raised by 16.
int32_t NAMECRC(const Text& s);

}  // namespace norvo::qzmisc
