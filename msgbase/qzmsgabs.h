// The abstract message object: the one interface through which the rest of
// the program sees a message area, whatever its format. The 90 virtual
// operations stand in their fixed order; each format derives from
// ABSMSGOBJ, keeps that order and overrides most of them. The base supplies
// the default bodies (the word-wrapping line reader GETSTRING among them);
// every other operation's base body does nothing and returns 0 / false /
// an empty text, except that the operations reporting a code (open, create,
// write) report kAbsNotSupported, so a format that lacks one never seems to
// have done it, and EOM is true, so a reader of such a format stops.
//
// Value conventions: texts are text values; message numbers, positions and
// counts are signed 32-bit; costs and sub-area numbers unsigned 16-bit; a
// code is 0 for success, else an I/O result or a format's own code. Dates
// are "MM-DD-YY", times "HH:MM" (Squish gives "HH:MM:SS"). The area path is
// a path, never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"
#include "helpers/qzglobt.h"

namespace norvo::qzmsgabs {

using qzglobt::ADDRTYPE;

enum MSGMAILTYPE : uint32_t { MAILTYPE_LOCAL = 0, MAILTYPE_ECHO = 1, MAILTYPE_NET = 2 };

// The base's own code: the format does not supply the operation.
enum AbsCode : uint16_t { kAbsNotSupported = 1 };

class ABSMSGOBJ {
 public:
  ABSMSGOBJ(const ABSMSGOBJ&) = delete;
  ABSMSGOBJ& operator=(const ABSMSGOBJ&) = delete;

  // DONE: formats free their state in their own destructors first.
  virtual ~ABSMSGOBJ() = default;
  virtual void SETMSGPATH(std::string_view path);
  virtual uint16_t OPENMSGBASE();
  virtual uint16_t CLOSEMSGBASE();
  virtual uint16_t CREATEMSGBASE(uint16_t max_msgs, uint16_t max_days);
  virtual bool MSGBASEEXISTS();
  virtual bool LOCKMSGBASE();
  virtual bool UNLOCKMSGBASE();
  virtual void SETDEST(const ADDRTYPE& addr);
  virtual void SETORIG(const ADDRTYPE& addr);
  virtual void SETFROM(const Text& name);
  virtual void SETTO(const Text& name);
  virtual void SETSUBJ(const Text& subj);
  virtual void SETCOST(uint16_t cost);
  virtual void SETREFER(int32_t num);
  virtual void SETSEEALSO(int32_t num);
  virtual void SETDATE(const Text& date);
  virtual void SETTIME(const Text& time);
  virtual void SETLOCAL(bool st);
  virtual void SETRCVD(bool st);
  virtual void SETPRIV(bool st);
  virtual void SETCRASH(bool st);
  virtual void SETKILLSENT(bool st);
  virtual void SETSENT(bool st);
  virtual void SETFATTACH(bool st);
  virtual void SETREQRCT(bool st);
  virtual void SETREQAUD(bool st);
  virtual void SETRETRCT(bool st);
  virtual void SETFILEREQ(bool st);
  virtual void DOSTRING(const Text& s);      // default: DOCHAR for each byte
  virtual void DOCHAR(uint8_t ch);
  virtual void DOSTRINGLN(const Text& s);    // default: DOSTRING, then DOCHAR(13)
  virtual void DOKLUDGELN(const Text& s);    // default: DOSTRINGLN
  virtual uint16_t WRITEMSG();
  virtual uint8_t GETCHAR();
  virtual bool EOM();
  virtual Text GETSTRING(uint16_t max_len);       // default: the line reader (width 1-255)
  virtual Text GETNOKLUDGESTR(uint16_t max_len);  // default: skips ^A lines
  virtual bool WASWRAP();                         // default: LASTWRAPPED
  virtual Text GETFROM();
  virtual Text GETTO();
  virtual Text GETSUBJ();
  virtual uint16_t GETCOST();
  virtual Text GETDATE();
  virtual Text GETTIME();
  virtual int32_t GETREFER();
  virtual int32_t GETSEEALSO();
  virtual int32_t GETNEXTSEEALSO();               // default: 0
  virtual void SETNEXTSEEALSO(int32_t num);       // default: no effect
  virtual int32_t GETMSGNUM();
  virtual void GETORIG(ADDRTYPE& addr);           // base: record left as it was
  virtual void GETDEST(ADDRTYPE& addr);
  virtual bool ISLOCAL();
  virtual bool ISCRASH();
  virtual bool ISKILLSENT();
  virtual bool ISSENT();
  virtual bool ISFATTACH();
  virtual bool ISREQRCT();
  virtual bool ISREQAUD();
  virtual bool ISRETRCT();
  virtual bool ISFILEREQ();
  virtual bool ISRCVD();
  virtual bool ISPRIV();
  virtual bool ISDELETED();
  virtual bool ISECHOED();
  virtual uint32_t GETMSGLOC();
  virtual void SETMSGLOC(uint32_t loc);
  virtual void MSGSTARTUP();
  virtual void MSGTXTSTARTUP();
  virtual void STARTNEWMSG();
  virtual void SEEKFIRST(int32_t num);
  virtual void SEEKNEXT();
  virtual void SEEKPRIOR();
  virtual bool SEEKFOUND();
  virtual void YOURSFIRST(const Text& name, const Text& handle);
  virtual void YOURSNEXT();
  virtual bool YOURSFOUND();
  virtual int32_t GETHIGHMSGNUM();
  virtual void SETMAILTYPE(MSGMAILTYPE mt);       // default: no effect
  virtual uint16_t GETSUBAREA();                  // default: 0
  virtual void REWRITEHDR();
  virtual void DELETEMSG();
  virtual void SETECHO(bool st);                  // default: no effect
  virtual int32_t NUMBEROFMSGS();
  virtual int32_t GETLASTREAD(int32_t user);
  virtual void SETLASTREAD(int32_t user, int32_t num);
  virtual int32_t GETMSGDISPLAYNUM();             // default: GETMSGNUM
  virtual int32_t GETTXTPOS();                    // default: 0
  virtual void SETTXTPOS(int32_t pos);            // default: no effect
  virtual int32_t GETHIGHACTIVEMSGNUM();          // default: the search below

