// The Hudson message base object: binding, checking, creating, opening,
// walking one board, reading headers and texts, the lock, marking received
// and deleting.
#include "msgbase/qzmsghud.h"

#include "msgbase/recmerge.h"

#include <algorithm>
#include <new>

#include "helpers/iocode.h"
#include "helpers/qzstring.h"
#include "platform/platform.h"

namespace norvo::qzmsghud {

using namespace hudsonrec;
using qzfile::BLOCKFILE;

namespace {

// Indexed by FileId, as kRecSizes below is, so both tables must keep the order of that enum; an
// entry out of place would open a file under the wrong name or record size.
constexpr const char* kFileNames[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS",
                                      "MSGTXT.BBS"};
constexpr uint16_t kRecSizes[] = {kInfoSize, kIdxSize, kToIdxSize, kHdrSize, kTxtSize};

// Narrows the platform's int result so that it can stand beside the 16-bit HUD and I/O codes.
uint16_t io(int rc) { return static_cast<uint16_t>(rc); }

}  // namespace

HUDSONMSGOBJ::~HUDSONMSGOBJ() {
  // A lock still held is let go by CLOSEMSGBASE, which writes the counters first; its result is
  // lost here, so a caller that needs it closes the base itself.
  if (open_) CLOSEMSGBASE();
}

// The nothrow form of new gives an empty pointer instead of an exception when memory is short.
qzmsgabs::ABSMSGPTR make_hudson_msg_obj() { return qzmsgabs::ABSMSGPTR(new (std::nothrow) HUDSONMSGOBJ()); }

// ------------------------------------------------------------ binding
void HUDSONMSGOBJ::SETMSGPATH(std::string_view path) {
  // The path is a three-character board number followed by the directory: "007/mail/hud" gives
  // board 7 and directory "/mail/hud" plus a separator. Nothing is returned here; a bad path is
  // remembered in bind_error_, which OPENMSGBASE and CREATEMSGBASE hand back.
  bound_ = true;
  bind_error_ = HUD_OK;
  board_ = qzstring::STR2LONG(Text(path.substr(0, std::min<std::size_t>(3, path.size()))));
  std::string_view rest = path.size() > 3 ? path.substr(3) : std::string_view();
  // The board is tested first, so a path wrong in both ways reports HUD_BAD_BOARD.
  if (board_ < 1 || board_ > kBoards) bind_error_ = HUD_BAD_BOARD;
  else if (rest.size() > kMaxDirLen) bind_error_ = HUD_PATH_TOO_LONG;
  // An empty directory is the current one.
  dir_ = std::string(rest);
  // dir_ ends in a separator or is empty, because file names are simply appended to it.
  if (!dir_.empty() && !plat::is_sep(static_cast<unsigned char>(dir_.back()))) dir_ += plat::path_sep();
}

std::string HUDSONMSGOBJ::file_name(FileId f) const { return dir_ + kFileNames[f]; }

int HUDSONMSGOBJ::existing_files() const {
  int n = 0;
  for (int f = 0; f < F_COUNT; ++f) n += qzfile::FILEEXIST(file_name(static_cast<FileId>(f))) ? 1 : 0;
  return n;
}

// Only a size above zero counts as content. CREATEMSGBASE relies on this before it opens anything,
// and OPENMSGBASE uses it to tell a half-made base from a damaged one.
bool HUDSONMSGOBJ::files_hold_nothing() const {
  for (int f = 0; f < F_COUNT; ++f)
    if (qzfile::SIZEFILE(file_name(static_cast<FileId>(f))) > 0) return false;
  return true;
}

// -------------------------------------------------- check and creation
uint16_t HUDSONMSGOBJ::CHECK() {
  // One absent file is enough for CHECK_MISSING, even when the other four hold messages;
  // OPENMSGBASE separates the two cases with files_hold_nothing.
  if (existing_files() != F_COUNT) return CHECK_MISSING;
  int32_t info = qzfile::SIZEFILE(file_name(F_INFO));
  int32_t idx = qzfile::SIZEFILE(file_name(F_IDX));
  int32_t toidx = qzfile::SIZEFILE(file_name(F_TOIDX));
  int32_t hdr = qzfile::SIZEFILE(file_name(F_HDR));
  // The counter file is exactly one record long. An empty one, left by a creation that stopped
  // early, fails here.
  if (info != static_cast<int32_t>(kInfoSize)) return CHECK_SIZES_DIFFER;
  // Header, index and addressee files run in parallel, so they must hold the same number of
  // records. The divisions drop an incomplete record at the end of a file. The text file is not
  // compared, since a message takes a varying number of blocks.
  int32_t headers = hdr / static_cast<int32_t>(kHdrSize);
  if (idx / static_cast<int32_t>(kIdxSize) != headers || toidx / static_cast<int32_t>(kToIdxSize) != headers)
    return CHECK_SIZES_DIFFER;
  return CHECK_CONSISTENT;
}

// Also true for a base whose sizes disagree, so a true result does not mean that OPENMSGBASE will
// succeed.
bool HUDSONMSGOBJ::MSGBASEEXISTS() { return CHECK() != CHECK_MISSING; }

// Both limits are ignored. The first failure is the one returned, but the later steps still run so
// that whatever was opened gets closed.
uint16_t HUDSONMSGOBJ::CREATEMSGBASE(uint16_t, uint16_t) {
  if (bind_error_) return bind_error_;
  // A file of the base that holds bytes is never emptied; empty ones left by
  // a creation cut short are taken as they are.
  if (!files_hold_nothing()) return HUD_BASE_EXISTS;
  uint16_t rc = HUD_OK;
  if (!dir_.empty() && !qzfile::MAKEPATH(dir_)) rc = HUD_NO_DIRECTORY;
  std::array<BLOCKFILE, F_COUNT> made;
  // The counter record is written only after the five files have been opened or made. Until it is
  // there CHECK cannot report a consistent base, so an interrupted creation is recognised and
  // completed by the next OPENMSGBASE.
  for (FileId f : {F_IDX, F_TOIDX, F_HDR, F_TXT, F_INFO}) {
    made[f].name = file_name(f);
    made[f].mode = qzfile::MODE_RW_DENYNONE;
    uint16_t c = qzfile::file_open_create(made[f], kRecSizes[f]);
    if (c && !rc) rc = c;
  }
  if (made[F_INFO].is_open()) {
    // Written only into a file still empty: one that another program made
    // in the meantime keeps its counters.
    uint32_t bytes = 0;
    // The size is asked in bytes and not in records, so that even a part of a record counts as
    // content and is left alone.
    uint16_t c = io(plat::size(made[F_INFO].handle, bytes));
    if (!c && bytes == 0) {
      unsigned char buf[kInfoSize];
      encode_info(new_info(), buf);
      c = qzfile::SHWRITE(made[F_INFO], buf, 1) ? 0 : qzfile::QZFILEERROR;
    }
    if (c && !rc) rc = c;
  }
  for (BLOCKFILE& f : made) {
    if (!f.is_open()) continue;
    uint16_t c = qzfile::SHCLOSEFILE(f);
    if (c && !rc) rc = c;
  }
  return rc;
}

// ---------------------------------------------------- opening, closing
uint16_t HUDSONMSGOBJ::read_record(BLOCKFILE& f, unsigned char* buf) {
  // A read can succeed and still deliver nothing at the end of the file; that case becomes
  // IO_READ_PAST_END, so that 0 means a whole record is in buf.
  uint16_t got = 0;
  if (!qzfile::SHREAD(f, buf, 1, got)) return qzfile::QZFILEERROR;
  return got == 1 ? 0 : static_cast<uint16_t>(iocode::IO_READ_PAST_END);
}

uint16_t HUDSONMSGOBJ::write_record(BLOCKFILE& f, const unsigned char* buf) {
  return qzfile::SHWRITE(f, buf, 1) ? 0 : qzfile::QZFILEERROR;
}

uint16_t HUDSONMSGOBJ::read_info() {
  unsigned char buf[kInfoSize];
  // The seek is needed on each call, because the previous read or write left the file behind its
  // single record.
  uint16_t rc = qzfile::file_seek(files_[F_INFO], 0);
  if (!rc) rc = read_record(files_[F_INFO], buf);
  if (!rc && !decode_info(buf, sizeof buf, info_)) rc = iocode::IO_READ_PAST_END;
  return rc;
}

// Writes this object's copy over the record on disk. While the base is shared, that is right only
// under the lock, after LOCKMSGBASE has refreshed info_.
uint16_t HUDSONMSGOBJ::write_info() {
  unsigned char buf[kInfoSize];
  encode_info(info_, buf);
  uint16_t rc = qzfile::file_seek(files_[F_INFO], 0);
  if (!rc) rc = write_record(files_[F_INFO], buf);
  return rc;
}

// Goes on after a failed close so that no handle stays open, and leaves the first failure in the
// caller's variable. Files that were not opened are skipped, which lets OPENMSGBASE use it after a
// partial open.
void HUDSONMSGOBJ::close_files(uint16_t& first) {
  for (FileId f : {F_IDX, F_TOIDX, F_TXT, F_HDR, F_INFO}) {
    if (!files_[f].is_open()) continue;
    uint16_t c = qzfile::SHCLOSEFILE(files_[f]);
    if (c && !first) first = c;
  }
}

uint16_t HUDSONMSGOBJ::OPENMSGBASE() {
  if (!bound_) return HUD_BAD_BOARD;
  if (bind_error_) return bind_error_;
  if (open_) {
    // Open already: the counters are read afresh, unless this object holds
    // the lock and works on its own copy.
    if (locked_) return HUD_OK;
    // When the counters can no longer be read, the base is closed again instead of staying open
    // with old values.
    if (read_info() == 0) return HUD_OK;
    uint16_t ignored = 0;
    close_files(ignored);
    open_ = false;
    return HUD_INFO_UNREADABLE;
  }
  // Three cases follow: a consistent base is opened, one without any content is created first, and
  // anything else is refused.
  uint16_t check = CHECK();
  if (check != CHECK_CONSISTENT && files_hold_nothing()) {
    // No base, or one whose creation was cut short: made (or completed) anew.
    uint16_t rc = CREATEMSGBASE(100, 100);
    if (rc) return rc;
  } else if (check != CHECK_CONSISTENT) {
    // A base with only some of its files, or with sizes that do not agree,
    // is reported, never emptied.
    return HUD_INCONSISTENT;
  }
  // A failed open does not end the loop; the check after it closes whatever did open and returns
  // the code.
  uint16_t rc = HUD_OK;
  for (FileId f : {F_IDX, F_TOIDX, F_TXT, F_HDR, F_INFO}) {
    qzfile::SHASSIGN(files_[f], file_name(f));
    files_[f].mode = qzfile::MODE_RW_DENYNONE;
    if (!qzfile::SHRESET(files_[f], kRecSizes[f])) rc = qzfile::QZFILEERROR;
  }
  if (!rc && read_info() != 0) rc = HUD_INFO_UNREADABLE;
  if (rc) {
    uint16_t ignored = 0;
    close_files(ignored);
    return rc;
  }
  open_ = true;
  locked_ = false;
  hdr_valid_ = false;
  // A start of -1 marks the text window as empty. Without this, MSGTXTSTARTUP could serve blocks
  // read from a base opened earlier.
  win_text_start_ = -1;
  win_text_count_ = 0;
  return HUD_OK;
}

uint16_t HUDSONMSGOBJ::CLOSEMSGBASE() {
  if (!open_) return HUD_OK;
  uint16_t rc = HUD_OK;
  // The lock goes first, because UNLOCKMSGBASE still has to write the counters through the open
  // file. If closing fails too, the closing error is the one returned.
  if (locked_ && !UNLOCKMSGBASE()) rc = HUD_LOCK_FAILED;
  uint16_t first = HUD_OK;
  close_files(first);
  open_ = false;
  locked_ = false;
  hdr_valid_ = false;
  return first ? first : rc;
}

// ----------------------------------------------------------------- lock
bool HUDSONMSGOBJ::LOCKMSGBASE() {
  // Locks do not nest: a second call succeeds at once, and a single unlock releases it. An
  // operation that may run under its caller's lock must therefore note locked_ beforehand, as
  // DELETEMSG and WRITEMSG do.
  if (locked_) return true;
  if (!open_) return false;
  if (qzfile::SHLOCK(files_[F_INFO], kLockOffset, 1) != 0) return false;
  // Work on the counters as they are now, not as they were at the open.
  if (read_info() != 0) {
    qzfile::UNLOCKFILE(files_[F_INFO], kLockOffset, 1);
    return false;
  }
  locked_ = true;
  return true;
}

bool HUDSONMSGOBJ::UNLOCKMSGBASE() {
  if (!locked_) return true;
  // The counters are written before the lock is released, so that the next holder reads the new
  // values. locked_ is cleared even when one of the steps fails.
  bool written = write_info() == 0;
  bool released = qzfile::UNLOCKFILE(files_[F_INFO], kLockOffset, 1) == 0;
  locked_ = false;
  return written && released;
}

// Lets go without writing the counters. It serves the exits where they are already on disk or
// where the changes were taken back.
void HUDSONMSGOBJ::release_lock() {
  if (!locked_) return;
  qzfile::UNLOCKFILE(files_[F_INFO], kLockOffset, 1);
  locked_ = false;
}

// ------------------------------------------------------------- walking
uint16_t HUDSONMSGOBJ::SEEKMSGBASEPOS(uint16_t rec) {
  // A message has the same record number in these three files. The seeks are independent: one that
  // fails does not stop the others, and the first error is returned.
  uint16_t first = HUD_OK;
  for (FileId f : {F_IDX, F_TOIDX, F_HDR}) {
    uint16_t c = qzfile::file_seek(files_[f], rec);
    if (c && !first) first = c;
  }
  return first;
}

// Loads index entries from record win_first_ into window_. The clamp keeps n within the raw
// buffer, and win_count_ stays 0 unless the read succeeds, which the walks take as the end.
void HUDSONMSGOBJ::SEEKREAD(int32_t n) {
  if (n > kIndexWindow) n = kIndexWindow;
  if (n < 0) n = 0;
  win_count_ = 0;
  std::array<unsigned char, kIndexWindow * kIdxSize> raw;
  uint16_t got = 0;
  // A window that cannot be positioned holds nothing: entries read from
  // another place would stand for the wrong records.
  if (qzfile::file_seek(files_[F_IDX], win_first_) != 0 ||
      !qzfile::SHREAD(files_[F_IDX], raw.data(), static_cast<uint16_t>(n), got)) {
    error_ = HUD_INDEX_UNREADABLE;
    return;
  }
  if (got > n) got = static_cast<uint16_t>(n);
  for (uint16_t k = 0; k < got; ++k) decode_idx(raw.data() + k * kIdxSize, kIdxSize, window_[k]);
  win_count_ = got;
}

// Entries count from 1 within the window. The comparison is strict: with cur_num_ at 40, a forward
// walk accepts 41 and up, a backward walk 39 and down. Other boards and deleted entries are passed
// over.
bool HUDSONMSGOBJ::qualifies(int32_t entry, bool above) const {
  if (entry < 1 || entry > win_count_) return false;
  const MSGIDXTYPE& e = window_[static_cast<std::size_t>(entry - 1)];
  if (e.Board != board_ || e.MsgNum == kDeletedNum) return false;
  return above ? e.MsgNum > cur_num_ : e.MsgNum < cur_num_;
}

void HUDSONMSGOBJ::set_record_from_window() {
  // With win_first_ at 200 and win_cur_ at 3 the record is 202. A backward walk that ran out
  // leaves win_first_ and win_cur_ at 0, which would give -1, so the result is held at 0.
  int32_t rec = win_first_ + win_cur_ - 1;
  cur_rec_ = static_cast<uint16_t>(rec < 0 ? 0 : rec);
}

void HUDSONMSGOBJ::SEEKFIRST(int32_t num) {
  win_first_ = 0;
  win_count_ = 0;
  win_cur_ = 0;
  seek_over_ = false;
  SEEKREAD(kIndexWindow);
  // SEEKNEXT looks for a number above cur_num_, so starting one below lets num itself be found:
  // SEEKFIRST(5) stores 4 and accepts 5 or the next higher number met.
  cur_num_ = static_cast<uint16_t>(num - 1);
  SEEKNEXT();
}

// Walks the index in file order, not in order of numbers: an entry further on with a number at or
// below the current one is skipped.
void HUDSONMSGOBJ::SEEKNEXT() {
  for (;;) {
    ++win_cur_;
    if (win_cur_ > win_count_) {
      // The window moves on by the entries it really held, so a short read neither skips nor
      // repeats records.
      win_first_ += win_count_;
      SEEKREAD(kIndexWindow);
      win_cur_ = 1;
      // An empty window means the end of the index or a failed read. win_first_ then stands behind
      // the last entry read, from where SEEKPRIOR can step back.
      if (win_count_ == 0) {
        seek_over_ = true;
        break;
      }
    }
    if (qualifies(win_cur_, true)) {
      cur_num_ = window_[static_cast<std::size_t>(win_cur_ - 1)].MsgNum;
      break;
    }
  }
  set_record_from_window();
}

void HUDSONMSGOBJ::SEEKPRIOR() {
  seek_over_ = false;
  for (;;) {
    --win_cur_;
    if (win_cur_ < 1) {
      // Nothing lies before the first window. win_cur_ stays at 0, so the next forward step begins
      // with entry 1.
      if (win_first_ == 0) {
        seek_over_ = true;
      } else {
        // Near the start fewer than kIndexWindow entries lie before the window. Taking the smaller
        // count keeps win_first_ from going negative and makes the new window end just before the
        // old one.
        int32_t n = std::min(win_first_, kIndexWindow);
        win_first_ -= n;
        SEEKREAD(n);
        // Starts at the last entry of the earlier window. If that window could not be read this is
        // 0, which qualifies rejects, and the loop goes on to the window before it.
        win_cur_ = win_count_;
      }
    }
    if (seek_over_) break;
    if (qualifies(win_cur_, false)) {
      cur_num_ = window_[static_cast<std::size_t>(win_cur_ - 1)].MsgNum;
      break;
    }
  }
  set_record_from_window();
}

bool HUDSONMSGOBJ::SEEKFOUND() { return !seek_over_; }
uint32_t HUDSONMSGOBJ::GETMSGLOC() { return cur_rec_; }
// Only the position changes; the header in memory still belongs to the earlier record until
// MSGSTARTUP runs. REWRITEHDR compares hdr_rec_ with cur_rec_ for this reason.
void HUDSONMSGOBJ::SETMSGLOC(uint32_t loc) { cur_rec_ = static_cast<uint16_t>(loc); }

// -------------------------------------------------------------- header
void HUDSONMSGOBJ::MSGSTARTUP() {
  // Only the header file is read here; the other two are positioned by
  // every operation that writes them.
  error_ = qzfile::file_seek(files_[F_HDR], cur_rec_);
  // The header record has no field for points. They are cleared so that GETORIG and GETDEST do not
  // show those of an earlier message.
  orig_point_ = 0;
  dest_point_ = 0;
  if (error_) {
    hdr_valid_ = false;
    return;
  }
  unsigned char buf[kHdrSize];
  error_ = read_record(files_[F_HDR], buf);
  if (error_) {
    // The previous header stays in memory, but it is never written back
    // over this record.
    hdr_valid_ = false;
    return;
  }
  decode_hdr(buf, sizeof buf, hdr_);
  // The raw bytes are kept beside the decoded header. REWRITEHDR needs them to see which fields
  // were changed here and whether the record still holds the same message.
  std::copy(buf, buf + kHdrSize, hdr_read_);
  hdr_valid_ = true;
  hdr_rec_ = cur_rec_;
}

Text HUDSONMSGOBJ::GETFROM() { return pfield::get(hdr_.WhoFrom); }
Text HUDSONMSGOBJ::GETTO() { return pfield::get(hdr_.WhoTo); }
Text HUDSONMSGOBJ::GETSUBJ() { return pfield::get(hdr_.Subject); }
uint16_t HUDSONMSGOBJ::GETCOST() { return hdr_.Cost; }
Text HUDSONMSGOBJ::GETDATE() { return pfield::get(hdr_.PostDate); }
Text HUDSONMSGOBJ::GETTIME() { return pfield::get(hdr_.PostTime); }
int32_t HUDSONMSGOBJ::GETREFER() { return hdr_.PrevReply; }
int32_t HUDSONMSGOBJ::GETSEEALSO() { return hdr_.NextReply; }
int32_t HUDSONMSGOBJ::GETMSGNUM() { return hdr_.MsgNum; }
uint16_t HUDSONMSGOBJ::GETSUBAREA() { return hdr_.Board; }

void HUDSONMSGOBJ::GETORIG(qzmsgabs::ADDRTYPE& addr) {
  addr.Zone = hdr_.OrigZone;
  addr.Net = hdr_.OrigNet;
  addr.Node = hdr_.OrigNode;
  // The point comes from the object, not from the record: it is 0 after MSGSTARTUP and otherwise
  // what SETORIG stored.
  addr.Point = orig_point_;
}

void HUDSONMSGOBJ::GETDEST(qzmsgabs::ADDRTYPE& addr) {
  addr.Zone = hdr_.DestZone;
  addr.Net = hdr_.DestNet;
  addr.Node = hdr_.DestNode;
  addr.Point = dest_point_;
}

bool HUDSONMSGOBJ::ISDELETED() { return hdr_.MsgAttr & kAttrDeleted; }
bool HUDSONMSGOBJ::ISPRIV() { return hdr_.MsgAttr & kAttrPrivate; }
bool HUDSONMSGOBJ::ISRCVD() { return hdr_.MsgAttr & kAttrReceived; }
bool HUDSONMSGOBJ::ISLOCAL() { return hdr_.MsgAttr & kAttrLocal; }
bool HUDSONMSGOBJ::ISKILLSENT() { return hdr_.NetAttr & kNetKillSent; }
bool HUDSONMSGOBJ::ISSENT() { return hdr_.NetAttr & kNetSent; }
bool HUDSONMSGOBJ::ISFATTACH() { return hdr_.NetAttr & kNetFileAttach; }
bool HUDSONMSGOBJ::ISCRASH() { return hdr_.NetAttr & kNetCrash; }
bool HUDSONMSGOBJ::ISREQRCT() { return hdr_.NetAttr & kNetReqReceipt; }
bool HUDSONMSGOBJ::ISREQAUD() { return hdr_.NetAttr & kNetReqAudit; }
bool HUDSONMSGOBJ::ISRETRCT() { return hdr_.NetAttr & kNetRetReceipt; }
bool HUDSONMSGOBJ::ISFILEREQ() { return hdr_.NetAttr & kNetFileReq; }

// Sets or clears the given bits and leaves the others. Only the header in memory changes;
// REWRITEHDR or WRITEMSG takes it to disk.
void HUDSONMSGOBJ::SETMSGATTR(uint8_t bits, bool st) {
  hdr_.MsgAttr = static_cast<uint8_t>(st ? hdr_.MsgAttr | bits : hdr_.MsgAttr & ~bits);
}
void HUDSONMSGOBJ::SETNETATTR(uint8_t bits, bool st) {
  hdr_.NetAttr = static_cast<uint8_t>(st ? hdr_.NetAttr | bits : hdr_.NetAttr & ~bits);
}
// Once REWRITEHDR stores this flag, it also replaces the name in the addressee index by
// kReceivedMark.
void HUDSONMSGOBJ::SETRCVD(bool st) { SETMSGATTR(kAttrReceived, st); }

// ---------------------------------------------------------------- text
void HUDSONMSGOBJ::MSGTXTSTARTUP() {
  // Works from hdr_, so MSGSTARTUP must have run for the message. txt_blocks_ stays 0 until blocks
  // are at hand, so an early return leaves an empty text.
  LASTWRAPPED = false;
  txt_blocks_ = 0;
  txt_block_ = 1;
  txt_pos_ = 1;
  txt_first_ = 0;
  eom_ = false;
  // The block count comes from disk and is capped, so a larger value cannot lead past the text
  // buffer.
  uint16_t n = std::min<uint16_t>(hdr_.NumBlocks, kMaxTextBlocks);
  if (n == 0) return;
  // Texts follow one another in MSGTXT.BBS and a written block never
  // changes: blocks read ahead for the texts before serve this one too.
  const int32_t start = hdr_.StartBlock;
  // With a window of 40 blocks from block 100, a text of 5 blocks at 120 ends at 125, within 140,
  // so it is read from the window with txt_first_ at 20.
  if (win_text_start_ >= 0 && start >= win_text_start_ && start + n <= win_text_start_ + win_text_count_) {
    txt_first_ = start - win_text_start_;
    txt_blocks_ = n;
    return;
  }
  // The read below overwrites text_, so the old window is given up first; after a failure no later
  // call can take its blocks for valid.
  win_text_start_ = -1;
  win_text_count_ = 0;
  if (qzfile::file_seek(files_[F_TXT], hdr_.StartBlock) != 0) {
    error_ = HUD_TEXT_NO_SEEK;
    return;
  }
  uint16_t got = 0;
  // Asks for a whole window and not just n blocks, so that the messages stored behind this one can
  // often be shown without another read.
  if (!qzfile::SHREAD(files_[F_TXT], text_.data(), kTextWindow, got)) {
    error_ = qzfile::QZFILEERROR;
    return;
  }
  got = std::min<uint16_t>(got, kTextWindow);
  // A text cut short is reported, but the blocks that did arrive remain readable.
  if (got < n) error_ = HUD_TEXT_SHORT;
  win_text_start_ = start;
  win_text_count_ = got;
  txt_blocks_ = std::min<int32_t>(got, n);
}

// block counts from 1 within the current message; txt_first_ shifts it to the place of that
// message in the window.
uint8_t HUDSONMSGOBJ::block_len(int block) const {
  std::string_view t;
  decode_block(text_.data() + static_cast<std::size_t>(txt_first_ + block - 1) * kTxtSize, kTxtSize, t);
  return static_cast<uint8_t>(t.size());
}

uint8_t HUDSONMSGOBJ::char_at() const {
  // Byte 0 of a block is its length, so position 1 is the first character and needs no correction.
  // The caller must have checked inside() after NEXTCHAR.
  return text_[static_cast<std::size_t>(txt_first_ + txt_block_ - 1) * kTxtSize + static_cast<std::size_t>(txt_pos_)];
}

// Brings the position to a character that exists, or past the last block. It is a loop because
// blocks of length 0 may follow one another.
void HUDSONMSGOBJ::NEXTCHAR() {
  if (txt_pos_ < 1) txt_pos_ = 1;
  while (inside() && txt_pos_ > block_len(txt_block_)) {
    ++txt_block_;
    txt_pos_ = 1;
  }
}

uint8_t HUDSONMSGOBJ::GETCHAR() {
  NEXTCHAR();
  uint8_t ch = 0;
  if (inside()) {
    ch = char_at();
    ++txt_pos_;
  } else {
    // The end is noted only by a read behind the last character: the last one itself is returned
    // with EOM still false, and the next call returns 0 and sets it.
    eom_ = true;
  }
  return ch;
}

bool HUDSONMSGOBJ::EOM() { return eom_; }
bool HUDSONMSGOBJ::WASWRAP() { return LASTWRAPPED; }

// The block goes in the upper 16 bits and the position in the lower: block 2, position 10 gives
// 131082, which SETTXTPOS splits into the same pair.
int32_t HUDSONMSGOBJ::GETTXTPOS() { return txt_block_ * 65536 + txt_pos_; }

void HUDSONMSGOBJ::SETTXTPOS(int32_t pos) {
  uint32_t p = static_cast<uint32_t>(pos);
  txt_block_ = static_cast<int32_t>(p >> 16);
  txt_pos_ = static_cast<int32_t>(p & 0xFFFF);
}

// Returns the next line, up to a carriage return or max_len characters. A full line is broken
// behind its last blank: with a limit of 10, "hello brave world" gives "hello ", "brave " and
// "world".
Text HUDSONMSGOBJ::GETSTRING(uint16_t max_len) {
  std::size_t max = std::clamp<std::size_t>(max_len, 1, Text::kMax);
  NEXTCHAR();
  if (!inside()) eom_ = true;
  // After a wrapped line, one blank at the start of the next is dropped, as it only separated the
  // words at the break. After a carriage return a leading blank is kept as indentation.
  bool skip_blank = LASTWRAPPED;
  LASTWRAPPED = true;
  Text line;
  bool cr = false;
  std::size_t cut_len = 0;
  bool have_blank = false;
  int32_t cut_block = 0, cut_pos = 0;
  while (!cr && line.size() < max && inside()) {
    uint8_t ch = char_at();
    // The position moves on before the character is handled, so that cut_block and cut_pos below
    // name the character after the blank, even when that lies in the next block.
    ++txt_pos_;
    NEXTCHAR();
    switch (ch) {
      // These two bytes are left out and do not count toward the length of the line.
      case 10:
      case 141:
        break;
      case 13:
        cr = true;
        LASTWRAPPED = false;
        break;
      case ' ':
        if (line.empty() && skip_blank) {
          skip_blank = false;
          break;
        }
        line += ch;
        have_blank = true;
        cut_len = line.size();
        cut_block = txt_block_;
        cut_pos = txt_pos_;
        break;
      default:
        line += ch;
    }
  }
  if (cr) return line;
  // A last line without a carriage return is still delivered. EOM turns true here only when
  // nothing was collected; otherwise the next call reports it.
  if (!inside()) {
    if (line.empty()) eom_ = true;
    return line;
  }
  // The line is full.
  if (have_blank) {
    line = line.left(static_cast<int>(cut_len));
    txt_block_ = cut_block;
    txt_pos_ = cut_pos;
  }
  return line;
}

// ---------------------------------------------- marking and deleting
uint16_t HUDSONMSGOBJ::read_records(Records& r) {
  // One seek serves the three reads, each from its own file. A nonzero result means that r may be
  // only partly filled and must not be used.
  uint16_t rc = SEEKMSGBASEPOS(cur_rec_);
  if (!rc) rc = read_record(files_[F_HDR], r.hdr);
  if (!rc) rc = read_record(files_[F_TOIDX], r.to);
  if (!rc) rc = read_record(files_[F_IDX], r.idx);
  return rc;
}

// Returns how many records were written, 3 being complete. put_back takes this count and relies on
// the same order of steps, so the two lists must change together.
int HUDSONMSGOBJ::write_records(const Records& now) {
  const std::pair<FileId, const unsigned char*> steps[] = {{F_IDX, now.idx}, {F_TOIDX, now.to}, {F_HDR, now.hdr}};
  int done = 0;
  for (const auto& [f, bytes] : steps) {
    // Reading left the files one record further on, so the position is set again before the write.
    if (qzfile::file_seek(files_[f], cur_rec_) != 0 || write_record(files_[f], bytes) != 0) break;
    ++done;
  }
  return done;
}

void HUDSONMSGOBJ::put_back(const Records& old, int done) {
  const std::pair<FileId, const unsigned char*> steps[] = {{F_IDX, old.idx}, {F_TOIDX, old.to}, {F_HDR, old.hdr}};
  // Undoes the completed steps, last one first, so the index entry, which decides whether the
  // walks see the message, is restored last. Errors are ignored, as nothing further could be
  // tried.
  for (int k = done - 1; k >= 0; --k)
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
    error_ = HUD_NO_HEADER;
    return;
  }
  // The records are read again as they are on disk now: our change goes
  // into them, what another program changed meanwhile stays. A record that
  // holds another message now is not written.
  Records old, now;
  if ((error_ = read_records(old)) != 0) return;
  // The comparison is with the bytes MSGSTARTUP read, not with hdr_, since hdr_ may hold changes
  // made by the setters.
  if (!recmerge::same(old.hdr, hdr_read_, kIdentity)) {
    error_ = HUD_NO_HEADER;
    return;
  }
  unsigned char ours[kHdrSize];
  encode_hdr(hdr_, ours);
  // The merge starts from the record on disk and brings in the changes between hdr_read_ and ours.
  // A cost set here is stored while a reply link added by another program remains.
  std::copy(old.hdr, old.hdr + kHdrSize, now.hdr);
  recmerge::merge(hdr_read_, ours, now.hdr, kFields);
  MSGHDRTYPE merged;
  decode_hdr(now.hdr, sizeof now.hdr, merged);
  // The flags come from the merged record, so a deletion or receipt noted by another program also
  // shapes the two index entries.
  const bool deleted = merged.MsgAttr & kAttrDeleted, rcvd = merged.MsgAttr & kAttrReceived;
  // The addressee entry holds the deleted mark, the received mark or the name, in that order of
  // precedence. With a mark in place of the name, YOURSNEXT no longer finds the message by it.
  encode_toidx(deleted ? kDeletedMark : rcvd ? kReceivedMark : pfield::get(merged.WhoTo).view(), now.to);
  encode_idx({deleted ? kDeletedNum : merged.MsgNum, merged.Board}, now.idx);
  // The three records change together: a failed step puts back what was
  // written before it.
  const int done = write_records(now);
  if (done < 3) {
    put_back(old, done);
    error_ = qzfile::QZFILEERROR;
    return;
  }
  // What we hold is what the file holds.
  error_ = HUD_OK;
  // The merged record becomes the new starting point; a second REWRITEHDR then compares against it
  // and does not take the first change for a new one.
  hdr_ = merged;
  std::copy(now.hdr, now.hdr + kHdrSize, hdr_read_);
}

