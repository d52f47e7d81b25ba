// Tests that need a second program start their own test binary again as
// that program (a disabled test selected by its command line) and talk to it
// through marker files in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace childproc {

constexpr int kWaitMs = 60000;

// Waits until the marker file exists (at most a minute).
inline bool wait_for(const std::string& marker) {
  for (int waited = 0; waited < kWaitMs; waited += 10) {
    if (std::filesystem::exists(marker)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a real pause, past the test seam
  }
  return false;
}

// Makes the marker appear at once, with its text.
inline void touch(const std::string& marker, const std::string& text = "") {
  std::string tmp = marker + ".part";
  std::ofstream(tmp) << text;
  std::filesystem::rename(tmp, marker);
}

// The first line of a marker file.
inline std::string slurp(const std::string& p) {
  std::ifstream f(p);
  std::string s;
  std::getline(f, s);
  return s;
}

// Starts this test binary in the background running only the disabled test
// `filter`, with `args` after the flag.
inline void spawn(const std::string& filter, const std::string& flag, const std::string& args) {
  std::string line = " --gtest_also_run_disabled_tests --gtest_filter=" + filter + " " + flag + " " + args;
#ifdef _WIN32
  std::string cmd = "start \"\" /b \"" + norvo::plat::exe_path() + "\"" + line + " >NUL 2>&1";
#else
  std::string cmd = "\"" + norvo::plat::exe_path() + "\"" + line + " >/dev/null 2>&1 &";
#endif
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The arguments after `flag` on this process's command line (empty when
// the flag is missing).
inline std::vector<std::string> args_after(const std::string& flag) {
  const std::vector<std::string>& argv = ::testing::internal::GetArgvs();
  std::size_t i = 0;
  while (i < argv.size() && argv[i] != flag) ++i;
  if (i == argv.size()) return {};
  return std::vector<std::string>(argv.begin() + static_cast<long>(i) + 1, argv.end());
}

}  // namespace childproc
