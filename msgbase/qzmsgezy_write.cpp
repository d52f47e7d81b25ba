// The Ezycom message base object, its writing side: creating an area and
// completing the files the areas share, marking received and deleting,
// composing and appending a message, last-read records.
#include "msgbase/qzmsgezy.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/qzdos.h"
#include "helpers/qzmisc_crc.h"
#include "helpers/qzstring.h"
#include "msgbase/msgdate.h"
#include "msgbase/numdir.h"
#include "msgbase/qzmsgezy_impl.h"
#include "msgbase/recmerge.h"
#include "platform/platform.h"

namespace norvo::qzmsgezy {

using namespace ezyrec;
using namespace detail;
using qzfile::BlockFile;

std::string EZLASTPATH;
uint16_t EZLASTRECSIZE = 0;

namespace {

// Creates a missing file of the base directory with `size` zero bytes, and
// fills one left empty (its making cut short, say by a full disk); a file
// that holds bytes is left as it is.
void complete_shared(const std::string& name, std::size_t size) {
  BlockFile f;
  f.name = name;
  f.mode = qzfile::kModeRwDenyNone;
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

std::string detail::spelt(const std::string& path) { return plat::created_name(path, plat::NameCase::Upper); }

void detail::complete_shared_files(const std::string& base_dir) {
  complete_shared(spelt(base_dir + kFastName), 0);
  complete_shared(spelt(base_dir + kExprtName), kExprtFileSize);
  complete_shared(spelt(base_dir + kCountName), kCountFileSize);
}

// ------------------------------------------------------------ creation
uint16_t EZYMSGOBJ::CREATEMSGBASE(uint16_t, uint16_t) {
  if (!bound_) return kEzyBadArea;
  if (bind_error_) return bind_error_;
  // Only what is missing is made: an existing header or text file is never
  // emptied. The area directory must exist already.
  uint16_t rc = kEzyOk;
  for (const std::string* name : {&hdr_name_, &txt_name_}) {
    if (qzfile::FILEEXIST(*name)) continue;
    BlockFile f;
    f.name = *name;
    f.mode = qzfile::kModeRwDenyNone;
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
// disk now; false when nothing was written (error_ says why, kEzyNoHeader
// when the record holds another message now).
bool EZYMSGOBJ::rewrite_current() {
  unsigned char fresh[kHdrSize];
  uint16_t got = 0;
  error_ = qzfile::file_seek(hdr_file_, cur_num_ - 1);
  if (!error_ && !qzfile::SHREAD(hdr_file_, fresh, 1, got)) error_ = qzfile::QZFILEERROR;
  else if (!error_ && got != 1) error_ = iocode::kIoReadPastEnd;
  if (error_) return false;
  if (!recmerge::same(fresh, hdr_read_, kIdentity)) {
    error_ = kEzyNoHeader;
    hdr_valid_ = false;
    return false;
  }
  unsigned char ours[kHdrSize], disk[kHdrSize];
  encode_hdr(hdr_, ours);
  std::copy(fresh, fresh + kHdrSize, disk);
  recmerge::merge(hdr_read_, ours, fresh, kFields);
  error_ = qzfile::file_seek(hdr_file_, cur_num_ - 1);
  if (!error_) error_ = qzfile::SHWRITE(hdr_file_, fresh, 1) ? 0 : qzfile::QZFILEERROR;
  if (error_) {
    // A write cut short changed part of the record: it gets its bytes back.
    if (qzfile::file_seek(hdr_file_, cur_num_ - 1) == 0) qzfile::SHWRITE(hdr_file_, disk, 1);
    return false;
  }
  // What we hold now is what the file holds.
  std::copy(fresh, fresh + kHdrSize, hdr_read_);
  hdr_ = decode_hdr(fresh);
  return true;
}

void EZYMSGOBJ::REWRITEHDR() {
  // Only a header read whole from this very record goes back into it.
  if (cur_num_ < 1 || cur_num_ > header_records(cur_num_)) {
    error_ = kEzyNoHeader;
    return;
  }
  if (!header_for_current()) {
    error_ = kEzyNoHeader;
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
  const bool was = ISDELETED();
  SETMSGATTR(kAttrDeleted, true);
  REWRITEHDR();
  if (error_ && !was) SETMSGATTR(kAttrDeleted, false);  // not deleted after all
}

// ------------------------------------------------------------ composing
void EZYMSGOBJ::STARTNEWMSG() {
  wtext_.fill(0);
  wlen_ = 0;
  hdr_ = EzyHdrRecord();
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

// One change of a file of the base directory, for its undo: the old bytes
// at a place (none beyond the old end) and the old length.
struct EZYMSGOBJ::SharedStep {
  std::string name;
  int32_t pos = 0;
  int32_t old_size = 0;
  std::vector<unsigned char> old;
};

namespace {

// Writes `n` bytes at `pos` of a file of the base directory, keeping what
// it replaces; 0 or the code of the failing step.
uint16_t change_shared(const std::string& name, int32_t pos, const unsigned char* bytes, uint16_t n,
                       std::vector<EZYMSGOBJ::SharedStepPtr>& done) {
  BlockFile f;
  f.name = name;
  f.mode = qzfile::kModeRwDenyNone;
  if (!qzfile::SHRESET(f, 1)) return qzfile::QZFILEERROR;
  auto step = std::make_unique<EZYMSGOBJ::SharedStep>();
  step->name = name;
  step->pos = pos;
  uint16_t rc = qzfile::file_size(f, step->old_size);
  if (!rc && pos < step->old_size) {
    step->old.resize(static_cast<std::size_t>(std::min<int32_t>(n, step->old_size - pos)));
    uint16_t got = 0;
    rc = qzfile::file_seek(f, pos);
    if (!rc && !qzfile::SHREAD(f, step->old.data(), static_cast<uint16_t>(step->old.size()), got)) rc = qzfile::QZFILEERROR;
    if (!rc) step->old.resize(got);
  }
  if (!rc) {
    done.push_back(std::move(step));  // kept before the write: a write cut short is undone too
    rc = qzfile::file_seek(f, pos);
    if (!rc && !qzfile::SHWRITE(f, bytes, n)) rc = qzfile::QZFILEERROR;
  }
  const uint16_t c = qzfile::SHCLOSEFILE(f);
  return rc ? rc : c;
}

// The bytes of a file of the base directory at a place, as many as it holds.
uint16_t read_shared(const std::string& name, int32_t pos, unsigned char* bytes, uint16_t n, uint16_t& got) {
  got = 0;
  BlockFile f;
  f.name = name;
  f.mode = qzfile::kModeReadDenyNone;
  if (!qzfile::SHRESET(f, 1)) return qzfile::QZFILEERROR;
  uint16_t rc = qzfile::file_seek(f, pos);
  if (!rc && !qzfile::SHREAD(f, bytes, n, got)) rc = qzfile::QZFILEERROR;
  const uint16_t c = qzfile::SHCLOSEFILE(f);
  return rc ? rc : c;
}

}  // namespace

// The three files of the base directory: the fast index of unreceived
// mail, the export mark and the count of the area. A failed step of any of
// them fails the write: what was changed is put back.
uint16_t EZYMSGOBJ::update_shared(std::vector<SharedStepPtr>& done) {
  uint16_t rc = 0;
  if (!ISRCVD()) {
    const std::string name = spelt(base_dir_ + kFastName);
    MsgFastRecord fast{qzmisc::STRCRC(pfield::get(hdr_.WhoTo)), static_cast<uint16_t>(area_),
                     static_cast<uint16_t>(cur_num_)};
    unsigned char buf[kFastSize];
    encode_fast(fast, buf);
    const int32_t bytes = qzfile::SIZEFILE(name);
    rc = bytes < 0 ? static_cast<uint16_t>(iocode::kIoFileNotFound)
                   : change_shared(name, bytes - bytes % static_cast<int32_t>(kFastSize), buf, kFastSize, done);
  }
  if (!rc && ISECHOED()) {
    const unsigned char one = 1;
    rc = change_shared(spelt(base_dir_ + kExprtName), static_cast<int32_t>(exprt_offset(area_)), &one, 1, done);
  }
  if (!rc) {
    // A count the file does not hold yet counts from 0.
    const std::string name = spelt(base_dir_ + kCountName);
    const int32_t pos = (area_ - 1) * static_cast<int32_t>(kCountSize);
    unsigned char buf[kCountSize] = {0, 0};
    uint16_t got = 0;
    rc = read_shared(name, pos, buf, kCountSize, got);
    if (!rc) {
      uint16_t n = got == kCountSize ? bytes::ByteReader(buf).u16_at(0) : 0;
      if (n < 0xFFFF) ++n;
      bytes::ByteWriter(buf).u16_at(0, n);
      rc = change_shared(name, pos, buf, kCountSize, done);
    }
  }
  return rc;
}

void EZYMSGOBJ::undo_shared(std::vector<SharedStepPtr>& done) {
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    const SharedStep& s = **it;
    BlockFile f;
    f.name = s.name;
    f.mode = qzfile::kModeRwDenyNone;
    if (!qzfile::SHRESET(f, 1)) continue;
    if (!s.old.empty() && qzfile::file_seek(f, s.pos) == 0)
      qzfile::SHWRITE(f, s.old.data(), static_cast<uint16_t>(s.old.size()));
    int32_t size = 0;
    if (qzfile::file_size(f, size) == 0 && size != s.old_size) plat::set_size(f.handle, static_cast<uint32_t>(s.old_size));
    qzfile::SHCLOSEFILE(f);
  }
  done.clear();
}

// The message goes into the area's text file, held so that no other writer
// of ours appends meanwhile, then its header into the header file, then the
// files of the base directory. A step that fails puts back everything the
// steps before it changed: the files are as they were, and the result says
// why.
uint16_t EZYMSGOBJ::WRITEMSG() {
  if (!open_) return iocode::kIoFileNotOpen;
  if (!last_cr_) DOCHAR(13);
  DOCHAR(0);
  hdr_.PostDate = qzdos::pack_time(msgdate::written_datetime(wdate_, wtime_));
  hdr_.RecvDate = hdr_.PostDate;

  qzfile::SHASSIGN(txt_write_, txt_name_);
  txt_write_.mode = qzfile::kModeRwDenyWrite;
  if (!qzfile::SHRESET(txt_write_, 1)) return kEzyNoWrite;
  int32_t old_size = 0, records = 0;
  uint16_t rc = qzfile::file_size(txt_write_, old_size);
  if (!rc) rc = qzfile::file_size(hdr_file_, records);
  if (rc) {
    // Without the old ends nothing is cut: nothing was written either.
    qzfile::SHCLOSEFILE(txt_write_);
    return rc;
  }
  rc = qzfile::file_seek(txt_write_, old_size);
  hdr_.TxtStart = old_size;
  hdr_.TxtLen = wlen_;
  if (!rc) rc = qzfile::SHWRITE(txt_write_, wtext_.data(), static_cast<uint16_t>(wlen_)) ? 0 : qzfile::QZFILEERROR;
  if (!rc) rc = qzfile::file_seek(hdr_file_, records);
  unsigned char buf[kHdrSize];
  if (!rc) {
    encode_hdr(hdr_, buf);
    rc = qzfile::SHWRITE(hdr_file_, buf, 1) ? 0 : qzfile::QZFILEERROR;
  }
  const int32_t was_num = cur_num_;
  std::vector<SharedStepPtr> shared;
  if (!rc) {
    cur_num_ = records + 1;
    rc = update_shared(shared);
    if (rc) undo_shared(shared);
  }
  if (rc) {
    cur_num_ = was_num;
    if (qzfile::file_seek(hdr_file_, records) == 0) qzfile::file_truncate(hdr_file_);
    if (qzfile::file_seek(txt_write_, old_size) == 0) qzfile::file_truncate(txt_write_);
    qzfile::SHCLOSEFILE(txt_write_);
    return rc;
  }
  std::copy(buf, buf + kHdrSize, hdr_read_);
  known_records_ = cur_num_;
  hdr_valid_ = true;
  hdr_num_ = cur_num_;
  return qzfile::SHCLOSEFILE(txt_write_);
}

// ----------------------------------------------------------- last read
std::string EZYMSGOBJ::lastcomb_name() const { return spelt(numdir::with_sep(EZLASTPATH) + "LastComb.Bbs"); }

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
  return static_cast<int32_t>(bytes::ByteReader(buf).u16_at(0)) - 1;
}

void EZYMSGOBJ::SETLASTREAD(int32_t user, int32_t num) {
  // Without a record size every user would share one record.
  if (EZLASTRECSIZE == 0) {
    error_ = kEzyNoRecordSize;
    return;
  }
  int32_t off = 0;
  if (!lastcomb_offset(user, off)) {
    error_ = kEzyLastReadRange;
    return;
  }
  BlockFile f;
  f.name = lastcomb_name();
  f.mode = qzfile::kModeRwDenyNone;
  if (!qzfile::SHRESET(f, 1)) {  // a missing file is not created
    error_ = qzfile::QZFILEERROR;
    return;
  }
  unsigned char buf[2];
  bytes::ByteWriter(buf).u16_at(0, static_cast<uint16_t>(num + 1));
  uint16_t rc = qzfile::file_seek(f, off);
  if (!rc) rc = qzfile::SHWRITE(f, buf, 2) ? 0 : qzfile::QZFILEERROR;
  uint16_t c = qzfile::SHCLOSEFILE(f);
  error_ = rc ? rc : c;
}

}  // namespace norvo::qzmsgezy
