// The scratch directory of a fuzz target that reads files (fuzz_dir.h), and
// writing the input into a file there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_dir.h"
#include "platform/platform.h"

namespace fuzzarea {

inline const std::string& AREADIR() { return fuzz_scratch_dir("fz"); }

inline void put_file(const std::string& name, const uint8_t* data, std::size_t size) {
  norvo::plat::Handle h = norvo::plat::kNoHandle;
  if (norvo::plat::create(name, norvo::plat::Share::DenyNone, h) != 0) std::abort();
  if (size) norvo::plat::write(h, data, size);
  norvo::plat::close(h);
}

}  // namespace fuzzarea
