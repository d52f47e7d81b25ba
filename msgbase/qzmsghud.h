// The Hudson message base: one directory holds the five files MSGINFO.BBS,
// MSGIDX.BBS, MSGTOIDX.BBS, MSGHDR.BBS and MSGTXT.BBS, shared by up to 200
// boards; one HUDSONMSGOBJ serves one board of one base. Record k of
// MSGHDR.BBS, MSGIDX.BBS and MSGTOIDX.BBS describes the same message, and
// k is the object's message position. The area path is three characters of
// board number followed by the directory ("001/var/spool/hudson").
//
// Other programs use the base at the same time: every file is opened for
// reading and writing with others allowed to do the same, and a change of
// the counters is made under the one-byte lock at offset 406 of MSGINFO.BBS
// (taking it re-reads the counters, releasing it writes them back).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/qzfile.h"
#include "msgbase/hudsonrec.h"
#include "msgbase/qzmsgabs.h"

namespace norvo::qzmsghud {

// The object's own result and error codes (every other code is the I/O
// result of the failing file operation).
enum HudCode : uint16_t {
  kHudOk = 0,
  kHudInfoUnreadable = 1,    // OPENMSGBASE: the counters could not be read
  kHudNoDirectory = 1,       // CREATEMSGBASE: the directory could not be made
  kHudLockFailed = 5,        // WRITEMSG: the lock could not be taken or released
  kHudTextFull = 99,         // WRITEMSG: MSGTXT.BBS has no room for a first block
  kHudIndexUnreadable = 1000,  // error code: MSGIDX.BBS / MSGTOIDX.BBS unreadable
  kHudTextShort = 1111,      // error code: fewer text blocks than the header says
  kHudTextNoSeek = 2222,     // error code: MSGTXT.BBS could not be positioned
  kHudInconsistent = 5000,   // the base's files disagree, or some are missing
  kHudBadBoard = 5001,       // the board number is not 1..200
  kHudPathTooLong = 5002,    // the directory is longer than 50 characters
  kHudBaseExists = 5003,     // CREATEMSGBASE: a file of the base already holds bytes
  kHudNoHeader = 5004,       // error code: no header read whole from this record
  kHudNumbersFull = 5005,    // WRITEMSG: no message number left below 65535
};

// CHECK results (not codes).
enum HudCheck : uint16_t { kCheckConsistent = 0, kCheckMissing = 1, kCheckSizesDiffer = 2 };

constexpr std::size_t kMaxDirLen = 50;      // characters of the directory
constexpr int32_t kIndexWindow = 250;       // index entries read at once
constexpr int32_t kNameWindow = 100;        // addressee entries read at once
constexpr uint16_t kMaxTextBlocks = 64;     // text blocks of one message on the 16-bit target
constexpr uint16_t kTextWindow = 128;       // text blocks read at once
constexpr uint16_t kHdrWindow = 256;        // header records read at once while walking
constexpr uint32_t kLockOffset = 406;       // the lock byte in MSGINFO.BBS

class HUDSONMSGOBJ : public qzmsgabs::ABSMSGOBJ {
 public:
  HUDSONMSGOBJ() = default;  // INIT
  ~HUDSONMSGOBJ() override;  // DONE: releases a lock still held and closes

  // ----------------------------------- the operations of ABSMSGOBJ
  void SETMSGPATH(std::string_view path) override;
  uint16_t OPENMSGBASE() override;
  uint16_t CLOSEMSGBASE() override;
  uint16_t CREATEMSGBASE(uint16_t max_msgs, uint16_t max_days) override;
  bool MSGBASEEXISTS() override;
  bool LOCKMSGBASE() override;
  bool UNLOCKMSGBASE() override;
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
  void SETLASTREAD(int32_t user, int32_t num) override;
  int32_t GETTXTPOS() override;
  void SETTXTPOS(int32_t pos) override;
  // The highest number of the board's messages that are not deleted.
  int32_t GETHIGHACTIVEMSGNUM() override;

