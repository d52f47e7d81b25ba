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
using bytereader::ByteReader;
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
  idx_records_ = -1;
  win_len_ = 0;
  hwin_len_ = 0;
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
  hwin_len_ = 0;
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
  idx_records_ = records;
  return base_num() + records - 1;
}

int64_t JAMMSGOBJ::known_high() { return idx_records_ < 0 ? high_num() : base_num() + idx_records_ - 1; }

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
  int64_t high = known_high();
  if (cur_ > high) high = high_num();
  if (cur_ <= high) ++cur_;
  for (;;) {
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
    // Past the end as last seen: messages written meanwhile are walked too.
    const int64_t now = high_num();
    if (now <= high) return;
    high = now;
  }
}

bool JAMMSGOBJ::SEEKFOUND() {
  if (cur_ < base_num()) return false;
  return cur_ <= known_high() || cur_ <= high_num();
}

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
  const unsigned char* buf = nullptr;
  std::size_t got = 0;
  rc = header_bytes(e->HdrOffset, buf, got);
  if (rc != 0) {
    last_error_ = rc;
    return;
  }
  // A header cut by the end of the file is an empty message.
  if (!decode_msghdr(buf, got, hdr_)) return;
  hdr_valid_ = true;
  hdr_offset_ = e->HdrOffset;
  hdr_read_ = hdr_;
  // The subfield bytes that were read, as far as the header counts them.
  sub_read_ = got - kMsgHdrSize;
  if (sub_read_ > kSubfieldArea) sub_read_ = kSubfieldArea;
  if (hdr_.SubfieldLen >= 0 && sub_read_ > static_cast<std::size_t>(hdr_.SubfieldLen))
    sub_read_ = static_cast<std::size_t>(hdr_.SubfieldLen);
  if (hdr_.SubfieldLen < 0) sub_read_ = 0;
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

