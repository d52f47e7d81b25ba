// The Fido *.MSG message area, its writing side: marks, deleting,
// creating the directory, composing a message in a temporary file and
// giving it the next free number, the last-read file.
#include "msgbase/qzmsgfid.h"

#include <cstring>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/qzdos.h"
#include "helpers/qzglobt.h"
#include "helpers/qzstring.h"
#include "msgbase/msgdate.h"
#include "msgbase/qzmsgfid_impl.h"
#include "platform/platform.h"

namespace norvo::qzmsgfid {

using namespace detail;
using fidorec::kHeaderSize;
using qzmsgabs::MAILTYPE_NET;

namespace {

constexpr uint8_t kCR = 13;
// A rename that meets a number another program has just taken chooses again,
// this many times at most.
constexpr int kNumberAttempts = 8;
// Users of the last-read file: 16 bits each, so the file stays small.
constexpr int32_t kMaxLastReadUser = 65535;

Text addr_text(const ADDRTYPE& a) { return qzglobt::POINTLESSADDRSTR(a); }

}  // namespace

// ------------------------------------------------------------- plumbing

uint16_t FIDOMSGOBJ::write_result() const { return s_->result; }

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

// Each setter reads and writes only the byte that holds its bit; a file
// without a whole header is left alone.
void FIDOMSGOBJ::set_attr(uint16_t bit, bool st) {
  if (!file_ready() || s_->file->known_size() < static_cast<int32_t>(kHeaderSize)) {
    if (s_->msg_flag || !s_->tmp_flag) s_->mark_failed = kFidoNotWritten;
    return;
  }
  const int32_t off = static_cast<int32_t>(fidorec::attr_byte_offset(bit));
  const uint8_t mask = fidorec::attr_byte_mask(bit);
  uint8_t b = 0;
  uint16_t got = 0;
  if (!read_bytes(off, &b, 1, got) || got != 1) {
    if (s_->msg_flag) s_->mark_failed = failure_code();
    return;
  }
  const uint8_t old = b;
  b = st ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
  if (!write_bytes(off, &b, 1)) {
    if (s_->msg_flag) s_->mark_failed = failure_code();
    return;
  }
  // The byte as the file holds it, until the mark is written back.
  if (s_->msg_flag && (s_->mark_off < 0 || s_->mark_off != off)) {
    s_->mark_off = off;
    s_->mark_old = old;
  }
}

// ----------------------------------------------------------------- creating

uint16_t FIDOMSGOBJ::CREATEMSGBASE(uint16_t, uint16_t) {
  if (s_->dir_too_long) return kFidoCreateFailed;  // an area that could never be opened
  if (!s_->dir.empty()) qzfile::MAKEPATH(s_->dir);
  return MSGBASEEXISTS() ? kFidoOk : kFidoCreateFailed;
}

// ------------------------------------------------------ marking, deleting

void FIDOMSGOBJ::SETRCVD(bool st) { set_attr(fidorec::kAttrReceived, st); }

// The mark reaches the disk here rather than at the next close, so that
// its result is known: a write-back that fails puts the byte back as it was
// (also over bytes a write cut short changed).
void FIDOMSGOBJ::REWRITEHDR() {
  s_->result = s_->mark_failed;
  s_->mark_failed = 0;
  if (s_->result != 0 || s_->mark_off < 0 || !s_->msg_flag || !s_->file) {
    s_->mark_off = -1;
    return;
  }
  if (!s_->file->WRITEBUFFER()) {
    s_->result = failure_code();
    const uint8_t old = s_->mark_old;
    if (write_bytes(s_->mark_off, &old, 1)) s_->file->WRITEBUFFER();
  }
  s_->mark_off = -1;
}

// The message file goes; one that is not there any more is gone already.
// Its number leaves the walk either way, as the area has it.
void FIDOMSGOBJ::DELETEMSG() {
  if (s_->msg_flag) close_current();
  s_->mark_off = -1;
  s_->mark_failed = 0;
  iocode::IoCode rc = plat::erase(msg_file(s_->cur));
  if (rc == iocode::kIoFileNotFound && s_->disk_names.count(s_->cur)) rc = plat::erase(msg_name(s_->cur, ".MSG"));
  s_->result = rc == iocode::kIoFileNotFound ? iocode::kIoOk : rc;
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
  s_->zones_pending = false;
  s_->dest.Zone = s_->orig.Zone = 0;
  s_->dest.Point = s_->orig.Point = 0;
  if (s_->tmp_flag) REMOVETMP();
  else if (s_->msg_flag) close_current();
  s_->write_error = 0;
  if (!s_->file) drop_file();
  uint16_t rc = s_->file ? s_->file->create_temp(s_->dir.empty() ? std::string(".") : s_->dir, kFileMode,
                                                 s_->tmp_name)
                         : static_cast<uint16_t>(kFidoNotWritten);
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

void FIDOMSGOBJ::PUTBYTE(uint8_t value, int32_t offset) { write_bytes(offset, &value, 1); }

void FIDOMSGOBJ::PUTWORD(uint16_t value, int32_t offset) {
  unsigned char b[2];
  bytes::ByteWriter(b).u16_at(0, value);
  write_bytes(offset, b, 2);
}

void FIDOMSGOBJ::PUTLONG(uint32_t value, int32_t offset) {
  unsigned char b[4];
  bytes::ByteWriter(b).u32_at(0, value);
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

void FIDOMSGOBJ::SETLOCAL(bool st) { set_attr(fidorec::kAttrLocal, st); }
void FIDOMSGOBJ::SETPRIV(bool st) { set_attr(fidorec::kAttrPrivate, st); }
void FIDOMSGOBJ::SETCRASH(bool st) { set_attr(fidorec::kAttrCrash, st); }
void FIDOMSGOBJ::SETKILLSENT(bool st) { set_attr(fidorec::kAttrKillSent, st); }
void FIDOMSGOBJ::SETSENT(bool st) { set_attr(fidorec::kAttrSent, st); }
void FIDOMSGOBJ::SETFATTACH(bool st) { set_attr(fidorec::kAttrFileAttached, st); }
void FIDOMSGOBJ::SETREQRCT(bool st) { set_attr(fidorec::kAttrReceiptRequested, st); }
void FIDOMSGOBJ::SETREQAUD(bool st) { set_attr(fidorec::kAttrAuditRequested, st); }
void FIDOMSGOBJ::SETRETRCT(bool st) { set_attr(fidorec::kAttrReturnReceipt, st); }
void FIDOMSGOBJ::SETFILEREQ(bool st) { set_attr(fidorec::kAttrFileRequest, st); }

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
  s_->zones_pending = false;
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
  PUTLONG(qzdos::pack_time(msgdate::written_datetime(s_->date, s_->time)), fidorec::kDateWrittenOff);

  s_->result = finish_message();
  return s_->result;
}

// The temporary file closed and renamed to the next free number, spelt as
// the programs that share the area look for it (on Linux "N.msg"); the
// number is free in any spelling, and the rename takes none that a file of
// any spelling holds.
uint16_t FIDOMSGOBJ::finish_message() {
  if (!s_->tmp_flag) return s_->write_error ? s_->write_error : static_cast<uint16_t>(kFidoNotWritten);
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

  uint16_t rc = kFidoNumbersExhausted;
  for (int attempt = 0; attempt < kNumberAttempts; ++attempt) {
    int32_t n = GETHIGHMSGNUM() + 1;
    if (attempt > 0 || qzfile::FILEEXIST(msg_name(n, ".MSG"))) {
      RESCAN();
      n = GETHIGHMSGNUM() + 1;
    }
    if (n > kMaxMsgNum) {
      rc = kFidoNumbersExhausted;
      break;
    }
    const std::string target = plat::created_name(msg_name(n, ".Msg"), plat::NameCase::Lower);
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

// ---------------------------------------------------------------- last read

int32_t FIDOMSGOBJ::GETLASTREAD(int32_t user) {
  if (user < 0 || user > kMaxLastReadUser) return 0;
  const std::string name = s_->dir + "LastRead";
  if (qzfile::SIZEFILE(name) < 2 * (user + 1)) return 0;
  unsigned char b[2] = {0, 0};
  if (qzfile::LOADFILEPOS(name, b, 2, 2 * user) != iocode::kIoOk) return 0;
  return bytes::ByteReader(b).u16_at(0);
}

void FIDOMSGOBJ::SETLASTREAD(int32_t user, int32_t num) {
  if (user < 0 || user > kMaxLastReadUser || num < 0 || num > 0xFFFF) return;
  const std::string name = s_->dir + "LastRead";
  if (qzfile::SIZEFILE(name) < 2 * (user + 1) && qzfile::EXTENDFILE(name, 2 * (user + 1)) != 0) return;
  unsigned char b[2] = {0, 0};
  if (qzfile::LOADFILEPOS(name, b, 2, 2 * user) != iocode::kIoOk) return;
  bytes::ByteWriter(b).u16_at(0, static_cast<uint16_t>(num));
  qzfile::SAVEFILEPOS(name, b, 2, 2 * user);
}

}  // namespace norvo::qzmsgfid
