// The JAM message base: four files sharing one base path, the header file
// (.JHR: the base header, then message headers with their subfields), the
// text file (.JDT), the index (.JDX: record k describes message number
// BaseMsgNum + k) and the last-read file (.JLR). JAMMSGOBJ reads, marks,
// deletes and writes messages of one such base; every file is opened
// read/write deny-none, and every change is made under a one-byte lock on
// byte 0 of the .JHR, with the base header re-read when the lock is taken
// and written back when it is released, so tossers and editors can work on
// the same base at the same time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "helpers/qzfile.h"
#include "msgbase/jamrec.h"
#include "msgbase/qzmsgabs.h"

namespace norvo::qzmsgjam {

using jamrec::JAMSTRCRC;
using qzmsgabs::ADDRTYPE;
using qzmsgabs::MSGMAILTYPE;

// Result codes of the JAM object besides the I/O results.
enum JamCode : uint16_t {
  kJamLockFailed = 5,         // the base lock could not be taken
  kJamPathTooLong = 206,      // the base path is longer than the object keeps
  kJamChanged = 220,          // another program changed or deleted the message
  kJamBadHeader = 221,        // the message header could not be read whole
};

// The longest base path (without extension) the object opens.
constexpr std::size_t kMaxPath = 124;
// The kludge text on the 16-bit target: at most this many characters of ^A
// lines (the 32-bit targets hold all of them).
constexpr std::size_t kKludgeMax = 2001;
// The text buffer while writing.
constexpr std::size_t kTextBuf = 4001;
// Text bytes read ahead at a time while walking: texts that follow each
// other in the .JDT are read with one read for many messages.
constexpr std::size_t kTextWindow = 65536;
constexpr std::size_t kTextSpill = 4000;
// The index cache: records read at a time, and how far before the wanted
// record a read starts.
constexpr std::size_t kIdxCache = 500;
constexpr int32_t kIdxBack = 30;
// Header bytes read ahead at a time while walking.
constexpr std::size_t kHdrWindow = 32768;
// A window read starts this many bytes before the wanted position.
constexpr int32_t kTextBack = 80;

class JAMMSGOBJ : public qzmsgabs::ABSMSGOBJ {
 public:
  JAMMSGOBJ();
  ~JAMMSGOBJ() override;

  void SETMSGPATH(std::string_view path) override;
  uint16_t OPENMSGBASE() override;
  uint16_t CLOSEMSGBASE() override;
  uint16_t CREATEMSGBASE(uint16_t max_msgs, uint16_t max_days) override;
  bool MSGBASEEXISTS() override;
  bool LOCKMSGBASE() override;
  bool UNLOCKMSGBASE() override;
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
  void DOKLUDGELN(const Text& s) override;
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
  int32_t GETNEXTSEEALSO() override;
  void SETNEXTSEEALSO(int32_t num) override;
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
  int32_t GETHIGHACTIVEMSGNUM() override;
  void SETTXTPOS(int32_t pos) override;

  // Routines of the object outside the table of operations.
  void SETATTR1(uint32_t mask, bool st);
  void ADDTXTSUB(std::string_view prefix, std::string_view data);
  uint16_t REREADIDX();
  uint16_t READIDX();
  uint16_t WRITEIDX();
  void ADDSUBFIELD(uint16_t kind, const Text& text);
  int32_t FINDLASTREAD(qzfile::BlockFile& f, int32_t user);

  // The code the last operation that records one left (0 = success).
  uint16_t last_error() const { return last_error_; }
  // MSGSTARTUP and MSGTXTSTARTUP set it anew: a header or subfields cut by
  // the end of the file or damaged, a text outside the .JDT or cut by its
  // end, or (on the 16-bit target) more than the buffers hold.
  uint16_t last_result() const override { return last_error_; }
  // The lock count (how many LOCKMSGBASE calls are open).
  int32_t lock_count() const { return lock_count_; }
  // The base header copy.
  const jamrec::JamBaseRecord& base_header() const { return base_; }

