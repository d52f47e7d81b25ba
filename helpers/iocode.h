// Named result codes. The I/O results are the DOS codes that every file
// operation of the platform layer returns; the others are the program's own
// codes that several units share.
#pragma once

#include <cstdint>

namespace norvo::iocode {

enum IoCode : uint16_t {
  IO_OK = 0,
  IO_NO_LOCKING = 1,        // the system cannot lock byte ranges
  IO_FILE_NOT_FOUND = 2,
  IO_PATH_NOT_FOUND = 3,
  IO_OUT_OF_MEMORY = 8,     // a work buffer could not be allocated
  IO_NO_ZERO_BLOCK = 10,    // EXTENDFILE: no memory for its zero block
  IO_ACCESS_DENIED = 5,     // also a sharing conflict: the retried code
  IO_NO_MORE_FILES = 18,    // directory search exhausted
  IO_LOCK_VIOLATION = 33,   // the range is locked by another process
  IO_FILE_EXISTS = 80,      // create_new on an existing name
  IO_READ_PAST_END = 100,   // short read
  IO_DISK_FULL = 101,       // short write / no space
  IO_FILE_NOT_OPEN = 103,
  IO_SEEK_OUT_OF_RANGE = 131,  // a negative position or one beyond 4 GB
  IO_SYSTEM_BASE = 150,     // other system errors: this plus the system's number
  IO_NO_SUCH_FILE = 8888,   // LOADFILEPOS: the file does not exist
  // Not an I/O result: a message-base record is not what its index or its
  // header promises (a wrong frame id, signature, number or board, or a
  // length or offset outside the file), so it is neither read nor changed.
  IO_DAMAGED_RECORD = 9000,
};

}  // namespace norvo::iocode