uint16_t JAMMSGOBJ::header_bytes(int32_t offset, const unsigned char*& p, std::size_t& n) {
  auto inside = [&](std::size_t need) {
    if (offset < hwin_start_) return false;
    const std::size_t at = static_cast<std::size_t>(offset - hwin_start_);
    if (at > hwin_len_) return false;
    // Bytes the window lacks are read again: the file may have grown since.
    return hwin_len_ - at >= need;
  };
  auto hand_out = [&] {
    const std::size_t at = static_cast<std::size_t>(offset - hwin_start_);
    p = hwin_.data() + at;
    n = hwin_len_ - at < kHdrReadSize ? hwin_len_ - at : kHdrReadSize;
  };
  if (inside(kMsgHdrSize)) {
    ByteReader r(hwin_.data() + (offset - hwin_start_), hwin_len_ - static_cast<std::size_t>(offset - hwin_start_));
    const int32_t sublen = r.i32_at(msg_off::SubfieldLen);
    std::size_t need = kMsgHdrSize;
    if (sublen > 0) need += static_cast<std::size_t>(sublen) < kSubfieldArea ? static_cast<std::size_t>(sublen) : kSubfieldArea;
    if (inside(need)) {
      hand_out();
      return 0;
    }
  }
  hwin_len_ = 0;
  hwin_start_ = offset;
  uint16_t got = 0;
  uint16_t rc = read_at(jhr_, offset, hwin_.data(), static_cast<uint16_t>(kHdrWindow), got);
  if (rc != 0) return rc;
  hwin_len_ = got;
  hand_out();
  return 0;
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
  hwin_len_ = 0;  // the window no longer holds what the file holds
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

// ------------------------------------------------------------ creating
bool JAMMSGOBJ::MSGBASEEXISTS() { return path_ok() && qzfile::FILEEXIST(file_name(".JHR")); }

uint16_t JAMMSGOBJ::CREATEMSGBASE(uint16_t, uint16_t) {
  if (!path_ok()) return JAM_PATH_TOO_LONG;
  // The directories on the way; a failure shows in the writes that follow.
  std::size_t cut = path_.size();
  while (cut > 0 && !plat::is_sep(static_cast<unsigned char>(path_[cut - 1]))) --cut;
  if (cut > 1) qzfile::MAKEPATH(path_.substr(0, cut - 1));
  uint16_t rc = 0;
  // A header file that already holds a base header keeps it: a fresh one
  // would reset the counters and renumber every message of the base.
  const std::string jhr = file_name(".JHR");
  if (qzfile::SIZEFILE(jhr) < static_cast<int32_t>(kBaseHdrSize)) {
    JAMBASETYPE b;
    b.Signature = kSignature;
    b.BaseMsgNum = 1;
    b.DateCreated = qzmisc::TOUNIXDATE(qzdos::GETDOSDATE());
    b.PasswordCRC = kNoCrc;
    unsigned char buf[kBaseHdrSize];
    encode_base(b, buf, sizeof buf);
    rc = qzfile::SAVEFILE(jhr, buf, kBaseHdrSize);
  }
  for (const char* ext : {".JLR", ".JDT", ".JDX"}) {
    if (rc == 0) rc = qzfile::SAVEFILE(file_name(ext), nullptr, 0);
  }
  qzfile::QZFILEERROR = 0;
  return rc;
}

// ------------------------------------------------------ building a message
void JAMMSGOBJ::STARTNEWMSG() {
  drop_spill();  // the spill file of a message that was never written
  spill_error_ = 0;
  txt_pos_ = 0;
  win_start_ = 0;
  win_len_ = 0;
  hdr_ = JAMHDRTYPE();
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
  date_ = qzstring::DATESTR(qzdos::GETDOSDATE());
  time_ = qzstring::TIMESTR(qzdos::GETDOSDATE()).left(5);
}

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
    int rc = plat::create_unique(plat::current_dir(), "nrv", ".tmp", name, h);
    if (rc != 0) return static_cast<uint16_t>(rc);
    spill_.name = name;
    spill_.handle = h;
    spill_.recsize = 1;
    spill_.mode = qzfile::MODE_RW_DENYNONE;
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
    if (!qzfile::ERASEFILE(spill_name_)) last_error_ = iocode::IO_ACCESS_DENIED;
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
    spill_error_ = iocode::IO_DISK_FULL;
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
      {"PID:", SUB_PID, 40}, {"MSGID:", SUB_MSGID, 100}, {"REPLY:", SUB_REPLYID, 100}, {"PATH:", SUB_PATH2D, 0}};
  if (starts("INTL") || starts("TOPT") || starts("FMPT")) return;  // the address subfields carry these
  for (const Known& k : kKnown) {
    if (!starts(k.prefix)) continue;
    Text v = line.from(static_cast<int>(std::strlen(k.prefix)) + 1);
    v = qzstring::STRIPBOTH(qzstring::STRIPLEAD(v, ':'), ' ');
    if (k.cut > 0) v = v.left(k.cut);
    if (k.kind == SUB_MSGID) hdr_.MsgIdCRC = JAMSTRCRC(v);
    if (k.kind == SUB_REPLYID) hdr_.ReplyCRC = JAMSTRCRC(v);
    ADDSUBFIELD(k.kind, v);
    return;
  }
  ADDSUBFIELD(SUB_FTSKLUDGE, qzstring::STRIPBOTH(line, ' '));
}

