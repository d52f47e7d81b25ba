// The Squish message-base object, its writing side: the lock and the
// change made under it, marking received, deleting, composing and writing a
// message, creating a base and the last-read values.
#include "msgbase/qzmsgsqu.h"

#include <algorithm>
#include <new>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/qzdos.h"
#include "helpers/qzstring.h"
#include "msgbase/msgdate.h"
#include "msgbase/qzmsgsqu_impl.h"
#include "msgbase/squishmend.h"
#include "platform/platform.h"

namespace norvo::qzmsgsqu {

using namespace squishrec;
using namespace detail;
using qzglobt::ADDRTYPE;

namespace {

// Highest user number of the last-read file (a 256 KB file).
constexpr int32_t kMaxLastReadUser = 65535;

// The bytes from the first to the last where two encodings of n bytes
// differ; false when they are the same.
bool differing(const unsigned char* a, const unsigned char* b, std::size_t n, std::size_t& first, std::size_t& last) {
  first = n;
  last = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (a[k] == b[k]) continue;
    first = std::min(first, k);
    last = k;
  }
  return first < n;
}

}  // namespace

// ------------------------------------------------- writing the files
bool SQMSGOBJ::write_data(uint64_t pos, const void* buf, std::size_t n, bool undoable) {
  ahead_valid_ = false;
  if (n > 0xFFFF || pos + n > 0x7FFFFFFFu) {
    ERRORCODE = iocode::kIoDiskFull;
    return false;
  }
  if (undoable && journal_) {
    Undo u{false, static_cast<uint32_t>(pos), std::vector<unsigned char>(n)};
    std::size_t got = 0;
    if (!read_data(pos, u.bytes.data(), n, got)) return false;
    u.bytes.resize(got);  // bytes behind the end go with the length the undo puts back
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

void SQMSGOBJ::encode_base_bytes() { encode_base(base_, std::span(BASEHDR).first<kBaseHdrSize>()); }

void SQMSGOBJ::WRITEBASE() {
  encode_base_bytes();
  write_data(0, BASEHDR.data(), SQBSIZE, false);
}

void SQMSGOBJ::WRITEIDX() {
  if (!SQINDEX) {
    ERRORCODE = kSqNoMemory;
    return;
  }
  // The entries first, then the file is cut behind them: a failed write
  // never leaves an emptied index.
  if (write_records(0, SQINDEX.get(), used()) && !cut_records(used())) ERRORCODE = kSqIndexFile;
}

bool SQMSGOBJ::write_base_fields() {
  // Only the bytes of the fields this change set; the others stay as the
  // file holds them.
  std::array<unsigned char, kBaseHdrMax> was = disk_base_, now = disk_base_;
  encode_base(base0_, std::span(was).first<kBaseHdrSize>());
  encode_base(base_, std::span(now).first<kBaseHdrSize>());
  std::size_t first = 0, last = 0;
  if (!differing(was.data(), now.data(), SQBSIZE, first, last)) return true;
  std::array<unsigned char, kBaseHdrMax> out = disk_base_;
  for (std::size_t k = first; k <= last; ++k)
    if (was[k] != now[k]) out[k] = now[k];
  if (!write_data(first, out.data() + first, last - first + 1, true)) {
    change_failed_ = true;
    return false;
  }
  disk_base_ = out;
  base0_ = base_;
  return true;
}

bool SQMSGOBJ::write_frame_change(uint32_t pos, const SQFRAMEHDRTYPE& was, const SQFRAMEHDRTYPE& now) {
  unsigned char a[kFrameHdrSize], b[kFrameHdrSize];
  encode_frame(was, a);
  encode_frame(now, b);
  std::size_t first = 0, last = 0;
  if (!differing(a, b, kFrameHdrSize, first, last)) return true;
  if (!write_data(static_cast<uint64_t>(pos) + first, b + first, last - first + 1, true)) {
    change_failed_ = true;
    return false;
  }
  return true;
}

uint32_t SQMSGOBJ::index_records() {
  int32_t n = 0;
  if (qzfile::file_size(INDEXFILE, n) != 0 || n < 0) return 0;
  return static_cast<uint32_t>(n);
}

bool SQMSGOBJ::read_records(uint32_t first, uint32_t n, std::vector<SQIDXTYPE>& out) {
  out.clear();
  if (n == 0) return true;
  if (qzfile::file_seek(INDEXFILE, static_cast<int32_t>(first)) != 0) {
    ERRORCODE = kSqIndexFile;
    return false;
  }
  std::vector<unsigned char> buf(static_cast<std::size_t>(std::min(n, kIdxChunk)) * kIdxSize);
  for (uint32_t done = 0; done < n;) {
    const uint16_t k = static_cast<uint16_t>(std::min(n - done, kIdxChunk));
    uint16_t got = 0;
    if (!qzfile::SHREAD(INDEXFILE, buf.data(), k, got)) {
      ERRORCODE = qzfile::QZFILEERROR;
      return false;
    }
    for (uint16_t i = 0; i < got; ++i) {
      out.push_back(decode_idx(bytes::Record<kIdxSize>(&buf[i * kIdxSize], kIdxSize)));
    }
    if (got < k) break;
    done += k;
  }
  return true;
}

bool SQMSGOBJ::write_records(uint32_t first, const SQIDXTYPE* entries, uint32_t n) {
  if (n == 0) return true;
  if (journal_) {
    std::vector<SQIDXTYPE> old;
    if (!read_records(first, n, old)) return change_failed_ = true, false;
    Undo u{true, first * static_cast<uint32_t>(kIdxSize), std::vector<unsigned char>(old.size() * kIdxSize)};
    for (std::size_t i = 0; i < old.size(); ++i) encode_idx(old[i], bytes::RecordOut<kIdxSize>(&u.bytes[i * kIdxSize], kIdxSize));
    undo_.push_back(std::move(u));
  }
  if (qzfile::file_seek(INDEXFILE, static_cast<int32_t>(first)) != 0) {
    ERRORCODE = kSqIndexFile;
    return change_failed_ = true, false;
  }
  std::vector<unsigned char> buf(static_cast<std::size_t>(std::min(n, kIdxChunk)) * kIdxSize);
  for (uint32_t done = 0; done < n;) {
    const uint32_t k = std::min(n - done, kIdxChunk);
    for (uint32_t i = 0; i < k; ++i) encode_idx(entries[done + i], bytes::RecordOut<kIdxSize>(&buf[i * kIdxSize], kIdxSize));
    if (!qzfile::SHWRITE(INDEXFILE, buf.data(), static_cast<uint16_t>(k))) {
      ERRORCODE = qzfile::QZFILEERROR;
      return change_failed_ = true, false;
    }
    done += k;
  }
  return true;
}

bool SQMSGOBJ::cut_records(uint32_t n) {
  const uint32_t have = index_records();
  if (have <= n) return true;
  if (journal_) {
    std::vector<SQIDXTYPE> old;
    if (!read_records(n, have - n, old)) return change_failed_ = true, false;
    Undo u{true, n * static_cast<uint32_t>(kIdxSize), std::vector<unsigned char>(old.size() * kIdxSize)};
    for (std::size_t i = 0; i < old.size(); ++i) encode_idx(old[i], bytes::RecordOut<kIdxSize>(&u.bytes[i * kIdxSize], kIdxSize));
    undo_.push_back(std::move(u));
  }
  if (qzfile::file_seek(INDEXFILE, static_cast<int32_t>(n)) != 0 || qzfile::file_truncate(INDEXFILE) != 0) {
    ERRORCODE = kSqIndexFile;
    return change_failed_ = true, false;
  }
  return true;
}

bool SQMSGOBJ::index_remove(uint32_t i) {
  // Re-read as the file holds it now: an entry another program wrote
  // since the lock was taken moves down with the others, none is lost.
  const uint32_t have = index_records();
  std::vector<SQIDXTYPE> tail;
  if (have <= i || !read_records(i, have - i, tail)) return change_failed_ = true, false;
  if (tail.empty() || !(tail[0].Ofs == SQINDEX[i].Ofs && tail[0].UMsgId == SQINDEX[i].UMsgId)) {
    ERRORCODE = kSqStaleBase;
    return change_failed_ = true, false;
  }
  if (tail.size() > 1 && !write_records(i, tail.data() + 1, static_cast<uint32_t>(tail.size() - 1))) return false;
  // The entries behind it, in memory as on disk.
  const uint32_t n = i + static_cast<uint32_t>(tail.size()) - 1;
  if (n > INDEXCAP) {
    std::unique_ptr<SQIDXTYPE[]> grown(new (std::nothrow) SQIDXTYPE[n]);
    if (!grown) {
      ERRORCODE = kSqNoMemory;
      return change_failed_ = true, false;
    }
    std::copy(SQINDEX.get(), SQINDEX.get() + i, grown.get());
    SQINDEX = std::move(grown);
    INDEXCAP = n;
  }
  std::copy(tail.begin() + 1, tail.end(), SQINDEX.get() + i);
  idx_read_ = n;
  return true;
}

bool SQMSGOBJ::index_rehash(uint32_t i, uint32_t hash) {
  std::vector<SQIDXTYPE> rec;
  if (!read_records(i, 1, rec)) return change_failed_ = true, false;
  SQIDXTYPE e = SQINDEX[i];
  // Another program's record at that place now is not ours to change.
  if (rec.empty() || !(rec[0].Ofs == e.Ofs && rec[0].UMsgId == e.UMsgId)) return true;
  e.Hash = hash;
  if (rec[0].Hash != hash && !write_records(i, &e, 1)) return false;
  SQINDEX[i] = e;
  return true;
}

// ---------------------------------------------- frame and message headers
void SQMSGOBJ::WRITEVARFRAME(const SQFRAMEHDRTYPE& frame, uint32_t pos) { write_frame_checked(frame, pos); }

bool SQMSGOBJ::write_frame_checked(const SQFRAMEHDRTYPE& frame, uint32_t pos) {
  unsigned char b[kFrameHdrSize];
  encode_frame(frame, b);
  if (!write_data(pos, b, sizeof b, true)) {
    change_failed_ = true;
    return false;
  }
  return true;
}

void SQMSGOBJ::WRITEFRAME(uint32_t pos) { WRITEVARFRAME(CURFRAME, pos); }

void SQMSGOBJ::WRITEMSGHDR(uint32_t pos) {
  unsigned char b[kMsgHdrSize];
  encode_msghdr(CURHDR, b);
  if (!write_data(static_cast<uint64_t>(pos) + SQFSIZE, b, sizeof b, true)) change_failed_ = true;
}

bool SQMSGOBJ::sound_frame(uint32_t pos, uint16_t type, SQFRAMEHDRTYPE& frame) {
  const uint32_t start = std::max<uint32_t>(base_.Len, SQBSIZE);
  int32_t size = 0;
  if (pos < start || qzfile::file_size(DATAFILE, size) != 0) return false;
  const uint64_t end = static_cast<uint64_t>(pos) + (type == kFrameMessage ? SQFSIZE + kMsgHdrSize : kFrameHdrSize);
  if (end > static_cast<uint64_t>(size) || static_cast<uint64_t>(pos) + kFrameHdrSize > static_cast<uint64_t>(size))
    return false;
  const uint16_t keep = ERRORCODE;
  const bool read = read_frame_checked(frame, pos);
  ERRORCODE = keep;
  return read && frame.Id == kFrameId && frame.FrameType == type;
}

bool SQMSGOBJ::refuse_damaged() {
  ERRORCODE = iocode::kIoDamagedRecord;
  change_failed_ = true;
  return false;
}

// --------------------------------------------------------------- lock
bool SQMSGOBJ::reread() {
  const bool was_on = on_message();
  const bool was_after = !was_on && INDEXPOS > 0;
  const uint32_t uid = was_on ? SQINDEX[INDEXPOS - 1].UMsgId : 0;
  READBASE();
  disk_base_ = BASEHDR;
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
      if (rc == iocode::kIoLockViolation && gave_way < kGiveWayMax) {
        ++gave_way;
        plat::sleep_ms(qzfile::g_try_delay_ms);
        continue;
      }
      waiting = rc == 0;
    }
    const uint16_t rc = qzfile::LOCKFILE(DATAFILE, 0, 1);
    if (rc != iocode::kIoLockViolation) {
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
  ERRORCODE = 0;
  took = !LOCKHELD;
  if (took && !LOCKMSGBASE()) {
    took = false;
    ERRORCODE = kSqLockFailed;
    return false;
  }
  if (!fresh_) {
    // The re-read was not whole: writing would spoil what others wrote.
    ERRORCODE = kSqStaleBase;
    if (took) UNLOCKMSGBASE();
    took = false;
    return false;
  }
  int32_t size = 0;
  qzfile::file_size(DATAFILE, size);
  data_size0_ = static_cast<uint32_t>(std::max(size, 0));
  if (plat::size(INDEXFILE.handle, index_size0_) != 0) index_size0_ = index_records() * static_cast<uint32_t>(kIdxSize);
  base0_ = base_;
  undo_.clear();
  journal_ = true;
  change_failed_ = false;
  return true;
}

void SQMSGOBJ::rollback() {
  journal_ = false;
  // Every write put back, the last first; then both files get their
  // lengths again (what was appended goes, what was cut is back).
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    if (!it->index) {
      write_data(it->pos, it->bytes.data(), it->bytes.size(), false);
    } else if (qzfile::file_seek(INDEXFILE, static_cast<int32_t>(it->pos / kIdxSize)) == 0) {
      qzfile::SHWRITE(INDEXFILE, it->bytes.data(), static_cast<uint16_t>(it->bytes.size() / kIdxSize));
    }
  }
  undo_.clear();
  int32_t size = 0;
  if (qzfile::file_size(DATAFILE, size) == 0 && static_cast<uint32_t>(size) != data_size0_)
    plat::set_size(DATAFILE.handle, data_size0_);
  uint32_t isize = 0;
  if (plat::size(INDEXFILE.handle, isize) == 0 && isize != index_size0_) plat::set_size(INDEXFILE.handle, index_size0_);
  // Memory as the files hold it again.
  reread();
}

bool SQMSGOBJ::end_change(bool took, bool ok) {
  if (ok && change_failed_) ok = false;
  if (!ok) {
    const uint16_t keep = ERRORCODE;
    rollback();
    ERRORCODE = keep != 0 ? keep : static_cast<uint16_t>(kSqWriteFailed);
  } else {
    ERRORCODE = 0;
  }
  journal_ = false;
  undo_.clear();
  if (took) UNLOCKMSGBASE();
  return ok;
}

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
void SQMSGOBJ::SETLOCAL(bool st) { SETATTR(st, kSqLocal); }
void SQMSGOBJ::SETPRIV(bool st) { SETATTR(st, kSqPrivate); }
void SQMSGOBJ::SETCRASH(bool st) { SETATTR(st, kSqCrash); }
void SQMSGOBJ::SETKILLSENT(bool st) { SETATTR(st, kSqKill); }
void SQMSGOBJ::SETSENT(bool st) { SETATTR(st, kSqSent); }
void SQMSGOBJ::SETFATTACH(bool st) { SETATTR(st, kSqFile); }
void SQMSGOBJ::SETREQRCT(bool st) { SETATTR(st, kSqReceiptRequest); }
void SQMSGOBJ::SETREQAUD(bool st) { SETATTR(st, kSqAuditRequest); }
void SQMSGOBJ::SETRETRCT(bool st) { SETATTR(st, kSqReturnReceipt); }
void SQMSGOBJ::SETFILEREQ(bool st) { SETATTR(st, kSqFileRequest); }
void SQMSGOBJ::SETECHO(bool st) { SETATTR(!st, kSqScanned); }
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
  if (!write_data(static_cast<uint64_t>(pos) + SQFSIZE + SQMSIZE, TEXTBUF.get(), TEXTPOS, true)) change_failed_ = true;
}

