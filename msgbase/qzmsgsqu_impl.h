// What the parts of the Squish object share beside its class: the reading
// side (msgbase/qzmsgsqu.cpp), the change made under the lock
// (qzmsgsqu_change.cpp), marking and deleting (qzmsgsqu_delete.cpp),
// writing messages (qzmsgsqu_write.cpp) and the check on opening
// (qzmsgsqu_mend.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvo::qzmsgsqu::detail {

// Index records moved by one read or write.
constexpr uint32_t kIdxChunk = 5000;

inline int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }

// The bytes from the first to the last where two encodings of n bytes
// differ; false when they are the same.
bool differing(const unsigned char* a, const unsigned char* b, std::size_t n, std::size_t& first, std::size_t& last);

}  // namespace norvo::qzmsgsqu::detail
