// The line engine of message texts: one word-wrapping line builder that
// every line reader of the program drives (the message-base readers of the
// five formats, the default reader of the abstract message object and the
// packet road's READSTRING). It works over bytes in a buffer, a run of
// ordinary bytes at a time; each reader brings its byte rules (what a NUL,
// a ^A, a line feed or byte 141 does in its texts), decides where its text
// or segment ends and what its end means (EOM, LASTWRAPPED), and keeps its
// own position tokens.
//
// A line is built up to a width of 1 to 255 characters:
// - a CR ends it and is not stored; dropped bytes are not part of any line;
// - after a wrapped line the first blank of the next one is dropped (the
//   message-base readers);
// - a line that has reached its width while a byte is left to take (or, by
//   READSTRING's rule, as soon as it holds its width) is full: it is cut
//   after its last blank, which stays at its end (READSTRING: before it, and
//   never at a blank in the first position), and reading resumes behind that
//   blank; without a blank it stays whole and the byte that did not fit
//   begins the next line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace norvo::msgline {

// What one byte does to the line.
enum class Act : uint8_t {
  Store,   // stored
  Drop,    // not part of any line
  Blank,   // stored, and a place where a full line may be cut
  End,     // ends the line (CR); not stored
  Close,   // ends the line and what holds it (the NUL of Squish control
           // information); not stored
  Break,   // begins a line of its own: ends a line that holds anything and
           // is left for the next one, else stored (^A of Squish control
           // information)
  Caret,   // stored as the two characters "^A" (SOH for READSTRING)
  Finish,  // ends the line and the text (the NUL of texts that end at
           // their first NUL); taken. A line that is full when a Finish
           // byte comes next has met the end of its text: it is not cut.
};

struct Rules {
  std::array<Act, 256> act{};
  // After a wrapped line one leading blank is dropped.
  bool skip_blank = true;
  // The line is full as soon as it holds its width (READSTRING), not only
  // when one more byte is waiting.
  bool full_after_store = false;
  // A cut line ends before its last blank, and a blank in the first
  // position is no place to cut (READSTRING).
  bool cut_before_blank = false;
};

// The message texts of most readers: CR ends a line; LF, NUL and the soft
// CR (141) are dropped.
extern const Rules kPlain;
// Hudson texts: as kPlain, but a NUL is stored like any other byte.
extern const Rules kHudson;
// Squish control information: as kPlain, but a NUL ends it and a ^A begins
// a line of its own.
extern const Rules kSquishControl;
// Texts that end at their first NUL (Squish text, Ezycom): as kPlain, but a
// NUL ends the text.
extern const Rules kUpToNul;
// READSTRING: CR ends a line, a NUL the text, LF is dropped, SOH is shown
// as "^A", byte 141 is kept, and no leading blank is dropped.
extern const Rules kReadString;

// Why take() stopped.
enum class Stop : uint8_t {
  Ended,     // an End byte (taken)
  Closed,    // a Close byte (not taken)
  Broken,    // a Break byte that begins the next line (not taken)
  Finished,  // a Finish byte (taken)
  Full,      // the line is full; the byte that did not fit is not taken
             // (READSTRING's rule: the byte that filled it is taken)
  Out,       // every byte given was taken
};

class Line {
 public:
  // The line is built in out, which is emptied first. width: 1 to 255 (cut
  // to that range); after_wrap: the line before this one was wrapped (it
  // did not end at a line end).
  Line(Text& out, unsigned width, bool after_wrap)
      : out_(out), width_(width < 1 ? 1 : width > Text::kMax ? static_cast<unsigned>(Text::kMax) : width),
        skip_(after_wrap) {
    out_.clear();
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // Takes bytes p[0..n), which stand at the positions base, base + 1, ...
  // of the caller's text, by the rules, until the line stops; `used`
  // receives the number of bytes taken. A line may be built by several
  // calls over several buffers.
  Stop take(const Rules& rules, const unsigned char* p, std::size_t n, int64_t base, std::size_t& used);

  // A full line: cuts it at its last blank, and true with the position
  // behind that blank in `resume`; false (the line stays whole) when it has
  // none.
  bool cut(const Rules& rules, int64_t& resume);

  std::string_view view() const { return out_.view(); }
  std::size_t size() const { return out_.size(); }
  bool empty() const { return out_.empty(); }

 private:
  // Notes that the byte at pos is stored at the line's end.
  void note(int64_t pos);
  // What the byte c at pos does by its rule, when it is no byte of a run
  // (or is the blank dropped after a wrapped line): true when it stops the
  // line, with stop why; i counts the bytes taken.
  bool by_rule(const Rules& r, unsigned char c, int64_t pos, std::size_t& i, Stop& stop);

  // A stretch of the line whose bytes came from consecutive positions.
  struct Run {
    uint16_t at;    // line index of its first byte
    int64_t pos;    // position of that byte
  };

  Text& out_;
  unsigned width_;
  bool skip_;
  std::size_t runs_ = 0;
  Run run_[Text::kMax + 2];
};

}  // namespace norvo::msgline
