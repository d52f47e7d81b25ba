// Entry points whose modules have not landed yet. A module that lands
// deletes its stub here.
#include "server/modes.h"

namespace norvo {

bool COMPILEECHOLIST(CFGTYPE&) { return true; }
void OLDECHOSTAT(CFGTYPE&) {}
void MAINLOOP(CFGTYPE&) {}
void STATLOOP(CFGTYPE&) {}
void FECHOTESTLOOP(CFGTYPE&) {}
void REWRITELOOP(CFGTYPE&) {}
void REIDENTLOOP(CFGTYPE&) {}
void TESTTPL(CFGTYPE&) {}

}  // namespace norvo
