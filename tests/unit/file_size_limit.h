// A limit on the size any file may grow to while a test step runs: writes
// beyond it fail part-way, as on a full disk. POSIX only (RLIMIT_FSIZE);
// where it is missing, FILE_SIZE_LIMIT_AVAILABLE is false and the tests that
// need it skip themselves.
#pragma once

#include <cstdint>

#ifdef _WIN32
inline constexpr bool FILE_SIZE_LIMIT_AVAILABLE = false;
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t) {}
};
#else
#include <signal.h>
#include <sys/resource.h>

inline constexpr bool FILE_SIZE_LIMIT_AVAILABLE = true;
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_sig_ = signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    struct rlimit l = old_;
    l.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_sig_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  void (*old_sig_)(int) = nullptr;
};
#endif
