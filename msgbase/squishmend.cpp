// The check and the mending plan of a torn Squish base.
#include "msgbase/squishmend.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace norvo::squishmend {

using namespace squishrec;

namespace {

// Frame headers as the check reads them, each read once: a frame is a frame
// start within the file whose id is right.
class Frames {
 public:
  Frames(FrameSource& source, const DataFacts& facts) : source_(source), facts_(facts) {}

  const SQFRAMEHDRTYPE* at(uint32_t pos) {
    auto it = cache_.find(pos);
    if (it == cache_.end()) {
      std::optional<SQFRAMEHDRTYPE> v;
      SQFRAMEHDRTYPE f;
      if (pos >= facts_.header_len && static_cast<uint64_t>(pos) + kFrameHdrSize <= facts_.file_size &&
          source_.frame(pos, f) && f.Id == kFrameId)
        v = f;
      it = cache_.emplace(pos, v).first;
    }
    return it->second ? &*it->second : nullptr;
  }
  // 0, or the position of a frame.
  bool names_frame(uint32_t pos) { return pos == 0 || at(pos) != nullptr; }
  uint64_t end_of(uint32_t pos) { return static_cast<uint64_t>(pos) + facts_.frame_gap + at(pos)->FrameLength; }

 private:
  FrameSource& source_;
  const DataFacts& facts_;
  std::unordered_map<uint32_t, std::optional<SQFRAMEHDRTYPE>> cache_;
};

Plan left_alone(const SQBASETYPE& base, bool damaged) {
  Plan p;
  p.base = base;
  p.damaged = damaged;
  return p;
}

}  // namespace

