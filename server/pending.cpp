// Entry points whose modules have not landed yet. A module that lands
// deletes its stub here.
#include "server/modes.h"

namespace norvo {


}  // namespace norvo
