// The control values of the list upkeep over one directory, for the tests
// and the benchmark of Files.BBS and the FAQ-server files: Files.BBS of the
// charter directory `dir`, the list areas.lst with its header list.hdr and
// the configuration faq.cfg with its header cfg.hdr, all in `dir`.
#pragma once

#include <filesystem>

#include "server/config.h"

inline void use_lists_in(norvo::CFGTYPE& cfg, const std::filesystem::path& dir) {
  cfg.PATH_TO_NRV_FILES = norvo::Text(dir.string() + "/");
  cfg.UPDATE_FILES_BBS = 1;
  cfg.UPDATE_FAQ_SERVER_CONFIG = 1;
  cfg.AREA_NAME_LENGTH = 40;
  cfg.SAMPLE_FOR_LIST_FILE = "{AREA}";
  cfg.SAMPLE_FOR_CONFIG_FILE = "{AREA} {PFILE}";
  cfg.REAL_LIST_FILE = norvo::Text((dir / "areas.lst").string());
  cfg.HEADER_OF_LIST = norvo::Text((dir / "list.hdr").string());
  cfg.REAL_CONFIG_FILE = norvo::Text((dir / "faq.cfg").string());
  cfg.HEADER_OF_CONFIG = norvo::Text((dir / "cfg.hdr").string());
}
