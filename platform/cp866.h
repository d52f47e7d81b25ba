// Code page 866 <-> UTF-8. The program's own texts are written in the
// sources as UTF-8 and turned into CP866 bytes once, through cp866().
#pragma once

#include <string>
#include <string_view>

namespace norvo {

// UTF-8 to CP866; a character that CP866 lacks becomes '?'.
std::string cp866(std::string_view utf8);
// CP866 to UTF-8 (for a UTF-8 terminal).
std::string cp866_to_utf8(std::string_view bytes);

}  // namespace norvo