// ------------------------------------------------------------- WRITEMSG
uint16_t JAMMSGOBJ::WRITEMSG() {
  if (LASTWRAPPED) {
    DOCHAR(kCR);
    DOCHAR(kLF);
  }
  if (spill_error_ != 0) return spill_error_;
  if (!jhr_.is_open() || !jdt_.is_open() || !jdx_.is_open()) return iocode::IO_FILE_NOT_OPEN;

  // The header to store: this message's fields and, behind the kludge
  // subfields, those of its names, subject and addresses. The object's own
  // header buffer keeps only what the caller gave, so a failed write can be
  // tried again.
  JAMHDRTYPE h = hdr_;
  std::array<unsigned char, kSubfieldArea> subs = sub_;
  int32_t sublen = h.SubfieldLen;
  auto add = [&](uint16_t kind, const Text& t) { append_subfield(subs.data(), subs.size(), sublen, kind, t.view()); };
  if (!to_.empty()) add(SUB_RECEIVERNAME, to_);
  if (!from_.empty()) add(SUB_SENDERNAME, from_);
  if (!subj_.empty()) add((h.Attribute & MSG_FILEREQUEST) ? SUB_ENCLOSEDFREQ : SUB_SUBJECT, subj_);
  auto any = [](const ADDRTYPE& a) { return a.Zone != 0 || a.Net != 0 || a.Node != 0 || a.Point != 0; };
  if (any(dest_)) add(SUB_DADDRESS, qzglobt::ADDRSTR(dest_));
  if (any(orig_)) add(SUB_OADDRESS, qzglobt::ADDRSTR(orig_));
  h.SubfieldLen = sublen;
  h.Signature = kSignature;
  h.Revision = 1;
  switch (mail_type_) {
    case qzmsgabs::MAILTYPE_LOCAL: h.Attribute |= MSG_TYPELOCAL; break;
    case qzmsgabs::MAILTYPE_ECHO: h.Attribute |= MSG_TYPEECHO; break;
    case qzmsgabs::MAILTYPE_NET: h.Attribute |= MSG_TYPENET; break;
  }
  h.DateProcessed = qzmisc::TOUNIXDATE(qzdos::GETDOSDATE());
  {
    DATETIME dt;
    int32_t yy = qzstring::STR2LONG(date_.copy(7, 2));
    dt.Year = static_cast<uint16_t>(yy < 80 ? yy + 2000 : yy + 1900);
    dt.Month = static_cast<uint16_t>(qzstring::STR2LONG(date_.copy(1, 2)));
    dt.Day = static_cast<uint16_t>(qzstring::STR2LONG(date_.copy(4, 2)));
    dt.Hour = static_cast<uint16_t>(qzstring::STR2LONG(time_.copy(1, 2)));
    dt.Min = static_cast<uint16_t>(qzstring::STR2LONG(time_.copy(4, 2)));
    dt.Sec = 0;
    h.DateWritten = qzmisc::DTTOUNIXDATE(dt);
  }

  if (!LOCKMSGBASE()) return JAM_LOCK_FAILED;
  hwin_len_ = 0;
  idx_records_ = -1;
  // Where the three parts go, taken under the lock.
  int32_t jdt_size = 0, jhr_size = 0, jdx_records = 0;
  uint16_t rc = qzfile::file_size(jdt_, jdt_size);
  if (rc == 0) rc = qzfile::file_size(jhr_, jhr_size);
  if (rc == 0) rc = qzfile::file_size(jdx_, jdx_records);
  const int64_t num = base_num() + jdx_records;
  if (rc == 0 && (num > kInt32Max || static_cast<int64_t>(jdt_size) + txt_pos_ > kInt32Max ||
                  static_cast<int64_t>(jhr_size) + kHdrReadSize > kInt32Max))
    rc = iocode::IO_DISK_FULL;
  const bool writing = rc == 0;  // from here on a failure is undone
  const bool spilled = win_start_ > 0;
  uint16_t spill_rc = 0;
  h.TxtOffset = jdt_size;
  h.TxtLen = txt_pos_;
  h.MsgNum = static_cast<int32_t>(num);

  // 1. The text.
  int32_t last_block = jdt_size;
  if (rc == 0) {
    if (win_start_ <= 0) {
      if (txt_pos_ > 0) rc = write_at(jdt_, jdt_size, txt_.data(), static_cast<uint16_t>(txt_pos_));
    } else {
      rc = append_spill();
      int32_t done = 0;
      while (rc == 0 && done < win_start_) {
        const int32_t want = win_start_ - done < static_cast<int32_t>(kTextBuf) ? win_start_ - done
                                                                               : static_cast<int32_t>(kTextBuf);
        uint16_t got = 0;
        rc = read_at(spill_, done, txt_.data(), static_cast<uint16_t>(want), got);
        if (rc == 0 && got != want) rc = iocode::IO_READ_PAST_END;
        if (rc == 0) rc = write_at(jdt_, jdt_size + done, txt_.data(), got);
        last_block = jdt_size + done;
        done += want;
      }
      const uint16_t kept = last_error_;
      last_error_ = 0;
      drop_spill();
      spill_rc = last_error_;
      last_error_ = kept;
    }
  }
  // 2. The header with its subfields, behind the last one.
  if (rc == 0) {
    unsigned char buf[kHdrReadSize];
    encode_msghdr(h, buf, sizeof buf);
    std::memcpy(buf + kMsgHdrSize, subs.data(), static_cast<std::size_t>(sublen));
    rc = write_at(jhr_, jhr_size, buf, static_cast<uint16_t>(kMsgHdrSize + sublen));
  }
  // 3. The index record, once the header it points at is in place.
  if (rc == 0) {
    JAMIDXTYPE r{JAMSTRCRC(to_), jhr_size};
    unsigned char buf[kIdxSize];
    encode_idx(r, buf, sizeof buf);
    rc = write_at(jdx_, jdx_records, buf, 1);
  }
  // 4. The counters, written while the lock is still held.
  if (rc == 0) {
    ++base_.ActiveMsgs;
    ++base_.ModCounter;
    unsigned char buf[kBaseHdrSize];
    encode_base(base_, buf, sizeof buf);
    rc = write_at(jhr_, 0, buf, kBaseHdrSize);
    if (rc != 0) {
      --base_.ActiveMsgs;
      --base_.ModCounter;
    }
  }
  if (rc == 0) {
    win_start_ = last_block;
    win_len_ = static_cast<uint16_t>(h.TxtOffset + h.TxtLen - last_block);
  } else if (writing) {
    // A failed step leaves the base as it was: each file is cut back to the
    // size it had before this message.
    if (qzfile::file_seek(jdx_, jdx_records) == 0) qzfile::file_truncate(jdx_);
    if (qzfile::file_seek(jhr_, jhr_size) == 0) qzfile::file_truncate(jhr_);
    if (qzfile::file_seek(jdt_, jdt_size) == 0) qzfile::file_truncate(jdt_);
    win_start_ = 0;
    win_len_ = 0;
    idx_count_ = 0;
    // The spilled text is gone with its file: the message cannot be tried
    // again without being built again.
    if (spilled) spill_error_ = rc;
  }
  UNLOCKMSGBASE();
  last_error_ = rc != 0 ? rc : spill_rc;
  return rc;
}

