// The Squish message-base object, its writing side: composing and writing
// a message (frame allocation from the free chain, trimming to MaxMsg),
// creating a base and the last-read values.
#include "msgbase/qzmsgsqu.h"

#include <algorithm>
#include <new>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/qzdos.h"
#include "helpers/qzstring.h"
#include "msgbase/msgdate.h"
#include "msgbase/qzmsgsqu_impl.h"
#include "platform/platform.h"

namespace norvo::qzmsgsqu {

using namespace squishrec;
using namespace detail;
using qzglobt::ADDRTYPE;

namespace {

// Highest user number of the last-read file (a 256 KB file).
constexpr int32_t kMaxLastReadUser = 65535;

}  // namespace

// ---------------------------------------------------- writing messages
void SQMSGOBJ::STARTNEWMSG() {
  CURHDR = SQMSGHDRTYPE();
  CURFRAME = SQFRAMEHDRTYPE();
  TEXTPOS = 0;
  DATETEXT.clear();
  TIMETEXT.clear();
}

void SQMSGOBJ::SETFROM(const Text& name) { set_field_text(CURHDR.From.data(), CURHDR.From.size(), 34, name.view()); }
void SQMSGOBJ::SETTO(const Text& name) { set_field_text(CURHDR.To.data(), CURHDR.To.size(), 34, name.view()); }
void SQMSGOBJ::SETSUBJ(const Text& subj) { set_field_text(CURHDR.Subj.data(), CURHDR.Subj.size(), 71, subj.view()); }
void SQMSGOBJ::SETDATE(const Text& date) { DATETEXT = date.left(8); }
void SQMSGOBJ::SETTIME(const Text& time) { TIMETEXT = time.left(8); }
void SQMSGOBJ::SETORIG(const ADDRTYPE& addr) { CURHDR.Orig = addr; }
void SQMSGOBJ::SETDEST(const ADDRTYPE& addr) { CURHDR.Dest = addr; }
void SQMSGOBJ::SETREFER(int32_t num) { CURHDR.ReplyTo = static_cast<uint32_t>(num); }
void SQMSGOBJ::SETSEEALSO(int32_t num) { CURHDR.Replies[0] = static_cast<uint32_t>(num); }
void SQMSGOBJ::SETLOCAL(bool st) { SETATTR(st, kSqLocal); }
void SQMSGOBJ::SETPRIV(bool st) { SETATTR(st, kSqPrivate); }
void SQMSGOBJ::SETCRASH(bool st) { SETATTR(st, kSqCrash); }
void SQMSGOBJ::SETKILLSENT(bool st) { SETATTR(st, kSqKill); }
void SQMSGOBJ::SETSENT(bool st) { SETATTR(st, kSqSent); }
void SQMSGOBJ::SETFATTACH(bool st) { SETATTR(st, kSqFile); }
void SQMSGOBJ::SETREQRCT(bool st) { SETATTR(st, kSqReceiptRequest); }
void SQMSGOBJ::SETREQAUD(bool st) { SETATTR(st, kSqAuditRequest); }
void SQMSGOBJ::SETRETRCT(bool st) { SETATTR(st, kSqReturnReceipt); }
void SQMSGOBJ::SETFILEREQ(bool st) { SETATTR(st, kSqFileRequest); }
void SQMSGOBJ::SETECHO(bool st) { SETATTR(!st, kSqScanned); }
void SQMSGOBJ::SETMAILTYPE(qzmsgabs::MSGMAILTYPE) {}

void SQMSGOBJ::DOCHAR(uint8_t ch) {
  if (TEXTPOS < kTextBufSize) TEXTBUF[TEXTPOS++] = ch;
}
void SQMSGOBJ::DOSTRING(const Text& s) {
  for (std::size_t i = 0; i < s.size(); ++i) DOCHAR(s[i]);
}
void SQMSGOBJ::DOSTRINGLN(const Text& s) {
  DOSTRING(s);
  DOCHAR(13);
}
void SQMSGOBJ::INITTEXT() { TEXTPOS = 0; }


void SQMSGOBJ::WRITETEXT(uint32_t pos) {
  if (TEXTPOS == 0) return;
  if (!write_data(static_cast<uint64_t>(pos) + SQFSIZE + SQMSIZE, TEXTBUF.get(), TEXTPOS, true)) change_failed_ = true;
}

void SQMSGOBJ::LINKFRAMENEXT(SQFRAMEHDRTYPE& frame, uint32_t other, uint32_t pos) {
  if (other == 0) return;
  SQFRAMEHDRTYPE o;
  if (!read_frame_checked(o, other)) {
    change_failed_ = true;
    return;
  }
  SQFRAMEHDRTYPE now = o;
  now.NextFrame = pos;
  if (!write_frame_change(other, o, now)) return;
  frame.PrevFrame = other;
}

void SQMSGOBJ::LOADFREE() {
  for (uint16_t i = 0; i < kFreeCacheSize; ++i) FREECACHE[i] = FreeEntry();
  FREECACHED = true;
  uint16_t count = 0;
  uint32_t q = base_.FreeFrame;
  while (q != 0 && count < kFreeCacheSize) {
    // A frame met twice, or one that is no free frame, ends the walk: the
    // chain is damaged beyond it.
    bool seen = false;
    for (uint16_t i = 0; i < count && !seen; ++i) seen = FREECACHE[i].pos == q;
    SQFRAMEHDRTYPE f;
    if (seen || !read_frame_checked(f, q) || f.FrameType != kFrameFree) break;
    FREECACHE[count++] = FreeEntry{q, f.FrameLength};
    q = f.NextFrame;
  }
  FREEUSED = count;
}

// A free frame is taken out of its chain only when its neighbours link back
// at it; one that is not so linked is passed over (the next best is tried),
// so a damaged free chain is never spread.
void SQMSGOBJ::FINDFRAME(uint32_t& length, uint32_t& pos) {
  if (!FREECACHED) LOADFREE();
  for (;;) {
    int best = -1;
    for (uint16_t i = 0; i < FREEUSED; ++i) {
      const FreeEntry& e = FREECACHE[i];
      if (e.pos != 0 && e.length > length && (best < 0 || e.length < FREECACHE[best].length)) best = i;
    }
    if (best < 0) break;
    const FreeEntry e = FREECACHE[best];
    FREECACHE[best] = FreeEntry();
    SQFRAMEHDRTYPE f, prev, next;
    // The frame must still be the free frame the cache knows.
    if (!sound_frame(e.pos, kFrameFree, f) || f.FrameLength != e.length) continue;
    if (f.PrevFrame != 0 ? !sound_frame(f.PrevFrame, kFrameFree, prev) || prev.NextFrame != e.pos
                         : base_.FreeFrame != e.pos)
      continue;
    if (f.NextFrame != 0 ? !sound_frame(f.NextFrame, kFrameFree, next) || next.PrevFrame != e.pos
                         : base_.LastFreeFrame != e.pos)
      continue;
    if (f.PrevFrame != 0) {
      SQFRAMEHDRTYPE now = prev;
      now.NextFrame = f.NextFrame;
      if (!write_frame_change(f.PrevFrame, prev, now)) return;
    }
    if (f.NextFrame != 0) {
      SQFRAMEHDRTYPE now = next;
      now.PrevFrame = f.PrevFrame;
      if (!write_frame_change(f.NextFrame, next, now)) return;
    }
    if (f.PrevFrame == 0) base_.FreeFrame = f.NextFrame;
    if (f.NextFrame == 0) base_.LastFreeFrame = f.PrevFrame;
    if (!write_base_fields()) return;
    pos = e.pos;
    length = f.FrameLength;
    return;
  }
  length = 0;
  pos = base_.EndFrame;
}

bool SQMSGOBJ::ensure_room() {
  if (!SQINDEX) return false;
  const uint32_t n = used();
  if (n < INDEXCAP) return true;
  const uint32_t limit = index_limit();
  if (n >= limit) return false;
  uint32_t cap = std::min<uint32_t>(n + kIndexSlack, limit);
  std::unique_ptr<SQIDXTYPE[]> grown(new (std::nothrow) SQIDXTYPE[cap]);
  if (!grown) return false;
  std::copy(SQINDEX.get(), SQINDEX.get() + std::min(idx_read_, cap), grown.get());
  SQINDEX = std::move(grown);
  INDEXCAP = cap;
  return true;
}

// The dates of the new message's header: the date and time the caller
// gave, and now as the arrival.
void SQMSGOBJ::stamp_dates() {
  const DATETIME dt = msgdate::written_datetime(DATETEXT, TIMETEXT);
  Text ftsc = qzstring::FORMATTEDDATE(dt, Text("DD NNN YY  ")) + TIMETEXT.copy(1, 5) + ":00";
  set_field_text(CURHDR.FtscDate.data(), CURHDR.FtscDate.size(), 19, ftsc.view());
  CURHDR.DateWritten = swap_halves(qzdos::pack_time(dt));
  CURHDR.DateArrived = swap_halves(qzdos::GETDOSDATE());
}

uint16_t SQMSGOBJ::WRITEMSG() {
  DOCHAR(0);
  stamp_dates();
  bool took = false;
  if (!begin_change(took)) return ERRORCODE;
  if (!SQINDEX) {
    ERRORCODE = kSqNoMemory;
    end_change(took, false);
    return kSqNoMemory;
  }
  if (!ensure_room()) {
    // No room for one more entry: nothing is written.
    ERRORCODE = used() >= index_limit() ? kSqIndexFull : kSqNoMemory;
    uint16_t rc = ERRORCODE;
    end_change(took, false);
    return rc;
  }
  bool ok = add_message();
  ok = end_change(took, ok);
  if (!ok) return ERRORCODE == iocode::kIoDamagedRecord ? ERRORCODE : static_cast<uint16_t>(kSqWriteFailed);
  INDEXPOS = static_cast<int32_t>(used());
  return 0;
}

// Inside the change: the composed message goes into a free frame that fits
// (taken out of the free chain first), else behind the last frame. Its
// frame, header and text are written before anything points at it; then
// the last message frame links to it, its index entry is written, and the
// base header counts it. Whatever prefix of these writes reached the files,
// the index lists no frame that is not whole. Then the area is trimmed.
// False when a step failed.
bool SQMSGOBJ::add_message() {
  SQFRAMEHDRTYPE last;
  if (base_.LastFrame != 0 && (!sound_frame(base_.LastFrame, kFrameMessage, last) || last.NextFrame != 0))
    return refuse_damaged();
  const uint32_t need = static_cast<uint32_t>(TEXTPOS) + SQMSIZE;
  uint32_t length = need, p = 0;
  FINDFRAME(length, p);
  if (change_failed_) return false;
  SQFRAMEHDRTYPE f;
  f.Id = kFrameId;
  f.NextFrame = 0;
  f.PrevFrame = base_.LastFrame;
  f.FrameLength = length;
  f.MsgLength = need;
  f.ControlLength = 0;
  f.FrameType = kFrameMessage;
  const bool appended = length == 0;
  if (appended) f.FrameLength = need;
  if (!write_frame_checked(f, p)) return false;
  WRITEMSGHDR(p);
  if (change_failed_) return false;
  WRITETEXT(p);
  if (change_failed_) return false;
  if (base_.LastFrame != 0) {
    SQFRAMEHDRTYPE now = last;
    now.NextFrame = p;
    if (!write_frame_change(base_.LastFrame, last, now)) return false;
  }
  const uint32_t at = used();
  const SQIDXTYPE entry{p, base_.Uid, SQHASHNAME(GETTO())};
  if (!write_records(at, &entry, 1)) return false;
  SQINDEX[at] = entry;
  idx_read_ = std::max(idx_read_, at + 1);
  if (base_.LastFrame == 0) base_.BeginFrame = p;
  base_.LastFrame = p;
  if (appended) base_.EndFrame = p + SQFSIZE + need;
  ++base_.NumMsg;
  ++base_.Uid;
  base_.HighMsg = base_.NumMsg;
  if (!write_base_fields()) return false;
  return trim();
}

bool SQMSGOBJ::trim() {
  // The first SkipMsg messages stay; the oldest after them goes first.
  if (base_.MaxMsg == 0 || base_.MaxMsg <= base_.SkipMsg) return true;
  bool ok = true;
  while (ok && used() > base_.MaxMsg && base_.SkipMsg < used()) ok = kill_one(SQINDEX[base_.SkipMsg].UMsgId);
  return ok;
}

void SQMSGOBJ::KILLEXCESS() {
  bool took = false;
  if (!begin_change(took)) return;
  bool ok = true;
  if (!SQINDEX) {
    ERRORCODE = kSqNoMemory;
    ok = false;
  } else {
    ok = trim();
  }
  end_change(took, ok);
}

// ------------------------------------------------------ creating a base
uint16_t SQMSGOBJ::CREATEMSGBASE(uint16_t max_msgs, uint16_t max_days) {
  if (DATAOPEN) return kSqBaseOpen;
  if (path_too_long_ || AREAPATH.empty()) return kSqPathTooLong;
  // An existing base keeps its header: a new one over it would orphan
  // every message it holds.
  if (MSGBASEEXISTS()) return iocode::kIoFileExists;
  std::size_t cut = AREAPATH.size();
  while (cut > 0 && !plat::is_sep(static_cast<unsigned char>(AREAPATH[cut - 1]))) --cut;
  if (cut > 0) qzfile::MAKEPATH(AREAPATH.substr(0, cut));
  SQBASETYPE b;
  b.Len = static_cast<uint16_t>(kBaseHdrSize);
  b.SzSqHdr = SQFSIZE;
  b.Uid = 1;
  b.NumMsg = 0;
  set_field_text(b.Base.data(), b.Base.size(), 77, AREAPATH);
  b.MaxMsg = max_msgs;
  b.KeepDays = max_days;
  b.EndFrame = static_cast<uint32_t>(kBaseHdrSize);
  unsigned char bytes[kBaseHdrSize] = {};
  encode_base(b, bytes);
  uint16_t rc = qzfile::SAVEFILE(data_name(), bytes, sizeof bytes);
  qzfile::SAVEFILE(index_name(), nullptr, 0);
  qzfile::SAVEFILE(lastread_name(), nullptr, 0);
  return rc;
}

// ---------------------------------------------------------- last-read
int32_t SQMSGOBJ::GETLASTREAD(int32_t user) {
  if (path_too_long_ || user < 0 || user > kMaxLastReadUser) return 0;
  const std::string name = lastread_name();
  const int32_t end = (user + 1) * 4;
  if (qzfile::SIZEFILE(name) < end) return 0;
  unsigned char b[4] = {};
  if (qzfile::LOADFILEPOS(name, b, 4, user * 4) != iocode::kIoOk) return 0;
  return bytes::ByteReader(b).i32_at(0);
}

void SQMSGOBJ::SETLASTREAD(int32_t user, int32_t num) {
  // A user number beyond the file's sensible size is refused rather than
  // growing the file by gigabytes.
  if (path_too_long_ || user < 0 || user > kMaxLastReadUser) return;
  const std::string name = lastread_name();
  const int32_t end = (user + 1) * 4;
  if (qzfile::SIZEFILE(name) < end && qzfile::EXTENDFILE(name, end) != 0) return;
  unsigned char b[4];
  bytes::ByteWriter(b).i32_at(0, num);
  qzfile::SAVEFILEPOS(name, b, 4, user * 4);
}

}  // namespace norvo::qzmsgsqu
