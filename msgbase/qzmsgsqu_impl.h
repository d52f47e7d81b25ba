// What the two halves of the Squish object share beside its class: the
// reading side (msgbase/qzmsgsqu.cpp) and the writing side
// (msgbase/qzmsgsqu_write.cpp).
#pragma once

#include <cstdint>

namespace norvo::qzmsgsqu::detail {

// Index records moved by one read or write.
constexpr uint32_t kIdxChunk = 5000;

inline int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace norvo::qzmsgsqu::detail