void SQMSGOBJ::LINKFRAMENEXT(SQFRAMEHDRTYPE& frame, uint32_t other, uint32_t pos) {
  if (other == 0) return;
  SQFRAMEHDRTYPE o;
  if (!read_frame_checked(o, other)) {
    change_failed_ = true;
    return;
  }
  SQFRAMEHDRTYPE now = o;
  now.NextFrame = pos;
  if (!write_frame_change(other, o, now)) return;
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

// A free frame is taken out of its chain only when its neighbours link back
// at it; one that is not so linked is passed over (the next best is tried),
// so a damaged free chain is never spread.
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
    SQFRAMEHDRTYPE f, prev, next;
    // The frame must still be the free frame the cache knows.
    if (!sound_frame(e.pos, kFrameFree, f) || f.FrameLength != e.length) continue;
    if (f.PrevFrame != 0 ? !sound_frame(f.PrevFrame, kFrameFree, prev) || prev.NextFrame != e.pos
                         : base_.FreeFrame != e.pos)
      continue;
    if (f.NextFrame != 0 ? !sound_frame(f.NextFrame, kFrameFree, next) || next.PrevFrame != e.pos
                         : base_.LastFreeFrame != e.pos)
      continue;
    if (f.PrevFrame != 0) {
      SQFRAMEHDRTYPE now = prev;
      now.NextFrame = f.NextFrame;
      if (!write_frame_change(f.PrevFrame, prev, now)) return;
    }
    if (f.NextFrame != 0) {
      SQFRAMEHDRTYPE now = next;
      now.PrevFrame = f.PrevFrame;
      if (!write_frame_change(f.NextFrame, next, now)) return;
    }
    if (f.PrevFrame == 0) base_.FreeFrame = f.NextFrame;
    if (f.NextFrame == 0) base_.LastFreeFrame = f.PrevFrame;
    if (!write_base_fields()) return;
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
  std::copy(SQINDEX.get(), SQINDEX.get() + std::min(idx_read_, cap), grown.get());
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
  CURHDR.DateWritten = swap_halves(qzdos::pack_time(dt));
  CURHDR.DateArrived = swap_halves(qzdos::GETDOSDATE());
}