  // ------------------------------------ the object's own operations
  // Positions MSGIDX.BBS, MSGTOIDX.BBS, MSGTXT.BBS and MSGHDR.BBS at their
  // ends; the first failure's code.
  virtual uint16_t SEEKEND();
  // Positions MSGIDX.BBS, MSGTOIDX.BBS and MSGHDR.BBS at a record; the
  // first failing seek's code.
  virtual uint16_t SEEKMSGBASEPOS(uint16_t rec);
  // kCheckConsistent, kCheckMissing (a file is missing) or
  // kCheckSizesDiffer.
  virtual uint16_t CHECK();
  // Appends one MSGHDR.BBS record number to a mail index file of the mail
  // index directory; the first failing step's code.
  virtual uint16_t WRITEMAILIDX(std::string_view name, uint16_t rec);
  // Number of MSGIDX.BBS records; 0 when no directory is bound.
  virtual uint16_t MSGBASESIZE();
  virtual uint16_t GETNUMACTIVE();  // TotalMsgs of the counters in memory
  virtual uint16_t GETLOWMSGNUM();  // LowMsg of the counters in memory
  // A user's whole last-read record (zeros when there is none).
  virtual void GETALLLASTREAD(int32_t user, hudsonrec::LASTREADTYPE& rec);
  // The highest undeleted message number of each board in MSGIDX.BBS.
  virtual void GETHIGHEST(hudsonrec::LASTREADTYPE& rec);

  // Plain methods.
  void SETMSGATTR(uint8_t bits, bool st);
  void SETNETATTR(uint8_t bits, bool st);

  // For tests: the last error code, the board, the directory (with its
  // separator), whether the base is open / locked.
  uint16_t error() const { return error_; }
  // MSGSTARTUP and MSGTXTSTARTUP set it anew: a header record that cannot
  // be read whole, text blocks that MSGTXT.BBS does not hold, or (on the
  // 16-bit target) more than 64 of them.
  uint16_t last_result() const override { return error_; }
  int32_t board() const { return board_; }
  const std::string& dir() const { return dir_; }
  bool is_open() const { return open_; }
  bool is_locked() const { return locked_; }

 private:
  enum FileId { kInfoFile, kIdxFile, kToIdxFile, kHdrFile, kTxtFile, kFileCount };
  std::string file_name(FileId f) const;
  int existing_files() const;
  // Every file of the base that exists is empty: no base, or a creation cut
  // short (a full disk), which can be completed without losing a message.
  bool files_hold_nothing() const;
  void close_files(uint16_t& first);
  // Reads one whole record at the current position of a file.
  uint16_t read_record(qzfile::BlockFile& f, unsigned char* buf);
  uint16_t write_record(qzfile::BlockFile& f, const unsigned char* buf);
  uint16_t read_info();
  uint16_t write_info();
  void release_lock();  // the byte only, the counters are not written
  // The three records of the current message: reading them whole, writing
  // them (index entry, addressee entry, header; the number of steps done)
  // and putting back the first steps of a write.
  struct Records {
    unsigned char hdr[hudsonrec::kHdrSize];
    unsigned char to[hudsonrec::kToIdxSize];
    unsigned char idx[hudsonrec::kIdxSize];
  };
  uint16_t read_records(Records& r);
  int write_records(const Records& now);
  void put_back(const Records& old, int done);
  uint16_t check_under_lock();
  bool own_records(const Records& r) const;
  // How to take back one record appended to a mail index file.
  struct MailUndo {
    std::string name;
    bool made = false;        // the append made the file
    int64_t old_size = -1;    // else its length before
  };
  uint16_t append_mailidx(std::string_view name, uint16_t rec, MailUndo& undo);
  void undo_mailidx(const MailUndo& undo);
  void SEEKREAD(int32_t n);
  bool qualifies(int32_t entry, bool above) const;
  void set_record_from_window();
  // The text cursor: steps over the ends of blocks; inside while its block
  // is one of the blocks read.
  void NEXTCHAR();
  bool inside() const { return txt_block_ >= 1 && txt_block_ <= txt_blocks_; }
  uint8_t block_len(int block) const;
  uint8_t char_at() const;
  // The bytes of block b (from 1) of the current text.
  const unsigned char* block_at(int32_t b) const;
  // The current text's bytes, its blocks joined, for the line reader, and
  // where each block begins among them; built when a line is first asked.
  void join_blocks();
  std::size_t flat_pos();
  void set_flat_pos(std::size_t flat);

