// Echo lists and their index files.
//
// Up to ten echo lists (text files, one area a line, in one of four
// layouts) are indexed in two files of fixed 10-byte records beside the
// executable: norvo.ecl keyed by the area tag (ELTAG) and norvo.ecr keyed by
// the name of the file in which the area's charter travels in a file echo
// (ELNORVO). Both are rebuilt at start-up whenever a list changed.
//
// Record layout (packed, little-endian):
//   0  2  list number, unsigned, 1-based (index into ECHONAME / ECHOTYPE)
//   2  4  key: the CRC-32 register (not inverted) of the upper-cased key
//   6  4  line position, signed: offset at which the reading of the line began
//
// Echo-list kinds (ECHOTYPE): 0 LIST (comma fields), 1 INDEX (file name and
// tag), 2 DESC (tag and description), 300 + NN FILES.BBS NN (tag is word
// NN mod 10, file name word NN div 10).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "base/iocode.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "server/config.h"
#include "template/usetpl.h"

namespace norvo {

// One record of norvo.ecl / norvo.ecr.
struct ECHOIDX {
  uint16_t list_no = 0;  // 1-based echo-list number
  uint32_t key = 0;      // CRC-32 register of the upper-cased key
  int32_t pos = 0;       // byte offset where the line's reading began
};

inline constexpr std::size_t kEchoIdxSize = 10;

void echoidx_put(const ECHOIDX& r, bytes::RecordOut<kEchoIdxSize> buf);
ECHOIDX echoidx_get(bytes::Record<kEchoIdxSize> buf);

// Full names of the index files beside the executable.
std::string ecl_name();
std::string ecr_name();

// The key text of an index record: the field with trailing, then leading
// blanks removed (a field of blanks only stays as it is), upper-cased.
Text echo_key_text(const Text& field);
// Its CRC-32 register (the value stored in ECHOIDX::key).
uint32_t echo_key(const Text& field);

// Sequential reader of an index file (records read from the start; a
// trailing partial record is ignored).
class EchoIdxReader {
 public:
  EchoIdxReader() = default;
  EchoIdxReader(const EchoIdxReader&) = delete;
  EchoIdxReader& operator=(const EchoIdxReader&) = delete;
  // kIoOk or the I/O code of the open.
  iocode::IoCode open(std::string_view name);
  // The next record; false at the end (or on a read error).
  bool next(ECHOIDX& r);
  void close();

 private:
  plat::File f_;
  unsigned char buf_[kEchoIdxSize * 409];
  std::size_t len_ = 0;
  std::size_t at_ = 0;
};

// Reads the list line an index record points to. kIoOk: line read;
// kIoDamagedRecord: the record is damaged (list number outside
// 1..ECHOCOUNT, or the position outside the list), skip it; otherwise the
// code of the failed open of the list.
iocode::IoCode read_echo_line(const CFGTYPE& cfg, const ECHOIDX& r, Text& line);

// When the line holds a comma: field := the text before the first comma,
// the line loses that text and the comma, result true. Otherwise false and
// nothing changes.
bool GETFL(Text& line, Text& field);

// Parses one line of an echo list of the given kind into rec. Fields the
// line does not reach keep their contents (callers empty rec first).
void PARSELISTSTR(const CFGTYPE& cfg, ECHOLIST& rec, uint16_t kind, Text line);

// Looks the area tag up: 1 not listed (also with no echo lists or an
// unreadable norvo.ecl), 2 found and rec holds the fields of the area's
// line. rec is emptied first. A record is taken only when the tag of the
// line it points to equals the tag looked up (CRC collisions are passed
// over). The tag is taken by value: it may be a field of rec. A list
// that cannot be opened is logged at level 1 and counted in COUNT[kCountMinorErrors]; the
// lookup goes on.
uint8_t GETECHOINFO(CFGTYPE& cfg, ECHOLIST& rec, Text tag);

// The index check and rebuild of the start-up (declared in server/modes.h):
// false when norvo.ecl or norvo.ecr cannot be created, or cannot be
// written whole (then both are removed and the stored list times force a
// rebuild at the next start-up).
bool COMPILEECHOLIST(CFGTYPE& cfg);

}  // namespace norvo