uint16_t SQMSGOBJ::WRITEMSG() {
  DOCHAR(0);
  stamp_dates();
  bool took = false;
  if (!begin_change(took)) return ERRORCODE;
  if (!SQINDEX) {
    ERRORCODE = kSqNoMemory;
    end_change(took, false);
    return kSqNoMemory;
  }
  if (!ensure_room()) {
    // No room for one more entry: nothing is written.
    ERRORCODE = used() >= index_limit() ? kSqIndexFull : kSqNoMemory;
    uint16_t rc = ERRORCODE;
    end_change(took, false);
    return rc;
  }
  bool ok = add_message();
  ok = end_change(took, ok);
  if (!ok) return ERRORCODE == iocode::kIoDamagedRecord ? ERRORCODE : static_cast<uint16_t>(kSqWriteFailed);
  INDEXPOS = static_cast<int32_t>(used());
  return 0;
}

// Inside the change: the composed message goes into a free frame that fits
// (taken out of the free chain first), else behind the last frame. Its
// frame, header and text are written before anything points at it; then
// the last message frame links to it, its index entry is written, and the
// base header counts it. Whatever prefix of these writes reached the files,
// the index lists no frame that is not whole. Then the area is trimmed.
// False when a step failed.
bool SQMSGOBJ::add_message() {
  SQFRAMEHDRTYPE last;
  if (base_.LastFrame != 0 && (!sound_frame(base_.LastFrame, kFrameMessage, last) || last.NextFrame != 0))
    return refuse_damaged();
  const uint32_t need = static_cast<uint32_t>(TEXTPOS) + SQMSIZE;
  uint32_t length = need, p = 0;
  FINDFRAME(length, p);
  if (change_failed_) return false;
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
  if (!write_frame_checked(f, p)) return false;
  WRITEMSGHDR(p);
  if (change_failed_) return false;
  WRITETEXT(p);
  if (change_failed_) return false;
  if (base_.LastFrame != 0) {
    SQFRAMEHDRTYPE now = last;
    now.NextFrame = p;
    if (!write_frame_change(base_.LastFrame, last, now)) return false;
  }
  const uint32_t at = used();
  const SQIDXTYPE entry{p, base_.Uid, SQHASHNAME(GETTO())};
  if (!write_records(at, &entry, 1)) return false;
  SQINDEX[at] = entry;
  idx_read_ = std::max(idx_read_, at + 1);
  if (base_.LastFrame == 0) base_.BeginFrame = p;
  base_.LastFrame = p;
  if (appended) base_.EndFrame = p + SQFSIZE + need;
  ++base_.NumMsg;
  ++base_.Uid;
  base_.HighMsg = base_.NumMsg;
  if (!write_base_fields()) return false;
  return trim();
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
    ERRORCODE = kSqNoMemory;
    ok = false;
  } else {
    ok = trim();
  }
  end_change(took, ok);
}

