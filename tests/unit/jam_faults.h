// Test environments for the JAM tests: a fixed clock, and faults of one
// kind of file (by the end of its name) at a chosen write, with the reads
// of such a file counted.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/iocode.h"
#include "platform/platform.h"

namespace jamfix {

// A fixed clock: 2026-03-05 14:30:10.
struct FixedClock : norvo::plat::Env {
  norvo::plat::ClockTime now() override { return norvo::plat::ClockTime{2026, 3, 5, 14, 30, 10, 0, 4}; }
};

inline std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Fails the write number `nth` (from 0) to the files whose names end with
// `ext`, or the creation of the spill file; counts the reads of those files.
// Only files opened while it is installed are known to it.
struct Faults : FixedClock {
  std::string ext;
  int nth = -1;
  bool fail_unique = false;
  int reads = 0;
  std::map<norvo::plat::Handle, std::string> names;
  int seen = 0;
  bool ours(norvo::plat::Handle h) {
    auto it = names.find(h);
    return !ext.empty() && it != names.end() && it->second.size() >= ext.size() &&
           it->second.compare(it->second.size() - ext.size(), ext.size(), ext) == 0;
  }
  norvo::iocode::IoCode open(std::string_view p, norvo::plat::Access a, norvo::plat::Share s,
                             norvo::plat::Handle& h) override {
    norvo::iocode::IoCode rc = Env::open(p, a, s, h);
    if (rc == norvo::iocode::kIoOk) names[h] = lower(std::string(p));
    return rc;
  }
  norvo::iocode::IoCode close(norvo::plat::Handle h) override {
    names.erase(h);
    return Env::close(h);
  }
  norvo::iocode::IoCode read(norvo::plat::Handle h, void* b, std::size_t n, std::size_t& got) override {
    if (ours(h)) ++reads;
    return Env::read(h, b, n, got);
  }
  norvo::iocode::IoCode write(norvo::plat::Handle h, const void* b, std::size_t n) override {
    if (ours(h) && seen++ == nth) return norvo::iocode::kIoDiskFull;
    return Env::write(h, b, n);
  }
  norvo::iocode::IoCode create_unique(std::string_view d, std::string_view p, std::string_view e, std::string& name,
                                      norvo::plat::Handle& h) override {
    if (fail_unique) return norvo::iocode::kIoAccessDenied;
    norvo::iocode::IoCode rc = Env::create_unique(d, p, e, name, h);
    if (rc == norvo::iocode::kIoOk) names[h] = lower(name);
    return rc;
  }
};

}  // namespace jamfix
