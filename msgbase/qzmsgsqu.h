// The Squish message base: an area is a base path without extension and
// three files beside it, <base>.SQD (base header and message frames),
// <base>.SQI (index, 12 bytes a message) and <base>.SQL (last-read values).
//
// SQMSGOBJ reads the area through the index held in memory, reads frame
// headers, message headers and text data from the .SQD, and changes the
// files only while it holds the one-byte lock on byte 0 of the .SQD. Taking
// the lock re-reads the base header and the index, so every change is made
// on the current state; a change is written back (index, then base header)
// before the lock is released. A change whose file step fails is undone as
// far as it got, so the base stays as other programs expect it.
//
// Message numbers: the number an area is walked by (SEEKFIRST, GETMSGNUM)
// is the message's UMsgId; the position (GETMSGDISPLAYNUM) is its 1-based
// entry in the index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/qzfile.h"
#include "msgbase/qzmsgabs.h"
#include "msgbase/squishmend.h"
#include "msgbase/squishrec.h"

namespace norvo::qzmsgsqu {

using qzglobt::ADDRTYPE;
using squishrec::SQBASETYPE;
using squishrec::SQFRAMEHDRTYPE;
using squishrec::SQIDXTYPE;
using squishrec::SQMSGHDRTYPE;

// Result and error codes of the Squish object besides the I/O codes.
enum SquishCode : uint16_t {
  kSqOk = 0,
  kSqLockFailed = 5,           // WRITEMSG: the lock could not be had
  kSqNoIndex = 100,            // OPENMSGBASE: the .SQI cannot be opened
  kSqIndexFile = 300,          // the .SQI cannot be positioned or cut
  kSqBaseOpen = 176,           // CREATEMSGBASE on an object with the area open
  kSqNoMemory = 999,           // the index cannot be allocated, or is missing
  kSqHeaderTooLong = 1001,     // the base header is longer than 356 bytes
  kSqPathTooLong = 1002,       // the base path is longer than 80 characters
  kSqIndexFull = 1003,         // WRITEMSG: the index holds as many entries as it may
  kSqStaleBase = 1004,         // the locked re-read was not whole: nothing is changed
  kSqWriteFailed = 1005,       // WRITEMSG: a file step failed; nothing was added
};

// Shared by every Squish object of the process and changed at run time:
// the base-header bytes read and written (Len of the last .SQD opened), the
// offset of the message header in a frame (SzSqHdr of the last base header
// read), the length of a message header and of an index record.
extern uint16_t SQBSIZE;
extern uint16_t SQFSIZE;
extern const uint16_t SQMSIZE;
extern const uint16_t SQISIZE;

// Longest base path the object keeps; a longer one opens nothing.
constexpr std::size_t kAreaPathMax = 80;
// Capacity of the text buffer of a message being written, and the longest
// text data the 16-bit target reads (the 32-bit ones read any length whole).
constexpr uint16_t kTextBufSize = 34000;
// Entries of the free-frame cache.
constexpr uint16_t kFreeCacheSize = 500;
// Index entries allocated beyond the records read.
constexpr uint32_t kIndexSlack = 100;
// The byte of the .SQD that a program of this system locks while it waits
// for the lock byte (byte 0), so that the program holding the lock gives way
// before taking it again. It lies far beyond any data, in no reader's way;
// programs that do not know it are not touched by it.
constexpr int32_t kWaitByte = 0x7FFFFFFE;
// Most index entries the object holds: 5200 (one 64 KB block) on the 16-bit
// target, far more on the 32-bit ones.
uint32_t index_limit();

class SQMSGOBJ : public qzmsgabs::ABSMSGOBJ {
 public:
  // INIT: allocates the state and the free-frame cache.
  SQMSGOBJ();
  // DONE: closes the files (nothing is written) and frees everything.
  ~SQMSGOBJ() override;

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
  void SETMAILTYPE(qzmsgabs::MSGMAILTYPE mt) override;
  uint16_t GETSUBAREA() override;
  void REWRITEHDR() override;
  void DELETEMSG() override;
  void SETECHO(bool st) override;
  int32_t NUMBEROFMSGS() override;
  int32_t GETLASTREAD(int32_t user) override;
  void SETLASTREAD(int32_t user, int32_t num) override;
  int32_t GETMSGDISPLAYNUM() override;
  int32_t GETTXTPOS() override;
  void SETTXTPOS(int32_t pos) override;