  // Binding.
  bool bound_ = false;
  uint16_t bind_error_ = 0;
  int32_t board_ = 0;
  std::string dir_;

  // Files and state.
  std::array<qzfile::BlockFile, kFileCount> files_;
  bool open_ = false;
  bool locked_ = false;
  uint16_t error_ = 0;
  hudsonrec::MsgHdrRecord hdr_;
  bool hdr_valid_ = false;   // hdr_ was read whole from record hdr_rec_
  unsigned char hdr_read_[hudsonrec::kHdrSize] = {};  // the bytes hdr_ was read from
  uint16_t hdr_rec_ = 0;
  hudsonrec::MsgInfoRecord info_;
  uint16_t cur_rec_ = 0;

  // Index window: first record, entries read, current entry (from 1).
  int32_t win_first_ = 0;
  int32_t win_count_ = 0;
  int32_t win_cur_ = 0;
  std::array<hudsonrec::MsgIdxRecord, kIndexWindow> window_{};
  bool seek_over_ = false;
  uint16_t cur_num_ = 0;

  // Text: a window of blocks read from MSGTXT.BBS (its first block number,
  // -1 when empty, and the blocks it holds); the current message's blocks
  // in it (the first, the number), the cursor (block, position, from 1),
  // EOM.
  std::array<unsigned char, kTextWindow * hudsonrec::kTxtSize> text_{};
  int32_t win_text_start_ = -1;
  int32_t win_text_count_ = 0;
  int32_t txt_first_ = 0;
  int32_t txt_blocks_ = 0;
  int32_t txt_block_ = 1;
  int32_t txt_pos_ = 1;
  bool eom_ = false;
  // A text of more blocks than the window holds, read whole.
  std::vector<unsigned char> text_big_;
  bool joined_ = false;
  std::vector<unsigned char> joined_text_;
  std::vector<uint32_t> block_start_;
  // Header records read ahead: records hwin_first_ ... + hwin_count_ - 1 of
  // MSGHDR.BBS; a record is taken from here only by a walk that moves on.
  std::vector<unsigned char> hwin_;
  int32_t hwin_first_ = 0;
  int32_t hwin_count_ = 0;
  int32_t hwin_last_ = -1;  // the record taken last

  // Points of the addresses (not stored in the header).
  uint16_t orig_point_ = 0;
  uint16_t dest_point_ = 0;

  // Composition: the blocks written (block, fill), the last character a CR,
  // the echo flag, the mail type.
  std::array<unsigned char, kMaxTextBlocks * hudsonrec::kTxtSize> wtext_{};
  int32_t wblock_ = 1;
  int32_t wfill_ = 0;
  bool last_cr_ = true;
  bool echo_ = false;
  qzmsgabs::MSGMAILTYPE mail_type_ = qzmsgabs::MAILTYPE_LOCAL;
  std::string lastread_name() const;
  uint16_t append_message(uint16_t& new_rec);
  void cut_back();             // the files back to their ends before the append
  int32_t old_ends_[kFileCount] = {};

  // Name search.
  int32_t names_count_ = 0;
  int32_t names_first_ = 0;
  int32_t names_cur_ = 1;
  bool names_found_ = false;
  Text search_[2];
  std::array<unsigned char, kNameWindow * hudsonrec::kToIdxSize> names_{};
};

// Settings of the library: commit the five files after each written
// message; the directories of the last-read file and of the mail index
// files (empty: the base directory).
extern bool HUDSONFLUSHING;
extern std::string HUDSONLAST;
extern std::string HUDSONECHO;

// The largest user number of the last-read file (its records are 400
// bytes, the file stays below 2 GB).
constexpr int32_t kMaxLastReadUser = 0x7FFFFFFF / 400 - 1;

// A new object for the opener; empty when memory is short.
qzmsgabs::ABSMSGPTR make_hudson_msg_obj();

}  // namespace norvo::qzmsghud
