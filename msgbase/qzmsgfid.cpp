// The Fido *.MSG message area.
#include "msgbase/qzmsgfid.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "helpers/iocode.h"
#include "helpers/qzdos.h"
#include "helpers/qzfile.h"
#include "helpers/qzglobt.h"
#include "helpers/qzstring.h"
#include "platform/platform.h"

namespace norvo::qzmsgfid {

using fidorec::FidoHeader;
using fidorec::kHeaderSize;
using qzmsgabs::MAILTYPE_NET;

namespace {

constexpr uint8_t kCR = 13;
constexpr uint8_t kSOH = 1;
constexpr uint8_t kLF = 10;
constexpr uint8_t kFileMode = qzfile::MODE_RW_DENYNONE;
// A rename that meets a number another program has just taken chooses again,
// this many times at most.
constexpr int kNumberAttempts = 8;
// Users of the last-read file: 16 bits each, so the file stays small.
constexpr int32_t kMaxLastReadUser = 65535;

}  // namespace

// ---------------------------------------------------------- month names

Text MONTHSTR(int month) {
  static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return (month >= 1 && month <= 12) ? Text(kNames[month - 1]) : Text("???");
}

int MONTHNUM(const Text& name) {
  static const char* const kNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  Text up = qzstring::UPPER(name);
  for (int i = 0; i < 12; ++i)
    if (up.view() == kNames[i]) return i + 1;
  return 0;
}

// The buffered file with the two opens the message area needs beside the
// create-when-missing one: an existing file only (a message another
// program removed is never created again), and a new temporary file whose
// handle is kept from its exclusive creation.
class MsgFile : public qzffile::FFILEOBJ {
 public:
  static std::unique_ptr<MsgFile> make(uint16_t size) {
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[size]);
    if (!buf) return nullptr;
    return std::unique_ptr<MsgFile>(new (std::nothrow) MsgFile(std::move(buf), size));
  }

  bool open_existing(const std::string& name, uint8_t mode) {
    if (open_ && !CLOSEFILE()) return false;
    qzfile::SHASSIGN(file_, name);
    file_.mode = mode;
    open_ = qzfile::SHRESET(file_, 1);
    reset_buffer();
    file_size_ = open_ ? RAWSIZE() : 0;
    return open_;
  }

  // 0 or the I/O code of the creation; name receives the full path.
  uint16_t create_temp(const std::string& dir, uint8_t mode, std::string& name) {
    if (open_ && !CLOSEFILE()) return iocode::IO_ACCESS_DENIED;
    plat::Handle h = plat::kNoHandle;
    int rc = plat::create_unique(dir, "nrv", ".tmp", name, h);
    if (rc != 0) return static_cast<uint16_t>(rc);
    qzfile::SHASSIGN(file_, name);
    file_.mode = mode;
    file_.recsize = 1;
    file_.handle = h;
    open_ = true;
    reset_buffer();
    file_size_ = 0;
    return 0;
  }

  // The size as this object knows it: the file's, or more when the buffer
  // holds bytes not yet written behind its end.
  int32_t known_size() const {
    int32_t end = buf_start_ + static_cast<int32_t>(valid_);
    return std::max(file_size_, end);
  }
  bool is_open() const { return open_; }

  // Fills the buffer with the bytes of the file as this object knows it,
  // asking for exactly those: a message file is read in one call, without a
  // size query before it or an empty read behind it. A file shortened
  // meanwhile gives fewer bytes, which the reads take as its end.
  bool READBUFFER() override {
    if (dirty_) WRITEBUFFER();
    if (file_size_ <= buf_start_) {
      valid_ = 0;
      return true;
    }
    // The handle stands where the last fill left it; seek only elsewhere.
    if (handle_pos_ != buf_start_ && !qzfile::SHSEEKFILE(file_, buf_start_)) {
      handle_pos_ = -1;
      return false;
    }
    const int64_t left = static_cast<int64_t>(file_size_) - buf_start_;
    const uint16_t want = static_cast<uint16_t>(std::min<int64_t>(left, buf_size_));
    uint16_t got = 0;
    bool ok = qzfile::SHREAD(file_, buffer_.get(), want, got);
    handle_pos_ = ok ? buf_start_ + got : -1;
    valid_ = ok ? got : 0;
    if (ok) dirty_ = false;
    return ok;
  }
  bool WRITEBUFFER() override {
    handle_pos_ = -1;  // the write moves the handle
    return FFILEOBJ::WRITEBUFFER();
  }

