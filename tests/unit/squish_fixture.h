// Squish bases for the tests: a small writer of the published layout (the
// files get lower-case names, as other programs on Linux write them) and a
// checker that walks a base's files and reports where they disagree.
#pragma once

#include <cstdint>
#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "byte_packers.h"
#include "msgbase/squishrec.h"

namespace squishfix {

using byte_packers::get32;
using byte_packers::put32;

using namespace norvo::squishrec;

struct Msg {
  std::string from = "Area Keeper";
  std::string to = "All";
  std::string subj = "Rules";
  uint32_t attr = 0;
  uint32_t uid = 0;          // 0: the next number
  std::string control;       // control information (ControlLength bytes)
  std::string text = "Hello\r";
  uint32_t written = 0;      // DateWritten as stored (halves exchanged)
  uint32_t room = 0;         // FrameLength beyond MsgLength
  int32_t msg_length = -1;   // MsgLength as stored; -1: the real one
  int32_t ctl_length = -1;   // ControlLength as stored; -1: the real one
};

struct Base {
  std::vector<Msg> msgs;
  std::vector<uint32_t> free_lengths;  // free frames behind the messages
  uint16_t len = 256;                  // Len as stored
  uint16_t header_bytes = 256;         // bytes of base header written
  uint16_t szsqhdr = 28;               // SzSqHdr as stored
  uint16_t frame_gap = 28;             // real distance of the message header from the frame
  uint32_t max_msg = 0;
  uint32_t skip_msg = 0;
  uint32_t first_uid = 1;
  int64_t num_msg = -1;                // NumMsg as stored; -1: the real one
  std::vector<unsigned char> header_tail;  // bytes 256.. of a longer header
};

// A base of n messages whose texts are "message 1", "message 2", ...
// and, behind them, free frames of the given lengths.
inline Base numbered(int n, std::vector<uint32_t> free_lengths = {}) {
  Base b;
  for (int k = 0; k < n; ++k) {
    Msg m;
    m.text = "message " + std::to_string(k + 1) + "\r";
    b.msgs.push_back(m);
  }
  b.free_lengths = std::move(free_lengths);
  return b;
}

// A text into a fixed field: the field filled when the text is as long.
template <std::size_t N>
void put_field(std::array<uint8_t, N>& f, const std::string& s) {
  std::size_t n = s.size() < N ? s.size() : N;
  std::memcpy(f.data(), s.data(), n);
  if (n < N) f[n] = 0;
}

struct Files {
  std::string sqd, sqi;
  std::vector<uint32_t> frame_pos;  // message frames, then free frames
};

inline Files build(const Base& base) {
  Files out;
  std::string& d = out.sqd;
  d.assign(base.header_bytes, '\0');
  SQBASETYPE h;
  h.Len = base.len;
  h.SzSqHdr = base.szsqhdr;
  h.MaxMsg = base.max_msg;
  h.SkipMsg = base.skip_msg;
  std::vector<SQIDXTYPE> idx;
  uint32_t uid = base.first_uid;
  std::vector<std::pair<uint32_t, SQFRAMEHDRTYPE>> frames;
  for (const Msg& m : base.msgs) {
    uint32_t p = static_cast<uint32_t>(d.size());
    uint32_t u = m.uid ? m.uid : uid;
    uid = u + 1;
    std::string data = m.control + m.text;
    SQFRAMEHDRTYPE f;
    f.Id = kFrameId;
    f.MsgLength = m.msg_length >= 0 ? static_cast<uint32_t>(m.msg_length) : static_cast<uint32_t>(kMsgHdrSize + data.size());
    f.FrameLength = static_cast<uint32_t>(kMsgHdrSize + data.size()) + m.room;
    f.ControlLength = m.ctl_length >= 0 ? static_cast<uint32_t>(m.ctl_length) : static_cast<uint32_t>(m.control.size());
    f.FrameType = kFrameMessage;
    SQMSGHDRTYPE mh;
    mh.Attr = m.attr;
    put_field(mh.From, m.from);
    put_field(mh.To, m.to);
    put_field(mh.Subj, m.subj);
    mh.Orig = {2, 5020, 1, 0};
    mh.DateWritten = m.written;
    d.append(base.frame_gap, '\0');
    unsigned char mb[kMsgHdrSize];
    encode_msghdr(mh, mb);
    d.append(reinterpret_cast<const char*>(mb), sizeof mb);
    d += data;
    d.append(m.room, '\xEE');
    frames.push_back({p, f});
    idx.push_back({p, u, hash_name(m.to)});
  }
  std::size_t nmsg = frames.size();
  for (uint32_t fl : base.free_lengths) {
    uint32_t p = static_cast<uint32_t>(d.size());
    SQFRAMEHDRTYPE f;
    f.Id = kFrameId;
    f.FrameLength = fl;
    f.MsgLength = 0;
    f.FrameType = kFrameFree;
    d.append(base.frame_gap + fl, '\xDD');
    frames.push_back({p, f});
  }
  // Two chains: the messages, then the free frames.
  auto link = [&](std::size_t from, std::size_t to, uint32_t& first, uint32_t& last) {
    for (std::size_t i = from; i < to; ++i) {
      frames[i].second.PrevFrame = i > from ? frames[i - 1].first : 0;
      frames[i].second.NextFrame = i + 1 < to ? frames[i + 1].first : 0;
    }
    first = to > from ? frames[from].first : 0;
    last = to > from ? frames[to - 1].first : 0;
  };
  link(0, nmsg, h.BeginFrame, h.LastFrame);
  link(nmsg, frames.size(), h.FreeFrame, h.LastFreeFrame);
  for (auto& [p, f] : frames) {
    unsigned char fb[kFrameHdrSize];
    encode_frame(f, fb);
    d.replace(p, kFrameHdrSize, reinterpret_cast<const char*>(fb), kFrameHdrSize);
    out.frame_pos.push_back(p);
  }
  h.NumMsg = base.num_msg >= 0 ? static_cast<uint32_t>(base.num_msg) : static_cast<uint32_t>(nmsg);
  h.HighMsg = h.NumMsg;
  h.Uid = uid;
  h.EndFrame = static_cast<uint32_t>(d.size());
  unsigned char hb[kBaseHdrSize];
  encode_base(h, hb);
  d.replace(0, std::min<std::size_t>(base.header_bytes, kBaseHdrSize), reinterpret_cast<const char*>(hb),
            std::min<std::size_t>(base.header_bytes, kBaseHdrSize));
  for (std::size_t i = 0; i < base.header_tail.size() && 256 + i < d.size(); ++i)
    d[256 + i] = static_cast<char>(base.header_tail[i]);
  for (const SQIDXTYPE& e : idx) {
    unsigned char ib[kIdxSize];
    encode_idx(e, ib);
    out.sqi.append(reinterpret_cast<const char*>(ib), kIdxSize);
  }
  return out;
}

// The frame header at p; an empty one where the file does not hold it.
inline SQFRAMEHDRTYPE frame_at(const std::string& d, uint32_t p) {
  return decode_frame(norvo::bytes::ByteReader(d).record_at<kFrameHdrSize>(p));
}

// The base header: the fields a short file holds, the rest 0.
inline SQBASETYPE base_of(const std::string& d) {
  unsigned char b[kBaseHdrSize] = {};
  std::memcpy(b, d.data(), std::min(d.size(), kBaseHdrSize));
  return decode_base(b);
}

inline std::vector<SQIDXTYPE> index_of(const std::string& i) {
  std::vector<SQIDXTYPE> out;
  for (std::size_t k = 0; k + kIdxSize <= i.size(); k += kIdxSize) {
    out.push_back(decode_idx(norvo::bytes::ByteReader(i).record_at<kIdxSize>(k)));
  }
  return out;
}

// Walks one chain from its head; the positions in order, or a problem.
inline bool walk(const std::string& d, uint32_t first, uint32_t last, uint16_t type, std::vector<uint32_t>& out,
                 std::string& why) {
  uint32_t prev = 0;
  std::set<uint32_t> seen;
  for (uint32_t p = first; p != 0;) {
    if (!seen.insert(p).second) return why = "loop at " + std::to_string(p), false;
    if (p + kFrameHdrSize > d.size()) return why = "frame beyond the file at " + std::to_string(p), false;
    SQFRAMEHDRTYPE f = frame_at(d, p);
    if (f.FrameType != type) return why = "wrong frame type at " + std::to_string(p), false;
    if (f.PrevFrame != prev) return why = "back link of " + std::to_string(p), false;
    out.push_back(p);
    prev = p;
    p = f.NextFrame;
  }
  if (prev != last) return why = "last frame " + std::to_string(last) + " but chain ends at " + std::to_string(prev), false;
  return true;
}

// Empty when the base is consistent: NumMsg equals the index entries, every
// index entry names a message frame of the message chain in chain order,
// numbers grow, and the free chain holds only free frames.
inline std::string check(const std::string& d, const std::string& i) {
  if (d.size() < kBaseHdrSize) return "short .sqd";
  SQBASETYPE h = base_of(d);
  std::vector<SQIDXTYPE> idx = index_of(i);
  if (i.size() % kIdxSize) return "index size not a multiple of 12";
  if (h.NumMsg != idx.size()) return "NumMsg " + std::to_string(h.NumMsg) + " but " + std::to_string(idx.size()) + " index records";
  if (h.HighMsg != h.NumMsg) return "HighMsg differs from NumMsg";
  std::vector<uint32_t> msgs, frees;
  std::string why;
  if (!walk(d, h.BeginFrame, h.LastFrame, kFrameMessage, msgs, why)) return "message chain: " + why;
  if (!walk(d, h.FreeFrame, h.LastFreeFrame, kFrameFree, frees, why)) return "free chain: " + why;
  if (msgs.size() != idx.size()) return "message chain holds " + std::to_string(msgs.size()) + " frames, index " + std::to_string(idx.size());
  for (std::size_t k = 0; k < idx.size(); ++k) {
    if (idx[k].Ofs != msgs[k]) return "index entry " + std::to_string(k + 1) + " is not the chain's frame";
    if (k > 0 && idx[k].UMsgId <= idx[k - 1].UMsgId) return "numbers do not grow";
    if (idx[k].UMsgId >= h.Uid) return "number not below Uid";
    SQFRAMEHDRTYPE f = frame_at(d, idx[k].Ofs);
    if (f.MsgLength > f.FrameLength) return "MsgLength above FrameLength";
    if (idx[k].Ofs + h.SzSqHdr + f.FrameLength > h.EndFrame) return "frame beyond EndFrame";
  }
  for (uint32_t p : frees) {
    for (uint32_t m : msgs)
      if (p == m) return "a frame in both chains";
    if (p + h.SzSqHdr + frame_at(d, p).FrameLength > h.EndFrame) return "free frame beyond EndFrame";
  }
  return "";
}

}  // namespace squishfix
