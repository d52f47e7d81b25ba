// Fuzz target over the Hudson records and the board reader. The input is
// decoded in memory as every record, then laid out as a base: the counters
// from its first 406 bytes, then as many messages as fit (index entry,
// addressee entry and header of each, taken in turn), and the rest as the
// text file. The object walks the board of the first entry forwards and
// backwards, reads every header and text, searches names, marks and
// deletes. Nothing may crash, read outside the bytes, or stand still.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/bytes.h"
#include "fuzz/fuzz_area.h"
#include "msgbase/hudsonrec.h"
#include "msgbase/qzmsghud.h"

using namespace norvo;
using namespace norvo::hudsonrec;

namespace {

// The base directory of the runs (short: a Hudson directory holds at most
// 50 characters), kept for the run.
const std::string& BASEDIR() { return fuzzarea::AREADIR(); }

void in_memory(const uint8_t* data, std::size_t size) {
  bytes::ByteReader r(data, size);
  const MsgInfoRecord info = decode_info(r.record_at<kInfoSize>(0));
  unsigned char out[kInfoSize];
  encode_info(info, out);
  bytes::ByteReader rh(data, size);
  const MsgHdrRecord h = decode_hdr(rh.record_at<kHdrSize>(0));
  if (rh.ok()) {
    fuzzarea::encodes_back<kHdrSize>(h, encode_hdr, data);
    if (pfield::get(h.Subject).size() > kSubjCap || pfield::get(h.WhoTo).size() > kNameCap) std::abort();
  }
  decode_idx(r.record_at<kIdxSize>(0));
  if (decode_toidx(r.record_at<kToIdxSize>(0)).size() > kNameCap) std::abort();
  if (decode_block(r.record_at<kTxtSize>(0)).size() > kBlockText) std::abort();
  decode_lastread(r.record_at<kLastReadSize>(0));
}

void from_disk(const uint8_t* data, std::size_t size) {
  std::string info(kInfoSize, '\0');
  std::copy(data, data + std::min(size, kInfoSize), info.begin());
  std::size_t pos = std::min(size, kInfoSize);
  constexpr std::size_t kMsg = kIdxSize + kToIdxSize + kHdrSize;
  std::size_t msgs = std::min<std::size_t>((size - pos) / kMsg, 40);
  std::string idx, toidx, hdr;
  for (std::size_t k = 0; k < msgs; ++k, pos += kMsg) {
    idx.append(reinterpret_cast<const char*>(data + pos), kIdxSize);
    toidx.append(reinterpret_cast<const char*>(data + pos + kIdxSize), kToIdxSize);
    hdr.append(reinterpret_cast<const char*>(data + pos + kIdxSize + kToIdxSize), kHdrSize);
  }
  fuzzarea::put_file(BASEDIR() + "/msginfo.bbs", info);
  fuzzarea::put_file(BASEDIR() + "/msgidx.bbs", idx);
  fuzzarea::put_file(BASEDIR() + "/msgtoidx.bbs", toidx);
  fuzzarea::put_file(BASEDIR() + "/msghdr.bbs", hdr);
  fuzzarea::put_file(BASEDIR() + "/msgtxt.bbs", data + pos, size - pos);

  int board = idx.size() >= kIdxSize ? static_cast<unsigned char>(idx[2]) : 1;
  if (board < 1 || board > kBoards) board = 1;
  char num[4];
  std::snprintf(num, sizeof num, "%03d", board);
  qzmsghud::HUDSONMSGOBJ o;
  o.SETMSGPATH(std::string(num) + BASEDIR());
  if (o.OPENMSGBASE() != 0) std::abort();
  const uint16_t width = size > 5 ? data[5] : 78;
  constexpr std::size_t kTextChars = qzmsghud::kMaxTextBlocks * kBlockText;
  fuzzarea::walk(o, msgs, [&](std::size_t visit) {  // every record at most once
    // Every line but the last takes at least one character.
    fuzzarea::read_lines(o, width, kTextChars + 3);
    fuzzarea::read_chars(o, kTextChars + 2);
    fuzzarea::mark_or_delete(o, visit);
  });
  fuzzarea::walk_back(o, 0xFFFF, msgs + 1);
  fuzzarea::walk_yours(o, msgs);
  o.NUMBEROFMSGS();
  // A message written into the damaged base.
  fuzzarea::start_echo(o, size > 6 && (data[6] & 1) ? qzmsgabs::MAILTYPE_NET : qzmsgabs::MAILTYPE_ECHO);
  o.SETDEST({2, 5020, 1, static_cast<uint16_t>(size)});
  o.DOSTRING(fuzzarea::input_text(data, size));
  if (o.WRITEMSG() == 0 && o.GETHIGHACTIVEMSGNUM() == 0) std::abort();
  o.CLOSEMSGBASE();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  in_memory(data, size);
  from_disk(data, size);
  return 0;
}