void HUDSONMSGOBJ::DELETEMSG() {
  // A lock taken by the caller stays in place on return, and the caller's unlock then writes the
  // counters.
  const bool held = locked_;
  if (!LOCKMSGBASE()) return;
  // Every exit releases a lock this operation took. The three records and
  // the counters change together or not at all: the index entry goes first
  // (it takes the message out of every walk), and a failed step puts back
  // what was written before it.
  auto release = [&] {
    if (!held) release_lock();
  };
  Records old, now;
  if (read_records(old) != 0) {
    release();
    return;
  }
  // A message we read is deleted only while its record still holds it.
  if (hdr_valid_ && hdr_rec_ == cur_rec_ && !recmerge::same(old.hdr, hdr_read_, kIdentity)) {
    error_ = HUD_NO_HEADER;
    release();
    return;
  }
  // The header is taken from disk, so changes made by the setters and not yet written are dropped,
  // not saved with the deletion.
  decode_hdr(old.hdr, sizeof old.hdr, hdr_);
  std::copy(old.hdr, old.hdr + kHdrSize, hdr_read_);
  hdr_valid_ = true;
  hdr_rec_ = cur_rec_;
  const MSGINFOTYPE before = info_;
  // A message already marked deleted was counted out before, so it must not lower the counters
  // twice. The test for zero keeps TotalMsgs from wrapping to 65535. HighMsg is untouched, so the
  // number is not given out again.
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
  if (done == 3 && (held || write_info() == 0)) {
    release();
    return;
  }
  // Also reached when the three records went out but the counters did not; done is then 3 and all
  // of them are restored.
  put_back(old, done);
  info_ = before;
  decode_hdr(old.hdr, sizeof old.hdr, hdr_);
  release();
}

