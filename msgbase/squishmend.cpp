// The check and the mending plan of a torn Squish base, and the survey that
// spares a base that looks whole the planner's pass over its frames. The
// planner keeps a few words for each entry (no copy of a frame header), so
// that even a large torn base is checked in little memory.
#include "msgbase/squishmend.h"

#include <algorithm>
#include <unordered_set>

namespace norvo::squishmend {

using namespace squishrec;

namespace {

// Frame headers as the check reads them: a frame is a frame start within
// the file whose id is right.
class Frames {
 public:
  Frames(FrameSource& source, const DataFacts& facts) : source_(source), facts_(facts) {}

  bool read(uint32_t pos, SQFRAMEHDRTYPE& f) {
    return pos >= facts_.header_len && static_cast<uint64_t>(pos) + kFrameHdrSize <= facts_.file_size &&
           source_.frame(pos, f) && f.Id == kFrameId;
  }
  uint64_t end_of(uint32_t pos, uint32_t length) const {
    return static_cast<uint64_t>(pos) + facts_.frame_gap + length;
  }

 private:
  FrameSource& source_;
  const DataFacts& facts_;
};

bool contains(const std::vector<uint32_t>& sorted, uint32_t v) {
  return std::binary_search(sorted.begin(), sorted.end(), v);
}

// What the planner knows of the frame of an entry that stays.
struct Link {
  uint32_t prev = 0, next = 0, length = 0;
};

// The planner's state: the base as found, the entries that stay (record
// numbers in index order, their links, their frames' places sorted), the
// free chain as walked and the plan being made.
struct Work {
  const SQBASETYPE& base;
  std::span<const SQIDXTYPE> records;
  const DataFacts& facts;
  Frames fr;
  Plan plan;
  std::vector<uint32_t> kept;
  std::vector<Link> links;
  std::vector<uint32_t> listed;
  std::vector<uint32_t> free_at, free_len;
  std::vector<uint32_t> on_free;  // free_at, sorted
  bool free_ok = true;

  Work(const SQBASETYPE& b, std::span<const SQIDXTYPE> r, const DataFacts& f, FrameSource& s)
      : base(b), records(r), facts(f), fr(s, f) {
    plan.base = b;
  }
  uint32_t ofs(std::size_t i) const { return records[kept[i]].Ofs; }
  // 0, or the position of a frame.
  bool names_frame(uint32_t pos) {
    SQFRAMEHDRTYPE f;
    return pos == 0 || contains(listed, pos) || fr.read(pos, f);
  }
};

// A doubled entry (the later of two equal ones) is marked; false when two
// entries share a place or a number but not both: damage. Found by sorting,
// each entry against the one before it.
bool mark_doubles(std::span<const SQIDXTYPE> records, std::vector<bool>& doubled) {
  const std::size_t n = records.size();
  doubled.assign(n, false);
  std::vector<uint32_t> order(n);
  for (int pass = 0; pass < 2; ++pass) {
    auto key = [&](uint32_t i) { return pass == 0 ? records[i].Ofs : records[i].UMsgId; };
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) != key(b) ? key(a) < key(b) : a < b; });
    for (std::size_t k = 1; k < n; ++k) {
      if (key(order[k]) != key(order[k - 1])) continue;
      const SQIDXTYPE& a = records[order[k - 1]];
      const SQIDXTYPE& b = records[order[k]];
      if (a.Ofs != b.Ofs || a.UMsgId != b.UMsgId) return false;
      doubled[order[k]] = true;
    }
  }
  return true;
}

