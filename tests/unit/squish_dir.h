// A scratch directory for Squish bases: short, since a base path longer
// than 80 characters opens nothing, with helpers to write a base and open it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "msgbase/qzmsgsqu.h"
#include "platform/profile.h"
#include "scratch_dir.h"
#include "squish_fixture.h"

class SquishDir : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    std::filesystem::remove_all(dir_);
    dir_ = std::filesystem::temp_directory_path() / ("sq" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    norvo::qzmsgsqu::SQBSIZE = 256;
    norvo::qzmsgsqu::SQFSIZE = 28;
  }
  void TearDown() override {
    norvo::qzmsgsqu::SQBSIZE = 256;
    norvo::qzmsgsqu::SQFSIZE = 28;
    norvo::set_profile_for_tests(norvo::Target::Win32);
    ScratchDir::TearDown();
  }
  squishfix::Files write(const squishfix::Base& b) {
    squishfix::Files f = squishfix::build(b);
    put("base.sqd", f.sqd);
    put("base.sqi", f.sqi);
    return f;
  }
  std::unique_ptr<norvo::qzmsgsqu::SQMSGOBJ> open(uint16_t expect = 0) {
    auto o = std::make_unique<norvo::qzmsgsqu::SQMSGOBJ>();
    o->SETMSGPATH(path("base"));
    EXPECT_EQ(o->OPENMSGBASE(), expect);
    return o;
  }
  // Reads every message header, as the road's walk does: the frames the
  // check on opening looks at are then seen.
  static void walk_all(norvo::qzmsgsqu::SQMSGOBJ& o) {
    for (o.SEEKFIRST(1); o.SEEKFOUND(); o.SEEKNEXT()) o.MSGSTARTUP();
  }
  // The base's files, under the lower-case names of a fixture or the names
  // the object gives a base it creates.
  std::string sqd() const { return get(exists("base.sqd") ? "base.sqd" : "base.SQD"); }
  std::string sqi() const { return get(exists("base.sqi") ? "base.sqi" : "base.SQI"); }
  std::string consistent() { return squishfix::check(sqd(), sqi()); }
};
