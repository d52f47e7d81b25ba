// The Hudson message base object, its writing side: creating a base, the
// lock on the counters, marking received and deleting, composing and
// appending a message, the mail index files, last-read records.
#include "msgbase/qzmsghud.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/qzstring.h"
#include "msgbase/numdir.h"
#include "msgbase/qzmsghud_impl.h"
#include "msgbase/recmerge.h"
#include "platform/platform.h"

namespace norvo::qzmsghud {

using namespace hudsonrec;
using namespace detail;
using qzfile::BlockFile;

bool HUDSONFLUSHING = true;
std::string HUDSONLAST;
std::string HUDSONECHO;

// ------------------------------------------------------------- creation
uint16_t HUDSONMSGOBJ::CREATEMSGBASE(uint16_t, uint16_t) {
  if (bind_error_) return bind_error_;
  // A file of the base that holds bytes is never emptied; empty ones left by
  // a creation cut short are taken as they are.
  if (!files_hold_nothing()) return kHudBaseExists;
  uint16_t rc = kHudOk;
  if (!dir_.empty() && !qzfile::MAKEPATH(dir_)) rc = kHudNoDirectory;
  std::array<BlockFile, kFileCount> made;
  for (FileId f : {kIdxFile, kToIdxFile, kHdrFile, kTxtFile, kInfoFile}) {
    made[f].name = file_name(f);
    made[f].mode = qzfile::kModeRwDenyNone;
    uint16_t c = qzfile::file_open_create(made[f], kRecSizes[f]);
    if (c && !rc) rc = c;
  }
  if (made[kInfoFile].is_open()) {
    // Written only into a file still empty: one that another program made
    // in the meantime keeps its counters.
    uint32_t bytes = 0;
    uint16_t c = plat::size(made[kInfoFile].handle, bytes);
    if (!c && bytes == 0) {
      unsigned char buf[kInfoSize];
      encode_info(new_info(), buf);
      c = qzfile::SHWRITE(made[kInfoFile], buf, 1) ? 0 : qzfile::QZFILEERROR;
    }
    if (c && !rc) rc = c;
  }
  for (BlockFile& f : made) {
    if (!f.is_open()) continue;
    uint16_t c = qzfile::SHCLOSEFILE(f);
    if (c && !rc) rc = c;
  }
  return rc;
}

// ---------------------------------------------------- writing records
uint16_t HUDSONMSGOBJ::write_record(BlockFile& f, const unsigned char* buf) {
  return qzfile::SHWRITE(f, buf, 1) ? 0 : qzfile::QZFILEERROR;
}

uint16_t HUDSONMSGOBJ::write_info() {
  unsigned char buf[kInfoSize];
  encode_info(info_, buf);
  uint16_t rc = qzfile::file_seek(files_[kInfoFile], 0);
  if (!rc) rc = write_record(files_[kInfoFile], buf);
  return rc;
}

// ----------------------------------------------------------------- lock
bool HUDSONMSGOBJ::LOCKMSGBASE() {
  if (locked_) return true;
  if (!open_) return false;
  if (qzfile::SHLOCK(files_[kInfoFile], kLockOffset, 1) != 0) return false;
  // Work on the counters as they are now, not as they were at the open.
  if (read_info() != 0) {
    qzfile::UNLOCKFILE(files_[kInfoFile], kLockOffset, 1);
    return false;
  }
  locked_ = true;
  return true;
}

bool HUDSONMSGOBJ::UNLOCKMSGBASE() {
  if (!locked_) return true;
  bool written = write_info() == 0;
  bool released = qzfile::UNLOCKFILE(files_[kInfoFile], kLockOffset, 1) == 0;
  locked_ = false;
  return written && released;
}

void HUDSONMSGOBJ::release_lock() {
  if (!locked_) return;
  qzfile::UNLOCKFILE(files_[kInfoFile], kLockOffset, 1);
  locked_ = false;
}

// ---------------------------------------------------------- attributes
void HUDSONMSGOBJ::SETMSGATTR(uint8_t bits, bool st) {
  hdr_.MsgAttr = static_cast<uint8_t>(st ? hdr_.MsgAttr | bits : hdr_.MsgAttr & ~bits);
}
void HUDSONMSGOBJ::SETNETATTR(uint8_t bits, bool st) {
  hdr_.NetAttr = static_cast<uint8_t>(st ? hdr_.NetAttr | bits : hdr_.NetAttr & ~bits);
}
void HUDSONMSGOBJ::SETRCVD(bool st) { SETMSGATTR(kAttrReceived, st); }

// ---------------------------------------------- marking and deleting
uint16_t HUDSONMSGOBJ::read_records(Records& r) {
  uint16_t rc = SEEKMSGBASEPOS(cur_rec_);
  if (!rc) rc = read_record(files_[kHdrFile], r.hdr);
  if (!rc) rc = read_record(files_[kToIdxFile], r.to);
  if (!rc) rc = read_record(files_[kIdxFile], r.idx);
  return rc;
}

int HUDSONMSGOBJ::write_records(const Records& now) {
  const std::pair<FileId, const unsigned char*> steps[] = {{kIdxFile, now.idx}, {kToIdxFile, now.to}, {kHdrFile, now.hdr}};
  int done = 0;
  for (const auto& [f, bytes] : steps) {
    if (qzfile::file_seek(files_[f], cur_rec_) != 0 || write_record(files_[f], bytes) != 0) break;
    ++done;
  }
  return done;
}

// Puts back the records of the steps that were written and of the one that
// failed (a write cut short changed its record too).
void HUDSONMSGOBJ::put_back(const Records& old, int done) {
  const std::pair<FileId, const unsigned char*> steps[] = {{kIdxFile, old.idx}, {kToIdxFile, old.to}, {kHdrFile, old.hdr}};
  for (int k = std::min(done, 2); k >= 0; --k)
    if (qzfile::file_seek(files_[steps[k].first], cur_rec_) == 0) write_record(files_[steps[k].first], steps[k].second);
}

namespace {

// The fields that tell one message from another: its number and area, where
// its text lies, when it was written, who wrote it to whom. A record that
// differs in them holds another message now.
constexpr std::initializer_list<recmerge::Field> kIdentity = {
    {hdr_off::MsgNum, 2, false},          {hdr_off::StartBlock, 2, false},      {hdr_off::NumBlocks, 2, false},
    {hdr_off::Board, 1, false},           {hdr_off::PostTime, 6, false},        {hdr_off::PostDate, 9, false},
    {hdr_off::WhoTo, 1 + kNameCap, false}, {hdr_off::WhoFrom, 1 + kNameCap, false}};

// Every field, for the merge of our changes into the record on disk.
constexpr std::initializer_list<recmerge::Field> kFields = {
    {hdr_off::MsgNum, 2, false},     {hdr_off::PrevReply, 2, false}, {hdr_off::NextReply, 2, false},
    {hdr_off::TimesRead, 2, false},  {hdr_off::StartBlock, 2, false}, {hdr_off::NumBlocks, 2, false},
    {hdr_off::DestNet, 2, false},    {hdr_off::DestNode, 2, false},  {hdr_off::OrigNet, 2, false},
    {hdr_off::OrigNode, 2, false},   {hdr_off::DestZone, 1, false},  {hdr_off::OrigZone, 1, false},
    {hdr_off::Cost, 2, false},       {hdr_off::MsgAttr, 1, true},    {hdr_off::NetAttr, 1, true},
    {hdr_off::Board, 1, false},      {hdr_off::PostTime, 6, false},  {hdr_off::PostDate, 9, false},
    {hdr_off::WhoTo, 1 + kNameCap, false}, {hdr_off::WhoFrom, 1 + kNameCap, false},
    {hdr_off::Subject, 1 + kSubjCap, false}};

}  // namespace

void HUDSONMSGOBJ::REWRITEHDR() {
  // Only a header read whole from this very record goes back into it.
  if (!open_ || !hdr_valid_ || hdr_rec_ != cur_rec_) {
    error_ = kHudNoHeader;
    return;
  }
  // The records are read again as they are on disk now: our change goes
  // into them, what another program changed meanwhile stays. A record that
  // holds another message now is not written.
  Records old, now;
  if ((error_ = read_records(old)) != 0) return;
  if (!recmerge::same(old.hdr, hdr_read_, kIdentity)) {
    error_ = kHudNoHeader;
    return;
  }
  if (!own_records(old)) {
    error_ = iocode::kIoDamagedRecord;
    return;
  }
  unsigned char ours[kHdrSize];
  encode_hdr(hdr_, ours);
  std::copy(old.hdr, old.hdr + kHdrSize, now.hdr);
  recmerge::merge(hdr_read_, ours, now.hdr, kFields);
  const MsgHdrRecord merged = decode_hdr(now.hdr);
  const bool deleted = merged.MsgAttr & kAttrDeleted, rcvd = merged.MsgAttr & kAttrReceived;
  encode_toidx(deleted ? kDeletedMark : rcvd ? kReceivedMark : pfield::get(merged.WhoTo).view(), now.to);
  encode_idx({deleted ? kDeletedNum : merged.MsgNum, merged.Board}, now.idx);
  // The three records change together: a failed step puts back what was
  // written before it.
  const int done = write_records(now);
  if (done < 3) {
    error_ = qzfile::QZFILEERROR;
    put_back(old, done);
    return;
  }
  // What we hold is what the file holds.
  error_ = kHudOk;
  hdr_ = merged;
  std::copy(now.hdr, now.hdr + kHdrSize, hdr_read_);
}

// The records of the current record number are this board's message: the
// header's board is ours, and so is the index entry's (or it marks a
// deleted message).
bool HUDSONMSGOBJ::own_records(const Records& r) const {
  const MsgHdrRecord h = decode_hdr(r.hdr);
  const MsgIdxRecord i = decode_idx(r.idx);
  return h.Board == board_ && (i.Board == board_ || i.MsgNum == kDeletedNum);
}

void HUDSONMSGOBJ::DELETEMSG() {
  const bool held = locked_;
  error_ = kHudOk;
  if (!LOCKMSGBASE()) {
    error_ = kHudLockFailed;
    return;
  }
  // Every exit releases a lock this operation took. The three records and
  // the counters change together or not at all: the index entry goes first
  // (it takes the message out of every walk), and a failed step puts back
  // what was written before it, the step that failed included.
  auto release = [&] {
    if (!held) release_lock();
  };
  Records old, now;
  if ((error_ = read_records(old)) != 0) {
    release();
    return;
  }
  // A message we read is deleted only while its record still holds it, and
  // only a record of this board.
  if (hdr_valid_ && hdr_rec_ == cur_rec_ && !recmerge::same(old.hdr, hdr_read_, kIdentity)) {
    error_ = kHudNoHeader;
    release();
    return;
  }
  if (!own_records(old)) {
    error_ = iocode::kIoDamagedRecord;
    release();
    return;
  }
  hdr_ = decode_hdr(old.hdr);
  std::copy(old.hdr, old.hdr + kHdrSize, hdr_read_);
  hdr_valid_ = true;
  hdr_rec_ = cur_rec_;
  const MsgInfoRecord before = info_;
  if (!(hdr_.MsgAttr & kAttrDeleted)) {
    if (info_.TotalMsgs > 0) --info_.TotalMsgs;
    info_.add_active(hdr_.Board, -1);
  }
  hdr_.MsgAttr |= kAttrDeleted;
  encode_hdr(hdr_, now.hdr);
  encode_toidx(kDeletedMark, now.to);
  encode_idx({kDeletedNum, hdr_.Board}, now.idx);
  const int done = write_records(now);
  // The counters go out with the records, unless the caller holds the lock
  // and writes them when it lets go.
  if (done < 3) {
    error_ = qzfile::QZFILEERROR;
  } else if (!held && (error_ = write_info()) != 0) {
    info_ = before;
    write_info();  // the counters as they were, also over bytes a cut-short write changed
  } else {
    release();
    return;
  }
  put_back(old, done);
  info_ = before;
  hdr_ = decode_hdr(old.hdr);
  release();
}

// ------------------------------------------------------------ composing
void HUDSONMSGOBJ::STARTNEWMSG() {
  wblock_ = 1;
  wfill_ = 0;
  wtext_.fill(0);
  hdr_ = MsgHdrRecord();
  hdr_valid_ = false;
  echo_ = false;
  pfield::put(hdr_.PostTime, "00:00");
  pfield::put(hdr_.PostDate, "00-00-00");
  pfield::put(hdr_.WhoTo, "* Blank *");
  pfield::put(hdr_.WhoFrom, "* Blank *");
  pfield::put(hdr_.Subject, "* Blank *");
  last_cr_ = true;
}

void HUDSONMSGOBJ::SETFROM(const Text& name) { pfield::put(hdr_.WhoFrom, name.view()); }
void HUDSONMSGOBJ::SETTO(const Text& name) { pfield::put(hdr_.WhoTo, name.view()); }
void HUDSONMSGOBJ::SETSUBJ(const Text& subj) { pfield::put(hdr_.Subject, subj.view()); }
void HUDSONMSGOBJ::SETCOST(uint16_t cost) { hdr_.Cost = cost; }
void HUDSONMSGOBJ::SETREFER(int32_t num) { hdr_.PrevReply = static_cast<uint16_t>(num); }
void HUDSONMSGOBJ::SETSEEALSO(int32_t num) { hdr_.NextReply = static_cast<uint16_t>(num); }

void HUDSONMSGOBJ::SETDATE(const Text& date) {
  Text d = qzstring::PADLEFT(date, '0', 8);
  d.set(2, '-');
  d.set(5, '-');
  pfield::put(hdr_.PostDate, d.view());
}

void HUDSONMSGOBJ::SETTIME(const Text& time) {
  Text t = qzstring::PADLEFT(time, '0', 5);
  t.set(2, ':');
  pfield::put(hdr_.PostTime, t.view());
}

void HUDSONMSGOBJ::SETORIG(const qzmsgabs::ADDRTYPE& addr) {
  hdr_.OrigZone = static_cast<uint8_t>(addr.Zone);
  hdr_.OrigNet = addr.Net;
  hdr_.OrigNode = addr.Node;
  orig_point_ = addr.Point;
  if (addr.Point != 0 && mail_type_ == qzmsgabs::MAILTYPE_NET)
    DOSTRINGLN(Text("\x01" "FMPT ") + qzstring::LONG2STR(addr.Point));
}

void HUDSONMSGOBJ::SETDEST(const qzmsgabs::ADDRTYPE& addr) {
  hdr_.DestZone = static_cast<uint8_t>(addr.Zone);
  hdr_.DestNet = addr.Net;
  hdr_.DestNode = addr.Node;
  dest_point_ = addr.Point;
  if (addr.Point != 0 && mail_type_ == qzmsgabs::MAILTYPE_NET)
    DOSTRINGLN(Text("\x01" "TOPT ") + qzstring::LONG2STR(addr.Point));
}

void HUDSONMSGOBJ::SETLOCAL(bool st) { SETMSGATTR(kAttrLocal, st); }
void HUDSONMSGOBJ::SETPRIV(bool st) { SETMSGATTR(kAttrPrivate, st); }
void HUDSONMSGOBJ::SETKILLSENT(bool st) { SETNETATTR(kNetKillSent, st); }
void HUDSONMSGOBJ::SETSENT(bool st) { SETNETATTR(kNetSent, st); }
void HUDSONMSGOBJ::SETFATTACH(bool st) { SETNETATTR(kNetFileAttach, st); }
void HUDSONMSGOBJ::SETCRASH(bool st) { SETNETATTR(kNetCrash, st); }
void HUDSONMSGOBJ::SETREQRCT(bool st) { SETNETATTR(kNetReqReceipt, st); }
void HUDSONMSGOBJ::SETREQAUD(bool st) { SETNETATTR(kNetReqAudit, st); }
void HUDSONMSGOBJ::SETRETRCT(bool st) { SETNETATTR(kNetRetReceipt, st); }
void HUDSONMSGOBJ::SETFILEREQ(bool st) { SETNETATTR(kNetFileReq, st); }
void HUDSONMSGOBJ::SETECHO(bool st) { echo_ = st; }
bool HUDSONMSGOBJ::ISECHOED() { return echo_; }
void HUDSONMSGOBJ::SETMAILTYPE(qzmsgabs::MSGMAILTYPE mt) { mail_type_ = mt; }

void HUDSONMSGOBJ::DOCHAR(uint8_t ch) {
  if (wblock_ >= kMaxTextBlocks && wfill_ >= static_cast<int32_t>(kBlockText)) return;  // full
  if (wfill_ >= static_cast<int32_t>(kBlockText)) {
    wtext_[static_cast<std::size_t>(wblock_ - 1) * kTxtSize] = static_cast<unsigned char>(kBlockText);
    ++wblock_;
    wfill_ = 0;
  }
  if (ch == 13) last_cr_ = true;
  else if (ch != 10 && ch != 141) last_cr_ = false;
  ++wfill_;
  wtext_[static_cast<std::size_t>(wblock_ - 1) * kTxtSize + static_cast<std::size_t>(wfill_)] = ch;
}

void HUDSONMSGOBJ::DOSTRING(const Text& s) {
  for (std::size_t k = 0; k < s.size(); ++k) DOCHAR(s[k]);
}

void HUDSONMSGOBJ::DOSTRINGLN(const Text& s) {
  DOSTRING(s);
  DOCHAR(13);
}

// ------------------------------------------------------------- writing
uint16_t HUDSONMSGOBJ::SEEKEND() {
  uint16_t first = kHudOk;
  for (FileId f : {kIdxFile, kToIdxFile, kTxtFile, kHdrFile}) {
    int32_t n = 0;
    uint16_t c = qzfile::file_size(files_[f], n);
    if (!c) c = qzfile::file_seek(files_[f], n);
    if (c && !first) first = c;
  }
  return first;
}

// Appends the composed message: the text first, then the header, the
// addressee and last the index entry that makes it visible. A failed step
// cuts every file back to its old end, so no part of the message stays.
void HUDSONMSGOBJ::cut_back() {
  for (FileId f : {kIdxFile, kToIdxFile, kHdrFile, kTxtFile})
    if (qzfile::file_seek(files_[f], old_ends_[f]) == 0) qzfile::file_truncate(files_[f]);
}

uint16_t HUDSONMSGOBJ::append_message(uint16_t& new_rec) {
  int32_t* old = old_ends_;
  for (FileId f : {kIdxFile, kToIdxFile, kTxtFile, kHdrFile}) {
    uint16_t c = qzfile::file_size(files_[f], old[f]);
    if (c) return c;
  }
  if (old[kTxtFile] > 65280) return kHudTextFull;
  if (old[kHdrFile] >= 0xFFFF) return kHudNumbersFull;
  hdr_.StartBlock = static_cast<uint16_t>(old[kTxtFile]);
  new_rec = static_cast<uint16_t>(old[kHdrFile]);
  unsigned char hdr[kHdrSize], to[kToIdxSize], idx[kIdxSize];
  encode_hdr(hdr_, hdr);
  encode_toidx(pfield::get(hdr_.WhoTo).view(), to);
  encode_idx({hdr_.MsgNum, hdr_.Board}, idx);
  uint16_t rc = SEEKEND();
  if (!rc) rc = qzfile::SHWRITE(files_[kTxtFile], wtext_.data(), hdr_.NumBlocks) ? 0 : qzfile::QZFILEERROR;
  if (!rc) rc = write_record(files_[kHdrFile], hdr);
  if (!rc) rc = write_record(files_[kToIdxFile], to);
  if (!rc) rc = write_record(files_[kIdxFile], idx);
  if (rc) cut_back();
  return rc;
}

uint16_t HUDSONMSGOBJ::WRITEMSG() {
  if (!open_) return iocode::kIoFileNotOpen;
  if (!last_cr_) DOCHAR(13);
  hdr_.NumBlocks = static_cast<uint16_t>(wblock_);
  wtext_[static_cast<std::size_t>(wblock_ - 1) * kTxtSize] = static_cast<unsigned char>(wfill_);
  switch (mail_type_) {
    case qzmsgabs::MAILTYPE_LOCAL:
      hdr_.MsgAttr &= static_cast<uint8_t>(~(kAttrNetPending | kAttrNetmail | kAttrEchoPending));
      break;
    case qzmsgabs::MAILTYPE_ECHO:
      hdr_.MsgAttr &= static_cast<uint8_t>(~(kAttrNetPending | kAttrNetmail));
      SETMSGATTR(kAttrEchoPending, echo_);
      break;
    case qzmsgabs::MAILTYPE_NET:
      hdr_.MsgAttr &= static_cast<uint8_t>(~kAttrEchoPending);
      hdr_.MsgAttr |= kAttrNetmail;
      SETMSGATTR(kAttrNetPending, echo_);
      break;
  }
  hdr_.Board = static_cast<uint8_t>(board_);
  const bool took = !locked_;
  if (took && !LOCKMSGBASE()) return kHudLockFailed;
  // Every exit below releases a lock taken here; counters raised for a
  // message that did not go out are put back.
  const MsgInfoRecord before = info_;
  uint16_t rc = kHudOk;
  if (info_.HighMsg >= kDeletedNum - 1) rc = kHudNumbersFull;  // 65535 marks deleted entries
  uint16_t new_rec = 0;
  if (!rc) {
    ++info_.HighMsg;
    hdr_.MsgNum = info_.HighMsg;
    if (info_.TotalMsgs < 0xFFFF) ++info_.TotalMsgs;
    info_.add_active(board_, +1);
    rc = append_message(new_rec);
  }
  // The mail index of a message to export, then the counters (unless the
  // caller holds the lock and writes them when it lets go); when a step
  // cannot be made, the steps before it are taken back and the message
  // taken out again.
  MailUndo mail;
  if (!rc && echo_ && (mail_type_ == qzmsgabs::MAILTYPE_ECHO || mail_type_ == qzmsgabs::MAILTYPE_NET)) {
    rc = append_mailidx(mail_type_ == qzmsgabs::MAILTYPE_ECHO ? "ECHOMAIL.BBS" : "NETMAIL.BBS", new_rec, mail);
    if (rc) {
      undo_mailidx(mail);
      cut_back();
    }
  }
  if (!rc && took) {
    rc = write_info();
    if (rc) {
      undo_mailidx(mail);
      cut_back();
      info_ = before;
      write_info();  // the counters as they were, also over bytes a cut-short write changed
    }
  }
  if (rc) {
    info_ = before;
    if (took) release_lock();
    return rc;
  }
  if (took) {
    locked_ = false;
    if (qzfile::UNLOCKFILE(files_[kInfoFile], kLockOffset, 1) != 0) rc = kHudLockFailed;
  }
  if (HUDSONFLUSHING)
    for (BlockFile& f : files_) qzfile::FLUSHFILE(f);
  cur_rec_ = new_rec;
  hdr_valid_ = true;
  hdr_rec_ = new_rec;
  encode_hdr(hdr_, hdr_read_);
  return rc;
}

uint16_t HUDSONMSGOBJ::WRITEMAILIDX(std::string_view name, uint16_t rec) {
  MailUndo undo;
  return append_mailidx(name, rec, undo);
}

// Appends the record number; `undo` learns how to take it back (the file
// made by it, or its old length).
uint16_t HUDSONMSGOBJ::append_mailidx(std::string_view name, uint16_t rec, MailUndo& undo) {
  BlockFile f;
  f.name = plat::created_name(numdir::with_sep(HUDSONECHO.empty() ? dir_ : HUDSONECHO) + std::string(name),
                              plat::NameCase::Lower);
  f.mode = qzfile::kModeRwDenyNone;
  undo.name = f.name;
  const bool existed = qzfile::FILEEXIST(f.name);
  uint16_t rc = existed ? (qzfile::SHRESET(f, kMailIdxSize) ? 0 : qzfile::QZFILEERROR)
                        : qzfile::file_open_create(f, kMailIdxSize);
  undo.made = !existed && f.is_open();
  uint32_t bytes = 0;
  if (!rc) rc = plat::size(f.handle, bytes);
  if (!rc) undo.old_size = static_cast<int64_t>(bytes);
  // Behind the last whole record.
  if (!rc) rc = qzfile::file_seek(f, static_cast<int32_t>(bytes / kMailIdxSize));
  unsigned char buf[kMailIdxSize];
  encode_mailidx(rec, buf);
  if (!rc) rc = write_record(f, buf);
  if (f.is_open()) {
    uint16_t c = qzfile::SHCLOSEFILE(f);
    if (!rc) rc = c;
  }
  return rc;
}

void HUDSONMSGOBJ::undo_mailidx(const MailUndo& undo) {
  if (undo.name.empty()) return;
  if (undo.made) {
    plat::erase(undo.name);
    return;
  }
  if (undo.old_size < 0) return;
  BlockFile f;
  f.name = undo.name;
  f.mode = qzfile::kModeRwDenyNone;
  if (qzfile::file_reset(f, 1) == 0) {
    plat::set_size(f.handle, static_cast<uint32_t>(undo.old_size));
    qzfile::SHCLOSEFILE(f);
  }
}

// ----------------------------------------------------------- last read
std::string HUDSONMSGOBJ::lastread_name() const {
  return plat::created_name(numdir::with_sep(HUDSONLAST.empty() ? dir_ : HUDSONLAST) + "LastRead.Bbs",
                            plat::NameCase::Lower);
}

void HUDSONMSGOBJ::GETALLLASTREAD(int32_t user, LASTREADTYPE& rec) {
  rec.fill(0);
  if (user < 0 || user > kMaxLastReadUser) return;
  const std::string name = lastread_name();
  const int32_t off = user * static_cast<int32_t>(kLastReadSize);
  if (qzfile::SIZEFILE(name) < off + static_cast<int32_t>(kLastReadSize)) return;
  unsigned char buf[kLastReadSize];
  if (qzfile::LOADFILEPOS(name, buf, kLastReadSize, off) != 0) return;
  rec = decode_lastread(buf);
}

int32_t HUDSONMSGOBJ::GETLASTREAD(int32_t user) {
  LASTREADTYPE rec;
  GETALLLASTREAD(user, rec);
  return (board_ >= 1 && board_ <= kBoards) ? rec[static_cast<std::size_t>(board_ - 1)] : 0;
}

void HUDSONMSGOBJ::SETLASTREAD(int32_t user, int32_t num) {
  if (user < 0 || user > kMaxLastReadUser || board_ < 1 || board_ > kBoards) return;
  const std::string name = lastread_name();
  const int32_t off = user * static_cast<int32_t>(kLastReadSize);
  if (qzfile::EXTENDFILE(name, off + static_cast<int32_t>(kLastReadSize)) != 0) return;
  // The record goes back only when it was read whole.
  unsigned char buf[kLastReadSize];
  if (qzfile::SIZEFILE(name) < off + static_cast<int32_t>(kLastReadSize)) return;
  if (qzfile::LOADFILEPOS(name, buf, kLastReadSize, off) != 0) return;
  LASTREADTYPE rec = decode_lastread(buf);
  rec[static_cast<std::size_t>(board_ - 1)] = static_cast<uint16_t>(num);
  encode_lastread(rec, buf);
  qzfile::SAVEFILEPOS(name, buf, kLastReadSize, off);
}

}  // namespace norvo::qzmsghud
