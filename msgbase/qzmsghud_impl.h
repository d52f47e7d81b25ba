// What the two halves of the Hudson object share beside its class: the
// reading side (msgbase/qzmsghud.cpp) and the writing side
// (msgbase/qzmsghud_write.cpp).
#pragma once

#include <cstdint>

#include "msgbase/hudsonrec.h"

namespace norvo::qzmsghud::detail {

// The record size of each file of the base, by FileId.
constexpr uint16_t kRecSizes[] = {hudsonrec::kInfoSize, hudsonrec::kIdxSize, hudsonrec::kToIdxSize,
                                  hudsonrec::kHdrSize, hudsonrec::kTxtSize};

}  // namespace norvo::qzmsghud::detail
