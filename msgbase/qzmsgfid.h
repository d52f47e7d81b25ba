// The Fido *.MSG message area: a directory of message files, one per
// message, named by its number (1 to 31999), each a 190-byte header and
// the text (msgbase/fidorec.h has the layout). FIDOMSGOBJ reads, marks,
// deletes and writes them through a buffered random-access file; it keeps
// no header in memory, takes no locks and shares every file with the
// other programs that use the area.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "helpers/qzffile.h"
#include "msgbase/fidorec.h"
#include "msgbase/qzmsgabs.h"

namespace norvo::qzmsgfid {

// The month names of the date field (msgbase/fidorec.h).
using fidorec::MONTHNUM;
using fidorec::MONTHSTR;

using qzmsgabs::ADDRTYPE;
using qzmsgabs::MSGMAILTYPE;

// The area's own result codes and error states, beside the I/O codes.
enum FidoCode : uint16_t {
  kFidoOk = 0,
  kFidoNoMessageFile = 200,       // error state: the current message's file is gone
  kFidoNoDirectory = 500,         // OPENMSGBASE: the directory does not exist
  kFidoPathTooLong = 501,         // OPENMSGBASE: the area path is longer than kMaxDirLength
  kFidoCannotOpen = 1000,         // error state: the file exists but cannot be read
  kFidoNumbersExhausted = 1001,   // WRITEMSG: no number up to kMaxMsgNum is free
  kFidoNotWritten = 1002,         // a temporary or message file could not be written or closed
  kFidoCreateFailed = 1,          // CREATEMSGBASE: the directory could not be made
};

constexpr int32_t kMaxMsgNum = 31999;
constexpr std::size_t kMaxDirLength = 110;   // characters of an area path
constexpr uint16_t kBufferSize = 4000;       // the buffered file's buffer
constexpr std::size_t kPresenceBytes = 4001; // one bit per message number

class MsgFile;

class FIDOMSGOBJ : public qzmsgabs::ABSMSGOBJ {
 public:
  // INIT: nullptr when the memory for the state block or the buffer is short.
  static std::unique_ptr<FIDOMSGOBJ> INIT();
  ~FIDOMSGOBJ() override;  // DONE

  void SETMSGPATH(std::string_view path) override;
  uint16_t OPENMSGBASE() override;
  uint16_t CLOSEMSGBASE() override;
  uint16_t CREATEMSGBASE(uint16_t max_msgs, uint16_t max_days) override;
  bool MSGBASEEXISTS() override;
  void SETDEST(const ADDRTYPE& addr) override;
  void SETORIG(const ADDRTYPE& addr) override;
  void SETFROM(const Text& name) override;
  void SETTO(const Text& name) override;
  void SETSUBJ(const Text& subj) override;
  void SETCOST(uint16_t cost) override;
  void SETREFER(int32_t num) override;
  void SETSEEALSO(int32_t num) override;
  void SETDATE(const Text& date) override;
  void SETTIME(const Text& time) override;
  void SETLOCAL(bool st) override;
  void SETRCVD(bool st) override;
  void SETPRIV(bool st) override;
  void SETCRASH(bool st) override;
  void SETKILLSENT(bool st) override;
  void SETSENT(bool st) override;
  void SETFATTACH(bool st) override;
  void SETREQRCT(bool st) override;
  void SETREQAUD(bool st) override;
  void SETRETRCT(bool st) override;
  void SETFILEREQ(bool st) override;
  void DOSTRING(const Text& s) override;
  void DOCHAR(uint8_t ch) override;
  void DOSTRINGLN(const Text& s) override;
  uint16_t WRITEMSG() override;
  uint8_t GETCHAR() override;
  bool EOM() override;
  Text GETSTRING(uint16_t max_len) override;
  bool WASWRAP() override;
  Text GETFROM() override;
  Text GETTO() override;
  Text GETSUBJ() override;
  uint16_t GETCOST() override;
  Text GETDATE() override;
  Text GETTIME() override;
  int32_t GETREFER() override;
  int32_t GETSEEALSO() override;
  int32_t GETMSGNUM() override;
  void GETORIG(ADDRTYPE& addr) override;
  void GETDEST(ADDRTYPE& addr) override;
  bool ISLOCAL() override;
  bool ISCRASH() override;
  bool ISKILLSENT() override;
  bool ISSENT() override;
  bool ISFATTACH() override;
  bool ISREQRCT() override;
  bool ISREQAUD() override;
  bool ISRETRCT() override;
  bool ISFILEREQ() override;
  bool ISRCVD() override;
  bool ISPRIV() override;
  bool ISDELETED() override;
  bool ISECHOED() override;
  uint32_t GETMSGLOC() override;
  void SETMSGLOC(uint32_t loc) override;
  void MSGSTARTUP() override;
  void MSGTXTSTARTUP() override;
  void STARTNEWMSG() override;
  void SEEKFIRST(int32_t num) override;
  void SEEKNEXT() override;
  void SEEKPRIOR() override;
  bool SEEKFOUND() override;
  void YOURSFIRST(const Text& name, const Text& handle) override;
  void YOURSNEXT() override;
  bool YOURSFOUND() override;
  int32_t GETHIGHMSGNUM() override;
  void SETMAILTYPE(MSGMAILTYPE mt) override;
  uint16_t GETSUBAREA() override;
  void REWRITEHDR() override;
  void DELETEMSG() override;
  int32_t NUMBEROFMSGS() override;
  int32_t GETLASTREAD(int32_t user) override;
  void SETLASTREAD(int32_t user, int32_t num) override;
  int32_t GETTXTPOS() override;
  void SETTXTPOS(int32_t pos) override;

