// The check and the mending plan of a torn Squish base. A healthy base is
// checked in one pass over its index and one over its free chain, with
// sorted lists instead of tables, so that the check costs little beyond
// reading the frame headers.
#include "msgbase/squishmend.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace norvo::squishmend {

using namespace squishrec;

namespace {

// Frame headers as the check reads them: a frame is a frame start within
// the file whose id is right. Each one is read once.
class Frames {
 public:
  Frames(FrameSource& source, const DataFacts& facts) : source_(source), facts_(facts) {}

  const SQFRAMEHDRTYPE* at(uint32_t pos) {
    auto it = cache_.find(pos);
    if (it == cache_.end()) {
      std::optional<SQFRAMEHDRTYPE> v;
      SQFRAMEHDRTYPE f;
      if (read(pos, f)) v = f;
      it = cache_.emplace(pos, v).first;
    }
    return it->second ? &*it->second : nullptr;
  }
  // Without keeping it: the frames of the index are kept by the caller.
  bool read(uint32_t pos, SQFRAMEHDRTYPE& f) {
    return pos >= facts_.header_len && static_cast<uint64_t>(pos) + kFrameHdrSize <= facts_.file_size &&
           source_.frame(pos, f) && f.Id == kFrameId;
  }
  // 0, or the position of a frame.
  bool names_frame(uint32_t pos) { return pos == 0 || at(pos) != nullptr; }
  uint64_t end_of(uint32_t pos, const SQFRAMEHDRTYPE& f) const {
    return static_cast<uint64_t>(pos) + facts_.frame_gap + f.FrameLength;
  }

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

bool contains(const std::vector<uint32_t>& sorted, uint32_t v) {
  return std::binary_search(sorted.begin(), sorted.end(), v);
}

}  // namespace

Plan check(const SQBASETYPE& base, const std::vector<SQIDXTYPE>& records, const DataFacts& facts,
           FrameSource& source) {
  // The header counts more than the index holds: its writer is not done.
  if (base.NumMsg > records.size()) return left_alone(base, false);
  Frames fr(source, facts);
  Plan plan;
  plan.base = base;
  const std::size_t n_records = records.size();

  // The index: a doubled entry goes; any other clash of place or number is
  // damage. Found by sorting, each entry against the one before it.
  std::vector<bool> doubled(n_records, false);
  {
    std::vector<std::pair<uint32_t, uint32_t>> by(n_records);  // key, record
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < n_records; ++i)
        by[i] = {pass == 0 ? records[i].Ofs : records[i].UMsgId, static_cast<uint32_t>(i)};
      std::sort(by.begin(), by.end());
      for (std::size_t k = 1; k < n_records; ++k) {
        if (by[k].first != by[k - 1].first) continue;
        const SQIDXTYPE& a = records[by[k - 1].second];
        const SQIDXTYPE& b = records[by[k].second];
        if (a.Ofs != b.Ofs || a.UMsgId != b.UMsgId) return left_alone(base, true);
        doubled[by[k].second] = true;  // the later of the two
      }
    }
  }
  // Every other entry names a frame: a message is kept, a free frame's entry
  // goes, anything else is damage.
  std::vector<SQIDXTYPE> kept;
  std::vector<SQFRAMEHDRTYPE> kept_frames;
  kept.reserve(n_records);
  kept_frames.reserve(n_records);
  for (std::size_t i = 0; i < n_records; ++i) {
    if (doubled[i]) {
      ++plan.dropped;
      continue;
    }
    SQFRAMEHDRTYPE f;
    if (!fr.read(records[i].Ofs, f) || (f.FrameType != kFrameMessage && f.FrameType != kFrameFree))
      return left_alone(base, true);
    if (f.FrameType == kFrameFree) {
      ++plan.dropped;
      continue;
    }
    kept.push_back(records[i]);
    kept_frames.push_back(f);
  }
  std::vector<uint32_t> listed(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) listed[i] = kept[i].Ofs;
  std::sort(listed.begin(), listed.end());

  // The message chain: from BeginFrame through exactly the listed frames,
  // each linked back to the one before, to LastFrame. The chain of a
  // healthy base runs in the order of the index; any other order is walked.
  bool chain_ok = kept.empty() ? base.BeginFrame == 0 && base.LastFrame == 0
                               : base.BeginFrame == kept.front().Ofs && base.LastFrame == kept.back().Ofs;
  for (std::size_t i = 0; chain_ok && i < kept.size(); ++i)
    chain_ok = kept_frames[i].PrevFrame == (i > 0 ? kept[i - 1].Ofs : 0) &&
               kept_frames[i].NextFrame == (i + 1 < kept.size() ? kept[i + 1].Ofs : 0);
  if (!chain_ok) {
    std::unordered_map<uint32_t, std::size_t> where;
    for (std::size_t i = 0; i < kept.size(); ++i) where.emplace(kept[i].Ofs, i);
    std::vector<bool> seen(kept.size(), false);
    uint32_t prev = 0, n = 0;
    chain_ok = true;
    for (uint32_t p = base.BeginFrame; p != 0;) {
      if (!fr.names_frame(p)) return left_alone(base, true);
      auto it = where.find(p);
      if (it == where.end() || seen[it->second] || kept_frames[it->second].PrevFrame != prev) {
        chain_ok = false;
        break;
      }
      seen[it->second] = true;
      prev = p;
      p = kept_frames[it->second].NextFrame;
      ++n;
    }
    chain_ok = chain_ok && n == kept.size() && prev == base.LastFrame;
  }
  if (!chain_ok) {
    // Rebuilt from the index; every link it replaces must name a frame.
    if (!fr.names_frame(base.BeginFrame) || !fr.names_frame(base.LastFrame)) return left_alone(base, true);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      SQFRAMEHDRTYPE f = kept_frames[i];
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

  // The free chain: its free frames up to the first frame that is none. A
  // chain longer than the frames the file can hold runs in a loop.
  std::vector<uint32_t> free_frames;
  std::vector<SQFRAMEHDRTYPE> free_headers;
  bool free_ok = true;
  {
    if (!fr.names_frame(base.LastFreeFrame)) return left_alone(base, true);
    const uint64_t most = facts.file_size / kFrameHdrSize + 1;
    uint32_t prev = 0;
    for (uint32_t p = base.FreeFrame; p != 0;) {
      SQFRAMEHDRTYPE f;
      if (!fr.read(p, f)) return left_alone(base, true);
      if (f.FrameType != kFrameFree || contains(listed, p) || free_frames.size() >= most) {
        free_ok = false;
        break;
      }
      if (f.PrevFrame != prev) free_ok = false;
      free_frames.push_back(p);
      free_headers.push_back(f);
      prev = p;
      p = f.NextFrame;
    }
    free_ok = free_ok && prev == base.LastFreeFrame && (base.FreeFrame != 0 || base.LastFreeFrame == 0);
  }
  std::vector<uint32_t> on_free = free_frames;
  std::sort(on_free.begin(), on_free.end());
  if (std::adjacent_find(on_free.begin(), on_free.end()) != on_free.end()) {
    // A loop: the frames up to the first one met again.
    std::vector<uint32_t> once;
    std::vector<SQFRAMEHDRTYPE> heads;
    std::vector<uint32_t> sorted_once;
    for (std::size_t i = 0; i < free_frames.size(); ++i) {
      if (std::binary_search(sorted_once.begin(), sorted_once.end(), free_frames[i])) break;
      once.push_back(free_frames[i]);
      heads.push_back(free_headers[i]);
      sorted_once.insert(std::upper_bound(sorted_once.begin(), sorted_once.end(), free_frames[i]), free_frames[i]);
    }
    free_frames.swap(once);
    free_headers.swap(heads);
    on_free = sorted_once;
    free_ok = false;
  }

  // Frames that no chain holds: the used part of the file is every frame
  // laid end to end; bytes not taken up by the listed and the free frames
  // hold lost ones, found by walking the frames from the first. A walk that
  // meets no frame where one should start finds nothing.
  std::vector<uint32_t> lost;
  std::vector<SQFRAMEHDRTYPE> lost_headers;
  {
    uint64_t held = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const uint64_t end = fr.end_of(kept[i].Ofs, kept_frames[i]);
      if (end <= base.EndFrame) held += end - kept[i].Ofs;
    }
    for (std::size_t i = 0; i < free_frames.size(); ++i) held += fr.end_of(free_frames[i], free_headers[i]) - free_frames[i];
    const uint64_t used = base.EndFrame > facts.header_len ? base.EndFrame - facts.header_len : 0;
    if (held != used) {
      std::vector<uint32_t> tiles;
      std::vector<SQFRAMEHDRTYPE> tile_headers;
      uint64_t pos = facts.header_len;
      bool whole = true;
      while (pos < base.EndFrame) {
        SQFRAMEHDRTYPE f;
        if (!fr.read(static_cast<uint32_t>(pos), f) || (f.FrameType != kFrameMessage && f.FrameType != kFrameFree)) {
          whole = false;
          break;
        }
        tiles.push_back(static_cast<uint32_t>(pos));
        tile_headers.push_back(f);
        pos = fr.end_of(static_cast<uint32_t>(pos), f);
      }
      if (whole && pos == base.EndFrame) {
        for (std::size_t i = 0; i < tiles.size(); ++i) {
          if (contains(listed, tiles[i]) || contains(on_free, tiles[i])) continue;
          lost.push_back(tiles[i]);
          lost_headers.push_back(tile_headers[i]);
        }
      }
    }
  }
  if (!free_ok || !lost.empty()) {
    std::vector<uint32_t> chain = free_frames;
    std::vector<SQFRAMEHDRTYPE> heads = free_headers;
    chain.insert(chain.end(), lost.begin(), lost.end());
    heads.insert(heads.end(), lost_headers.begin(), lost_headers.end());
    for (std::size_t i = 0; i < chain.size(); ++i) {
      SQFRAMEHDRTYPE f = heads[i];
      f.FrameType = kFrameFree;
      f.PrevFrame = i > 0 ? chain[i - 1] : 0;
      f.NextFrame = i + 1 < chain.size() ? chain[i + 1] : 0;
      if (!(f == heads[i])) plan.frames.emplace_back(chain[i], f);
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
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].UMsgId >= plan.base.Uid && kept[i].UMsgId != 0xFFFFFFFFu) plan.base.Uid = kept[i].UMsgId + 1;
    const uint64_t end = fr.end_of(kept[i].Ofs, kept_frames[i]);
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
