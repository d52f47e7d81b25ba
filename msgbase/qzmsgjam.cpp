// The JAM message object: opening, walking, reading, the lock, marking
// received, deleting; writing new messages, creating a base, last-read
// records and the remaining operations.
#include "msgbase/qzmsgjam.h"

#include <cstring>
#include <limits>
#include <new>

#include "helpers/bytereader.h"
#include "helpers/iocode.h"
#include "helpers/qzdos.h"
#include "helpers/qzglobt.h"
#include "helpers/qzmisc.h"
#include "helpers/qzstring.h"

namespace norvo::qzmsgjam {

using namespace jamrec;
using qzfile::BLOCKFILE;

namespace {

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
constexpr uint8_t kSoftCR = 141;
constexpr uint8_t kCtrlA = 1;

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

int32_t clamp32(int64_t v) {
  if (v > kInt32Max) return kInt32Max;
  if (v < kInt32Min) return kInt32Min;
  return static_cast<int32_t>(v);
}

// Binds a path to a block file, opens the existing file read/write deny
// none with the record size: the I/O result.
uint16_t open_existing(BLOCKFILE& f, const std::string& name, uint16_t recsize) {
  if (!qzfile::SHASSIGN(f, name)) return qzfile::QZFILEERROR;
  f.mode = qzfile::MODE_RW_DENYNONE;
  qzfile::SHRESET(f, recsize);
  return qzfile::QZFILEERROR;
}

// Reads exactly count records at the record position: 0, the I/O result, or
// 100 when fewer came.
uint16_t read_at(BLOCKFILE& f, int32_t pos, void* buf, uint16_t count, uint16_t& got) {
  got = 0;
  uint16_t rc = qzfile::file_seek(f, pos);
  if (rc != 0) return rc;
  if (!qzfile::SHREAD(f, buf, count, got)) return qzfile::QZFILEERROR;
  return 0;
}

uint16_t write_at(BLOCKFILE& f, int32_t pos, const void* buf, uint16_t count) {
  uint16_t rc = qzfile::file_seek(f, pos);
  if (rc != 0) return rc;
  if (!qzfile::SHWRITE(f, buf, count)) return qzfile::QZFILEERROR;
  return 0;
}

// The header to write back under the lock: each field that this object
// changed since it read the header takes its value, every other field the
// value now on disk; attribute bits are merged one by one.
JAMHDRTYPE merge_header(const JAMHDRTYPE& read, const JAMHDRTYPE& ours, const JAMHDRTYPE& now) {
  JAMHDRTYPE m = now;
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

uint16_t close_file(BLOCKFILE& f) { return f.is_open() ? qzfile::SHCLOSEFILE(f) : 0; }

}  // namespace

// ------------------------------------------------------------ lifecycle
JAMMSGOBJ::JAMMSGOBJ() {
  jhr_.recsize = 1;
  jdt_.recsize = 1;
  jdx_.recsize = kIdxSize;
  spill_.recsize = 1;
}

JAMMSGOBJ::~JAMMSGOBJ() { drop_spill(); }

qzmsgabs::ABSMSGPTR make_jam_msg_obj() { return qzmsgabs::ABSMSGPTR(new (std::nothrow) JAMMSGOBJ()); }

void JAMMSGOBJ::SETMSGPATH(std::string_view path) {
  // The whole path is kept: one longer than the object keeps is refused at
  // opening instead of opening a base of a shorter name.
  path_.assign(path.data(), path.size());
}

uint16_t JAMMSGOBJ::OPENMSGBASE() {
  lock_count_ = 0;
  uint16_t rc = 0;
  if (!path_ok()) {
    rc = JAM_PATH_TOO_LONG;
  } else {
    rc = open_existing(jhr_, file_name(".JHR"), 1);
    if (rc == 0) {
      // Bytes 1 ... 1023: byte 0 is the lock byte, which another program may
      // hold locked; the copy's byte 0 keeps its value until the first lock.
      unsigned char buf[kBaseHdrSize] = {};
      uint16_t got = 0;
      rc = read_at(jhr_, 1, buf + 1, kBaseHdrSize - 1, got);
      if (rc == 0 && got < kBaseHdrSize - 1) rc = iocode::IO_READ_PAST_END;
      if (rc == 0) {
        buf[0] = base_.Signature[0];
        decode_base(buf, sizeof buf, base_);
      }
    }
    if (rc == 0) rc = open_existing(jdt_, file_name(".JDT"), 1);
    if (rc == 0) rc = open_existing(jdx_, file_name(".JDX"), kIdxSize);
  }
  idx_count_ = 0;
  win_len_ = 0;
  if (rc != 0) {
    // A failed open leaves nothing open.
    close_file(jdx_);
    close_file(jdt_);
    close_file(jhr_);
  }
  last_error_ = rc;
  return rc;
}

uint16_t JAMMSGOBJ::CLOSEMSGBASE() {
  uint16_t rc = 0;
  for (BLOCKFILE* f : {&jhr_, &jdt_, &jdx_}) {
    uint16_t c = close_file(*f);
    if (rc == 0) rc = c;
  }
  return rc;
}

// ----------------------------------------------------------------- lock
bool JAMMSGOBJ::LOCKMSGBASE() {
  if (lock_count_ > 0) {
    ++lock_count_;
    return true;
  }
  if (!jhr_.is_open()) {
    last_error_ = iocode::IO_FILE_NOT_OPEN;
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
  if (rc == 0 && got < kBaseHdrSize) rc = iocode::IO_READ_PAST_END;
  if (rc != 0) {
    // Not counted and not kept: a later unlock must not write back a header
    // that was not read.
    qzfile::UNLOCKFILE(jhr_, 0, 1);
    last_error_ = rc;
    return false;
  }
  decode_base(buf, sizeof buf, base_);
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
  unsigned char buf[kBaseHdrSize];
  encode_base(base_, buf, sizeof buf);
  uint16_t rc = write_at(jhr_, 0, buf, kBaseHdrSize);
  uint16_t urc = qzfile::UNLOCKFILE(jhr_, 0, 1);
  if (rc == 0) rc = urc;
  if (rc != 0) last_error_ = rc;
  return rc == 0;
}

// ---------------------------------------------------------------- index
int64_t JAMMSGOBJ::high_num() {
  int32_t records = 0;
  if (!jdx_.is_open() || qzfile::file_size(jdx_, records) != 0) records = 0;
  return base_num() + records - 1;
}

int32_t JAMMSGOBJ::GETHIGHMSGNUM() { return clamp32(high_num()); }

uint16_t JAMMSGOBJ::READIDX() {
  idx_count_ = 0;
  unsigned char buf[kIdxCache * kIdxSize];
  uint16_t got = 0;
  uint16_t rc = qzfile::file_seek(jdx_, idx_first_);
  if (rc != 0) return rc;
  if (!qzfile::SHREAD(jdx_, buf, kIdxCache, got)) return qzfile::QZFILEERROR;
  for (uint16_t i = 0; i < got; ++i) decode_idx(buf + i * kIdxSize, kIdxSize, idx_[i]);
  idx_count_ = got;
  return 0;
}

uint16_t JAMMSGOBJ::REREADIDX() {
  const int64_t k = cur_ - base_num();
  if (k >= idx_first_ && k < static_cast<int64_t>(idx_first_) + idx_count_) return 0;
  if (k < 0 || k > kInt32Max) return 0;  // no record of the index has this number
  idx_first_ = static_cast<int32_t>(k > kIdxBack ? k - kIdxBack : 0);
  return READIDX();
}

uint16_t JAMMSGOBJ::WRITEIDX() {
  JAMIDXTYPE* e = cached_entry();
  if (e == nullptr) return iocode::IO_READ_PAST_END;
  unsigned char buf[kIdxSize];
  encode_idx(*e, buf, sizeof buf);
  return write_at(jdx_, static_cast<int32_t>(cur_ - base_num()), buf, 1);
}

const JAMIDXTYPE* JAMMSGOBJ::cached_entry() const {
  const int64_t k = cur_ - base_num();
  if (k < idx_first_ || k >= static_cast<int64_t>(idx_first_) + idx_count_) return nullptr;
  return &idx_[static_cast<std::size_t>(k - idx_first_)];
}

JAMIDXTYPE* JAMMSGOBJ::cached_entry() {
  return const_cast<JAMIDXTYPE*>(static_cast<const JAMMSGOBJ*>(this)->cached_entry());
}

bool JAMMSGOBJ::entry_in_use() const {
  const JAMIDXTYPE* e = cached_entry();
  return e != nullptr && e->in_use();
}

// ---------------------------------------------------------------- seeks
void JAMMSGOBJ::SEEKFIRST(int32_t num) {
  cur_ = static_cast<int64_t>(num) - 1;
  if (cur_ < base_num() - 1) cur_ = base_num() - 1;
  SEEKNEXT();
}

void JAMMSGOBJ::SEEKNEXT() {
  const int64_t high = high_num();
  if (cur_ <= high) ++cur_;
  while (cur_ <= high) {
    uint16_t rc = REREADIDX();
    last_error_ = rc;
    if (rc != 0) {
      // An index that cannot be read ends the walk.
      cur_ = high + 1;
      return;
    }
    if (entry_in_use()) return;
    ++cur_;
  }
}

bool JAMMSGOBJ::SEEKFOUND() { return cur_ >= base_num() && cur_ <= high_num(); }

uint32_t JAMMSGOBJ::GETMSGLOC() { return static_cast<uint32_t>(GETMSGNUM()); }
void JAMMSGOBJ::SETMSGLOC(uint32_t loc) { cur_ = static_cast<int32_t>(loc); }

// -------------------------------------------------------------- reading
void JAMMSGOBJ::clear_message() {
  LASTWRAPPED = false;
  from_.clear();
  to_.clear();
  subj_.clear();
  orig_ = ADDRTYPE();
  dest_ = ADDRTYPE();
  kludge_len_ = 0;
  hdr_ = JAMHDRTYPE();
  sub_read_ = 0;
  hdr_valid_ = false;
  hdr_offset_ = -1;
  date_.clear();
  time_.clear();
}

void JAMMSGOBJ::ADDTXTSUB(std::string_view prefix, std::string_view data) {
  auto put = [&](unsigned char ch) {
    if (static_cast<std::size_t>(kludge_len_) < kKludgeMax) kludge_[kludge_len_++] = ch;
  };
  put(kCtrlA);
  for (char c : prefix) put(static_cast<unsigned char>(c));
  for (char c : data) put(static_cast<unsigned char>(c));
  put(kCR);
}

void JAMMSGOBJ::MSGSTARTUP() {
  last_error_ = 0;
  clear_message();
  if (!SEEKFOUND()) return;
  uint16_t rc = REREADIDX();
  if (rc != 0) {
    last_error_ = rc;
    return;
  }
  const JAMIDXTYPE* e = cached_entry();
  if (e == nullptr || e->HdrOffset < 0) return;
  unsigned char buf[kHdrReadSize];
  uint16_t got = 0;
  rc = read_at(jhr_, e->HdrOffset, buf, kHdrReadSize, got);
  if (rc != 0) {
    last_error_ = rc;
    return;
  }
  // A header cut by the end of the file is an empty message.
  if (!decode_msghdr(buf, got, hdr_)) return;
  hdr_valid_ = true;
  hdr_offset_ = e->HdrOffset;
  hdr_read_ = hdr_;
  sub_read_ = got - kMsgHdrSize;
  std::memcpy(sub_.data(), buf + kMsgHdrSize, sub_read_);

  DATETIME dt;
  qzmisc::UNIXTODT(hdr_.DateWritten, dt);
  date_ = qzstring::FORMATTEDDATE(dt, Text("MM-DD-YY"));
  time_ = qzstring::FORMATTEDDATE(dt, Text("HH:II"));

  walk_subfields(sub_.data(), sub_read_, hdr_.SubfieldLen, [&](const Subfield& s) {
    const SubKind k = subfield_kind(s.LoID);
    const std::string_view data = s.data.substr(0, k.cap);
    switch (k.action) {
      case SubAction::OrigAddr:
        orig_ = ADDRTYPE();
        qzglobt::PARSEADDR(Text(data), ADDRTYPE(), orig_);
        break;
      case SubAction::DestAddr:
        dest_ = ADDRTYPE();
        qzglobt::PARSEADDR(Text(data), ADDRTYPE(), dest_);
        break;
      case SubAction::From: from_ = Text(data); break;
      case SubAction::To: to_ = Text(data); break;
      case SubAction::Subject: subj_ = Text(data); break;
      case SubAction::FileSubject:
        if (ISFATTACH()) subj_ = Text(data);
        break;
      case SubAction::FreqSubject:
        if (ISFILEREQ()) subj_ = Text(data);
        break;
      case SubAction::Kludge: ADDTXTSUB(k.prefix, data); break;
      case SubAction::Ignore: break;
    }
  });
}

void JAMMSGOBJ::MSGTXTSTARTUP() {
  LASTWRAPPED = false;
  // A text that cannot lie in the file (negative offset or length) is empty.
  const int64_t end = static_cast<int64_t>(hdr_.TxtOffset) + hdr_.TxtLen - 1;
  if (hdr_.TxtOffset < 0 || hdr_.TxtLen <= 0) {
    txt_begin_ = 0;
    txt_end_ = -1;
  } else {
    txt_begin_ = hdr_.TxtOffset;
    txt_end_ = end >= kInt32Max ? kInt32Max - 1 : static_cast<int32_t>(end);
  }
  txt_pos_ = kludge_len_ > 0 ? -kludge_len_ : txt_begin_;
}

bool JAMMSGOBJ::EOM() { return txt_pos_ >= 0 && (txt_pos_ < txt_begin_ || txt_pos_ > txt_end_); }

uint8_t JAMMSGOBJ::GETCHAR() {
  if (txt_pos_ < 0) {
    const int32_t i = kludge_len_ + txt_pos_;
    uint8_t ch = (i >= 0 && i < kludge_len_) ? kludge_[static_cast<std::size_t>(i)] : 0;
    ++txt_pos_;
    if (txt_pos_ == 0) txt_pos_ = txt_begin_;
    return ch;
  }
  if (txt_pos_ < win_start_ || txt_pos_ >= static_cast<int64_t>(win_start_) + win_len_) {
    win_start_ = txt_pos_ > kTextBack ? txt_pos_ - kTextBack : 0;
    uint16_t got = 0;
    uint16_t rc = read_at(jdt_, win_start_, txt_.data(), kTextBuf, got);
    win_len_ = got;
    if (rc != 0) last_error_ = rc;
    if (txt_pos_ >= static_cast<int64_t>(win_start_) + win_len_) {
      // Nothing more in the file: the text ends here.
      txt_pos_ = txt_end_ + 1;
      return 0;
    }
  }
  uint8_t ch = txt_[static_cast<std::size_t>(txt_pos_ - win_start_)];
  ++txt_pos_;
  return ch;
}

Text JAMMSGOBJ::GETSTRING(uint16_t max_len) {
  // A width of 0 would hand out empty lines without ever reaching the end.
  if (max_len > Text::kMax) max_len = Text::kMax;
  if (max_len == 0) max_len = 1;
  const bool skip_blank = LASTWRAPPED;
  LASTWRAPPED = true;
  Text line;
  bool ended = false;
  bool blank_seen = false;
  bool first_blank_dropped = false;
  std::size_t cut_len = 0;
  int32_t cut_pos = 0;
  while (!ended && line.size() < max_len && !EOM()) {
    const uint8_t ch = GETCHAR();
    switch (ch) {
      case kCR:
        ended = true;
        LASTWRAPPED = false;
        break;
      case 0:
      case kLF:
      case kSoftCR:
        break;
      case ' ':
        if (line.empty() && skip_blank && !first_blank_dropped) {
          first_blank_dropped = true;
        } else {
          line += ch;
          blank_seen = true;
          cut_len = line.size();
          cut_pos = txt_pos_;
        }
        break;
      default:
        line += ch;
        break;
    }
  }
  if (ended || EOM()) return line;
  if (blank_seen) {
    line.resize(cut_len);
    txt_pos_ = cut_pos;
  }
  return line;
}

bool JAMMSGOBJ::WASWRAP() { return LASTWRAPPED; }
int32_t JAMMSGOBJ::GETTXTPOS() { return txt_pos_; }

void JAMMSGOBJ::SETTXTPOS(int32_t pos) {
  // A position inside the kludge text or the file; never before the kludge.
  txt_pos_ = pos < -kludge_len_ ? -kludge_len_ : pos;
}

// ------------------------------------------------------- header answers
Text JAMMSGOBJ::GETFROM() { return from_; }
Text JAMMSGOBJ::GETTO() { return to_; }
Text JAMMSGOBJ::GETSUBJ() { return subj_; }
uint16_t JAMMSGOBJ::GETCOST() { return static_cast<uint16_t>(hdr_.Cost & 0xFFFF); }
Text JAMMSGOBJ::GETDATE() { return date_; }
Text JAMMSGOBJ::GETTIME() { return time_; }
int32_t JAMMSGOBJ::GETREFER() { return hdr_.ReplyTo; }
int32_t JAMMSGOBJ::GETSEEALSO() { return hdr_.Reply1st; }
int32_t JAMMSGOBJ::GETNEXTSEEALSO() { return hdr_.ReplyNext; }
int32_t JAMMSGOBJ::GETMSGNUM() { return hdr_.MsgNum; }
void JAMMSGOBJ::GETORIG(ADDRTYPE& addr) { addr = orig_; }
void JAMMSGOBJ::GETDEST(ADDRTYPE& addr) { addr = dest_; }
bool JAMMSGOBJ::ISLOCAL() { return (hdr_.Attribute & MSG_LOCAL) != 0; }
bool JAMMSGOBJ::ISCRASH() { return (hdr_.Attribute & MSG_CRASH) != 0; }
bool JAMMSGOBJ::ISKILLSENT() { return (hdr_.Attribute & MSG_KILLSENT) != 0; }
bool JAMMSGOBJ::ISSENT() { return (hdr_.Attribute & MSG_SENT) != 0; }
bool JAMMSGOBJ::ISFATTACH() { return (hdr_.Attribute & MSG_FILEATTACH) != 0; }
bool JAMMSGOBJ::ISREQRCT() { return (hdr_.Attribute & MSG_RECEIPTREQ) != 0; }
bool JAMMSGOBJ::ISREQAUD() { return (hdr_.Attribute & MSG_AUDITREQ) != 0; }
bool JAMMSGOBJ::ISRETRCT() { return false; }
bool JAMMSGOBJ::ISFILEREQ() { return (hdr_.Attribute & MSG_FILEREQUEST) != 0; }
bool JAMMSGOBJ::ISRCVD() { return (hdr_.Attribute & MSG_READ) != 0; }
bool JAMMSGOBJ::ISPRIV() { return (hdr_.Attribute & MSG_PRIVATE) != 0; }
bool JAMMSGOBJ::ISDELETED() { return (hdr_.Attribute & MSG_DELETED) != 0; }
bool JAMMSGOBJ::ISECHOED() { return true; }

void JAMMSGOBJ::SETATTR1(uint32_t mask, bool st) {
  if (st) hdr_.Attribute |= mask;
  else hdr_.Attribute &= ~mask;
}

void JAMMSGOBJ::SETRCVD(bool st) { SETATTR1(MSG_READ, st); }

// ------------------------------------------------ rewriting and deleting
uint16_t JAMMSGOBJ::write_header_bytes(int32_t offset, const JAMHDRTYPE& h) {
  unsigned char buf[kMsgHdrSize];
  encode_msghdr(h, buf, sizeof buf);
  return write_at(jhr_, offset, buf, kMsgHdrSize);
}

uint16_t JAMMSGOBJ::verify_under_lock(JAMHDRTYPE& merged) {
  if (!hdr_valid_) return JAM_BAD_HEADER;
  const int64_t k = cur_ - base_num();
  if (k < 0 || k > kInt32Max) return JAM_CHANGED;
  // The index record, from the file: the cache may be older than the lock.
  unsigned char ib[kIdxSize];
  uint16_t got = 0;
  uint16_t rc = read_at(jdx_, static_cast<int32_t>(k), ib, 1, got);
  if (rc != 0) return rc;
  if (got < 1) return JAM_CHANGED;
  JAMIDXTYPE fresh;
  decode_idx(ib, sizeof ib, fresh);
  if (cached_entry() == nullptr && (rc = REREADIDX()) != 0) return rc;
  JAMIDXTYPE* e = cached_entry();
  if (e == nullptr) return JAM_CHANGED;
  *e = fresh;
  if (!fresh.in_use() || fresh.HdrOffset != hdr_offset_) return JAM_CHANGED;
  // The header as it is now: another program may have deleted it, or
  // changed it in other ways that must be kept.
  unsigned char hb[kMsgHdrSize];
  rc = read_at(jhr_, hdr_offset_, hb, kMsgHdrSize, got);
  if (rc != 0) return rc;
  JAMHDRTYPE now;
  if (!decode_msghdr(hb, got, now)) return JAM_CHANGED;
  if (now.MsgNum != hdr_read_.MsgNum || (now.Attribute & MSG_DELETED) != 0) return JAM_CHANGED;
  merged = merge_header(hdr_read_, hdr_, now);
  return 0;
}

void JAMMSGOBJ::REWRITEHDR() {
  if (!LOCKMSGBASE()) {
    last_error_ = JAM_LOCK_FAILED;
    return;
  }
  JAMHDRTYPE merged;
  uint16_t rc = verify_under_lock(merged);
  if (rc == 0) rc = write_header_bytes(hdr_offset_, merged);
  if (rc == 0) hdr_ = hdr_read_ = merged;
  last_error_ = rc;
  UNLOCKMSGBASE();
}

void JAMMSGOBJ::DELETEMSG() {
  if (ISDELETED()) return;
  if (!LOCKMSGBASE()) return;
  JAMHDRTYPE merged;
  uint16_t rc = verify_under_lock(merged);
  if (rc == 0) {
    const JAMHDRTYPE before = merged;
    merged.Attribute |= MSG_DELETED;
    rc = write_header_bytes(hdr_offset_, merged);
    if (rc == 0) {
      JAMIDXTYPE* e = cached_entry();
      const JAMIDXTYPE old = *e;
      e->ToCRC = kNoCrc;
      e->HdrOffset = -1;
      rc = WRITEIDX();
      if (rc == 0) {
        // Counters change only once the header and the index record say so.
        --base_.ActiveMsgs;
        ++base_.ModCounter;
        hdr_ = hdr_read_ = merged;
      } else {
        // The index still holds the message: so must its header.
        *e = old;
        write_header_bytes(hdr_offset_, before);
      }
    }
  }
  last_error_ = rc;
  UNLOCKMSGBASE();
}

// ------------------------------------------- writing (completed elsewhere)
uint16_t JAMMSGOBJ::CREATEMSGBASE(uint16_t m, uint16_t d) { return ABSMSGOBJ::CREATEMSGBASE(m, d); }
bool JAMMSGOBJ::MSGBASEEXISTS() { return ABSMSGOBJ::MSGBASEEXISTS(); }
void JAMMSGOBJ::SETDEST(const ADDRTYPE& a) { dest_ = a; }
void JAMMSGOBJ::SETORIG(const ADDRTYPE& a) { orig_ = a; }
void JAMMSGOBJ::SETFROM(const Text& s) { from_ = s.left(65); }
void JAMMSGOBJ::SETTO(const Text& s) { to_ = s.left(65); }
void JAMMSGOBJ::SETSUBJ(const Text& s) { subj_ = s.left(100); }
void JAMMSGOBJ::SETCOST(uint16_t c) { hdr_.Cost = c; }
void JAMMSGOBJ::SETREFER(int32_t n) { hdr_.ReplyTo = n; }
void JAMMSGOBJ::SETSEEALSO(int32_t n) { hdr_.Reply1st = n; }
void JAMMSGOBJ::SETNEXTSEEALSO(int32_t n) { hdr_.ReplyNext = n; }
void JAMMSGOBJ::SETDATE(const Text& s) { date_ = s.left(8); }
void JAMMSGOBJ::SETTIME(const Text& s) { time_ = s.left(5); }
void JAMMSGOBJ::SETLOCAL(bool st) { SETATTR1(MSG_LOCAL, st); }
void JAMMSGOBJ::SETPRIV(bool st) { SETATTR1(MSG_PRIVATE, st); }
void JAMMSGOBJ::SETCRASH(bool st) { SETATTR1(MSG_CRASH, st); }
void JAMMSGOBJ::SETKILLSENT(bool st) { SETATTR1(MSG_KILLSENT, st); }
void JAMMSGOBJ::SETSENT(bool st) { SETATTR1(MSG_SENT, st); }
void JAMMSGOBJ::SETFATTACH(bool st) { SETATTR1(MSG_FILEATTACH, st); }
void JAMMSGOBJ::SETREQRCT(bool st) { SETATTR1(MSG_RECEIPTREQ, st); }
void JAMMSGOBJ::SETREQAUD(bool st) { SETATTR1(MSG_AUDITREQ, st); }
void JAMMSGOBJ::SETRETRCT(bool) {}
void JAMMSGOBJ::SETFILEREQ(bool st) { SETATTR1(MSG_FILEREQUEST, st); }
void JAMMSGOBJ::DOSTRING(const Text& s) { ABSMSGOBJ::DOSTRING(s); }
void JAMMSGOBJ::DOCHAR(uint8_t ch) { ABSMSGOBJ::DOCHAR(ch); }
void JAMMSGOBJ::DOSTRINGLN(const Text& s) { ABSMSGOBJ::DOSTRINGLN(s); }
void JAMMSGOBJ::DOKLUDGELN(const Text& s) { ABSMSGOBJ::DOKLUDGELN(s); }
uint16_t JAMMSGOBJ::WRITEMSG() { return ABSMSGOBJ::WRITEMSG(); }
void JAMMSGOBJ::STARTNEWMSG() {}
void JAMMSGOBJ::SEEKPRIOR() {}
void JAMMSGOBJ::YOURSFIRST(const Text&, const Text&) {}
void JAMMSGOBJ::YOURSNEXT() {}
bool JAMMSGOBJ::YOURSFOUND() { return SEEKFOUND(); }
void JAMMSGOBJ::SETMAILTYPE(MSGMAILTYPE mt) { mail_type_ = mt; }
uint16_t JAMMSGOBJ::GETSUBAREA() { return 0; }
int32_t JAMMSGOBJ::NUMBEROFMSGS() { return base_.ActiveMsgs; }
int32_t JAMMSGOBJ::GETLASTREAD(int32_t) { return 0; }
void JAMMSGOBJ::SETLASTREAD(int32_t, int32_t) {}
void JAMMSGOBJ::ADDSUBFIELD(uint16_t kind, const Text& text) {
  int32_t len = hdr_.SubfieldLen;
  if (append_subfield(sub_.data(), sub_.size(), len, kind, text.view())) hdr_.SubfieldLen = len;
}
int32_t JAMMSGOBJ::FINDLASTREAD(BLOCKFILE&, int32_t) { return -1; }
uint16_t JAMMSGOBJ::append_spill() { return 0; }
void JAMMSGOBJ::drop_spill() {}

}  // namespace norvo::qzmsgjam
