// A writer of Ezycom areas for the tests, built from the published layout
// byte by byte (it shares no code with the program's record codecs). It
// writes upper-case names ("AREA1/MSGH005.BBS").
#pragma once

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "byte_packers.h"

namespace ezyfix {

using byte_packers::put;
using byte_packers::put_pascal;

struct Msg {
  std::string from = "Sender";
  std::string to = "All";
  std::string subj = "Subject";
  uint32_t post = (46u << 25) | (3u << 21) | (5u << 16) | (14u << 11) | (5u << 5) | 15u;  // 2026-03-05 14:05:30
  std::string text;       // stored as given (add "\r" and "\0" as a writer would)
  static constexpr int32_t kAuto = INT32_MIN;
  int32_t txt_start = kAuto;  // kAuto: where the text was written
  int32_t txt_len = kAuto;    // kAuto: the text's length
  uint8_t attr = 0;
  uint8_t netattr = 0;
  uint16_t orig[4] = {2, 5020, 1, 0};
  uint16_t dest[4] = {2, 5020, 2, 3};
};

// The header and text bytes of an area.
inline void build(const std::vector<Msg>& msgs, std::string& hdr, std::string& txt) {
  hdr.clear();
  txt.clear();
  for (const Msg& m : msgs) {
    std::string h(186, '\0');
    const int32_t start = m.txt_start != Msg::kAuto ? m.txt_start : static_cast<int32_t>(txt.size());
    const int32_t len = m.txt_len != Msg::kAuto ? m.txt_len : static_cast<int32_t>(m.text.size());
    txt += m.text;
    put(h, 4, static_cast<uint32_t>(start), 4);
    put(h, 8, static_cast<uint32_t>(len), 4);
    for (int k = 0; k < 4; ++k) put(h, 12 + 2 * k, m.dest[k], 2);
    for (int k = 0; k < 4; ++k) put(h, 20 + 2 * k, m.orig[k], 2);
    h[30] = static_cast<char>(m.attr);
    h[31] = static_cast<char>(m.netattr);
    put(h, 33, m.post, 4);
    put(h, 37, m.post, 4);
    put_pascal(h, 41, 35, m.to);
    put_pascal(h, 77, 35, m.from);
    put_pascal(h, 113, 72, m.subj);
    hdr += h;
  }
}

inline std::string area_dir(int area) { return "AREA" + std::to_string((area - 1) / 100 + 1); }
inline std::string num3(int area) {
  std::string s = std::to_string(area);
  return std::string(s.size() < 3 ? 3 - s.size() : 0, '0') + s;
}

// Writes area n of the base in `base` (which ends in a separator).
inline void write(const std::string& base, int area, const std::vector<Msg>& msgs) {
  std::string hdr, txt;
  build(msgs, hdr, txt);
  std::filesystem::create_directories(base + area_dir(area));
  std::ofstream(base + area_dir(area) + "/MSGH" + num3(area) + ".BBS", std::ios::binary) << hdr;
  std::ofstream(base + area_dir(area) + "/MSGT" + num3(area) + ".BBS", std::ios::binary) << txt;
}

}  // namespace ezyfix
