// An area path that is a number of fixed width followed by a directory, as
// the Hudson board ("3" digits, then the base directory) and the Ezycom area
// ("4" digits, then the base directory) are bound; and a directory with its
// final separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvo::numdir {

// What such a path names.
struct NumberedDir {
  int32_t number = 0;      // the number its first characters give
  std::string dir;         // the rest, with a final separator unless empty
  bool number_ok = false;  // the number lies in 1..max_number
  bool dir_ok = false;     // the rest is at most max_dir characters
};

// The first `digits` characters are the number (read as a number routine
// reads it: a prefix that holds none gives 0); the rest of the path is the
// directory, empty for the current one.
NumberedDir split(std::string_view path, std::size_t digits, int32_t max_number, std::size_t max_dir);

// The directory with its final separator; an empty one (the current
// directory) stays empty.
std::string with_sep(std::string dir);

}  // namespace norvo::numdir
