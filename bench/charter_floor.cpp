// The floor of the benchmark of charter updates: the least a program must do
// to replace one charter safely and record it, timed on the same file system
// as the program measured. For each charter: create a temporary file
// exclusively, write the charter's bytes, close it, rename it over the old
// charter, and rewrite the area's record in the statistics file (open, write
// at the record's place, close).
//
// One call is one round over the charters, as one run of the program is: the
// charters are replaced when they exist (created otherwise). What a rename
// over an old file costs depends on how long ago that file was written (the
// file system frees, and may discard, its blocks), so the benchmark calls
// this program in turn with the runs it measures: both then replace files
// of the same age.
//
// Usage: charter_floor <dir> <charters> <bytes per charter>
// Prints the time of the round in seconds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: charter_floor dir charters bytes\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long n = std::atol(argv[2]);
  const std::string text(static_cast<std::size_t>(std::atol(argv[3])), 'x');
  const std::string sta = dir + "/floor.sta";
  char record[62] = {};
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
  std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return 0;
}
