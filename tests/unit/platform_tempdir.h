// A fresh temporary directory for the platform tests, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two random numbers keep parallel runs apart; create_directories would accept an existing
    // directory without complaint.
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("norvo-plat-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed removal cannot fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string p(const std::string& rel) const { return (dir_ / rel).string(); }
  void put(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories((dir_ / rel).parent_path());
    // Binary mode keeps line ends as given on Windows.
    std::ofstream f(dir_ / rel, std::ios::binary);
    f << bytes;
  }
  std::string get(const std::string& rel) const {
    // A missing file reads as an empty string.
    std::ifstream f(dir_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::filesystem::path dir_;
};
