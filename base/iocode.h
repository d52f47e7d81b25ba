// Named result codes: the one type of every result the program reports by
// code, from the platform layer up. The I/O results are the DOS codes that
// every file operation returns; the others are the program's own codes that
// several units share.
#pragma once

#include <cstdint>

namespace norvo::iocode {

enum IoCode : uint16_t {
  IO_OK = 0,
  IO_NO_LOCKING = 1,           // the system cannot lock byte ranges
  IO_FILE_NOT_FOUND = 2,
  IO_PATH_NOT_FOUND = 3,
  IO_TOO_MANY_OPEN_FILES = 4,
  IO_ACCESS_DENIED = 5,        // also a sharing conflict: the retried code
  IO_OUT_OF_MEMORY = 8,        // a work buffer could not be allocated
  IO_NO_ZERO_BLOCK = 10,       // EXTENDFILE: no memory for its zero block
  IO_NO_MORE_FILES = 18,       // directory search exhausted
  IO_LOCK_VIOLATION = 33,      // the range is locked by another process
  IO_FILE_EXISTS = 80,         // create_new on an existing name
  IO_READ_PAST_END = 100,      // short read
  IO_DISK_FULL = 101,          // short write / no space
  IO_FILE_NOT_OPEN = 103,
  IO_NOT_OPEN_FOR_INPUT = 104,   // a text file read while it is open for writing
  IO_NOT_OPEN_FOR_OUTPUT = 105,  // a text file written while it is open for reading
  IO_SEEK_OUT_OF_RANGE = 131,  // a negative position or one beyond 4 GB
  IO_SYSTEM_BASE = 150,        // other system errors: this plus the system's number
  IO_NO_SUCH_FILE = 8888,      // LOADFILEPOS: the file does not exist
  // Not an I/O result: a message-base record is not what its index or its
  // header promises (a wrong frame id, signature, number or board, or a
  // length or offset outside the file), so it is neither read nor changed.
  IO_DAMAGED_RECORD = 9000,
  // A system error whose number does not fit above IO_SYSTEM_BASE.
  IO_SYSTEM_OTHER = 0xFFFF,
};

// A system error that has no DOS code of its own: IO_SYSTEM_BASE plus the
// system's number (above every code that the program tests for), or
// IO_SYSTEM_OTHER when that does not fit in 16 bits.
constexpr IoCode system_error(unsigned long number) {
  return number < IO_SYSTEM_OTHER - IO_SYSTEM_BASE ? static_cast<IoCode>(IO_SYSTEM_BASE + number) : IO_SYSTEM_OTHER;
}

}  // namespace norvo::iocode
