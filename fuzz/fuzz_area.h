// The harness of the fuzz targets that read files: the scratch directory of
// the run (fuzz_dir.h), the input written into files there, and the walks
// over a message area that every format's target makes through the
// abstract message object: forwards reading each header and text, backwards,
// over the messages to a name, and a message written into what is there.
// Each walk has a bound that the input gives; one step past it means the
// reader stands still or goes round, and the run ends at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/text.h"
#include "fuzz/fuzz_dir.h"
#include "msgbase/qzmsgabs.h"
#include "platform/platform.h"

namespace fuzzarea {

using norvo::qzmsgabs::ABSMSGOBJ;

inline const std::string& AREADIR() { return fuzz_scratch_dir("fz"); }

inline void put_file(const std::string& name, const uint8_t* data, std::size_t size) {
  norvo::plat::Handle h = norvo::plat::kNoHandle;
  if (norvo::plat::create(name, norvo::plat::Share::DenyNone, h) != 0) std::abort();
  if (size) norvo::plat::write(h, data, size);
  norvo::plat::close(h);
}
inline void put_file(const std::string& name, std::string_view bytes) {
  put_file(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A record decoded from the input: its N encoded bytes are the input's.
template <std::size_t N, class Rec>
void encodes_back(const Rec& r, void (*encode)(const Rec&, norvo::bytes::RecordOut<N>), const uint8_t* data) {
  unsigned char again[N];
  encode(r, again);
  if (!std::equal(again, again + N, data)) std::abort();
}

// The first bytes of the input as a text (at most 255).
inline norvo::Text input_text(const uint8_t* data, std::size_t size) {
  return norvo::Text(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 255)));
}

// Every field of the current message's header, as the road reads them.
inline void read_header(ABSMSGOBJ& o) {
  o.MSGSTARTUP();
  o.ISDELETED();
  o.GETFROM();
  o.GETTO();
  o.GETSUBJ();
  o.GETDATE();
  o.GETTIME();
  norvo::qzmsgabs::ADDRTYPE a;
  o.GETORIG(a);
}

// The text of the current message line by line: at most `calls` lines
// before the end.
inline void read_lines(ABSMSGOBJ& o, uint16_t width, std::size_t calls) {
  o.MSGTXTSTARTUP();
  for (std::size_t lines = 0; !o.EOM(); ++lines) {
    if (lines >= calls) std::abort();
    o.GETSTRING(width);
  }
}

// The same character by character.
inline void read_chars(ABSMSGOBJ& o, std::size_t calls) {
  o.MSGTXTSTARTUP();
  for (std::size_t chars = 0; !o.EOM(); ++chars) {
    if (chars >= calls) std::abort();
    o.GETCHAR();
  }
}

// From the first message on, at most `most` messages: the header of each,
// then visit(n) with its place in the walk (1, 2, ...). The count walked.
template <class Visit>
std::size_t walk(ABSMSGOBJ& o, std::size_t most, Visit&& visit) {
  std::size_t visits = 0;
  for (o.SEEKFIRST(1); o.SEEKFOUND(); o.SEEKNEXT()) {
    if (++visits > most) std::abort();
    read_header(o);
    visit(visits);
  }
  return visits;
}

// Marks the current message received (odd places of a walk) or deletes it.
inline void mark_or_delete(ABSMSGOBJ& o, std::size_t place) {
  if (place % 2) {
    o.SETRCVD(true);
    o.REWRITEHDR();
  } else {
    o.DELETEMSG();
  }
}

// Backwards from message `from`, at most `most` messages.
inline void walk_back(ABSMSGOBJ& o, int32_t from, std::size_t most) {
  std::size_t visits = 0;
  for (o.SEEKFIRST(from); o.SEEKFOUND(); o.SEEKPRIOR())
    if (++visits > most) std::abort();
}

// The messages to All or Sysop, at most `most`.
inline void walk_yours(ABSMSGOBJ& o, std::size_t most) {
  std::size_t visits = 0;
  for (o.YOURSFIRST(norvo::Text("All"), norvo::Text("Sysop")); o.YOURSFOUND(); o.YOURSNEXT())
    if (++visits > most) std::abort();
}

// A new echomail message of the mail type given begun, for the target to
// fill and write.
inline void start_echo(ABSMSGOBJ& o, norvo::qzmsgabs::MSGMAILTYPE mail_type) {
  o.STARTNEWMSG();
  o.SETMAILTYPE(mail_type);
  o.SETECHO(true);
}

}  // namespace fuzzarea
