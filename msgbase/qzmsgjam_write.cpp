// The JAM message object, its writing side: the lock, marking received and
// deleting, creating a base, building and writing a message, last-read
// records.
#include "msgbase/qzmsgjam.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/qzdos.h"
#include "helpers/qzglobt.h"
#include "helpers/qzmisc.h"
#include "helpers/qzstring.h"
#include "msgbase/msgdate.h"
#include "msgbase/qzmsgjam_impl.h"

namespace norvo::qzmsgjam {

using namespace jamrec;
using namespace detail;
using qzfile::BlockFile;

namespace {

uint16_t write_at(BlockFile& f, int32_t pos, const void* buf, uint16_t count) {
  uint16_t rc = qzfile::file_seek(f, pos);
  if (rc != 0) return rc;
  if (!qzfile::SHWRITE(f, buf, count)) return qzfile::QZFILEERROR;
  return 0;
}

// The header to write back under the lock: each field that this object
// changed since it read the header takes its value, every other field the
// value now on disk; attribute bits are merged one by one.
JamHdrRecord merge_header(const JamHdrRecord& read, const JamHdrRecord& ours, const JamHdrRecord& now) {
  JamHdrRecord m = now;
  auto take = [](auto& out, const auto& r, const auto& o) {
    if (!(o == r)) out = o;
  };
  take(m.Signature, read.Signature, ours.Signature);
  take(m.Revision, read.Revision, ours.Revision);
  take(m.ReservedWord, read.ReservedWord, ours.ReservedWord);
  take(m.SubfieldLen, read.SubfieldLen, ours.SubfieldLen);
  take(m.TimesRead, read.TimesRead, ours.TimesRead);
  take(m.MsgIdCRC, read.MsgIdCRC, ours.MsgIdCRC);
  take(m.ReplyCRC, read.ReplyCRC, ours.ReplyCRC);
  take(m.ReplyTo, read.ReplyTo, ours.ReplyTo);
  take(m.Reply1st, read.Reply1st, ours.Reply1st);
  take(m.ReplyNext, read.ReplyNext, ours.ReplyNext);
  take(m.DateWritten, read.DateWritten, ours.DateWritten);
  take(m.DateReceived, read.DateReceived, ours.DateReceived);
  take(m.DateProcessed, read.DateProcessed, ours.DateProcessed);
  take(m.MsgNum, read.MsgNum, ours.MsgNum);
  take(m.Attribute2, read.Attribute2, ours.Attribute2);
  take(m.TxtOffset, read.TxtOffset, ours.TxtOffset);
  take(m.TxtLen, read.TxtLen, ours.TxtLen);
  take(m.PasswordCRC, read.PasswordCRC, ours.PasswordCRC);
  take(m.Cost, read.Cost, ours.Cost);
  const uint32_t changed = read.Attribute ^ ours.Attribute;
  m.Attribute = (now.Attribute & ~changed) | (ours.Attribute & changed);
  return m;
}

}  // namespace

// ----------------------------------------------------------------- lock
bool JAMMSGOBJ::LOCKMSGBASE() {
  if (lock_count_ > 0) {
    ++lock_count_;
    return true;
  }
  if (!jhr_.is_open()) {
    last_error_ = iocode::kIoFileNotOpen;
    return false;
  }
  uint16_t rc = qzfile::SHLOCK(jhr_, 0, 1);
  if (rc != 0) {
    last_error_ = rc;
    return false;
  }
  unsigned char buf[kBaseHdrSize];
  uint16_t got = 0;
  rc = read_at(jhr_, 0, buf, kBaseHdrSize, got);
  if (rc == 0 && got < kBaseHdrSize) rc = iocode::kIoReadPastEnd;
  if (rc != 0) {
    // Not counted and not kept: a later unlock must not write back a header
    // that was not read.
    qzfile::UNLOCKFILE(jhr_, 0, 1);
    last_error_ = rc;
    return false;
  }
  base_ = decode_base(buf);
  std::memcpy(disk_base_.data(), buf, kBaseHdrSize);
  lock_count_ = 1;
  return true;
}

bool JAMMSGOBJ::UNLOCKMSGBASE() {
  if (lock_count_ <= 0) return false;
  if (lock_count_ > 1) {
    --lock_count_;
    return true;
  }
  lock_count_ = 0;
  hwin_len_ = 0;
  // The base header goes back when it differs from what the file holds
  // (every change of ours has written its counters already).
  unsigned char buf[kBaseHdrSize];
  encode_base(base_, buf);
  uint16_t rc = std::memcmp(buf, disk_base_.data(), kBaseHdrSize) == 0 ? 0 : write_at(jhr_, 0, buf, kBaseHdrSize);
  uint16_t urc = qzfile::UNLOCKFILE(jhr_, 0, 1);
  if (rc == 0) rc = urc;
  if (rc != 0) last_error_ = rc;
  return rc == 0;
}

uint16_t JAMMSGOBJ::WRITEIDX() {
  JamIdxRecord* e = cached_entry();
  if (e == nullptr) return iocode::kIoReadPastEnd;
  unsigned char buf[kIdxSize];
  encode_idx(*e, buf);
  return write_at(jdx_, static_cast<int32_t>(cur_ - base_num()), buf, 1);
}

void JAMMSGOBJ::SETATTR1(uint32_t mask, bool st) {
  if (st) hdr_.Attribute |= mask;
  else hdr_.Attribute &= ~mask;
}

void JAMMSGOBJ::SETRCVD(bool st) { SETATTR1(kJamRead, st); }

// ------------------------------------------------ rewriting and deleting
uint16_t JAMMSGOBJ::write_header_bytes(int32_t offset, const JamHdrRecord& h) {
  hwin_len_ = 0;  // the window no longer holds what the file holds
  unsigned char buf[kMsgHdrSize];
  encode_msghdr(h, buf);
  return write_at(jhr_, offset, buf, kMsgHdrSize);
}

uint16_t JAMMSGOBJ::verify_under_lock(JamHdrRecord& merged, JamHdrRecord& now) {
  if (!hdr_valid_) return kJamBadHeader;
  const int64_t k = cur_ - base_num();
  if (k < 0 || k > kInt32Max) return kJamChanged;
  // The index record, from the file: the cache may be older than the lock.
  unsigned char ib[kIdxSize];
  uint16_t got = 0;
  uint16_t rc = read_at(jdx_, static_cast<int32_t>(k), ib, 1, got);
  if (rc != 0) return rc;
  if (got < 1) return kJamChanged;
  const JamIdxRecord fresh = decode_idx(ib);
  if (cached_entry() == nullptr && (rc = REREADIDX()) != 0) return rc;
  JamIdxRecord* e = cached_entry();
  if (e == nullptr) return kJamChanged;
  *e = fresh;
  if (fresh.HdrOffset < 0) return kJamChanged;
  if (fresh.HdrOffset != hdr_offset_) return kJamChanged;
  // The header as it is now: the one the index promises, which another
  // program may have deleted, or changed in other ways that must be kept.
  unsigned char hb[kMsgHdrSize];
  rc = read_at(jhr_, hdr_offset_, hb, kMsgHdrSize, got);
  if (rc != 0) return rc;
  if (!header_of(hb, got, now) || now.Signature != kSignature || now.MsgNum != cur_)
    return iocode::kIoDamagedRecord;
  if ((now.Attribute & kJamDeleted) != 0) return kJamChanged;
  if (now.MsgNum != hdr_read_.MsgNum) return kJamChanged;
  merged = merge_header(hdr_read_, hdr_, now);
  return 0;
}

uint16_t JAMMSGOBJ::write_counters() {
  unsigned char buf[kBaseHdrSize];
  encode_base(base_, buf);
  const uint16_t rc = write_at(jhr_, 0, buf, kBaseHdrSize);
  if (rc == 0) std::memcpy(disk_base_.data(), buf, kBaseHdrSize);
  return rc;
}

void JAMMSGOBJ::REWRITEHDR() {
  if (!LOCKMSGBASE()) {
    last_error_ = kJamLockFailed;
    return;
  }
  JamHdrRecord merged, now;
  uint16_t rc = verify_under_lock(merged, now);
  if (rc == 0) {
    rc = write_header_bytes(hdr_offset_, merged);
    if (rc == 0) hdr_ = hdr_read_ = merged;
    else write_header_bytes(hdr_offset_, now);  // a write cut short is put back
  }
  last_error_ = rc;
  UNLOCKMSGBASE();
}

// A deletion writes the header with its deleted bit, then the index record
// -1/-1, then the counters; a step that fails puts back what the steps
// before it wrote. Stopped in between, it leaves a deleted header that the
// index still names (the walk passes over it) and ActiveMsgs one too high,
// which the next opening sets right.
void JAMMSGOBJ::DELETEMSG() {
  last_error_ = 0;
  if (ISDELETED()) return;
  if (!LOCKMSGBASE()) {
    last_error_ = kJamLockFailed;
    return;
  }
  JamHdrRecord merged, now;
  uint16_t rc = verify_under_lock(merged, now);
  if (rc == 0) {
    merged.Attribute |= kJamDeleted;
    rc = write_header_bytes(hdr_offset_, merged);
    if (rc != 0) {
      write_header_bytes(hdr_offset_, now);
    } else {
      JamIdxRecord* e = cached_entry();
      const JamIdxRecord old = *e;
      const int32_t active = base_.ActiveMsgs, mods = base_.ModCounter;
      e->ToCRC = kNoCrc;
      e->HdrOffset = -1;
      rc = WRITEIDX();
      if (rc == 0) {
        base_.ActiveMsgs = one_less(base_.ActiveMsgs);
        base_.ModCounter = bumped(base_.ModCounter);
        rc = write_counters();
        if (rc != 0) {
          base_.ActiveMsgs = active;
          base_.ModCounter = mods;
          write_counters();
        }
      }
      if (rc == 0) {
        hdr_ = hdr_read_ = merged;
      } else {
        // The index still holds the message: so must its header.
        *e = old;
        WRITEIDX();
        write_header_bytes(hdr_offset_, now);
      }
    }
  }
  last_error_ = rc;
  UNLOCKMSGBASE();
}

// ActiveMsgs against what the index holds: each record in use whose header
// is a message not deleted counts once. Under the lock, when it is free at
// once; the records and headers are read in blocks as they lie.
namespace {

// The header offsets that the first `records` records of the index name,
// in file order without repeats: false when the index cannot be read whole
// or a record points into the base header (damage).
bool indexed_offsets(BlockFile& jdx, int32_t records, std::vector<int32_t>& offsets) {
  constexpr uint16_t kBlock = 500;
  unsigned char ib[kBlock * kIdxSize];
  bool ascending = true;
  for (int32_t at = 0; at < records; at += kBlock) {
    const uint16_t n = static_cast<uint16_t>(std::min<int32_t>(kBlock, records - at));
    uint16_t got = 0;
    if (read_at(jdx, at, ib, n, got) != 0 || got != n) return false;
    for (uint16_t i = 0; i < n; ++i) {
      const JamIdxRecord r = decode_idx(bytes::Record<kIdxSize>(ib + i * kIdxSize, kIdxSize));
      if (r.HdrOffset >= 0 && r.HdrOffset < static_cast<int32_t>(kBaseHdrSize)) return false;
      if (r.HdrOffset < 0) continue;
      if (!offsets.empty() && r.HdrOffset <= offsets.back()) ascending = false;
      offsets.push_back(r.HdrOffset);
    }
  }
  // A tosser appends: the records name their headers in file order.
  if (!ascending) std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  return true;
}

// The messages not deleted among the headers at the offsets (in file order),
// read through a window over the header file of `size` bytes: false when
// one cannot be read or is no header (damage, not a change stopped
// half-way: the count is then left as it is).
bool count_active(BlockFile& jhr, const std::vector<int32_t>& offsets, int32_t size, int32_t& active) {
  constexpr uint16_t kWindow = 65024;
  std::vector<unsigned char> win;
  int32_t win_at = 0;
  constexpr int64_t kHdr = static_cast<int64_t>(kMsgHdrSize);
  active = 0;
  for (int32_t off : offsets) {
    if (off + kHdr > size) return false;  // no whole header there
    if (win.empty() || off < win_at || off + kHdr > win_at + static_cast<int64_t>(win.size())) {
      win.resize(kWindow);
      win_at = off;
      uint16_t got = 0;
      if (read_at(jhr, off, win.data(), kWindow, got) != 0) return false;
      win.resize(got);
      if (win.size() < kMsgHdrSize) return false;
    }
    // Only the signature and the attributes are looked at.
    bytes::ByteReader h(win.data() + (off - win_at), kMsgHdrSize);
    if (std::memcmp(win.data() + (off - win_at), kSignature.data(), kSignatureSize) != 0) return false;
    if ((h.u32_at(msg_off::Attribute) & kJamDeleted) == 0) ++active;
  }
  return true;
}

}  // namespace

void JAMMSGOBJ::mend_on_open() {
  if (lock_count_ != 0 || qzfile::LOCKFILE(jhr_, 0, 1) != 0) return;
  unsigned char bb[kBaseHdrSize];
  uint16_t got = 0;
  int32_t records = 0, size = 0;
  bool ok = read_at(jhr_, 0, bb, kBaseHdrSize, got) == 0 && got == kBaseHdrSize &&
            qzfile::file_size(jdx_, records) == 0 && qzfile::file_size(jhr_, size) == 0;
  JamBaseRecord b = decode_base(bb);
  int32_t active = 0;
  std::vector<int32_t> offsets;
  ok = ok && indexed_offsets(jdx_, records, offsets) && count_active(jhr_, offsets, size, active);
  if (ok && active != b.ActiveMsgs) {
    const int32_t was = b.ActiveMsgs;
    b.ActiveMsgs = active;
    unsigned char field[4];
    unsigned char out[kBaseHdrSize];
    encode_base(b, out);
    std::memcpy(field, out + jamrec::base_off::ActiveMsgs, 4);
    if (write_at(jhr_, static_cast<int32_t>(jamrec::base_off::ActiveMsgs), field, 4) == 0) {
      base_.ActiveMsgs = active;
      qzmsgabs::MendNote note;
      note.area = path_;
      note.counters = true;
      qzmsgabs::report_mend(note);
    } else {
      b.ActiveMsgs = was;
    }
  }
  qzfile::UNLOCKFILE(jhr_, 0, 1);
}

// ------------------------------------------------------------ creating

uint16_t JAMMSGOBJ::CREATEMSGBASE(uint16_t, uint16_t) {
  if (!path_ok()) return kJamPathTooLong;
  // The directories on the way; a failure shows in the writes that follow.
  std::size_t cut = path_.size();
  while (cut > 0 && !plat::is_sep(static_cast<unsigned char>(path_[cut - 1]))) --cut;
  if (cut > 1) qzfile::MAKEPATH(path_.substr(0, cut - 1));
  uint16_t rc = 0;
  // A header file that already holds a base header keeps it: a fresh one
  // would reset the counters and renumber every message of the base.
  const std::string jhr = file_name(".JHR");
  if (qzfile::SIZEFILE(jhr) < static_cast<int32_t>(kBaseHdrSize)) {
    JamBaseRecord b;
    b.Signature = kSignature;
    b.BaseMsgNum = 1;
    b.DateCreated = qzmisc::TOUNIXDATE(qzdos::GETDOSDATE());
    b.PasswordCRC = kNoCrc;
    unsigned char buf[kBaseHdrSize];
    encode_base(b, buf);
    rc = qzfile::SAVEFILE(jhr, buf, kBaseHdrSize);
  }
  for (const char* ext : {".JLR", ".JDT", ".JDX"}) {
    if (rc == 0) rc = qzfile::SAVEFILE(file_name(ext), nullptr, 0);
  }
  qzfile::QZFILEERROR = iocode::kIoOk;
  return rc;
}

// ------------------------------------------------------ building a message
void JAMMSGOBJ::STARTNEWMSG() {
  drop_spill();  // the spill file of a message that was never written
  spill_error_ = 0;
  txt_pos_ = 0;
  win_start_ = 0;
  win_len_ = 0;
  hdr_ = JamHdrRecord();
  sub_.fill(0);
  hdr_.MsgIdCRC = kNoCrc;
  hdr_.ReplyCRC = kNoCrc;
  hdr_.PasswordCRC = kNoCrc;
  hdr_valid_ = false;
  hdr_offset_ = -1;
  to_.clear();
  from_.clear();
  subj_.clear();
  orig_ = ADDRTYPE();
  dest_ = ADDRTYPE();
  orig_pending_ = dest_pending_ = false;
  date_ = qzstring::DATESTR(qzdos::GETDOSDATE());
  time_ = qzstring::TIMESTR(qzdos::GETDOSDATE()).left(5);
}

void JAMMSGOBJ::SETDEST(const ADDRTYPE& a) {
  dest_ = a;
  dest_pending_ = false;
}
void JAMMSGOBJ::SETORIG(const ADDRTYPE& a) {
  orig_ = a;
  orig_pending_ = false;
}
void JAMMSGOBJ::SETFROM(const Text& s) { from_ = s.left(65); }
void JAMMSGOBJ::SETTO(const Text& s) { to_ = s.left(65); }
void JAMMSGOBJ::SETSUBJ(const Text& s) { subj_ = s.left(100); }
void JAMMSGOBJ::SETCOST(uint16_t c) { hdr_.Cost = c; }
void JAMMSGOBJ::SETREFER(int32_t n) { hdr_.ReplyTo = n; }
void JAMMSGOBJ::SETSEEALSO(int32_t n) { hdr_.Reply1st = n; }
void JAMMSGOBJ::SETNEXTSEEALSO(int32_t n) { hdr_.ReplyNext = n; }
void JAMMSGOBJ::SETDATE(const Text& s) { date_ = s.left(8); }
void JAMMSGOBJ::SETTIME(const Text& s) { time_ = s.left(5); }
void JAMMSGOBJ::SETLOCAL(bool st) { SETATTR1(kJamLocal, st); }
void JAMMSGOBJ::SETPRIV(bool st) { SETATTR1(kJamPrivate, st); }
void JAMMSGOBJ::SETCRASH(bool st) { SETATTR1(kJamCrash, st); }
void JAMMSGOBJ::SETKILLSENT(bool st) { SETATTR1(kJamKillSent, st); }
void JAMMSGOBJ::SETSENT(bool st) { SETATTR1(kJamSent, st); }
void JAMMSGOBJ::SETFATTACH(bool st) { SETATTR1(kJamFileAttach, st); }
void JAMMSGOBJ::SETREQRCT(bool st) { SETATTR1(kJamReceiptReq, st); }
void JAMMSGOBJ::SETREQAUD(bool st) { SETATTR1(kJamAuditReq, st); }
void JAMMSGOBJ::SETRETRCT(bool) {}
void JAMMSGOBJ::SETFILEREQ(bool st) { SETATTR1(kJamFileRequest, st); }
void JAMMSGOBJ::SETMAILTYPE(MSGMAILTYPE mt) { mail_type_ = mt; }

// Through the table of operations, so that a descendant's DOCHAR serves all.
void JAMMSGOBJ::DOSTRING(const Text& s) {
  for (std::size_t i = 0; i < s.size(); ++i) DOCHAR(s[i]);
}
void JAMMSGOBJ::DOSTRINGLN(const Text& s) {
  DOSTRING(s);
  DOCHAR(kCR);
}

uint16_t JAMMSGOBJ::append_spill() {
  if (!spill_.is_open()) {
    // A file of our own: created exclusively under an unpredictable name in
    // the current directory, its handle kept until the text is copied.
    std::string name;
    plat::Handle h = plat::kNoHandle;
    iocode::IoCode rc = plat::create_unique(plat::current_dir(), "nrv", ".tmp", name, h);
    if (rc != iocode::kIoOk) return rc;
    spill_.name = name;
    spill_.handle = h;
    spill_.recsize = 1;
    spill_.mode = qzfile::kModeRwDenyNone;
    spill_name_ = name;
  }
  const int32_t n = txt_pos_ - win_start_;
  if (n <= 0) return 0;
  uint16_t rc = write_at(spill_, win_start_, txt_.data(), static_cast<uint16_t>(n));
  if (rc == 0) win_start_ += n;
  return rc;
}

void JAMMSGOBJ::drop_spill() {
  if (spill_.is_open()) {
    uint16_t rc = qzfile::SHCLOSEFILE(spill_);
    if (rc != 0) last_error_ = rc;
  }
  if (!spill_name_.empty()) {
    if (!qzfile::ERASEFILE(spill_name_)) last_error_ = iocode::kIoAccessDenied;
    spill_name_.clear();
  }
}

void JAMMSGOBJ::DOCHAR(uint8_t ch) {
  if (ch == kCR) LASTWRAPPED = false;
  else if (ch != kLF) LASTWRAPPED = true;
  // A text that could not be kept whole is not stored at all (WRITEMSG
  // reports it); nothing is ever put beyond the text buffer.
  if (spill_error_ != 0) return;
  if (txt_pos_ - win_start_ >= static_cast<int32_t>(kTextSpill)) {
    uint16_t rc = append_spill();
    if (rc != 0) {
      spill_error_ = rc;
      last_error_ = rc;
      return;
    }
  }
  if (txt_pos_ == kInt32Max) {
    spill_error_ = iocode::kIoDiskFull;
    return;
  }
  txt_[static_cast<std::size_t>(txt_pos_ - win_start_)] = ch;
  ++txt_pos_;
}

void JAMMSGOBJ::ADDSUBFIELD(uint16_t kind, const Text& text) {
  int32_t len = hdr_.SubfieldLen;
  if (append_subfield(sub_.data(), sub_.size(), len, kind, text.view())) hdr_.SubfieldLen = len;
}

void JAMMSGOBJ::DOKLUDGELN(const Text& s) {
  Text line = s;
  if (!line.empty() && line[0] == kCtrlA) line.del(1, 1);
  auto starts = [&](const char* p) { return line.view().substr(0, std::strlen(p)) == p; };
  // The known kinds are matched with their colon, so that a line that only
  // begins with the same letters is kept whole.
  struct Known {
    const char* prefix;
    uint16_t kind;
    int cut;  // 0: not cut
  };
  static constexpr Known kKnown[] = {
      {"PID:", kSubPid, 40}, {"MSGID:", kSubMsgId, 100}, {"REPLY:", kSubReplyId, 100}, {"PATH:", kSubPath2D, 0}};
  if (starts("INTL") || starts("TOPT") || starts("FMPT")) return;  // the address subfields carry these
  for (const Known& k : kKnown) {
    if (!starts(k.prefix)) continue;
    Text v = line.from(static_cast<int>(std::strlen(k.prefix)) + 1);
    v = qzstring::STRIPBOTH(qzstring::STRIPLEAD(v, ':'), ' ');
    if (k.cut > 0) v = v.left(k.cut);
    if (k.kind == kSubMsgId) hdr_.MsgIdCRC = JAMSTRCRC(v);
    if (k.kind == kSubReplyId) hdr_.ReplyCRC = JAMSTRCRC(v);
    ADDSUBFIELD(k.kind, v);
    return;
  }
  ADDSUBFIELD(kSubFtsKludge, qzstring::STRIPBOTH(line, ' '));
}

// ------------------------------------------------------------- WRITEMSG
// The header to store: this message's fields and, behind the kludge
// subfields, those of its names, subject and addresses. The object's own
// header buffer keeps only what the caller gave, so a failed write can be
// tried again.
void JAMMSGOBJ::compose_header(JamHdrRecord& h, SubfieldArea& subs) const {
  h = hdr_;
  subs = sub_;
  int32_t sublen = h.SubfieldLen;
  auto add = [&](uint16_t kind, const Text& t) { append_subfield(subs.data(), subs.size(), sublen, kind, t.view()); };
  if (!to_.empty()) add(kSubReceiverName, to_);
  if (!from_.empty()) add(kSubSenderName, from_);
  if (!subj_.empty()) add((h.Attribute & kJamFileRequest) ? kSubEnclosedFreq : kSubSubject, subj_);
  auto any = [](const ADDRTYPE& a) { return a.Zone != 0 || a.Net != 0 || a.Node != 0 || a.Point != 0; };
  if (any(dest_)) add(kSubDAddress, qzglobt::ADDRSTR(dest_));
  if (any(orig_)) add(kSubOAddress, qzglobt::ADDRSTR(orig_));
  h.SubfieldLen = sublen;
  h.Signature = kSignature;
  h.Revision = 1;
  switch (mail_type_) {
    case qzmsgabs::MAILTYPE_LOCAL: h.Attribute |= kJamTypeLocal; break;
    case qzmsgabs::MAILTYPE_ECHO: h.Attribute |= kJamTypeEcho; break;
    case qzmsgabs::MAILTYPE_NET: h.Attribute |= kJamTypeNet; break;
  }
  h.DateProcessed = qzmisc::TOUNIXDATE(qzdos::GETDOSDATE());
  h.DateWritten = qzmisc::DTTOUNIXDATE(msgdate::written_datetime(date_, time_));
}

// 1. The text, from the buffer, or from the spill file and the buffer
// behind it; last_block receives where the last block copied went.
uint16_t JAMMSGOBJ::store_text(int32_t jdt_size, int32_t& last_block, uint16_t& spill_rc) {
  if (win_start_ <= 0) {
    if (txt_pos_ > 0) return write_at(jdt_, jdt_size, txt_.data(), static_cast<uint16_t>(txt_pos_));
    return 0;
  }
  uint16_t rc = append_spill();
  int32_t done = 0;
  while (rc == 0 && done < win_start_) {
    const int32_t want = win_start_ - done < static_cast<int32_t>(kTextBuf) ? win_start_ - done
                                                                           : static_cast<int32_t>(kTextBuf);
    uint16_t got = 0;
    rc = read_at(spill_, done, txt_.data(), static_cast<uint16_t>(want), got);
    if (rc == 0 && got != want) rc = iocode::kIoReadPastEnd;
    if (rc == 0) rc = write_at(jdt_, jdt_size + done, txt_.data(), got);
    last_block = jdt_size + done;
    done += want;
  }
  const uint16_t kept = last_error_;
  last_error_ = 0;
  drop_spill();
  spill_rc = last_error_;
  last_error_ = kept;
  return rc;
}

// 2. The header with its subfields, behind the last one; 3. the index
// record, once the header it points at is in place.
uint16_t JAMMSGOBJ::store_header(const JamHdrRecord& h, const SubfieldArea& subs, const AppendEnds& at) {
  unsigned char buf[kHdrReadSize];
  encode_msghdr(h, std::span(buf).first<kMsgHdrSize>());
  std::memcpy(buf + kMsgHdrSize, subs.data(), static_cast<std::size_t>(h.SubfieldLen));
  uint16_t rc = write_at(jhr_, at.jhr, buf, static_cast<uint16_t>(kMsgHdrSize + h.SubfieldLen));
  if (rc != 0) return rc;
  JamIdxRecord r{JAMSTRCRC(to_), at.jhr};
  unsigned char ib[kIdxSize];
  encode_idx(r, ib);
  return write_at(jdx_, at.jdx, ib, 1);
}

// 4. The counters, written while the lock is still held.
uint16_t JAMMSGOBJ::store_counters() {
  const int32_t active = base_.ActiveMsgs, mods = base_.ModCounter;
  base_.ActiveMsgs = one_more(base_.ActiveMsgs);
  base_.ModCounter = bumped(base_.ModCounter);
  uint16_t rc = write_counters();
  if (rc != 0) {
    // The counters as they were, also over bytes a cut-short write changed.
    base_.ActiveMsgs = active;
    base_.ModCounter = mods;
    write_counters();
  }
  return rc;
}

// A failed step leaves the base as it was: each file is cut back to the
// size it had before this message.
void JAMMSGOBJ::cut_back(const AppendEnds& at) {
  if (qzfile::file_seek(jdx_, at.jdx) == 0) qzfile::file_truncate(jdx_);
  if (qzfile::file_seek(jhr_, at.jhr) == 0) qzfile::file_truncate(jhr_);
  if (qzfile::file_seek(jdt_, at.jdt) == 0) qzfile::file_truncate(jdt_);
  win_start_ = 0;
  win_len_ = 0;
  idx_count_ = 0;
}

uint16_t JAMMSGOBJ::WRITEMSG() {
  if (LASTWRAPPED) {
    DOCHAR(kCR);
    DOCHAR(kLF);
  }
  if (spill_error_ != 0) return spill_error_;
  if (!jhr_.is_open() || !jdt_.is_open() || !jdx_.is_open()) return iocode::kIoFileNotOpen;
  JamHdrRecord h;
  SubfieldArea subs;
  compose_header(h, subs);

  if (!LOCKMSGBASE()) return kJamLockFailed;
  hwin_len_ = 0;
  idx_records_ = -1;
  AppendEnds at;
  uint16_t rc = qzfile::file_size(jdt_, at.jdt);
  if (rc == 0) rc = qzfile::file_size(jhr_, at.jhr);
  if (rc == 0) rc = qzfile::file_size(jdx_, at.jdx);
  const int64_t num = base_num() + at.jdx;
  if (rc == 0 && (num > kInt32Max || static_cast<int64_t>(at.jdt) + txt_pos_ > kInt32Max ||
                  static_cast<int64_t>(at.jhr) + kHdrReadSize > kInt32Max))
    rc = iocode::kIoDiskFull;
  const bool writing = rc == 0;  // from here on a failure is undone
  const bool spilled = win_start_ > 0;
  uint16_t spill_rc = 0;
  h.TxtOffset = at.jdt;
  h.TxtLen = txt_pos_;
  h.MsgNum = static_cast<int32_t>(num);
  int32_t last_block = at.jdt;
  if (rc == 0) rc = store_text(at.jdt, last_block, spill_rc);
  if (rc == 0) rc = store_header(h, subs, at);
  if (rc == 0) rc = store_counters();
  if (rc == 0) {
    win_start_ = last_block;
    win_len_ = static_cast<uint16_t>(h.TxtOffset + h.TxtLen - last_block);
  } else if (writing) {
    cut_back(at);
    // The spilled text is gone with its file: the message cannot be tried
    // again without being built again.
    if (spilled) spill_error_ = rc;
  }
  UNLOCKMSGBASE();
  last_error_ = rc != 0 ? rc : spill_rc;
  return rc;
}

// ------------------------------------------------------------ last read
int32_t JAMMSGOBJ::FINDLASTREAD(BlockFile& f, int32_t user) {
  int32_t result = -1;
  constexpr uint16_t kBlock = 100;
  unsigned char buf[kBlock * kLastReadSize];
  int32_t at = 0;
  if (qzfile::file_seek(f, 0) != 0) return -1;
  while (result < 0) {
    uint16_t got = 0;
    if (!qzfile::SHREAD(f, buf, kBlock, got) || got == 0) break;
    bytes::ByteReader records(buf);
    for (uint16_t i = 0; i < got; ++i) {
      const LASTREADTYPE r = decode_lastread(records.record_at<kLastReadSize>(i * kLastReadSize));
      if (r.UserID == user) result = at + i;
    }
    at += got;
  }
  return result;
}

int32_t JAMMSGOBJ::GETLASTREAD(int32_t user) {
  if (!path_ok()) return 0;
  BlockFile f;
  last_error_ = open_existing(f, file_name(".JLR"), kLastReadSize);
  if (last_error_ != 0) return 0;
  int32_t result = 0;
  const int32_t rec = FINDLASTREAD(f, user);
  if (rec >= 0) {
    unsigned char buf[kLastReadSize];
    uint16_t got = 0;
    last_error_ = read_at(f, rec, buf, 1, got);
    if (last_error_ == 0 && got >= 1) result = decode_lastread(buf).HighReadMsg;
  }
  last_error_ = qzfile::SHCLOSEFILE(f);
  return result;
}

void JAMMSGOBJ::SETLASTREAD(int32_t user, int32_t num) {
  if (!path_ok()) return;
  BlockFile f;
  // A missing file is not created here: nothing is stored then.
  last_error_ = open_existing(f, file_name(".JLR"), kLastReadSize);
  if (last_error_ != 0) return;
  const int32_t rec = FINDLASTREAD(f, user);
  unsigned char buf[kLastReadSize];
  if (rec >= 0) {
    uint16_t got = 0;
    last_error_ = read_at(f, rec, buf, 1, got);
    if (last_error_ == 0 && got < 1) last_error_ = iocode::kIoReadPastEnd;
    if (last_error_ == 0) {
      LASTREADTYPE r = decode_lastread(buf);
      r.LastReadMsg = num;
      r.HighReadMsg = num;
      encode_lastread(r, buf);
      last_error_ = write_at(f, rec, buf, 1);
    }
  } else {
    int32_t records = 0;
    last_error_ = qzfile::file_size(f, records);
    if (last_error_ == 0) {
      encode_lastread(LASTREADTYPE{user, user, num, num}, buf);
      last_error_ = write_at(f, records, buf, 1);
    }
  }
  uint16_t rc = qzfile::SHCLOSEFILE(f);
  if (last_error_ == 0) last_error_ = rc;
}

}  // namespace norvo::qzmsgjam