  // The object's own virtual operations, behind the 90.
  virtual void SETDEFAULTZONE(uint16_t zone);
  virtual void LINESTART();
  virtual void CHECKZONE(const Text& line);
  virtual void CHECKPOINT(const Text& line);
  virtual void CHECKLINE(const Text& line);
  virtual bool CVTDATE();
  virtual uint16_t BUFFERWORD(uint16_t offset);
  virtual uint8_t BUFFERBYTE(uint16_t offset);
  virtual Text BUFFERNULLSTRING(uint16_t offset, uint16_t max);

  // Plain methods.
  void REMOVETMP();
  void PUTLONG(uint32_t value, int32_t offset);
  void PUTWORD(uint16_t value, int32_t offset);
  void PUTBYTE(uint8_t value, int32_t offset);
  uint8_t GETBYTE(int32_t offset);
  void PUTNULLSTR(const Text& s, int32_t offset);
  void RESCAN();
  bool MSGEXISTS(int32_t num);

  // The message directory as bound (with its final separator).
  const std::string& directory() const;
  // The result of the last mark (REWRITEHDR), deletion or written message
  // (0 = success).
  uint16_t write_result() const;

  // MSGSTARTUP sets it anew: a message file that exists but cannot be
  // opened, whose header is cut short, or whose text cannot be read to its
  // end (a file that is gone is a deleted message, not a failure).
  uint16_t last_result() const override;

 private:
  // The zone and point kludge lines of the current text, read when the
  // addresses are first asked for (the reader's place is kept).
  void read_zones();
  struct State;
  explicit FIDOMSGOBJ(std::unique_ptr<State> st);

  std::string msg_name(int32_t num, std::string_view ext) const;
  std::string msg_file(int32_t num) const;
  bool msg_exists(int32_t num) const;
  bool file_ready() const;
  bool read_bytes(int32_t offset, void* out, uint16_t count, uint16_t& got);
  bool write_bytes(int32_t offset, const void* data, uint16_t count);
  bool header(fidorec::FidoHeader& h);
  bool attr(uint16_t bit);
  void set_attr(uint16_t bit, bool st);
  uint16_t finish_message();
  bool close_current();
  void drop_file();
  void kludge_line(const Text& line);
  void set_address(ADDRTYPE& kept, const ADDRTYPE& addr, std::size_t net_off, std::size_t node_off,
                   const char* point_kludge, const ADDRTYPE& other);
  void set_present(int32_t num, bool on);
  uint16_t failure_code() const;

  std::unique_ptr<State> s_;
};

// Creates the object for the area opener; empty when memory is short.
qzmsgabs::ABSMSGPTR make_fido_msg_obj();

}  // namespace norvo::qzmsgfid
