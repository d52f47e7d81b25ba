// CRC-32 of texts, memory blocks and files, and their eight-digit
// hexadecimal forms. Two forms are in use: the register before the final
// inversion (STRCRC, C32FNS: the index keys) and the standard CRC-32 of
// zip and PNG (C32FN, CRC32FILE, C32FILE).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace norvo::crc32fn {

// Folds `count` bytes of the block into the register; count <= 0 leaves it.
void CRC32BUF(uint32_t& crc, const void* block, int32_t count);
// Register from 0xFFFFFFFF over the bytes of the text, NOT inverted
// ("abc" gives 0xCADBBE3D; the empty text 0xFFFFFFFF).
uint32_t STRCRC(const Text& s);
// Standard CRC-32 of the text as eight digits ("abc" gives "352441C2").
Text C32FN(const Text& s);
// The register as eight digits ("abc" gives "CADBBE3D").
Text C32FNS(const Text& s);
// Standard CRC-32 of the whole file; 0 when it cannot be opened or read
// (also the value of an empty file).
uint32_t CRC32FILE(std::string_view name);
Text C32FILE(std::string_view name);
// The value's lowest n hexadecimal digits (upper case), most significant
// first; digits beyond the eighth are 0; n <= 0 gives the empty text.
Text INTTOHEX(uint32_t value, int16_t n);
int32_t MINA(int32_t a, int32_t b);

}  // namespace norvo::crc32fn
