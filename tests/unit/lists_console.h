// Console text written by a step of a test. The console is standard error
// on POSIX and is captured there. The Win32 console cannot be captured this
// way, so there nothing is captured and the checks of console text are
// skipped (ON_CONSOLE runs its checks only where the console was seen).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

#ifdef _WIN32
inline constexpr bool CONSOLE_SEEN = false;
inline void CONSOLE_BEGIN() {}
inline std::string CONSOLE_END() { return std::string(); }
#else
inline constexpr bool CONSOLE_SEEN = true;
inline void CONSOLE_BEGIN() { testing::internal::CaptureStderr(); }
inline std::string CONSOLE_END() {
  norvo::plat::con_flush();
  return testing::internal::GetCapturedStderr();
}
#endif

#define ON_CONSOLE(checks) \
  do {                     \
    if (CONSOLE_SEEN) {    \
      checks;              \
    }                      \
  } while (0)
