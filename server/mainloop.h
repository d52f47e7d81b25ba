// The main mode (MAINLOOP): it takes the input identifier whole (the first
// command-line argument as typed, or PATH_TO_BASE) and chooses the road: an
// identifier that begins with "P" or "p" names a directory of FidoNet
// type-2 packets, the rest of the identifier (the packet road,
// server/pktroad.h); any other one, the empty one included, names a message
// area (the message-base road, server/msgroad.h). Afterwards the file list
// and the FAQ-server list are sorted or cut.
#pragma once

#include <string>

namespace norvo {

struct CFGTYPE;

// The input identifier of the main mode, whole (a path is never cut): the
// first command-line argument as typed, or else PATH_TO_BASE.
struct InputIdent {
  std::string text;
  bool from_command_line = false;
};

void MAINLOOP(CFGTYPE& cfg, const InputIdent& ident);

}  // namespace norvo