// ------------------------------------------------------ creating a base
uint16_t SQMSGOBJ::CREATEMSGBASE(uint16_t max_msgs, uint16_t max_days) {
  if (DATAOPEN) return kSqBaseOpen;
  if (path_too_long_ || AREAPATH.empty()) return kSqPathTooLong;
  // An existing base keeps its header: a new one over it would orphan
  // every message it holds.
  if (MSGBASEEXISTS()) return iocode::kIoFileExists;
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
  encode_base(b, bytes);
  uint16_t rc = qzfile::SAVEFILE(data_name(), bytes, sizeof bytes);
  qzfile::SAVEFILE(index_name(), nullptr, 0);
  qzfile::SAVEFILE(lastread_name(), nullptr, 0);
  return rc;
}

// ---------------------------------------------------------- last-read
int32_t SQMSGOBJ::GETLASTREAD(int32_t user) {
  if (path_too_long_ || user < 0 || user > kMaxLastReadUser) return 0;
  const std::string name = lastread_name();
  const int32_t end = (user + 1) * 4;
  if (qzfile::SIZEFILE(name) < end) return 0;
  unsigned char b[4] = {};
  if (qzfile::LOADFILEPOS(name, b, 4, user * 4) != iocode::kIoOk) return 0;
  return bytes::ByteReader(b).i32_at(0);
}

