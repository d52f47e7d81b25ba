// The one source that the test build of the program (norvo-test) adds to
// the program's own: at start, before main, the clock is fixed at the
// moment that the environment variable NORVO_TEST_CLOCK names
// ("YYYY-MM-DD HH:MM:SS"), through the platform's seam, so that the
// end-to-end suites compare dates and log stamps to the byte. Without the
// variable, or with another form of it, the build runs on the system's clock
// like the shipped program, which has no such source.
#include <cstdlib>
#include <new>

#include "platform/platform.h"
#include "tests/unit/clock_env.h"

namespace {

// Installed for the whole process and never taken down: the program may
// ask for the time until its very end. Static storage, so the memory line
// counts nothing of it.
struct TestClock {
  TestClock() {
    const char* v = std::getenv("NORVO_TEST_CLOCK");
    norvo::plat::ClockTime c{};
    if (!v || !clock_env::parse(v, c)) return;
    auto* env = new (env_storage) clock_env::FixedClock<>();
    env->clock = c;
    new (use_storage) norvo::plat::ScopedEnv(*env);
  }
  alignas(clock_env::FixedClock<>) unsigned char env_storage[sizeof(clock_env::FixedClock<>)];
  alignas(norvo::plat::ScopedEnv) unsigned char use_storage[sizeof(norvo::plat::ScopedEnv)];
};

TestClock g_test_clock;

}  // namespace