// ------------------------------------------------------ remaining seeks
void JAMMSGOBJ::SEEKPRIOR() {
  if (cur_ >= base_num()) --cur_;
  while (cur_ >= base_num()) {
    uint16_t rc = REREADIDX();
    last_error_ = rc;
    if (rc != 0) {
      cur_ = base_num() - 1;
      return;
    }
    if (entry_in_use()) return;
    --cur_;
  }
}

void JAMMSGOBJ::YOURSFIRST(const Text& name, const Text& handle) {
  yours_name1_ = name.left(35);
  yours_name2_ = handle.left(35);
  yours_crc1_ = JAMSTRCRC(name);
  yours_crc2_ = JAMSTRCRC(handle);
  cur_ = base_num() - 1;
  YOURSNEXT();
}

void JAMMSGOBJ::YOURSNEXT() {
  last_error_ = 0;
  hdr_valid_ = false;
  ++cur_;
  const int64_t high = high_num();
  const Text want1 = qzstring::UPPER(yours_name1_), want2 = qzstring::UPPER(yours_name2_);
  while (cur_ <= high) {
    uint16_t rc = REREADIDX();
    const JAMIDXTYPE* e = rc == 0 ? cached_entry() : nullptr;
    if (rc == 0 && e != nullptr && e->in_use() && (e->ToCRC == yours_crc1_ || e->ToCRC == yours_crc2_)) {
      unsigned char buf[kHdrReadSize];
      uint16_t got = 0;
      rc = read_at(jhr_, e->HdrOffset, buf, kHdrReadSize, got);
      if (rc == 0 && decode_msghdr(buf, got, hdr_) && !ISRCVD()) {
        sub_read_ = got - kMsgHdrSize;
        std::memcpy(sub_.data(), buf + kMsgHdrSize, sub_read_);
        walk_subfields(sub_.data(), sub_read_, hdr_.SubfieldLen, [&](const Subfield& s) {
          if (s.LoID == SUB_RECEIVERNAME) to_ = Text(s.data.substr(0, 65));
        });
        const Text to = qzstring::UPPER(to_);
        if (to == want1 || to == want2) return;
      }
    }
    if (rc != 0) {
      // A failed read ends the search: nothing is found.
      last_error_ = rc;
      cur_ = high + 1;
      return;
    }
    ++cur_;
  }
}