  // The Squish object's own operations, in their order.
  virtual uint16_t SQDOPEN();
  virtual uint16_t SQIOPEN();
  virtual void SQDCLOSE();
  virtual void SQICLOSE();
  virtual void READBASE();
  virtual void WRITEBASE();
  virtual int32_t GETBEGINFRAME();
  virtual int32_t GETHIGHWATER();
  virtual void READFRAME(uint32_t pos);
  virtual void READVARFRAME(SQFRAMEHDRTYPE& frame, uint32_t pos);
  virtual void WRITEFRAME(uint32_t pos);
  virtual void WRITEVARFRAME(const SQFRAMEHDRTYPE& frame, uint32_t pos);
  virtual void UNLINKFRAME(const SQFRAMEHDRTYPE& frame);
  virtual void LINKFRAMENEXT(SQFRAMEHDRTYPE& frame, uint32_t other, uint32_t pos);
  virtual void FINDFRAME(uint32_t& length, uint32_t& pos);
  virtual int32_t GETNEXTFRAME();
  virtual void READMSGHDR(uint32_t pos);
  virtual void WRITEMSGHDR(uint32_t pos);
  virtual void WRITETEXT(uint32_t pos);
  virtual uint32_t SQHASHNAME(const Text& name);
  virtual void READTEXT(uint32_t pos);
  virtual void INITTEXT();
  virtual void READIDX();
  virtual void WRITEIDX();
  virtual int32_t GETIDXFRAMEPOS();
  virtual uint32_t GETIDXHASH();
  virtual void SETATTR(bool st, uint32_t mask);
  virtual void LOADFREE();
  virtual int32_t IDXHIGHEST();

  // Not virtual: delete the message with that UMsgId; trim the area to
  // MaxMsg.
  void KILLMSG(uint32_t umsgid);
  void KILLEXCESS();

  // Code of the last failed file operation (0 none); no operation of the
  // abstract object returns it.
  uint16_t error_code() const { return ERRORCODE; }
  // MSGSTARTUP and MSGTXTSTARTUP set it anew: a frame or message header
  // cut by the end of the file, control information longer than the text
  // data, or text data the file does not hold to its end.
  uint16_t last_result() const override { return ERRORCODE; }
  // For tests and the tools: the base header and the used index entries as
  // held in memory.
  const SQBASETYPE& base_header() const { return base_; }
  uint32_t used_entries() const { return used(); }
  const SQIDXTYPE& index_entry(uint32_t pos) const { return SQINDEX[pos - 1]; }
  const SQFRAMEHDRTYPE& current_frame() const { return CURFRAME; }
  const SQMSGHDRTYPE& current_header() const { return CURHDR; }

 private:
  struct FreeEntry {
    uint32_t pos = 0;
    uint32_t length = 0;
  };
  // One write of a change, for its undo: the file (the .SQI or the .SQD),
  // the byte position and the bytes the file held there before.
  struct Undo {
    bool index;
    uint32_t pos;
    std::vector<unsigned char> bytes;
  };
  class Peek;  // frame headers for the check on opening

  std::string data_name() const;
  std::string index_name() const;
  std::string lastread_name() const;
  // Used index entries: NumMsg, but never more than the records read.
  uint32_t used() const;
  bool on_message() const;
  // Seeks the .SQD to a byte position (positions beyond 4 GB fail).
  uint16_t seek_data(uint64_t pos);
  // Reads up to n bytes at pos through the retried read; got receives the
  // count. ERRORCODE gets the failure.
  bool read_data(uint64_t pos, void* buf, std::size_t n, std::size_t& got);
  // Writes n bytes at pos through the retried write; inside a change the
  // bytes it replaces are kept for the undo.
  bool write_data(uint64_t pos, const void* buf, std::size_t n, bool undoable);
  void decode_base_bytes();
  void encode_base_bytes();
  // Re-reads base header and index under the lock; true when both were
  // read whole.
  bool reread();
  // Takes the lock byte through the retries, holding the wait byte while it
  // tries and giving way while another program holds it.
  bool take_lock();
  // Begins and ends one change under the lock. Every step of a change is
  // written when it is made, in an order that leaves a base other programs
  // read right after each of them; a change whose step fails is undone,
  // every byte and the files' lengths.
  bool begin_change(bool& took);
  bool end_change(bool took, bool ok);
  void rollback();
  // After a re-read: the position stands on the message it stood on, or
  // just before the message that followed it, or after the last.
  void refind_position(uint32_t uid, bool was_on, bool was_after);
  // The walk position for the message of number uid after the index was
  // read again, the walk having stood on position stood (1-based): on its
  // entry when it is still there, else just before the entry that followed
  // it.
  int32_t position_of(uint32_t uid, int32_t stood) const;
  bool numbers_grow() const;
  bool kill_one(uint32_t umsgid);
  // Deletes messages until the area holds at most MaxMsg (inside a change).
  bool trim();
  // The pieces of a change, each written at once and kept for the undo:
  // the fields of the base header that changed since they were last
  // written; the bytes of a frame header that differ from what it held;
  // index records, as the file holds them now.
  bool write_base_fields();
  bool write_frame_change(uint32_t pos, const SQFRAMEHDRTYPE& was, const SQFRAMEHDRTYPE& now);
  bool write_records(uint32_t first, const SQIDXTYPE* entries, uint32_t n);
  bool read_records(uint32_t first, uint32_t n, std::vector<SQIDXTYPE>& out);
  bool cut_records(uint32_t n);
  uint32_t index_records();
  // Takes entry i out of the index: the records behind it, as the file
  // holds them now, move down one place; the last record stays until
  // cut_records. False, nothing written, when record i is not that entry.
  bool index_remove(uint32_t i);
  // Sets the hash of entry i, when the record still names its message.
  bool index_rehash(uint32_t i, uint32_t hash);
  // A frame that may be changed: within the file, with the frame id, of
  // the kind asked for (its message header within the file too).
  bool sound_frame(uint32_t pos, uint16_t type, SQFRAMEHDRTYPE& frame);
  bool refuse_damaged();
  bool write_frame_checked(const SQFRAMEHDRTYPE& frame, uint32_t pos);
  bool read_frame_checked(SQFRAMEHDRTYPE& frame, uint32_t pos);
  // Grows the index by the slack; false when it cannot.
  bool ensure_room();
  // The steps of WRITEMSG.
  void stamp_dates();
  bool add_message();
  // The check of the base on opening, under the lock when it is free at
  // once: a base a program left in the middle of a change is made whole.
  // What needs no frame of the index is checked at once; the frames as the
  // walk reads them (survey_frame), the rest before the first change
  // (settle_check, from begin_change) or when the base is let go
  // (settle_on_close). Whatever disagrees is planned for and mended then.
  void mend_on_open();
  void survey_frame();
  void settle_check();
  void settle_on_close();
  void mend(const squishmend::DataFacts& facts);
  squishmend::DataFacts data_facts();
  bool checkable() const;

