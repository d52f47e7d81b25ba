// A clock that stands still, for the tests: an environment of the platform's
// seam whose now() gives one moment, written "YYYY-MM-DD HH:MM:SS". The unit
// tests install it; the test build of the program (norvo-test) installs it
// at start when NORVO_TEST_CLOCK names a moment, so the end-to-end suites
// compare dates to the byte. The shipped program reads no such variable.
//
//   clock_env::ScopedClock at("2026-03-05 09:07:04");   // until the end of the scope
//   clock_env::FixedClock<FaultEnv> env;                  // faults and a fixed clock at once
//   env.set("2026-03-05 09:07:04");
#pragma once

#include <cstdlib>
#include <string_view>

#include "platform/platform.h"

namespace clock_env {

// Day of the week (0 = Sunday) of a Gregorian date.
inline uint16_t day_of_week(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 1 || m > 12) return 0;
  if (m < 3) y -= 1;
  int w = (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
  return static_cast<uint16_t>(w < 0 ? w + 7 : w);
}

// "YYYY-MM-DD HH:MM:SS" as a clock time (hundredths 0, the day of the week
// worked out); false when the text has another form.
inline bool parse(std::string_view v, norvo::plat::ClockTime& c) {
  int f[6] = {0, 0, 0, 0, 0, 0};
  const int width[6] = {4, 2, 2, 2, 2, 2};
  const char sep[6] = {'-', '-', ' ', ':', ':', '\0'};
  std::size_t p = 0;
  for (int i = 0; i < 6; ++i) {
    for (int k = 0; k < width[i]; ++k, ++p) {
      if (p >= v.size() || v[p] < '0' || v[p] > '9') return false;
      f[i] = f[i] * 10 + (v[p] - '0');
    }
    if (sep[i] ? p >= v.size() || v[p] != sep[i] : p != v.size()) return false;
    if (sep[i]) ++p;
  }
  c.year = static_cast<uint16_t>(f[0]);
  c.month = static_cast<uint16_t>(f[1]);
  c.day = static_cast<uint16_t>(f[2]);
  c.hour = static_cast<uint16_t>(f[3]);
  c.min = static_cast<uint16_t>(f[4]);
  c.sec = static_cast<uint16_t>(f[5]);
  c.hsec = 0;
  c.dow = day_of_week(f[0], f[1], f[2]);
  return true;
}

// The moment of a text that a test writes (a malformed one stops the test
// program).
inline norvo::plat::ClockTime at(std::string_view v) {
  norvo::plat::ClockTime c{};
  if (!parse(v, c)) std::abort();
  return c;
}

// The environment Base (the system's by default) with its clock standing
// still at `clock`.
template <class Base = norvo::plat::Env>
class FixedClock : public Base {
 public:
  norvo::plat::ClockTime clock{};
  void set(std::string_view v) { clock = at(v); }
  norvo::plat::ClockTime now() override { return clock; }
};

// Fixes the clock for its own lifetime; set() moves it to another moment.
class ScopedClock {
 public:
  explicit ScopedClock(std::string_view v) : use_(env_) { env_.set(v); }
  void set(std::string_view v) { env_.set(v); }

 private:
  FixedClock<> env_;
  norvo::plat::ScopedEnv use_;
};

}  // namespace clock_env