// The search of the base object, with the number the index gives the
// message it stops at: the header read last may be another message's.
int32_t JAMMSGOBJ::GETHIGHACTIVEMSGNUM() {
  SEEKFIRST(GETHIGHMSGNUM());
  if (!SEEKFOUND()) SEEKPRIOR();
  return SEEKFOUND() ? static_cast<int32_t>(cur_) : 0;
}

bool JAMMSGOBJ::YOURSFOUND() { return SEEKFOUND(); }
uint16_t JAMMSGOBJ::GETSUBAREA() { return 0; }
int32_t JAMMSGOBJ::NUMBEROFMSGS() { return base_.ActiveMsgs; }

// ------------------------------------------------------------ last read
int32_t JAMMSGOBJ::FINDLASTREAD(BLOCKFILE& f, int32_t user) {
  int32_t result = -1;
  constexpr uint16_t kBlock = 100;
  unsigned char buf[kBlock * kLastReadSize];
  int32_t at = 0;
  if (qzfile::file_seek(f, 0) != 0) return -1;
  while (result < 0) {
    uint16_t got = 0;
    if (!qzfile::SHREAD(f, buf, kBlock, got) || got == 0) break;
    for (uint16_t i = 0; i < got; ++i) {
      LASTREADTYPE r;
      decode_lastread(buf + i * kLastReadSize, kLastReadSize, r);
      if (r.UserID == user) result = at + i;
    }
    at += got;
  }
  return result;
}

int32_t JAMMSGOBJ::GETLASTREAD(int32_t user) {
  if (!path_ok()) return 0;
  BLOCKFILE f;
  last_error_ = open_existing(f, file_name(".JLR"), kLastReadSize);
  if (last_error_ != 0) return 0;
  int32_t result = 0;
  const int32_t rec = FINDLASTREAD(f, user);
  if (rec >= 0) {
    unsigned char buf[kLastReadSize];
    uint16_t got = 0;
    last_error_ = read_at(f, rec, buf, 1, got);
    LASTREADTYPE r;
    if (last_error_ == 0 && decode_lastread(buf, got * kLastReadSize, r)) result = r.HighReadMsg;
  }
  last_error_ = qzfile::SHCLOSEFILE(f);
  return result;
}

void JAMMSGOBJ::SETLASTREAD(int32_t user, int32_t num) {
  if (!path_ok()) return;
  BLOCKFILE f;
  // A missing file is not created here: nothing is stored then.
  last_error_ = open_existing(f, file_name(".JLR"), kLastReadSize);
  if (last_error_ != 0) return;
  const int32_t rec = FINDLASTREAD(f, user);
  unsigned char buf[kLastReadSize];
  if (rec >= 0) {
    uint16_t got = 0;
    last_error_ = read_at(f, rec, buf, 1, got);
    LASTREADTYPE r;
    if (last_error_ == 0 && !decode_lastread(buf, got * kLastReadSize, r)) last_error_ = iocode::IO_READ_PAST_END;
    if (last_error_ == 0) {
      r.LastReadMsg = num;
      r.HighReadMsg = num;
      encode_lastread(r, buf, sizeof buf);
      last_error_ = write_at(f, rec, buf, 1);
    }
  } else {
    int32_t records = 0;
    last_error_ = qzfile::file_size(f, records);
    if (last_error_ == 0) {
      encode_lastread(LASTREADTYPE{user, user, num, num}, buf, sizeof buf);
      last_error_ = write_at(f, records, buf, 1);
    }
  }
  uint16_t rc = qzfile::SHCLOSEFILE(f);
  if (last_error_ == 0) last_error_ = rc;
}

}  // namespace norvo::qzmsgjam
