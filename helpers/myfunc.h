// The program's own helper unit: blank trimming, control-file and mask-line
// splitting, comment and quote removal, the platform constants, date text
// reformatting, the line readers over a buffered read-only stream, short
// path names and the names of the program's own files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/stream.h"

namespace norvo::myfunc {

// ---------------------------------------------------------- text routines
// Blanks removed at the end / start; an all-blank text comes back unchanged.
Text RTRIM(const Text& s);
Text LTRIM(const Text& s);
// Name and extension of a path without its directory ('\' and '/' separate).
std::string ONLYNAME(std::string_view path);
// Platform name ("Win32", ...) and 7-character tag ("WIN32  ", ...) of the
// running build.
Text GETMODE();
Text GETSMODE();
Text NUMSTR(int16_t n);
// The n-th comma field (from 1): blanks outside quotes dropped, quotes
// removed, commas inside quotes kept.
Text GETFIELD(const Text& s, int16_t n);
// Splits a control-file line at its first blank into key and value.
void CFGSEARCH(const Text& line, Text& key, Text& value);
// Replaces the first occurrence of old_ by new_ (once; the result is cut at 255).
void CHANGE(Text& s, const Text& old_, const Text& new_);
Text CUTREM(const Text& s);    // cuts a ";" comment
Text CUTQ(const Text& s);      // removes enclosing double quotes
Text MSGIDCUT(const Text& s);  // the text before the first "@" (from position 2)
// Date text "MM-DD-YY" and time text "HH:MM:SS" through FORMATTEDDATE with
// the mask; two-digit years widened with the pivot 99.
Text REFORMATDATETIME(const Text& date, const Text& time, const Text& mask);

// ------------------------------------------------------ names and paths
// The 8.3 form of an existing path, or the path unchanged when there is none
// (also on the 16-bit DOS target).
std::string GETSHORTNAME(std::string_view path);
// The executable's directory (up to its last separator, without trailing
// blanks; upper-cased on Win32, as given on POSIX), the platform separator
// and name without leading blanks; name unchanged when the executable's path
// has no directory part. Never cut, whatever its length.
std::string GETNAME(std::string_view name);

// ---------------------------------------------------------- line readers
// One NUL-terminated string of at most len characters into buf (room for
// len + 1 bytes). A string of len characters or more consumes one byte more
// than it keeps. Nothing is read when the stream status is not 0.
void READSTRZ(plat::BufStream& f, unsigned char* buf, uint16_t len);
void READSTRZ(plat::BufStream& f, char* buf, uint16_t len);
// As READSTRZ, but a carriage return also ends the string.
void READSTRZN(plat::BufStream& f, unsigned char* buf, uint16_t len);
void READSTRZN(plat::BufStream& f, char* buf, uint16_t len);
// One line of message text, wrapped at a blank once maxlen - 2 characters
// are held (the stream is set back to the byte after that blank); byte 1 is
// stored as "^A", LF dropped, CR ends the line. True when the text has ended
// (NUL, end of the stream or a read error).
bool READSTRING(uint16_t maxlen, plat::BufStream& f, Text& s);
// The number of characters at which READSTRING wraps a line, for maxlen.
int wrap_limit(uint16_t maxlen);
// How many characters READSTRING makes of a line's bytes [b, e).
std::size_t line_width(const unsigned char* b, const unsigned char* e);
// The end of the line of message text that begins at b, within [b, e): its
// CR or its NUL, whichever comes first; e when neither is there.
inline const unsigned char* line_end(const unsigned char* b, const unsigned char* e) {
  const auto* cr = static_cast<const unsigned char*>(std::memchr(b, 13, static_cast<std::size_t>(e - b)));
  const unsigned char* lim = cr != nullptr ? cr : e;
  const auto* z = static_cast<const unsigned char*>(std::memchr(b, 0, static_cast<std::size_t>(lim - b)));
  return z != nullptr ? z : lim;
}
// Whether READSTRING, wrapping at `limit` characters, takes the line's
// bytes [b, e) whole.
inline bool line_fits(const unsigned char* b, const unsigned char* e, int limit) {
  if (limit <= 0) return false;
  const auto most = static_cast<std::size_t>(limit);
  const auto bytes = static_cast<std::size_t>(e - b);
  // No byte makes more than two characters, and only SOH makes two.
  if (2 * bytes < most) return true;
  if (bytes < most && std::memchr(b, 1, bytes) == nullptr) return true;
  return line_width(b, e) < most;
}
// The characters READSTRING makes of a line's bytes [b, e) (line feeds
// dropped, SOH shown as "^A"), the first `most` of them at most, put at out;
// their count.
std::size_t line_chars(const unsigned char* b, const unsigned char* e, char* out, std::size_t most);
// Appends to s the characters READSTRING makes of a line's bytes [b, e).
void append_line(const unsigned char* b, const unsigned char* e, Text& s);
// One line of a text file: pos receives the stream position where the line
// begins; CR, LF or NUL ends it. The LF of a CR LF, which stays in the
// stream after a line read up to its CR, is dropped at the start of the next
// call (so after CR LF the recorded position is that of the LF, and reading
// again from it gives the same line). Bytes of a line beyond 255 are
// skipped up to its end.
void READSTR(plat::BufStream& f, Text& s, int32_t& pos);

}  // namespace norvo::myfunc
