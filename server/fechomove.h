// The FECHOMOVE mode: charter files that arrive in the file echo (under the
// name the echo lists give in ELNORVO) become the areas' charter files,
// written through the template with file-echo priority in the statistics
// file, and listed in Files.BBS and the FAQ-server files. With "KILL" the
// handled files are erased from the file-echo directory.
//
// FECHOTESTLOOP itself is declared in server/modes.h.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "server/echolist.h"

namespace norvo {
namespace fechotestloop {

// Results of ECHOSCAN.
enum : uint8_t {
  kScanOther = 0,    // the index record does not belong to this file
  kScanDone = 1,     // handled (written or already current)
  kScanFailed = 2,   // not stored: erasing is switched off for the rest of the run
  kScanNoList = 3,   // the echo list cannot be read: the mode ends
  kScanKeep = 4,     // this file stays (another area's charter holds the name,
                     // or the file is the charter itself); erasing stays on
};

// One norvo.ecr record whose key matches the file-echo file `name` (open in
// `src`, file time `ftime`): reads and parses the list line, checks the
// name, writes or confirms the charter and brings the statistics and lists
// up to date.
uint8_t ECHOSCAN(CFGTYPE& cfg, const ECHOIDX& idx, plat::TextFile& src, const Text& name,
                 uint32_t ftime);

namespace echoscan {
// Writes the charter file `name` of the area `entry` through the template,
// with the rest of `src` where the template says "@TEXT". The new charter is
// written to a temporary file in the charter directory and replaces an
// existing one only after it was written and closed without error. A
// template that cannot be opened ends the run (exit code 0). The identifier
// line carries `tag` (the entry's tag trimmed and upper-cased). True when the
// charter is in place.
bool WRITENRVFILE(CFGTYPE& cfg, const ECHOLIST& entry, plat::TextFile& src, const Text& name,
                  const Text& tag);
}  // namespace echoscan

}  // namespace fechotestloop
}  // namespace norvo
