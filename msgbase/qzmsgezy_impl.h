// What the two halves of the Ezycom object share beside its class: the
// reading side (msgbase/qzmsgezy.cpp) and the writing side
// (msgbase/qzmsgezy_write.cpp).
#pragma once

#include <string>

namespace norvo::qzmsgezy::detail {

// The files of the base directory that all areas share.
constexpr const char* kFastName = "MsgFast.Bbs";
constexpr const char* kExprtName = "MsgExprt.Bbs";
constexpr const char* kCountName = "MsgCount.Bbs";

// The shared files made or completed: a missing one is made, one left empty
// (its making cut short) is filled; one that holds bytes is left as it is.
void complete_shared_files(const std::string& base_dir);

}  // namespace norvo::qzmsgezy::detail
