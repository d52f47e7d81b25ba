// Named result codes: the one type of every result the program reports by
// code, from the platform layer up. The I/O results are the DOS codes that
// every file operation returns; the others are the program's own codes that
// several units share.
#pragma once

#include <cstdint>

namespace norvo::iocode {

enum IoCode : uint16_t {
  kIoOk = 0,
  kIoNoLocking = 1,            // the system cannot lock byte ranges
  kIoFileNotFound = 2,
  kIoPathNotFound = 3,
  kIoTooManyOpenFiles = 4,
  kIoAccessDenied = 5,         // also a sharing conflict: the retried code
  kIoOutOfMemory = 8,          // a work buffer could not be allocated
  kIoNoZeroBlock = 10,         // EXTENDFILE: no memory for its zero block
  kIoNoMoreFiles = 18,         // directory search exhausted
  kIoLockViolation = 33,       // the range is locked by another process
  kIoFileExists = 80,          // create_new on an existing name
  kIoReadPastEnd = 100,        // short read
  kIoDiskFull = 101,           // short write / no space
  kIoFileNotOpen = 103,
  kIoNotOpenForInput = 104,      // a text file read while it is open for writing
  kIoNotOpenForOutput = 105,     // a text file written while it is open for reading
  kIoSeekOutOfRange = 131,     // a negative position or one beyond 4 GB
  kIoSystemBase = 150,         // other system errors: this plus the system's number
  kIoNoSuchFile = 8888,        // LOADFILEPOS: the file does not exist
  // Not an I/O result: a message-base record is not what its index or its
  // header promises (a wrong frame id, signature, number or board, or a
  // length or offset outside the file), so it is neither read nor changed.
  kIoDamagedRecord = 9000,
  // A system error whose number does not fit above kIoSystemBase.
  kIoSystemOther = 0xFFFF,
};

// A system error that has no DOS code of its own: kIoSystemBase plus the
// system's number (above every code that the program tests for), or
// kIoSystemOther when that does not fit in 16 bits.
constexpr IoCode system_error(unsigned long number) {
  return number < kIoSystemOther - kIoSystemBase ? static_cast<IoCode>(kIoSystemBase + number) : kIoSystemOther;
}

}  // namespace norvo::iocode