void SQMSGOBJ::SETLASTREAD(int32_t user, int32_t num) {
  // A user number beyond the file's sensible size is refused rather than
  // growing the file by gigabytes.
  if (path_too_long_ || user < 0 || user > kMaxLastReadUser) return;
  const std::string name = lastread_name();
  const int32_t end = (user + 1) * 4;
  if (qzfile::SIZEFILE(name) < end && qzfile::EXTENDFILE(name, end) != 0) return;
  unsigned char b[4];
  bytes::ByteWriter(b).i32_at(0, num);
  qzfile::SAVEFILEPOS(name, b, 4, user * 4);
}

}  // namespace norvo::qzmsgsqu

namespace norvo::qzmsgsqu {

// ------------------------------------------------------ the check on opening
// Frame headers for the check, read through a window that follows the
// frames as they lie in the file; a frame far from the window is read alone.
class SQMSGOBJ::Peek : public squishmend::FrameSource {
 public:
  explicit Peek(SQMSGOBJ& o) : o_(o) {}
  bool frame(uint32_t pos, SQFRAMEHDRTYPE& f) override {
    const uint64_t end = static_cast<uint64_t>(pos) + kFrameHdrSize;
    if (pos < start_ || end > start_ + bytes_.size()) {
      const bool ahead = pos >= start_ + bytes_.size() && pos - (start_ + bytes_.size()) < kAhead;
      const std::size_t want = ahead || bytes_.empty() ? kAhead : kFrameHdrSize;
      bytes_.resize(want);
      std::size_t got = 0;
      if (!o_.read_data(pos, bytes_.data(), want, got)) {
        bytes_.clear();
        return false;
      }
      bytes_.resize(got);
      start_ = pos;
    }
    if (end > start_ + bytes_.size()) return false;
    f = decode_frame(bytes::Record<kFrameHdrSize>(bytes_.data() + (pos - start_), kFrameHdrSize));
    return true;
  }

