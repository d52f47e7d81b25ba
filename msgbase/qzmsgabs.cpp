// Default bodies of the abstract message object.
#include "msgbase/qzmsgabs.h"

#include "helpers/msgline.h"
#include "msgbase/msgtext.h"

namespace norvo::qzmsgabs {

// Operations a format supplies: the base does nothing.
void ABSMSGOBJ::SETMSGPATH(std::string_view) {}
uint16_t ABSMSGOBJ::OPENMSGBASE() { return kAbsNotSupported; }
uint16_t ABSMSGOBJ::CLOSEMSGBASE() { return 0; }
uint16_t ABSMSGOBJ::CREATEMSGBASE(uint16_t, uint16_t) { return kAbsNotSupported; }
bool ABSMSGOBJ::MSGBASEEXISTS() { return false; }
bool ABSMSGOBJ::LOCKMSGBASE() { return false; }
bool ABSMSGOBJ::UNLOCKMSGBASE() { return false; }
void ABSMSGOBJ::SETDEST(const ADDRTYPE&) {}
void ABSMSGOBJ::SETORIG(const ADDRTYPE&) {}
void ABSMSGOBJ::SETFROM(const Text&) {}
void ABSMSGOBJ::SETTO(const Text&) {}
void ABSMSGOBJ::SETSUBJ(const Text&) {}
void ABSMSGOBJ::SETCOST(uint16_t) {}
void ABSMSGOBJ::SETREFER(int32_t) {}
void ABSMSGOBJ::SETSEEALSO(int32_t) {}
void ABSMSGOBJ::SETDATE(const Text&) {}
void ABSMSGOBJ::SETTIME(const Text&) {}
void ABSMSGOBJ::SETLOCAL(bool) {}
void ABSMSGOBJ::SETRCVD(bool) {}
void ABSMSGOBJ::SETPRIV(bool) {}
void ABSMSGOBJ::SETCRASH(bool) {}
void ABSMSGOBJ::SETKILLSENT(bool) {}
void ABSMSGOBJ::SETSENT(bool) {}
void ABSMSGOBJ::SETFATTACH(bool) {}
void ABSMSGOBJ::SETREQRCT(bool) {}
void ABSMSGOBJ::SETREQAUD(bool) {}
void ABSMSGOBJ::SETRETRCT(bool) {}
void ABSMSGOBJ::SETFILEREQ(bool) {}
void ABSMSGOBJ::DOCHAR(uint8_t) {}
uint16_t ABSMSGOBJ::WRITEMSG() { return kAbsNotSupported; }
uint8_t ABSMSGOBJ::GETCHAR() { return 0; }
uint16_t ABSMSGOBJ::last_result() const { return 0; }

namespace {
MendHook g_mend_hook = nullptr;
}  // namespace

MendHook set_mend_hook(MendHook hook) {
  MendHook was = g_mend_hook;
  g_mend_hook = hook;
  return was;
}

void report_mend(const MendNote& note) {
  if (g_mend_hook) g_mend_hook(note);
}
bool ABSMSGOBJ::EOM() { return true; }
Text ABSMSGOBJ::GETFROM() { return Text(); }
Text ABSMSGOBJ::GETTO() { return Text(); }
Text ABSMSGOBJ::GETSUBJ() { return Text(); }
uint16_t ABSMSGOBJ::GETCOST() { return 0; }
Text ABSMSGOBJ::GETDATE() { return Text(); }
Text ABSMSGOBJ::GETTIME() { return Text(); }
int32_t ABSMSGOBJ::GETREFER() { return 0; }
int32_t ABSMSGOBJ::GETSEEALSO() { return 0; }
int32_t ABSMSGOBJ::GETMSGNUM() { return 0; }
void ABSMSGOBJ::GETORIG(ADDRTYPE&) {}
void ABSMSGOBJ::GETDEST(ADDRTYPE&) {}
bool ABSMSGOBJ::ISLOCAL() { return false; }
bool ABSMSGOBJ::ISCRASH() { return false; }
bool ABSMSGOBJ::ISKILLSENT() { return false; }
bool ABSMSGOBJ::ISSENT() { return false; }
bool ABSMSGOBJ::ISFATTACH() { return false; }
bool ABSMSGOBJ::ISREQRCT() { return false; }
bool ABSMSGOBJ::ISREQAUD() { return false; }
bool ABSMSGOBJ::ISRETRCT() { return false; }
bool ABSMSGOBJ::ISFILEREQ() { return false; }
bool ABSMSGOBJ::ISRCVD() { return false; }
bool ABSMSGOBJ::ISPRIV() { return false; }
bool ABSMSGOBJ::ISDELETED() { return false; }
bool ABSMSGOBJ::ISECHOED() { return false; }
uint32_t ABSMSGOBJ::GETMSGLOC() { return 0; }
void ABSMSGOBJ::SETMSGLOC(uint32_t) {}
void ABSMSGOBJ::MSGSTARTUP() {}
void ABSMSGOBJ::MSGTXTSTARTUP() {}
void ABSMSGOBJ::STARTNEWMSG() {}
void ABSMSGOBJ::SEEKFIRST(int32_t) {}
void ABSMSGOBJ::SEEKNEXT() {}
void ABSMSGOBJ::SEEKPRIOR() {}
bool ABSMSGOBJ::SEEKFOUND() { return false; }
void ABSMSGOBJ::YOURSFIRST(const Text&, const Text&) {}
void ABSMSGOBJ::YOURSNEXT() {}
bool ABSMSGOBJ::YOURSFOUND() { return false; }
int32_t ABSMSGOBJ::GETHIGHMSGNUM() { return 0; }
void ABSMSGOBJ::REWRITEHDR() {}
void ABSMSGOBJ::DELETEMSG() {}
int32_t ABSMSGOBJ::NUMBEROFMSGS() { return 0; }
int32_t ABSMSGOBJ::GETLASTREAD(int32_t) { return 0; }
void ABSMSGOBJ::SETLASTREAD(int32_t, int32_t) {}

// Default bodies.
void ABSMSGOBJ::DOSTRING(const Text& s) {
  // DOCHAR is virtual, so a format that overrides it alone gets the three string operations here
  // through it, byte by byte in order.
  for (std::size_t i = 0; i < s.size(); ++i) DOCHAR(s[i]);
}
void ABSMSGOBJ::DOSTRINGLN(const Text& s) {
  DOSTRING(s);
  DOCHAR(13);
}
// No ^A is put in front: the text goes out as the caller gave it.
void ABSMSGOBJ::DOKLUDGELN(const Text& s) { DOSTRINGLN(s); }
bool ABSMSGOBJ::WASWRAP() { return LASTWRAPPED; }
int32_t ABSMSGOBJ::GETNEXTSEEALSO() { return 0; }
void ABSMSGOBJ::SETNEXTSEEALSO(int32_t) {}
void ABSMSGOBJ::SETMAILTYPE(MSGMAILTYPE) {}
uint16_t ABSMSGOBJ::GETSUBAREA() { return 0; }
void ABSMSGOBJ::SETECHO(bool) {}
int32_t ABSMSGOBJ::GETMSGDISPLAYNUM() { return GETMSGNUM(); }
int32_t ABSMSGOBJ::GETTXTPOS() { return 0; }
void ABSMSGOBJ::SETTXTPOS(int32_t) {}

// The word-wrapping line reader over GETCHAR, EOM, GETTXTPOS and SETTXTPOS:
// the line engine, fed one fetched byte at a time. A fetch that finds
// nothing (EOM) leaves the line as it stands; a full line puts back the
// byte that did not fit, or resumes behind its last blank.
bool ABSMSGOBJ::held_text(HeldText&) { return false; }

// The default reader over a text the format holds.
Text ABSMSGOBJ::held_line(const HeldText& held, uint16_t max_len, bool& wrapped) {
  msgtext::Cursor c;
  c.pos = *held.pos < 0 ? 0 : static_cast<std::size_t>(*held.pos);
  if (c.pos > held.size) c.pos = held.size;
  c.wrapped = wrapped;
  c.eom = *held.eom;
  static const unsigned char kNone = 0;
  Text line = msgtext::default_line(held.bytes ? held.bytes : &kNone, held.size, max_len, c, held.nul_ends);
  *held.pos = static_cast<int32_t>(c.pos);
  *held.eom = c.eom;
  wrapped = c.wrapped;
  return line;
}

Text ABSMSGOBJ::GETSTRING(uint16_t max_len) {
  HeldText held;
  return held_text(held) ? held_line(held, max_len, LASTWRAPPED) : fetched_line(max_len);
}

// The word-wrapping line reader over GETCHAR, EOM, GETTXTPOS and SETTXTPOS:
// the line engine, fed one fetched byte at a time. A fetch that finds
// nothing (EOM) leaves the line as it stands; a full line puts back the
// byte that did not fit, or resumes behind its last blank.
Text ABSMSGOBJ::fetched_line(uint16_t max_len) {
  Text out;
  if (EOM()) return out;
  msgline::Line line(out, max_len, LASTWRAPPED);
  LASTWRAPPED = true;
  for (;;) {
    const int32_t before = GETTXTPOS();
    const uint8_t ch = GETCHAR();
    if (EOM()) return out;
    // The byte stands just before the position the fetch left, so a cut
    // behind a blank resumes at that position.
    const int64_t at = static_cast<int64_t>(GETTXTPOS()) - 1;
    std::size_t used = 0;
    switch (line.take(msgline::kPlain, &ch, 1, at, used)) {
      case msgline::Stop::Out:
        continue;
      case msgline::Stop::Full: {
        int64_t resume = 0;
        SETTXTPOS(line.cut(msgline::kPlain, resume) ? static_cast<int32_t>(resume) : before);
        return out;
      }
      default:  // the CR
        LASTWRAPPED = false;
        return out;
    }
  }
}

// Each line that starts with ^A is replaced by the next one; an empty line or EOM ends the
// skipping.
Text ABSMSGOBJ::GETNOKLUDGESTR(uint16_t max_len) {
  Text line = GETSTRING(max_len);
  while (!line.empty() && line[0] == 1 && !EOM()) line = GETSTRING(max_len);
  return line;
}

// Moves the current message: it seeks from the highest number and steps back once if nothing is
// found there. An empty area gives 0.
int32_t ABSMSGOBJ::GETHIGHACTIVEMSGNUM() {
  SEEKFIRST(GETHIGHMSGNUM());
  if (!SEEKFOUND()) SEEKPRIOR();
  return SEEKFOUND() ? GETMSGNUM() : 0;
}

}  // namespace norvo::qzmsgabs
