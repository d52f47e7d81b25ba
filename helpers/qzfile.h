// Share-aware file access: block files whose opens, reads and writes are
// retried while another program holds a conflicting share, byte-range locks
// with a paced retry, whole-file load and save at an offset, extension with
// zeros, and name-level utilities (existence, size, copy, erase, directory
// creation, unique temporary names). Also a directory-search object and a
// buffered text reader.
//
// Every routine reports by a Boolean or a DOS I/O result code, an
// iocode::IoCode (kIoOk, kIoNoLocking, kIoFileNotFound, kIoPathNotFound,
// kIoAccessDenied also for a sharing conflict, kIoLockViolation for a range
// locked elsewhere, kIoReadPastEnd, kIoDiskFull, kIoFileNotOpen, and the
// unit's own kIoNoZeroBlock and kIoNoSuchFile); none writes a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/iocode.h"
#include "base/text.h"
#include "platform/platform.h"
#include "platform/textfile.h"

namespace norvo::qzfile {

// I/O result of the last SHASSIGN, SHRESET, SHREAD or SHWRITE (0 = success).
extern iocode::IoCode QZFILEERROR;

// Attempts of every retried operation, and the pause after a lock conflict
// in milliseconds.
constexpr uint16_t TRIES = 150;
constexpr uint16_t TRYDELAY = 100;
// The pause SHLOCK actually takes, in milliseconds: TRYDELAY. Only tests
// change it; a test may instead count the pauses without taking them
// through the platform's test seam (plat::Env::sleep_ms).
extern unsigned g_try_delay_ms;

// Open modes: access in the low bits, sharing in bits 4 to 6.
constexpr uint8_t kModeReadDenyNone = 0x40;   // read only, others read and write
constexpr uint8_t kModeRwDenyNone = 0x42;     // read/write, others read and write
constexpr uint8_t kModeRwDenyWrite = 0x22;    // read/write, others read only
constexpr uint8_t kModeRwExclusive = 0x02;    // read/write, no sharing (the default)

// A block file variable: a bound name, the open handle, the record size in
// bytes (positions and counts are in records) and the open mode used by the
// next open or creation. Move-only; destroying an open one closes it
// (errors ignored), so no handle outlives its variable.
struct BlockFile {
  std::string name;
  plat::Handle handle = plat::kNoHandle;
  uint16_t recsize = 128;
  uint8_t mode = kModeRwExclusive;