// ---------------------------------------------------------- name search
void HUDSONMSGOBJ::YOURSFIRST(const Text& name, const Text& handle) {
  names_count_ = 0;
  names_first_ = 0;
  names_cur_ = 1;
  names_found_ = false;
  search_[0] = qzstring::UPPER(qzstring::STRIPBOTH(name, ' ')).left(static_cast<int>(kNameCap));
  search_[1] = qzstring::UPPER(qzstring::STRIPBOTH(handle, ' ')).left(static_cast<int>(kNameCap));
  YOURSNEXT();
}

void HUDSONMSGOBJ::YOURSNEXT() {
  // Steps off the previous hit, which would otherwise be found again.
  ++names_cur_;
  names_found_ = false;
  for (;;) {
    if (names_cur_ > names_count_) {
      // Moves on by the entries held. After the last record the read brings none, names_count_
      // becomes 0 and the search ends with names_found_ false.
      names_first_ += names_count_;
      names_cur_ = 1;
      uint16_t got = 0;
      if (qzfile::file_seek(files_[F_TOIDX], names_first_) != 0) {
        names_count_ = 0;
      } else if (!qzfile::SHREAD(files_[F_TOIDX], names_.data(), kNameWindow, got)) {
        error_ = HUD_INDEX_UNREADABLE;
        names_count_ = 0;
      } else {
        names_count_ = std::min<int32_t>(got, kNameWindow);
      }
    }
    if (names_count_ == 0) return;
    Text to = qzstring::UPPER(
        decode_toidx(names_.data() + static_cast<std::size_t>(names_cur_ - 1) * kToIdxSize, kToIdxSize));
    if (to == search_[0] || to == search_[1]) {
      // A name match is only a candidate; the header decides whether the message is still unread.
      // This moves cur_rec_ and replaces hdr_ even when the candidate is rejected. The board is
      // not compared, so a hit may lie on another board, which GETSUBAREA tells.
      cur_rec_ = static_cast<uint16_t>(names_first_ + names_cur_ - 1);
      MSGSTARTUP();
      if (hdr_valid_ && !ISRCVD()) {
        names_found_ = true;
        return;
      }
    }
    ++names_cur_;
  }
}

