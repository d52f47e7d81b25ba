// The Fido *.MSG message area, its reading side: binding and the directory
// scan, the walk, opening a message file, its header and text, the zone
// and point kludges, the search for a user's mail.
// msgbase/qzmsgfid_write.cpp holds the writing side.
#include "msgbase/qzmsgfid.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "base/bytes.h"
#include "helpers/qzfile.h"
#include "helpers/qzstring.h"
#include "msgbase/numdir.h"
#include "msgbase/qzmsgfid_impl.h"
#include "platform/platform.h"

namespace norvo::qzmsgfid {

using namespace detail;
using fidorec::FidoHeader;
using fidorec::kHeaderSize;

namespace {

constexpr uint8_t kLF = 10;
constexpr uint8_t POSARRAY[8] = {1, 2, 4, 8, 16, 32, 64, 128};

}  // namespace

// ------------------------------------------------------------ life cycle

std::unique_ptr<FIDOMSGOBJ> FIDOMSGOBJ::INIT() {
  std::unique_ptr<State> st(new (std::nothrow) State());
  if (!st) return nullptr;
  st->file = MsgFile::make(kBufferSize);
  if (!st->file) return nullptr;
  return std::unique_ptr<FIDOMSGOBJ>(new (std::nothrow) FIDOMSGOBJ(std::move(st)));
}

FIDOMSGOBJ::FIDOMSGOBJ(std::unique_ptr<State> st) : s_(std::move(st)) {}

FIDOMSGOBJ::~FIDOMSGOBJ() {
  if (s_->msg_flag) close_current();
  if (s_->tmp_flag) REMOVETMP();
}

qzmsgabs::ABSMSGPTR make_fido_msg_obj() { return FIDOMSGOBJ::INIT(); }

const std::string& FIDOMSGOBJ::directory() const { return s_->dir; }

// ------------------------------------------------------------- plumbing

std::string FIDOMSGOBJ::msg_name(int32_t num, std::string_view ext) const {
  std::string n = s_->dir;
  n += std::to_string(num);
  n += ext;
  return n;
}

// The message file of a number: under the spelling the scan found, or, for
// a name written since or spelt otherwise now, the name looked up case-blind.
std::string FIDOMSGOBJ::msg_file(int32_t num) const {
  auto it = s_->disk_names.find(num);
  return it == s_->disk_names.end() ? msg_name(num, ".MSG") : s_->dir + it->second;
}

// Asked of the file system at each call. The walk never meets hidden or
// system files, so the plain test for a file that is no directory serves.
bool FIDOMSGOBJ::msg_exists(int32_t num) const {
  if (plat::file_exists(msg_file(num))) return true;
  return s_->disk_names.count(num) && plat::file_exists(msg_name(num, ".MSG"));
}

bool FIDOMSGOBJ::file_ready() const { return s_->file && s_->file->is_open() && (s_->msg_flag || s_->tmp_flag); }

bool FIDOMSGOBJ::read_bytes(int32_t offset, void* out, uint16_t count, uint16_t& got) {
  got = 0;
  if (!file_ready() || offset < 0) return false;
  if (!s_->file->SEEKFILE(offset)) return false;
  return s_->file->BLKREAD(out, count, got);
}

uint16_t FIDOMSGOBJ::failure_code() const {
  const uint16_t code = qzfile::QZFILEERROR;
  return code != iocode::kIoOk ? code : static_cast<uint16_t>(kFidoNotWritten);
}

// Closes the buffered file, writing its buffer back. When that fails the
// changes are lost: the error is kept for CLOSEMSGBASE and the buffered
// file is replaced, so that no later message is read through it.
bool FIDOMSGOBJ::close_current() {
  bool ok = s_->file && s_->file->CLOSEFILE();
  if (!ok) {
    if (!s_->close_error) s_->close_error = failure_code();
    drop_file();
  }
  s_->msg_flag = false;
  return ok;
}

void FIDOMSGOBJ::drop_file() {
  s_->file.reset();  // the handle goes with it
  s_->file = MsgFile::make(kBufferSize);
}

bool FIDOMSGOBJ::header(FidoHeader& h) {
  unsigned char buf[kHeaderSize];
  uint16_t got = 0;
  read_bytes(0, buf, kHeaderSize, got);
  // A file shorter than the header has no fields.
  bytes::ByteReader r(buf, got);
  h = fidorec::decode_header(r.record_at<kHeaderSize>(0));
  return r.ok();
}

bool FIDOMSGOBJ::attr(uint16_t bit) {
  FidoHeader h;
  return header(h) && (h.attr & bit) != 0;
}

void FIDOMSGOBJ::set_present(int32_t num, bool on) {
  if (num < 1 || num > kMaxMsgNum) return;
  uint8_t& byte = s_->present[static_cast<std::size_t>(num) / 8];
  if (on) byte = static_cast<uint8_t>(byte | POSARRAY[num % 8]);
  else byte = static_cast<uint8_t>(byte & ~POSARRAY[num % 8]);
}

// --------------------------------------------------------- binding, opening

void FIDOMSGOBJ::SETMSGPATH(std::string_view path) {
  s_->dir_too_long = path.size() > kMaxDirLength;
  s_->dir = numdir::with_sep(std::string(path));
}

uint16_t FIDOMSGOBJ::OPENMSGBASE() {
  if (s_->dir_too_long) {
    s_->present.fill(0);
    return kFidoPathTooLong;
  }
  RESCAN();
  return MSGBASEEXISTS() ? kFidoOk : kFidoNoDirectory;
}

// Writes the current message file back and closes it: a received mark that
// could not reach the disk is reported here.
uint16_t FIDOMSGOBJ::CLOSEMSGBASE() {
  if (s_->msg_flag) close_current();
  uint16_t rc = s_->close_error;
  s_->close_error = 0;
  return rc;
}

void FIDOMSGOBJ::RESCAN() {
  s_->present.fill(0);
  s_->disk_names.clear();
  std::vector<std::string> names;
  if (plat::find_names(s_->dir + "*.MSG", plat::kAttrReadOnly | plat::kAttrArchive, names) != 0) return;
  for (const auto& name : names) {
    std::string_view stem(name);
    stem = stem.substr(0, stem.find('.'));
    uint32_t n = 0;
    if (!fidorec::unsigned_number(stem, n) || n < 1 || n > static_cast<uint32_t>(kMaxMsgNum)) continue;
    set_present(static_cast<int32_t>(n), true);
    // Only the name the number is looked for under ("7.MSG", not "007.MSG").
    if (stem == std::to_string(n)) s_->disk_names[static_cast<int32_t>(n)] = name;
  }
}

bool FIDOMSGOBJ::MSGEXISTS(int32_t num) {
  if (num < 1 || num > kMaxMsgNum) return false;
  return (s_->present[static_cast<std::size_t>(num) / 8] & POSARRAY[num % 8]) != 0;
}

bool FIDOMSGOBJ::MSGBASEEXISTS() { return plat::dir_exists(s_->dir.empty() ? std::string(".") : s_->dir); }

// ------------------------------------------------------------------ walking

void FIDOMSGOBJ::SEEKFIRST(int32_t num) {
  s_->cur = num <= 1 ? 0 : std::min(num, kMaxMsgNum + 1) - 1;
  SEEKNEXT();
}

void FIDOMSGOBJ::SEEKNEXT() {
  int32_t n = std::max(s_->cur, 0);
  while (n <= kMaxMsgNum) {
    ++n;
    if (MSGEXISTS(n)) {
      s_->cur = n;
      return;
    }
  }
  s_->cur = 0;
}

void FIDOMSGOBJ::SEEKPRIOR() {
  int32_t n = std::min(s_->cur, kMaxMsgNum + 1);
  while (n > 1) {
    --n;
    if (MSGEXISTS(n)) {
      s_->cur = n;
      return;
    }
  }
  s_->cur = 0;
}

bool FIDOMSGOBJ::SEEKFOUND() { return s_->cur != 0; }
int32_t FIDOMSGOBJ::GETMSGNUM() { return s_->cur; }
uint32_t FIDOMSGOBJ::GETMSGLOC() { return static_cast<uint32_t>(s_->cur); }
void FIDOMSGOBJ::SETMSGLOC(uint32_t loc) { s_->cur = static_cast<int32_t>(loc); }

int32_t FIDOMSGOBJ::GETHIGHMSGNUM() {
  for (int32_t n = kMaxMsgNum; n >= 1; --n)
    if (MSGEXISTS(n)) return n;
  return 0;
}

int32_t FIDOMSGOBJ::NUMBEROFMSGS() {
  int32_t count = 0;
  for (uint8_t b : s_->present) count += std::popcount(b);
  // Bit 0 of byte 0 is number 0, which is never set.
  return count;
}

// ------------------------------------------------------------------ reading

void FIDOMSGOBJ::MSGSTARTUP() {
  if (s_->msg_flag) close_current();
  if (s_->tmp_flag) REMOVETMP();
  LASTWRAPPED = false;

  const int32_t n = s_->cur;
  s_->err_num = n;
  s_->err = kFidoOk;
  s_->result = 0;
  s_->zones_pending = false;
  if (!s_->file) drop_file();
  if (!s_->file) {
    s_->err = kFidoCannotOpen;
  } else if (!s_->file->open_existing(msg_file(n), kFileMode) &&
             !(s_->disk_names.count(n) && s_->file->open_existing(msg_name(n, ".MSG"), kFileMode))) {
    // A file that is not there any more, or one that is there but cannot be
    // opened (held by another program, no rights).
    const uint16_t code = qzfile::QZFILEERROR;
    s_->err = msg_exists(n) ? kFidoCannotOpen : kFidoNoMessageFile;
    if (s_->err == kFidoCannotOpen) s_->result = code != 0 ? code : static_cast<uint16_t>(kFidoCannotOpen);
  } else {
    // The header first: the buffer then starts at the file's start and
    // holds the header and the text behind it.
    unsigned char hdr[kHeaderSize];
    uint16_t got = 0;
    s_->msg_flag = true;
    read_bytes(0, hdr, kHeaderSize, got);
    s_->msg_flag = false;
    if (got < kHeaderSize) {
      // No whole header (being written, or damaged): not a message to judge.
      s_->file->CLOSEFILE();
      s_->err = kFidoCannotOpen;
      s_->result = iocode::kIoReadPastEnd;
    }
  }
  s_->msg_flag = s_->err == kFidoOk;

  s_->eom = false;
  s_->txt_end = s_->msg_flag ? s_->file->known_size() : 0;
  s_->txt_start = s_->txt_pos = kHeaderSize;
  s_->dest = ADDRTYPE();
  s_->orig = ADDRTYPE();
  s_->dest.Zone = s_->orig.Zone = s_->default_zone;
  s_->orig.Net = BUFFERWORD(fidorec::kOrigNetOff);
  s_->orig.Node = BUFFERWORD(fidorec::kOrigNodeOff);
  s_->dest.Net = BUFFERWORD(fidorec::kDestNetOff);
  s_->dest.Node = BUFFERWORD(fidorec::kDestNodeOff);
  if (s_->err != kFidoOk) return;

  if (!CVTDATE()) {
    s_->date = Text("09-06-89");
    s_->time = Text("19:76");
  }

  // The text ends at the first NUL behind the header.
  int32_t pos = kHeaderSize;
  unsigned char buf[512];
  for (;;) {
    uint16_t got = 0;
    bool ok = read_bytes(pos, buf, sizeof buf, got);
    const void* nul = got ? std::memchr(buf, 0, got) : nullptr;
    if (nul) {
      s_->txt_end = pos + static_cast<int32_t>(static_cast<const unsigned char*>(nul) - buf);
      break;
    }
    pos += got;
    if (!ok || got == 0) {
      // The text ends at the end of the file; a read that fails before it
      // leaves the text not read whole.
      if (!ok || pos < s_->file->known_size())
        s_->result = qzfile::QZFILEERROR != iocode::kIoOk ? qzfile::QZFILEERROR : iocode::kIoReadPastEnd;
      s_->txt_end = std::min(s_->txt_end, pos);
      break;
    }
  }
  s_->zones_pending = true;
  s_->txt_pos = kHeaderSize;
  s_->eom = false;
  LASTWRAPPED = false;
}

uint16_t FIDOMSGOBJ::last_result() const { return s_->result; }

void FIDOMSGOBJ::read_zones() {
  s_->zones_pending = false;
  const int32_t pos = s_->txt_pos;
  const bool eom = s_->eom, wrapped = LASTWRAPPED;
  s_->txt_pos = kHeaderSize;
  s_->eom = false;
  LASTWRAPPED = false;
  while (!EOM()) CHECKLINE(GETSTRING(128));
  s_->txt_pos = pos;
  s_->eom = eom;
  LASTWRAPPED = wrapped;
}

void FIDOMSGOBJ::MSGTXTSTARTUP() {
  s_->txt_pos = kHeaderSize;
  s_->eom = false;
  LASTWRAPPED = false;
}

uint8_t FIDOMSGOBJ::GETCHAR() {
  uint8_t b = 0;
  uint16_t got = 0;
  if (s_->txt_pos < s_->txt_end) read_bytes(s_->txt_pos, &b, 1, got);
  if (got != 1 || b == 0) {
    s_->eom = true;
    return 0;
  }
  ++s_->txt_pos;
  return b;
}

bool FIDOMSGOBJ::EOM() { return s_->eom; }
bool FIDOMSGOBJ::WASWRAP() { return LASTWRAPPED; }

Text FIDOMSGOBJ::GETSTRING(uint16_t max_len) {
  const bool skip_blank = LASTWRAPPED;
  LASTWRAPPED = true;
  if (s_->txt_pos >= s_->txt_end) {
    s_->eom = true;
    return Text();
  }
  unsigned char block[fidorec::kLineBlock];
  const int32_t want = std::min<int32_t>(static_cast<int32_t>(fidorec::kLineBlock), s_->txt_end - s_->txt_pos);
  uint16_t got = 0;
  read_bytes(s_->txt_pos, block, static_cast<uint16_t>(want), got);
  if (got == 0) {
    // The file holds less than it did (another program shortened it): the
    // text ends here.
    s_->eom = true;
    return Text();
  }
  fidorec::LineStep st = fidorec::read_line(block, got, max_len, skip_blank);
  s_->txt_pos += static_cast<int32_t>(st.used);
  LASTWRAPPED = st.wrapped;
  return st.line;
}

int32_t FIDOMSGOBJ::GETTXTPOS() { return s_->txt_pos; }
void FIDOMSGOBJ::SETTXTPOS(int32_t pos) { s_->txt_pos = pos; }

void FIDOMSGOBJ::LINESTART() {
  if (GETBYTE(s_->txt_pos) == kLF) ++s_->txt_pos;
  if (GETBYTE(s_->txt_pos) == kSOH) ++s_->txt_pos;
}

// --------------------------------------------------------- header getters

Text FIDOMSGOBJ::GETFROM() { return BUFFERNULLSTRING(fidorec::kFromOff, fidorec::kFromMax); }
Text FIDOMSGOBJ::GETTO() { return BUFFERNULLSTRING(fidorec::kToOff, fidorec::kToMax); }
Text FIDOMSGOBJ::GETSUBJ() { return BUFFERNULLSTRING(fidorec::kSubjOff, fidorec::kSubjMax); }
uint16_t FIDOMSGOBJ::GETCOST() { return BUFFERWORD(fidorec::kCostOff); }
Text FIDOMSGOBJ::GETDATE() { return s_->date; }
Text FIDOMSGOBJ::GETTIME() { return s_->time; }
int32_t FIDOMSGOBJ::GETREFER() { return BUFFERWORD(fidorec::kReplyToOff); }
int32_t FIDOMSGOBJ::GETSEEALSO() { return BUFFERWORD(fidorec::kNextReplyOff); }
void FIDOMSGOBJ::GETORIG(ADDRTYPE& addr) {
  if (s_->zones_pending) read_zones();
  addr = s_->orig;
}
void FIDOMSGOBJ::GETDEST(ADDRTYPE& addr) {
  if (s_->zones_pending) read_zones();
  addr = s_->dest;
}

bool FIDOMSGOBJ::ISPRIV() { return attr(fidorec::kAttrPrivate); }
bool FIDOMSGOBJ::ISCRASH() { return attr(fidorec::kAttrCrash); }
bool FIDOMSGOBJ::ISRCVD() { return attr(fidorec::kAttrReceived); }
bool FIDOMSGOBJ::ISSENT() { return attr(fidorec::kAttrSent); }
bool FIDOMSGOBJ::ISFATTACH() { return attr(fidorec::kAttrFileAttached); }
bool FIDOMSGOBJ::ISKILLSENT() { return attr(fidorec::kAttrKillSent); }
bool FIDOMSGOBJ::ISLOCAL() { return attr(fidorec::kAttrLocal); }
bool FIDOMSGOBJ::ISFILEREQ() { return attr(fidorec::kAttrFileRequest); }
bool FIDOMSGOBJ::ISREQRCT() { return attr(fidorec::kAttrReceiptRequested); }
bool FIDOMSGOBJ::ISRETRCT() { return attr(fidorec::kAttrReturnReceipt); }
bool FIDOMSGOBJ::ISREQAUD() { return attr(fidorec::kAttrAuditRequested); }
bool FIDOMSGOBJ::ISECHOED() { return true; }

// A message whose file is gone, or that exists but could not be read when
// it was loaded, counts as deleted: it is passed over and stays for the
// next run.
bool FIDOMSGOBJ::ISDELETED() {
  if (s_->err == kFidoCannotOpen && s_->err_num == s_->cur) return true;
  // A message file held open since MSGSTARTUP read it was there then; any
  // other is looked for.
  if (s_->msg_flag && s_->err_num == s_->cur) return false;
  return !msg_exists(s_->cur);
}

bool FIDOMSGOBJ::CVTDATE() {
  return fidorec::cvt_date(BUFFERNULLSTRING(fidorec::kDateOff, fidorec::kDateMax), s_->date, s_->time);
}

uint8_t FIDOMSGOBJ::GETBYTE(int32_t offset) {
  uint8_t b = 0;
  uint16_t got = 0;
  read_bytes(offset, &b, 1, got);
  return got == 1 ? b : 0;
}

uint8_t FIDOMSGOBJ::BUFFERBYTE(uint16_t offset) { return GETBYTE(offset); }

uint16_t FIDOMSGOBJ::BUFFERWORD(uint16_t offset) {
  unsigned char b[2] = {0, 0};
  uint16_t got = 0;
  read_bytes(offset, b, 2, got);
  return bytes::ByteReader(b, got).u16_at(0);
}

Text FIDOMSGOBJ::BUFFERNULLSTRING(uint16_t offset, uint16_t max) {
  unsigned char buf[Text::kMax];
  if (max > Text::kMax) max = Text::kMax;
  uint16_t got = 0;
  read_bytes(offset, buf, max, got);
  const void* nul = got ? std::memchr(buf, 0, got) : nullptr;
  std::size_t n = nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - buf) : got;
  return Text(std::string_view(reinterpret_cast<const char*>(buf), n));
}

