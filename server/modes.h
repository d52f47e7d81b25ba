// Entry points of the start-up steps and the modes, called by the main
// program in its order. Each mode reads its further command-line arguments
// itself (plat::args()).
#pragma once

namespace norvo {

struct CFGTYPE;

// Echo-list index check and rebuild; false when the index cannot be written.
bool COMPILEECHOLIST(CFGTYPE& cfg);
// Statistics file check: creates it when missing, ends the run (exit 1) when
// it has the old layout.
void OLDECHOSTAT(CFGTYPE& cfg);

void MAINLOOP(CFGTYPE& cfg);       // main mode (packets or a message area)
void STATLOOP(CFGTYPE& cfg);       // STAT
void FECHOTESTLOOP(CFGTYPE& cfg);  // FECHOMOVE
void REWRITELOOP(CFGTYPE& cfg);    // REWRITE
void REIDENTLOOP(CFGTYPE& cfg);    // REIDENT
void TESTTPL(CFGTYPE& cfg);        // TESTTPL

}  // namespace norvo
