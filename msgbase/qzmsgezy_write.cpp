// The Ezycom message base object, its writing side: creating an area and
// completing the files the areas share, marking received and deleting,
// composing and appending a message, last-read records.
#include "msgbase/qzmsgezy.h"

#include <algorithm>
#include <vector>

#include "helpers/iocode.h"
#include "helpers/qzdos.h"
#include "helpers/qzmisc_crc.h"
#include "helpers/qzstring.h"
#include "msgbase/numdir.h"
#include "msgbase/qzmsgezy_impl.h"
#include "msgbase/recmerge.h"
#include "platform/platform.h"

namespace norvo::qzmsgezy {

using namespace ezyrec;
using namespace detail;
using qzfile::BLOCKFILE;

std::string EZLASTPATH;
uint16_t EZLASTRECSIZE = 0;

namespace {

// Creates a missing file of the base directory with `size` zero bytes, and
// fills one left empty (its making cut short, say by a full disk); a file
// that holds bytes is left as it is.
void complete_shared(const std::string& name, std::size_t size) {
  BLOCKFILE f;
  f.name = name;
  f.mode = qzfile::MODE_RW_DENYNONE;
  if (qzfile::file_open_create(f, 1) != 0) return;
  int32_t have = 0;
  if (size && qzfile::file_size(f, have) == 0 && have == 0) {
    std::vector<unsigned char> zeros(size, 0);
    // All or nothing: a file left part-filled would never be filled.
    if (!qzfile::SHWRITE(f, zeros.data(), static_cast<uint16_t>(zeros.size()))) plat::set_size(f.handle, 0);
  }
  qzfile::SHCLOSEFILE(f);
}

}  // namespace

void detail::complete_shared_files(const std::string& base_dir) {
  complete_shared(base_dir + kFastName, 0);
  complete_shared(base_dir + kExprtName, kExprtFileSize);
  complete_shared(base_dir + kCountName, kCountFileSize);
}

// ------------------------------------------------------------ creation
uint16_t EZYMSGOBJ::CREATEMSGBASE(uint16_t, uint16_t) {
  if (!bound_) return EZY_BAD_AREA;
  if (bind_error_) return bind_error_;
  // Only what is missing is made: an existing header or text file is never
  // emptied. The area directory must exist already.
  uint16_t rc = EZY_OK;
  for (const std::string* name : {&hdr_name_, &txt_name_}) {
    if (qzfile::FILEEXIST(*name)) continue;
    BLOCKFILE f;
    f.name = *name;
    f.mode = qzfile::MODE_RW_DENYNONE;
    rc = qzfile::file_open_create(f, 1);
    if (f.is_open()) qzfile::SHCLOSEFILE(f);
    if (rc) break;
  }
  error_ = rc;
  complete_shared_files(base_dir_);
  return rc;
}

// ---------------------------------------------------------- attributes
void EZYMSGOBJ::SETMSGATTR(uint8_t bits, bool st) {
  hdr_.MsgAttr = static_cast<uint8_t>(st ? hdr_.MsgAttr | bits : hdr_.MsgAttr & ~bits);
}
void EZYMSGOBJ::SETNETATTR(uint8_t bits, bool st) {
  hdr_.NetAttr = static_cast<uint8_t>(st ? hdr_.NetAttr | bits : hdr_.NetAttr & ~bits);
}
void EZYMSGOBJ::SETRCVD(bool st) { SETMSGATTR(kAttrReceived, st); }

// ---------------------------------------------- marking and deleting
namespace {

// The fields that tell one message from another: where its text lies, when
// it was written, who wrote it to whom. A record that differs in them holds
// another message now.
constexpr std::initializer_list<recmerge::Field> kIdentity = {
    {hdr_off::TxtStart, 4, false}, {hdr_off::TxtLen, 4, false},           {hdr_off::PostDate, 4, false},
    {hdr_off::WhoTo, 1 + kNameCap, false}, {hdr_off::WhoFrom, 1 + kNameCap, false}};

// Every field, for the merge of our changes into the record on disk.
constexpr std::initializer_list<recmerge::Field> kFields = {
    {hdr_off::ReplyTo, 2, false},  {hdr_off::SeeAlso, 2, false}, {hdr_off::TxtStart, 4, false},
    {hdr_off::TxtLen, 4, false},   {hdr_off::Dest, kAddrSize, false}, {hdr_off::Orig, kAddrSize, false},
    {hdr_off::Cost, 2, false},     {hdr_off::MsgAttr, 1, true},   {hdr_off::NetAttr, 1, true},
    {hdr_off::ExtAttr, 1, true},   {hdr_off::PostDate, 4, false}, {hdr_off::RecvDate, 4, false},
    {hdr_off::WhoTo, 1 + kNameCap, false}, {hdr_off::WhoFrom, 1 + kNameCap, false},
    {hdr_off::Subject, 1 + kSubjCap, false}};

}  // namespace

// Writes our changes to the current header into the record as it is on
// disk now; false when nothing was written (error_ says why, EZY_NO_HEADER
// when the record holds another message now).
bool EZYMSGOBJ::rewrite_current() {
  unsigned char fresh[kHdrSize];
  uint16_t got = 0;
  error_ = qzfile::file_seek(hdr_file_, cur_num_ - 1);
  if (!error_ && !qzfile::SHREAD(hdr_file_, fresh, 1, got)) error_ = qzfile::QZFILEERROR;
  else if (!error_ && got != 1) error_ = iocode::IO_READ_PAST_END;
  if (error_) return false;
  if (!recmerge::same(fresh, hdr_read_, kIdentity)) {
    error_ = EZY_NO_HEADER;
    hdr_valid_ = false;
    return false;
  }
  unsigned char ours[kHdrSize];
  encode_hdr(hdr_, ours);
  recmerge::merge(hdr_read_, ours, fresh, kFields);
  error_ = qzfile::file_seek(hdr_file_, cur_num_ - 1);
  if (!error_) error_ = qzfile::SHWRITE(hdr_file_, fresh, 1) ? 0 : qzfile::QZFILEERROR;
  if (error_) return false;
  // What we hold now is what the file holds.
  std::copy(fresh, fresh + kHdrSize, hdr_read_);
  decode_hdr(fresh, kHdrSize, hdr_);
  return true;
}

void EZYMSGOBJ::REWRITEHDR() {
  // Only a header read whole from this very record goes back into it.
  if (cur_num_ < 1 || cur_num_ > header_records(cur_num_)) return;
  if (!header_for_current()) {
    error_ = EZY_NO_HEADER;
    return;
  }
  const bool ok = rewrite_current();
  // The window keeps what the file holds.
  if (cur_num_ >= hwin_first_ && cur_num_ < hwin_first_ + hwin_count_) {
    if (ok)
      std::copy(hdr_read_, hdr_read_ + kHdrSize,
                hwin_.data() + static_cast<std::size_t>(cur_num_ - hwin_first_) * kHdrSize);
    else
      hwin_count_ = 0;
  }
}

void EZYMSGOBJ::DELETEMSG() {
  SETMSGATTR(kAttrDeleted, true);
  REWRITEHDR();
}

// ------------------------------------------------------------ composing
void EZYMSGOBJ::STARTNEWMSG() {
  wtext_.fill(0);
  wlen_ = 0;
  hdr_ = EZYHDRTYPE();
  hdr_valid_ = false;
  last_cr_ = true;
}

void EZYMSGOBJ::SETFROM(const Text& name) { pfield::put(hdr_.WhoFrom, name.view()); }
void EZYMSGOBJ::SETTO(const Text& name) { pfield::put(hdr_.WhoTo, name.view()); }
void EZYMSGOBJ::SETSUBJ(const Text& subj) { pfield::put(hdr_.Subject, subj.view()); }
void EZYMSGOBJ::SETDATE(const Text& date) { wdate_ = date.left(8); }
void EZYMSGOBJ::SETTIME(const Text& time) { wtime_ = time.left(5); }
void EZYMSGOBJ::SETCOST(uint16_t cost) { hdr_.Cost = cost; }
void EZYMSGOBJ::SETREFER(int32_t num) { hdr_.ReplyTo = static_cast<uint16_t>(num); }
void EZYMSGOBJ::SETSEEALSO(int32_t num) { hdr_.SeeAlso = static_cast<uint16_t>(num); }
void EZYMSGOBJ::SETORIG(const qzmsgabs::ADDRTYPE& addr) { hdr_.Orig = addr; }
void EZYMSGOBJ::SETDEST(const qzmsgabs::ADDRTYPE& addr) { hdr_.Dest = addr; }
void EZYMSGOBJ::SETLOCAL(bool st) { SETMSGATTR(kAttrLocal, st); }
void EZYMSGOBJ::SETPRIV(bool st) { SETMSGATTR(kAttrPrivate, st); }
void EZYMSGOBJ::SETKILLSENT(bool st) { SETNETATTR(kNetKillSent, st); }
void EZYMSGOBJ::SETSENT(bool st) { SETNETATTR(kNetSent, st); }
void EZYMSGOBJ::SETFATTACH(bool st) { SETNETATTR(kNetFileAttach, st); }
void EZYMSGOBJ::SETCRASH(bool st) { SETNETATTR(kNetCrash, st); }
void EZYMSGOBJ::SETFILEREQ(bool st) { SETNETATTR(kNetFileReq, st); }
void EZYMSGOBJ::SETREQRCT(bool st) { SETNETATTR(kNetReqReceipt, st); }
void EZYMSGOBJ::SETRETRCT(bool st) { SETNETATTR(kNetRetReceipt, st); }
void EZYMSGOBJ::SETREQAUD(bool) {}  // the format has no audit-request bit
void EZYMSGOBJ::SETMAILTYPE(qzmsgabs::MSGMAILTYPE mt) { mail_type_ = mt; }

void EZYMSGOBJ::SETECHO(bool st) {
  if (mail_type_ == qzmsgabs::MAILTYPE_ECHO) SETMSGATTR(kAttrEchoPending, st);
  else if (mail_type_ == qzmsgabs::MAILTYPE_NET) SETMSGATTR(kAttrNetPending, st);
}

void EZYMSGOBJ::DOCHAR(uint8_t ch) {
  if (wlen_ >= static_cast<int32_t>(wtext_.size())) return;  // full
  if (ch == 13) last_cr_ = true;
  else if (ch != 10) last_cr_ = false;
  wtext_[static_cast<std::size_t>(wlen_++)] = ch;
}

void EZYMSGOBJ::DOSTRING(const Text& s) {
  for (std::size_t k = 0; k < s.size(); ++k) DOCHAR(s[k]);
}

void EZYMSGOBJ::DOSTRINGLN(const Text& s) {
  DOSTRING(s);
  DOCHAR(13);
}

// ------------------------------------------------------------- writing
namespace {

uint16_t two_digits(const Text& s, int pos) { return static_cast<uint16_t>(qzstring::STR2LONG(s.copy(pos, 2))); }

}  // namespace

// The three files of the base directory; their errors never change the
// result of the write.
void EZYMSGOBJ::update_shared() {
  if (!ISRCVD()) {
    MSGFASTTYPE fast{qzmisc::STRCRC(pfield::get(hdr_.WhoTo)), static_cast<uint16_t>(area_),
                     static_cast<uint16_t>(cur_num_)};
    BLOCKFILE f;
    f.name = base_dir_ + kFastName;
    f.mode = qzfile::MODE_RW_DENYNONE;
    int32_t n = 0;
    if (qzfile::SHRESET(f, kFastSize) && qzfile::file_size(f, n) == 0 && qzfile::file_seek(f, n) == 0) {
      unsigned char buf[kFastSize];
      encode_fast(fast, buf);
      qzfile::SHWRITE(f, buf, 1);
    }
  }
  if (ISECHOED()) {
    BLOCKFILE f;
    f.name = base_dir_ + kExprtName;
    f.mode = qzfile::MODE_RW_DENYNONE;
    const unsigned char one = 1;
    if (qzfile::SHRESET(f, 1) && qzfile::file_seek(f, static_cast<int32_t>(exprt_offset(area_))) == 0)
      qzfile::SHWRITE(f, &one, 1);
  }
  // The count goes back only when it was read whole.
  BLOCKFILE f;
  f.name = base_dir_ + kCountName;
  f.mode = qzfile::MODE_RW_DENYNONE;
  const int32_t rec = area_ - 1;
  unsigned char buf[kCountSize];
  uint16_t got = 0;
  if (qzfile::SHRESET(f, kCountSize) && qzfile::file_seek(f, rec) == 0 && qzfile::SHREAD(f, buf, 1, got) &&
      got == 1) {
    uint16_t n = static_cast<uint16_t>(buf[0] | (buf[1] << 8));
    if (n < 0xFFFF) ++n;
    buf[0] = static_cast<unsigned char>(n);
    buf[1] = static_cast<unsigned char>(n >> 8);
    if (qzfile::file_seek(f, rec) == 0) qzfile::SHWRITE(f, buf, 1);
  }
}

uint16_t EZYMSGOBJ::WRITEMSG() {
  if (!open_) return iocode::IO_FILE_NOT_OPEN;
  if (!last_cr_) DOCHAR(13);
  DOCHAR(0);
  DATETIME dt;
  const uint16_t yy = two_digits(wdate_, 7);
  dt.Year = static_cast<uint16_t>(yy + (yy > 79 ? 1900 : 2000));
  dt.Month = two_digits(wdate_, 1);
  dt.Day = two_digits(wdate_, 4);
  dt.Hour = two_digits(wtime_, 1);
  dt.Min = two_digits(wtime_, 4);
  dt.Sec = 0;
  hdr_.PostDate = qzdos::PACKTIME(dt);
  hdr_.RecvDate = hdr_.PostDate;

  // The writing handle is closed on every way out; a failed step cuts the
  // text file back, so no text without a header stays behind.
  qzfile::SHASSIGN(txt_write_, txt_name_);
  txt_write_.mode = qzfile::MODE_RW_DENYWRITE;
  if (!qzfile::SHRESET(txt_write_, 1)) return EZY_NO_WRITE;
  int32_t old_size = 0;
  uint16_t rc = qzfile::file_size(txt_write_, old_size);
  if (rc) {
    // Without the old end nothing is cut: nothing was written either.
    qzfile::SHCLOSEFILE(txt_write_);
    return rc;
  }
  rc = qzfile::file_seek(txt_write_, old_size);
  hdr_.TxtStart = old_size;
  hdr_.TxtLen = wlen_;
  if (!rc) rc = qzfile::SHWRITE(txt_write_, wtext_.data(), static_cast<uint16_t>(wlen_)) ? 0 : qzfile::QZFILEERROR;
  int32_t records = 0;
  if (!rc) rc = qzfile::file_size(hdr_file_, records);
  if (!rc) rc = qzfile::file_seek(hdr_file_, records);
  if (!rc) {
    unsigned char buf[kHdrSize];
    encode_hdr(hdr_, buf);
    rc = qzfile::SHWRITE(hdr_file_, buf, 1) ? 0 : qzfile::QZFILEERROR;
    if (rc && qzfile::file_seek(hdr_file_, records) == 0) qzfile::file_truncate(hdr_file_);
    if (!rc) std::copy(buf, buf + kHdrSize, hdr_read_);
  }
  if (rc) {
    if (qzfile::file_seek(txt_write_, old_size) == 0) qzfile::file_truncate(txt_write_);
    qzfile::SHCLOSEFILE(txt_write_);
    return rc;
  }
  cur_num_ = records + 1;
  known_records_ = cur_num_;
  hdr_valid_ = true;
  hdr_num_ = cur_num_;
  update_shared();
  return qzfile::SHCLOSEFILE(txt_write_);
}

// ----------------------------------------------------------- last read
std::string EZYMSGOBJ::lastcomb_name() const { return numdir::with_sep(EZLASTPATH) + "LastComb.Bbs"; }

bool EZYMSGOBJ::lastcomb_offset(int32_t user, int32_t& off) const {
  if (user < 0 || area_ < 1 || area_ > kMaxArea) return false;
  const uint64_t o = ezyrec::lastcomb_offset(static_cast<uint32_t>(user), EZLASTRECSIZE, area_);
  if (o > 0x7FFFFFF0u) return false;
  off = static_cast<int32_t>(o);
  return true;
}

int32_t EZYMSGOBJ::GETLASTREAD(int32_t user) {
  int32_t off = 0;
  unsigned char buf[2] = {0, 0};
  if (lastcomb_offset(user, off)) qzfile::LOADFILEPOS(lastcomb_name(), buf, 2, off);
  return static_cast<int32_t>(buf[0] | (buf[1] << 8)) - 1;
}

void EZYMSGOBJ::SETLASTREAD(int32_t user, int32_t num) {
  // Without a record size every user would share one record.
  if (EZLASTRECSIZE == 0) {
    error_ = EZY_NO_RECORD_SIZE;
    return;
  }
  int32_t off = 0;
  if (!lastcomb_offset(user, off)) {
    error_ = EZY_LASTREAD_RANGE;
    return;
  }
  BLOCKFILE f;
  f.name = lastcomb_name();
  f.mode = qzfile::MODE_RW_DENYNONE;
  if (!qzfile::SHRESET(f, 1)) {  // a missing file is not created
    error_ = qzfile::QZFILEERROR;
    return;
  }
  const uint16_t v = static_cast<uint16_t>(num + 1);
  const unsigned char buf[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  uint16_t rc = qzfile::file_seek(f, off);
  if (!rc) rc = qzfile::SHWRITE(f, buf, 2) ? 0 : qzfile::QZFILEERROR;
  uint16_t c = qzfile::SHCLOSEFILE(f);
  error_ = rc ? rc : c;
}

}  // namespace norvo::qzmsgezy
