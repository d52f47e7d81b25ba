// The Squish message-base object, its reading side: binding and opening,
// the .SQD and the index, the walk, headers and texts, the search for a
// user's mail. msgbase/qzmsgsqu_write.cpp holds the writing side.
#include "msgbase/qzmsgsqu.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/qzstring.h"
#include "msgbase/msgtext.h"
#include "msgbase/qzmsgsqu_impl.h"
#include "platform/platform.h"
#include "platform/profile.h"

namespace norvo::qzmsgsqu {

using namespace squishrec;
using namespace detail;
using qzglobt::ADDRTYPE;

uint16_t SQBSIZE = 256;
uint16_t SQFSIZE = 28;
const uint16_t SQMSIZE = 238;
const uint16_t SQISIZE = 12;

static_assert(kMsgHdrSize == 238 && kIdxSize == 12 && kFrameHdrSize == 28);

uint32_t index_limit() {
  // 5200 entries of 12 bytes fill one 64 KB block of the 16-bit target.
  constexpr uint32_t kBlockLimit = 5200;
  constexpr uint32_t kFlatLimit = 1u << 21;
  return profile().target == Target::Dpmi16 ? kBlockLimit : kFlatLimit;
}

namespace {

// The read-ahead window of the walk: frames that follow each other in the
// file are read with one read for many messages. Any change, and every
// re-read of the index, empties it.
constexpr std::size_t kWindow = 61440;  // a 16-bit count of bytes

bool bind_shared(qzfile::BlockFile& f, const std::string& name, uint8_t mode) {
  qzfile::SHASSIGN(f, name);
  f.mode = mode;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- life
SQMSGOBJ::SQMSGOBJ()
    : TEXTBUF(new unsigned char[kTextBufSize]()), FREECACHE(new FreeEntry[kFreeCacheSize]()) {}

SQMSGOBJ::~SQMSGOBJ() {
  settle_on_close();
  SQDCLOSE();
  SQICLOSE();
}

// The files' names; a new base gets them spelt as the programs that share it
// look for them (on Linux the extensions in the case of the base name).
std::string SQMSGOBJ::data_name() const { return plat::created_name(AREAPATH + ".SQD", plat::NameCase::ExtensionLikeName); }
std::string SQMSGOBJ::index_name() const { return plat::created_name(AREAPATH + ".SQI", plat::NameCase::ExtensionLikeName); }
std::string SQMSGOBJ::lastread_name() const {
  return plat::created_name(AREAPATH + ".SQL", plat::NameCase::ExtensionLikeName);
}

uint32_t SQMSGOBJ::used() const {
  if (!SQINDEX) return 0;
  return std::min<uint32_t>(base_.NumMsg, idx_read_);
}

bool SQMSGOBJ::on_message() const { return INDEXPOS >= 1 && static_cast<uint32_t>(INDEXPOS) <= used(); }

void SQMSGOBJ::SETMSGPATH(std::string_view path) {
  std::string full;
  if (plat::full_path(path, full) != 0) full = std::string(path);
  // A longer path would name another base once cut: it opens nothing.
  path_too_long_ = full.size() > kAreaPathMax;
  AREAPATH = full;
}

// ------------------------------------------------------------ opening
uint16_t SQMSGOBJ::OPENMSGBASE() {
  if (path_too_long_) return kSqPathTooLong;
  if (SQIOPEN() != 0) return kSqNoIndex;
  uint16_t rc = SQDOPEN();
  READIDX();
  if (rc == 0) mend_on_open();
  return rc;
}

uint16_t SQMSGOBJ::CLOSEMSGBASE() {
  settle_on_close();
  SQDCLOSE();
  SQICLOSE();
  return 0;
}

uint16_t SQMSGOBJ::SQIOPEN() {
  if (INDEXOPEN) return 0;
  bind_shared(INDEXFILE, index_name(), qzfile::kModeRwDenyNone);
  if (!qzfile::SHRESET(INDEXFILE, SQISIZE)) return qzfile::QZFILEERROR;
  INDEXOPEN = true;
  return 0;
}

uint16_t SQMSGOBJ::SQDOPEN() {
  if (DATAOPEN) return 0;
  bind_shared(DATAFILE, data_name(), qzfile::kModeRwDenyNone);
  if (!qzfile::SHRESET(DATAFILE, 1)) return qzfile::QZFILEERROR;
  DATAOPEN = true;
  uint16_t got = 0;
  if (!qzfile::SHREAD(DATAFILE, BASEHDR.data(), 2, got)) return qzfile::QZFILEERROR;
  // Less than the two bytes of Len is no Squish base.
  if (got < 2) return iocode::kIoReadPastEnd;
  uint16_t len = bytes::ByteReader(BASEHDR).u16_at(base_off::Len);
  if (len == 0) len = SQBSIZE;
  if (len > kBaseHdrMax) return kSqHeaderTooLong;
  SQBSIZE = len;
  READBASE();
  return 0;
}

void SQMSGOBJ::SQDCLOSE() {
  if (!DATAOPEN) return;
  qzfile::SHCLOSEFILE(DATAFILE);
  DATAOPEN = false;
  LOCKHELD = false;  // closing the file lets the lock go
  ahead_valid_ = false;
}

void SQMSGOBJ::SQICLOSE() {
  if (!INDEXOPEN) return;
  qzfile::SHCLOSEFILE(INDEXFILE);
  INDEXOPEN = false;
}

bool SQMSGOBJ::MSGBASEEXISTS() { return !path_too_long_ && qzfile::FILEEXIST(data_name()); }

int32_t SQMSGOBJ::NUMBEROFMSGS() {
  if (path_too_long_) return 0;
  unsigned char b[kBaseHdrSize] = {};
  if (qzfile::LOADFILE(data_name(), b, sizeof b) != 0) return 0;
  return as_signed(decode_base(b).NumMsg);
}

// ------------------------------------------------------ .SQD access
uint16_t SQMSGOBJ::seek_data(uint64_t pos) {
  if (pos > 0x7FFFFFFFu) return iocode::kIoSeekOutOfRange;
  return qzfile::file_seek(DATAFILE, static_cast<int32_t>(pos));
}

bool SQMSGOBJ::read_data(uint64_t pos, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (n > 0xFFFF) {
    ERRORCODE = iocode::kIoReadPastEnd;
    return false;
  }
  uint16_t rc = seek_data(pos);
  if (rc != 0) {
    ERRORCODE = rc;
    return false;
  }
  uint16_t g = 0;
  if (!qzfile::SHREAD(DATAFILE, buf, static_cast<uint16_t>(n), g)) {
    ERRORCODE = qzfile::QZFILEERROR;
    return false;
  }
  got = g;
  return true;
}

void SQMSGOBJ::decode_base_bytes() {
  base_ = decode_base(std::span(BASEHDR).first<kBaseHdrSize>());
  if (base_.SzSqHdr == 0) base_.SzSqHdr = SQFSIZE;
  SQFSIZE = base_.SzSqHdr;
}

void SQMSGOBJ::READBASE() {
  std::size_t got = 0;
  base_whole_ = false;
  // A short read is no failure: the bytes not read keep what they held.
  if (read_data(0, BASEHDR.data(), SQBSIZE, got)) base_whole_ = got == SQBSIZE;
  decode_base_bytes();
}

// ------------------------------------------------------------- index
void SQMSGOBJ::READIDX() {
  ahead_valid_ = false;
  SQINDEX.reset();
  INDEXCAP = 0;
  idx_read_ = 0;
  idx_whole_ = false;
  int32_t records = 0;
  uint16_t rc = qzfile::file_size(INDEXFILE, records);
  if (rc != 0) records = 0;
  uint64_t want = static_cast<uint64_t>(records) + kIndexSlack;
  uint32_t cap = static_cast<uint32_t>(std::min<uint64_t>(want, index_limit()));
  SQINDEX.reset(new (std::nothrow) SQIDXTYPE[cap]);
  if (!SQINDEX) {
    ERRORCODE = kSqNoMemory;
    return;
  }
  INDEXCAP = cap;
  if (qzfile::file_seek(INDEXFILE, 0) != 0) {
    ERRORCODE = kSqIndexFile;
    return;
  }
  uint32_t to_read = std::min<uint32_t>(static_cast<uint32_t>(records), cap);
  std::vector<unsigned char> buf(static_cast<std::size_t>(std::min(to_read, kIdxChunk)) * kIdxSize);
  bool failed = rc != 0;
  while (idx_read_ < to_read) {
    uint16_t n = static_cast<uint16_t>(std::min(to_read - idx_read_, kIdxChunk));
    uint16_t got = 0;
    if (!qzfile::SHREAD(INDEXFILE, buf.data(), n, got)) {
      ERRORCODE = qzfile::QZFILEERROR;
      failed = true;
      break;
    }
    bytes::ByteReader entries(buf);
    for (uint16_t i = 0; i < got; ++i) SQINDEX[idx_read_ + i] = decode_idx(entries.record_at<kIdxSize>(i * kIdxSize));
    idx_read_ += got;
    if (got < n) break;  // the file is shorter than it was
  }
  idx_whole_ = !failed && idx_read_ == static_cast<uint32_t>(records);
}

int32_t SQMSGOBJ::GETIDXFRAMEPOS() { return on_message() ? as_signed(SQINDEX[INDEXPOS - 1].Ofs) : -1; }

uint32_t SQMSGOBJ::GETIDXHASH() { return on_message() ? SQINDEX[INDEXPOS - 1].Hash : 0; }

int32_t SQMSGOBJ::IDXHIGHEST() {
  int32_t best = 0;
  bool any = false;
  for (uint32_t i = 0; i < used(); ++i) {
    int32_t u = as_signed(SQINDEX[i].UMsgId);
    if (!any || u > best) best = u;
    any = true;
  }
  return any ? best : 0;
}

// ----------------------------------------------------------- walking
void SQMSGOBJ::SEEKFIRST(int32_t num) {
  INDEXPOS = 1;
  READIDX();
  while (INDEXPOS >= 1 && static_cast<uint32_t>(INDEXPOS) <= used() && as_signed(SQINDEX[INDEXPOS - 1].UMsgId) < num)
    SEEKNEXT();
}

void SQMSGOBJ::SEEKNEXT() {
  if (INDEXPOS < 0x7FFFFFFF) ++INDEXPOS;
}

void SQMSGOBJ::SEEKPRIOR() { INDEXPOS = INDEXPOS > 1 ? INDEXPOS - 1 : 0; }

bool SQMSGOBJ::SEEKFOUND() { return GETMSGNUM() >= 0; }

int32_t SQMSGOBJ::GETMSGNUM() { return on_message() ? as_signed(SQINDEX[INDEXPOS - 1].UMsgId) : -1; }

int32_t SQMSGOBJ::GETMSGDISPLAYNUM() { return INDEXPOS; }

uint32_t SQMSGOBJ::GETMSGLOC() { return static_cast<uint32_t>(GETMSGNUM()); }

void SQMSGOBJ::SETMSGLOC(uint32_t loc) { SEEKFIRST(as_signed(loc)); }

void SQMSGOBJ::refind_position(uint32_t uid, bool was_on, bool was_after) {
  if (was_after) {
    INDEXPOS = static_cast<int32_t>(used()) + 1;
    return;
  }
  if (!was_on) return;
  INDEXPOS = position_of(uid, INDEXPOS);
}

int32_t SQMSGOBJ::position_of(uint32_t uid, int32_t stood) const {
  if (numbers_grow()) {
    // The first entry whose number is at least the one we stood on: that
    // message itself, or the one that followed it (others may have removed
    // entries before it meanwhile).
    uint32_t i = 0;
    while (i < used() && as_signed(SQINDEX[i].UMsgId) < as_signed(uid)) ++i;
    return static_cast<int32_t>(i < used() && SQINDEX[i].UMsgId == uid ? i + 1 : i);
  }
  // A damaged index whose numbers do not grow: a search by number could land
  // behind the place the walk stood on and send it round for ever, so the
  // walk keeps its place.
  if (stood < 1) return 0;
  const uint32_t at = static_cast<uint32_t>(stood);
  if (at <= used() && SQINDEX[at - 1].UMsgId == uid) return stood;
  return static_cast<int32_t>(std::min<uint32_t>(at - 1, used()));
}

bool SQMSGOBJ::numbers_grow() const {
  for (uint32_t i = 1; i < used(); ++i)
    if (as_signed(SQINDEX[i].UMsgId) <= as_signed(SQINDEX[i - 1].UMsgId)) return false;
  return true;
}

// ------------------------------------------------------------ headers
void SQMSGOBJ::READVARFRAME(SQFRAMEHDRTYPE& frame, uint32_t pos) {
  if (!read_frame_checked(frame, pos)) frame = SQFRAMEHDRTYPE();
}

bool SQMSGOBJ::read_frame_checked(SQFRAMEHDRTYPE& frame, uint32_t pos) {
  unsigned char b[kFrameHdrSize];
  std::size_t got = 0;
  if (!read_data(pos, b, sizeof b, got)) return false;
  if (got < sizeof b) {
    ERRORCODE = iocode::kIoReadPastEnd;
    return false;
  }
  ERRORCODE = 0;
  frame = decode_frame(b);
  return true;
}

void SQMSGOBJ::READFRAME(uint32_t pos) { READVARFRAME(CURFRAME, pos); }

void SQMSGOBJ::READMSGHDR(uint32_t pos) {
  unsigned char b[kMsgHdrSize];
  std::size_t got = 0;
  if (!read_data(static_cast<uint64_t>(pos) + SQFSIZE, b, sizeof b, got)) return;
  if (got < sizeof b) {
    // A header cut short by the end of the file is an empty one.
    ERRORCODE = iocode::kIoReadPastEnd;
    CURHDR = SQMSGHDRTYPE();
    return;
  }
  ERRORCODE = 0;
  CURHDR = decode_msghdr(b);
}

void SQMSGOBJ::MSGSTARTUP() {
  ERRORCODE = 0;
  text_ = nullptr;
  text_len_ = ctl_len_ = 0;
  if (!on_message()) {
    CURFRAME = SQFRAMEHDRTYPE();
    CURHDR = SQMSGHDRTYPE();
    ahead_valid_ = false;
    return;
  }
  MSGFRAMEPOS = SQINDEX[INDEXPOS - 1].Ofs;
  MSGUID = SQINDEX[INDEXPOS - 1].UMsgId;
  // The frame header and the message header come from the read-ahead
  // window, which usually holds the text data too.
  const std::size_t hdr_end = std::max<std::size_t>(kFrameHdrSize, static_cast<std::size_t>(SQFSIZE) + kMsgHdrSize);
  std::size_t avail = 0;
  const unsigned char* p = window(MSGFRAMEPOS, hdr_end, avail);
  CURFRAME = SQFRAMEHDRTYPE();
  CURHDR = SQMSGHDRTYPE();
  if (!p) return;
  ERRORCODE = 0;
  bytes::ByteReader r(p, avail);
  CURFRAME = decode_frame(r.record_at<kFrameHdrSize>(0));
  if (!r.ok()) ERRORCODE = iocode::kIoReadPastEnd;
  else survey_frame();
  // A header cut short by the end of the file is an empty one.
  bytes::ByteReader h(p, avail);
  CURHDR = decode_msghdr(h.record_at<kMsgHdrSize>(SQFSIZE));
  if (avail < hdr_end || !h.ok()) {
    ERRORCODE = iocode::kIoReadPastEnd;
    CURHDR = SQMSGHDRTYPE();
  }
  loaded_attr_ = CURHDR.Attr;
}

const unsigned char* SQMSGOBJ::window(uint64_t pos, std::size_t n, std::size_t& avail) {
  avail = 0;
  const bool holds = ahead_valid_ && pos >= ahead_pos_ && pos - ahead_pos_ <= ahead_.size() &&
                     (pos - ahead_pos_ + n <= ahead_.size() || ahead_eof_);
  if (!holds) {
    keep_text();
    ahead_valid_ = false;
    ahead_.resize(std::max(n, kWindow));
    std::size_t got = 0;
    if (!read_data(pos, ahead_.data(), ahead_.size(), got)) return nullptr;
    ahead_eof_ = got < ahead_.size();
    ahead_.resize(got);
    ahead_pos_ = pos;
    ahead_valid_ = true;
  }
  const std::size_t off = static_cast<std::size_t>(pos - ahead_pos_);
  avail = std::min(n, ahead_.size() - off);
  return ahead_.data() + off;
}

Text SQMSGOBJ::GETFROM() { return field_text(CURHDR.From.data(), CURHDR.From.size(), 35); }
Text SQMSGOBJ::GETTO() { return field_text(CURHDR.To.data(), CURHDR.To.size(), 35); }
Text SQMSGOBJ::GETSUBJ() { return field_text(CURHDR.Subj.data(), CURHDR.Subj.size(), 72); }
void SQMSGOBJ::GETORIG(ADDRTYPE& addr) { addr = CURHDR.Orig; }
void SQMSGOBJ::GETDEST(ADDRTYPE& addr) { addr = CURHDR.Dest; }
Text SQMSGOBJ::GETDATE() { return qzstring::DATESTR(swap_halves(CURHDR.DateWritten)); }
Text SQMSGOBJ::GETTIME() { return qzstring::TIMESTR(swap_halves(CURHDR.DateWritten)); }
int32_t SQMSGOBJ::GETREFER() { return as_signed(CURHDR.ReplyTo); }
int32_t SQMSGOBJ::GETSEEALSO() { return as_signed(CURHDR.Replies[0]); }

bool SQMSGOBJ::ISLOCAL() { return (CURHDR.Attr & kSqLocal) != 0; }
bool SQMSGOBJ::ISCRASH() { return (CURHDR.Attr & kSqCrash) != 0; }
bool SQMSGOBJ::ISKILLSENT() { return (CURHDR.Attr & kSqKill) != 0; }
bool SQMSGOBJ::ISSENT() { return (CURHDR.Attr & kSqSent) != 0; }
bool SQMSGOBJ::ISFATTACH() { return (CURHDR.Attr & kSqFile) != 0; }
bool SQMSGOBJ::ISREQRCT() { return (CURHDR.Attr & kSqReceiptRequest) != 0; }
bool SQMSGOBJ::ISREQAUD() { return (CURHDR.Attr & kSqAuditRequest) != 0; }
bool SQMSGOBJ::ISRETRCT() { return (CURHDR.Attr & kSqReturnReceipt) != 0; }
bool SQMSGOBJ::ISFILEREQ() { return (CURHDR.Attr & kSqFileRequest) != 0; }
bool SQMSGOBJ::ISRCVD() { return (CURHDR.Attr & kSqRead) != 0; }
bool SQMSGOBJ::ISPRIV() { return (CURHDR.Attr & kSqPrivate) != 0; }
bool SQMSGOBJ::ISDELETED() { return false; }
bool SQMSGOBJ::ISECHOED() { return (CURHDR.Attr & kSqScanned) == 0; }
uint16_t SQMSGOBJ::GETSUBAREA() { return 0; }

// --------------------------------------------------------------- text
void SQMSGOBJ::keep_text() {
  if (text_ == nullptr || text_ == text_buf_.data()) return;
  text_buf_.assign(text_, text_ + text_len_);
  text_ = text_buf_.data();
}

void SQMSGOBJ::READTEXT(uint32_t pos) {
  text_ = nullptr;
  text_len_ = ctl_len_ = 0;
  TEXTPOS = 1;
  TEXTEND = false;
  LASTWRAPPED = false;
  ERRORCODE = 0;
  const uint64_t at = static_cast<uint64_t>(pos) + SQFSIZE + SQMSIZE;
  const int64_t want = static_cast<int64_t>(CURFRAME.MsgLength) - SQMSIZE;
  const std::size_t n = want <= 0 ? 0 : static_cast<std::size_t>(want);
  // The whole text data or none of it: control information longer than the
  // data, data longer than its frame, or (on the 16-bit target) longer than
  // the buffer, is no text to read.
  if (CURFRAME.ControlLength > n || CURFRAME.MsgLength > CURFRAME.FrameLength) {
    ERRORCODE = iocode::kIoDamagedRecord;
    return;
  }
  if (n > kTextBufSize && profile().target == Target::Dpmi16) {
    ERRORCODE = iocode::kIoOutOfMemory;
    return;
  }
  if (n == 0) return;
  std::size_t avail = 0;
  if (n <= kWindow) {
    const unsigned char* p = window(at, n, avail);
    if (p == nullptr) return;  // ERRORCODE: the read's
    text_ = p;
  } else {
    // One plain read, without the retries, of data the file holds.
    int32_t size = 0;
    uint16_t rc = qzfile::file_size(DATAFILE, size);
    if (rc == 0 && at + n > static_cast<uint64_t>(size)) rc = iocode::kIoReadPastEnd;
    if (rc == 0) rc = seek_data(at);
    if (rc == 0) {
      try {
        text_buf_.resize(n);
      } catch (const std::bad_alloc&) {
        ERRORCODE = iocode::kIoOutOfMemory;
        return;
      }
      rc = static_cast<uint16_t>(plat::read(DATAFILE.handle, text_buf_.data(), n, avail));
    }
    if (rc != 0) {
      ERRORCODE = rc;
      return;
    }
    text_ = text_buf_.data();
  }
  if (avail < n) {
    // The file ends inside the text data.
    text_ = nullptr;
    ERRORCODE = iocode::kIoReadPastEnd;
    return;
  }
  text_len_ = static_cast<uint32_t>(n);
  ctl_len_ = CURFRAME.ControlLength;
}

void SQMSGOBJ::MSGTXTSTARTUP() { READTEXT(MSGFRAMEPOS); }

uint8_t SQMSGOBJ::GETCHAR() {
  if (TEXTPOS < 1 || TEXTPOS > text_len_ || text_[TEXTPOS - 1] == 0) {
    TEXTEND = true;
    return 0;
  }
  return text_[TEXTPOS++ - 1];
}

bool SQMSGOBJ::EOM() { return TEXTEND; }
bool SQMSGOBJ::WASWRAP() { return LASTWRAPPED; }
int32_t SQMSGOBJ::GETTXTPOS() { return static_cast<int32_t>(TEXTPOS); }
void SQMSGOBJ::SETTXTPOS(int32_t pos) { TEXTPOS = static_cast<uint32_t>(pos); }

Text SQMSGOBJ::GETSTRING(uint16_t max_len) {
  // The reader's position counts from 1; a position before the text reads
  // it from its start.
  msgtext::Cursor c;
  c.pos = TEXTPOS >= 1 ? TEXTPOS - 1 : 0;
  c.wrapped = LASTWRAPPED;
  c.eom = TEXTEND;
  if (c.pos > text_len_) c.pos = text_len_;
  static const unsigned char kNone = 0;
  Text line = msgtext::squish_line(text_ ? text_ : &kNone, ctl_len_, text_len_, max_len, c);
  TEXTPOS = static_cast<uint32_t>(c.pos) + 1;
  LASTWRAPPED = c.wrapped;
  TEXTEND = c.eom;
  return line;
}

uint32_t SQMSGOBJ::SQHASHNAME(const Text& name) { return hash_name(name.view()); }

// ------------------------------------------------- mail for a user
void SQMSGOBJ::YOURSFIRST(const Text& name, const Text& handle) {
  INDEXPOS = 0;
  READIDX();
  SEEKNAME = qzstring::UPPER(name).left(35);
  SEEKHANDLE = qzstring::UPPER(handle).left(35);
  SEEKNAMEHASH = SQHASHNAME(name);
  SEEKHANDLEHASH = SQHASHNAME(handle);
  YOURSNEXT();
}

void SQMSGOBJ::YOURSNEXT() {
  bool found = false;
  SEEKNEXT();
  while (static_cast<uint32_t>(INDEXPOS) <= used() && INDEXPOS >= 1 && !found) {
    while (static_cast<uint32_t>(INDEXPOS) <= used() && SQINDEX[INDEXPOS - 1].Hash != SEEKNAMEHASH &&
           SQINDEX[INDEXPOS - 1].Hash != SEEKHANDLEHASH)
      ++INDEXPOS;
    if (static_cast<uint32_t>(INDEXPOS) <= used()) {
      MSGSTARTUP();
      Text to = qzstring::UPPER(GETTO());
      if (!ISRCVD() && (to == SEEKNAME || to == SEEKHANDLE)) found = true;
      else ++INDEXPOS;
    }
  }
}

bool SQMSGOBJ::YOURSFOUND() { return INDEXPOS >= 0 && static_cast<uint32_t>(INDEXPOS) <= used(); }

// ------------------------------------------------------ small queries
int32_t SQMSGOBJ::GETHIGHMSGNUM() { return as_signed(base_.Uid - 1); }
int32_t SQMSGOBJ::GETHIGHWATER() { return as_signed(base_.HighWater); }
int32_t SQMSGOBJ::GETBEGINFRAME() { return as_signed(base_.BeginFrame); }
int32_t SQMSGOBJ::GETNEXTFRAME() { return as_signed(CURFRAME.NextFrame); }

qzmsgabs::ABSMSGPTR make_squish_msg_obj() {
  // Construction fails when memory is short: no object then.
  try {
    return qzmsgabs::ABSMSGPTR(new SQMSGOBJ());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace norvo::qzmsgsqu
