// A directory of its own for the runs of a fuzz target that reads files
// (under the temporary directory, removed at exit), and writing the input
// into a file there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace fuzzarea {

inline const std::string& AREADIR() {
  static const std::string* dir = [] {
    std::string name;
    norvo::plat::Handle h = norvo::plat::kNoHandle;
    std::string tmp = std::filesystem::temp_directory_path().string();
    if (norvo::plat::create_unique(tmp, "fz", ".dir", name, h) != 0) std::abort();
    norvo::plat::close(h);
    norvo::plat::erase(name);
    if (norvo::plat::make_dir(name) != 0) std::abort();
    auto* p = new std::string(name);  // outlives the exit handler
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*dir, ec);
    });
    return p;
  }();
  return *dir;
}

inline void put_file(const std::string& name, const uint8_t* data, std::size_t size) {
  norvo::plat::Handle h = norvo::plat::kNoHandle;
  if (norvo::plat::create(name, norvo::plat::Share::DenyNone, h) != 0) std::abort();
  if (size) norvo::plat::write(h, data, size);
  norvo::plat::close(h);
}

}  // namespace fuzzarea
