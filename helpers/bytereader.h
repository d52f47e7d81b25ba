#pragma once
#include "base/bytes.h"
namespace norvo::bytereader {
using bytes::ByteReader;
using bytes::ByteWriter;
}  // namespace norvo::bytereader
