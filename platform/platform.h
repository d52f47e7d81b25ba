// The thin layer over the operating system. One interface, two variants:
// platform/posix (Linux host) and platform/win32 (the Windows console program).
// Everything above this header is portable; nothing above it includes a
// system header.
//
// Conventions:
// - Texts are byte strings in code page 866 (std::string / std::string_view).
// - Paths may use '\' or '/' as separators. On POSIX every component is
//   resolved case-blind (exact name, else the one entry equal ignoring ASCII
//   case, else the name as given).
// - Every file operation returns a DOS I/O result code by name
//   (iocode::IoCode, base/iocode.h): kIoOk, kIoFileNotFound,
//   kIoPathNotFound, kIoAccessDenied (also a sharing conflict),
//   kIoLockViolation, kIoNoLocking, kIoReadPastEnd (short read),
//   kIoDiskFull (short write), kIoFileNotOpen, kIoFileExists
//   (create_new), kIoTooManyOpenFiles; other system errors pass through
//   as iocode::system_error() of the system's own number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/iocode.h"

namespace norvo::plat {

// ---------------------------------------------------------------- console
// Console text goes to the console: standard error on POSIX; the console
// (code page 866) on Win32, or standard error when there is none. Cursor
// control is emitted only when the console is a terminal; otherwise the
// calls that move the cursor or clear do nothing. On a UTF-8 terminal the
// CP866 bytes are transcoded as they are written.
void con_write(std::string_view text);    // without a line end
void con_writeln(std::string_view text);  // with a line end
void con_goto(int col, int line);         // 1-based column and line
int con_line();                           // line of the cursor (1-based; 1 when unknown)
void con_clreol();
void con_clrscr();
bool con_is_terminal();
// A count raised by every console call that writes or moves the cursor: it
// tells whether anything reached the console between two moments.
unsigned long con_writes();
// Writes out console text still held back (a console that is not a
// terminal is buffered); also done when the process ends.
void con_flush();
// The console's line end is CR LF on every variant (the targets' line end),
// so the console bytes of a run are the same on POSIX and on Win32; on a
// terminal CR LF shows as an ordinary line end.
// A console progress line, rewritten in place for every item: on a
// terminal an item moves the cursor to column 1 of its line, clears the line
// to its end and writes the text without a line end. When the console is not
// a terminal each item is one plain line (no escape bytes): an item left
// open is ended before the next one begins.
class ConProgress {
 public:
  void item(int line, std::string_view text);
  // Terminal: the line is cleared; plain console: an open item is ended.
  void clear(int line);
  // Ends the console line.
  void endline();
  // Ends an item left open (plain console).
  void finish();
  // Text written after the item (a logged line) has ended its line.
  void line_ended() { open_ = false; }