  BlockFile() = default;
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;
  BlockFile(BlockFile&& o) noexcept;
  BlockFile& operator=(BlockFile&& o) noexcept;
  ~BlockFile();
  bool is_open() const { return handle != plat::kNoHandle; }
};

// The platform access and share of an open-mode byte.
plat::Access mode_access(uint8_t mode);
plat::Share mode_share(uint8_t mode);

// High and low 16-bit halves of a 32-bit value.
uint16_t LONGHI(uint32_t v);
uint16_t LONGLO(uint32_t v);

// ------------------------------------------------------ retried access
// Binds the name to the variable; QZFILEERROR := the result.
bool SHASSIGN(BlockFile& f, std::string_view name);
// Opens the existing file in f.mode with the record size; repeated while
// the result is 5 (at most TRIES attempts, no pause). An open file is
// closed first.
bool SHRESET(BlockFile& f, uint16_t recsize);
// Reads up to count records at the current position (a short read is no
// error; `got` tells); retried like SHRESET.
bool SHREAD(BlockFile& f, void* buf, uint16_t count, uint16_t& got);
// Writes count records at the current position; fewer is an error (101);
// retried like SHRESET.
bool SHWRITE(BlockFile& f, const void* buf, uint16_t count);
// Moves to a record position; no retry.
bool SHSEEKFILE(BlockFile& f, int32_t pos);
// LOCKFILE, repeated while another process holds the range (TRIES attempts,
// a pause of g_try_delay_ms after each conflict, the last one too).
// 0 locked (also where the system cannot lock), 33, or another code at once.
iocode::IoCode SHLOCK(BlockFile& f, int32_t offset, int32_t length);
// Once: 0 on success and where the system cannot lock; else the code
// (33 when another process holds the range).
iocode::IoCode LOCKFILE(BlockFile& f, int32_t offset, int32_t length);
iocode::IoCode UNLOCKFILE(BlockFile& f, int32_t offset, int32_t length);
// Commits what was written through the handle to the device; failures ignored.
void FLUSHFILE(BlockFile& f);

// Further block-file operations.
// Binds the name, sets mode 0x42 and opens through SHRESET, record size 1.
bool SHOPENFILE(BlockFile& f, std::string_view name);
// Binds the name and creates (or truncates) the file, record size 1.
bool SHMAKEFILE(BlockFile& f, std::string_view name);
// Closes; the I/O result (103 when it was not open).
iocode::IoCode SHCLOSEFILE(BlockFile& f);
// Sets the packed DOS date-time of the open file.
iocode::IoCode SHSETFTIME(BlockFile& f, uint32_t packed);

// Plain operations on a bound variable (no retry), each returning the I/O
// result: open the existing file once in f.mode; create or truncate in
// f.mode's sharing; open, creating the file when missing and never
// truncating; size and position in records; cut the file at the current
// position; seek to a record.
iocode::IoCode file_reset(BlockFile& f, uint16_t recsize);
iocode::IoCode file_rewrite(BlockFile& f, uint16_t recsize);
iocode::IoCode file_open_create(BlockFile& f, uint16_t recsize);
iocode::IoCode file_size(const BlockFile& f, int32_t& records);
iocode::IoCode file_pos(const BlockFile& f, int32_t& records);
iocode::IoCode file_truncate(BlockFile& f);
iocode::IoCode file_seek(BlockFile& f, int32_t pos);

// -------------------------------------------------- whole-file operations
// Each returns 0 or the code of the first failing step.
// Reads up to size bytes at the offset into buf (bytes the file does not
// hold leave buf unchanged); 8888 when the file does not exist.
iocode::IoCode LOADFILEPOS(std::string_view name, void* buf, uint16_t size, int32_t offset);
iocode::IoCode LOADFILE(std::string_view name, void* buf, uint16_t size);
// Writes size bytes at the offset, creating the file when missing; never
// truncates. Size 0 only creates (or opens and closes) the file.
iocode::IoCode SAVEFILEPOS(std::string_view name, const void* buf, uint16_t size, int32_t offset);
iocode::IoCode SAVEFILE(std::string_view name, const void* buf, uint16_t size);
// Appends zero bytes until the file is at least size bytes long, creating
// it when missing; 10 when the zero block cannot be allocated.
iocode::IoCode EXTENDFILE(std::string_view name, int32_t size);

// ------------------------------------------------------ name-level utilities
// An entry of that name (wildcards allowed) that is not a directory, a
// volume label or a system file; read-only and hidden files count.
bool FILEEXIST(std::string_view name);
// Size of the first entry matching the name (any attributes); -1 when none.
int32_t SIZEFILE(std::string_view name);
// Creates every missing level of the directory path; true when the
// directory exists afterwards.
bool MAKEPATH(std::string_view path);
// Copies the contents of source into target (created or truncated). Both
// files are always closed; false on any failure, and false without touching
// anything when both names denote the same file.
bool COPYFILE(std::string_view source, std::string_view target);
bool ERASEFILE(std::string_view name);
// A name unique in the directory, as directory plus name ("" = the current
// directory); empty on failure. The file is created exclusively under an
// unpredictable name and left in place, empty, so no other program can take
// the name before the caller opens it; the caller opens (or truncates) it
// and erases or renames it when done.
std::string GETTEMPNAME(std::string_view dir);
// As GETTEMPNAME, but a new directory of that name is made; its full name,
// empty on failure.
std::string CREATETEMPDIR(std::string_view dir);

// First matching file that is not hidden, a system file or a directory.
bool SHFINDFILE(std::string_view mask, std::string& name, int32_t& size, uint32_t& time);
// Packed DOS date-time of the first matching entry; 0 when none.
uint32_t DATEFILE(std::string_view name);
// Whether the name opens as a character device; false when it cannot be opened.
bool ISDEVICE(std::string_view name);
// Position of a text file: its handle's position once the written bytes
// are handed to the system; -1 on an error.
int32_t GETTEXTPOS(plat::TextFile& t);
// The expanded name when the file exists, else the expanded first match
// along the directories of the environment variable "PATH" (the expanded
// name when there is none).
std::string FINDPATH(std::string_view name);
// The expanded name when the file exists; else the first match along the
// environment variable "Path"; else the name unchanged and false.
bool FINDONPATH(std::string_view name, std::string& found);
// Erases every plain or read-only file in the directory (which ends in a
// separator), errors ignored; returns the search status that ended the loop.
uint16_t CLEANDIR(std::string_view dir);
// The current directory with a trailing separator.
std::string GETCURRENTPATH();

// ------------------------------------------------------ directory search
// Finds read-only and plain files (hidden, system and directories are not
// returned) in a sorted snapshot taken at FFIRST.
class FINDOBJ {
 public:
  FINDOBJ() = default;  // INIT: status 1, nothing found
  ~FINDOBJ() = default;  // DONE
  void FFIRST(std::string_view mask);
  void FNEXT();
  bool FOUND() const { return status_ == 0; }
  uint16_t status() const { return status_; }
  std::string GETNAME() const;
  std::string GETFULLPATH() const;
  int32_t GETSIZE() const;
  uint32_t GETDATE() const;

 private:
  std::vector<plat::DirEntry> entries_;
  std::size_t index_ = 0;
  std::string dir_, name_, ext_;
  uint16_t status_ = 1;
};

// ------------------------------------------------ buffered text reader
class TFILE {
 public:
  TFILE();   // INIT: a 2048-byte buffer
  ~TFILE();  // DONE: closes the file (errors ignored)
  TFILE(const TFILE&) = delete;
  TFILE& operator=(const TFILE&) = delete;

  // Binds the name, opens it read-only (mode 0x40) through SHRESET and fills
  // the buffer; STRINGFOUND := the buffer holds bytes.
  bool OPENTEXTFILE(std::string_view name);
  // Next byte, or 0 at the end of the file.
  unsigned char GETCHAR();
  // Next line: CR ends it, LF and 26 are dropped (GETUSTRING: LF ends it,
  // CR is dropped); at most 255 bytes.
  Text GETSTRING();
  Text GETUSTRING();
  bool SEEKTEXTFILE(int32_t offset);
  int32_t GETTEXTPOS() const;
  void RESTART();
  bool CLOSETEXTFILE();
  void SETBUFFERSIZE(uint16_t size);
  bool STRINGFOUND() const { return string_found_; }

 private:
  void BUFFERREAD();
  Text read_line(unsigned char end, unsigned char drop);
  std::vector<unsigned char> buf_;
  // Wider than the buffer size: the position passes the last byte of a
  // full 65535-byte buffer before the next fill.
  uint32_t buf_pos_ = 1;      // from 1
  uint32_t buf_valid_ = 0;
  int32_t buf_offset_ = 0;    // file offset of the buffer's first byte
  BlockFile file_;
  bool string_found_ = false;
  iocode::IoCode seek_error_ = iocode::kIoOk;
  uint16_t buf_size_ = 2048;
};

}  // namespace norvo::qzfile