Plan check(const SQBASETYPE& base, const std::vector<SQIDXTYPE>& records, const DataFacts& facts,
           FrameSource& source) {
  // The header counts more than the index holds: its writer is not done.
  if (base.NumMsg > records.size()) return left_alone(base, false);
  Frames fr(source, facts);
  Plan plan;
  plan.base = base;

  // The index: a doubled entry and one that names a free frame go; any
  // other clash, or an entry that names no frame, is damage.
  std::vector<SQIDXTYPE> kept;
  std::unordered_set<uint32_t> listed, numbers;
  for (const SQIDXTYPE& r : records) {
    const bool same_place = listed.count(r.Ofs) != 0, same_number = numbers.count(r.UMsgId) != 0;
    if (same_place || same_number) {
      const bool doubled = std::any_of(kept.begin(), kept.end(), [&](const SQIDXTYPE& k) {
        return k.Ofs == r.Ofs && k.UMsgId == r.UMsgId;
      });
      if (!doubled) return left_alone(base, true);
      ++plan.dropped;
      continue;
    }
    const SQFRAMEHDRTYPE* f = fr.at(r.Ofs);
    if (f == nullptr || (f->FrameType != kFrameMessage && f->FrameType != kFrameFree))
      return left_alone(base, true);
    if (f->FrameType == kFrameFree) {
      ++plan.dropped;
      continue;
    }
    kept.push_back(r);
    listed.insert(r.Ofs);
    numbers.insert(r.UMsgId);
  }

  // The message chain: from BeginFrame through exactly the listed frames,
  // each linked back to the one before, to LastFrame.
  bool chain_ok = true;
  {
    uint32_t prev = 0, n = 0;
    std::unordered_set<uint32_t> seen;
    for (uint32_t p = base.BeginFrame; p != 0;) {
      const SQFRAMEHDRTYPE* f = fr.at(p);
      if (f == nullptr) return left_alone(base, true);
      if (!listed.count(p) || !seen.insert(p).second || f->PrevFrame != prev) {
        chain_ok = false;
        break;
      }
      prev = p;
      p = f->NextFrame;
      ++n;
    }
    chain_ok = chain_ok && n == kept.size() && prev == base.LastFrame;
  }
  if (!chain_ok) {
    // Rebuilt from the index; every link it replaces must name a frame.
    if (!fr.names_frame(base.BeginFrame) || !fr.names_frame(base.LastFrame)) return left_alone(base, true);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      SQFRAMEHDRTYPE f = *fr.at(kept[i].Ofs);
      if (!fr.names_frame(f.PrevFrame) || !fr.names_frame(f.NextFrame)) return left_alone(base, true);
      const uint32_t want_prev = i > 0 ? kept[i - 1].Ofs : 0;
      const uint32_t want_next = i + 1 < kept.size() ? kept[i + 1].Ofs : 0;
      if (f.PrevFrame != want_prev || f.NextFrame != want_next) {
        f.PrevFrame = want_prev;
        f.NextFrame = want_next;
        plan.frames.emplace_back(kept[i].Ofs, f);
        ++plan.relinked;
      }
    }
    plan.base.BeginFrame = kept.empty() ? 0 : kept.front().Ofs;
    plan.base.LastFrame = kept.empty() ? 0 : kept.back().Ofs;
  }

  // The free chain: its free frames up to the first frame that is none.
  std::vector<uint32_t> free_frames;
  std::unordered_set<uint32_t> on_free;
  bool free_ok = true;
  {
    if (!fr.names_frame(base.LastFreeFrame)) return left_alone(base, true);
    uint32_t prev = 0;
    for (uint32_t p = base.FreeFrame; p != 0;) {
      const SQFRAMEHDRTYPE* f = fr.at(p);
      if (f == nullptr) return left_alone(base, true);
      if (f->FrameType != kFrameFree || listed.count(p) || on_free.count(p)) {
        free_ok = false;
        break;
      }
      if (f->PrevFrame != prev) free_ok = false;
      free_frames.push_back(p);
      on_free.insert(p);
      prev = p;
      p = f->NextFrame;
    }
    free_ok = free_ok && prev == base.LastFreeFrame && (base.FreeFrame != 0 || base.LastFreeFrame == 0);
  }

  // Frames that no chain holds: the used part of the file is every frame
  // laid end to end; bytes not taken up by the listed and the free frames
  // hold lost ones, found by walking the frames from the first. A walk that
  // meets no frame where one should start finds nothing.
  std::vector<uint32_t> lost;
  {
    uint64_t held = 0;
    for (const SQIDXTYPE& k : kept)
      if (fr.end_of(k.Ofs) <= base.EndFrame) held += fr.end_of(k.Ofs) - k.Ofs;
    for (uint32_t p : free_frames) held += fr.end_of(p) - p;
    const uint64_t used = base.EndFrame > facts.header_len ? base.EndFrame - facts.header_len : 0;
    if (held != used) {
      std::vector<uint32_t> tiles;
      uint64_t pos = facts.header_len;
      bool whole = true;
      while (pos < base.EndFrame) {
        const SQFRAMEHDRTYPE* f = fr.at(static_cast<uint32_t>(pos));
        if (f == nullptr || (f->FrameType != kFrameMessage && f->FrameType != kFrameFree)) {
          whole = false;
          break;
        }
        tiles.push_back(static_cast<uint32_t>(pos));
        pos = fr.end_of(static_cast<uint32_t>(pos));
      }
      if (whole && pos == base.EndFrame)
        for (uint32_t p : tiles)
          if (!listed.count(p) && !on_free.count(p)) lost.push_back(p);
    }
  }
  if (!free_ok || !lost.empty()) {
    std::vector<uint32_t> chain = free_frames;
    chain.insert(chain.end(), lost.begin(), lost.end());
    for (std::size_t i = 0; i < chain.size(); ++i) {
      SQFRAMEHDRTYPE f = *fr.at(chain[i]);
      const SQFRAMEHDRTYPE old = f;
      f.FrameType = kFrameFree;
      f.PrevFrame = i > 0 ? chain[i - 1] : 0;
      f.NextFrame = i + 1 < chain.size() ? chain[i + 1] : 0;
      if (!(f == old)) plan.frames.emplace_back(chain[i], f);
    }
    plan.freed = static_cast<uint32_t>(lost.size());
    plan.base.FreeFrame = chain.empty() ? 0 : chain.front();
    plan.base.LastFreeFrame = chain.empty() ? 0 : chain.back();
  }

  // The counters, from the index.
  if (kept.size() != base.NumMsg) {
    plan.base.NumMsg = static_cast<uint32_t>(kept.size());
    plan.base.HighMsg = plan.base.NumMsg;
  }
  for (const SQIDXTYPE& k : kept) {
    if (k.UMsgId >= plan.base.Uid && k.UMsgId != 0xFFFFFFFFu) plan.base.Uid = k.UMsgId + 1;
    const uint64_t end = fr.end_of(k.Ofs);
    if (end > plan.base.EndFrame && end <= 0xFFFFFFFFu) plan.base.EndFrame = static_cast<uint32_t>(end);
  }
  plan.counters = plan.base.NumMsg != base.NumMsg || plan.base.HighMsg != base.HighMsg ||
                  plan.base.Uid != base.Uid || plan.base.EndFrame != base.EndFrame;
  plan.base_changed = plan.counters || plan.base.BeginFrame != base.BeginFrame ||
                      plan.base.LastFrame != base.LastFrame || plan.base.FreeFrame != base.FreeFrame ||
                      plan.base.LastFreeFrame != base.LastFreeFrame;
  plan.index_changed = kept != records;
  plan.index = std::move(kept);
  return plan;
}

}  // namespace norvo::squishmend