 private:
  MsgFile(std::unique_ptr<unsigned char[]> b, uint16_t n) : FFILEOBJ(std::move(b), n) {}
  void reset_buffer() {
    handle_pos_ = 0;  // a file just opened or created stands at its start
    pos_ = 0;
    buf_start_ = 0;
    valid_ = 0;
    dirty_ = false;
  }
  int64_t handle_pos_ = -1;  // the position of the system handle, -1 when not known
};

struct FIDOMSGOBJ::State {
  std::unique_ptr<MsgFile> file;  // the current message file or the temporary file
  int32_t txt_pos = kHeaderSize;
  std::string tmp_name;
  bool tmp_flag = false;          // the temporary file of an unfinished message exists
  bool msg_flag = false;          // the current message's file is open
  uint16_t err = 0;               // error state of the current message: 0, 200 or 1000
  int32_t err_num = 0;            // the number that error state belongs to
  std::string dir;
  bool dir_too_long = false;
  ADDRTYPE dest, orig;
  int32_t txt_start = kHeaderSize, txt_end = 0;
  uint16_t default_zone = 1;
  Text date, time;
  bool eom = false;
  int32_t cur = 0;
  Text search_name, search_handle;
  MSGMAILTYPE mail_type = qzmsgabs::MAILTYPE_LOCAL;
  std::array<uint8_t, kPresenceBytes> present{};
  // The names the directory scan found ("12.msg", "12.MSG"), so that a file
  // is named as it is spelt on disk instead of looked up case-blind each time.
  std::unordered_map<int32_t, std::string> disk_names;
  uint16_t write_error = 0;       // the message being written lost bytes
  uint16_t close_error = 0;       // a message file's changes could not be written back
};

