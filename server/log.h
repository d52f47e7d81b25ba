// The log, the console conventions of the server and the run summary.
//
// Levels: 0 configuration errors, 1 normal progress and most errors,
// 2 detail (each charter written, template and priority problems), 4 the
// number of the matching mask. A text reaches the log when the log is open
// and its level is at most LOGLEVEL; it always reaches the console.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "platform/platform.h"
#include "server/config.h"

namespace norvo {

// The highest level that goes to the log: 0 until the configuration check
// sets it to the low 8 bits of LOGGING.
extern uint8_t LOGLEVEL;
// Set by every attempt to open the log (successful or not), cleared when
// the log is closed. Whether the log is actually open: log_is_open().
extern bool ISOPENED;

// Opens (open = true) or closes (open = false) the log named by LOG_NAME.
// Opening appends to an existing file, else creates it (an existing log is
// never emptied), and writes the opening stamp " --- dd nnn yyyy hh:ii:ss"
// without a line end. Closing writes the closing stamp line (on a line of
// its own after a text logged without a line end) and closes the file. True
// when the open or the close succeeded.
bool LOGINIT(CFGTYPE& cfg, bool open);
// True while a log file is open.
bool log_is_open();

// The text (up to 255 characters) goes to the log when it is open and
// level <= LOGLEVEL, then always to the console; LOGPRINTLN adds a line end.
void LOGPRINT(uint8_t level, const Text& text);
void LOGPRINTLN(uint8_t level, const Text& text);
// Before a line of its own (the run summary, a failure report, the
// closing stamp, the memory line): ends the line that a text logged without
// a line end left open, in the log and on the console, where nothing else
// has ended it since. The texts themselves are left as they are.
void log_end_line();

// The run summary after the main mode.
void WRITESTATISTICS(CFGTYPE& cfg);

// Ends the run at once with the exit code: no closing stamp, no memory line
// (text already in the log stays there).
[[noreturn]] void halt_now(int code);
// Writes the closing stamp, closes the log, then ends with the exit code.
[[noreturn]] void halt_after_log(CFGTYPE& cfg, int code);

// The console progress line of a loop. start() notes the console line on
// which the cursor stands; show() moves the cursor to column 1 of that line,
// clears to the end of the line and writes the count right-aligned in 5
// columns followed by the text (no line end); clear() moves to column 1 and
// clears the line. When the console is not a terminal (no cursor control)
// every show() after the first begins a new line, so each item is one plain
// line; clear() then ends the current item's line.
class Progress {
 public:
  void start();
  void set_line(int line) { line_ = line; }  // e.g. the line after another progress line
  int line() const { return line_; }
  void show(long count, const Text& text);
  void clear();

 private:
  int line_ = 1;
  plat::ConProgress bar_;
};

}  // namespace norvo