// Every entry that is not doubled names a frame: a message is kept, a free
// frame's entry goes, anything else is damage (false).
bool keep_entries(Work& w, const std::vector<bool>& doubled) {
  w.kept.reserve(w.records.size());
  w.links.reserve(w.records.size());
  for (std::size_t i = 0; i < w.records.size(); ++i) {
    if (doubled[i]) {
      ++w.plan.dropped;
      continue;
    }
    SQFRAMEHDRTYPE f;
    if (!w.fr.read(w.records[i].Ofs, f) || (f.FrameType != kFrameMessage && f.FrameType != kFrameFree)) return false;
    if (f.FrameType == kFrameFree) {
      ++w.plan.dropped;
      continue;
    }
    w.kept.push_back(static_cast<uint32_t>(i));
    w.links.push_back(Link{f.PrevFrame, f.NextFrame, f.FrameLength});
  }
  w.listed.resize(w.kept.size());
  for (std::size_t i = 0; i < w.kept.size(); ++i) w.listed[i] = w.ofs(i);
  std::sort(w.listed.begin(), w.listed.end());
  return true;
}

// The message chain of a healthy base runs in the order of the index.
bool chain_in_index_order(const Work& w) {
  const std::size_t n = w.kept.size();
  if (n == 0) return w.base.BeginFrame == 0 && w.base.LastFrame == 0;
  if (w.base.BeginFrame != w.ofs(0) || w.base.LastFrame != w.ofs(n - 1)) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (w.links[i].prev != (i > 0 ? w.ofs(i - 1) : 0) || w.links[i].next != (i + 1 < n ? w.ofs(i + 1) : 0))
      return false;
  return true;
}

// Any other order is walked: from BeginFrame through exactly the kept
// frames, each linked back to the one before, to LastFrame. False on damage
// (a link that names no frame); ok tells whether the chain is whole.
bool chain_walks(Work& w, bool& ok) {
  std::vector<std::pair<uint32_t, uint32_t>> where(w.kept.size());  // frame, entry
  for (std::size_t i = 0; i < w.kept.size(); ++i) where[i] = {w.ofs(i), static_cast<uint32_t>(i)};
  std::sort(where.begin(), where.end());
  std::vector<bool> seen(w.kept.size(), false);
  uint32_t prev = 0, n = 0;
  ok = true;
  for (uint32_t p = w.base.BeginFrame; p != 0;) {
    if (!w.names_frame(p)) return false;
    auto it = std::lower_bound(where.begin(), where.end(), std::make_pair(p, 0u));
    if (it == where.end() || it->first != p || seen[it->second] || w.links[it->second].prev != prev) {
      ok = false;
      break;
    }
    seen[it->second] = true;
    prev = p;
    p = w.links[it->second].next;
    ++n;
  }
  ok = ok && n == w.kept.size() && prev == w.base.LastFrame;
  return true;
}

// The chain rebuilt from the index; every link it replaces must name a
// frame (false: damage).
bool relink(Work& w) {
  if (!w.names_frame(w.base.BeginFrame) || !w.names_frame(w.base.LastFrame)) return false;
  const std::size_t n = w.kept.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Link& l = w.links[i];
    if (!w.names_frame(l.prev) || !w.names_frame(l.next)) return false;
    const uint32_t want_prev = i > 0 ? w.ofs(i - 1) : 0;
    const uint32_t want_next = i + 1 < n ? w.ofs(i + 1) : 0;
    if (l.prev == want_prev && l.next == want_next) continue;
    SQFRAMEHDRTYPE f;
    if (!w.fr.read(w.ofs(i), f)) return false;
    f.PrevFrame = want_prev;
    f.NextFrame = want_next;
    w.plan.frames.emplace_back(w.ofs(i), f);
    ++w.plan.relinked;
  }
  w.plan.base.BeginFrame = n == 0 ? 0 : w.ofs(0);
  w.plan.base.LastFrame = n == 0 ? 0 : w.ofs(n - 1);
  return true;
}

