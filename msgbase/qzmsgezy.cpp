// The Ezycom message base object, its reading side: binding, opening,
// walking, reading headers and texts, the search for a user's mail.
// msgbase/qzmsgezy_write.cpp holds the writing side.
#include "msgbase/qzmsgezy.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/qzstring.h"
#include "msgbase/numdir.h"
#include "msgbase/qzmsgezy_impl.h"
#include "platform/platform.h"
#include "platform/profile.h"

namespace norvo::qzmsgezy {

using namespace ezyrec;
using namespace detail;
using qzfile::BlockFile;

EZYMSGOBJ::~EZYMSGOBJ() { CLOSEMSGBASE(); }

qzmsgabs::ABSMSGPTR make_ezycom_msg_obj() { return qzmsgabs::ABSMSGPTR(new (std::nothrow) EZYMSGOBJ()); }

// ------------------------------------------------------------ binding
void EZYMSGOBJ::SETMSGPATH(std::string_view path) {
  bound_ = true;
  const numdir::NumberedDir bound = numdir::split(path, 4, kMaxArea, kMaxBaseDirLen);
  area_ = bound.number;
  bind_error_ = !bound.number_ok ? kEzyBadArea : !bound.dir_ok ? kEzyPathTooLong : kEzyOk;
  // An empty base directory is the current one.
  base_dir_ = bound.dir;
  area_dir_ = base_dir_ + area_dir_name(area_) + plat::path_sep();
  hdr_name_ = detail::spelt(area_dir_ + header_file_name(area_));
  txt_name_ = detail::spelt(area_dir_ + text_file_name(area_));
}

bool EZYMSGOBJ::MSGBASEEXISTS() { return qzfile::FILEEXIST(hdr_name_); }

// ---------------------------------------------------- opening, closing
uint16_t EZYMSGOBJ::OPENMSGBASE() {
  if (!bound_) return kEzyBadArea;
  if (bind_error_) return bind_error_;
  error_ = kEzyOk;
  // A base whose shared files were left short (or not made) by an earlier
  // run cut short gets them whole.
  if (!MSGBASEEXISTS())
    CREATEMSGBASE(0, 0);
  else
    complete_shared_files(base_dir_);
  qzfile::SHASSIGN(hdr_file_, hdr_name_);
  qzfile::SHASSIGN(txt_file_, txt_name_);
  qzfile::SHASSIGN(txt_write_, txt_name_);
  hdr_file_.mode = qzfile::kModeRwDenyNone;
  error_ = qzfile::file_reset(hdr_file_, kHdrSize);
  if (!error_) {
    txt_file_.mode = qzfile::kModeReadDenyNone;
    error_ = qzfile::file_reset(txt_file_, 1);
  }
  if (error_) {
    if (hdr_file_.is_open()) qzfile::SHCLOSEFILE(hdr_file_);
    if (txt_file_.is_open()) qzfile::SHCLOSEFILE(txt_file_);
    open_ = false;
    return error_;
  }
  open_ = true;
  hdr_valid_ = false;
  known_records_ = 0;
  known_text_size_ = 0;
  win_start_ = -1;
  win_len_ = 0;
  hwin_first_ = 0;
  hwin_count_ = 0;
  return kEzyOk;
}

uint16_t EZYMSGOBJ::CLOSEMSGBASE() {
  for (BlockFile* f : {&hdr_file_, &txt_file_, &txt_write_})
    if (f->is_open()) qzfile::SHCLOSEFILE(*f);
  open_ = false;
  hdr_valid_ = false;
  return kEzyOk;
}

// ------------------------------------------------------------- walking
// The number of header records, asked of the file again only when a
// number at or past the count known is wanted (the file only grows while
// the area is open).
int32_t EZYMSGOBJ::header_records(int32_t wanted) {
  if (wanted > known_records_ || wanted == kAskAgain) {
    int32_t n = 0;
    if (!hdr_file_.is_open() || qzfile::file_size(hdr_file_, n) != 0) n = 0;
    known_records_ = n;
  }
  return known_records_;
}

// Numbers start at 1: a walk from a lower number starts at 1, so no seek
// ever stands on a message 0 or below.
void EZYMSGOBJ::SEEKFIRST(int32_t num) {
  cur_num_ = num < 1 ? 0 : num - 1;
  SEEKNEXT();
}

void EZYMSGOBJ::SEEKNEXT() {
  if (cur_num_ < 0) cur_num_ = 0;
  if (header_records(cur_num_ + 1) > cur_num_) {
    ++cur_num_;
    found_ = true;
  } else {
    found_ = false;
  }
}

void EZYMSGOBJ::SEEKPRIOR() {
  if (cur_num_ > 0) --cur_num_;
  if (cur_num_ <= 0) found_ = false;
}

bool EZYMSGOBJ::SEEKFOUND() { return found_; }
int32_t EZYMSGOBJ::GETMSGNUM() { return cur_num_; }
uint32_t EZYMSGOBJ::GETMSGLOC() { return static_cast<uint32_t>(cur_num_); }
void EZYMSGOBJ::SETMSGLOC(uint32_t loc) { cur_num_ = static_cast<int32_t>(loc); }

int32_t EZYMSGOBJ::GETHIGHMSGNUM() {
  int32_t bytes = qzfile::SIZEFILE(hdr_name_);
  return bytes < 0 ? 0 : bytes / static_cast<int32_t>(kHdrSize);
}

int32_t EZYMSGOBJ::NUMBEROFMSGS() { return header_records(kAskAgain); }
uint16_t EZYMSGOBJ::GETSUBAREA() { return static_cast<uint16_t>(area_); }

// -------------------------------------------------------------- header
void EZYMSGOBJ::MSGSTARTUP() {
  if (cur_num_ < 1 || cur_num_ > header_records(cur_num_)) return;
  LASTWRAPPED = false;
  eom_ = false;
  // Headers are read ahead in a window of records; one outside it is read
  // with those that follow it.
  if (cur_num_ < hwin_first_ || cur_num_ >= hwin_first_ + hwin_count_) {
    hwin_first_ = cur_num_;
    hwin_count_ = 0;
    error_ = qzfile::file_seek(hdr_file_, cur_num_ - 1);
    uint16_t got = 0;
    if (!error_ && !qzfile::SHREAD(hdr_file_, hwin_.data(), kHeaderWindow, got)) error_ = qzfile::QZFILEERROR;
    else if (!error_ && got == 0) error_ = iocode::kIoReadPastEnd;
    if (error_) {
      // The previous header stays in memory, but it is never written back
      // over this record.
      hdr_valid_ = false;
      return;
    }
    hwin_count_ = std::min<int32_t>(got, kHeaderWindow);
  }
  error_ = kEzyOk;
  const bytes::Record<kHdrSize> rec =
      bytes::ByteReader(hwin_).record_at<kHdrSize>(static_cast<std::size_t>(cur_num_ - hwin_first_) * kHdrSize);
  std::copy(rec.begin(), rec.end(), hdr_read_);
  hdr_ = decode_hdr(rec);
  hdr_valid_ = true;
  hdr_num_ = cur_num_;
}

Text EZYMSGOBJ::GETFROM() { return pfield::get(hdr_.WhoFrom); }
Text EZYMSGOBJ::GETTO() { return pfield::get(hdr_.WhoTo); }
Text EZYMSGOBJ::GETSUBJ() { return pfield::get(hdr_.Subject); }
uint16_t EZYMSGOBJ::GETCOST() { return hdr_.Cost; }
Text EZYMSGOBJ::GETDATE() { return qzstring::DATESTR(hdr_.PostDate); }
Text EZYMSGOBJ::GETTIME() { return qzstring::TIMESTR(hdr_.PostDate).left(5); }
int32_t EZYMSGOBJ::GETREFER() { return hdr_.ReplyTo; }
int32_t EZYMSGOBJ::GETSEEALSO() { return hdr_.SeeAlso; }
void EZYMSGOBJ::GETORIG(qzmsgabs::ADDRTYPE& addr) { addr = hdr_.Orig; }
void EZYMSGOBJ::GETDEST(qzmsgabs::ADDRTYPE& addr) { addr = hdr_.Dest; }

bool EZYMSGOBJ::ISDELETED() { return hdr_.MsgAttr & kAttrDeleted; }
bool EZYMSGOBJ::ISPRIV() { return hdr_.MsgAttr & kAttrPrivate; }
bool EZYMSGOBJ::ISRCVD() { return hdr_.MsgAttr & kAttrReceived; }
bool EZYMSGOBJ::ISLOCAL() { return hdr_.MsgAttr & kAttrLocal; }
bool EZYMSGOBJ::ISKILLSENT() { return hdr_.NetAttr & kNetKillSent; }
bool EZYMSGOBJ::ISSENT() { return hdr_.NetAttr & kNetSent; }
bool EZYMSGOBJ::ISFATTACH() { return hdr_.NetAttr & kNetFileAttach; }
bool EZYMSGOBJ::ISCRASH() { return hdr_.NetAttr & kNetCrash; }
bool EZYMSGOBJ::ISFILEREQ() { return hdr_.NetAttr & kNetFileReq; }
bool EZYMSGOBJ::ISREQRCT() { return hdr_.NetAttr & kNetReqReceipt; }
bool EZYMSGOBJ::ISRETRCT() { return hdr_.NetAttr & kNetRetReceipt; }
bool EZYMSGOBJ::ISREQAUD() { return false; }

bool EZYMSGOBJ::ISECHOED() {
  if (mail_type_ == qzmsgabs::MAILTYPE_ECHO) return hdr_.MsgAttr & kAttrEchoPending;
  if (mail_type_ == qzmsgabs::MAILTYPE_NET) return hdr_.MsgAttr & kAttrNetPending;
  return false;
}

// ---------------------------------------------------------------- text
// Texts follow one another in the text file and a written text never
// changes: bytes read ahead for the texts before serve this one too. The
// want bytes of the text at start are fetched into rtext_ (got: how many
// the file gave); false, with error_ set, when they cannot be read.
bool EZYMSGOBJ::fetch_text(int64_t start, int32_t want, std::size_t& got) {
  got = 0;
  if (win_start_ >= 0 && start >= win_start_ && start + want <= win_start_ + win_len_) {
    txt_first_ = static_cast<int32_t>(start - win_start_);
    rtext_ = text_.data() + txt_first_;
    got = static_cast<std::size_t>(want);
  } else if (static_cast<std::size_t>(want) <= text_.size()) {
    win_start_ = -1;
    win_len_ = 0;
    txt_first_ = 0;
    error_ = read_text(static_cast<int32_t>(start), text_.data(), text_.size(), got);
    if (error_) return false;
    win_start_ = start;
    win_len_ = static_cast<int32_t>(got);
    rtext_ = text_.data();
  } else {
    try {
      text_big_.resize(static_cast<std::size_t>(want));
    } catch (const std::bad_alloc&) {
      error_ = iocode::kIoOutOfMemory;
      return false;
    }
    error_ = read_text(static_cast<int32_t>(start), text_big_.data(), text_big_.size(), got);
    if (error_) return false;
    rtext_ = text_big_.data();
  }
  return true;
}

void EZYMSGOBJ::MSGTXTSTARTUP() {
  LASTWRAPPED = false;
  pos_ = 0;
  txt_avail_ = 0;
  rtext_ = nullptr;
  eom_ = true;
  // Nothing of a message whose header was not read whole.
  if (!hdr_valid_) {
    if (!error_) error_ = kEzyNoHeader;
    return;
  }
  // The whole text or none of it: the file must hold it from TxtStart to
  // its TxtLen bytes (its size is asked again only for a text that ends
  // past the size known).
  const int64_t start = hdr_.TxtStart;
  const int64_t end = start + hdr_.TxtLen;
  if (hdr_.TxtLen < 0) {
    error_ = iocode::kIoDamagedRecord;
    return;
  }
  if (start > known_text_size_ || end > known_text_size_) {
    int32_t size = 0;
    if (!txt_file_.is_open() || qzfile::file_size(txt_file_, size) != 0) size = 0;
    known_text_size_ = size;
  }
  if (start < 0 || start > known_text_size_) {
    error_ = kEzyTextOutside;
    return;
  }
  if (end > known_text_size_) {
    error_ = iocode::kIoReadPastEnd;
    return;
  }
  error_ = kEzyOk;
  eom_ = false;
  // The 16-bit target reads 16000 bytes of a text: one whose end (its
  // first NUL) lies beyond them is not read there.
  int32_t want = hdr_.TxtLen;
  const bool small = profile().target == Target::Dpmi16;
  if (small && want > static_cast<int32_t>(kTextMax)) want = static_cast<int32_t>(kTextMax);
  if (want == 0) return;
  std::size_t got = 0;
  if (!fetch_text(start, want, got)) return;
  if (got < static_cast<std::size_t>(want)) {
    // The file was cut since its size was asked.
    error_ = iocode::kIoReadPastEnd;
    rtext_ = nullptr;
    return;
  }
  if (small && hdr_.TxtLen > want && std::memchr(rtext_, 0, static_cast<std::size_t>(want)) == nullptr) {
    error_ = iocode::kIoOutOfMemory;
    rtext_ = nullptr;
    return;
  }
  txt_avail_ = want;
}

uint8_t EZYMSGOBJ::GETCHAR() {
  if (pos_ >= 0 && pos_ < txt_avail_ && rtext_[pos_] != 0) return rtext_[pos_++];
  eom_ = true;
  return 0;
}

uint16_t EZYMSGOBJ::read_text(int32_t at, unsigned char* buf, std::size_t n, std::size_t& got) {
  got = 0;
  uint16_t rc = qzfile::file_seek(txt_file_, at);
  while (!rc && got < n) {
    const uint16_t want = static_cast<uint16_t>(std::min<std::size_t>(n - got, 32768));
    uint16_t g = 0;
    if (!qzfile::SHREAD(txt_file_, buf + got, want, g)) return qzfile::QZFILEERROR;
    got += g;
    if (g < want) break;  // the end of the file
  }
  return rc;
}

bool EZYMSGOBJ::held_text(HeldText& t) {
  t.bytes = rtext_;
  t.size = static_cast<std::size_t>(txt_avail_);
  t.nul_ends = true;
  t.pos = &pos_;
  t.eom = &eom_;
  return true;
}

bool EZYMSGOBJ::EOM() { return eom_; }
bool EZYMSGOBJ::WASWRAP() { return LASTWRAPPED; }
int32_t EZYMSGOBJ::GETTXTPOS() { return pos_; }
void EZYMSGOBJ::SETTXTPOS(int32_t pos) { pos_ = pos; }

// ---------------------------------------------------------- name search
void EZYMSGOBJ::YOURSFIRST(const Text& name, const Text& handle) {
  search_[0] = qzstring::UPPER(name).left(static_cast<int>(kNameCap));
  search_[1] = qzstring::UPPER(handle).left(static_cast<int>(kNameCap));
  cur_num_ = 0;
  YOURSNEXT();
}

void EZYMSGOBJ::YOURSNEXT() {
  const int32_t high = GETHIGHMSGNUM();
  SEEKFIRST(cur_num_ + 1);
  bool hit = false;
  while (found_ && !hit && cur_num_ <= high) {
    MSGSTARTUP();
    const Text to = qzstring::UPPER(GETTO());
    hit = header_for_current() && (to == search_[0] || to == search_[1]) && !ISRCVD();
    if (!hit) SEEKNEXT();
  }
  if (!hit) found_ = false;
}

bool EZYMSGOBJ::YOURSFOUND() { return found_; }

}  // namespace norvo::qzmsgezy
