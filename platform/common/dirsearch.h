// Internal to the platform layer: the parts of the directory search and of
// the unique names that both variants share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace norvo::plat::dirsearch {

// Splits a search mask into its directory part (with its final separator,
// drive prefix included) and the wildcard of its last component.
void split_mask(std::string_view mask, std::string& dir, std::string& pattern);

// The DOS rule: ordinary files always; hidden, system and directory entries
// only when `wanted` asks for each of their attributes.
bool attr_wanted(uint8_t entry_attr, uint8_t wanted);

// Sorts a snapshot by the upper-cased name (ties in byte order).
void sort_snapshot(std::vector<DirEntry>& entries);

// The name of a temporary file: 8 upper-case hex digits from `random`,
// behind `prefix` and cut to 8 characters, then `ext`.
std::string unique_name(std::string_view prefix, std::string_view ext, uint32_t random);

// The directory joined with a name, with the given separator between them
// unless the directory is empty or already ends in a separator (or ':').
std::string join(std::string_view dir, std::string_view name, char sep);

// create_unique() of both variants: create_new() under fresh names from
// `random` (in `dir`, joined with `sep`) while a name is taken.
iocode::IoCode create_unique_in(std::string_view dir, std::string_view prefix, std::string_view ext, char sep,
                     uint32_t (*random)(), std::string& name, Handle& h);

}  // namespace norvo::plat::dirsearch
