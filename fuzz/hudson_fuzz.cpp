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
#include "msgbase/hudsonrec.h"
#include "msgbase/qzmsghud.h"
#include "platform/platform.h"
#include "fuzz/fuzz_dir.h"

using namespace norvo;
using namespace norvo::hudsonrec;

namespace {

// The base directory of the runs (short: a Hudson directory holds at most
// 50 characters), kept for the run.
const std::string& BASEDIR() { return fuzz_scratch_dir("fh"); }

void in_memory(const uint8_t* data, std::size_t size) {
  bytes::ByteReader r(data, size);
  const MSGINFOTYPE info = decode_info(r.record_at<kInfoSize>(0));
  unsigned char out[kInfoSize];
  encode_info(info, out);
  bytes::ByteReader rh(data, size);
  const MSGHDRTYPE h = decode_hdr(rh.record_at<kHdrSize>(0));
  if (rh.ok()) {
    unsigned char again[kHdrSize];
    encode_hdr(h, again);
    if (!std::equal(again, again + kHdrSize, data)) std::abort();
    if (pfield::get(h.Subject).size() > kSubjCap || pfield::get(h.WhoTo).size() > kNameCap) std::abort();
  }
  decode_idx(r.record_at<kIdxSize>(0));
  if (decode_toidx(r.record_at<kToIdxSize>(0)).size() > kNameCap) std::abort();
  if (decode_block(r.record_at<kTxtSize>(0)).size() > kBlockText) std::abort();
  decode_lastread(r.record_at<kLastReadSize>(0));
}

void put(const std::string& name, const uint8_t* data, std::size_t n) {
  plat::Handle h = plat::kNoHandle;
  if (plat::create(BASEDIR() + "/" + name, plat::Share::DenyNone, h) != 0) std::abort();
  if (n) plat::write(h, data, n);
  plat::close(h);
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
  put("msginfo.bbs", reinterpret_cast<const uint8_t*>(info.data()), info.size());
  put("msgidx.bbs", reinterpret_cast<const uint8_t*>(idx.data()), idx.size());
  put("msgtoidx.bbs", reinterpret_cast<const uint8_t*>(toidx.data()), toidx.size());
  put("msghdr.bbs", reinterpret_cast<const uint8_t*>(hdr.data()), hdr.size());
  put("msgtxt.bbs", data + pos, size - pos);

  int board = idx.size() >= kIdxSize ? static_cast<unsigned char>(idx[2]) : 1;
  if (board < 1 || board > kBoards) board = 1;
  char num[4];
  std::snprintf(num, sizeof num, "%03d", board);
  qzmsghud::HUDSONMSGOBJ o;
  o.SETMSGPATH(std::string(num) + BASEDIR());
  if (o.OPENMSGBASE() != 0) std::abort();
  const uint16_t width = size > 5 ? data[5] : 78;
  std::size_t visits = 0;
  for (o.SEEKFIRST(1); o.SEEKFOUND(); o.SEEKNEXT()) {
    if (++visits > msgs) std::abort();  // every record at most once
    o.MSGSTARTUP();
    o.ISDELETED();
    o.GETFROM();
    o.GETTO();
    o.GETSUBJ();
    o.GETDATE();
    o.GETTIME();
    qzmsgabs::ADDRTYPE a;
    o.GETORIG(a);
    o.MSGTXTSTARTUP();
    // Every line but the last takes at least one character.
    for (std::size_t lines = 0; !o.EOM(); ++lines) {
      if (lines > qzmsghud::kMaxTextBlocks * kBlockText + 2) std::abort();
      o.GETSTRING(width);
    }
    o.MSGTXTSTARTUP();
    for (std::size_t chars = 0; !o.EOM(); ++chars) {
      if (chars > qzmsghud::kMaxTextBlocks * kBlockText + 1) std::abort();
      o.GETCHAR();
    }
    if (visits % 2) {
      o.SETRCVD(true);
      o.REWRITEHDR();
    } else {
      o.DELETEMSG();
    }
  }
  visits = 0;
  for (o.SEEKFIRST(0xFFFF); o.SEEKFOUND(); o.SEEKPRIOR())
    if (++visits > msgs + 1) std::abort();
  visits = 0;
  for (o.YOURSFIRST("All", "Sysop"); o.YOURSFOUND(); o.YOURSNEXT())
    if (++visits > msgs) std::abort();
  o.NUMBEROFMSGS();
  // A message written into the damaged base.
  o.STARTNEWMSG();
  o.SETMAILTYPE(size > 6 && (data[6] & 1) ? qzmsgabs::MAILTYPE_NET : qzmsgabs::MAILTYPE_ECHO);
  o.SETECHO(true);
  o.SETDEST({2, 5020, 1, static_cast<uint16_t>(size)});
  o.DOSTRING(Text(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 255))));
  if (o.WRITEMSG() == 0 && o.GETHIGHACTIVEMSGNUM() == 0) std::abort();
  o.CLOSEMSGBASE();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  in_memory(data, size);
  from_disk(data, size);
  return 0;
}
