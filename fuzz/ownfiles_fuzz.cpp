// Fuzz target over the program's own record files as a damaged disk or
// another program may leave them: the first byte of the input chooses the
// file, the rest is its bytes.
// - norvo.sta (bit 0 clear): STATUPDATE looks an area up and records it,
//   twice (the second time from what it remembers of the file); each call
//   changes the bytes of one record at most.
// - norvo.ecl (bit 0 set): GETECHOINFO looks areas up through the index
//   into two small echo lists; with bit 1 set every whole record first gets
//   the key of the area looked up, so the list numbers and positions of
//   the input are all followed.
// Neither may crash or read past the bytes it has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/bytes.h"
#include "fuzz/fuzz_dir.h"
#include "platform/platform.h"
#include "server/config.h"
#include "server/echolist.h"
#include "server/runcaches.h"
#include "server/stat.h"
#include "template/usetpl.h"

using namespace norvo;

namespace {

// The program's own files are those of the scratch directory.
struct ProgramDir : plat::Env {
  std::string exe;
  std::string exe_path() override { return exe; }
};

const std::string& DIR() {
  static const std::string& dir = [] () -> const std::string& {
    const std::string& d = fuzz_scratch_dir("of");
    static ProgramDir env;
    env.exe = d + plat::path_sep() + "norvo";
    static plat::ScopedEnv use(env);
    return d;
  }();
  return dir;
}

std::string path(const char* name) { return DIR() + plat::path_sep() + name; }

void put(const std::string& p, const unsigned char* data, std::size_t size) {
  plat::Handle h = plat::kNoHandle;
  if (plat::create(p, plat::Share::DenyNone, h) != iocode::kIoOk) std::abort();
  if (size > 0 && plat::write(h, data, size) != iocode::kIoOk) std::abort();
  plat::close(h);
}

std::string get(const std::string& p) {
  plat::Handle h = plat::kNoHandle;
  if (plat::open(p, plat::Access::Read, plat::Share::DenyNone, h) != iocode::kIoOk) std::abort();
  uint32_t size = 0;
  plat::size(h, size);
  std::string b(size, '\0');
  std::size_t got = 0;
  if (size > 0) plat::read(h, b.data(), size, got);
  plat::close(h);
  b.resize(got);
  return b;
}

// True when `after` differs from `before` within one record at most.
bool one_record_changed(const std::string& before, const std::string& after) {
  const std::size_t n = before.size() > after.size() ? before.size() : after.size();
  std::size_t first = n, last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i < before.size() ? static_cast<unsigned char>(before[i]) : -1;
    const int b = i < after.size() ? static_cast<unsigned char>(after[i]) : -1;
    if (a == b) continue;
    if (first == n) first = i;
    last = i;
  }
  return first == n || first / kStatRecSize == last / kStatRecSize;
}

MESHED message(const char* tag, const char* addr) {
  MESHED m;
  m.AREATAG = tag;
  m.FROMADDR = addr;
  return m;
}

void statfile(const unsigned char* data, std::size_t size, uint8_t mode) {
  const std::string sta = path("norvo.sta");
  put(sta, data, size);
  ScopedRunCaches run;  // the caches of a run of its own
  CFGTYPE cfg;
  for (const char* tag : {"SU.GENERAL", "SU.GENERAL"}) {
    const std::string before = get(sta);
    STATUPDATE(cfg, message(tag, "2:5020/1"), mode);
    if (!one_record_changed(before, get(sta))) std::abort();
  }
}

void echoindex(const unsigned char* data, std::size_t size, bool same_keys) {
  static const bool lists = [] {
    const std::string l1 = "A,SU.GENERAL,General,Mod One,2:5020/1,sugen.txt,extra\r\nB,RU.TEST,Test,,,\r\n";
    const std::string l2 = "dup.txt SU.GENERAL\r\nidx.txt IDX.AREA\r\n";
    put(path("l1.lst"), reinterpret_cast<const unsigned char*>(l1.data()), l1.size());
    put(path("l2.lst"), reinterpret_cast<const unsigned char*>(l2.data()), l2.size());
    return true;
  }();
  (void)lists;
  std::string idx(reinterpret_cast<const char*>(data), size);
  if (same_keys) {
    bytes::ByteWriter w(reinterpret_cast<unsigned char*>(idx.data()), idx.size());
    for (std::size_t at = 0; at + kEchoIdxSize <= idx.size(); at += kEchoIdxSize)
      w.u32_at(at + 2, echo_key("SU.GENERAL"));
  }
  put(ecl_name(), reinterpret_cast<const unsigned char*>(idx.data()), idx.size());
  CFGTYPE cfg;
  cfg.ECHOCOUNT = 2;
  cfg.ECHONAME[1] = Text(path("l1.lst"));
  cfg.ECHOTYPE[1] = 0;
  cfg.ECHONAME[2] = Text(path("l2.lst"));
  cfg.ECHOTYPE[2] = 1;
  for (const char* tag : {"SU.GENERAL", "IDX.AREA", "NOT.LISTED"}) {
    ECHOLIST e;
    const uint8_t found = GETECHOINFO(cfg, e, tag);
    if (found != 1 && found != 2) std::abort();
    if (found == 1 && !e.ELTAG.empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  DIR();
  if ((data[0] & 1) == 0)
    statfile(data + 1, size - 1, static_cast<uint8_t>((data[0] >> 1) % 3));
  else
    echoindex(data + 1, size - 1, (data[0] & 2) != 0);
  return 0;
}
