// Entry points of the start-up steps and the modes, called by the main
// program in its order. The main program reads the first command-line
// argument (the mode word, or the main mode's input identifier); each mode
// reads its further arguments itself (plat::args()).
#pragma once

#include "server/mainloop.h"  // the main mode, MAINLOOP

namespace norvo {

struct CFGTYPE;

// Echo-list index check and rebuild; false when the index cannot be written.
bool COMPILEECHOLIST(CFGTYPE& cfg);
// Statistics file check: creates it when missing, ends the run (exit 1) when
// it has the old layout.
void OLDECHOSTAT(CFGTYPE& cfg);

void STATLOOP(CFGTYPE& cfg);       // STAT
void FECHOTESTLOOP(CFGTYPE& cfg);  // FECHOMOVE
void REWRITELOOP(CFGTYPE& cfg);    // REWRITE
void REIDENTLOOP(CFGTYPE& cfg);    // REIDENT
void TESTTPL(CFGTYPE& cfg);        // TESTTPL

}  // namespace norvo