 private:
  bool open_ = false;  // an item's line is not ended yet (plain console)
};
// One item of a progress line, ended at once on a plain console.
void con_progress(int line, std::string_view text);

// Standard output: the reports of STAT and TESTTPL. Bytes are written as
// given (CP866), lines end with CR LF.
void out_write(std::string_view text);
void out_writeln(std::string_view text);
void out_flush();

// ------------------------------------------------------------------ clock
struct ClockTime {
  uint16_t year, month, day, hour, min, sec, hsec;
  uint16_t dow;  // 0 = Sunday
};
// Current local date and time (tests fix it through the seam below).
ClockTime now();
void sleep_ms(unsigned ms);

// ---------------------------------------------------------------- process
// The executable's own path (full, as the system gives it).
std::string exe_path();
// Bytes currently allocated by the program (global allocation counter);
// the start-up takes it as "free memory" the other way round.
long long allocated_bytes();
[[noreturn]] void exit_process(int code);
// Drops what the platform keeps between calls for speed (directory
// listings); the memory line is taken after it.
void forget_caches();
// The command-line arguments after the program name (set once by main).
void set_args(int argc, char** argv);
const std::vector<std::string>& args();

// ------------------------------------------------------------------ paths
char path_sep();                 // '\' on Win32, '/' on POSIX
bool is_sep(unsigned char ch);   // '\' or '/'
// Split into directory (with its final separator), name, and extension
// (with its dot), as DOS FSplit does.
void split_path(std::string_view path, std::string& dir, std::string& name, std::string& ext);
// The path as the system will open it: separators normalised, and on POSIX
// trailing blanks and dots of the last component and a trailing dot of the
// others dropped (as Windows does), and
// every existing component resolved case-blind.
std::string resolve(std::string_view path);
// Expand a relative path to a full path; kIoOk or an error code.
iocode::IoCode full_path(std::string_view path, std::string& out);
// The 8.3 alias of an existing path, or "" when the system gives none.
std::string short_path(std::string_view path);
const char* null_device();  // "/dev/null" or "NUL"
// True when the name (a last path component) is a DOS device: its base,
// before the first dot and without trailing blanks, is CON, PRN, AUX, NUL,
// CLOCK$, COM1..COM9 or LPT1..LPT9 in any letter case. The one list of
// device names of the program.
bool is_dos_device_name(std::string_view name);
std::string current_dir();  // without a final separator (except a root)
// The spelling of the last component of a file this program creates for
// other programs to find. Where the file system tells letter case apart
// (POSIX), the name is spelt as the programs of that system look for it:
// in lower case, in upper case, or with its extension in the case of the
// name before it (upper case when that part has capital letters and no
// small ones, else lower case). Where the file system ignores case (Win32),
// the path stays as given. Existing files are found case-blind whatever the
// spelling, and a creation never gives a second spelling of an existing one.
enum class NameCase { Lower, Upper, ExtensionLikeName };
std::string created_name(std::string_view path, NameCase spelling);

// ------------------------------------------------------------------ files
using Handle = intptr_t;
constexpr Handle kNoHandle = -1;

enum class Access { Read, Write, ReadWrite };
// What others may do with an open file while a handle is open: read and
// write (DenyNone), only read (DenyWrite), nothing (Exclusive). An open
// that another handle's share mode forbids, or whose own share mode forbids
// what another handle does, gives 5 (a sharing conflict): on Win32 between
// all programs; on POSIX between the handles of this program in any of its
// processes (other programs take no part). On POSIX a handle opened for
// writing only, or for reading only with a deny mode, takes no part either.
enum class Share { DenyNone, DenyWrite, Exclusive };

// Opens an existing file.
iocode::IoCode open(std::string_view path, Access access, Share share, Handle& h);
// Opens, creating the file when missing; never truncates.
iocode::IoCode open_create(std::string_view path, Access access, Share share, Handle& h);
// Creates the file, or truncates it when it exists (Pascal Rewrite).
iocode::IoCode create(std::string_view path, Share share, Handle& h);
// Creates a file that must not exist yet (O_EXCL / CREATE_NEW).
iocode::IoCode create_new(std::string_view path, Share share, Handle& h);
// Opens an existing file in the system's append mode (O_APPEND,
// FILE_APPEND_DATA): every write goes to the end of the file as it is at
// that moment, so writers in other processes never overwrite each other.
// Readable too when the system allows it (for a look at the last bytes).
iocode::IoCode open_append(std::string_view path, Share share, Handle& h);
// Creates a new file under an unpredictable name in dir (with the prefix and
// extension given, e.g. "nrv", ".tmp"); name receives the full path.
iocode::IoCode create_unique(std::string_view dir, std::string_view prefix, std::string_view ext,
                  std::string& name, Handle& h);
iocode::IoCode close(Handle h);
// Reads up to n bytes; got receives the count (a short read is no error).
iocode::IoCode read(Handle h, void* buf, std::size_t n, std::size_t& got);
// Writes n bytes; fewer written is kIoDiskFull.
iocode::IoCode write(Handle h, const void* buf, std::size_t n);
// The same; done receives the number of bytes that went out, also when the
// write fails part-way.
iocode::IoCode write(Handle h, const void* buf, std::size_t n, std::size_t& done);
iocode::IoCode seek(Handle h, uint32_t pos);
// Reads or writes at the position given, in one step where the system can;
// the file position afterwards is not defined. A short read is no error.
iocode::IoCode read_at(Handle h, uint32_t pos, void* buf, std::size_t n, std::size_t& got);
iocode::IoCode write_at(Handle h, uint32_t pos, const void* buf, std::size_t n);
iocode::IoCode tell(Handle h, uint32_t& pos);
iocode::IoCode size(Handle h, uint32_t& size);
iocode::IoCode truncate(Handle h);  // cuts the file at the current position
// Cuts (or extends) the file to `size` bytes, also on a handle opened by
// open_append; the position is not moved.
iocode::IoCode set_size(Handle h, uint32_t size);
iocode::IoCode commit(Handle h);    // flush written data to the storage device
// Packed DOS date-time (local time) of an open file; a time set survives
// the later close.
iocode::IoCode get_ftime(Handle h, uint32_t& packed);
iocode::IoCode set_ftime(Handle h, uint32_t packed);
// Byte-range locks (may lie beyond the end of the file): kIoOk,
// kIoLockViolation when held elsewhere, kIoNoLocking when the system cannot
// lock.
iocode::IoCode lock(Handle h, uint32_t offset, uint32_t length);
iocode::IoCode unlock(Handle h, uint32_t offset, uint32_t length);

// A read-only file (Win32: the attribute; POSIX: its owner has no write
// permission, whoever runs the program) is not opened for writing, erased
// or replaced: kIoAccessDenied. It may itself be renamed.

// Name-level operations.
iocode::IoCode erase(std::string_view path);
iocode::IoCode rename_noreplace(std::string_view from, std::string_view to);  // fails when `to` exists
// Moves `from` over the existing file `to` in one step: afterwards `to` holds
// what `from` held, or, when the move fails, both are as they were. `from`
// first takes the permission bits of `to` (and its owner and group where the
// system lets us), so a replaced file keeps who may read and write it.
iocode::IoCode replace_file(std::string_view from, std::string_view to);
// True when a file that this program holds open may be replaced (POSIX);
// false where an open handle makes replace_file() fail (Win32).
bool replace_keeps_open_files();
iocode::IoCode make_dir(std::string_view path);
bool dir_exists(std::string_view path);
bool file_exists(std::string_view path);  // an ordinary file
// Packed DOS date-time and size of a file by name; kIoOk or an error code.
iocode::IoCode stat_file(std::string_view path, uint32_t& packed_time, uint32_t& size);
// What tells one state of a file from another: its identity, size and
// times, to the finest the system keeps. `exact` when every write and every
// replacement of the file changes the stamp (POSIX: device, inode and
// nanosecond times); otherwise a change may leave it as it was, and a
// caller that trusts what it remembers of the file checks its bytes too.
struct FileStamp {
  uint64_t volume = 0;
  uint64_t id = 0;
  uint64_t size = 0;
  int64_t written = 0;  // last write, in the system's finest unit
  int64_t changed = 0;  // last change of content or attributes, where kept
  bool exact = false;
  bool operator==(const FileStamp&) const = default;
};
// By handle: until the handle writes (or sets the file's time), the stamp
// its open saw.
iocode::IoCode stamp_of(Handle h, FileStamp& s);
iocode::IoCode stamp_file(std::string_view path, FileStamp& s);
// True when both names denote the same existing file (case, aliases, links).
bool same_file(std::string_view a, std::string_view b);
// True when the open handle is a character device (the null device, a
// console).
bool is_device(Handle h);
// True when the open found the file under the very spelling of its name
// (not under another case of it, which the case-blind lookup takes).
// False where the system does not tell (Win32).
bool opened_as_named(Handle h);
// True when a read on the handle that gives less than asked for has met
// the end of the file: an ordinary file opened by this layer.
bool short_read_ends(Handle h);

// ------------------------------------------------------- directory search
enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAnyFile = 0x3F,
};

