// A writer of Hudson bases for the tests, built from the published layout
// byte by byte (it shares no code with the program's record codecs). It
// writes the lower-case names other software on Linux uses, unless told
// otherwise.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "byte_packers.h"

namespace hudfix {

using byte_packers::get16;
using byte_packers::put16;
using byte_packers::put_pascal;

struct Msg {
  int board = 1;
  uint16_t num = 0;             // 0: the next number
  std::string from = "Sender";
  std::string to = "All";
  std::string subj = "Subject";
  std::string date = "03-05-26";
  std::string time = "12:34";
  std::string text;             // cut into blocks of 255
  std::vector<std::string> blocks;  // when not empty: these blocks as they are
  uint8_t attr = 0;
  uint8_t netattr = 0;
  bool index_deleted = false;   // 0xFFFF in MSGIDX.BBS
  int index_num = -1;           // another number in MSGIDX.BBS than in the header
  uint16_t orig_net = 5020, orig_node = 1, dest_net = 5020, dest_node = 2;
  uint8_t orig_zone = 2, dest_zone = 2;
  uint16_t cost = 0;
  int num_blocks = -1;          // another NumBlocks than the blocks written
};

struct Base {
  std::vector<Msg> msgs;
  uint16_t low = 1;
  bool lower_case = true;

  std::string info, idx, toidx, hdr, txt;

  void build() {
    info.assign(406, '\0');
    idx.clear();
    toidx.clear();
    hdr.clear();
    txt.clear();
    uint16_t high = 0, total = 0;
    std::map<int, uint16_t> active;
    for (Msg m : msgs) {
      if (m.num == 0) m.num = static_cast<uint16_t>(high + 1);
      if (m.num > high && m.num != 0xFFFF) high = m.num;
      std::vector<std::string> blocks = m.blocks;
      if (blocks.empty()) {
        for (std::size_t p = 0; p < m.text.size(); p += 255) blocks.push_back(m.text.substr(p, 255));
        if (blocks.empty()) blocks.push_back("");
      }
      std::string h(187, '\0');
      put16(h, 0, m.num);
      put16(h, 8, static_cast<uint16_t>(txt.size() / 256));
      put16(h, 10, static_cast<uint16_t>(m.num_blocks >= 0 ? m.num_blocks : static_cast<int>(blocks.size())));
      put16(h, 12, m.dest_net);
      put16(h, 14, m.dest_node);
      put16(h, 16, m.orig_net);
      put16(h, 18, m.orig_node);
      h[20] = static_cast<char>(m.dest_zone);
      h[21] = static_cast<char>(m.orig_zone);
      put16(h, 22, m.cost);
      h[24] = static_cast<char>(m.attr);
      h[25] = static_cast<char>(m.netattr);
      h[26] = static_cast<char>(m.board);
      put_pascal(h, 27, 5, m.time);
      put_pascal(h, 33, 8, m.date);
      put_pascal(h, 42, 35, m.to);
      put_pascal(h, 78, 35, m.from);
      put_pascal(h, 114, 72, m.subj);
      hdr += h;
      for (const std::string& b : blocks) {
        std::string blk(256, '\0');
        put_pascal(blk, 0, 255, b);
        txt += blk;
      }
      std::string e(3, '\0');
      put16(e, 0, m.index_deleted ? 0xFFFF : static_cast<uint16_t>(m.index_num >= 0 ? m.index_num : m.num));
      e[2] = static_cast<char>(m.board);
      idx += e;
      std::string t(36, '\0');
      bool deleted = (m.attr & 0x01) != 0;
      put_pascal(t, 0, 35, deleted ? "* Deleted *" : (m.attr & 0x10) ? "* Received *" : m.to);
      toidx += t;
      if (!deleted) {
        ++total;
        ++active[m.board];
      }
    }
    put16(info, 0, low);
    put16(info, 2, high);
    put16(info, 4, total);
    for (auto& [b, n] : active)
      if (b >= 1 && b <= 200) put16(info, 4 + 2 * static_cast<std::size_t>(b), n);
  }

  std::string name(const std::string& upper) const {
    if (!lower_case) return upper;
    std::string s = upper;
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  }

  // Writes the five files into dir (which ends in a separator).
  void write(const std::string& dir) {
    build();
    const std::pair<const char*, std::string*> files[] = {
        {"MSGINFO.BBS", &info}, {"MSGIDX.BBS", &idx}, {"MSGTOIDX.BBS", &toidx},
        {"MSGHDR.BBS", &hdr},   {"MSGTXT.BBS", &txt}};
    for (const auto& [n, bytes] : files) std::ofstream(dir + name(n), std::ios::binary) << *bytes;
  }
};

}  // namespace hudfix
