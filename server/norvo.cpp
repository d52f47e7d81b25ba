// Norvo: the charter server's main program. Start-up, the choice of the mode
// from the first command-line argument, the run summary after the main mode,
// the end of the run and the memory line.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "server/charter.h"
#include "server/config.h"
#include "server/filelist.h"
#include "server/log.h"
#include "server/stat.h"
#include "server/modes.h"

namespace norvo {
namespace {

// The banner (console only), with the platform name of the build.
void WRITEABOUT() {
  plat::con_writeln((Text("Norvo Server, ") + profile().name).view());
  plat::con_writeln("");
  plat::con_writeln((Text("Version ") + NORVO_VERSION + ", it was compiled at: " + NORVO_BUILDSTAMP).view());
  plat::con_writeln("");
}

// The action of the help words: nothing is printed.
void SHOWHELP() {}

bool HELPWORD(const Text& s) { return s == "/?" || s == "/H" || s == "HELP"; }

// Runs the mode chosen by the first argument (`first`, as typed; null when
// there is none).
void RUNMODE(CFGTYPE& cfg, const Text& STROKA, const std::string* first) {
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
    // A first argument is the input identifier, whole; else the configured one.
    MAINLOOP(cfg, first != nullptr ? InputIdent{*first, true} : InputIdent{cfg.PATH_TO_BASE.str(), false});
    LOGENDLINE();  // the summary starts afresh
    plat::con_clrscr();
    plat::con_writeln("");
    plat::con_writeln("");
    WRITEABOUT();
    WRITESTATISTICS(cfg);
  }
}

int RUN() {
  // The memory line compares the program's own allocation count at the start
  // and at the end; the configuration record is released before the end
  // count, so a clean run shows 0.
  int32_t LEAK = static_cast<int32_t>(-plat::allocated_bytes());
  plat::con_clrscr();
  ISOPENED = false;
  WRITEABOUT();

  auto CFG = std::make_unique<CFGTYPE>();
  {
    // The first argument, read once: upper-cased it is the mode word; as
    // typed, the main mode's input identifier.
    const std::vector<std::string>& args = plat::args();
    const std::string* first = args.empty() ? nullptr : &args[0];
    const Text STROKA = first != nullptr ? qzstring::UPPER(Text(*first)) : Text();
    if (HELPWORD(STROKA)) {
      SHOWHELP();
    } else {
      if (!READCFGFILE(*CFG)) {
        plat::con_writeln(cp866("Ошибка при работе с файлом конфигурации. Нет доступа."));
        halt_now(3);
      }
      if (!COMPILEECHOLIST(*CFG)) {
        LOGPRINTLN(1, Text(cp866("Ошибка при работе с эхолистом. Нет доступа. Эхолисты отключены")));
        CFG->ECHOCOUNT = 0;
        ++CFG->COUNT[COUNT_MINOR_ERRORS];
      }
      plat::con_writeln("");
      OLDECHOSTAT(*CFG);
      RUNMODE(*CFG, STROKA, first);
    }
  }

  LOGENDLINE();  // the closing stamp and the memory line have lines of their own
  LOGINIT(*CFG, false);
  // What the list and statistics upkeep kept for the run is not a leak.
  LISTKEYS_FORGET();
  STATUPDATE_FORGET();
  mainloop::TEMPLATE_FORGET();
  plat::forget_caches();
  CFG.reset();
  LEAK = static_cast<int32_t>(LEAK + plat::allocated_bytes());
  plat::con_writeln("");
  plat::con_writeln("Memory leak: " + std::to_string(LEAK));
  return 0;
}

}  // namespace
}  // namespace norvo

int main(int argc, char** argv) {
  norvo::plat::set_args(argc, argv);
  norvo::plat::exit_process(norvo::RUN());
}