// The free chain: its free frames up to the first frame that is none, or
// up to the first one met again (a loop). While every frame links back to
// the one before, none can come round again; after the first that does
// not, the frames met are remembered. False on damage.
bool walk_free(Work& w) {
  if (!w.names_frame(w.base.LastFreeFrame)) return false;
  const uint64_t most = w.facts.file_size / kFrameHdrSize + 1;
  std::unordered_set<uint32_t> met;
  bool watching = false;
  uint32_t prev = 0;
  for (uint32_t p = w.base.FreeFrame; p != 0;) {
    SQFRAMEHDRTYPE f;
    if (!w.fr.read(p, f)) return false;
    if (f.FrameType != kFrameFree || contains(w.listed, p) || w.free_at.size() >= most) {
      w.free_ok = false;
      break;
    }
    if (f.PrevFrame != prev && !watching) {
      watching = true;
      met.insert(w.free_at.begin(), w.free_at.end());
    }
    if (watching && !met.insert(p).second) {
      w.free_ok = false;  // a loop: the frames up to the one met again
      break;
    }
    if (f.PrevFrame != prev) w.free_ok = false;
    w.free_at.push_back(p);
    w.free_len.push_back(f.FrameLength);
    prev = p;
    p = f.NextFrame;
  }
  w.free_ok = w.free_ok && prev == w.base.LastFreeFrame && (w.base.FreeFrame != 0 || w.base.LastFreeFrame == 0);
  w.on_free = w.free_at;
  std::sort(w.on_free.begin(), w.on_free.end());
  return true;
}

// Frames that no chain holds: the used part of the file is every frame
// laid end to end; bytes not taken up by the listed and the free frames
// hold lost ones, found by walking the frames from the first. A walk that
// meets no frame where one should start finds nothing.
std::vector<uint32_t> lost_frames(Work& w) {
  uint64_t held = 0;
  for (std::size_t i = 0; i < w.kept.size(); ++i) {
    const uint64_t end = w.fr.end_of(w.ofs(i), w.links[i].length);
    if (end <= w.base.EndFrame) held += end - w.ofs(i);
  }
  for (std::size_t i = 0; i < w.free_at.size(); ++i) held += w.fr.end_of(w.free_at[i], w.free_len[i]) - w.free_at[i];
  const uint64_t used = w.base.EndFrame > w.facts.header_len ? w.base.EndFrame - w.facts.header_len : 0;
  std::vector<uint32_t> lost;
  if (held == used) return lost;
  uint64_t pos = w.facts.header_len;
  while (pos < w.base.EndFrame) {
    SQFRAMEHDRTYPE f;
    if (!w.fr.read(static_cast<uint32_t>(pos), f) || (f.FrameType != kFrameMessage && f.FrameType != kFrameFree))
      return {};
    const uint32_t at = static_cast<uint32_t>(pos);
    if (!contains(w.listed, at) && !contains(w.on_free, at)) lost.push_back(at);
    pos = w.fr.end_of(at, f.FrameLength);
  }
  if (pos != w.base.EndFrame) lost.clear();
  return lost;
}

// The free chain made anew: the free frames as walked, then the lost ones.
// False when a frame cannot be read again.
bool rebuild_free(Work& w, const std::vector<uint32_t>& lost) {
  std::vector<uint32_t> chain = w.free_at;
  chain.insert(chain.end(), lost.begin(), lost.end());
  for (std::size_t i = 0; i < chain.size(); ++i) {
    SQFRAMEHDRTYPE was;
    if (!w.fr.read(chain[i], was)) return false;
    SQFRAMEHDRTYPE f = was;
    f.FrameType = kFrameFree;
    f.PrevFrame = i > 0 ? chain[i - 1] : 0;
    f.NextFrame = i + 1 < chain.size() ? chain[i + 1] : 0;
    if (!(f == was)) w.plan.frames.emplace_back(chain[i], f);
  }
  w.plan.freed = static_cast<uint32_t>(lost.size());
  w.plan.base.FreeFrame = chain.empty() ? 0 : chain.front();
  w.plan.base.LastFreeFrame = chain.empty() ? 0 : chain.back();
  return true;
}

