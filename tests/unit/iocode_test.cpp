// The result codes: other system errors pass above every DOS code.
#include "base/iocode.h"

#include <gtest/gtest.h>

using namespace norvo::iocode;

namespace {

TEST(IoCode, OtherSystemErrorsPassAboveEveryDosCode) {
  EXPECT_EQ(system_error(0), 150);
  EXPECT_EQ(system_error(5), 155);
  EXPECT_EQ(system_error(65384), 65534);
  // A number that would not fit never wraps onto a code of meaning.
  EXPECT_EQ(system_error(65385), kIoSystemOther);
  EXPECT_EQ(system_error(0x80070005ul), kIoSystemOther);
}

}  // namespace
