// A fresh directory for the files of one fuzz run, under the temporary
// directory, made on first use and removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"

// The same directory on every call; `prefix` (two letters) names it on the
// first call. Keep it short: some formats limit their path length.
inline const std::string& fuzz_scratch_dir(const char* prefix) {
  static const std::string* dir = [prefix] {
    std::string name;
    norvo::plat::Handle h = norvo::plat::kNoHandle;
    std::string tmp = std::filesystem::temp_directory_path().string();
    if (norvo::plat::create_unique(tmp, prefix, ".dir", name, h) != 0) std::abort();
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
