// The JAM message object, its reading side: binding, opening, the index,
// the walk, headers with their subfields, texts, the search for a user's
// mail. msgbase/qzmsgjam_write.cpp holds the writing side.
#include "msgbase/qzmsgjam.h"

#include <cstring>
#include <new>
#include <vector>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/qzglobt.h"
#include "helpers/qzmisc.h"
#include "helpers/qzstring.h"
#include "msgbase/msgtext.h"
#include "msgbase/qzmsgjam_impl.h"
#include "platform/platform.h"
#include "platform/profile.h"

namespace norvo::qzmsgjam {

using namespace jamrec;
using namespace detail;
using bytes::ByteReader;
using qzfile::BlockFile;

namespace {

// A field's text put in place (no temporary value to copy).
void put(Text& t, std::string_view data) {
  t.clear();
  t.append(data);
}

// Two digits of a value below 100.
void two(char* at, unsigned v) {
  at[0] = static_cast<char>('0' + v / 10);
  at[1] = static_cast<char>('0' + v % 10);
}

int32_t clamp32(int64_t v) {
  if (v > kInt32Max) return kInt32Max;
  if (v < kInt32Min) return kInt32Min;
  return static_cast<int32_t>(v);
}

uint16_t close_file(BlockFile& f) { return f.is_open() ? qzfile::SHCLOSEFILE(f) : 0; }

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
    rc = kJamPathTooLong;
  } else {
    rc = open_existing(jhr_, file_name(".JHR"), 1);
    if (rc == 0) {
      // Bytes 1 ... 1023: byte 0 is the lock byte, which another program may
      // hold locked; the copy's byte 0 keeps its value until the first lock.
      unsigned char buf[kBaseHdrSize] = {};
      uint16_t got = 0;
      rc = read_at(jhr_, 1, buf + 1, kBaseHdrSize - 1, got);
      if (rc == 0 && got < kBaseHdrSize - 1) rc = iocode::kIoReadPastEnd;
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
  twin_len_ = 0;
  jdt_known_ = -1;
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
  for (BlockFile* f : {&jhr_, &jdt_, &jdx_}) {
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

const JamIdxRecord* JAMMSGOBJ::cached_entry() const {
  const int64_t k = cur_ - base_num();
  if (k < idx_first_ || k >= static_cast<int64_t>(idx_first_) + idx_count_) return nullptr;
  return &idx_[static_cast<std::size_t>(k - idx_first_)];
}

JamIdxRecord* JAMMSGOBJ::cached_entry() {
  return const_cast<JamIdxRecord*>(static_cast<const JAMMSGOBJ*>(this)->cached_entry());
}

bool JAMMSGOBJ::entry_in_use() const {
  const JamIdxRecord* e = cached_entry();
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
  orig_pending_ = dest_pending_ = false;
  kludge_.clear();
  hdr_ = JamHdrRecord();
  sub_read_ = 0;
  hdr_valid_ = false;
  hdr_offset_ = -1;
  date_.clear();
  time_.clear();
  rtext_ = nullptr;
  txt_begin_ = 0;
  txt_end_ = -1;
  txt_pos_ = 0;
}

// The date text "MM-DD-YY" and the time text "HH:II" (hours below 10
// padded with a blank) of DateWritten, as FORMATTEDDATE gives them: written
// out directly for the years of four digits that Unix seconds give. Messages
// of one day follow each other: the date text of the day last seen is kept.
void JAMMSGOBJ::set_date_time(int32_t secs) {
  const int32_t day = secs / 86400;
  if (secs >= 0 && day == day_) {
    date_ = day_date_;
    set_time(static_cast<unsigned>(secs % 86400 / 3600), static_cast<unsigned>(secs % 3600 / 60));
    return;
  }
  DATETIME dt;
  qzmisc::UNIXTODT(secs, dt);
  if (dt.Year < 1000 || dt.Year > 9999 || dt.Month > 99 || dt.Day > 99 || dt.Hour > 99 || dt.Min > 99) {
    date_ = qzstring::FORMATTEDDATE(dt, Text("MM-DD-YY"));
    time_ = qzstring::FORMATTEDDATE(dt, Text("HH:II"));
    return;
  }
  char d[8] = {0, 0, '-', 0, 0, '-', 0, 0};
  two(d, dt.Month);
  two(d + 3, dt.Day);
  two(d + 6, dt.Year % 100u);
  date_ = Text(std::string_view(d, sizeof d));
  set_time(dt.Hour, dt.Min);
  if (secs >= 0) {
    day_ = day;
    day_date_ = date_;
  }
}

void JAMMSGOBJ::set_time(unsigned hour, unsigned min) {
  char t[5] = {0, 0, ':', 0, 0};
  two(t, hour);
  if (hour < 10) t[0] = ' ';
  two(t + 3, min);
  time_ = Text(std::string_view(t, sizeof t));
}

void JAMMSGOBJ::ADDTXTSUB(std::string_view prefix, std::string_view data) {
  // The line's room made at once, then filled.
  const std::size_t at = kludge_.size();
  kludge_.resize(at + prefix.size() + data.size() + 2);
  char* out = kludge_.data() + at;
  *out++ = static_cast<char>(kCtrlA);
  if (!prefix.empty()) std::memcpy(out, prefix.data(), prefix.size());
  out += prefix.size();
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
  out[data.size()] = static_cast<char>(kCR);
}

uint16_t JAMMSGOBJ::read_whole(BlockFile& f, int64_t pos, unsigned char* buf, std::size_t n) {
  if (pos < 0 || pos + static_cast<int64_t>(n) > kInt32Max) return iocode::kIoReadPastEnd;
  uint16_t rc = qzfile::file_seek(f, static_cast<int32_t>(pos));
  if (rc != 0) return rc;
  std::size_t done = 0;
  while (done < n) {
    const uint16_t want = static_cast<uint16_t>(n - done < 32768 ? n - done : 32768);
    uint16_t got = 0;
    if (!qzfile::SHREAD(f, buf + done, want, got)) return qzfile::QZFILEERROR;
    done += got;
    if (got < want) return iocode::kIoReadPastEnd;
  }
  return 0;
}

void JAMMSGOBJ::MSGSTARTUP() {
  last_error_ = 0;
  clear_message();
  if (!SEEKFOUND()) return;
  int32_t offset = 0;
  const unsigned char* buf = nullptr;
  std::size_t got = 0;
  const unsigned char* subs = nullptr;
  if (!read_header(offset, buf, got) || !subfield_bytes(offset, buf, got, subs)) return;
  hdr_valid_ = take_subfields(subs, sub_read_);
}

bool JAMMSGOBJ::read_header(int32_t& offset, const unsigned char*& buf, std::size_t& got) {
  uint16_t rc = REREADIDX();
  if (rc != 0) {
    last_error_ = rc;
    return false;
  }
  const JamIdxRecord* e = cached_entry();
  if (e == nullptr || e->HdrOffset < 0) return false;
  offset = e->HdrOffset;
  rc = header_bytes(offset, buf, got);
  if (rc != 0) {
    last_error_ = rc;
    return false;
  }
  // The header and all its subfields, or no message to read: a header cut
  // by the end of the file, a negative SubfieldLen, subfields the file does
  // not hold or whose lengths run past their end.
  if (!header_of(buf, got, hdr_)) {
    // The message keeps the number the index gives it.
    hdr_ = JamHdrRecord();
    hdr_.MsgNum = clamp32(cur_);
    last_error_ = iocode::kIoReadPastEnd;
    return false;
  }
  hdr_offset_ = offset;
  hdr_read_ = hdr_;
  return true;
}

bool JAMMSGOBJ::subfield_bytes(int32_t offset, const unsigned char* buf, std::size_t got,
                               const unsigned char*& subs) {
  if (hdr_.SubfieldLen < 0) {
    last_error_ = iocode::kIoDamagedRecord;
    return false;
  }
  const std::size_t sublen = static_cast<std::size_t>(hdr_.SubfieldLen);
  if (sublen > kSubfieldArea && profile().target == Target::Dpmi16) {
    last_error_ = iocode::kIoOutOfMemory;
    return false;
  }
  subs = buf + kMsgHdrSize;
  if (got - kMsgHdrSize < sublen) {
    // Subfields longer than the window holds (or cut by the end of the
    // file): read whole, when the file holds them.
    int32_t size = 0;
    uint16_t rc = qzfile::file_size(jhr_, size);
    const int64_t end = static_cast<int64_t>(offset) + static_cast<int64_t>(kMsgHdrSize + sublen);
    if (rc == 0 && end > size)
      rc = iocode::kIoReadPastEnd;
    if (rc != 0) {
      last_error_ = rc;
      return false;
    }
    try {
      hbig_.resize(sublen);
    } catch (const std::bad_alloc&) {
      last_error_ = iocode::kIoOutOfMemory;
      return false;
    }
    rc = read_whole(jhr_, static_cast<int64_t>(offset) + kMsgHdrSize, hbig_.data(), sublen);
    if (rc != 0) {
      last_error_ = rc;
      return false;
    }
    subs = hbig_.data();
  }
  sub_read_ = sublen;
  return true;
}

bool JAMMSGOBJ::take_subfields(const unsigned char* subs, std::size_t sublen) {
  set_date_time(hdr_.DateWritten);
  const bool whole = walk_whole_subfields(subs, sublen, [&](const Subfield& s) {
    const SubKind k = subfield_kind(s.LoID);
    const std::string_view data = s.data.substr(0, k.cap);
    switch (k.action) {
      case SubAction::OrigAddr:
        put(orig_raw_, data);
        orig_pending_ = true;
        break;
      case SubAction::DestAddr:
        put(dest_raw_, data);
        dest_pending_ = true;
        break;
      case SubAction::From: put(from_, data); break;
      case SubAction::To: put(to_, data); break;
      case SubAction::Subject: put(subj_, data); break;
      case SubAction::FileSubject:
        if (ISFATTACH()) put(subj_, data);
        break;
      case SubAction::FreqSubject:
        if (ISFILEREQ()) put(subj_, data);
        break;
      case SubAction::Kludge: ADDTXTSUB(k.prefix, data); break;
      case SubAction::Ignore: break;
    }
  });
  if (!whole) {
    last_error_ = iocode::kIoDamagedRecord;
    return false;
  }
  if (kludge_.size() > kKludgeMax && profile().target == Target::Dpmi16) {
    last_error_ = iocode::kIoOutOfMemory;
    return false;
  }
  return true;
}

uint16_t JAMMSGOBJ::header_bytes(int32_t offset, const unsigned char*& p, std::size_t& n) {
  auto inside = [&](std::size_t need) {
    if (offset < hwin_start_) return false;
    const std::size_t at = static_cast<std::size_t>(offset - hwin_start_);
    if (at > hwin_len_) return false;
    // Bytes the window lacks are read again: the file may have grown since.
    return hwin_len_ - at >= need;
  };
  // What the window holds from the offset on: the header with as many of
  // its subfields as the window has.
  auto hand_out = [&] {
    const std::size_t at = static_cast<std::size_t>(offset - hwin_start_);
    p = hwin_.data() + at;
    n = hwin_len_ - at;
  };
  if (inside(kMsgHdrSize)) {
    ByteReader r(hwin_.data() + (offset - hwin_start_), hwin_len_ - static_cast<std::size_t>(offset - hwin_start_));
    const int32_t sublen = r.i32_at(msg_off::SubfieldLen);
    std::size_t need = kMsgHdrSize;
    if (sublen > 0) need += static_cast<std::size_t>(sublen) < kHdrWindow ? static_cast<std::size_t>(sublen) : kHdrWindow;
    if (inside(need) || need > kHdrWindow) {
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
  rtext_ = nullptr;
  txt_begin_ = 0;
  txt_end_ = -1;
  txt_pos_ = 0;
  // Nothing of a message whose header was not read whole.
  if (!hdr_valid_) {
    if (last_error_ == 0) last_error_ = kJamBadHeader;
    return;
  }
  last_error_ = 0;
  // The whole text or none of it: one that cannot lie in the file
  // (negative offset or length, or an end beyond 2 GB) is damaged, one that
  // the file does not hold to its end is cut.
  const int64_t end = static_cast<int64_t>(hdr_.TxtOffset) + hdr_.TxtLen;
  if (hdr_.TxtOffset < 0 || hdr_.TxtLen < 0 || end > kInt32Max) {
    last_error_ = iocode::kIoDamagedRecord;
    return;
  }
  const std::size_t len = static_cast<std::size_t>(hdr_.TxtLen);
  text_pending_ = false;
  if (len > 0) {
    const int64_t at = hdr_.TxtOffset;
    if (at >= twin_start_ && end <= twin_start_ + static_cast<int64_t>(twin_len_)) {
      rtext_ = twin_.data() + (at - twin_start_);
    } else {
      // The file must hold the text to its end (a file that grew since it
      // was last seen is asked again).
      if (end > jdt_known_) {
        int32_t bytes = 0;
        const uint16_t rc = qzfile::file_size(jdt_, bytes);
        if (rc != 0) {
          last_error_ = rc;
          return;
        }
        jdt_known_ = bytes;
      }
      if (end > jdt_known_) {
        last_error_ = iocode::kIoReadPastEnd;
        return;
      }
      text_pending_ = true;
    }
  }
  txt_begin_ = hdr_.TxtOffset;
  txt_end_ = static_cast<int32_t>(end - 1);
  txt_pos_ = kludge_.empty() ? txt_begin_ : -kludge_count();
}

bool JAMMSGOBJ::load_text() {
  text_pending_ = false;
  const int64_t at = txt_begin_;
  const std::size_t len = static_cast<std::size_t>(txt_end_ - txt_begin_ + 1);
  uint16_t rc = 0;
  if (len < kTextWindow) {
    // Texts follow one another: the window read here serves the next ones.
    twin_.resize(kTextWindow);
    twin_len_ = 0;
    twin_start_ = at;
    uint16_t got = 0;
    rc = read_at(jdt_, static_cast<int32_t>(at), twin_.data(), static_cast<uint16_t>(kTextWindow - 1), got);
    twin_len_ = got;
    if (rc == 0 && twin_len_ < len) rc = iocode::kIoReadPastEnd;
    if (rc == 0) rtext_ = twin_.data();
  } else {
    try {
      tbig_.resize(len);
      rc = read_whole(jdt_, at, tbig_.data(), len);
    } catch (const std::bad_alloc&) {
      rc = iocode::kIoOutOfMemory;
    }
    if (rc == 0) rtext_ = tbig_.data();
  }
  if (rc == 0) return true;
  // Cut meanwhile: what was handed out is all there is.
  last_error_ = rc;
  rtext_ = nullptr;
  txt_end_ = txt_begin_ - 1;
  if (txt_pos_ > txt_end_) txt_pos_ = txt_begin_;
  return false;
}

bool JAMMSGOBJ::EOM() { return txt_pos_ >= 0 && (txt_pos_ < txt_begin_ || txt_pos_ > txt_end_); }

uint8_t JAMMSGOBJ::GETCHAR() {
  if (txt_pos_ < 0) {
    const int32_t i = kludge_count() + txt_pos_;
    const uint8_t ch = i >= 0 ? static_cast<uint8_t>(kludge_[static_cast<std::size_t>(i)]) : 0;
    ++txt_pos_;
    if (txt_pos_ == 0) txt_pos_ = txt_begin_;
    return ch;
  }
  if (EOM() || (text_pending_ && !load_text()) || rtext_ == nullptr) return 0;
  return rtext_[static_cast<std::size_t>(txt_pos_++ - txt_begin_)];
}

Text JAMMSGOBJ::GETSTRING(uint16_t max_len) {
  // The kludge lines first (each ends with a CR, so no line runs on into
  // the text), then the text.
  static const unsigned char kNone = 0;
  msgtext::Cursor c;
  c.wrapped = LASTWRAPPED;
  const bool in_kludge = txt_pos_ < 0;
  if (!in_kludge && text_pending_) load_text();
  const std::size_t text_len = static_cast<std::size_t>(txt_end_ - txt_begin_ + 1);
  const unsigned char* bytes = rtext_ ? rtext_ : &kNone;
  std::size_t len = text_len;
  if (in_kludge) {
    bytes = reinterpret_cast<const unsigned char*>(kludge_.data());
    len = kludge_.size();
    c.pos = static_cast<std::size_t>(kludge_count() + txt_pos_);
  } else {
    c.pos = EOM() ? text_len : static_cast<std::size_t>(txt_pos_ - txt_begin_);
  }
  Text line = msgtext::jam_line(bytes, len, max_len, c);
  if (in_kludge)
    txt_pos_ = c.pos >= kludge_.size() ? txt_begin_ : static_cast<int32_t>(c.pos) - kludge_count();
  else
    txt_pos_ = txt_begin_ + static_cast<int32_t>(c.pos);
  LASTWRAPPED = c.wrapped;
  return line;
}

bool JAMMSGOBJ::WASWRAP() { return LASTWRAPPED; }
int32_t JAMMSGOBJ::GETTXTPOS() { return txt_pos_; }

void JAMMSGOBJ::SETTXTPOS(int32_t pos) {
  // A position inside the kludge text or the file; never before the kludge.
  txt_pos_ = pos < -kludge_count() ? -kludge_count() : pos;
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
// The address of the last subfield of its kind, parsed with 0:0/0.0 as the
// current address into a cleared record the first time it is asked for.
namespace {
const ADDRTYPE& parsed_once(bool& pending, const Text& raw, ADDRTYPE& addr) {
  if (pending) {
    addr = ADDRTYPE();
    qzglobt::PARSEADDR(raw, ADDRTYPE(), addr);
    pending = false;
  }
  return addr;
}
}  // namespace
void JAMMSGOBJ::GETORIG(ADDRTYPE& addr) { addr = parsed_once(orig_pending_, orig_raw_, orig_); }
void JAMMSGOBJ::GETDEST(ADDRTYPE& addr) { addr = parsed_once(dest_pending_, dest_raw_, dest_); }
bool JAMMSGOBJ::ISLOCAL() { return (hdr_.Attribute & kJamLocal) != 0; }
bool JAMMSGOBJ::ISCRASH() { return (hdr_.Attribute & kJamCrash) != 0; }
bool JAMMSGOBJ::ISKILLSENT() { return (hdr_.Attribute & kJamKillSent) != 0; }
bool JAMMSGOBJ::ISSENT() { return (hdr_.Attribute & kJamSent) != 0; }
bool JAMMSGOBJ::ISFATTACH() { return (hdr_.Attribute & kJamFileAttach) != 0; }
bool JAMMSGOBJ::ISREQRCT() { return (hdr_.Attribute & kJamReceiptReq) != 0; }
bool JAMMSGOBJ::ISREQAUD() { return (hdr_.Attribute & kJamAuditReq) != 0; }
bool JAMMSGOBJ::ISRETRCT() { return false; }
bool JAMMSGOBJ::ISFILEREQ() { return (hdr_.Attribute & kJamFileRequest) != 0; }
bool JAMMSGOBJ::ISRCVD() { return (hdr_.Attribute & kJamRead) != 0; }
bool JAMMSGOBJ::ISPRIV() { return (hdr_.Attribute & kJamPrivate) != 0; }
bool JAMMSGOBJ::ISDELETED() { return (hdr_.Attribute & kJamDeleted) != 0; }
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
    const JamIdxRecord* e = rc == 0 ? cached_entry() : nullptr;
    if (rc == 0 && e != nullptr && e->in_use() && (e->ToCRC == yours_crc1_ || e->ToCRC == yours_crc2_)) {
      unsigned char buf[kHdrReadSize];
      uint16_t got = 0;
      rc = read_at(jhr_, e->HdrOffset, buf, kHdrReadSize, got);
      if (rc == 0 && header_of(buf, got, hdr_) && !ISRCVD()) {
        sub_read_ = got - kMsgHdrSize;
        std::memcpy(sub_.data(), buf + kMsgHdrSize, sub_read_);
        walk_subfields(sub_.data(), sub_read_, hdr_.SubfieldLen, [&](const Subfield& s) {
          if (s.LoID == kSubReceiverName) to_ = Text(s.data.substr(0, 65));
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
