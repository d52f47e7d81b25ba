// The CRC-32 table of the reflected polynomial 0xEDB88320.
#include "helpers/crc32.h"

#include <array>

namespace norvo::crc32 {
namespace {

// Builds the 256 table entries at compile time, checks three of them, and copies them into the
// plain array that UPDC32 indexes with the low byte of its mixed register. Each entry takes eight
// shift steps, and the polynomial is folded in whenever a 1 bit drops out.
constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = make_table();
// Entry 128 shifts down to 1 in seven steps, so only the eighth applies the polynomial and the
// entry equals it.
static_assert(kTable[1] == 0x77073096u && kTable[128] == 0xEDB88320u && kTable[255] == 0x2D02EF8Du);

}  // namespace

// The initializers are constants, so the table is ready before any start-up code runs.
const uint32_t CRC_32_TAB[256] = {
#define NORVO_CRC_ROW(i) kTable[i], kTable[i + 1], kTable[i + 2], kTable[i + 3], \
  kTable[i + 4], kTable[i + 5], kTable[i + 6], kTable[i + 7]
    NORVO_CRC_ROW(0),   NORVO_CRC_ROW(8),   NORVO_CRC_ROW(16),  NORVO_CRC_ROW(24),
    NORVO_CRC_ROW(32),  NORVO_CRC_ROW(40),  NORVO_CRC_ROW(48),  NORVO_CRC_ROW(56),
    NORVO_CRC_ROW(64),  NORVO_CRC_ROW(72),  NORVO_CRC_ROW(80),  NORVO_CRC_ROW(88),
    NORVO_CRC_ROW(96),  NORVO_CRC_ROW(104), NORVO_CRC_ROW(112), NORVO_CRC_ROW(120),
    NORVO_CRC_ROW(128), NORVO_CRC_ROW(136), NORVO_CRC_ROW(144), NORVO_CRC_ROW(152),
    NORVO_CRC_ROW(160), NORVO_CRC_ROW(168), NORVO_CRC_ROW(176), NORVO_CRC_ROW(184),
    NORVO_CRC_ROW(192), NORVO_CRC_ROW(200), NORVO_CRC_ROW(208), NORVO_CRC_ROW(216),
    NORVO_CRC_ROW(224), NORVO_CRC_ROW(232), NORVO_CRC_ROW(240), NORVO_CRC_ROW(248),
#undef NORVO_CRC_ROW
};

}  // namespace norvo::crc32
