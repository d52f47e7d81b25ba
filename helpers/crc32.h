// The CRC-32 update step (reflected, polynomial 0xEDB88320) and its table.
#pragma once

#include <cstdint>

namespace norvo::crc32 {

// Entry i: the byte value i shifted eight times through the reflected
// polynomial (entry 1 = 0x77073096, entry 128 = 0xEDB88320).
extern const uint32_t CRC_32_TAB[256];

// One step: CRC_32_TAB[(crc xor octet) and 255] xor (crc shr 8).
inline uint32_t UPDC32(uint8_t octet, uint32_t crc) {
  return CRC_32_TAB[(crc ^ octet) & 0xFF] ^ (crc >> 8);
}

}  // namespace norvo::crc32
