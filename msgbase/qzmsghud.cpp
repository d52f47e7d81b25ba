// The Hudson message base object, its reading side: binding, checking,
// opening, walking one board, reading headers and texts, the search for a
// user's mail, the counters. msgbase/qzmsghud_write.cpp holds the writing
// side.
#include "msgbase/qzmsghud.h"

#include <algorithm>
#include <new>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/qzstring.h"
#include "msgbase/msgtext.h"
#include "msgbase/numdir.h"
#include "msgbase/qzmsghud_impl.h"
#include "platform/platform.h"
#include "platform/profile.h"

namespace norvo::qzmsghud {

using namespace hudsonrec;
using namespace detail;
using qzfile::BlockFile;

namespace {

// Indexed by FileId in file_name, so the order of these names has to follow that enumeration.
constexpr const char* kFileNames[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS",
                                      "MSGTXT.BBS"};

}  // namespace

// A base left open is closed here, which also gives back a lock still held. The result of that
// close is lost, so a caller who needs it calls CLOSEMSGBASE first.
HUDSONMSGOBJ::~HUDSONMSGOBJ() {
  if (open_) CLOSEMSGBASE();
}

// When the object cannot be allocated the pointer comes back empty instead of an exception being
// thrown, so the caller has to test it.
qzmsgabs::ABSMSGPTR make_hudson_msg_obj() { return qzmsgabs::ABSMSGPTR(new (std::nothrow) HUDSONMSGOBJ()); }

// ------------------------------------------------------------ binding
void HUDSONMSGOBJ::SETMSGPATH(std::string_view path) {
  bound_ = true;
  const numdir::NumberedDir bound = numdir::split(path, 3, kBoards, kMaxDirLen);
  board_ = bound.number;
  // A binding error is kept, not returned: OPENMSGBASE reports it. A bad board number wins over a
  // directory that is too long.
  bind_error_ = !bound.number_ok ? kHudBadBoard : !bound.dir_ok ? kHudPathTooLong : kHudOk;
  // An empty directory is the current one.
  dir_ = bound.dir;
}

// A new base gets its files spelt as the programs that share it look for
// them (on Linux in lower case); existing ones are found in any case.
std::string HUDSONMSGOBJ::file_name(FileId f) const {
  return plat::created_name(dir_ + kFileNames[f], plat::NameCase::Lower);
}

int HUDSONMSGOBJ::existing_files() const {
  int n = 0;
  for (int f = 0; f < kFileCount; ++f) n += qzfile::FILEEXIST(file_name(static_cast<FileId>(f))) ? 1 : 0;
  return n;
}

// A size of zero or below counts as nothing, while a single byte in one file is enough to keep
// OPENMSGBASE from creating a base over it.
bool HUDSONMSGOBJ::files_hold_nothing() const {
  for (int f = 0; f < kFileCount; ++f)
    if (qzfile::SIZEFILE(file_name(static_cast<FileId>(f))) > 0) return false;
  return true;
}

// ---------------------------------------------------------------- check
uint16_t HUDSONMSGOBJ::CHECK() {
  // Completeness is tested before the sizes, so that a missing file is told apart from files that
  // disagree.
  if (existing_files() != kFileCount) return kCheckMissing;
  int32_t info = qzfile::SIZEFILE(file_name(kInfoFile));
  int32_t idx = qzfile::SIZEFILE(file_name(kIdxFile));
  int32_t toidx = qzfile::SIZEFILE(file_name(kToIdxFile));
  int32_t hdr = qzfile::SIZEFILE(file_name(kHdrFile));
  if (info != static_cast<int32_t>(kInfoSize)) return kCheckSizesDiffer;
  // Whole records are compared, not bytes: a header file with 10 records and a few stray bytes
  // behind them counts as 10 and agrees with two indexes of 10 entries. The text file takes no
  // part, since its blocks do not stand one to a message.
  int32_t headers = hdr / static_cast<int32_t>(kHdrSize);
  if (idx / static_cast<int32_t>(kIdxSize) != headers || toidx / static_cast<int32_t>(kToIdxSize) != headers)
    return kCheckSizesDiffer;
  return kCheckConsistent;
}

bool HUDSONMSGOBJ::MSGBASEEXISTS() { return CHECK() != kCheckMissing; }

// The sizes disagree for a moment while another program that takes the lock
// appends a message (one file grown, the next not yet): they are looked at
// again under the lock, once that writer is done. Sizes that still disagree
// there, or a lock that cannot be had, stand as found.
uint16_t HUDSONMSGOBJ::check_under_lock() {
  // A handle of its own is used because OPENMSGBASE comes here before it has opened files_.
  BlockFile info;
  qzfile::SHASSIGN(info, file_name(kInfoFile));
  info.mode = qzfile::kModeRwDenyNone;
  if (!qzfile::SHRESET(info, kInfoSize)) return kCheckSizesDiffer;
  uint16_t check = kCheckSizesDiffer;
  if (qzfile::SHLOCK(info, kLockOffset, 1) == 0) {
    check = CHECK();
    qzfile::UNLOCKFILE(info, kLockOffset, 1);
  }
  qzfile::SHCLOSEFILE(info);
  return check;
}

// ---------------------------------------------------- opening, closing
uint16_t HUDSONMSGOBJ::read_record(BlockFile& f, unsigned char* buf) {
  // A read that succeeds but brings no record is turned into kIoReadPastEnd, so callers need to
  // test just the returned code.
  uint16_t got = 0;
  if (!qzfile::SHREAD(f, buf, 1, got)) return qzfile::QZFILEERROR;
  return got == 1 ? 0 : static_cast<uint16_t>(iocode::kIoReadPastEnd);
}

// The counters in info_ are replaced after the whole record has been read; on failure the previous
// ones stay.
uint16_t HUDSONMSGOBJ::read_info() {
  unsigned char buf[kInfoSize];
  uint16_t rc = qzfile::file_seek(files_[kInfoFile], 0);
  if (!rc) rc = read_record(files_[kInfoFile], buf);
  if (!rc) info_ = decode_info(buf);
  return rc;
}

// Files that are not open are skipped, so this also cleans up after an opening that got only part
// of the way. A failure does not stop the loop, and first keeps the earliest code, so the caller
// must set it to 0 beforehand.
void HUDSONMSGOBJ::close_files(uint16_t& first) {
  for (FileId f : {kIdxFile, kToIdxFile, kTxtFile, kHdrFile, kInfoFile}) {
    if (!files_[f].is_open()) continue;
    uint16_t c = qzfile::SHCLOSEFILE(files_[f]);
    if (c && !first) first = c;
  }
}

uint16_t HUDSONMSGOBJ::OPENMSGBASE() {
  if (!bound_) return kHudBadBoard;
  if (bind_error_) return bind_error_;
  if (open_) {
    // Open already: the counters are read afresh, unless this object holds
    // the lock and works on its own copy.
    if (locked_) return kHudOk;
    // The files stay open when the counters can be read. If they cannot, the base is closed and
    // the caller learns of the failed read, not of a close that may fail after it.
    if (read_info() == 0) return kHudOk;
    uint16_t ignored = 0;
    close_files(ignored);
    open_ = false;
    return kHudInfoUnreadable;
  }
  uint16_t check = CHECK();
  if (check == kCheckSizesDiffer) check = check_under_lock();
  if (check != kCheckConsistent && files_hold_nothing()) {
    // No base, or one whose creation was cut short: made (or completed) anew.
    uint16_t rc = CREATEMSGBASE(100, 100);
    if (rc) return rc;
  } else if (check != kCheckConsistent) {
    // A base with only some of its files, or with sizes that do not agree,
    // is reported, never emptied.
    return kHudInconsistent;
  }
  uint16_t rc = kHudOk;
  // The loop goes on after a failed open, and close_files then closes those that did open. Each
  // file is opened with its own record size, which makes the later seeks and reads count in
  // records instead of bytes.
  for (FileId f : {kIdxFile, kToIdxFile, kTxtFile, kHdrFile, kInfoFile}) {
    qzfile::SHASSIGN(files_[f], file_name(f));
    files_[f].mode = qzfile::kModeRwDenyNone;
    if (!qzfile::SHRESET(files_[f], kRecSizes[f])) rc = qzfile::QZFILEERROR;
  }
  if (!rc && read_info() != 0) rc = kHudInfoUnreadable;
  if (rc) {
    uint16_t ignored = 0;
    close_files(ignored);
    return rc;
  }
  open_ = true;
  locked_ = false;
  // No header is loaded until MSGSTARTUP, and a text window start of -1 marks the window as empty,
  // so that no block from an earlier opening is taken for one of this base.
  hdr_valid_ = false;
  win_text_start_ = -1;
  win_text_count_ = 0;
  return kHudOk;
}

uint16_t HUDSONMSGOBJ::CLOSEMSGBASE() {
  if (!open_) return kHudOk;
  uint16_t rc = kHudOk;
  // The lock is given back while the files are still open. A failure to do so is returned unless
  // closing a file fails too, in which case the close error takes its place.
  if (locked_ && !UNLOCKMSGBASE()) rc = kHudLockFailed;
  uint16_t first = kHudOk;
  close_files(first);
  open_ = false;
  locked_ = false;
  hdr_valid_ = false;
  return first ? first : rc;
}

// ------------------------------------------------------------- walking
uint16_t HUDSONMSGOBJ::SEEKMSGBASEPOS(uint16_t rec) {
  // These three files hold one record per message at the same index, so one number positions them
  // all. The remaining files are still positioned after a failure, and the first error is
  // returned. The text file is left out because its blocks are found through StartBlock.
  uint16_t first = kHudOk;
  for (FileId f : {kIdxFile, kToIdxFile, kHdrFile}) {
    uint16_t c = qzfile::file_seek(files_[f], rec);
    if (c && !first) first = c;
  }
  return first;
}

void HUDSONMSGOBJ::SEEKREAD(int32_t n) {
  if (n > kIndexWindow) n = kIndexWindow;
  if (n < 0) n = 0;
  // Emptied before the read, so that a failure leaves a window without entries, which SEEKNEXT
  // takes as the end of the index.
  win_count_ = 0;
  std::array<unsigned char, kIndexWindow * kIdxSize> raw;
  uint16_t got = 0;
  // A window that cannot be positioned holds nothing: entries read from
  // another place would stand for the wrong records.
  if (qzfile::file_seek(files_[kIdxFile], win_first_) != 0 ||
      !qzfile::SHREAD(files_[kIdxFile], raw.data(), static_cast<uint16_t>(n), got)) {
    error_ = kHudIndexUnreadable;
    return;
  }
  if (got > n) got = static_cast<uint16_t>(n);
  bytes::ByteReader entries(raw);
  for (uint16_t k = 0; k < got; ++k) window_[k] = decode_idx(entries.record_at<kIdxSize>(k * kIdxSize));
  win_count_ = got;
}

// The entry counts from 1 within the window. The comparison with cur_num_ is strict, so the
// current message does not find itself again. With cur_num_ 7, an entry numbered 7 fails in both
// directions, 8 qualifies upwards and 6 downwards.
bool HUDSONMSGOBJ::qualifies(int32_t entry, bool above) const {
  if (entry < 1 || entry > win_count_) return false;
  const MsgIdxRecord& e = window_[static_cast<std::size_t>(entry - 1)];
  if (e.Board != board_ || e.MsgNum == kDeletedNum) return false;
  return above ? e.MsgNum > cur_num_ : e.MsgNum < cur_num_;
}

void HUDSONMSGOBJ::set_record_from_window() {
  // With win_first_ 200 and win_cur_ 3 the record is 202. A walk that ran off the front has both
  // at 0, which gives -1 and is held at record 0; one that ran off the end stands one record
  // behind the last.
  int32_t rec = win_first_ + win_cur_ - 1;
  cur_rec_ = static_cast<uint16_t>(rec < 0 ? 0 : rec);
}

void HUDSONMSGOBJ::SEEKFIRST(int32_t num) {
  win_first_ = 0;
  win_count_ = 0;
  win_cur_ = 0;
  seek_over_ = false;
  SEEKREAD(kIndexWindow);
  // One less than the number asked for, because SEEKNEXT looks for a number strictly above
  // cur_num_: a start at 5 sets 4, so message 5 itself can be found.
  cur_num_ = static_cast<uint16_t>(num - 1);
  SEEKNEXT();
}

// Goes through the index in file order and accepts the next entry of this board whose number is
// above the current one. When none is left, cur_num_ keeps the last number found, so a following
// SEEKPRIOR looks below that message.
void HUDSONMSGOBJ::SEEKNEXT() {
  for (;;) {
    ++win_cur_;
    if (win_cur_ > win_count_) {
      // Advances by the entries really read, not by the window size, so a short read skips no
      // record.
      win_first_ += win_count_;
      SEEKREAD(kIndexWindow);
      win_cur_ = 1;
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
      if (win_first_ == 0) {
        seek_over_ = true;
      } else {
        // Steps back a full window or whatever is left before this one. With 40 entries in front
        // and a window larger than that, n is 40 and reading starts at record 0, so no entry
        // already walked is read twice.
        int32_t n = std::min(win_first_, kIndexWindow);
        win_first_ -= n;
        SEEKREAD(n);
        // If the read brought nothing the cursor is 0, which qualifies refuses, and the next round
        // steps further back. As win_first_ shrinks each time, the loop still ends at record 0.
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
// Moves just the record number: the header in memory and the walk's window stay where they were,
// and MSGSTARTUP has to follow before the getters describe this record.
void HUDSONMSGOBJ::SETMSGLOC(uint32_t loc) { cur_rec_ = static_cast<uint16_t>(loc); }

// -------------------------------------------------------------- header
void HUDSONMSGOBJ::MSGSTARTUP() {
  // Only the header file is read here; the other two are positioned by
  // every operation that writes them. A walk that moves on takes the
  // header from records read ahead; any other read reads the file.
  orig_point_ = 0;
  // The points have no field in the header record; GETORIG and GETDEST hand out these two values,
  // which must not carry over from the message before.
  dest_point_ = 0;
  joined_ = false;
  error_ = 0;
  const int32_t rec = cur_rec_;
  // With records 10 to 17 in memory and 12 read last, record 14 comes from memory, while 12 again,
  // or 11, is read from the file. Asking for the same record twice therefore shows what has
  // changed on disk since.
  if (!(rec > hwin_last_ && rec >= hwin_first_ && rec < hwin_first_ + hwin_count_)) {
    hwin_count_ = 0;
    hwin_first_ = rec;
    hwin_.resize(static_cast<std::size_t>(kHdrWindow) * kHdrSize);
    uint16_t got = 0;
    error_ = qzfile::file_seek(files_[kHdrFile], rec);
    if (!error_ && !qzfile::SHREAD(files_[kHdrFile], hwin_.data(), kHdrWindow, got)) error_ = qzfile::QZFILEERROR;
    hwin_count_ = got;
    // A position at or behind the end of the file reads without error but yields no record, so it
    // is made an error here.
    if (!error_ && got == 0) error_ = iocode::kIoReadPastEnd;
  }
  hwin_last_ = rec;
  if (error_) {
    // The previous header stays in memory, but it is never written back
    // over this record, and no text is read for it.
    hdr_valid_ = false;
    return;
  }
  const unsigned char* buf = hwin_.data() + static_cast<std::size_t>(rec - hwin_first_) * kHdrSize;
  hdr_ = decode_hdr(bytes::Record<kHdrSize>(buf, kHdrSize));
  // The undecoded bytes are kept beside the decoded header, as they stood when it was read.
  std::copy(buf, buf + kHdrSize, hdr_read_);
  hdr_valid_ = true;
  // Ties the header to its record, since cur_rec_ can move on through a walk or SETMSGLOC while
  // hdr_ still holds this message.
  hdr_rec_ = cur_rec_;
}

// This and the following getters answer from hdr_ without touching a file. They describe the
// message of the last successful MSGSTARTUP, not the record a later SEEKNEXT or SEEKPRIOR has
// moved to.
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
  addr.Point = orig_point_;
}

void HUDSONMSGOBJ::GETDEST(qzmsgabs::ADDRTYPE& addr) {
  addr.Zone = hdr_.DestZone;
  addr.Net = hdr_.DestNet;
  addr.Node = hdr_.DestNode;
  addr.Point = dest_point_;
}

// The flags lie in two separate fields, MsgAttr and NetAttr; a mask of one group has no meaning in
// the other.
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

// ---------------------------------------------------------------- text
void HUDSONMSGOBJ::MSGTXTSTARTUP() {
  LASTWRAPPED = false;
  // No blocks until the whole text is in memory: every early return below thus leaves an empty
  // text. Block and position both count from 1.
  txt_blocks_ = 0;
  txt_block_ = 1;
  txt_pos_ = 1;
  txt_first_ = 0;
  eom_ = false;
  joined_ = false;
  // block_at takes this buffer whenever it is not empty, so a long text left from the message
  // before would hide the window.
  text_big_.clear();
  // Nothing of a message whose header was not read whole.
  if (!hdr_valid_) {
    // An error already set, such as the one MSGSTARTUP met, says more than a missing header and is
    // kept.
    if (!error_) error_ = kHudNoHeader;
    return;
  }
  error_ = 0;
  // All NumBlocks blocks or none of them (the 16-bit target holds 64).
  const uint16_t n = hdr_.NumBlocks;
  if (n == 0) return;
  if (n > kMaxTextBlocks && profile().target == Target::Dpmi16) {
    error_ = iocode::kIoOutOfMemory;
    return;
  }
  // Texts follow one another in MSGTXT.BBS and a written block never
  // changes: blocks read ahead for the texts before serve this one too.
  const int32_t start = hdr_.StartBlock;
  // With blocks 100 to 119 in the window, a text of 4 blocks at 105 ends at 109 and is served with
  // txt_first_ 5. One at 118 would end at 122, beyond 120, and is read from the file.
  if (win_text_start_ >= 0 && start >= win_text_start_ && start + n <= win_text_start_ + win_text_count_) {
    txt_first_ = start - win_text_start_;
    txt_blocks_ = n;
    return;
  }
  if (qzfile::file_seek(files_[kTxtFile], start) != 0) {
    error_ = kHudTextNoSeek;
    return;
  }
  uint16_t got = 0;
  if (n > kTextWindow) {
    // More blocks than the window holds: read whole on their own.
    text_big_.resize(static_cast<std::size_t>(n) * kTxtSize);
    if (!qzfile::SHREAD(files_[kTxtFile], text_big_.data(), n, got)) {
      error_ = qzfile::QZFILEERROR;
      return;
    }
    if (got < n) {
      error_ = kHudTextShort;
      return;
    }
    txt_blocks_ = n;
    return;
  }
  // The window is declared empty before its buffer is read over, so a failed read cannot leave old
  // block numbers standing for new bytes.
  win_text_start_ = -1;
  win_text_count_ = 0;
  if (!qzfile::SHREAD(files_[kTxtFile], text_.data(), kTextWindow, got)) {
    error_ = qzfile::QZFILEERROR;
    return;
  }
  got = std::min<uint16_t>(got, kTextWindow);
  // Recorded before the length is tested: the blocks that did arrive are good for another text,
  // even when this one is cut short.
  win_text_start_ = start;
  win_text_count_ = got;
  // MSGTXT.BBS ends inside the text: none of it.
  if (got < n) {
    error_ = kHudTextShort;
    return;
  }
  txt_blocks_ = n;
}

const unsigned char* HUDSONMSGOBJ::block_at(int32_t b) const {
  // Block numbers count from 1 within the message. In the shared window the text begins txt_first_
  // blocks in, so with txt_first_ 5 block 1 is the sixth one there; a long text has its buffer to
  // itself.
  if (!text_big_.empty()) return text_big_.data() + static_cast<std::size_t>(b - 1) * kTxtSize;
  return text_.data() + static_cast<std::size_t>(txt_first_ + b - 1) * kTxtSize;
}

uint8_t HUDSONMSGOBJ::block_len(int block) const {
  return static_cast<uint8_t>(decode_block(bytes::Record<kTxtSize>(block_at(block), kTxtSize)).size());
}

// No 1 is subtracted, because the text of a block begins at its second byte, so position 1 is also
// the index.
uint8_t HUDSONMSGOBJ::char_at() const { return block_at(txt_block_)[static_cast<std::size_t>(txt_pos_)]; }

void HUDSONMSGOBJ::NEXTCHAR() {
  if (txt_pos_ < 1) txt_pos_ = 1;
  // A loop rather than a single step, so that empty blocks are passed over. When no block with a
  // byte is left, the cursor ends behind the last block and inside() fails.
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
    // The end is flagged by the read that finds nothing, not by the one that takes the last byte.
    // A returned 0 may also be a byte of the text, so callers ask EOM to tell the two apart.
    eom_ = true;
  }
  return ch;
}

bool HUDSONMSGOBJ::EOM() { return eom_; }
bool HUDSONMSGOBJ::WASWRAP() { return LASTWRAPPED; }

// The block goes in the upper 16 bits and the position in the lower: block 2, position 17 gives
// 131089, which SETTXTPOS takes apart again.
int32_t HUDSONMSGOBJ::GETTXTPOS() { return txt_block_ * 65536 + txt_pos_; }

void HUDSONMSGOBJ::SETTXTPOS(int32_t pos) {
  uint32_t p = static_cast<uint32_t>(pos);
  txt_block_ = static_cast<int32_t>(p >> 16);
  txt_pos_ = static_cast<int32_t>(p & 0xFFFF);
}

void HUDSONMSGOBJ::join_blocks() {
  joined_ = true;
  joined_text_.clear();
  block_start_.clear();
  for (int32_t b = 1; b <= txt_blocks_; ++b) {
    // Where each block begins among the joined bytes. The starts never decrease, which the search
    // in set_flat_pos depends on, and an empty block shares its start with the block after it.
    block_start_.push_back(static_cast<uint32_t>(joined_text_.size()));
    const std::string_view t = decode_block(bytes::Record<kTxtSize>(block_at(b), kTxtSize));
    joined_text_.insert(joined_text_.end(), t.begin(), t.end());
  }
}

// The cursor as a place among the joined bytes, and back: a place at the
// end of a block is the start of the next block that holds a byte.
std::size_t HUDSONMSGOBJ::flat_pos() {
  NEXTCHAR();
  if (!inside()) return joined_text_.size();
  return block_start_[static_cast<std::size_t>(txt_block_ - 1)] + static_cast<std::size_t>(txt_pos_ - 1);
}

void HUDSONMSGOBJ::set_flat_pos(std::size_t flat) {
  // The number of starts not above flat is the block number. With blocks of 255 and 40 bytes the
  // starts are 0 and 255: place 254 is block 1, position 255, and place 255 is block 2, position
  // 1. Among equal starts the last one wins, which passes over empty blocks.
  const auto it = std::upper_bound(block_start_.begin(), block_start_.end(), static_cast<uint32_t>(flat));
  txt_block_ = static_cast<int32_t>(it - block_start_.begin());
  if (txt_block_ < 1) txt_block_ = 1;
  txt_pos_ = static_cast<int32_t>(flat - block_start_[static_cast<std::size_t>(txt_block_ - 1)]) + 1;
  NEXTCHAR();
}

// The line is cut from the joined bytes, so it may run across block borders. The cursor is turned
// into a flat place for that and back afterwards, which lets GETSTRING, GETCHAR and GETTXTPOS be
// mixed on one text.
Text HUDSONMSGOBJ::GETSTRING(uint16_t max_len) {
  if (!joined_) join_blocks();
  // An empty vector may give a null data pointer; this byte gives the line reader a real address
  // to go with the length 0.
  static const unsigned char kNone = 0;
  msgtext::Cursor c;
  c.pos = flat_pos();
  c.wrapped = LASTWRAPPED;
  c.eom = eom_;
  Text line = msgtext::hudson_line(joined_text_.empty() ? &kNone : joined_text_.data(), joined_text_.size(),
                                   max_len, c);
  // Without blocks block_start_ is empty, and set_flat_pos would read its first element.
  if (txt_blocks_ > 0) set_flat_pos(c.pos);
  LASTWRAPPED = c.wrapped;
  eom_ = c.eom;
  return line;
}

// ---------------------------------------------------------- name search
void HUDSONMSGOBJ::YOURSFIRST(const Text& name, const Text& handle) {
  names_count_ = 0;
  names_first_ = 0;
  // With no names loaded, YOURSNEXT steps beyond this at once and loads the first window from
  // record 0.
  names_cur_ = 1;
  names_found_ = false;
  // Both names are trimmed, upper-cased and cut once here, because YOURSNEXT compares them for
  // exact equality with every upper-cased name it reads.
  search_[0] = qzstring::UPPER(qzstring::STRIPBOTH(name, ' ')).left(static_cast<int>(kNameCap));
  search_[1] = qzstring::UPPER(qzstring::STRIPBOTH(handle, ' ')).left(static_cast<int>(kNameCap));
  YOURSNEXT();
}

void HUDSONMSGOBJ::YOURSNEXT() {
  // Steps past the entry found last, so that repeated calls move on through the index.
  ++names_cur_;
  names_found_ = false;
  for (;;) {
    if (names_cur_ > names_count_) {
      names_first_ += names_count_;
      names_cur_ = 1;
      uint16_t got = 0;
      if (qzfile::file_seek(files_[kToIdxFile], names_first_) != 0) {
        names_count_ = 0;
      } else if (!qzfile::SHREAD(files_[kToIdxFile], names_.data(), kNameWindow, got)) {
        error_ = kHudIndexUnreadable;
        names_count_ = 0;
      } else {
        names_count_ = std::min<int32_t>(got, kNameWindow);
      }
    }
    // An empty window means the end of the index or a failed read; either way names_found_ is
    // still false.
    if (names_count_ == 0) return;
    const std::size_t at = static_cast<std::size_t>(names_cur_ - 1) * kToIdxSize;
    Text to = qzstring::UPPER(decode_toidx(bytes::ByteReader(names_).record_at<kToIdxSize>(at)));
    if (to == search_[0] || to == search_[1]) {
      // The name index runs parallel to the headers, so the place of the name is also the record
      // of its message. The board is not compared: mail on any board is found, and GETSUBAREA
      // tells which one it is.
      cur_rec_ = static_cast<uint16_t>(names_first_ + names_cur_ - 1);
      MSGSTARTUP();
      // A message already received, or one whose header cannot be read, is passed over and the
      // search goes on. It has become the current record all the same, so after a search without
      // success cur_rec_ may differ from before.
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
  unsigned char buf[kInfoSize] = {};
  // Read from the file by name, so the count is current and needs no open base. A failed read
  // gives 0, the same as an empty board.
  if (qzfile::LOADFILE(file_name(kInfoFile), buf, kInfoSize) != 0) return 0;
  return decode_info(buf).active(board_);
}

// These three answer for the whole base, not for the bound board, and are as fresh as the last
// read_info; NUMBEROFMSGS counts the board alone.
int32_t HUDSONMSGOBJ::GETHIGHMSGNUM() { return info_.HighMsg; }
uint16_t HUDSONMSGOBJ::GETLOWMSGNUM() { return info_.LowMsg; }
uint16_t HUDSONMSGOBJ::GETNUMACTIVE() { return info_.TotalMsgs; }

// Counts index records over all boards, deleted ones included. An open base is measured through
// its own handle, a closed one by file name, and the result is held at 65535 so that it does not
// wrap in 16 bits.
uint16_t HUDSONMSGOBJ::MSGBASESIZE() {
  if (!bound_) return 0;
  int32_t records = 0;
  if (open_) {
    if (qzfile::file_size(files_[kIdxFile], records) != 0) return 0;
  } else {
    int32_t bytes = qzfile::SIZEFILE(file_name(kIdxFile));
    records = bytes < 0 ? 0 : bytes / static_cast<int32_t>(kIdxSize);
  }
  return static_cast<uint16_t>(std::min<int32_t>(records, 0xFFFF));
}

void HUDSONMSGOBJ::GETHIGHEST(LASTREADTYPE& rec) {
  rec.fill(0);
  // A separate read-only handle leaves the position of the walk's index file alone and lets this
  // work on a closed base. If the file cannot be opened, the zeros filled in above are the answer.
  BlockFile f;
  f.name = file_name(kIdxFile);
  f.mode = qzfile::kModeReadDenyNone;
  if (!qzfile::SHRESET(f, kIdxSize)) return;
  std::array<unsigned char, kIndexWindow * kIdxSize> raw;
  for (;;) {
    uint16_t got = 0;
    if (!qzfile::SHREAD(f, raw.data(), kIndexWindow, got) || got == 0) break;
    bytes::ByteReader entries(raw);
    for (uint16_t k = 0; k < got && k < kIndexWindow; ++k) {
      const MsgIdxRecord e = decode_idx(entries.record_at<kIdxSize>(k * kIdxSize));
      // The board is checked before it serves as an index: boards 1 to kBoards go to slots 0 to
      // kBoards - 1.
      if (e.MsgNum == kDeletedNum || e.Board < 1 || e.Board > kBoards) continue;
      uint16_t& hi = rec[e.Board - 1u];
      if (e.MsgNum > hi) hi = e.MsgNum;
    }
  }
  qzfile::SHCLOSEFILE(f);
}

// Reads the whole index on every call, so a caller in a loop should keep the result. A board
// number outside the valid range gives 0.
int32_t HUDSONMSGOBJ::GETHIGHACTIVEMSGNUM() {
  LASTREADTYPE rec;
  GETHIGHEST(rec);
  return (board_ >= 1 && board_ <= kBoards) ? rec[static_cast<std::size_t>(board_ - 1)] : 0;
}

}  // namespace norvo::qzmsghud