  // State.
  std::string AREAPATH;
  bool path_too_long_ = false;
  std::unique_ptr<unsigned char[]> TEXTBUF;  // kTextBufSize bytes, TEXTBUF[0] is position 1
  uint16_t ERRORCODE = 0;
  qzfile::BlockFile DATAFILE;
  qzfile::BlockFile INDEXFILE;
  std::array<unsigned char, squishrec::kBaseHdrMax> BASEHDR{};
  SQBASETYPE base_;
  bool DATAOPEN = false;
  bool INDEXOPEN = false;
  uint32_t INDEXCAP = 0;
  bool LOCKHELD = false;
  bool FREECACHED = false;
  uint16_t FREEUSED = 0;
  SQFRAMEHDRTYPE CURFRAME;
  SQMSGHDRTYPE CURHDR;
  uint32_t TEXTPOS = 0;
  bool TEXTEND = false;
  int32_t INDEXPOS = 0;
  Text DATETEXT, TIMETEXT;
  uint32_t MSGFRAMEPOS = 0;
  uint32_t MSGUID = 0;
  uint32_t loaded_attr_ = 0;    // Attr as MSGSTARTUP read it
  Text SEEKNAME, SEEKHANDLE;
  uint32_t SEEKNAMEHASH = 0, SEEKHANDLEHASH = 0;

  std::unique_ptr<SQIDXTYPE[]> SQINDEX;
  std::unique_ptr<FreeEntry[]> FREECACHE;

  uint32_t idx_read_ = 0;       // index records read by the last READIDX
  bool idx_whole_ = false;      // the last READIDX read every record of the file
  bool base_whole_ = false;     // the last READBASE read every byte it asked for
  // The text data of the current message, read whole: in the read-ahead
  // window or, when it is not held there, in text_buf_.
  const unsigned char* text_ = nullptr;
  std::vector<unsigned char> text_buf_;
  uint32_t text_len_ = 0;       // bytes of text data
  uint32_t ctl_len_ = 0;        // ControlLength of the current text
  // Moves text data held in the window into text_buf_ (before the window is
  // filled anew).
  void keep_text();
  // Bytes [pos, pos + n) of the .SQD from the read-ahead window, which is
  // filled at pos when it does not hold them; avail tells how many of them
  // the file has. Null when the read fails.
  const unsigned char* window(uint64_t pos, std::size_t n, std::size_t& avail);
  // The read-ahead window: bytes of the .SQD from ahead_pos_ on.
  std::vector<unsigned char> ahead_;
  uint32_t ahead_pos_ = 0;
  bool ahead_valid_ = false;
  bool ahead_eof_ = false;      // the read-ahead met the end of the file

  // The change under way: the bytes every write of it replaced, the files'
  // lengths when it began, the base header as it is on disk and as the
  // change found it.
  bool fresh_ = false;          // the locked re-read was whole
  bool journal_ = false;        // a change is under way: its writes are kept for the undo
  std::vector<Undo> undo_;
  uint32_t data_size0_ = 0, index_size0_ = 0;
  std::array<unsigned char, squishrec::kBaseHdrMax> disk_base_{};
  SQBASETYPE base0_;
  bool change_failed_ = false;  // a file step of the change failed
  int32_t killed_at_ = -1;      // index entry (0-based) the last deletion removed, or -1

  // The check on opening, spread over the walk.
  squishmend::Survey survey_;
  bool surveying_ = false;      // the survey waits for more frames
  bool mend_due_ = false;       // the survey found something to plan for
};

// The factory: a new Squish object (not yet bound to an area).
qzmsgabs::ABSMSGPTR make_squish_msg_obj();

}  // namespace norvo::qzmsgsqu
