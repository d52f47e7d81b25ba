// Default bodies of the abstract message object.
#include "msgbase/qzmsgabs.h"

namespace norvo::qzmsgabs {

// Operations a format supplies: the base does nothing.
void ABSMSGOBJ::SETMSGPATH(std::string_view) {}
uint16_t ABSMSGOBJ::OPENMSGBASE() { return ABS_NOT_SUPPORTED; }
uint16_t ABSMSGOBJ::CLOSEMSGBASE() { return 0; }
uint16_t ABSMSGOBJ::CREATEMSGBASE(uint16_t, uint16_t) { return ABS_NOT_SUPPORTED; }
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
uint16_t ABSMSGOBJ::WRITEMSG() { return ABS_NOT_SUPPORTED; }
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
  for (std::size_t i = 0; i < s.size(); ++i) DOCHAR(s[i]);
}
void ABSMSGOBJ::DOSTRINGLN(const Text& s) {
  DOSTRING(s);
  DOCHAR(13);
}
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

// The word-wrapping line reader over GETCHAR, EOM, GETTXTPOS and SETTXTPOS.
Text ABSMSGOBJ::GETSTRING(uint16_t max_len) {
  if (EOM()) return Text();
  // A width of 0 would hand out empty lines without ever reaching the end.
  if (max_len > Text::kMax) max_len = Text::kMax;
  if (max_len == 0) max_len = 1;
  unsigned char line[Text::kMax];
  std::size_t count = 0;
  std::size_t cut_len = 0;
  int32_t cut_pos = GETTXTPOS();
  bool skip_blank = LASTWRAPPED;
  LASTWRAPPED = true;
  bool ended = false;
  int32_t remembered = GETTXTPOS();
  uint8_t ch = GETCHAR();
  while (!ended && count < max_len && !EOM()) {
    switch (ch) {
      case 0:
      case 10:
      case 141:
        break;
      case 13:
        ended = true;
        LASTWRAPPED = false;
        break;
      case 32:
        if (count == 0 && skip_blank) {
          skip_blank = false;
        } else {
          line[count++] = ch;
          cut_len = count;
          cut_pos = GETTXTPOS();
        }
        break;
      default:
        line[count++] = ch;
        break;
    }
    if (!ended) {
      remembered = GETTXTPOS();
      ch = GETCHAR();
    }
  }
  std::string_view all(reinterpret_cast<const char*>(line), count);
  if (ended || EOM()) return Text(all);
  // The line is full.
  if (cut_len == 0) {
    SETTXTPOS(remembered);
    return Text(all);
  }
  SETTXTPOS(cut_pos);
  return Text(all.substr(0, cut_len));
}

Text ABSMSGOBJ::GETNOKLUDGESTR(uint16_t max_len) {
  Text line = GETSTRING(max_len);
  while (!line.empty() && line[0] == 1 && !EOM()) line = GETSTRING(max_len);
  return line;
}

int32_t ABSMSGOBJ::GETHIGHACTIVEMSGNUM() {
  SEEKFIRST(GETHIGHMSGNUM());
  if (!SEEKFOUND()) SEEKPRIOR();
  return SEEKFOUND() ? GETMSGNUM() : 0;
}

}  // namespace norvo::qzmsgabs