bool HUDSONMSGOBJ::YOURSFOUND() { return names_found_; }

// ------------------------------------------------------------ counters
int32_t HUDSONMSGOBJ::NUMBEROFMSGS() {
  // Reads the counter file by name, so it works on a bound base that is not open and does not
  // touch info_. A failed read counts as no messages.
  unsigned char buf[kInfoSize] = {};
  if (qzfile::LOADFILE(dir_ + "MsgInfo.Bbs", buf, kInfoSize) != 0) return 0;
  MSGINFOTYPE i;
  decode_info(buf, sizeof buf, i);
  return i.active(board_);
}

// The highest number of the whole base, as of the last time info_ was read or changed. For this
// board alone, GETHIGHACTIVEMSGNUM searches the index.
int32_t HUDSONMSGOBJ::GETHIGHMSGNUM() { return info_.HighMsg; }
uint16_t HUDSONMSGOBJ::GETLOWMSGNUM() { return info_.LowMsg; }
uint16_t HUDSONMSGOBJ::GETNUMACTIVE() { return info_.TotalMsgs; }

// Counts index records of the whole base, deleted ones included. An open base is asked through its
// handle, a closed one by file name, and the result is held at 65535.
uint16_t HUDSONMSGOBJ::MSGBASESIZE() {
  if (!bound_) return 0;
  int32_t records = 0;
  if (open_) {
    if (qzfile::file_size(files_[F_IDX], records) != 0) return 0;
  } else {
    int32_t bytes = qzfile::SIZEFILE(file_name(F_IDX));
    records = bytes < 0 ? 0 : bytes / static_cast<int32_t>(kIdxSize);
  }
  return static_cast<uint16_t>(std::min<int32_t>(records, 0xFFFF));
}

}  // namespace norvo::qzmsghud

