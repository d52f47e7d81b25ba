// The log, the progress line and the run summary.
#include "server/log.h"

#include <memory>
#include <string>

#include "base/iocode.h"
#include "helpers/myfunc.h"
#include "helpers/qzdos.h"
#include "helpers/qzstring.h"
#include "msgbase/qzmsgabs.h"
#include "platform/cp866.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "platform/textfile.h"
#include "server/runcaches.h"

namespace norvo {

uint8_t LOGLEVEL = 0;
bool ISOPENED = false;

namespace {

// The log file while it is open, kept by the run (released when it is
// closed).
std::unique_ptr<plat::TextFile>& LOGFILE() { return run_caches().log; }

// A text logged without a line end has left its line open: in the log
// (until a line end follows it there), and on the console (while nothing
// else has reached the console since: con_mark is the console's count
// just after the text).
bool log_line_open = false;
bool con_line_open = false;
unsigned long con_mark = 0;

// The log's part of log_end_line.
void end_log_line() {
  if (log_line_open && LOGFILE()) LOGFILE()->writeln("");
  log_line_open = false;
}

Text stamp_date() { return qzstring::FORMATTEDDOSDATE(qzdos::GETDOSDATE(), "dd nnn yyyy hh:ii:ss"); }

// Opens the log for appending; a missing file is created first (by an open
// that never truncates, so an existing log that could not be opened is never
// emptied).
iocode::IoCode open_append(plat::TextFile& f, std::string_view name) {
  iocode::IoCode rc = f.append(name);
  if (rc == iocode::kIoOk) return rc;
  plat::File made;
  rc = made.open_create(name, plat::Access::Write, plat::Share::DenyNone);
  if (rc == iocode::kIoOk) rc = made.close();
  if (rc != iocode::kIoOk) return rc;
  return f.append(name);
}

// A message base that a program left in the middle of a change and that its
// format made whole when it was opened: one line at the normal level.
void log_mend(const qzmsgabs::MendNote& note) {
  LOGPRINTLN(1, Text(cp866("База сообщений восстановлена после прерванной записи: ")) + Text(note.area));
}

}  // namespace

bool log_is_open() { return LOGFILE() != nullptr; }

bool LOGINIT(CFGTYPE& cfg, bool open) {
  auto& f = LOGFILE();
  if (open) {
    qzmsgabs::set_mend_hook(&log_mend);
    ISOPENED = true;
    f.reset();
    if (cfg.LOG_NAME.empty()) return false;
    auto file = std::make_unique<plat::TextFile>();
    if (open_append(*file, log_file_name(cfg)) != iocode::kIoOk) return false;
    file->write(Text(" --- ") + stamp_date());
    f = std::move(file);
    log_line_open = false;  // the first text logged continues the stamp
    return true;
  }
  bool ok = true;
  if (f) {
    end_log_line();
    f->writeln(Text(" --- ") + stamp_date() + Text(cp866(" --- Norvo Версия ")) + kNorvoVersion + " " +
               myfunc::RTRIM(myfunc::GETSMODE()) + " --- ");
    ok = f->close() == iocode::kIoOk;
    f.reset();
  }
  ISOPENED = false;
  return ok;
}

void LOGPRINT(uint8_t level, const Text& text) {
  if (text.empty()) return;
  if (LOGFILE() && level <= LOGLEVEL) {
    LOGFILE()->write(text);
    log_line_open = true;
  }
  plat::con_write(text.view());
  con_line_open = true;
  con_mark = plat::con_writes();
}

void LOGPRINTLN(uint8_t level, const Text& text) {
  if (LOGFILE() && level <= LOGLEVEL) {
    LOGFILE()->writeln(text);
    log_line_open = false;
  }
  plat::con_writeln(text.view());
  con_line_open = false;
}

void log_end_line() {
  end_log_line();
  if (con_line_open && plat::con_writes() == con_mark) plat::con_writeln("");
  con_line_open = false;
}

// ----------------------------------------------------------- run summary

namespace writestatistics {

struct SummaryRow {
  const char* label;
  int counter;
};
// LINES and COUNTPOS: the label of each row and the counter it shows.
const SummaryRow LINES[9] = {
    {"Всего писем обработано", kCountProcessed},           {"Было обновлено правил", kCountUpdated},
    {"Было добавлено правил", kCountAdded},            {"Писем попало под запретную маску", kCountMasked},
    {"Писем без ссылки на область", kCountNoArea},      {"Писем с аттрибутом Rcvd", kCountReceived},
    {"Невозможно выбрать имя для правил", kCountNoName}, {"Не подошло к маскам", kCountNoMatch},
    {"Маленьких неприятностей было", kCountMinorErrors},
};

}  // namespace writestatistics

void WRITESTATISTICS(CFGTYPE& cfg) {
  // The counters are held wide and never wrap, so every row with a positive
  // count is shown, also beyond 32767.
  if (cfg.COUNT[kCountProcessed] <= 0) {
    const std::string none = cp866("Программа NORVO закончила работу, не найдено писем для обработки");
    plat::con_writeln(none);
    plat::con_writeln("");
    return;
  }
  const std::string head = cp866("Программа NORVO закончила работу и в результате было получено:");
  plat::con_writeln(head);
  plat::con_writeln("");
  for (const auto& row : writestatistics::LINES) {
    const int32_t n = cfg.COUNT[row.counter];
    if (n <= 0) continue;
    LOGPRINTLN(1, qzstring::PADRIGHT(Text(cp866(row.label)), ' ', 34) + "; " + Text(std::to_string(n)));
  }
}

// ----------------------------------------------------------------- exits

void halt_now(int code) {
  // No closing stamp, but what was logged so far reaches the file.
  if (LOGFILE()) LOGFILE()->flush();
  plat::exit_process(code);
}

void halt_after_log(CFGTYPE& cfg, int code) {
  LOGINIT(cfg, false);
  plat::exit_process(code);
}

// --------------------------------------------------------- progress line

void Progress::start() {
  line_ = plat::con_line();
  bar_ = plat::ConProgress();
}

void Progress::show(long count, const Text& text) {
  std::string n = std::to_string(count);
  if (n.size() < 5) n.insert(0, 5 - n.size(), ' ');
  bar_.item(line_, n + std::string(text.view()));
}

void Progress::clear() { bar_.clear(line_); }

}  // namespace norvo