// ------------------------------------------------------------ kludge lines

namespace {
fidorec::ZonePoint zone_point(const ADDRTYPE& dest, const ADDRTYPE& orig) {
  fidorec::ZonePoint zp;
  zp.dest_zone = dest.Zone;
  zp.orig_zone = orig.Zone;
  zp.dest_point = dest.Point;
  zp.orig_point = orig.Point;
  return zp;
}
void take(const fidorec::ZonePoint& zp, ADDRTYPE& dest, ADDRTYPE& orig) {
  dest.Zone = zp.dest_zone;
  orig.Zone = zp.orig_zone;
  dest.Point = zp.dest_point;
  orig.Point = zp.orig_point;
}
}  // namespace

void FIDOMSGOBJ::CHECKZONE(const Text& line) {
  fidorec::ZonePoint zp = zone_point(s_->dest, s_->orig);
  fidorec::check_zone(line, zp);
  take(zp, s_->dest, s_->orig);
}

void FIDOMSGOBJ::CHECKPOINT(const Text& line) {
  fidorec::ZonePoint zp = zone_point(s_->dest, s_->orig);
  fidorec::check_point(line, zp);
  take(zp, s_->dest, s_->orig);
}

void FIDOMSGOBJ::CHECKLINE(const Text& line) {
  const Text rest = fidorec::kludge_body(line);
  CHECKZONE(rest);
  CHECKPOINT(rest);
}

void FIDOMSGOBJ::SETDEFAULTZONE(uint16_t zone) { s_->default_zone = zone; }

// ------------------------------------------------------------------ search

void FIDOMSGOBJ::YOURSFIRST(const Text& name, const Text& handle) {
  s_->search_name = qzstring::UPPER(name).left(35);
  s_->search_handle = qzstring::UPPER(handle).left(35);
  s_->cur = 0;
  YOURSNEXT();
}

void FIDOMSGOBJ::YOURSNEXT() {
  SEEKFIRST(s_->cur + 1);
  while (s_->cur != 0) {
    MSGSTARTUP();
    Text to = qzstring::UPPER(GETTO());
    if ((to == s_->search_name || to == s_->search_handle) && !ISRCVD()) return;
    SEEKNEXT();
  }
}

bool FIDOMSGOBJ::YOURSFOUND() { return SEEKFOUND(); }

uint16_t FIDOMSGOBJ::GETSUBAREA() { return 0; }

}  // namespace norvo::qzmsgfid
