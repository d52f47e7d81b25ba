// Cost per charter of the list upkeep in a run that stores N charters:
// FILESUPDATE and FAQUPDATE once per charter (Files.BBS, the FAQ-server list
// and configuration, all started from their headers), for N = 1,000 and
// N = 10,000; the larger N should cost no more than 1.5 times as much per
// charter. Each of these adds a line, in the turn of the list's appenders
// (the look and the append are one step). Then the same charters again,
// each listed already, as a run that updates charters finds them (no turn is
// taken for a line that is there). The statistics file is measured the same
// way: new records, then updates.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/platform.h"
#include "server/config.h"
#include "tests/unit/lists_config.h"
#include "server/filelist.h"
#include "server/runcaches.h"
#include "server/stat.h"
#include "template/usetpl.h"

namespace {

namespace fs = std::filesystem;

// The program's own files, norvo.sta among them, in the run's directory:
// the seam gives the executable's path, everything else is the system's.
struct ProgramDir : norvo::plat::Env {
  std::string exe;
  std::string exe_path() override { return exe; }
};

struct Figures {
  double lists_us;  // FILESUPDATE + FAQUPDATE, microseconds per charter, each a new line
  double stat_us;   // STATUPDATE, each a new record
  double listed_us;  // the same charters again: every line there already
  double updated_us;  // STATUPDATE of records there already
};

Figures run(int n) {
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("norvo-bench-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir);
  std::ofstream(dir / "list.hdr", std::ios::binary) << "; FAQ server list\r\n";
  std::ofstream(dir / "cfg.hdr", std::ios::binary) << "; FAQ server configuration\r\n";

  norvo::CFGTYPE cfg;
  use_lists_in(cfg, dir);
  ProgramDir program;
  program.exe = (dir / "norvo").string();
  norvo::plat::ScopedEnv use(program);
  norvo::ScopedRunCaches caches;  // the caches of a run of its own

  using clock = std::chrono::steady_clock;
  norvo::MESHED rec;
  rec.FROMADDR = "2:5020/1";
  double lists[2] = {0, 0}, stat[2] = {0, 0};
  char name[32], tag[48];
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < n; ++i) {
      std::snprintf(name, sizeof name, "C%07d.NRV", i);
      std::snprintf(tag, sizeof tag, "BENCH.AREA.%07d", i);
      rec.AREATAG = tag;
      auto t0 = clock::now();
      norvo::FILESUPDATE(cfg, name, rec);
      norvo::FAQUPDATE(cfg, name, rec);
      auto t1 = clock::now();
      norvo::STATUPDATE(cfg, rec, 2);
      auto t2 = clock::now();
      lists[pass] += std::chrono::duration<double, std::micro>(t1 - t0).count();
      stat[pass] += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
  }
  if (cfg.COUNT[norvo::kCountMinorErrors] != 0) std::printf("  (%d errors)\n", static_cast<int>(cfg.COUNT[norvo::kCountMinorErrors]));
  caches.clear();  // norvo.sta is let go before its directory is removed
  std::error_code ec;
  fs::remove_all(dir, ec);
  return {lists[0] / n, stat[0] / n, lists[1] / n, stat[1] / n};
}

}  // namespace

int main() {
  Figures small = run(1000);
  Figures large = run(10000);
  double ratio = large.lists_us / small.lists_us;
  std::printf("FILESUPDATE + FAQUPDATE, N = 1000:  %8.2f us per charter\n", small.lists_us);
  std::printf("FILESUPDATE + FAQUPDATE, N = 10000: %8.2f us per charter\n", large.lists_us);
  std::printf("ratio (10000 / 1000): %.2f (target <= 1.50: %s)\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
  std::printf("STATUPDATE, N = 1000:  %8.2f us per charter\n", small.stat_us);
  std::printf("STATUPDATE, N = 10000: %8.2f us per charter\n", large.stat_us);
  std::printf("ratio (10000 / 1000): %.2f\n", large.stat_us / small.stat_us);
  std::printf("FILESUPDATE + FAQUPDATE, every line there, N = 10000: %8.2f us per charter\n", large.listed_us);
  std::printf("STATUPDATE, every record there, N = 10000:            %8.2f us per charter\n", large.updated_us);
  return 0;
}
