// Fuzz target over the control-file and echo-list parsers: every line of
// the input is applied as a control-file line (except LOG_NAME, which would
// open a file of that name), and parsed as an echo-list line of each layout;
// the input is also decoded as a compiled configuration record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "helpers/qzstring.h"
#include "server/config.h"
#include "server/echolist.h"
#include "template/usetpl.h"

using namespace norvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static CFGTYPE cfg;
  readcfgfile::INITCFGVAR(cfg);
  static const uint16_t KINDS[] = {0, 1, 2, 300, 321, 312, 399};

  std::size_t i = 0;
  while (i < size) {
    std::size_t j = i;
    while (j < size && data[j] != '\r' && data[j] != '\n') ++j;
    Text line(std::string_view(reinterpret_cast<const char*>(data) + i, j - i));
    Text key = qzstring::UPPER(line);
    int lead = 1;
    while (lead <= key.len() && key.at1(lead) == ' ') ++lead;
    if (key.from(lead).left(8) != "LOG_NAME") readcfgfile::apply_line(cfg, line);
    for (uint16_t kind : KINDS) {
      ECHOLIST rec;
      PARSELISTSTR(cfg, rec, kind, line);
    }
    (void)echo_key_text(line);
    i = j + 1;
  }

  std::array<unsigned char, kCfgRecSize> rec{};
  std::memcpy(rec.data(), data, size < kCfgRecSize ? size : kCfgRecSize);
  CFGTYPE decoded;
  if (cfg_decode(decoded, rec)) cfg_encode(decoded, rec);
  return 0;
}