// The counters, from the index; then what the plan changes.
void set_counters(Work& w) {
  Plan& plan = w.plan;
  const SQBASETYPE& base = w.base;
  if (w.kept.size() != base.NumMsg) {
    plan.base.NumMsg = static_cast<uint32_t>(w.kept.size());
    plan.base.HighMsg = plan.base.NumMsg;
  }
  for (std::size_t i = 0; i < w.kept.size(); ++i) {
    const uint32_t id = w.records[w.kept[i]].UMsgId;
    if (id >= plan.base.Uid && id != 0xFFFFFFFFu) plan.base.Uid = id + 1;
    const uint64_t end = w.fr.end_of(w.ofs(i), w.links[i].length);
    if (end > plan.base.EndFrame && end <= 0xFFFFFFFFu) plan.base.EndFrame = static_cast<uint32_t>(end);
  }
  plan.counters = plan.base.NumMsg != base.NumMsg || plan.base.HighMsg != base.HighMsg ||
                  plan.base.Uid != base.Uid || plan.base.EndFrame != base.EndFrame;
  plan.base_changed = plan.counters || plan.base.BeginFrame != base.BeginFrame ||
                      plan.base.LastFrame != base.LastFrame || plan.base.FreeFrame != base.FreeFrame ||
                      plan.base.LastFreeFrame != base.LastFreeFrame;
  // The entries kept are the records less those dropped.
  plan.index_changed = w.kept.size() != w.records.size();
  if (plan.index_changed) {
    plan.index.reserve(w.kept.size());
    for (uint32_t k : w.kept) plan.index.push_back(w.records[k]);
  }
}

Plan left_alone(const SQBASETYPE& base, bool damaged) {
  Plan p;
  p.base = base;
  p.damaged = damaged;
  return p;
}

}  // namespace

Plan check(const SQBASETYPE& base, std::span<const SQIDXTYPE> records, const DataFacts& facts,
           FrameSource& source) {
  // The header counts more than the index holds: its writer is not done.
  if (base.NumMsg > records.size()) return left_alone(base, false);
  Work w(base, records, facts, source);
  {
    std::vector<bool> doubled;
    if (!mark_doubles(records, doubled) || !keep_entries(w, doubled)) return left_alone(base, true);
  }
  bool chain_ok = chain_in_index_order(w);
  if (!chain_ok && !chain_walks(w, chain_ok)) return left_alone(base, true);
  if (!chain_ok && !relink(w)) return left_alone(base, true);
  if (!walk_free(w)) return left_alone(base, true);
  const std::vector<uint32_t> lost = lost_frames(w);
  if ((!w.free_ok || !lost.empty()) && !rebuild_free(w, lost)) return left_alone(base, true);
  set_counters(w);
  return std::move(w.plan);
}

// ---------------------------------------------------------------- survey
namespace {

// The free chain, each frame linked back to the one before, ending at the
// last free frame the header names; held receives the bytes of its frames.
bool free_chain_whole(const SQBASETYPE& base, const DataFacts& facts, FrameSource& source, uint64_t& held) {
  held = 0;
  Frames fr(source, facts);
  SQFRAMEHDRTYPE f;
  if (base.LastFreeFrame != 0 && !fr.read(base.LastFreeFrame, f)) return false;
  const uint64_t most = facts.file_size / kFrameHdrSize + 1;
  uint64_t walked = 0;
  uint32_t prev = 0;
  for (uint32_t p = base.FreeFrame; p != 0; p = f.NextFrame) {
    if (!fr.read(p, f) || f.FrameType != kFrameFree || f.PrevFrame != prev || ++walked > most) return false;
    held += fr.end_of(p, f.FrameLength) - p;
    prev = p;
  }
  return prev == base.LastFreeFrame && (base.FreeFrame != 0 || base.LastFreeFrame == 0);
}

// Every field of the base header.
bool same_base(const SQBASETYPE& a, const SQBASETYPE& b) {
  unsigned char x[kBaseHdrSize], y[kBaseHdrSize];
  encode_base(a, x);
  encode_base(b, y);
  return std::equal(x, x + kBaseHdrSize, y);
}

// A digest of the index records (FNV-1a over their fields).
uint64_t digest_of(std::span<const SQIDXTYPE> records) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFFu;
      h *= 0x100000001b3ull;
    }
  };
  for (const SQIDXTYPE& r : records) {
    mix(r.Ofs);
    mix(r.UMsgId);
    mix(r.Hash);
  }
  return h;
}

}  // namespace

