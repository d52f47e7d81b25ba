// A fresh directory per test for file fixtures, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : tag) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
    }
    // Short enough that message-area paths below it stay within the areas'
    // length limits also under a long temporary directory (Windows).
    if (tag.size() > 24) tag.resize(24);
    // A suffix of its own, so that runs of the same test in other build
    // trees at the same moment never share the directory.
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    tag += "_" + std::to_string(static_cast<unsigned long long>(stamp) ^ std::random_device{}());
    dir_ = std::filesystem::temp_directory_path() / ("norvo_" + tag);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Moves the directory to a short name right under the temporary directory
  // (the prefix and eight hex digits), for areas whose paths have length
  // limits.
  void use_short_dir(const char* prefix) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    char tag[16];
    std::snprintf(tag, sizeof tag, "%.6s%08x", prefix, static_cast<unsigned>(std::random_device{}()));
    dir_ = std::filesystem::temp_directory_path() / tag;
    std::filesystem::create_directories(dir_);
  }
  // Full path of a name in the directory.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  std::string get(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
  std::filesystem::path dir_;
};