namespace {

constexpr uint8_t POSARRAY[8] = {1, 2, 4, 8, 16, 32, 64, 128};

Text addr_text(const ADDRTYPE& a) { return qzglobt::POINTLESSADDRSTR(a); }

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

bool FIDOMSGOBJ::write_bytes(int32_t offset, const void* data, uint16_t count) {
  if (!file_ready() || offset < 0) return false;
  bool ok = s_->file->SEEKFILE(offset) && s_->file->BLKWRITE(data, count);
  if (!ok) {
    uint16_t code = failure_code();
    if (s_->tmp_flag) {
      if (!s_->write_error) s_->write_error = code;
    } else if (!s_->close_error) {
      s_->close_error = code;
    }
  }
  return ok;
}

uint16_t FIDOMSGOBJ::failure_code() const {
  return qzfile::QZFILEERROR != 0 ? qzfile::QZFILEERROR : static_cast<uint16_t>(FIDO_NOT_WRITTEN);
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
  return fidorec::decode_header(std::string_view(reinterpret_cast<const char*>(buf), got), h);
}

bool FIDOMSGOBJ::attr(uint16_t bit) {
  FidoHeader h;
  return header(h) && (h.attr & bit) != 0;
}

// Each setter reads and writes only the byte that holds its bit; a file
// without a whole header is left alone.
void FIDOMSGOBJ::set_attr(uint16_t bit, bool st) {
  if (!file_ready() || s_->file->known_size() < static_cast<int32_t>(kHeaderSize)) return;
  const int32_t off = static_cast<int32_t>(fidorec::attr_byte_offset(bit));
  const uint8_t mask = fidorec::attr_byte_mask(bit);
  uint8_t b = 0;
  uint16_t got = 0;
  if (!read_bytes(off, &b, 1, got) || got != 1) return;
  b = st ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
  write_bytes(off, &b, 1);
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
  s_->dir = std::string(path);
  if (!s_->dir.empty() && !plat::is_sep(static_cast<unsigned char>(s_->dir.back()))) s_->dir += plat::path_sep();
}

uint16_t FIDOMSGOBJ::OPENMSGBASE() {
  if (s_->dir_too_long) {
    s_->present.fill(0);
    return FIDO_PATH_TOO_LONG;
  }
  RESCAN();
  return MSGBASEEXISTS() ? FIDO_OK : FIDO_NO_DIRECTORY;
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

uint16_t FIDOMSGOBJ::CREATEMSGBASE(uint16_t, uint16_t) {
  if (s_->dir_too_long) return FIDO_CREATE_FAILED;  // an area that could never be opened
  if (!s_->dir.empty()) qzfile::MAKEPATH(s_->dir);
  return MSGBASEEXISTS() ? FIDO_OK : FIDO_CREATE_FAILED;
}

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
  s_->err = FIDO_OK;
  if (!s_->file) drop_file();
  if (!s_->file) {
    s_->err = FIDO_CANNOT_OPEN;
  } else if (!s_->file->open_existing(msg_file(n), kFileMode) &&
             !(s_->disk_names.count(n) && s_->file->open_existing(msg_name(n, ".MSG"), kFileMode))) {
    // A file that is not there any more, or one that is there but cannot be
    // opened (held by another program, no rights).
    s_->err = msg_exists(n) ? FIDO_CANNOT_OPEN : FIDO_NO_MESSAGE_FILE;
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
      s_->err = FIDO_CANNOT_OPEN;
    }
  }
  s_->msg_flag = s_->err == FIDO_OK;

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
  if (s_->err != FIDO_OK) return;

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
      s_->txt_end = std::min(s_->txt_end, pos);
      break;
    }
  }

  while (!EOM()) CHECKLINE(GETSTRING(128));

  s_->txt_pos = kHeaderSize;
  s_->eom = false;
  LASTWRAPPED = false;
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
void FIDOMSGOBJ::GETORIG(ADDRTYPE& addr) { addr = s_->orig; }
void FIDOMSGOBJ::GETDEST(ADDRTYPE& addr) { addr = s_->dest; }

bool FIDOMSGOBJ::ISPRIV() { return attr(fidorec::ATTR_PRIVATE); }
bool FIDOMSGOBJ::ISCRASH() { return attr(fidorec::ATTR_CRASH); }
bool FIDOMSGOBJ::ISRCVD() { return attr(fidorec::ATTR_RECEIVED); }
bool FIDOMSGOBJ::ISSENT() { return attr(fidorec::ATTR_SENT); }
bool FIDOMSGOBJ::ISFATTACH() { return attr(fidorec::ATTR_FILE_ATTACHED); }
bool FIDOMSGOBJ::ISKILLSENT() { return attr(fidorec::ATTR_KILL_SENT); }
bool FIDOMSGOBJ::ISLOCAL() { return attr(fidorec::ATTR_LOCAL); }
bool FIDOMSGOBJ::ISFILEREQ() { return attr(fidorec::ATTR_FILE_REQUEST); }
bool FIDOMSGOBJ::ISREQRCT() { return attr(fidorec::ATTR_RECEIPT_REQUESTED); }
bool FIDOMSGOBJ::ISRETRCT() { return attr(fidorec::ATTR_RETURN_RECEIPT); }
bool FIDOMSGOBJ::ISREQAUD() { return attr(fidorec::ATTR_AUDIT_REQUESTED); }
bool FIDOMSGOBJ::ISECHOED() { return true; }

