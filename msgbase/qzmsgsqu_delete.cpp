// The Squish message-base object, marking received and deleting: the
// header written back with the bits changed here, and the deletion in the
// order of writes that the check on opening can finish from any prefix.
#include "msgbase/qzmsgsqu.h"

#include <algorithm>

#include "base/iocode.h"
#include "msgbase/qzmsgsqu_impl.h"

namespace norvo::qzmsgsqu {

using namespace squishrec;
using namespace detail;

// ----------------------------------------------------- marking received
void SQMSGOBJ::SETATTR(bool st, uint32_t mask) {
  if (st) CURHDR.Attr |= mask;
  else CURHDR.Attr &= ~mask;
}

void SQMSGOBJ::SETRCVD(bool st) { SETATTR(st, kSqRead); }

void SQMSGOBJ::REWRITEHDR() {
  bool took = false;
  if (!begin_change(took)) return;
  uint32_t i = 0;
  while (i < used() && !(SQINDEX[i].Ofs == MSGFRAMEPOS && SQINDEX[i].UMsgId == MSGUID)) ++i;
  bool ok = true;
  SQFRAMEHDRTYPE frame;
  if (i >= used()) {
    // Another program deleted it meanwhile: nothing to mark.
  } else if (!sound_frame(MSGFRAMEPOS, kFrameMessage, frame)) {
    ok = refuse_damaged();
  } else {
    // Attribute bits another program changed since the header was read stay
    // as it set them; only the bits changed here are taken from CURHDR, and
    // only the bytes that differ from the file's are written.
    unsigned char disk[kMsgHdrSize], ours[kMsgHdrSize];
    std::size_t got = 0;
    ok = read_data(static_cast<uint64_t>(MSGFRAMEPOS) + SQFSIZE, disk, sizeof disk, got) && got == sizeof disk;
    if (!ok) {
      change_failed_ = true;
    } else {
      const SQMSGHDRTYPE now = decode_msghdr(disk);
      const uint32_t mine = loaded_attr_ ^ CURHDR.Attr;
      CURHDR.Attr = (now.Attr & ~mine) | (CURHDR.Attr & mine);
      encode_msghdr(CURHDR, ours);
      std::size_t first = 0, last = 0;
      if (differing(disk, ours, kMsgHdrSize, first, last) &&
          !write_data(static_cast<uint64_t>(MSGFRAMEPOS) + SQFSIZE + first, ours + first, last - first + 1, true))
        ok = !(change_failed_ = true);
      if (ok) ok = index_rehash(i, ISRCVD() ? 0 : SQHASHNAME(GETTO()));
      if (ok) loaded_attr_ = CURHDR.Attr;
    }
  }
  end_change(took, ok);
}

// ----------------------------------------------------------- deleting
void SQMSGOBJ::DELETEMSG() {
  const uint32_t uid = MSGUID;
  killed_at_ = -1;
  KILLMSG(uid);
  // The position goes just before the message that followed the deleted
  // one: where its entry was (also in a damaged index, whose numbers say
  // nothing of the order). When nothing was removed, the locked re-read
  // found the place again.
  if (killed_at_ >= 0) {
    const uint32_t at = static_cast<uint32_t>(killed_at_);
    const bool put_back = at < used() && SQINDEX[at].UMsgId == uid;  // the change was undone
    INDEXPOS = killed_at_ + (put_back ? 1 : 0);
  } else if (numbers_grow()) {
    INDEXPOS = position_of(uid, INDEXPOS);
  }
}

void SQMSGOBJ::KILLMSG(uint32_t umsgid) {
  bool took = false;
  if (!begin_change(took)) return;
  if (!SQINDEX) {
    ERRORCODE = kSqNoMemory;
    end_change(took, false);
    return;
  }
  bool ok = kill_one(umsgid);
  end_change(took, ok);
}

void SQMSGOBJ::UNLINKFRAME(const SQFRAMEHDRTYPE& frame) {
  if (frame.PrevFrame != 0) {
    SQFRAMEHDRTYPE prev;
    if (!read_frame_checked(prev, frame.PrevFrame)) return;
    SQFRAMEHDRTYPE now = prev;
    now.NextFrame = frame.NextFrame;
    if (!write_frame_change(frame.PrevFrame, prev, now)) return;
  }
  if (frame.NextFrame != 0) {
    SQFRAMEHDRTYPE next;
    if (!read_frame_checked(next, frame.NextFrame)) return;
    SQFRAMEHDRTYPE now = next;
    now.PrevFrame = frame.PrevFrame;
    write_frame_change(frame.NextFrame, next, now);
  }
}

// A deletion writes, in this order: the index without the message (the
// records behind it move down; the last one stays doubled for a moment),
// the counters, the index cut by one record, the links of the neighbours
// past the frame, the ends of the message chain, the frame as a free one,
// the link to it from the last free frame, and the ends of the free chain.
// So the index never lists a frame that is free, and whatever prefix of
// these writes reached the files, the check on opening finishes the rest.
// A neighbour whose link does not point back at the frame, or a free chain
// whose end is no free frame, is damage: nothing is written, the message
// stays, and the deletion reports the damaged record.
bool SQMSGOBJ::kill_one(uint32_t umsgid) {
  uint32_t i = 0;
  while (i < used() && SQINDEX[i].UMsgId != umsgid) ++i;
  if (i >= used()) return true;  // gone already
  const uint32_t p = SQINDEX[i].Ofs;
  SQFRAMEHDRTYPE k, prev, next, last_free;
  if (!sound_frame(p, kFrameMessage, k)) return refuse_damaged();
  if (k.PrevFrame != 0 ? !sound_frame(k.PrevFrame, kFrameMessage, prev) || prev.NextFrame != p
                       : base_.BeginFrame != p)
    return refuse_damaged();
  if (k.NextFrame != 0 ? !sound_frame(k.NextFrame, kFrameMessage, next) || next.PrevFrame != p
                       : base_.LastFrame != p)
    return refuse_damaged();
  const bool onto_chain = base_.FreeFrame != 0 && base_.LastFreeFrame != 0;
  if (onto_chain && (base_.LastFreeFrame == p || !sound_frame(base_.LastFreeFrame, kFrameFree, last_free) ||
                     last_free.NextFrame != 0))
    return refuse_damaged();

  if (!index_remove(i)) return false;
  if (base_.NumMsg > 0) --base_.NumMsg;
  if (base_.HighMsg > 0) --base_.HighMsg;
  if (!write_base_fields()) return false;
  if (!cut_records(idx_read_)) return false;
  if (k.PrevFrame != 0) {
    SQFRAMEHDRTYPE now = prev;
    now.NextFrame = k.NextFrame;
    if (!write_frame_change(k.PrevFrame, prev, now)) return false;
  }
  if (k.NextFrame != 0) {
    SQFRAMEHDRTYPE now = next;
    now.PrevFrame = k.PrevFrame;
    if (!write_frame_change(k.NextFrame, next, now)) return false;
  }
  if (k.PrevFrame == 0) base_.BeginFrame = k.NextFrame;
  if (k.NextFrame == 0) base_.LastFrame = k.PrevFrame;
  if (!write_base_fields()) return false;
  SQFRAMEHDRTYPE freed = k;
  freed.FrameType = kFrameFree;
  freed.NextFrame = 0;
  freed.PrevFrame = onto_chain ? base_.LastFreeFrame : 0;
  if (!write_frame_change(p, k, freed)) return false;
  if (onto_chain) {
    SQFRAMEHDRTYPE now = last_free;
    now.NextFrame = p;
    if (!write_frame_change(base_.LastFreeFrame, last_free, now)) return false;
  } else {
    base_.FreeFrame = p;
  }
  base_.LastFreeFrame = p;
  if (!write_base_fields()) return false;
  // Into the free-frame cache.
  uint16_t j = 1;
  while (j < kFreeCacheSize && FREECACHE[j - 1].pos != 0) ++j;
  if (FREECACHE[j - 1].pos == 0) FREECACHE[j - 1] = FreeEntry{p, k.FrameLength};
  FREEUSED = std::max(FREEUSED, j);
  killed_at_ = static_cast<int32_t>(i);
  return true;
}

}  // namespace norvo::qzmsgsqu