namespace norvo::qzmsghud {

// While true, WRITEMSG flushes the files of the base after storing a message.
bool HUDSONFLUSHING = true;
// Directory of the last-read file; while empty, the directory of the base is used.
std::string HUDSONLAST;
// Directory of the ECHOMAIL.BBS and NETMAIL.BBS lists; while empty, the directory of the base is
// used.
std::string HUDSONECHO;

// ------------------------------------------------------------ composing
void HUDSONMSGOBJ::STARTNEWMSG() {
  // Must come before the setters and the text, since it clears both. The header is shared with
  // reading, so a message read before is given up, changes included. The mail type is kept from
  // before.
  wblock_ = 1;
  wfill_ = 0;
  // Clears what an earlier text left, as blocks are written at full size and the unused end of the
  // last one would carry it to disk.
  wtext_.fill(0);
  hdr_ = MSGHDRTYPE();
  // Keeps REWRITEHDR from writing the half-composed header over the record at cur_rec_; WRITEMSG
  // sets it again.
  hdr_valid_ = false;
  echo_ = false;
  pfield::put(hdr_.PostTime, "00:00");
  pfield::put(hdr_.PostDate, "00-00-00");
  pfield::put(hdr_.WhoTo, "* Blank *");
  pfield::put(hdr_.WhoFrom, "* Blank *");
  pfield::put(hdr_.Subject, "* Blank *");
  // An empty text counts as ended, so WRITEMSG adds no carriage return to it.
  last_cr_ = true;
}

void HUDSONMSGOBJ::SETFROM(const Text& name) { pfield::put(hdr_.WhoFrom, name.view()); }
void HUDSONMSGOBJ::SETTO(const Text& name) { pfield::put(hdr_.WhoTo, name.view()); }
void HUDSONMSGOBJ::SETSUBJ(const Text& subj) { pfield::put(hdr_.Subject, subj.view()); }
void HUDSONMSGOBJ::SETCOST(uint16_t cost) { hdr_.Cost = cost; }
void HUDSONMSGOBJ::SETREFER(int32_t num) { hdr_.PrevReply = static_cast<uint16_t>(num); }
void HUDSONMSGOBJ::SETSEEALSO(int32_t num) { hdr_.NextReply = static_cast<uint16_t>(num); }

void HUDSONMSGOBJ::SETDATE(const Text& date) {
  // Padding to 8 characters makes sure that positions 2 and 5 exist before the dashes are set:
  // "01/02/24" becomes "01-02-24".
  Text d = qzstring::PADLEFT(date, '0', 8);
  d.set(2, '-');
  d.set(5, '-');
  pfield::put(hdr_.PostDate, d.view());
}

void HUDSONMSGOBJ::SETTIME(const Text& time) {
  // The same for the time, with 5 characters and a colon at position 2: "09.05" becomes "09:05".
  Text t = qzstring::PADLEFT(time, '0', 5);
  t.set(2, ':');
  pfield::put(hdr_.PostTime, t.view());
}

void HUDSONMSGOBJ::SETORIG(const qzmsgabs::ADDRTYPE& addr) {
  hdr_.OrigZone = static_cast<uint8_t>(addr.Zone);
  hdr_.OrigNet = addr.Net;
  hdr_.OrigNode = addr.Node;
  orig_point_ = addr.Point;
  // The record has no room for a point, so netmail carries it as a control line in the text; point
  // 5 gives "FMPT 5" behind byte 1. SETMAILTYPE must therefore come before the addresses, and the
  // addresses before the text if the line is to stand at its top.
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
// Not yet a header bit: WRITEMSG turns it into the pending bit for echo or net mail, depending on
// the mail type.
void HUDSONMSGOBJ::SETECHO(bool st) { echo_ = st; }
bool HUDSONMSGOBJ::ISECHOED() { return echo_; }
void HUDSONMSGOBJ::SETMAILTYPE(qzmsgabs::MSGMAILTYPE mt) { mail_type_ = mt; }

void HUDSONMSGOBJ::DOCHAR(uint8_t ch) {
  // Once the last block is full, further characters are dropped without a report.
  if (wblock_ >= kMaxTextBlocks && wfill_ >= static_cast<int32_t>(kBlockText)) return;  // full
  if (wfill_ >= static_cast<int32_t>(kBlockText)) {
    // A block gets its length byte when the next one is begun; WRITEMSG fills in that of the last
    // block.
    wtext_[static_cast<std::size_t>(wblock_ - 1) * kTxtSize] = static_cast<unsigned char>(kBlockText);
    ++wblock_;
    wfill_ = 0;
  }
  // The skipped bytes 10 and 141 leave the flag alone, so a text ending in a carriage return and a
  // line feed still counts as ended.
  if (ch == 13) last_cr_ = true;
  else if (ch != 10 && ch != 141) last_cr_ = false;
  // Raised before the store, because byte 0 of the block is kept for the length.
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
  uint16_t first = HUD_OK;
  for (FileId f : {F_IDX, F_TOIDX, F_TXT, F_HDR}) {
    int32_t n = 0;
    uint16_t c = qzfile::file_size(files_[f], n);
    // Records count from 0, so seeking to the number of records places the next write behind the
    // last one.
    if (!c) c = qzfile::file_seek(files_[f], n);
    if (c && !first) first = c;
  }
  return first;
}

// Appends the composed message: the text first, then the header, the
// addressee and last the index entry that makes it visible. A failed step
// cuts every file back to its old end, so no part of the message stays.
void HUDSONMSGOBJ::cut_back() {
  // Uses the sizes append_message recorded, so it is valid only after that method has read them.
  // The index is cut first, which hides the message before its other parts go.
  for (FileId f : {F_IDX, F_TOIDX, F_HDR, F_TXT})
    if (qzfile::file_seek(files_[f], old_ends_[f]) == 0) qzfile::file_truncate(files_[f]);
}

uint16_t HUDSONMSGOBJ::append_message(uint16_t& new_rec) {
  int32_t* old = old_ends_;
  // The sizes must be read and the records appended under the lock; otherwise another program
  // following the same lock could append in between, and cut_back would remove its message.
  for (FileId f : {F_IDX, F_TOIDX, F_TXT, F_HDR}) {
    uint16_t c = qzfile::file_size(files_[f], old[f]);
    if (c) return c;
  }
  // StartBlock and the record number are 16-bit fields. Both limits are tested before anything is
  // written, so a refusal needs no cutting back.
  if (old[F_TXT] > 65280) return HUD_TEXT_FULL;
  if (old[F_HDR] >= 0xFFFF) return HUD_NUMBERS_FULL;
  // With 300 blocks in the file, the new text starts at block 300.
  hdr_.StartBlock = static_cast<uint16_t>(old[F_TXT]);
  new_rec = static_cast<uint16_t>(old[F_HDR]);
  unsigned char hdr[kHdrSize], to[kToIdxSize], idx[kIdxSize];
  encode_hdr(hdr_, hdr);
  encode_toidx(pfield::get(hdr_.WhoTo).view(), to);
  encode_idx({hdr_.MsgNum, hdr_.Board}, idx);
  uint16_t rc = SEEKEND();
  if (!rc) rc = qzfile::SHWRITE(files_[F_TXT], wtext_.data(), hdr_.NumBlocks) ? 0 : qzfile::QZFILEERROR;
  if (!rc) rc = write_record(files_[F_HDR], hdr);
  if (!rc) rc = write_record(files_[F_TOIDX], to);
  if (!rc) rc = write_record(files_[F_IDX], idx);
  if (rc) cut_back();
  return rc;
}

uint16_t HUDSONMSGOBJ::WRITEMSG() {
  if (!open_) return iocode::IO_FILE_NOT_OPEN;
  // Done before the block count is taken, since the added character may begin a new block.
  if (!last_cr_) DOCHAR(13);
  hdr_.NumBlocks = static_cast<uint16_t>(wblock_);
  // The last block was not followed by another, so DOCHAR has not written its length yet.
  wtext_[static_cast<std::size_t>(wblock_ - 1) * kTxtSize] = static_cast<unsigned char>(wfill_);
  // Clears the mail bits that do not belong to this type, which the header may have kept from
  // earlier settings, and sets the pending bit from echo_.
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
  if (took && !LOCKMSGBASE()) return HUD_LOCK_FAILED;
  // Every exit below releases a lock taken here; counters raised for a
  // message that did not go out are put back.
  const MSGINFOTYPE before = info_;
  uint16_t rc = HUD_OK;
  // With HighMsg at 65533 the message gets 65534, the last usable number; at 65534 the base is
  // full.
  if (info_.HighMsg >= kDeletedNum - 1) rc = HUD_NUMBERS_FULL;  // 65535 marks deleted entries
  uint16_t new_rec = 0;
  if (!rc) {
    ++info_.HighMsg;
    hdr_.MsgNum = info_.HighMsg;
    if (info_.TotalMsgs < 0xFFFF) ++info_.TotalMsgs;
    info_.add_active(board_, +1);
    rc = append_message(new_rec);
  }
  // The counters go out with the message (unless the caller holds the
  // lock and writes them when it lets go); when they cannot, the message
  // is taken out again.
  if (!rc && took) {
    // Written while the lock is held, so that the next program to take it sees the raised HighMsg
    // and does not give out the same number.
    rc = write_info();
    if (rc) cut_back();
  }
  if (rc) {
    info_ = before;
    if (took) release_lock();
    return rc;
  }
  // The lists for the mail programs receive the record number, not the message number. Their
  // result does not affect rc, as the message itself is already stored.
  if (echo_ && mail_type_ == qzmsgabs::MAILTYPE_ECHO) WRITEMAILIDX("ECHOMAIL.BBS", new_rec);
  if (echo_ && mail_type_ == qzmsgabs::MAILTYPE_NET) WRITEMAILIDX("NETMAIL.BBS", new_rec);
  if (took) {
    // UNLOCKMSGBASE is not used, because the counters are already on disk. HUD_LOCK_FAILED from
    // this point means that the message was stored but the lock was not released properly.
    locked_ = false;
    if (qzfile::UNLOCKFILE(files_[F_INFO], kLockOffset, 1) != 0) rc = HUD_LOCK_FAILED;
  }
  if (HUDSONFLUSHING)
    for (BLOCKFILE& f : files_) qzfile::FLUSHFILE(f);
  // The object now stands on the new message as if it had been read, so REWRITEHDR can change it
  // without a MSGSTARTUP first.
  cur_rec_ = new_rec;
  hdr_valid_ = true;
  hdr_rec_ = new_rec;
  encode_hdr(hdr_, hdr_read_);
  return rc;
}

uint16_t HUDSONMSGOBJ::WRITEMAILIDX(std::string_view name, uint16_t rec) {
  std::string dir = HUDSONECHO.empty() ? dir_ : HUDSONECHO;
  if (!dir.empty() && !plat::is_sep(static_cast<unsigned char>(dir.back()))) dir += plat::path_sep();
  BLOCKFILE f;
  f.name = dir + std::string(name);
  f.mode = qzfile::MODE_RW_DENYNONE;
  // An existing list is opened and extended, so entries still waiting in it are kept; it is
  // created only when absent.
  uint16_t rc = qzfile::FILEEXIST(f.name) ? (qzfile::SHRESET(f, kMailIdxSize) ? 0 : qzfile::QZFILEERROR)
                                          : qzfile::file_open_create(f, kMailIdxSize);
  int32_t n = 0;
  if (!rc) rc = qzfile::file_size(f, n);
  if (!rc) rc = qzfile::file_seek(f, n);
  unsigned char buf[kMailIdxSize];
  encode_mailidx(rec, buf);
  if (!rc) rc = write_record(f, buf);
  // The file is closed after a failure too, and a closing error is returned only when nothing
  // failed before it.
  if (f.is_open()) {
    uint16_t c = qzfile::SHCLOSEFILE(f);
    if (!rc) rc = c;
  }
  return rc;
}

// ----------------------------------------------------------- last read
std::string HUDSONMSGOBJ::lastread_name() const {
  std::string dir = HUDSONLAST.empty() ? dir_ : HUDSONLAST;
  if (!dir.empty() && !plat::is_sep(static_cast<unsigned char>(dir.back()))) dir += plat::path_sep();
  return dir + "LastRead.Bbs";
}

void HUDSONMSGOBJ::GETALLLASTREAD(int32_t user, LASTREADTYPE& rec) {
  // The record is cleared first, so an unknown user, a file too short or a failed read gives 0 for
  // the boards.
  rec.fill(0);
  if (user < 0 || user > kMaxLastReadUser) return;
  const std::string name = lastread_name();
  // Users have records of fixed size one after another, so user 3 starts at three times
  // kLastReadSize.
  const int32_t off = user * static_cast<int32_t>(kLastReadSize);
  if (qzfile::SIZEFILE(name) < off + static_cast<int32_t>(kLastReadSize)) return;
  unsigned char buf[kLastReadSize];
  if (qzfile::LOADFILEPOS(name, buf, kLastReadSize, off) != 0) return;
  decode_lastread(buf, sizeof buf, rec);
}

int32_t HUDSONMSGOBJ::GETLASTREAD(int32_t user) {
  LASTREADTYPE rec;
  GETALLLASTREAD(user, rec);
  return (board_ >= 1 && board_ <= kBoards) ? rec[static_cast<std::size_t>(board_ - 1)] : 0;
}

void HUDSONMSGOBJ::SETLASTREAD(int32_t user, int32_t num) {
  // Both values are checked, since the user fixes the place in the file and the board the place in
  // the record.
  if (user < 0 || user > kMaxLastReadUser || board_ < 1 || board_ > kBoards) return;
  const std::string name = lastread_name();
  const int32_t off = user * static_cast<int32_t>(kLastReadSize);
  // A user without a record yet gets one by lengthening the file, so that the read below finds a
  // whole record.
  if (qzfile::EXTENDFILE(name, off + static_cast<int32_t>(kLastReadSize)) != 0) return;
  // The record goes back only when it was read whole.
  unsigned char buf[kLastReadSize];
  if (qzfile::SIZEFILE(name) < off + static_cast<int32_t>(kLastReadSize)) return;
  if (qzfile::LOADFILEPOS(name, buf, kLastReadSize, off) != 0) return;
  LASTREADTYPE rec;
  decode_lastread(buf, sizeof buf, rec);
  // Only this board's entry changes; the rest of the record is written back as read, which keeps
  // the user's marks on other boards.
  rec[static_cast<std::size_t>(board_ - 1)] = static_cast<uint16_t>(num);
  encode_lastread(rec, buf);
  qzfile::SAVEFILEPOS(name, buf, kLastReadSize, off);
}

void HUDSONMSGOBJ::GETHIGHEST(LASTREADTYPE& rec) {
  rec.fill(0);
  BLOCKFILE f;
  // Opens the index a second time, for reading only, so it works without OPENMSGBASE and leaves
  // the position and window of a walk alone.
  f.name = dir_ + "MsgIdx.Bbs";
  f.mode = qzfile::MODE_READ_DENYNONE;
  if (!qzfile::SHRESET(f, kIdxSize)) return;
  std::array<unsigned char, kIndexWindow * kIdxSize> raw;
  for (;;) {
    uint16_t got = 0;
    if (!qzfile::SHREAD(f, raw.data(), kIndexWindow, got) || got == 0) break;
    for (uint16_t k = 0; k < got && k < kIndexWindow; ++k) {
      MSGIDXTYPE e;
      decode_idx(raw.data() + k * kIdxSize, kIdxSize, e);
      // Deleted entries carry 65535 and would win as the highest number; a board out of range
      // would index outside rec.
      if (e.MsgNum == kDeletedNum || e.Board < 1 || e.Board > kBoards) continue;
      // Board 3 is kept in rec[2]: entries 10, 65535 and 12 on that board leave 12 there.
      uint16_t& hi = rec[e.Board - 1u];
      if (e.MsgNum > hi) hi = e.MsgNum;
    }
  }
  qzfile::SHCLOSEFILE(f);
}

int32_t HUDSONMSGOBJ::GETHIGHACTIVEMSGNUM() {
  LASTREADTYPE rec;
  // Reads the whole index on each call, so a caller in a loop should keep the result. It gives 0
  // when the board holds no active message.
  GETHIGHEST(rec);
  return (board_ >= 1 && board_ <= kBoards) ? rec[static_cast<std::size_t>(board_ - 1)] : 0;
}

}  // namespace norvo::qzmsghud
