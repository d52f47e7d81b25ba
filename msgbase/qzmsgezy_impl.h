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

// A file of the base as the programs that share it look for it: on Linux in
// upper case, as the editor of the format writes them; found in any case.
std::string spelt(const std::string& path);

// The shared files made or completed: a missing one is made, one left empty
// (its making cut short) is filled; one that holds bytes is left as it is.
void complete_shared_files(const std::string& base_dir);

}  // namespace norvo::qzmsgezy::detail