struct DirEntry {
  std::string name;  // name only, as stored on disk
  uint32_t size = 0;
  uint32_t time = 0;  // packed DOS date-time
  uint8_t attr = 0;
};

// A snapshot of the entries that match a DOS wildcard mask (the last path
// component of `mask`; "*.*" also matches names without a dot), sorted by
// the upper-cased name. With the DOS rule, entries that are hidden, system
// or directories are returned only when `attr` asks for them; ordinary files
// always. Returns kIoOk, or kIoNoMoreFiles / kIoPathNotFound when nothing
// matches.
iocode::IoCode find_files(std::string_view mask, uint8_t attr, std::vector<DirEntry>& out);
// The names find_files() gives, in its order, for a caller that needs no
// sizes or times: where the directory listing tells an entry's type, the
// entry is taken without asking the file system about it. Same results.
iocode::IoCode find_names(std::string_view mask, uint8_t attr, std::vector<std::string>& out);
// DOS wildcard match of one name (ASCII case-blind).
bool wildcard_match(std::string_view mask, std::string_view name);

// -------------------------------------------------------------- test seam
// Every file operation on handles, the renames and erasures, the making of
// directories, the times, sizes and stamps of files by name, the directory
// searches, the clock, the pause and the executable's path go through one
// environment object: the functions above of those names call env(). The installed one is the
// system itself; a test installs its own to inject faults or to set the
// program directory, and each of its methods may call the system's through
// the base class. The program never installs one.
//
//   struct FullDisk : plat::Env {
//     iocode::IoCode write(plat::Handle, const void*, std::size_t) override { return iocode::kIoDiskFull; }
//   };
//   FullDisk fault;
//   plat::ScopedEnv use(fault);   // until the end of the scope
//   ...                           // every write now fails with disk full
//
//   struct ShareConflicts : plat::Env {
//     int left = 3;                // three reads meet a sharing conflict
//     iocode::IoCode read(plat::Handle h, void* b, std::size_t n, std::size_t& got) override {
//       if (left > 0) {               // moves on, then fails
//         --left;
//         Env::read(h, b, n / 2, got);
//         return iocode::kIoAccessDenied;
//       }
//       return Env::read(h, b, n, got);
//     }
//   };
//
//   struct ProgramDir : plat::Env {  // the program's own files in a test directory
//     std::string exe;
//     std::string exe_path() override { return exe; }
//   };
//
// An environment holds no other state of the platform layer, so one may be
// installed and removed at any time; it must outlive its installation.
class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  virtual iocode::IoCode open(std::string_view path, Access access, Share share, Handle& h);
  virtual iocode::IoCode open_create(std::string_view path, Access access, Share share, Handle& h);
  virtual iocode::IoCode create(std::string_view path, Share share, Handle& h);
  virtual iocode::IoCode create_new(std::string_view path, Share share, Handle& h);
  virtual iocode::IoCode open_append(std::string_view path, Share share, Handle& h);
  virtual iocode::IoCode create_unique(std::string_view dir, std::string_view prefix, std::string_view ext,
                            std::string& name, Handle& h);
  virtual iocode::IoCode close(Handle h);
  virtual iocode::IoCode read(Handle h, void* buf, std::size_t n, std::size_t& got);
  virtual iocode::IoCode write(Handle h, const void* buf, std::size_t n);
  // The write that tells how much went out: the appends of text files use
  // it, so a test fails them part-way through this one.
  virtual iocode::IoCode write(Handle h, const void* buf, std::size_t n, std::size_t& done);
  virtual iocode::IoCode seek(Handle h, uint32_t pos);
  // By default a seek and a read or write through this environment's own
  // operations, so that a test's faults apply; the system's does both in one.
  virtual iocode::IoCode read_at(Handle h, uint32_t pos, void* buf, std::size_t n, std::size_t& got);
  virtual iocode::IoCode write_at(Handle h, uint32_t pos, const void* buf, std::size_t n);
  virtual iocode::IoCode tell(Handle h, uint32_t& pos);
  virtual iocode::IoCode size(Handle h, uint32_t& size);
  virtual iocode::IoCode truncate(Handle h);
  virtual iocode::IoCode set_size(Handle h, uint32_t size);
  virtual iocode::IoCode commit(Handle h);
  virtual iocode::IoCode lock(Handle h, uint32_t offset, uint32_t length);
  virtual iocode::IoCode unlock(Handle h, uint32_t offset, uint32_t length);
  virtual iocode::IoCode erase(std::string_view path);
  virtual iocode::IoCode rename_noreplace(std::string_view from, std::string_view to);
  virtual iocode::IoCode replace_file(std::string_view from, std::string_view to);
  virtual iocode::IoCode make_dir(std::string_view path);
  virtual iocode::IoCode stat_file(std::string_view path, uint32_t& packed_time, uint32_t& size);
  virtual iocode::IoCode stamp_of(Handle h, FileStamp& s);
  virtual iocode::IoCode stamp_file(std::string_view path, FileStamp& s);
  virtual iocode::IoCode get_ftime(Handle h, uint32_t& packed);
  virtual iocode::IoCode set_ftime(Handle h, uint32_t packed);
  virtual iocode::IoCode find_files(std::string_view mask, uint8_t attr, std::vector<DirEntry>& out);
  virtual iocode::IoCode find_names(std::string_view mask, uint8_t attr, std::vector<std::string>& out);
  virtual ClockTime now();
  virtual void sleep_ms(unsigned ms);
  virtual std::string exe_path();
};

// The environment in force (the system's unless a test installed one).
Env& env();
// Installs an environment for its own lifetime and then puts back the one
// it replaced. Scopes nest.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& e);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace norvo::plat
