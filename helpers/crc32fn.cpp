// CRC-32 of texts, memory blocks and files, and the hexadecimal forms.
#include "helpers/crc32fn.h"

#include <memory>
#include <new>

#include "base/iocode.h"
#include "helpers/crc32.h"
#include "helpers/qzfile.h"

namespace norvo::crc32fn {

// The register goes in and comes out uninverted, so data split over several calls gives the same
// result as one call over the whole.
void CRC32BUF(uint32_t& crc, const void* block, int32_t count) {
  const auto* p = static_cast<const unsigned char*>(block);
  uint32_t r = crc;
  for (int32_t i = 0; i < count; ++i) r = crc32::UPDC32(p[i], r);
  crc = r;
}

uint32_t STRCRC(const Text& s) {
  uint32_t crc = 0xFFFFFFFFu;
  CRC32BUF(crc, s.data(), s.len());
  return crc;
}

Text C32FN(const Text& s) { return INTTOHEX(~STRCRC(s), 8); }

Text C32FNS(const Text& s) { return INTTOHEX(STRCRC(s), 8); }

uint32_t CRC32FILE(std::string_view name) {
  constexpr int32_t kBlock = 65535;
  qzfile::BlockFile f;
  f.name.assign(name);
  f.mode = qzfile::kModeRwExclusive;
  if (qzfile::file_reset(f, 1) != iocode::kIoOk) return 0;
  int32_t size = 0;
  iocode::IoCode err = qzfile::file_size(f, size);
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlock]);
  if (!block) err = iocode::kIoOutOfMemory;
  uint32_t crc = 0xFFFFFFFFu;
  int32_t done = 0;
  if (err == iocode::kIoOk) {
    // The body runs once even for size 0: nothing is folded in, and ~0xFFFFFFFF gives 0.
    do {
      int32_t n = MINA(size - done, kBlock);
      std::size_t got = 0;
      iocode::IoCode rc = plat::read(f.handle, block.get(), static_cast<std::size_t>(n), got);
      if (rc == iocode::kIoOk && got < static_cast<std::size_t>(n)) rc = iocode::kIoReadPastEnd;
      if (rc != iocode::kIoOk && err == iocode::kIoOk) err = rc;
      CRC32BUF(crc, block.get(), static_cast<int32_t>(got));
      // Grows by the bytes asked for, not those received, so the loop still ends after a short or
      // failed read.
      done += n;
    } while (done < size);
  }
  // Reached after a failed size query or allocation too, so the opened file gets closed; a close
  // error also turns the result into 0.
  iocode::IoCode rc = qzfile::SHCLOSEFILE(f);
  if (err == iocode::kIoOk) err = rc;
  return err == iocode::kIoOk ? ~crc : 0;
}

Text C32FILE(std::string_view name) { return INTTOHEX(CRC32FILE(name), 8); }

Text INTTOHEX(uint32_t value, int16_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  Text r;
  // Digits beyond the eighth skip the shift, as shifting a 32-bit value by 32 or more is
  // undefined; 0x1A with n = 3 gives "01A".
  for (int i = n - 1; i >= 0; --i) r += kHex[i >= 8 ? 0 : (value >> (4 * i)) & 15];
  return r;
}

int32_t MINA(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace norvo::crc32fn
