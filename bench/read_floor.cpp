// The floor of the message-base road benchmarks: the least one process must
// do to see every byte of an area, reading its files with 4096-byte reads.
// Each argument is a file, read whole; or a directory, whose regular files
// are each opened, read whole and closed (a Fido *.MSG area: one file per
// message). The road's benchmarks run this program in turn with the road,
// as one process each, so both pay for a process start alike.
//
// Usage: read_floor <file or directory>...
// Prints the bytes and files read.
//
// read_floor --peak <command> [arguments]: runs the command and prints its
// peak resident size in KB. A process forked by a large one (the Python
// driver) inherits its high-water mark; one forked by this small program
// does not, so the figure is the command's own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

char buf[4096];

bool read_whole(const char* path, unsigned long long& bytes) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    bytes += static_cast<unsigned long long>(n);
  }
  ::close(fd);
  return true;
}

int peak(char** cmd) {
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    ::execv(cmd[0], cmd);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return 1;
  std::printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_floor file-or-directory...\n");
    return 2;
  }
  if (std::strcmp(argv[1], "--peak") == 0) return argc > 2 ? peak(argv + 2) : 2;
  unsigned long long bytes = 0, files = 0;
  for (int i = 1; i < argc; ++i) {
    DIR* d = ::opendir(argv[i]);
    if (d == nullptr) {
      if (!read_whole(argv[i], bytes)) {
        std::perror(argv[i]);
        return 1;
      }
      ++files;
      continue;
    }
    const std::string dir = std::string(argv[i]) + "/";
    while (const dirent* e = ::readdir(d)) {
      if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
      if (read_whole((dir + e->d_name).c_str(), bytes)) ++files;
    }
    ::closedir(d);
  }
  std::printf("%llu bytes, %llu files\n", bytes, files);
  return 0;
}
