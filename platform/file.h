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
  iocode::IoCode open(std::string_view path, Access access, Share share);
  iocode::IoCode open_create(std::string_view path, Access access, Share share);
  iocode::IoCode create(std::string_view path, Share share);
  iocode::IoCode create_new(std::string_view path, Share share);
  // A new file under an unpredictable name in dir; name receives it.
  iocode::IoCode create_unique(std::string_view dir, std::string_view prefix, std::string_view ext, std::string& name);

  bool is_open() const { return h_ != kNoHandle; }
  Handle handle() const { return h_; }
  // The first error since the open (0 = none).
  iocode::IoCode error() const { return err_; }

  // Each returns its own result and keeps the first error; on a file that
  // is not open they give kIoFileNotOpen.
  iocode::IoCode read(void* buf, std::size_t n, std::size_t& got);
  // All n bytes or 100 (short read).
  iocode::IoCode read_exact(void* buf, std::size_t n);
  iocode::IoCode write(const void* buf, std::size_t n);
  iocode::IoCode seek(uint32_t pos);
  iocode::IoCode tell(uint32_t& pos);
  iocode::IoCode size(uint32_t& size);
  iocode::IoCode truncate();
  iocode::IoCode commit();
  iocode::IoCode get_ftime(uint32_t& packed);
  iocode::IoCode set_ftime(uint32_t packed);

  // Closes; the first error of the file's life, the close's own included
  // (kIoFileNotOpen when it was not open).
  iocode::IoCode close();
  // Gives the handle up without closing it (for an owner that takes over).
  Handle release();

 private:
  iocode::IoCode start(iocode::IoCode rc, Handle h);
  iocode::IoCode keep(iocode::IoCode rc);
  Handle h_ = kNoHandle;
  iocode::IoCode err_ = iocode::kIoOk;
};

}  // namespace norvo::plat
