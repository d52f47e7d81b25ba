// The five formats as area identifiers below one scratch directory, and a
// new area made and opened by our own code, for the suites that run one
// change in every format.
//
//   for (const format_areas::Format& f : format_areas::kFormats) {
//     format_areas::make_dirs(dir);
//     qzmsgabs::ABSMSGPTR o = format_areas::created(f.ident(dir.string()));
//   }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "msgbase/qzmsgabs.h"
#include "msgbase/qzopen.h"

namespace format_areas {

struct Format {
  const char* name;
  std::string (*ident)(const std::string& dir);
};

inline const Format kFormats[] = {
    {"Fido", [](const std::string& d) { return "F" + d + "/fido"; }},
    {"Squish", [](const std::string& d) { return "S" + d + "/echo"; }},
    {"Jam", [](const std::string& d) { return "J" + d + "/echo"; }},
    {"Hudson", [](const std::string& d) { return "H001" + d + "/hud"; }},
    {"Ezycom", [](const std::string& d) { return "E0001" + d + "/ezy"; }},
};

// A new empty directory of a short name (a Hudson directory has at most 50
// characters), in place of the scratch directory.
inline std::filesystem::path short_dir(const std::string& tag) {
  std::filesystem::path d = std::filesystem::temp_directory_path() / (tag + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

// The directories the identifiers of kFormats name and the formats do not
// make themselves.
inline void make_dirs(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "fido");
  std::filesystem::create_directories(dir / "hud");
  std::filesystem::create_directories(dir / "ezy" / "AREA1");
}

// The area of `ident` created (without a limit on its size) and open; null,
// and a failure of the test, when it does not open.
inline norvo::qzmsgabs::ABSMSGPTR created(const std::string& ident) {
  char letter = 0;
  std::string area;
  if (!norvo::qzopen::split_ident(ident, letter, area)) {
    ADD_FAILURE() << "no area identifier: " << ident;
    return nullptr;
  }
  norvo::qzmsgabs::ABSMSGPTR o = norvo::qzopen::make_msg_obj(letter);
  o->SETMSGPATH(area);
  o->CREATEMSGBASE(0, 0);
  if (o->OPENMSGBASE() != 0) {
    ADD_FAILURE() << "the area does not open: " << ident;
    return nullptr;
  }
  return o;
}

}  // namespace format_areas
