// The check of a Squish base that a program left in the middle of a change
// (killed, or stopped by a failing disk), and the plan that makes it whole.
//
// A change of a Squish base writes its index, base header and frame links
// in an order that leaves, after every prefix of its writes, a base whose
// index lists only message frames: a kill leaves at worst a doubled index
// entry, counters a step behind the index, a chain that still runs through
// a frame the index no longer lists, a free chain whose last frame is not
// yet the one the base header names, or a frame that no chain holds. The
// check finds these and plans the writes that finish the change the way the
// readers expect it: the index is the truth (a doubled entry, or one naming
// a free frame, is dropped), the message chain is rebuilt from the index,
// the counters are taken from it, and every frame that is neither listed
// nor free is put on the free chain.
//
// A base that is damaged rather than torn is left alone: an entry or a link
// that names no frame (outside the file, or without the frame id) may have
// lost its message anywhere, and mending it would be a guess. A base whose
// header counts more messages than the index holds is left alone as well:
// a program that writes its index entry after it lets the lock go is still
// at work there.
//
// The planner reads frame headers through the caller and writes nothing;
// the caller carries the plan out (index, frames, base header, in this
// order) while it holds the base's lock.
//
// Reading every frame header costs a second pass over the whole .SQD, so a
// base that looks whole is not planned for at once: a Survey checks at the
// opening what needs no frame of the index (the index itself, the counters,
// the ends of the chains, the free chain), then each frame the index lists
// as the walk reads it anyway, and at the last one that the frames fill the
// used part of the file. Anything that disagrees sends the caller to the
// planner; a survey that finds the base whole has found what the planner
// would have found: nothing to do.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "msgbase/squishrec.h"

namespace norvo::squishmend {

using squishrec::SQBASETYPE;
using squishrec::SQFRAMEHDRTYPE;
using squishrec::SQIDXTYPE;

// Frame headers of the .SQD: false when the 28 bytes at pos cannot be read
// whole.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual bool frame(uint32_t pos, SQFRAMEHDRTYPE& f) = 0;
};

// What the caller knows of the .SQD: its size, the length of its base
// header (frames start behind it) and the distance of a message header from
// its frame (SzSqHdr).
struct DataFacts {
  uint32_t file_size = 0;
  uint32_t header_len = 0;
  uint32_t frame_gap = 28;
};

struct Plan {
  // What was found, for the log.
  uint32_t dropped = 0;   // index entries dropped (doubled, or naming a free frame)
  uint32_t relinked = 0;  // message frames whose links are set anew
  uint32_t freed = 0;     // frames put on the free chain (a deleted message's, a lost one)
  bool counters = false;  // NumMsg, HighMsg, Uid or EndFrame set
  // Left alone: an entry or a link names no frame.
  bool damaged = false;

  // The writes, in the order they are to be made: the whole index as it is
  // to be (when index_changed), frame headers (message frames first, then
  // the free chain), then the base header (when base_changed).
  bool index_changed = false;
  std::vector<SQIDXTYPE> index;
  std::vector<std::pair<uint32_t, SQFRAMEHDRTYPE>> frames;
  bool base_changed = false;
  SQBASETYPE base;

  bool needed() const { return index_changed || !frames.empty() || base_changed; }
};

// Checks the base: its header, every index record the .SQI holds (not only
// the first NumMsg) and the frames they and the chains name.
Plan check(const SQBASETYPE& base, std::span<const SQIDXTYPE> records, const DataFacts& facts,
           FrameSource& source);

// The check of a base that looks whole, spread over the walk. Fed the
// frames of the index in its order, from the first: the walk's, and those
// the walk did not reach before the base is changed or let go.
class Survey {
 public:
  enum class Verdict {
    more,      // looks whole so far: the next frame, please
    whole,     // every frame seen: nothing to mend
    mend_now,  // something disagrees: the planner decides
    leave,     // a writer is still at work (more counted than listed): nothing to do
  };

  // At the opening, under the lock: the base header, the index records and
  // the free chain (read through the source).
  Verdict start(const SQBASETYPE& base, std::span<const SQIDXTYPE> records, const DataFacts& facts,
                FrameSource& source);
  // The index entry whose frame is wanted next (0-based).
  uint32_t next() const { return next_; }
  // The frame f at pos of entry next(); prev and after are the frames of the
  // entries before and behind it (0: none), in an index of n entries.
  Verdict frame(uint32_t pos, const SQFRAMEHDRTYPE& f, uint32_t prev, uint32_t after, uint32_t n);
  // Under the lock again, later: the base header, the index and the file
  // size are those the survey started with and the free chain is still
  // whole, so the frames seen so far still stand.
  bool unchanged(const SQBASETYPE& base, std::span<const SQIDXTYPE> records, const DataFacts& facts,
                 FrameSource& source) const;
  // The frames of the entries from next() on, read through the source, as
  // far as the survey goes: the verdict once every frame is in (more only
  // when there is nothing to read).
  Verdict finish(std::span<const SQIDXTYPE> records, FrameSource& source);

 private:
  Verdict done() const;

  SQBASETYPE base_;
  DataFacts facts_;
  uint32_t next_ = 0;    // entries seen, from the first
  uint32_t count_ = 0;   // entries of the index
  uint64_t held_ = 0;    // bytes of the free frames and of the listed frames seen
  uint64_t free_held_ = 0;  // bytes of the free frames
  uint64_t digest_ = 0;  // of the index records at the start
  bool ends_ok_ = true;  // no frame seen ends beyond EndFrame
};

}  // namespace norvo::squishmend
