#include "msgbase/msgtext.h"

#include "helpers/msgline.h"

namespace norvo::msgtext {

namespace {

using msgline::Line;
using msgline::Rules;
using msgline::Stop;

// One take over text[pos..end): the line, with the cursor moved behind what
// it used (behind the blank of a cut line). wrapped is left true unless a
// line end stopped the line.
Stop take(Line& line, const Rules& rules, const unsigned char* text, std::size_t end, Cursor& c) {
  std::size_t used = 0;
  const Stop stop = line.take(rules, text + c.pos, end - c.pos, static_cast<int64_t>(c.pos), used);
  c.pos += used;
  switch (stop) {
    case Stop::Ended:
    case Stop::Closed:
    case Stop::Broken:
      c.wrapped = false;
      break;
    case Stop::Finished:
      // The end of the text: the reader stays at the NUL, so every later
      // call meets it again.
      --c.pos;
      break;
    case Stop::Full: {
      int64_t resume = 0;
      if (line.cut(rules, resume)) c.pos = static_cast<std::size_t>(resume);
      break;
    }
    case Stop::Out:
      break;
  }
  return stop;
}

}  // namespace

Text default_line(const unsigned char* text, std::size_t end, unsigned width, Cursor& c, bool nul_ends) {
  Text out;
  if (c.eom) return out;
  Line line(out, width, c.wrapped);
  c.wrapped = true;
  const Stop stop = take(line, nul_ends ? msgline::kUpToNul : msgline::kPlain, text, end, c);
  if (stop == Stop::Out || stop == Stop::Finished) c.eom = true;
  return out;
}

Text jam_line(const unsigned char* text, std::size_t end, unsigned width, Cursor& c) {
  Text out;
  Line line(out, width, c.wrapped);
  c.wrapped = true;
  if (c.pos < end) take(line, msgline::kPlain, text, end, c);
  c.eom = c.pos >= end;
  return out;
}

Text hudson_line(const unsigned char* text, std::size_t end, unsigned width, Cursor& c) {
  Text out;
  Line line(out, width, c.wrapped);
  c.wrapped = true;
  if (c.pos >= end) {
    c.eom = true;
    return out;
  }
  if (take(line, msgline::kHudson, text, end, c) == Stop::Out && line.empty()) c.eom = true;
  return out;
}

Text fido_line(const unsigned char* text, std::size_t end, unsigned width, Cursor& c) {
  Text out;
  Line line(out, width > kFidoWidth ? kFidoWidth : width, c.wrapped);
  c.wrapped = true;
  if (c.pos >= end) {
    c.eom = true;
    return out;
  }
  const std::size_t block = end - c.pos < kFidoBlock ? end - c.pos : kFidoBlock;
  take(line, msgline::kPlain, text, c.pos + block, c);
  return out;
}

Text squish_line(const unsigned char* data, std::size_t ctl, std::size_t end, unsigned width, Cursor& c) {
  if (ctl > end) ctl = end;
  Text out;
  if (width == 0) {
    // Only a fetch at the end of the text (or at its NUL) is seen.
    if (c.pos >= end || (c.pos >= ctl && data[c.pos] == 0)) c.eom = true;
    return out;
  }
  Line line(out, width, c.wrapped);
  c.wrapped = true;
  if (c.pos < ctl) {
    const Stop stop = take(line, msgline::kSquishControl, data, ctl, c);
    if (stop == Stop::Closed) c.pos = ctl;  // the text follows
    if (stop != Stop::Out) return out;
    // The end of the control information ends a line that holds anything;
    // an empty one goes on with the text.
    if (!line.empty()) {
      c.wrapped = false;
      return out;
    }
  }
  const Stop stop = take(line, msgline::kUpToNul, data, end, c);
  if (stop == Stop::Out || stop == Stop::Finished) c.eom = true;
  return out;
}

}  // namespace norvo::msgtext
