// The message-base road (MAINLOOPMSOUT).
#include "server/msgroad.h"

#include <string>

#include "helpers/qzstring.h"
#include "msgbase/qzopen.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "server/charter.h"
#include "server/log.h"
#include "server/roadcommon.h"

namespace norvo::mainloop {

namespace {

using qzmsgabs::ABSMSGOBJ;
using qzmsgabs::ABSMSGPTR;

// The control line that carries the sender's address: byte 1 and "MSGID:".
constexpr std::string_view MSGIDMARK("\x01MSGID:", 7);

// Closes the open area when the road is left, whichever way.
struct AREAGUARD {
  ABSMSGPTR& msg;
  ~AREAGUARD() { qzopen::CLOSEMSGAREA(msg); }
};

}  // namespace

void UPDATEMSG(CFGTYPE& cfg, ABSMSGOBJ& msg, int16_t outcome) {
  if (outcome < static_cast<int16_t>(cfg.KILL_MSG)) {
    msg.DELETEMSG();
  } else if (cfg.CHECK_RCVD != 0 && !msg.ISRCVD()) {
    msg.SETRCVD(true);
    msg.REWRITEHDR();
  }
}

namespace mainloopmsout {

void REFDATETIMEMOUT(const Text& date, const Text& time, DATETIME& dt) {
  using roadcommon::DATENUM;
  dt.Month = DATENUM(date.copy(1, 2));
  dt.Day = DATENUM(date.copy(4, 2));
  dt.Year = roadcommon::WIDENYEAR(DATENUM(date.copy(7, 2)));
  dt.Hour = DATENUM(time.copy(1, 2));
  dt.Min = DATENUM(time.copy(4, 2));
  dt.Sec = DATENUM(time.copy(7, 2));
}

void GETHEDFIELDS(uint16_t width, const Text& marker, ABSMSGOBJ& msg, MESHED& rec) {
  rec.ELISTINF = 0;
  rec.ECHOLIST = ECHOLIST();
  rec.FROMNAME = msg.GETFROM();
  rec.TONAME = msg.GETTO();
  rec.SUBJECT = msg.GETSUBJ();
  rec.AREATAG.clear();
  rec.FROMADDR.clear();
  // The time is asked before the date, in this order.
  const Text time = msg.GETTIME();
  const Text date = msg.GETDATE();
  REFDATETIMEMOUT(date, time, rec.MSGDATE);

  // The line is upper-cased before the comparison, so the marker is too: a
  // marker configured in lower case still finds its lines.
  const Text upmarker = qzstring::UPPER(marker);
  const int mlen = marker.len();
  msg.MSGTXTSTARTUP();
  Text line = msg.GETSTRING(width);
  while (!msg.EOM()) {
    const Text up = qzstring::UPPER(line.left(mlen > 7 ? mlen : 7));
    if (up.left(mlen) == upmarker) rec.AREATAG = roadcommon::FIRSTWORD(line.from(mlen + 1));
    if (up.left(7).view() == MSGIDMARK) rec.FROMADDR = roadcommon::MSGIDADDR(line.from(8));
    if (!rec.AREATAG.empty() && !rec.FROMADDR.empty()) break;
    line = msg.GETSTRING(width);
  }
}

void WRITENRVTXT(CFGTYPE& cfg, ABSMSGOBJ& msg, plat::TextFile& out) {
  msg.MSGTXTSTARTUP();
  while (!msg.EOM()) {
    Text line = msg.GETSTRING(cfg.STRING_LENGTH);
    const bool control = !line.empty() && line[0] == 1;
    if (control) line = Text("^A") + line.from(2);
    roadcommon::WRITETEXTLINE(cfg, out, line, control);
  }
}

void SCANAREA(CFGTYPE& cfg, ABSMSGOBJ& msg) {
  static const Text DONEBEFORE(cp866("Письмо уже было обработано."));
  const Text TPLERR(cp866("Ошибка работы с темплейтом!"));
  roadcommon::ROADCON con;
  MESHED rec;
  rec.FECHO = 0;
  msg.SEEKFIRST(1);
  con.msgline = plat::con_line();
  while (msg.SEEKFOUND()) {
    msg.MSGSTARTUP();
    if (msg.ISDELETED()) {
      msg.SEEKNEXT();
      continue;
    }
    ++cfg.COUNT[COUNT_PROCESSED];
    con.item(con.msgline, roadcommon::COUNT5(cfg.COUNT[COUNT_PROCESSED]) + " ");
    if (cfg.CHECK_RCVD != 0 && msg.ISRCVD()) {
      plat::con_write(DONEBEFORE.view());
      ++cfg.COUNT[COUNT_RECEIVED];
      UPDATEMSG(cfg, msg, STATE_NONE);
      msg.SEEKNEXT();
      continue;
    }
    GETHEDFIELDS(cfg.STRING_LENGTH, cfg.AREA_MSG_IDENT, msg, rec);
    uint8_t outcome = 0;
    TESTHED(cfg, rec, outcome);
    if (outcome != OUT_STORE) {
      // A message passed over with an area was reported by a logged line,
      // which has ended the item's console line.
      if (outcome == OUT_PASSED && !rec.AREATAG.empty()) con.line_ended();
      UPDATEMSG(cfg, msg, STATE_NONE);
      msg.SEEKNEXT();
      continue;
    }
    con.endline();
    uint8_t state = STATE_START;
    int tplclose = 0;
    bool failed = false;
    // Without a template no message can become a charter: the scan ends,
    // and this message and those after it stay as they are.
    if (!STORECHARTER(cfg, rec, state, tplclose,
                      [&](plat::TextFile& out) { WRITENRVTXT(cfg, msg, out); }, &failed))
      break;
    if (tplclose != 0) LOGPRINTLN(2, TPLERR);
    // A charter that could not be written leaves its message for the next run.
    if (!failed) UPDATEMSG(cfg, msg, state);
    msg.SEEKNEXT();
  }
  if (plat::con_is_terminal())
    con.endline();
  else
    con.finish();
}

}  // namespace mainloopmsout

void MAINLOOPMSOUT(CFGTYPE& cfg, std::string_view ident) {
  ABSMSGPTR msg;
  if (!qzopen::OPENMSGAREA(msg, ident)) {
    LOGPRINTLN(1, Text(cp866("Невозможно открыть базу сообщений, работа прервана")));
    halt_after_log(cfg, 4);
  }
  AREAGUARD guard{msg};
  mainloopmsout::SCANAREA(cfg, *msg);
}

}  // namespace norvo::mainloop
