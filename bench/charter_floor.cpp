// The floor of the benchmark of charter updates: the least a program must do
// to replace one charter safely and record it, timed on the same file system
// as the program measured. For each charter: create a temporary file
// exclusively, write the charter's bytes, close it, rename it over the old
// charter, and rewrite the area's record in the statistics file (open, write
// at the record's place, close).
//
// Usage: charter_floor <dir> <charters> <bytes per charter> <rounds>
// Prints the best time of the rounds in seconds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: charter_floor dir charters bytes rounds\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long n = std::atol(argv[2]);
  const std::string text(static_cast<std::size_t>(std::atol(argv[3])), 'x');
  const int rounds = std::atoi(argv[4]);
  const std::string sta = dir + "/floor.sta";
  char record[62] = {};
  double best = 1e30;
  for (int r = 0; r < rounds + 1; ++r) {  // the first round creates the files
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) {
      const std::string target = dir + "/F" + std::to_string(i) + ".NRV";
      const std::string tmp = dir + "/nrv" + std::to_string(i) + ".tmp";
      int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::close(fd) != 0)
        return 1;
      if (::rename(tmp.c_str(), target.c_str()) != 0) return 1;
      int s = ::open(sta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (s < 0 || ::pwrite(s, record, sizeof record, static_cast<off_t>(i) * 62) != sizeof record || ::close(s) != 0)
        return 1;
    }
    double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r > 0 && dt < best) best = dt;
  }
  std::printf("%.6f\n", best);
  return 0;
}