 private:
  static constexpr std::size_t kAhead = 32768;
  SQMSGOBJ& o_;
  std::vector<unsigned char> bytes_;
  uint32_t start_ = 0;
};

void SQMSGOBJ::mend_on_open() {
  // Only when the lock is free at once: a program that holds it is at work
  // on the base, and the check waits for our next opening.
  if (LOCKHELD || !DATAOPEN || qzfile::LOCKFILE(DATAFILE, 0, 1) != 0) return;
  LOCKHELD = true;
  fresh_ = reread();
  const uint16_t keep = ERRORCODE;
  int32_t size = 0;
  if (base_whole_ && idx_whole_ && SQINDEX && qzfile::file_size(DATAFILE, size) == 0) {
    const std::vector<SQIDXTYPE> records(SQINDEX.get(), SQINDEX.get() + idx_read_);
    squishmend::DataFacts facts{static_cast<uint32_t>(size), std::max<uint32_t>(base_.Len, SQBSIZE), SQFSIZE};
    Peek peek(*this);
    const squishmend::Plan plan = squishmend::check(base_, records, facts, peek);
    bool took = false;
    if (plan.needed() && begin_change(took)) {
      // In the order of a deletion, so that a mend stopped part-way leaves
      // what the next check mends again: the entries kept move down (the
      // tail stays doubled), the counters, the index cut, the frames, then
      // the ends of the chains.
      bool ok = true;
      if (plan.index_changed) {
        std::size_t same = 0;
        while (same < plan.index.size() && same < records.size() && plan.index[same] == records[same]) ++same;
        ok = write_records(static_cast<uint32_t>(same), plan.index.data() + same,
                           static_cast<uint32_t>(plan.index.size() - same));
      }
      if (ok) {
        base_.NumMsg = plan.base.NumMsg;
        base_.HighMsg = plan.base.HighMsg;
        base_.Uid = plan.base.Uid;
        ok = write_base_fields();
      }
      if (ok && plan.index_changed) ok = cut_records(static_cast<uint32_t>(plan.index.size()));
      for (const auto& [pos, now] : plan.frames) {
        SQFRAMEHDRTYPE was;
        if (!ok) break;
        ok = read_frame_checked(was, pos) && write_frame_change(pos, was, now);
      }
      if (ok) {
        base_.BeginFrame = plan.base.BeginFrame;
        base_.LastFrame = plan.base.LastFrame;
        base_.FreeFrame = plan.base.FreeFrame;
        base_.LastFreeFrame = plan.base.LastFreeFrame;
        base_.EndFrame = plan.base.EndFrame;
        ok = write_base_fields();
      }
      if (end_change(took, ok)) {
        reread();
        qzmsgabs::MendNote note;
        note.area = AREAPATH;
        note.entries = plan.dropped;
        note.links = plan.relinked;
        note.frames = plan.freed;
        note.counters = plan.counters;
        qzmsgabs::report_mend(note);
      }
    }
  }
  ERRORCODE = keep;
  UNLOCKMSGBASE();
}

}  // namespace norvo::qzmsgsqu