 private:
  bool path_ok() const { return path_.size() <= kMaxPath; }
  // The files' names; a new base gets them spelt as the programs that share
  // it look for them (on Linux the extensions in the case of the base name).
  std::string file_name(std::string_view ext) const;
  int64_t base_num() const { return base_.BaseMsgNum; }
  // The highest message number: from the size of the .JDX (live), or as
  // last seen (the index only grows while a base is in use; a number
  // beyond the one last seen asks the file again).
  int64_t high_num();
  int64_t known_high();
  // The bytes of the header file at `offset` as a read of up to
  // kHdrReadSize bytes there gives them, from a window of the file read
  // ahead: at least the header and its subfields, fewer only where the
  // file ends.
  uint16_t header_bytes(int32_t offset, const unsigned char*& p, std::size_t& n);
  // The steps of MSGSTARTUP; false (last_error_ set, or no message there)
  // ends it. The current message's header through the index, from the
  // header bytes at its offset (buf, got: as header_bytes gives them):
  bool read_header(int32_t& offset, const unsigned char*& buf, std::size_t& got);
  // its subfield bytes, all SubfieldLen of them, behind it in the window or
  // read whole:
  bool subfield_bytes(int32_t offset, const unsigned char* buf, std::size_t got, const unsigned char*& subs);
  // the date and the fields and kludge lines of its subfields.
  bool take_subfields(const unsigned char* subs, std::size_t sublen);
  // The cache entry of the current message number, or nullptr when it is
  // not held.
  const jamrec::JamIdxRecord* cached_entry() const;
  jamrec::JamIdxRecord* cached_entry();
  bool entry_in_use() const;
  void clear_message();
  // date_ and time_ of a DateWritten.
  void set_date_time(int32_t secs);
  void set_time(unsigned hour, unsigned min);
  // Re-reads the current index record and the header at its offset straight
  // from the files (under the lock): 0 and the header to write when the
  // message is still there (this object's changes over what is on disk now),
  // else the code why not (it was deleted or replaced meanwhile).
  // `now` receives the header as the file holds it. A header that is not
  // the one the index promises (no "JAM" signature, another number, or not
  // within the file) is a damaged record.
  uint16_t verify_under_lock(jamrec::JamHdrRecord& merged, jamrec::JamHdrRecord& now);
  // The counters of the base header written at once (under the lock).
  uint16_t write_counters();
  // The check on opening, under the lock when it is free at once: ActiveMsgs
  // is set to the messages the index holds that are not deleted, when a
  // program stopped in the middle of a change left it otherwise.
  void mend_on_open();
  uint16_t write_header_bytes(int32_t offset, const jamrec::JamHdrRecord& h);
  uint16_t append_spill();
  void drop_spill();
  // The steps of WRITEMSG. Where the three parts of the new message go: the
  // ends of the three files, taken under the lock.
  struct AppendEnds {
    int32_t jdt = 0;  // bytes of the .JDT
    int32_t jhr = 0;  // bytes of the .JHR
    int32_t jdx = 0;  // records of the .JDX
  };
  using SubfieldArea = std::array<unsigned char, jamrec::kSubfieldArea>;
  void compose_header(jamrec::JamHdrRecord& h, SubfieldArea& subs) const;
  uint16_t store_text(int32_t jdt_size, int32_t& last_block, uint16_t& spill_rc);
  uint16_t store_header(const jamrec::JamHdrRecord& h, const SubfieldArea& subs, const AppendEnds& at);
  uint16_t store_counters();
  void cut_back(const AppendEnds& at);

  qzfile::BlockFile jhr_, jdt_, jdx_;
  std::string path_;
  jamrec::JamBaseRecord base_;
  std::array<unsigned char, jamrec::kBaseHdrSize> disk_base_{};  // the base header as the file holds it, under the lock
  ADDRTYPE dest_, orig_;
  // The address subfields as read: parsed into orig_ and dest_ when they
  // are asked for (the road never asks).
  Text orig_raw_, dest_raw_;
  bool orig_pending_ = false, dest_pending_ = false;
  Text from_, to_, subj_;
  Text date_, time_;
  // The day (of seconds from 1970 on) whose date text day_date_ holds; -1
  // none.
  int32_t day_ = -1;
  Text day_date_;
  int64_t cur_ = 0;  // the current message number
  Text yours_name1_, yours_name2_;
  uint32_t yours_crc1_ = 0, yours_crc2_ = 0;
  int32_t txt_pos_ = 0;
  int32_t txt_begin_ = 0;  // TxtOffset of a text that can be read, else 0
  int32_t txt_end_ = -1;   // TxtOffset + TxtLen - 1
  int32_t win_start_ = 0;
  uint16_t win_len_ = 0;
  MSGMAILTYPE mail_type_ = qzmsgabs::MAILTYPE_LOCAL;
  qzfile::BlockFile spill_;
  std::string spill_name_;
  uint16_t spill_error_ = 0;
  int32_t lock_count_ = 0;
  int32_t idx_first_ = 0;
  uint16_t idx_count_ = 0;
  std::string kludge_;  // the ^A lines of the subfields, each ended by a CR
  // The header buffer: the header and the subfield area behind it.
  jamrec::JamHdrRecord hdr_;
  std::array<unsigned char, jamrec::kSubfieldArea> sub_{};
  std::size_t sub_read_ = 0;   // subfield bytes that the header read got
  bool hdr_valid_ = false;     // a whole header was read for this message
  int32_t hdr_offset_ = -1;    // where it was read from
  jamrec::JamHdrRecord hdr_read_;  // the header as read, before any change
  std::array<jamrec::JamIdxRecord, kIdxCache + 1> idx_{};
  std::array<unsigned char, kTextBuf> txt_{};
  int32_t idx_records_ = -1;  // records of the .JDX last seen; -1 unknown
  // The header window: bytes hwin_start_ ... + hwin_len_ of the .JHR.
  std::array<unsigned char, kHdrWindow> hwin_{};
  int32_t hwin_start_ = 0;
  std::size_t hwin_len_ = 0;
  uint16_t last_error_ = 0;
  // A header whose subfields do not fit the window, read whole.
  std::vector<unsigned char> hbig_;
  // The text of the current message, read whole: in the text window or,
  // when longer, in tbig_.
  const unsigned char* rtext_ = nullptr;
  // The text lies whole in the file but is read only when a reader gets to
  // it (the road often needs only the kludge lines before it).
  bool text_pending_ = false;
  int64_t jdt_known_ = -1;  // bytes of the .JDT last seen
  // Reads the pending text; false (last_error_ set, the text ended) when the
  // file no longer holds it.
  bool load_text();
  std::vector<unsigned char> twin_;
  int64_t twin_start_ = 0;
  std::size_t twin_len_ = 0;
  std::vector<unsigned char> tbig_;
  int32_t kludge_count() const { return static_cast<int32_t>(kludge_.size()); }
  // Reads n bytes of f at pos whole: the I/O result, or 100 when fewer came.
  static uint16_t read_whole(qzfile::BlockFile& f, int64_t pos, unsigned char* buf, std::size_t n);
};

// A new JAM object (INIT), or an empty handle when it cannot be allocated.
qzmsgabs::ABSMSGPTR make_jam_msg_obj();

}  // namespace norvo::qzmsgjam
