// A small writer of JAM bases for the tests: the published layout, byte by
// byte, under lower-case file names as other programs on Linux write them.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "byte_packers.h"

namespace jamfix {

using byte_packers::append16;
using byte_packers::append32;
using byte_packers::get32;

// The name CRC: CRC-32 register over the ASCII-lower-cased name, not inverted.
inline uint32_t name_crc(const std::string& s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

struct Msg {
  std::vector<std::pair<uint16_t, std::string>> subs;  // LoID, data
  std::string text;
  uint32_t attr = 0;
  int32_t date = 0;
  std::string to;             // for the index CRC (the addressee subfield is separate)
  bool deleted_index = false; // index record -1/-1
  bool empty_to = false;      // ToCRC 0xFFFFFFFF
  int32_t txtlen = -1;        // -1: the text's length
  uint16_t hiid = 0;
};

struct Base {
  int32_t base_num = 1;
  int32_t active = -1;  // -1: messages not deleted
  int32_t mod = 0;
  std::vector<Msg> msgs;
};

struct Files {
  std::string jhr, jdt, jdx;
  std::vector<uint32_t> hdr_offsets;
};

inline Files build(const Base& b) {
  Files f;
  int32_t active = 0;
  for (const Msg& m : b.msgs) active += (m.attr & 0x80000000u) ? 0 : 1;
  std::string& h = f.jhr;
  h = std::string("JAM\0", 4);
  append32(h, 1000000000);
  append32(h, static_cast<uint32_t>(b.mod));
  append32(h, static_cast<uint32_t>(b.active >= 0 ? b.active : active));
  append32(h, 0xFFFFFFFFu);
  append32(h, static_cast<uint32_t>(b.base_num));
  h.resize(1024, '\0');
  int32_t num = b.base_num;
  for (const Msg& m : b.msgs) {
    std::string subs;
    for (const auto& [lo, data] : m.subs) {
      append16(subs, lo);
      append16(subs, m.hiid);
      append32(subs, static_cast<uint32_t>(data.size()));
      subs += data;
    }
    uint32_t at = static_cast<uint32_t>(h.size());
    f.hdr_offsets.push_back(at);
    h += std::string("JAM\0", 4);
    append16(h, 1);
    append16(h, 0);
    append32(h, static_cast<uint32_t>(subs.size()));
    append32(h, 0);
    append32(h, 0xFFFFFFFFu);
    append32(h, 0xFFFFFFFFu);
    append32(h, 0);
    append32(h, 0);
    append32(h, 0);
    append32(h, static_cast<uint32_t>(m.date));
    append32(h, 0);
    append32(h, 0);
    append32(h, static_cast<uint32_t>(num));
    append32(h, m.attr);
    append32(h, 0);
    append32(h, static_cast<uint32_t>(f.jdt.size()));
    append32(h, static_cast<uint32_t>(m.txtlen >= 0 ? m.txtlen : static_cast<int32_t>(m.text.size())));
    append32(h, 0xFFFFFFFFu);
    append32(h, 0);
    h += subs;
    f.jdt += m.text;
    if (m.deleted_index) {
      append32(f.jdx, 0xFFFFFFFFu);
      append32(f.jdx, 0xFFFFFFFFu);
    } else {
      append32(f.jdx, m.empty_to ? 0xFFFFFFFFu : name_crc(m.to));
      append32(f.jdx, at);
    }
    ++num;
  }
  return f;
}

inline void save(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Writes base.jhr, base.jdt and base.jdx under `stem`; returns the files.
inline Files write(const std::string& stem, const Base& b) {
  Files f = build(b);
  save(stem + ".jhr", f.jhr);
  save(stem + ".jdt", f.jdt);
  save(stem + ".jdx", f.jdx);
  return f;
}

// A plain message: sender, addressee, subject and text.
inline Msg msg(const std::string& from, const std::string& to, const std::string& subj, const std::string& text) {
  Msg m;
  m.subs = {{2, from}, {3, to}, {6, subj}};
  m.text = text;
  m.to = to;
  return m;
}

}  // namespace jamfix