// A message whose file is gone, or that exists but could not be read when
// it was loaded, counts as deleted: it is passed over and stays for the
// next run.
bool FIDOMSGOBJ::ISDELETED() {
  if (s_->err == FIDO_CANNOT_OPEN && s_->err_num == s_->cur) return true;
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
  return got == 2 ? static_cast<uint16_t>(b[0] | (b[1] << 8)) : 0;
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

// ------------------------------------------------------ marking, deleting

void FIDOMSGOBJ::SETRCVD(bool st) { set_attr(fidorec::ATTR_RECEIVED, st); }

void FIDOMSGOBJ::REWRITEHDR() {}

void FIDOMSGOBJ::DELETEMSG() {
  if (s_->msg_flag) close_current();
  if (!qzfile::ERASEFILE(msg_file(s_->cur))) qzfile::ERASEFILE(msg_name(s_->cur, ".MSG"));
  set_present(s_->cur, false);
  s_->disk_names.erase(s_->cur);
}

// ---------------------------------------------------------------- writing

void FIDOMSGOBJ::REMOVETMP() {
  if (s_->file && s_->file->is_open() && !s_->file->CLOSEFILE()) drop_file();
  if (!s_->tmp_name.empty()) qzfile::ERASEFILE(s_->tmp_name);
  s_->tmp_flag = false;
  s_->tmp_name.clear();
}

void FIDOMSGOBJ::STARTNEWMSG() {
  s_->txt_pos = kHeaderSize;
  s_->dest.Zone = s_->orig.Zone = 0;
  s_->dest.Point = s_->orig.Point = 0;
  if (s_->tmp_flag) REMOVETMP();
  else if (s_->msg_flag) close_current();
  s_->write_error = 0;
  if (!s_->file) drop_file();
  uint16_t rc = s_->file ? s_->file->create_temp(s_->dir.empty() ? std::string(".") : s_->dir, kFileMode,
                                                 s_->tmp_name)
                         : static_cast<uint16_t>(FIDO_NOT_WRITTEN);
  if (rc != 0) {
    s_->tmp_name.clear();
    s_->write_error = rc;
    return;
  }
  s_->tmp_flag = true;
  const unsigned char zeros[kHeaderSize] = {};
  write_bytes(0, zeros, kHeaderSize);
}

void FIDOMSGOBJ::SETMAILTYPE(MSGMAILTYPE mt) { s_->mail_type = mt; }
uint16_t FIDOMSGOBJ::GETSUBAREA() { return 0; }

void FIDOMSGOBJ::PUTBYTE(uint8_t value, int32_t offset) { write_bytes(offset, &value, 1); }

void FIDOMSGOBJ::PUTWORD(uint16_t value, int32_t offset) {
  const unsigned char b[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
  write_bytes(offset, b, 2);
}

void FIDOMSGOBJ::PUTLONG(uint32_t value, int32_t offset) {
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
  write_bytes(offset, b, 4);
}

void FIDOMSGOBJ::PUTNULLSTR(const Text& s, int32_t offset) {
  unsigned char b[Text::kMax + 1];
  std::memcpy(b, s.data(), s.size());
  b[s.size()] = 0;
  write_bytes(offset, b, static_cast<uint16_t>(s.size() + 1));
}

void FIDOMSGOBJ::SETFROM(const Text& name) { PUTNULLSTR(name.left(fidorec::kFromMax), fidorec::kFromOff); }
void FIDOMSGOBJ::SETTO(const Text& name) { PUTNULLSTR(name.left(fidorec::kToMax), fidorec::kToOff); }
void FIDOMSGOBJ::SETSUBJ(const Text& subj) { PUTNULLSTR(subj.left(fidorec::kSubjMax), fidorec::kSubjOff); }
void FIDOMSGOBJ::SETCOST(uint16_t cost) { PUTWORD(cost, fidorec::kCostOff); }
void FIDOMSGOBJ::SETREFER(int32_t num) { PUTWORD(static_cast<uint16_t>(num), fidorec::kReplyToOff); }
void FIDOMSGOBJ::SETSEEALSO(int32_t num) { PUTWORD(static_cast<uint16_t>(num), fidorec::kNextReplyOff); }

void FIDOMSGOBJ::SETDATE(const Text& date) {
  s_->date = date.left(8);
  uint32_t month = 0;
  if (!fidorec::unsigned_number(date.copy(1, 2).view(), month)) month = 0;
  // Eleven bytes: "DD Mon YY" and two blanks, each part kept two wide so
  // that the time behind them stands at its place.
  Text field = qzstring::PADRIGHT(date.copy(4, 2), ' ', 2) + " " +
               MONTHSTR(static_cast<int>(month)) + " " +
               qzstring::PADRIGHT(date.copy(7, 2), ' ', 2) + "  ";
  write_bytes(fidorec::kDateOff, field.data(), static_cast<uint16_t>(field.size()));
}

void FIDOMSGOBJ::SETTIME(const Text& time) {
  s_->time = time.left(5);
  PUTNULLSTR((time + ":00").left(8), fidorec::kDateOff + 11);
}

void FIDOMSGOBJ::SETLOCAL(bool st) { set_attr(fidorec::ATTR_LOCAL, st); }
void FIDOMSGOBJ::SETPRIV(bool st) { set_attr(fidorec::ATTR_PRIVATE, st); }
void FIDOMSGOBJ::SETCRASH(bool st) { set_attr(fidorec::ATTR_CRASH, st); }
void FIDOMSGOBJ::SETKILLSENT(bool st) { set_attr(fidorec::ATTR_KILL_SENT, st); }
void FIDOMSGOBJ::SETSENT(bool st) { set_attr(fidorec::ATTR_SENT, st); }
void FIDOMSGOBJ::SETFATTACH(bool st) { set_attr(fidorec::ATTR_FILE_ATTACHED, st); }
void FIDOMSGOBJ::SETREQRCT(bool st) { set_attr(fidorec::ATTR_RECEIPT_REQUESTED, st); }
void FIDOMSGOBJ::SETREQAUD(bool st) { set_attr(fidorec::ATTR_AUDIT_REQUESTED, st); }
void FIDOMSGOBJ::SETRETRCT(bool st) { set_attr(fidorec::ATTR_RETURN_RECEIPT, st); }
void FIDOMSGOBJ::SETFILEREQ(bool st) { set_attr(fidorec::ATTR_FILE_REQUEST, st); }

void FIDOMSGOBJ::DOCHAR(uint8_t ch) {
  write_bytes(s_->txt_pos, &ch, 1);
  ++s_->txt_pos;
}

// The text goes out in one block (the same bytes as one DOCHAR each).
void FIDOMSGOBJ::DOSTRING(const Text& s) {
  if (s.empty()) return;
  write_bytes(s_->txt_pos, s.data(), static_cast<uint16_t>(s.size()));
  s_->txt_pos += static_cast<int32_t>(s.size());
}

void FIDOMSGOBJ::DOSTRINGLN(const Text& s) {
  DOSTRING(s);
  DOCHAR(kCR);
}

// A kludge line always starts a line of its own.
void FIDOMSGOBJ::kludge_line(const Text& line) {
  if (s_->txt_pos != static_cast<int32_t>(kHeaderSize) && GETBYTE(s_->txt_pos - 1) != kCR) DOCHAR(kCR);
  DOCHAR(kSOH);
  DOSTRINGLN(line);
}

// Keeps the address, writes its net and node, and for netmail its point
// line and, once both zones are known, the INTL line.
void FIDOMSGOBJ::set_address(ADDRTYPE& kept, const ADDRTYPE& addr, std::size_t net_off, std::size_t node_off,
                             const char* point_kludge, const ADDRTYPE& other) {
  kept = addr;
  PUTWORD(addr.Net, static_cast<int32_t>(net_off));
  PUTWORD(addr.Node, static_cast<int32_t>(node_off));
  if (s_->mail_type != MAILTYPE_NET) return;
  if (addr.Point != 0) kludge_line(Text(point_kludge) + qzstring::LONG2STR(addr.Point));
  if (other.Zone != 0) kludge_line(Text("INTL ") + addr_text(s_->dest) + " " + addr_text(s_->orig));
}

void FIDOMSGOBJ::SETDEST(const ADDRTYPE& addr) {
  set_address(s_->dest, addr, fidorec::kDestNetOff, fidorec::kDestNodeOff, "TOPT ", s_->orig);
}

void FIDOMSGOBJ::SETORIG(const ADDRTYPE& addr) {
  set_address(s_->orig, addr, fidorec::kOrigNetOff, fidorec::kOrigNodeOff, "FMPT ", s_->dest);
}

// Finishes the message under the next free number. Nothing is marked present
// unless the message file is complete under its own name; a number that
// another program takes meanwhile makes us choose again, and an existing
// message file is never replaced.
uint16_t FIDOMSGOBJ::WRITEMSG() {
  DOCHAR(0);
  PUTLONG(qzdos::GETDOSDATE(), fidorec::kDateArrivedOff);
  DATETIME dt;
  int32_t yy = qzstring::STR2LONG(s_->date.copy(7, 2));
  dt.Year = static_cast<uint16_t>(yy > 79 ? yy + 1900 : yy + 2000);
  dt.Month = static_cast<uint16_t>(qzstring::STR2LONG(s_->date.copy(1, 2)));
  dt.Day = static_cast<uint16_t>(qzstring::STR2LONG(s_->date.copy(4, 2)));
  dt.Hour = static_cast<uint16_t>(qzstring::STR2LONG(s_->time.copy(1, 2)));
  dt.Min = static_cast<uint16_t>(qzstring::STR2LONG(s_->time.copy(4, 2)));
  dt.Sec = 0;
  PUTLONG(qzdos::PACKTIME(dt), fidorec::kDateWrittenOff);

  if (!s_->tmp_flag) return s_->write_error ? s_->write_error : static_cast<uint16_t>(FIDO_NOT_WRITTEN);
  if (s_->write_error) {
    uint16_t rc = s_->write_error;
    REMOVETMP();
    return rc;
  }
  if (!s_->file->CLOSEFILE()) {
    uint16_t rc = failure_code();
    REMOVETMP();
    return rc;
  }

  uint16_t rc = FIDO_NUMBERS_EXHAUSTED;
  for (int attempt = 0; attempt < kNumberAttempts; ++attempt) {
    int32_t n = GETHIGHMSGNUM() + 1;
    if (attempt > 0 || qzfile::FILEEXIST(msg_name(n, ".Msg"))) {
      RESCAN();
      n = GETHIGHMSGNUM() + 1;
    }
    if (n > kMaxMsgNum) {
      rc = FIDO_NUMBERS_EXHAUSTED;
      break;
    }
    const std::string target = msg_name(n, ".Msg");
    rc = static_cast<uint16_t>(plat::rename_noreplace(s_->tmp_name, target));
    if (rc == 0) {
      set_present(n, true);
      s_->disk_names[n] = target.substr(s_->dir.size());
      s_->tmp_flag = false;
      s_->tmp_name.clear();
      s_->cur = n;
      return 0;
    }
    if (!qzfile::FILEEXIST(target)) break;  // not a number taken: another failure
  }
  REMOVETMP();
  return rc;
}

// ------------------------------------------------------- search, last read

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

int32_t FIDOMSGOBJ::GETLASTREAD(int32_t user) {
  if (user < 0 || user > kMaxLastReadUser) return 0;
  const std::string name = s_->dir + "LastRead";
  if (qzfile::SIZEFILE(name) < 2 * (user + 1)) return 0;
  unsigned char b[2] = {0, 0};
  if (qzfile::LOADFILEPOS(name, b, 2, 2 * user) != 0) return 0;
  return b[0] | (b[1] << 8);
}

void FIDOMSGOBJ::SETLASTREAD(int32_t user, int32_t num) {
  if (user < 0 || user > kMaxLastReadUser || num < 0 || num > 0xFFFF) return;
  const std::string name = s_->dir + "LastRead";
  if (qzfile::SIZEFILE(name) < 2 * (user + 1) && qzfile::EXTENDFILE(name, 2 * (user + 1)) != 0) return;
  unsigned char b[2] = {0, 0};
  if (qzfile::LOADFILEPOS(name, b, 2, 2 * user) != 0) return;
  b[0] = static_cast<unsigned char>(num);
  b[1] = static_cast<unsigned char>(num >> 8);
  qzfile::SAVEFILEPOS(name, b, 2, 2 * user);
}

}  // namespace norvo::qzmsgfid
