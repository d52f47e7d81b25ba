// An area path of a number and a directory.
#include "msgbase/numdir.h"

#include <algorithm>

#include "base/text.h"
#include "helpers/qzstring.h"
#include "platform/platform.h"

namespace norvo::numdir {

// Range failures only clear the flags; number and dir are filled in regardless, so callers must
// test both.
NumberedDir split(std::string_view path, std::size_t digits, int32_t max_number, std::size_t max_dir) {
  NumberedDir r;
  r.number = qzstring::STR2LONG(Text(path.substr(0, std::min(digits, path.size()))));
  // A path shorter than digits would make substr throw.
  std::string_view rest = path.size() > digits ? path.substr(digits) : std::string_view();
  r.number_ok = r.number >= 1 && r.number <= max_number;
  // Measured before with_sep runs, so an accepted dir can be max_dir + 1 characters long.
  r.dir_ok = rest.size() <= max_dir;
  r.dir = with_sep(std::string(rest));
  return r;
}

std::string with_sep(std::string dir) {
  if (!dir.empty() && !plat::is_sep(static_cast<unsigned char>(dir.back()))) dir += plat::path_sep();
  return dir;
}

}  // namespace norvo::numdir
