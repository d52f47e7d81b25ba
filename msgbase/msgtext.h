// The line readers of the message-base formats, over a message text held
// in a buffer. All of them build their lines with the one line engine
// (helpers/msgline.h); they differ, on purpose, in the byte rules of their
// formats and in what the end of the text means:
//
// default_line  the abstract object's default reader (the Ezycom object
//               keeps it): EOM turns true when a call finds no byte left,
//               so a text that ends with a CR gives one empty line more;
//               a call at EOM changes nothing.
// jam_line      the JAM reader: the end is tested before every byte, so
//               EOM is true as soon as the last byte is used: no empty line
//               after a final CR.
// hudson_line   the Hudson reader: a NUL is stored like any byte; EOM turns
//               true when a call at the end stores nothing, so every text
//               gives one empty line after its last one.
// fido_line     the Fido reader: each call takes a block of at most 255
//               bytes, which also ends the line (whole, never cut); the
//               width is at most 254; EOM turns true only when a call
//               starts at the end: one empty line after every text.
// squish_line   the Squish reader: control information first (a NUL ends
//               it, each ^A begins a line, and its end ends the line that
//               holds anything, whether or not a NUL closes it), then the
//               text, which ends at its first NUL; EOM turns true when a
//               call finds no byte left; a width of 0 gives an empty line
//               and moves nothing.
//
// The text is text[0..end): the reader's caller has already cut it where
// its format ends it (the first NUL of a text that ends at one, a length
// field, the bytes read). Positions are offsets in the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"

namespace norvo::msgtext {

// Where a reader stands.
struct Cursor {
  std::size_t pos = 0;   // the next byte to read
  bool wrapped = false;  // LASTWRAPPED: the last line did not end at a line end
  bool eom = false;      // the end flag of the readers that keep one
};

// nul_ends: the text ends at its first NUL too (else a NUL is dropped).
Text default_line(const unsigned char* text, std::size_t end, unsigned width, Cursor& c, bool nul_ends = false);
Text jam_line(const unsigned char* text, std::size_t end, unsigned width, Cursor& c);
Text hudson_line(const unsigned char* text, std::size_t end, unsigned width, Cursor& c);
Text fido_line(const unsigned char* text, std::size_t end, unsigned width, Cursor& c);
// ctl: the bytes of control information at the start of the data (at most
// end); the data's text follows them and ends at end or at its first NUL.
Text squish_line(const unsigned char* data, std::size_t ctl, std::size_t end, unsigned width, Cursor& c);

// The longest block the Fido reader takes in one call, and its widest line.
constexpr std::size_t kFidoBlock = 255;
constexpr unsigned kFidoWidth = 254;

}  // namespace norvo::msgtext
