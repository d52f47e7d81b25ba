// A test environment for the platform's seam that counts the steps by which
// a program changes its files (writes, cuts, creations of files and
// directories, renames, erasures, file times) and interferes at a chosen one:
// - kill: the steps before it reach the files, that one and every later one
//   move no byte and fail, as when the program is killed there (nothing it
//   does afterwards, no undo either, reaches the disk);
// - refuse: only that one step fails; the steps after it go through, so the
//   program may undo what it did.
// With `torn`, the write at the chosen step first moves half its bytes, as
// a write cut off in the middle does.
//
//   StepEnv count;                                // a run without a fault counts the steps
//   { plat::ScopedEnv use(count); change(); }
//   for (int k = 1; k <= count.steps; ++k) {
//     StepEnv at(StepEnv::kKill, k);
//     ...
//   }
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/iocode.h"
#include "platform/platform.h"

class StepEnv : public norvo::plat::Env {
 public:
  enum Mode { kCount, kKill, kRefuse };
  StepEnv() = default;
  StepEnv(Mode mode, int at, bool torn = false) : mode_(mode), at_(at), torn_(torn) {}

  int steps = 0;     // steps met so far (the failing ones included)
  bool hit = false;  // the chosen step was met

  using Handle = norvo::plat::Handle;
  using Access = norvo::plat::Access;
  using Share = norvo::plat::Share;
  using IoCode = norvo::iocode::IoCode;

  IoCode write(Handle h, const void* b, std::size_t n) override {
    std::size_t done = 0;
    return write(h, b, n, done);
  }
  IoCode write(Handle h, const void* b, std::size_t n, std::size_t& done) override {
    done = 0;
    const Fate f = next();
    if (f == kGo) return Env::write(h, b, n, done);
    if (f == kTear && n > 1) Env::write(h, b, n / 2, done);
    return norvo::iocode::kIoDiskFull;
  }
  IoCode truncate(Handle h) override { return next() == kGo ? Env::truncate(h) : norvo::iocode::kIoAccessDenied; }
  IoCode set_size(Handle h, uint32_t size) override { return next() == kGo ? Env::set_size(h, size) : norvo::iocode::kIoAccessDenied; }
  IoCode create(std::string_view p, Share s, Handle& h) override {
    if (next() != kGo) return h = norvo::plat::kNoHandle, norvo::iocode::kIoAccessDenied;
    return Env::create(p, s, h);
  }
  IoCode create_new(std::string_view p, Share s, Handle& h) override {
    if (next() != kGo) return h = norvo::plat::kNoHandle, norvo::iocode::kIoAccessDenied;
    return Env::create_new(p, s, h);
  }
  IoCode create_unique(std::string_view dir, std::string_view prefix, std::string_view ext, std::string& name,
                    Handle& h) override {
    if (next() != kGo) return h = norvo::plat::kNoHandle, norvo::iocode::kIoAccessDenied;
    return Env::create_unique(dir, prefix, ext, name, h);
  }
  // An open that may create counts as a step only when the file is missing.
  IoCode open_create(std::string_view p, Access a, Share s, Handle& h) override {
    if (!norvo::plat::file_exists(p) && next() != kGo) return h = norvo::plat::kNoHandle, norvo::iocode::kIoAccessDenied;
    return Env::open_create(p, a, s, h);
  }
  IoCode erase(std::string_view p) override { return next() == kGo ? Env::erase(p) : norvo::iocode::kIoAccessDenied; }
  IoCode rename_noreplace(std::string_view from, std::string_view to) override {
    return next() == kGo ? Env::rename_noreplace(from, to) : norvo::iocode::kIoAccessDenied;
  }
  IoCode replace_file(std::string_view from, std::string_view to) override {
    return next() == kGo ? Env::replace_file(from, to) : norvo::iocode::kIoAccessDenied;
  }
  IoCode make_dir(std::string_view p) override {
    return next() == kGo ? Env::make_dir(p) : norvo::iocode::kIoAccessDenied;
  }
  IoCode set_ftime(Handle h, uint32_t packed) override {
    return next() == kGo ? Env::set_ftime(h, packed) : norvo::iocode::kIoAccessDenied;
  }
  // No pause is taken: the retries of a lock pass at once.
  void sleep_ms(unsigned) override {}

 private:
  enum Fate { kGo, kFail, kTear };
  Fate next() {
    ++steps;
    if (mode_ == kCount) return kGo;
    if (steps == at_) {
      hit = true;
      return torn_ ? kTear : kFail;
    }
    if (mode_ == kKill && steps > at_) return kFail;
    return kGo;
  }
  Mode mode_ = kCount;
  int at_ = 0;
  bool torn_ = false;
};
