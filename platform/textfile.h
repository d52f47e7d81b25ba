// Text files read and written line by line, over the platform's handles.
// Reading accepts CR LF, LF or CR line ends; writing ends lines with CR LF.
// Every operation keeps its DOS result code in io(); like a Pascal text
// file, a caller may do several writes and test the code once at close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/platform.h"

namespace norvo::plat {

// Runs that append to one file at the same time take turns through a lock
// on one byte far beyond any text (it blocks nobody's reading or writing),
// so each sees the file's end as the others left it. False when the turn
// could not be had (a system without locks, or one held for long): the
// caller then goes on without it.
bool lock_appends(Handle h);
void unlock_appends(Handle h);
// True when the open handle is the file that now bears the name: not one
// that another program has put a new file in place of (a list it sorted),
// nor one that was removed.
bool bears_name(Handle h, std::string_view path);

class TextFile {
 public:
  TextFile() = default;
  ~TextFile();  // closes, errors ignored
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Open for reading (deny none). 0 or the code.
  iocode::IoCode open_read(std::string_view path);
  // The same on a handle that may also write, where the file allows it (a
  // read-only file is opened for reading): the turn it holds (hold_turn)
  // then excludes every other one, also another reader's. For a file read
  // to be rewritten.
  iocode::IoCode open_update(std::string_view path);
  // Reads the bytes given (what the file at path held when read earlier)
  // as open_read() reads that file. 0.
  iocode::IoCode open_bytes(std::string_view path, std::string_view bytes);
  // Create or truncate for writing.
  iocode::IoCode rewrite(std::string_view path);
  // Open an existing file for appending (code 2 when missing: the caller
  // decides whether to create it), in the system's append mode. A final
  // Ctrl-Z end mark is dropped, and a last line without a line end is ended
  // before the first text written, so that text starts a line of its own.
  // Text goes out in whole lines: a write holds only lines with their line
  // end (until close() or flush(), which write the rest), so runs that
  // append to one file at the same time interleave whole lines. A write that
  // fails part-way is cut off again, so the file keeps no piece of it.
  iocode::IoCode append(std::string_view path);
  // The null device, opened for writing.
  iocode::IoCode open_null();
  // Takes over a handle just created for writing (an exclusive temporary
  // file: it is never closed and opened again by name). 0.
  iocode::IoCode adopt_for_writing(Handle h, std::string_view path);
  iocode::IoCode close();  // 0 or the first error seen since open
  // Takes the turn of the file's appenders (lock_appends) on the file open
  // here and holds it until close(), so that what is read of the file
  // meanwhile stays all there is of it: its appenders wait, and a program
  // that rewrites it waits too. The turn is taken on the file that bears
  // the name: when another program has put a new file in its place, that
  // one is opened instead (as this one was opened; nothing read or held
  // before is kept). 0, or the code of that open (the file is then closed).
  // A system without locks gives no turn, and the file is taken as it is.
  iocode::IoCode hold_turn();
  bool is_open() const { return h_ != kNoHandle || held_; }

  // Reading. A line value holds at most 255 bytes; the rest of a longer
  // line is skipped (readln) or kept whole (readln_long).
  bool eof();                     // no more bytes
  Text readln();
  std::string readln_long();
  // Writing.
  void write(std::string_view s);
  void write(const Text& s) { write(s.view()); }
  void write(const char* s) { write(std::string_view(s)); }
  void write(const std::string& s) { write(std::string_view(s)); }
  void writeln(std::string_view s = {});
  void writeln(const Text& s) { writeln(s.view()); }
  void writeln(const char* s) { writeln(std::string_view(s)); }
  void writeln(const std::string& s) { writeln(std::string_view(s)); }
  iocode::IoCode flush();  // writes out all text held

  iocode::IoCode io() const { return io_; }     // first error code since open (0 = none)
  Handle handle() const { return h_; }
  const std::string& path() const { return path_; }

 private:
  iocode::IoCode start(std::string_view path, bool writing, iocode::IoCode rc, Handle h);
  iocode::IoCode fill();
  int peek_byte();  // -1 at the end
  iocode::IoCode put(std::size_t n);  // writes the first n bytes held
  iocode::IoCode lock_end(bool& locked);
  void drop_turn();
  std::size_t look_at_end();
  Handle h_ = kNoHandle;
  bool writing_ = false;
  bool appending_ = false;
  bool updating_ = false;  // opened by open_update()
  bool looked_ = false;  // the end of the file appended to was looked at
  bool turn_ = false;    // hold_turn() was done: writes take no turn of their own
  bool turn_locked_ = false;  // and the lock was had
  iocode::IoCode io_ = iocode::kIoOk;
  std::string path_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool at_end_ = false;
  bool held_ = false;  // reading bytes held, without a file
};

// A text file rewritten through a temporary file: the new text is written
// to a file created exclusively in the target's directory, which replaces
// the target (taking its permission bits) only after a clean close. Until
// then, and whenever a step fails, the target keeps every byte it had; a
// rewrite that is not committed removes its temporary file.
class TextRewrite {
 public:
  TextRewrite() = default;
  ~TextRewrite() { discard(); }
  TextRewrite(const TextRewrite&) = delete;
  TextRewrite& operator=(const TextRewrite&) = delete;

  // Creates the temporary file for `target`; 0 or the code.
  iocode::IoCode open(std::string_view target);
  TextFile& file() { return file_; }
  // Closes the temporary file and puts it in the target's place; 0, or the
  // code of the close or of the replace (the target is then as it was).
  iocode::IoCode commit();
  // The same for a target that did not exist: a file that another program
  // created there meanwhile is never replaced (the commit fails instead).
  iocode::IoCode commit_new();
  // Drops the temporary file (the target stays as it was).
  void discard();
  const std::string& temp_name() const { return tmp_; }

 private:
  iocode::IoCode finish(bool replace);
  TextFile file_;
  std::string tmp_;
  std::string target_;
};

}  // namespace norvo::plat
