// The TESTTPL mode: checks the configured template line by line and reports
// on standard output; no charter is written and no run summary is printed.
#include <string>

#include "base/iocode.h"
#include "helpers/myfunc.h"
#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "server/log.h"
#include "server/modes.h"
#include "template/usetpl.h"

namespace norvo {

namespace {

// The report: standard output.
class TesttplReport : public usetpl::TplReport {
 public:
  void writeln(std::string_view line) override { plat::out_writeln(line); }
};

}  // namespace

void TESTTPL(CFGTYPE& cfg) {
  plat::TextFile tpl;
  iocode::IoCode rc = tpl.open_read(tpl_file_name(cfg));
  if (rc != iocode::kIoOk) {
    LOGPRINTLN(2, Text(cp866("Нет доступа к темплейту! ")));
    plat::con_writeln(qzstring::LONG2STR(rc).view());
    halt_now(0);
  }
  const std::string kTooManyEnds = cp866("Операторов @END больше чем @IF");
  const std::string kMissingEnd = cp866("Отсутствует оператор @END");
  TesttplReport report;
  int depth = 0;
  uint16_t lineno = 1;
  while (!tpl.eof()) {
    Text line = tpl.readln();
    usetpl::TESTTPLLINE(lineno, line, report);
    Text up = qzstring::UPPER(line);
    if (up.pos("@IF") > 0) ++depth;
    if (up.pos("@END") > 0) {
      --depth;
      if (depth < 0) report.writeln(kTooManyEnds);
    }
    ++lineno;
  }
  if (depth > 0) report.writeln(kMissingEnd);
  plat::out_flush();
  tpl.close();
}

}  // namespace norvo
