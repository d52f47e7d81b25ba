// Norvo: the charter server's main program. Start-up, the choice of the mode
// from the first command-line argument, the run summary after the main mode,
// the end of the run and the memory line.
#include <cstdint>
#include <string>

#include "platform/cp866.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "server/config.h"
#include "server/log.h"
#include "server/modes.h"
#include "server/run.h"

namespace norvo {
namespace {

// The banner (console only), with the platform name of the build.
void WRITEABOUT() {
  plat::con_writeln((Text("Norvo Server, ") + profile().name).view());
  plat::con_writeln("");
  plat::con_writeln((Text("Version ") + kNorvoVersion + ", it was compiled at: " + kNorvoBuildStamp).view());
  plat::con_writeln("");
}

// The action of the help words: nothing is printed.
void SHOWHELP() {}

bool is_help_word(const Text& s) { return s == "/?" || s == "/H" || s == "HELP"; }

// Runs the mode that the mode word chooses.
void run_mode(Run& run) {
  CFGTYPE& cfg = run.cfg();
  const Text& STROKA = run.mode_word();
  if (STROKA == "FECHOMOVE") {
    if (cfg.ECHOCOUNT == 0)
      plat::con_writeln(cp866("Для работы режима FECHOMOVE необходим эхолист"));
    else if (cfg.NORVO_FECHO.empty())
      plat::con_writeln(cp866("Для работы режима FECHOMOVE необходима файловая эха"));
    else
      FECHOTESTLOOP(cfg);
  } else if (STROKA == "REWRITE") {
    REWRITELOOP(cfg);
  } else if (STROKA == "REIDENT") {
    REIDENTLOOP(cfg);
  } else if (STROKA == "STAT") {
    STATLOOP(cfg);
  } else if (STROKA == "TESTTPL") {
    TESTTPL(cfg);
  } else {
    MAINLOOP(cfg, run.input_ident());
    log_end_line();  // the summary starts afresh
    plat::con_clrscr();
    plat::con_writeln("");
    plat::con_writeln("");
    WRITEABOUT();
    WRITESTATISTICS(cfg);
  }
}

// The start-up after the help words: the configuration, the echo-list
// index, the statistics file, then the mode.
void start_and_run_mode(Run& run) {
  CFGTYPE& cfg = run.cfg();
  if (!READCFGFILE(cfg)) {
    plat::con_writeln(cp866("Ошибка при работе с файлом конфигурации. Нет доступа."));
    halt_now(3);
  }
  if (!COMPILEECHOLIST(cfg)) {
    LOGPRINTLN(1, Text(cp866("Ошибка при работе с эхолистом. Нет доступа. Эхолисты отключены")));
    cfg.ECHOCOUNT = 0;
    ++cfg.COUNT[kCountMinorErrors];
  }
  plat::con_writeln("");
  OLDECHOSTAT(cfg);
  run_mode(run);
}

int run_program() {
  // The memory line compares the program's own allocation count at the start
  // and at the end; the run (its configuration and all it kept) has ended
  // before the end count, so a clean run shows 0.
  int32_t LEAK = static_cast<int32_t>(-plat::allocated_bytes());
  plat::con_clrscr();
  ISOPENED = false;
  WRITEABOUT();

  {
    Run run(plat::args());
    if (is_help_word(run.mode_word()))
      SHOWHELP();
    else
      start_and_run_mode(run);
    log_end_line();  // the closing stamp and the memory line have lines of their own
    LOGINIT(run.cfg(), false);
  }  // the run ends here: it clears its caches and releases its configuration

  LEAK = static_cast<int32_t>(LEAK + plat::allocated_bytes());
  plat::con_writeln("");
  plat::con_writeln("Memory leak: " + std::to_string(LEAK));
  return 0;
}

}  // namespace
}  // namespace norvo

int main(int argc, char** argv) {
  norvo::plat::set_args(argc, argv);
  norvo::plat::exit_process(norvo::run_program());
}
