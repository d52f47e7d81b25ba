// The Squish message-base object, the change made under its lock: the
// writes of the files with the undo journal that puts them back, the index
// records, frame headers, the lock, and the beginning and end of a change.
#include "msgbase/qzmsgsqu.h"

#include <algorithm>
#include <new>

#include "base/bytes.h"
#include "base/iocode.h"
#include "msgbase/qzmsgsqu_impl.h"
#include "platform/platform.h"

namespace norvo::qzmsgsqu {

using namespace squishrec;
using namespace detail;

bool detail::differing(const unsigned char* a, const unsigned char* b, std::size_t n, std::size_t& first,
                       std::size_t& last) {
  first = n;
  last = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (a[k] == b[k]) continue;
    first = std::min(first, k);
    last = k;
  }
  return first < n;
}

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
  // The check on opening finished first: nothing is written into a base
  // a program left in the middle of a change.
  settle_check();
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
  fresh_ = reread();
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

}  // namespace norvo::qzmsgsqu
