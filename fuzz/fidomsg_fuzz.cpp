// Fuzz target over the *.MSG message reader: the input is one message file.
// It is decoded in memory (header, date field, text end, every text line
// and its kludges, at a width taken from the input) and then read from disk
// by the area object the way the message-base road reads it. Neither may
// crash, read outside the bytes, or stand still on a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/bytes.h"
#include "fuzz/fuzz_area.h"
#include "msgbase/fidorec.h"
#include "msgbase/qzmsgfid.h"
#include "platform/platform.h"

using namespace norvo;

namespace {

using fuzzarea::AREADIR;

void in_memory(const uint8_t* data, std::size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  bytes::ByteReader r(data, size);
  const fidorec::FidoHeader h = fidorec::decode_header(r.record_at<fidorec::kHeaderSize>(0));
  Text date, time;
  fidorec::cvt_date(h.date, date, time);
  const std::size_t end = fidorec::text_end(file);
  if (end > size) std::abort();
  const unsigned width = size ? data[0] : 78;
  fidorec::ZonePoint zp;
  bool wrapped = false;
  for (std::size_t pos = fidorec::kHeaderSize; pos < end;) {
    std::size_t n = end - pos < fidorec::kLineBlock ? end - pos : fidorec::kLineBlock;
    fidorec::LineStep st = fidorec::read_line(data + pos, n, width, wrapped);
    if (st.used == 0 || st.used > n) std::abort();
    pos += st.used;
    wrapped = st.wrapped;
    fidorec::check_line(st.line, zp);
  }
}

void from_disk(const uint8_t* data, std::size_t size) {
  const std::string file = AREADIR() + "/1.msg";
  fuzzarea::put_file(file, data, size);

  auto area = qzmsgfid::FIDOMSGOBJ::INIT();
  if (!area) return;
  area->SETMSGPATH(AREADIR());
  if (area->OPENMSGBASE() != 0) std::abort();
  area->SEEKFIRST(1);
  if (area->GETMSGNUM() != 1) std::abort();
  fuzzarea::read_header(*area);
  area->ISRCVD();
  const uint16_t width = size > 1 ? data[1] : 78;
  // Every line takes at least one byte, and one call more gives EOM.
  fuzzarea::read_lines(*area, width, size + 3);
  area->MSGTXTSTARTUP();
  for (std::size_t chars = 0; area->GETCHAR() != 0; ++chars)
    if (chars > size) std::abort();
  area->SETRCVD(true);
  area->CLOSEMSGBASE();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  in_memory(data, size);
  from_disk(data, size);
  return 0;
}
