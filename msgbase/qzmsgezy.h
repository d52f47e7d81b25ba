// The Ezycom message base: the base directory holds a subdirectory per
// hundred areas ("AREA1" for areas 1..100, "AREA2" for 101..200, ...), each
// area a header file "MsgHnnn.BBS" of 186-byte records and a text file
// "MsgTnnn.BBS"; the files MsgFast.Bbs, MsgExprt.Bbs and MsgCount.Bbs of
// the base directory serve all areas. One EZYMSGOBJ serves one area. The
// area path is four characters of area number followed by the base
// directory ("0005/var/spool/ezy"). A message's number is its header
// record number + 1, deleted messages included.
//
// The object takes no locks: the header file is opened for reading and
// writing and the text file for reading, others allowed to do both.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/qzfile.h"
#include "msgbase/ezyrec.h"
#include "msgbase/qzmsgabs.h"

namespace norvo::qzmsgezy {

// The object's own result and error codes (every other code is the I/O
// result of the failing file operation).
enum EzyCode : uint16_t {
  kEzyOk = 0,
  kEzyNoWrite = 5,            // WRITEMSG: the text file could not be opened for writing
  kEzyTextOutside = 400,      // error code: TxtStart lies outside the text file
  kEzyBadArea = 5001,         // the area number is not 1..999
  kEzyPathTooLong = 5002,     // the base directory is longer than 110 characters
  kEzyNoHeader = 5004,        // error code: no header read whole from this record
  kEzyNoRecordSize = 5006,    // SETLASTREAD: no record size configured
  kEzyLastReadRange = 5007,   // SETLASTREAD: a place beyond what the file can hold
};

// The directory of LastComb.Bbs and the size of one user's record in it;
// nothing in the program sets them.
extern std::string EZLASTPATH;
extern uint16_t EZLASTRECSIZE;

constexpr std::size_t kMaxBaseDirLen = 110;  // characters of the base directory

class EZYMSGOBJ : public qzmsgabs::ABSMSGOBJ {
 public:
  EZYMSGOBJ() = default;  // INIT
  ~EZYMSGOBJ() override;  // DONE: closes what is still open

  // ----------------------------------- the operations of ABSMSGOBJ
  void SETMSGPATH(std::string_view path) override;
  uint16_t OPENMSGBASE() override;
  uint16_t CLOSEMSGBASE() override;
  uint16_t CREATEMSGBASE(uint16_t max_msgs, uint16_t max_days) override;
  bool MSGBASEEXISTS() override;
  void SETDEST(const qzmsgabs::ADDRTYPE& addr) override;
  void SETORIG(const qzmsgabs::ADDRTYPE& addr) override;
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
  void GETORIG(qzmsgabs::ADDRTYPE& addr) override;
  void GETDEST(qzmsgabs::ADDRTYPE& addr) override;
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
  void SETMAILTYPE(qzmsgabs::MSGMAILTYPE mt) override;
  uint16_t GETSUBAREA() override;
  void REWRITEHDR() override;
  void DELETEMSG() override;
  void SETECHO(bool st) override;
  int32_t NUMBEROFMSGS() override;
  int32_t GETLASTREAD(int32_t user) override;
  // Stores the number; the result code is kept in error() (no record size
  // configured: kEzyNoRecordSize, nothing written).
  void SETLASTREAD(int32_t user, int32_t num) override;
  int32_t GETTXTPOS() override;
  void SETTXTPOS(int32_t pos) override;

  // Plain methods: set or clear bits of the header in memory.
  void SETMSGATTR(uint8_t bits, bool st);
  void SETNETATTR(uint8_t bits, bool st);

