// The Squish message-base object, its writing side: the lock and the
// change made under it, marking received, deleting, composing and writing a
// message, creating a base and the last-read values.
#include "msgbase/qzmsgsqu.h"

#include <algorithm>
#include <new>

#include "helpers/iocode.h"
#include "helpers/qzdos.h"
#include "helpers/qzstring.h"
#include "msgbase/msgdate.h"
#include "msgbase/qzmsgsqu_impl.h"
#include "platform/platform.h"

namespace norvo::qzmsgsqu {

using namespace squishrec;
using namespace detail;
using qzglobt::ADDRTYPE;

namespace {

// Highest user number of the last-read file (a 256 KB file).
constexpr int32_t kMaxLastReadUser = 65535;

}  // namespace

// ------------------------------------------------- writing the .SQD
bool SQMSGOBJ::write_data(uint64_t pos, const void* buf, std::size_t n, bool undoable) {
  ahead_valid_ = false;
  if (n > 0xFFFF) {
    ERRORCODE = iocode::IO_DISK_FULL;
    return false;
  }
  if (undoable && LOCKHELD) {
    Undo u{static_cast<uint32_t>(pos), std::vector<unsigned char>(n)};
    std::size_t got = 0;
    if (!read_data(pos, u.bytes.data(), n, got)) return false;
    u.bytes.resize(got);
    undo_.push_back(std::move(u));
  }
  uint16_t rc = seek_data(pos);
  if (rc != 0) {
    ERRORCODE = rc;
    return false;
  }
  if (!qzfile::SHWRITE(DATAFILE, buf, static_cast<uint16_t>(n))) {
    ERRORCODE = qzfile::QZFILEERROR;
    return false;
  }
  return true;
}

void SQMSGOBJ::encode_base_bytes() { encode_base(base_, BASEHDR.data(), BASEHDR.size()); }

void SQMSGOBJ::WRITEBASE() {
  encode_base_bytes();
  write_data(0, BASEHDR.data(), SQBSIZE, false);
}

void SQMSGOBJ::WRITEIDX() {
  if (!SQINDEX) {
    ERRORCODE = SQ_NO_MEMORY;
    return;
  }
  // The entries first, then the file is cut behind them: a failed write
  // never leaves an emptied index.
  if (write_index_entries(SQINDEX.get(), used()) && qzfile::file_truncate(INDEXFILE) != 0)
    ERRORCODE = SQ_INDEX_FILE;
}

// ---------------------------------------------- frame and message headers
void SQMSGOBJ::WRITEVARFRAME(const SQFRAMEHDRTYPE& frame, uint32_t pos) { write_frame_checked(frame, pos); }

bool SQMSGOBJ::write_frame_checked(const SQFRAMEHDRTYPE& frame, uint32_t pos) {
  unsigned char b[kFrameHdrSize];
  encode_frame(frame, b, sizeof b);
  if (!write_data(pos, b, sizeof b, true)) {
    change_failed_ = true;
    return false;
  }
  ERRORCODE = 0;
  return true;
}

void SQMSGOBJ::WRITEFRAME(uint32_t pos) { WRITEVARFRAME(CURFRAME, pos); }

void SQMSGOBJ::WRITEMSGHDR(uint32_t pos) {
  unsigned char b[kMsgHdrSize];
  encode_msghdr(CURHDR, b, sizeof b);
  if (!write_data(static_cast<uint64_t>(pos) + SQFSIZE, b, sizeof b, true)) change_failed_ = true;
}

// --------------------------------------------------------------- lock
bool SQMSGOBJ::reread() {
  const bool was_on = on_message();
  const bool was_after = !was_on && INDEXPOS > 0;
  const uint32_t uid = was_on ? SQINDEX[INDEXPOS - 1].UMsgId : 0;
  READBASE();
  READIDX();
  FREECACHED = false;
  ahead_valid_ = false;
  refind_position(uid, was_on, was_after);
  // Whole: the header read in full, every index record read and at least
  // NumMsg of them.
  return base_whole_ && idx_whole_ && SQINDEX && base_.NumMsg <= idx_read_;
}

bool SQMSGOBJ::take_lock() {
  // The lock byte is tried now and then (TRIES attempts, a pause after each
  // conflict). A program that released it a moment ago would take it again
  // before a waiting one ever found it free: the waiter's retries would run
  // out and its change be dropped. So a program holds the wait byte while it
  // tries, and one that finds the wait byte held lets that program go first
  // (for a third of the tries at most: a waiter that hangs stops nobody).
  constexpr uint16_t kGiveWayMax = qzfile::TRIES / 3;
  bool waiting = false;
  uint16_t gave_way = 0;
  for (uint16_t attempt = 0; attempt < qzfile::TRIES; ++attempt) {
    if (!waiting) {
      const uint16_t rc = qzfile::LOCKFILE(DATAFILE, kWaitByte, 1);
      if (rc == iocode::IO_LOCK_VIOLATION && gave_way < kGiveWayMax) {
        ++gave_way;
        plat::sleep_ms(qzfile::g_try_delay_ms);
        continue;
      }
      waiting = rc == 0;
    }
    const uint16_t rc = qzfile::LOCKFILE(DATAFILE, 0, 1);
    if (rc != iocode::IO_LOCK_VIOLATION) {
      if (waiting) qzfile::UNLOCKFILE(DATAFILE, kWaitByte, 1);
      return rc == 0;
    }
    plat::sleep_ms(qzfile::g_try_delay_ms);
  }
  if (waiting) qzfile::UNLOCKFILE(DATAFILE, kWaitByte, 1);
  return false;
}

bool SQMSGOBJ::LOCKMSGBASE() {
  if (LOCKHELD) return true;
  LOCKHELD = DATAOPEN && take_lock();
  fresh_ = reread();
  return LOCKHELD;
}

bool SQMSGOBJ::UNLOCKMSGBASE() {
  if (!LOCKHELD) return false;
  // Every change was written back when it ended; nothing is left to write.
  uint16_t rc = qzfile::UNLOCKFILE(DATAFILE, 0, 1);
  LOCKHELD = false;
  fresh_ = false;
  return rc == 0;
}

bool SQMSGOBJ::begin_change(bool& took) {
  took = !LOCKHELD;
  if (took && !LOCKMSGBASE()) {
    took = false;
    return false;
  }
  if (!fresh_) {
    // The re-read was not whole: writing would spoil what others wrote.
    ERRORCODE = SQ_STALE_BASE;
    if (took) UNLOCKMSGBASE();
    took = false;
    return false;
  }
  // Records behind NumMsg are no messages; they go when the index is written.
  idx_read_ = used();
  encode_base_bytes();
  saved_base_ = BASEHDR;
  saved_index_.assign(SQINDEX.get(), SQINDEX.get() + used());
  undo_.clear();
  change_failed_ = false;
  changed_ = false;
  return true;
}

void SQMSGOBJ::rollback() {
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
    write_data(it->pos, it->bytes.data(), it->bytes.size(), false);
  undo_.clear();
  BASEHDR = saved_base_;
  decode_base_bytes();
  std::copy(saved_index_.begin(), saved_index_.end(), SQINDEX.get());
  idx_read_ = static_cast<uint32_t>(saved_index_.size());
  FREECACHED = false;
}

bool SQMSGOBJ::write_index_entries(const SQIDXTYPE* entries, uint32_t n) {
  if (qzfile::file_seek(INDEXFILE, 0) != 0) {
    ERRORCODE = SQ_INDEX_FILE;
    return false;
  }
  std::vector<unsigned char> buf(static_cast<std::size_t>(std::min(n, kIdxChunk)) * kIdxSize);
  for (uint32_t done = 0; done < n;) {
    uint32_t k = std::min(n - done, kIdxChunk);
    for (uint32_t i = 0; i < k; ++i) encode_idx(entries[done + i], &buf[i * kIdxSize], kIdxSize);
    if (!qzfile::SHWRITE(INDEXFILE, buf.data(), static_cast<uint16_t>(k))) {
      ERRORCODE = qzfile::QZFILEERROR;
      return false;
    }
    done += k;
  }
  return true;
}

bool SQMSGOBJ::commit() {
  const uint32_t n = used();
  // The index, then the base header, then the index is cut behind its
  // entries. A step that fails puts back what the steps before it wrote,
  // so the old index agrees with the old base header.
  int done = 0;
  bool ok = write_index_entries(SQINDEX.get(), n);
  if (ok) {
    done = 1;
    encode_base_bytes();
    ok = write_data(0, BASEHDR.data(), SQBSIZE, false);
  }
  if (ok) {
    done = 2;
    if (qzfile::file_seek(INDEXFILE, static_cast<int32_t>(n)) != 0 || qzfile::file_truncate(INDEXFILE) != 0) {
      ERRORCODE = SQ_INDEX_FILE;
      ok = false;
    }
  }
  if (ok) return true;
  const uint16_t keep = ERRORCODE;
  if (done >= 2) write_data(0, saved_base_.data(), SQBSIZE, false);
  if (write_index_entries(saved_index_.data(), static_cast<uint32_t>(saved_index_.size())))
    qzfile::file_truncate(INDEXFILE);
  ERRORCODE = keep;
  return false;
}

bool SQMSGOBJ::end_change(bool took, bool ok) {
  if (ok && change_failed_) ok = false;
  if (ok && changed_) ok = commit();
  if (!ok) rollback();
  undo_.clear();
  if (took) UNLOCKMSGBASE();
  return ok;
}

// ----------------------------------------------------- marking received
void SQMSGOBJ::SETATTR(bool st, uint32_t mask) {
  if (st) CURHDR.Attr |= mask;
  else CURHDR.Attr &= ~mask;
}

void SQMSGOBJ::SETRCVD(bool st) { SETATTR(st, MSGREAD); }

void SQMSGOBJ::REWRITEHDR() {
  bool took = false;
  if (!begin_change(took)) return;
  uint32_t i = 0;
  while (i < used() && !(SQINDEX[i].Ofs == MSGFRAMEPOS && SQINDEX[i].UMsgId == MSGUID)) ++i;
  bool ok = true;
  if (i < used()) {
    // Attribute bits another program changed since the header was read stay
    // as it set them; only the bits changed here are taken from CURHDR.
    unsigned char b[kMsgHdrSize];
    std::size_t got = 0;
    SQMSGHDRTYPE disk;
    if (read_data(static_cast<uint64_t>(MSGFRAMEPOS) + SQFSIZE, b, sizeof b, got) && got == sizeof b &&
        decode_msghdr(b, sizeof b, disk)) {
      const uint32_t mine = loaded_attr_ ^ CURHDR.Attr;
      CURHDR.Attr = (disk.Attr & ~mine) | (CURHDR.Attr & mine);
    }
    WRITEMSGHDR(MSGFRAMEPOS);
    loaded_attr_ = CURHDR.Attr;
    ok = !change_failed_;
    if (ok) {
      SQINDEX[i].Hash = ISRCVD() ? 0 : SQHASHNAME(GETTO());
      changed_ = true;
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
    ERRORCODE = SQ_NO_MEMORY;
    end_change(took, false);
    return;
  }
  bool ok = kill_one(umsgid);
  end_change(took, ok);
}

bool SQMSGOBJ::unlink_frame(const SQFRAMEHDRTYPE& frame, uint32_t self) {
  // A neighbour is changed only when its link points back at this frame,
  // so a damaged chain is never spread further.
  if (frame.PrevFrame != 0) {
    SQFRAMEHDRTYPE prev;
    if (!read_frame_checked(prev, frame.PrevFrame)) return change_failed_ = true, false;
    if (self == 0 || prev.NextFrame == self) {
      prev.NextFrame = frame.NextFrame;
      if (!write_frame_checked(prev, frame.PrevFrame)) return false;
    }
  }
  if (frame.NextFrame != 0) {
    SQFRAMEHDRTYPE next;
    if (!read_frame_checked(next, frame.NextFrame)) return change_failed_ = true, false;
    if (self == 0 || next.PrevFrame == self) {
      next.PrevFrame = frame.PrevFrame;
      if (!write_frame_checked(next, frame.NextFrame)) return false;
    }
  }
  return true;
}

void SQMSGOBJ::UNLINKFRAME(const SQFRAMEHDRTYPE& frame) { unlink_frame(frame, 0); }

bool SQMSGOBJ::kill_one(uint32_t umsgid) {
  uint32_t i = 0;
  while (i < used() && SQINDEX[i].UMsgId != umsgid) ++i;
  if (i >= used()) return true;
  const uint32_t p = SQINDEX[i].Ofs;
  SQFRAMEHDRTYPE k;
  if (!read_frame_checked(k, p)) return false;
  // A damaged entry may point into the base header or at a free frame: its
  // links are no chain, and unlinking it would write over other bytes.
  if (p < kBaseHdrSize || p < base_.Len || k.Id != kFrameId || k.FrameType != kFrameMessage) {
    ERRORCODE = SQ_NOT_A_MESSAGE;
    return false;
  }
  // Out of the message chain.
  if (k.PrevFrame == 0) base_.BeginFrame = k.NextFrame;
  if (k.NextFrame == 0) base_.LastFrame = k.PrevFrame;
  if (!unlink_frame(k, p)) return false;
  // Onto the end of the free chain.
  k.FrameType = kFrameFree;
  k.NextFrame = 0;
  if (base_.FreeFrame == 0 || base_.LastFreeFrame == 0) {
    k.PrevFrame = 0;
    if (!write_frame_checked(k, p)) return false;
    base_.FreeFrame = p;
  } else {
    k.PrevFrame = base_.LastFreeFrame;
    if (!write_frame_checked(k, p)) return false;
    SQFRAMEHDRTYPE last;
    if (!read_frame_checked(last, base_.LastFreeFrame)) return false;
    last.NextFrame = p;
    if (!write_frame_checked(last, base_.LastFreeFrame)) return false;
  }
  base_.LastFreeFrame = p;
  // Into the free-frame cache.
  uint16_t j = 1;
  while (j < kFreeCacheSize && FREECACHE[j - 1].pos != 0) ++j;
  if (FREECACHE[j - 1].pos == 0) FREECACHE[j - 1] = FreeEntry{p, k.FrameLength};
  FREEUSED = std::max(FREEUSED, j);
  // Out of the index.
  if (base_.NumMsg > 0) --base_.NumMsg;
  if (base_.HighMsg > 0) --base_.HighMsg;
  std::copy(SQINDEX.get() + i + 1, SQINDEX.get() + idx_read_, SQINDEX.get() + i);
  --idx_read_;
  killed_at_ = static_cast<int32_t>(i);
  changed_ = true;
  return true;
}

// ================================================ writing messages
void SQMSGOBJ::STARTNEWMSG() {
  CURHDR = SQMSGHDRTYPE();
  CURFRAME = SQFRAMEHDRTYPE();
  TEXTPOS = 0;
  DATETEXT.clear();
  TIMETEXT.clear();
}

void SQMSGOBJ::SETFROM(const Text& name) { set_field_text(CURHDR.From.data(), CURHDR.From.size(), 34, name.view()); }
void SQMSGOBJ::SETTO(const Text& name) { set_field_text(CURHDR.To.data(), CURHDR.To.size(), 34, name.view()); }
void SQMSGOBJ::SETSUBJ(const Text& subj) { set_field_text(CURHDR.Subj.data(), CURHDR.Subj.size(), 71, subj.view()); }
void SQMSGOBJ::SETDATE(const Text& date) { DATETEXT = date.left(8); }
void SQMSGOBJ::SETTIME(const Text& time) { TIMETEXT = time.left(8); }
void SQMSGOBJ::SETORIG(const ADDRTYPE& addr) { CURHDR.Orig = addr; }
void SQMSGOBJ::SETDEST(const ADDRTYPE& addr) { CURHDR.Dest = addr; }
void SQMSGOBJ::SETREFER(int32_t num) { CURHDR.ReplyTo = static_cast<uint32_t>(num); }
void SQMSGOBJ::SETSEEALSO(int32_t num) { CURHDR.Replies[0] = static_cast<uint32_t>(num); }
void SQMSGOBJ::SETLOCAL(bool st) { SETATTR(st, MSGLOCAL); }
void SQMSGOBJ::SETPRIV(bool st) { SETATTR(st, MSGPRIVATE); }
void SQMSGOBJ::SETCRASH(bool st) { SETATTR(st, MSGCRASH); }
void SQMSGOBJ::SETKILLSENT(bool st) { SETATTR(st, MSGKILL); }
void SQMSGOBJ::SETSENT(bool st) { SETATTR(st, MSGSENT); }
void SQMSGOBJ::SETFATTACH(bool st) { SETATTR(st, MSGFILE); }
void SQMSGOBJ::SETREQRCT(bool st) { SETATTR(st, MSGRRQ); }
void SQMSGOBJ::SETREQAUD(bool st) { SETATTR(st, MSGARQ); }
void SQMSGOBJ::SETRETRCT(bool st) { SETATTR(st, MSGCPT); }
void SQMSGOBJ::SETFILEREQ(bool st) { SETATTR(st, MSGFRQ); }
void SQMSGOBJ::SETECHO(bool st) { SETATTR(!st, MSGSCANNED); }
void SQMSGOBJ::SETMAILTYPE(qzmsgabs::MSGMAILTYPE) {}

void SQMSGOBJ::DOCHAR(uint8_t ch) {
  if (TEXTPOS < kTextBufSize) TEXTBUF[TEXTPOS++] = ch;
}
void SQMSGOBJ::DOSTRING(const Text& s) {
  for (std::size_t i = 0; i < s.size(); ++i) DOCHAR(s[i]);
}
void SQMSGOBJ::DOSTRINGLN(const Text& s) {
  DOSTRING(s);
  DOCHAR(13);
}
void SQMSGOBJ::INITTEXT() { TEXTPOS = 0; }

void SQMSGOBJ::WRITETEXT(uint32_t pos) {
  if (TEXTPOS == 0) return;
  if (!write_data(static_cast<uint64_t>(pos) + SQFSIZE + SQMSIZE, TEXTBUF.get(), TEXTPOS, false)) change_failed_ = true;
}

void SQMSGOBJ::LINKFRAMENEXT(SQFRAMEHDRTYPE& frame, uint32_t other, uint32_t pos) {
  if (other == 0) return;
  SQFRAMEHDRTYPE o;
  if (!read_frame_checked(o, other)) {
    change_failed_ = true;
    return;
  }
  o.NextFrame = pos;
  if (!write_frame_checked(o, other)) return;
  frame.PrevFrame = other;
}

void SQMSGOBJ::LOADFREE() {
  for (uint16_t i = 0; i < kFreeCacheSize; ++i) FREECACHE[i] = FreeEntry();
  FREECACHED = true;
  uint16_t count = 0;
  uint32_t q = base_.FreeFrame;
  while (q != 0 && count < kFreeCacheSize) {
    // A frame met twice, or one that is no free frame, ends the walk: the
    // chain is damaged beyond it.
    bool seen = false;
    for (uint16_t i = 0; i < count && !seen; ++i) seen = FREECACHE[i].pos == q;
    SQFRAMEHDRTYPE f;
    if (seen || !read_frame_checked(f, q) || f.FrameType != kFrameFree) break;
    FREECACHE[count++] = FreeEntry{q, f.FrameLength};
    q = f.NextFrame;
  }
  FREEUSED = count;
}

void SQMSGOBJ::FINDFRAME(uint32_t& length, uint32_t& pos) {
  if (!FREECACHED) LOADFREE();
  for (;;) {
    int best = -1;
    for (uint16_t i = 0; i < FREEUSED; ++i) {
      const FreeEntry& e = FREECACHE[i];
      if (e.pos != 0 && e.length > length && (best < 0 || e.length < FREECACHE[best].length)) best = i;
    }
    if (best < 0) break;
    const FreeEntry e = FREECACHE[best];
    FREECACHE[best] = FreeEntry();
    SQFRAMEHDRTYPE f;
    if (!read_frame_checked(f, e.pos)) {
      change_failed_ = true;
      return;
    }
    // The frame must still be the free frame the cache knows.
    if (f.FrameType != kFrameFree || f.FrameLength != e.length) continue;
    if (!unlink_frame(f, e.pos)) return;
    if (f.PrevFrame == 0) base_.FreeFrame = f.NextFrame;
    if (f.NextFrame == 0) base_.LastFreeFrame = f.PrevFrame;
    pos = e.pos;
    length = f.FrameLength;
    return;
  }
  length = 0;
  pos = base_.EndFrame;
}

bool SQMSGOBJ::ensure_room() {
  if (!SQINDEX) return false;
  const uint32_t n = used();
  if (n < INDEXCAP) return true;
  const uint32_t limit = index_limit();
  if (n >= limit) return false;
  uint32_t cap = std::min<uint32_t>(n + kIndexSlack, limit);
  std::unique_ptr<SQIDXTYPE[]> grown(new (std::nothrow) SQIDXTYPE[cap]);
  if (!grown) return false;
  std::copy(SQINDEX.get(), SQINDEX.get() + idx_read_, grown.get());
  SQINDEX = std::move(grown);
  INDEXCAP = cap;
  return true;
}

// The dates of the new message's header: the date and time the caller
// gave, and now as the arrival.
void SQMSGOBJ::stamp_dates() {
  const DATETIME dt = msgdate::written_datetime(DATETEXT, TIMETEXT);
  Text ftsc = qzstring::FORMATTEDDATE(dt, Text("DD NNN YY  ")) + TIMETEXT.copy(1, 5) + ":00";
  set_field_text(CURHDR.FtscDate.data(), CURHDR.FtscDate.size(), 19, ftsc.view());
  CURHDR.DateWritten = swap_halves(qzdos::PACKTIME(dt));
  CURHDR.DateArrived = swap_halves(qzdos::GETDOSDATE());
}

uint16_t SQMSGOBJ::WRITEMSG() {
  DOCHAR(0);
  stamp_dates();
  bool took = false;
  if (!begin_change(took)) return ERRORCODE == SQ_STALE_BASE ? SQ_STALE_BASE : SQ_LOCK_FAILED;
  if (!SQINDEX) {
    ERRORCODE = SQ_NO_MEMORY;
    end_change(took, false);
    return SQ_NO_MEMORY;
  }
  if (!ensure_room()) {
    // No room for one more entry: nothing is written.
    ERRORCODE = used() >= index_limit() ? SQ_INDEX_FULL : SQ_NO_MEMORY;
    uint16_t rc = ERRORCODE;
    end_change(took, false);
    return rc;
  }
  bool ok = add_message();
  if (!ok && ERRORCODE == 0) ERRORCODE = SQ_WRITE_FAILED;
  ok = end_change(took, ok);
  if (!ok) return SQ_WRITE_FAILED;
  INDEXPOS = static_cast<int32_t>(used());
  return 0;
}

// Inside the change: the composed message goes into a free frame that fits,
// else behind the last frame, at the end of the message chain and the
// index; then the area is trimmed. False when a step failed.
bool SQMSGOBJ::add_message() {
  const uint32_t need = static_cast<uint32_t>(TEXTPOS) + SQMSIZE;
  uint32_t length = need, p = 0;
  FINDFRAME(length, p);
  SQFRAMEHDRTYPE f;
  f.Id = kFrameId;
  f.NextFrame = 0;
  f.PrevFrame = base_.LastFrame;
  f.FrameLength = length;
  f.MsgLength = need;
  f.ControlLength = 0;
  f.FrameType = kFrameMessage;
  const bool appended = length == 0;
  if (appended) f.FrameLength = need;
  // The frame is written whole before any chain points at it.
  bool ok = !change_failed_;
  if (ok) ok = write_frame_checked(f, p);
  if (ok) {
    WRITEMSGHDR(p);
    ok = !change_failed_;
  }
  if (ok) {
    WRITETEXT(p);
    ok = !change_failed_;
  }
  if (ok) {
    if (base_.LastFrame != 0) {
      SQFRAMEHDRTYPE last;
      ok = read_frame_checked(last, base_.LastFrame);
      if (ok) {
        last.NextFrame = p;
        ok = write_frame_checked(last, base_.LastFrame);
      }
    } else {
      base_.BeginFrame = p;
    }
  }
  if (ok) {
    base_.LastFrame = p;
    if (appended) base_.EndFrame = p + SQFSIZE + need;
    SQINDEX[idx_read_] = SQIDXTYPE{p, base_.Uid, SQHASHNAME(GETTO())};
    ++idx_read_;
    ++base_.NumMsg;
    ++base_.Uid;
    base_.HighMsg = base_.NumMsg;
    changed_ = true;
    ok = trim();
  }
  return ok;
}

bool SQMSGOBJ::trim() {
  // The first SkipMsg messages stay; the oldest after them goes first.
  if (base_.MaxMsg == 0 || base_.MaxMsg <= base_.SkipMsg) return true;
  bool ok = true;
  while (ok && used() > base_.MaxMsg && base_.SkipMsg < used()) ok = kill_one(SQINDEX[base_.SkipMsg].UMsgId);
  return ok;
}

void SQMSGOBJ::KILLEXCESS() {
  bool took = false;
  if (!begin_change(took)) return;
  bool ok = true;
  if (!SQINDEX) {
    ERRORCODE = SQ_NO_MEMORY;
    ok = false;
  } else {
    ok = trim();
  }
  end_change(took, ok);
}

// ------------------------------------------------------ creating a base
uint16_t SQMSGOBJ::CREATEMSGBASE(uint16_t max_msgs, uint16_t max_days) {
  if (DATAOPEN) return SQ_BASE_OPEN;
  if (path_too_long_ || AREAPATH.empty()) return SQ_PATH_TOO_LONG;
  // An existing base keeps its header: a new one over it would orphan
  // every message it holds.
  if (MSGBASEEXISTS()) return iocode::IO_FILE_EXISTS;
  std::size_t cut = AREAPATH.size();
  while (cut > 0 && !plat::is_sep(static_cast<unsigned char>(AREAPATH[cut - 1]))) --cut;
  if (cut > 0) qzfile::MAKEPATH(AREAPATH.substr(0, cut));
  SQBASETYPE b;
  b.Len = static_cast<uint16_t>(kBaseHdrSize);
  b.SzSqHdr = SQFSIZE;
  b.Uid = 1;
  b.NumMsg = 0;
  set_field_text(b.Base.data(), b.Base.size(), 77, AREAPATH);
  b.MaxMsg = max_msgs;
  b.KeepDays = max_days;
  b.EndFrame = static_cast<uint32_t>(kBaseHdrSize);
  unsigned char bytes[kBaseHdrSize] = {};
  encode_base(b, bytes, sizeof bytes);
  uint16_t rc = qzfile::SAVEFILE(data_name(), bytes, sizeof bytes);
  qzfile::SAVEFILE(index_name(), nullptr, 0);
  qzfile::SAVEFILE(AREAPATH + ".SQL", nullptr, 0);
  return rc;
}

// ---------------------------------------------------------- last-read
int32_t SQMSGOBJ::GETLASTREAD(int32_t user) {
  if (path_too_long_ || user < 0 || user > kMaxLastReadUser) return 0;
  const std::string name = AREAPATH + ".Sql";
  const int32_t end = (user + 1) * 4;
  if (qzfile::SIZEFILE(name) < end) return 0;
  unsigned char b[4] = {};
  if (qzfile::LOADFILEPOS(name, b, 4, user * 4) != 0) return 0;
  return as_signed(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                   (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

void SQMSGOBJ::SETLASTREAD(int32_t user, int32_t num) {
  // A user number beyond the file's sensible size is refused rather than
  // growing the file by gigabytes.
  if (path_too_long_ || user < 0 || user > kMaxLastReadUser) return;
  const std::string name = AREAPATH + ".Sql";
  const int32_t end = (user + 1) * 4;
  if (qzfile::SIZEFILE(name) < end && qzfile::EXTENDFILE(name, end) != 0) return;
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(static_cast<uint32_t>(num) >> (8 * i));
  qzfile::SAVEFILEPOS(name, b, 4, user * 4);
}

}  // namespace norvo::qzmsgsqu
