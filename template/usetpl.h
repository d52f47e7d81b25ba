// The template engine: the message record of one charter, the expansion of
// one template line against it (variables and functions), the @IF/@END
// blocks and the line checker of the template test.
//
// Expanded text is never scanned for "@" again: what a variable or a
// function gives (message fields included) stays inert text.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "helpers/datetime.h"

namespace norvo {

namespace plat {
class TextFile;
}

// One area's echo-list entry; every field is empty when the area is not
// listed.
struct ECHOLIST {
  Text ELSTATUS;  // status of the area in the echo list
  Text ELTAG;     // area tag as the list writes it
  Text ELCOMM;    // description of the area
  Text ELMODER;   // moderator's name
  Text ELADDR;    // moderator's network address
  Text ELNORVO;   // name of the file in which the charter travels in a file echo
  Text ELEXTRA;   // any further text of the list line
};

// The message record of one charter. The roads own and fill it; the engine
// only reads it.
struct MESHED {
  Text FROMNAME;                 // sender's name
  Text TONAME;                   // addressee's name
  Text SUBJECT;                  // subject
  Text AREATAG;                  // tag of the echo area
  Text FROMADDR;                 // sender's network address as text
  uint16_t ELISTINF = 0;         // echo-list lookup: 0 not looked up, 1 not listed, 2 found
  norvo::ECHOLIST ECHOLIST;      // the area's echo-list entry (valid when ELISTINF is 2)
  DATETIME MSGDATE;              // date and time the message was written
  Text FILENAME;                 // charter file name, without its directory
  bool ISNEW = false;            // the charter file is new
  uint8_t FECHO = 0;             // 1 when built from a file of a file echo
};

namespace usetpl {

// A field of a function call as a signed 16-bit number: leading blanks and
// tabs skipped, an optional sign, then decimal digits, "$" and hexadecimal
// digits or "%" and binary digits up to the end. Anything else, an empty
// field or a value beyond 32 bits (a decimal one beyond a signed 32-bit
// number) gives 0; the low 16 bits are kept.
int16_t STRNUM(const Text& s);

// Expands one template line against the record; at most 255 characters.
// The only side effects are those of the file functions in the line.
Text EXTHANDLE(const Text& line, const MESHED& rec);

// 0: the upper-cased line holds no "@IF"; 1: the text after the first "@IF"
// expands to exactly "(TRUE)"; 2: to exactly "(FALSE)"; 3: anything else.
uint8_t IFSEARCH(const Text& line, const MESHED& rec);

// Reads lines from the open template up to and including the "@END" that
// closes the block whose "@IF" line was just read, or to the end of the file.
void ENDSEARCH(plat::TextFile& tpl);

// Where the checker writes its lines (standard output in the template test).
class TplReport {
 public:
  virtual ~TplReport() = default;
  virtual void writeln(std::string_view line) = 0;
};

// Checks one template line (lineno counted from 1 by the caller): echoes it
// and writes the findings (unknown words, a missing "(", unbalanced
// parentheses). Comment lines (first character ";") write nothing.
void TESTTPLLINE(uint16_t lineno, const Text& line, TplReport& out);

}  // namespace usetpl
}  // namespace norvo
