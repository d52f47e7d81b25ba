// The message area opener: turns an area identifier into an open message
// object, and closes and frees it again. The only place that names the
// formats; everything else works through ABSMSGPTR and ABSMSGOBJ.
//
// An area identifier is a format letter, in either case, followed by the
// area path: "E" Ezycom, "F" Fido *.MSG, "H" Hudson, "J" JAM, "S" Squish.
// The path is everything after the letter, at most kMaxAreaPath characters
// (a longer rest is cut), handed to the object's SETMSGPATH unchanged. What
// a format takes from it (a directory, a base name, a board number and a
// directory) is its own business. Examples: "FC:\MAIL\AREA\" (a Fido
// directory), "jC:\MAIL\AREA" (a JAM base name).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "msgbase/qzmsgabs.h"

namespace norvo::qzopen {

using qzmsgabs::ABSMSGPTR;

constexpr std::size_t kMaxAreaPath = 128;  // characters 2 to 129 of an identifier

// The upper-cased format letter and the area path of an identifier; false
// (letter 0, path empty) when it is empty or its letter names no format.
bool split_ident(std::string_view ident, char& letter, std::string& path);

// A new object of the format named by the upper-cased letter; empty for a
// letter of no format of this program, or when memory is short.
ABSMSGPTR make_msg_obj(char letter);

// Creates the object of the identifier's format and binds it to the area
// path (the first half of the two opens): true with the handle set, else
// false with the handle empty.
bool INITMSGPTR(ABSMSGPTR& msg, std::string_view ident);

// The second half of the two opens, on an object that INITMSGPTR created:
// with create, the area is first created (200 messages, 10 days; its code
// is not consulted) when it does not exist; then OPENMSGBASE. True when it
// reported 0; otherwise the object is destroyed and the handle emptied.
bool open_bound(ABSMSGPTR& msg, bool create);

// Creates, binds and opens the area: true with the handle set, or false with
// the handle empty (unknown letter, no memory, or the format's open failed;
// its code is not passed on). A failed open never leaves an object behind.
bool OPENMSGAREA(ABSMSGPTR& msg, std::string_view ident);

// As OPENMSGAREA, but creates the area first when it does not exist.
bool OPENORCREATEMSGAREA(ABSMSGPTR& msg, std::string_view ident);

// Closes the area (CLOSEMSGBASE) and destroys the object, emptying the
// handle whatever the close reported. True when the close reported 0; false
// when it failed or the handle was already empty.
bool CLOSEMSGAREA(ABSMSGPTR& msg);

// Destroys the object, when there is one, and empties the handle.
void DONEMSGPTR(ABSMSGPTR& msg);

}  // namespace norvo::qzopen
