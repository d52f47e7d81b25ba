// The statistics file norvo.sta and the STAT report.
//
// norvo.sta lies beside the executable. It has no header: it is a sequence
// of 62-byte records, one per area whose charter was ever stored, in the
// order the areas were first stored; records are changed in place and never
// removed. Layout of one record (little-endian):
//   0  40  area tag: at most 39 characters and a NUL (the rest zeros)
//   40  4  first stored, packed DOS date-time
//   44  4  last stored, packed DOS date-time
//   48  4  reserved, 0
//   52  8  sender's address: zone, net, node, point (16 bits each)
//   60  2  flags: bit 0 set when the charter came from the file echo
// A file whose size is not a multiple of 62 has the old layout.
//
// OLDECHOSTAT and STATLOOP (the start-up check and the STAT mode) are
// declared in server/modes.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "base/text.h"
#include "helpers/qzglobt.h"

namespace norvo {

struct CFGTYPE;
struct MESHED;

inline constexpr std::size_t kStatRecSize = 62;
inline constexpr std::size_t kStatTagLen = 39;  // characters of the tag kept
inline constexpr uint16_t kStatFechoFlag = 1;   // bit 0 of flags

struct STATREC {
  Text tag;                    // up to 39 characters
  uint32_t first = 0;          // first stored (packed DOS date-time)
  uint32_t last = 0;           // last stored
  uint32_t reserved = 0;
  qzglobt::ADDRTYPE addr{};    // sender's address
  uint16_t flags = 0;
};

// The 62 bytes of a record and back. The tag is written with zeros after
// its NUL; reading takes the tag up to the first NUL (at most 40 bytes).
void stat_encode(const STATREC& r, bytes::RecordOut<kStatRecSize> b);
STATREC stat_decode(bytes::Record<kStatRecSize> b);

// Full path of norvo.sta (beside the executable).
std::string stat_file_name();

// Finds the area's record (tag = AREATAG without trailing blanks, cut to 39
// characters, compared exactly) or appends one, as the mode says:
//   0  main mode, charter file exists: a record with the file-echo flag is
//      left as it is and the result is False; otherwise updated, flag clear
//   1  FECHOMOVE: updated or appended with the flag set
//   2  main mode, new charter file: updated or appended, flag clear
// NO_PRIO makes every call mode 2. An update sets the last-stored date to
// now and the address from FROMADDR. True in every other case, also when
// norvo.sta cannot be opened (then nothing is recorded; the file is created
// only when it does not exist).
bool STATUPDATE(CFGTYPE& cfg, const MESHED& rec, uint8_t mode);

// Routines of the STAT mode.
// The range of days from the -D option text (Julian day numbers).
void STATLOOP_PARSEDATE(const Text& s, int32_t& first, int32_t& last);
// Julian day number of the date of a packed DOS date-time.
int32_t STATLOOP_DOSTOJULIAN(uint32_t packed);
// A Julian day through a FORMATTEDDATE mask, at 00:00:00.
Text STATLOOP_JUL2STR(int32_t jd, const Text& mask);

}  // namespace norvo