  // For tests: the last error code, the area, the directories and file
  // names, whether the area is open.
  uint16_t error() const { return error_; }
  // MSGSTARTUP and MSGTXTSTARTUP set it anew: a header that cannot be read,
  // a text outside the text file, cut by its end or with a negative length,
  // or (on the 16-bit target) one whose end lies beyond 16000 bytes.
  uint16_t last_result() const override { return error_; }
  int32_t area() const { return area_; }
  const std::string& base_dir() const { return base_dir_; }
  const std::string& area_dir() const { return area_dir_; }
  const std::string& header_name() const { return hdr_name_; }
  const std::string& text_name() const { return txt_name_; }
  bool is_open() const { return open_; }

 protected:
  bool held_text(HeldText& t) override;

 private:
  static constexpr int32_t kAskAgain = -1;
  int32_t header_records(int32_t wanted);
  bool header_for_current() const { return hdr_valid_ && hdr_num_ == cur_num_; }

  // Binding.
  bool bound_ = false;
  uint16_t bind_error_ = 0;
  int32_t area_ = 0;
  std::string base_dir_, area_dir_, hdr_name_, txt_name_;

  // Files and state.
  qzfile::BlockFile hdr_file_, txt_file_, txt_write_;
  bool open_ = false;
  uint16_t error_ = 0;
  ezyrec::EzyHdrRecord hdr_;
  bool hdr_valid_ = false;  // hdr_ was read whole from message hdr_num_
  unsigned char hdr_read_[ezyrec::kHdrSize] = {};  // the bytes hdr_ was read from
  int32_t hdr_num_ = 0;
  int32_t cur_num_ = 0;
  int32_t known_records_ = 0;
  int32_t known_text_size_ = 0;
  bool found_ = false;
  qzmsgabs::MSGMAILTYPE mail_type_ = qzmsgabs::MAILTYPE_LOCAL;

  // Text: a window of the text file read ahead (its offset, -1 when empty,
  // and its length); the current text in it (its first byte, the bytes of
  // it there, at most TxtLen and 16000), the read position, EOM.
  static constexpr std::size_t kTextWindow = 32768;
  static_assert(kTextWindow >= ezyrec::kTextMax && kTextWindow <= 0xFFFF);
  std::array<unsigned char, kTextWindow> text_{};
  int64_t win_start_ = -1;
  int32_t win_len_ = 0;
  int32_t txt_first_ = 0;
  int32_t txt_avail_ = 0;
  int32_t pos_ = 0;
  bool eom_ = false;
  // The current text: in the window, or (longer than it) in text_big_.
  const unsigned char* rtext_ = nullptr;
  std::vector<unsigned char> text_big_;
  // Reads up to n bytes of the text file from at on: the I/O result, got
  // the bytes read (fewer at its end).
  uint16_t read_text(int32_t at, unsigned char* buf, std::size_t n, std::size_t& got);
  bool fetch_text(int64_t start, int32_t want, std::size_t& got);

  // Headers read ahead: the number of the first, how many.
  static constexpr int32_t kHeaderWindow = 64;
  std::array<unsigned char, kHeaderWindow * ezyrec::kHdrSize> hwin_{};
  int32_t hwin_first_ = 0;
  int32_t hwin_count_ = 0;

  // Name search.
  Text search_[2];

  // Composition: the text, the last character a CR, the date and time.
  std::array<unsigned char, ezyrec::kTextMax + 1> wtext_{};
  int32_t wlen_ = 0;
  bool last_cr_ = true;
  Text wdate_, wtime_;
  std::string lastcomb_name() const;
  bool lastcomb_offset(int32_t user, int32_t& off) const;
  // The changes of the base directory's files by one written message,
  // each kept for its undo.
 public:
  struct SharedStep;
  using SharedStepPtr = std::unique_ptr<SharedStep>;

 private:
  uint16_t update_shared(std::vector<SharedStepPtr>& done);
  void undo_shared(std::vector<SharedStepPtr>& done);
  bool rewrite_current();
};

// A new object for the opener; empty when memory is short.
qzmsgabs::ABSMSGPTR make_ezycom_msg_obj();

}  // namespace norvo::qzmsgezy
