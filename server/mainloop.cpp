// The main mode: the road chosen by the input identifier, then the sorting
// and cutting of the lists.
#include "server/mainloop.h"

#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/cp866.h"
#include "server/config.h"
#include "server/log.h"
#include "server/msgroad.h"
#include "server/pktroad.h"
#include "server/sortcut.h"

namespace norvo {

void MAINLOOP(CFGTYPE& cfg, const InputIdent& ident) {
  const std::string kMainModeText = cp866(" --- Основной режим ---");
  LOGPRINT(1, Text(kMainModeText));
  if (ident.from_command_line)
    LOGPRINTLN(1, Text(" ") + Text(ident.text) + " ---");
  else
    LOGPRINTLN(1, Text(" "));
  const std::string_view id = ident.text;
  if (!id.empty() && (id[0] == 'P' || id[0] == 'p'))
    mainloop::MAINLOOPPKT(cfg, id.substr(1));
  else
    mainloop::MAINLOOPMSOUT(cfg, id);
  MAINLOOP_SORTCUT(cfg);
}

}  // namespace norvo
