// An open file that closes itself: the one owner of a handle of the
// platform layer. It keeps the first error of everything done through it,
// its close included, so a caller may take several steps and test once;
// close() gives that first error. A file still open when its owner goes
// away is closed then (the error can no longer be seen: close it yourself
// where the result matters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace norvo::plat {

class File {
 public:
  File() = default;
  explicit File(Handle h) : h_(h) {}  // takes over an open handle
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opening starts afresh: a file still open is closed first (its error
  // dropped), and the error becomes the result of the open. 0 or the code.
  int open(std::string_view path, Access access, Share share);
  int open_create(std::string_view path, Access access, Share share);
  int create(std::string_view path, Share share);
  int create_new(std::string_view path, Share share);
  // A new file under an unpredictable name in dir; name receives it.
  int create_unique(std::string_view dir, std::string_view prefix, std::string_view ext, std::string& name);

  bool is_open() const { return h_ != kNoHandle; }
  Handle handle() const { return h_; }
  // The first error since the open (0 = none).
  int error() const { return err_; }

  // Each returns its own result and keeps the first error; on a file that
  // is not open they give 103 (file not open).
  int read(void* buf, std::size_t n, std::size_t& got);
  // All n bytes or 100 (short read).
  int read_exact(void* buf, std::size_t n);
  int write(const void* buf, std::size_t n);
  int seek(uint32_t pos);
  int tell(uint32_t& pos);
  int size(uint32_t& size);
  int truncate();
  int commit();
  int get_ftime(uint32_t& packed);
  int set_ftime(uint32_t packed);

  // Closes; the first error of the file's life, the close's own included
  // (103 when it was not open).
  int close();
  // Gives the handle up without closing it (for an owner that takes over).
  Handle release();

 private:
  int start(int rc, Handle h);
  int keep(int rc);
  Handle h_ = kNoHandle;
  int err_ = 0;
};

}  // namespace norvo::plat