Survey::Verdict Survey::start(const SQBASETYPE& base, std::span<const SQIDXTYPE> records, const DataFacts& facts,
                              FrameSource& source) {
  base_ = base;
  facts_ = facts;
  next_ = 0;
  count_ = static_cast<uint32_t>(records.size());
  held_ = free_held_ = 0;
  ends_ok_ = true;
  digest_ = digest_of(records);
  if (base.NumMsg > records.size()) return Verdict::leave;
  if (base.NumMsg != records.size()) return Verdict::mend_now;
  // The index: numbers that grow and stay below the next one to be given,
  // frames within the file, the chain's ends at its first and last entry.
  for (std::size_t i = 0; i < records.size(); ++i) {
    const SQIDXTYPE& r = records[i];
    if (r.Ofs < facts.header_len || static_cast<uint64_t>(r.Ofs) + kFrameHdrSize > facts.file_size)
      return Verdict::mend_now;
    if (i > 0 && r.UMsgId <= records[i - 1].UMsgId) return Verdict::mend_now;
    if (r.UMsgId >= base.Uid && r.UMsgId != 0xFFFFFFFFu) return Verdict::mend_now;
  }
  const bool ends_ok = records.empty() ? base.BeginFrame == 0 && base.LastFrame == 0
                                       : base.BeginFrame == records.front().Ofs && base.LastFrame == records.back().Ofs;
  if (!ends_ok || !free_chain_whole(base, facts, source, free_held_)) return Verdict::mend_now;
  held_ = free_held_;
  return count_ == 0 ? done() : Verdict::more;
}

bool Survey::unchanged(const SQBASETYPE& base, std::span<const SQIDXTYPE> records, const DataFacts& facts,
                       FrameSource& source) const {
  uint64_t held = 0;
  return same_base(base, base_) && facts.file_size == facts_.file_size && facts.header_len == facts_.header_len &&
         facts.frame_gap == facts_.frame_gap && records.size() == count_ && digest_of(records) == digest_ &&
         free_chain_whole(base, facts, source, held) && held == free_held_;
}

Survey::Verdict Survey::frame(uint32_t pos, const SQFRAMEHDRTYPE& f, uint32_t prev, uint32_t after, uint32_t n) {
  // Another program changed the index meanwhile: the planner looks at it.
  if (n != count_ || next_ >= count_) return Verdict::mend_now;
  if (pos < facts_.header_len || static_cast<uint64_t>(pos) + kFrameHdrSize > facts_.file_size ||
      f.Id != kFrameId || f.FrameType != kFrameMessage)
    return Verdict::mend_now;
  if (f.PrevFrame != prev || f.NextFrame != after) return Verdict::mend_now;
  const uint64_t end = static_cast<uint64_t>(pos) + facts_.frame_gap + f.FrameLength;
  if (end <= base_.EndFrame) held_ += end - pos;
  else if (end <= 0xFFFFFFFFu) ends_ok_ = false;
  ++next_;
  return next_ == count_ ? done() : Verdict::more;
}

Survey::Verdict Survey::finish(std::span<const SQIDXTYPE> records, FrameSource& source) {
  Frames fr(source, facts_);
  const uint32_t n = static_cast<uint32_t>(records.size());
  Verdict v = Verdict::more;
  while (v == Verdict::more && next_ < n) {
    const uint32_t k = next_;
    SQFRAMEHDRTYPE f;
    if (!fr.read(records[k].Ofs, f)) return Verdict::mend_now;
    v = frame(records[k].Ofs, f, k > 0 ? records[k - 1].Ofs : 0, k + 1 < n ? records[k + 1].Ofs : 0, n);
  }
  if (v != Verdict::more) return v;
  return n == count_ && next_ == count_ ? done() : Verdict::mend_now;
}

Survey::Verdict Survey::done() const {
  const uint64_t used = base_.EndFrame > facts_.header_len ? base_.EndFrame - facts_.header_len : 0;
  return ends_ok_ && held_ == used ? Verdict::whole : Verdict::mend_now;
}

}  // namespace norvo::squishmend
