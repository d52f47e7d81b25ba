// A suffix for temporary names that no other test process uses at the same
// moment: runs of the same test in other build trees, or in parallel, never
// share a file or a directory.
#pragma once

#include <functional>
#include <random>
#include <string>

#include "platform/platform.h"

inline std::string unique_suffix() {
  static const std::string tree = std::to_string(std::hash<std::string>{}(norvo::plat::env().Env::exe_path()));
  return "-" + tree + "-" + std::to_string(std::random_device{}());
}