  // The result of the last operation that reports none of its own:
  // MSGSTARTUP, MSGTXTSTARTUP (a text that cannot be read whole),
  // REWRITEHDR and DELETEMSG. 0 when it went well, else an I/O result or
  // iocode::kIoDamagedRecord. Each of these operations sets it anew.
  virtual uint16_t last_result() const;

 protected:
  // Only a format's object is ever made.
  ABSMSGOBJ() = default;

  // A format that holds the current text in a buffer lends it to the
  // default reader, which then takes its lines from it directly instead of
  // one GETCHAR at a time, with the same result: the bytes up to where
  // GETCHAR ends the text (nul_ends: at its first NUL too), and the
  // reader's position (GETTXTPOS, an offset in the bytes) and EOM flag,
  // which the reader moves. The base lends none: the reader fetches byte by
  // byte.
  struct HeldText {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    bool nul_ends = false;
    int32_t* pos = nullptr;
    bool* eom = nullptr;
  };
  virtual bool held_text(HeldText& t);

 private:
  // The default reader over a text held, and fetching one byte at a time.
  static Text held_line(const HeldText& held, uint16_t max_len, bool& wrapped);
  Text fetched_line(uint16_t max_len);

 protected:
  // True when the last line handed out by GETSTRING did not end at a line
  // break (cut at the width, or the text ended without a CR).
  bool LASTWRAPPED = false;
};

// The owning handle to an object of one format; empty while no area is open.
using ABSMSGPTR = std::unique_ptr<ABSMSGOBJ>;

// A shared base that a program left in the middle of a change (killed, or
// stopped by a failing disk) is made whole by its format when the area is
// opened. The format writes no message of its own: it tells the hook
// installed here, when there is one, what it mended, and the caller words
// that for its log.
struct MendNote {
  std::string_view area;  // the area path as the object was given it
  uint32_t entries = 0;   // index entries dropped (doubled, or naming no message)
  uint32_t links = 0;     // frames whose links were set anew
  uint32_t frames = 0;    // frames no chain held, put back on the free chain
  bool counters = false;  // counts of the base header set from what it holds
};
using MendHook = void (*)(const MendNote& note);
// Installs the hook (nullptr: none) and gives back the one it replaces.
MendHook set_mend_hook(MendHook hook);
// For the formats: hands the note to the hook, when one is installed.
void report_mend(const MendNote& note);

}  // namespace norvo::qzmsgabs
