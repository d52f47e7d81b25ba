// The message-base road (MAINLOOPMSOUT).
#include "server/msgroad.h"

#include <string>

#include "helpers/datetext.h"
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
constexpr std::string_view kMsgidMark("\x01MSGID:", 7);

// Closes the open area when the road is left, whichever way.
struct AreaGuard {
  ABSMSGPTR& msg;
  ~AreaGuard() { qzopen::CLOSEMSGAREA(msg); }
};

// A failure of the area object that the road reports: on a line of its own
// (an item's console line still open is ended first), logged and counted.
void report_failure(CFGTYPE& cfg, roadcommon::RoadCon* con, const Text& text) {
  if (con != nullptr && con->pending) con->endline();
  LOGPRINTLN(1, text);
  if (con != nullptr) {
    con->line_ended();
    con->pending = false;
  }
  ++cfg.COUNT[kCountMinorErrors];
}

Text number_text(int32_t n) { return qzstring::LONG2STR(n); }

}  // namespace

void UPDATEMSG(CFGTYPE& cfg, ABSMSGOBJ& msg, int16_t outcome, roadcommon::RoadCon* con) {
  // The number as the message had it: a deleted one may leave the object
  // standing on the next.
  const int32_t num = msg.GETMSGNUM();
  if (outcome < static_cast<int16_t>(cfg.KILL_MSG)) {
    msg.DELETEMSG();
    if (const uint16_t code = msg.last_result())
      report_failure(cfg, con, Text(cp866("Возникла ошибка ")) + number_text(code) + Text(cp866(" при удалении письма ")) +
                           number_text(num));
  } else if (cfg.CHECK_RCVD != 0 && !msg.ISRCVD()) {
    msg.SETRCVD(true);
    msg.REWRITEHDR();
    if (const uint16_t code = msg.last_result())
      report_failure(cfg, con, Text(cp866("Возникла ошибка ")) + number_text(code) + Text(cp866(" при отметке письма ")) +
                           number_text(num) + Text(cp866(" как полученного")));
  }
}

namespace {

// A message whose header, control information or text the area object
// could not read whole: it becomes no charter and is neither deleted nor
// marked, so the next run tries it again.
void report_not_whole(CFGTYPE& cfg, ABSMSGOBJ& msg, roadcommon::RoadCon* con, uint16_t code) {
  report_failure(cfg, con, Text(cp866("Письмо ")) + number_text(msg.GETMSGNUM()) + Text(cp866(" прочитано не полностью (ошибка ")) +
                       number_text(code) + Text(cp866("), оставлено до следующего запуска")));
}

}  // namespace

namespace mainloopmsout {

void REFDATETIMEMOUT(const Text& date, const Text& time, DATETIME& dt) {
  dt = datetext::parse(date.view(), time.view(), numscan::kDateField, 80);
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
  // marker configured in lower case still finds its lines. Each line's
  // beginning is compared in place.
  const Text upmarker = qzstring::UPPER(marker);
  const std::size_t mlen = marker.size();
  auto begins = [](const Text& line, std::string_view upper) {
    if (line.size() < upper.size()) return false;
    if (upper.empty()) return true;
    // Most lines differ at once: their first byte is looked at here.
    const unsigned char c = line[0], u = static_cast<unsigned char>(upper[0]);
    if (c != u && !(c >= 'a' && c <= 'z' && c - 32 == u)) return false;
    return qzstring::same_upper(line.view().substr(0, upper.size()), upper);
  };
  msg.MSGTXTSTARTUP();
  for (;;) {
    const Text line = msg.GETSTRING(width);
    if (msg.EOM()) break;
    if (begins(line, upmarker.view())) rec.AREATAG = roadcommon::first_word(line.from(static_cast<int>(mlen) + 1));
    if (begins(line, kMsgidMark)) rec.FROMADDR = roadcommon::msgid_address(line.from(8));
    if (!rec.AREATAG.empty() && !rec.FROMADDR.empty()) break;
  }
}

bool WRITENRVTXT(CFGTYPE& cfg, ABSMSGOBJ& msg, plat::TextFile& out) {
  msg.MSGTXTSTARTUP();
  // Read again, the text may have been cut meanwhile.
  if (msg.last_result() != 0) return false;
  while (!msg.EOM()) {
    Text line = msg.GETSTRING(cfg.STRING_LENGTH);
    const bool control = !line.empty() && line[0] == 1;
    if (control) line = Text("^A") + line.from(2);
    roadcommon::write_text_line(cfg, out, line, control);
  }
  // A text cut while it was read ends early: not a whole one either.
  return msg.last_result() == 0;
}

void scan_area(CFGTYPE& cfg, ABSMSGOBJ& msg) {
  static const Text kDoneBeforeText(cp866("Письмо уже было обработано."));
  const Text kTemplateErrorText(cp866("Ошибка работы с темплейтом!"));
  roadcommon::RoadCon con;
  MESHED rec;
  rec.FECHO = 0;
  msg.SEEKFIRST(1);
  con.msgline = plat::con_line();
  while (msg.SEEKFOUND()) {
    msg.MSGSTARTUP();
    // A header that could not be read whole tells nothing, not even
    // whether the message is deleted: it is reported, and left.
    const uint16_t header = msg.last_result();
    if (header == 0 && msg.ISDELETED()) {
      msg.SEEKNEXT();
      continue;
    }
    ++cfg.COUNT[kCountProcessed];
    con.item(con.msgline, roadcommon::right_aligned_count(cfg.COUNT[kCountProcessed]) + " ");
    con.pending = true;
    if (header != 0) {
      report_not_whole(cfg, msg, &con, header);
      msg.SEEKNEXT();
      continue;
    }
    if (cfg.CHECK_RCVD != 0 && msg.ISRCVD()) {
      plat::con_write(kDoneBeforeText.view());
      ++cfg.COUNT[kCountReceived];
      UPDATEMSG(cfg, msg, kStateNone, &con);
      msg.SEEKNEXT();
      continue;
    }
    GETHEDFIELDS(cfg.STRING_LENGTH, cfg.AREA_MSG_IDENT, msg, rec);
    if (const uint16_t code = msg.last_result()) {
      report_not_whole(cfg, msg, &con, code);
      msg.SEEKNEXT();
      continue;
    }
    uint8_t outcome = 0;
    TESTHED(cfg, rec, outcome);
    if (outcome != kOutStore) {
      // A message passed over with an area was reported by a logged line,
      // which has ended the item's console line.
      if (outcome == kOutPassed && !rec.AREATAG.empty()) {
        con.line_ended();
        con.pending = false;
      }
      UPDATEMSG(cfg, msg, kStateNone, &con);
      msg.SEEKNEXT();
      continue;
    }
    con.endline();
    con.pending = false;
    uint8_t state = kStateStart;
    int tplclose = 0;
    bool failed = false;
    bool whole = true;
    // Without a template no message can become a charter: the scan ends,
    // and this message and those after it stay as they are.
    if (!store_charter(cfg, rec, state, tplclose,
                       [&](plat::TextFile& out) { return whole = WRITENRVTXT(cfg, msg, out); }, &failed))
      break;
    if (!whole) report_not_whole(cfg, msg, &con, msg.last_result());
    if (tplclose != 0) LOGPRINTLN(2, kTemplateErrorText);
    // A charter that could not be written leaves its message for the next run.
    if (!failed) UPDATEMSG(cfg, msg, state, &con);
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
  AreaGuard guard{msg};
  mainloopmsout::scan_area(cfg, *msg);
}

}  // namespace norvo::mainloop
