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
#pragma once

#include <cstdint>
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
Plan check(const SQBASETYPE& base, const std::vector<SQIDXTYPE>& records, const DataFacts& facts,
           FrameSource& source);

}  // namespace norvo::squishmend
