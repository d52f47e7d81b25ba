// The JAM message object, its reading side: binding, opening, the index,
// the walk, headers with their subfields, texts, the search for a user's
// mail. msgbase/qzmsgjam_write.cpp holds the writing side.
#include "msgbase/qzmsgjam.h"

#include <cstring>
#include <new>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/qzglobt.h"
#include "helpers/qzmisc.h"
#include "helpers/qzstring.h"
#include "msgbase/qzmsgjam_impl.h"
#include "platform/platform.h"

namespace norvo::qzmsgjam {

using namespace jamrec;
using namespace detail;
using bytes::ByteReader;
using qzfile::BLOCKFILE;

namespace {

int32_t clamp32(int64_t v) {
  if (v > kInt32Max) return kInt32Max;
  if (v < kInt32Min) return kInt32Min;
  return static_cast<int32_t>(v);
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
        base_ = decode_base(buf);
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
  if (rc == 0) mend_on_open();
  last_error_ = rc;
  return rc;
}

std::string JAMMSGOBJ::file_name(std::string_view ext) const {
  return plat::created_name(path_ + std::string(ext), plat::NameCase::ExtensionLikeName);
}

bool JAMMSGOBJ::MSGBASEEXISTS() { return path_ok() && qzfile::FILEEXIST(file_name(".JHR")); }

uint16_t JAMMSGOBJ::CLOSEMSGBASE() {
  uint16_t rc = 0;
  for (BLOCKFILE* f : {&jhr_, &jdt_, &jdx_}) {
    uint16_t c = close_file(*f);
    if (rc == 0) rc = c;
  }
  return rc;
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
  bytes::ByteReader entries(buf);
  for (uint16_t i = 0; i < got; ++i) idx_[i] = decode_idx(entries.record_at<kIdxSize>(i * kIdxSize));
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
  if (!header_of(buf, got, hdr_)) return;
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
      if (rc == 0 && header_of(buf, got, hdr_) && !ISRCVD()) {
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

}  // namespace norvo::qzmsgjam
