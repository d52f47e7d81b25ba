// The line engine and the five readers built on it: the edge cases of each
// reader, and every reader against its byte-by-byte model on random texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "helpers/msgline.h"
#include "helpers/myfunc.h"
#include "msgbase/msgtext.h"
#include "platform/stream.h"
#include "reader_models.h"
#include "scratch_dir.h"

using namespace norvo;
using readermodel::Line;
using readermodel::random_text;
using readermodel::show;
using namespace std::string_literals;

namespace {

// One value picks both the engine reader in engine_lines and its model in model_lines, so a test
// compares matching pairs by passing the same value to each.
enum class Reader { Default, Jam, Hudson, Fido, Squish };

// Used only in failure messages, to tell which reader a mismatch belongs to.
const char* name(Reader r) {
  switch (r) {
    case Reader::Default: return "default";
    case Reader::Jam: return "jam";
    case Reader::Hudson: return "hudson";
    case Reader::Fido: return "fido";
    case Reader::Squish: return "squish";
  }
  return "";
}

// The lines of a reader of the engine, read while EOM is false. For Squish
// the first ctl bytes are control information (the text ends at its first
// NUL, which the reader finds itself).
std::vector<Line> engine_lines(Reader r, const std::string& t, unsigned width, std::size_t ctl = 0) {
  // Bytes from 0x80 up, such as the 0x8D in the cases, must reach the engine as positive values;
  // plain char may be signed.
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  const std::size_t end = t.size();
  msgtext::Cursor c;
  // An empty JAM text has no lines at all, so its cursor starts at the end and the loop below
  // never runs. The other readers start with eom false and give one empty line for an empty text.
  c.eom = r == Reader::Jam && end == 0;
  std::vector<Line> out;
  // The guard ends the loop for a reader that never sets eom, so such a fault shows as a wrong
  // list of lines and not as a hang.
  for (int guard = 0; guard < 5000 && !c.eom; ++guard) {
    Text s;
    switch (r) {
      case Reader::Default: s = msgtext::default_line(p, end, width, c); break;
      case Reader::Jam: s = msgtext::jam_line(p, end, width, c); break;
      case Reader::Hudson: s = msgtext::hudson_line(p, end, width, c); break;
      case Reader::Fido: s = msgtext::fido_line(p, end, width, c); break;
      case Reader::Squish: s = msgtext::squish_line(p, ctl, end, width, c); break;
    }
    // Both flags are taken after the call, so they describe the line just read; the entry with eom
    // true is the last one in the list.
    out.push_back({s.str(), c.wrapped, c.eom});
  }
  return out;
}

// The counterpart of engine_lines, with the same arguments and result type, so the two lists
// compare directly. Only the Squish model is given ctl; for the others it has no effect.
std::vector<Line> model_lines(Reader r, const std::string& t, unsigned width, std::size_t ctl = 0) {
  switch (r) {
    case Reader::Default: return readermodel::all_lines(readermodel::Default(t), width);
    case Reader::Jam: return readermodel::all_lines(readermodel::Jam(t), width);
    case Reader::Hudson: return readermodel::all_lines(readermodel::Hudson(t), width);
    case Reader::Fido: return readermodel::all_lines(readermodel::Fido(t), width);
    case Reader::Squish: return readermodel::all_lines(readermodel::Squish(t, ctl), width);
  }
  return {};
}

// ------------------------------------------------------------ edge cases

struct Case {
  const char* what;
  Reader reader;
  std::string text;
  unsigned width;
  // Each entry is the text, then wrapped, then eom. In a text line wrapped is false when a CR
  // ended it: "Hello\rWorld" gives false for "Hello" and true for "World", which runs into the
  // end. Squish control lines split at byte 1 have it false although no CR is there.
  std::vector<Line> want;
  std::string control = "";  // Squish: the control information before the text
};

// The table is checked against the engine and against the model. That ties the models to
// written-out results before the random test below relies on them.
TEST(MsgText, EdgeCasesOfEachReader) {
  // Two traces. "abcd efghij klm\r" at width 10 fills with "abcd efghi", is cut after the blank to
  // "abcd " and resumes at "efghij klm", again ten characters, cut to "efghij ". In "fido block
  // ends a line" the first 255 bytes are 10 x, 100 dropped LF and 145 x, so the line ends at 155
  // x, short of the width of 200, and 55 x remain.
  const Case cases[] = {
      // The default reader.
      {"hello world", Reader::Default, "Hello\rWorld", 10, {{"Hello", false, false}, {"World", true, true}}},
      {"final cr", Reader::Default, "Hello\r", 10, {{"Hello", false, false}, {"", true, true}}},
      {"cut after blank", Reader::Default, "abcd efghij klm\r", 10,
       {{"abcd ", true, false}, {"efghij ", true, false}, {"klm", false, false}, {"", true, true}}},
      {"no blank", Reader::Default, "abcdefghijklmno\r", 10,
       {{"abcdefghij", true, false}, {"klmno", false, false}, {"", true, true}}},
      {"exactly the width", Reader::Default, "abcdefghij\r", 10,
       {{"abcdefghij", true, false}, {"", false, false}, {"", true, true}}},
      {"one blank dropped", Reader::Default, "abcdefghij  x\r", 10,
       {{"abcdefghij", true, false}, {" x", false, false}, {"", true, true}}},
      {"blanks after cr kept", Reader::Default, "a\r  x\r", 10,
       {{"a", false, false}, {"  x", false, false}, {"", true, true}}},
      {"dropped bytes", Reader::Default, "a\nb\x8D" "c\r"s, 10, {{"abc", false, false}, {"", true, true}}},
      {"full at the end", Reader::Default, "abcdefghij", 10, {{"abcdefghij", true, true}}},
      {"empty", Reader::Default, "", 10, {{"", true, true}}},
      // JAM: no empty line after a final CR.
      {"jam five letters", Reader::Jam, "abcde", 79, {{"abcde", true, true}}},
      {"jam two lines", Reader::Jam, "one\rtwo\r", 79, {{"one", false, false}, {"two", false, true}}},
      {"jam cut", Reader::Jam, "abcd efghij klm\r", 10,
       {{"abcd ", true, false}, {"efghij ", true, false}, {"klm", false, true}}},
      {"jam nul dropped", Reader::Jam, "a\0b\r"s, 10, {{"ab", false, true}}},
      // Hudson: NUL kept; one empty line after every text.
      {"hudson nul kept", Reader::Hudson, "a\0b\r"s, 10, {{"a\0b"s, false, false}, {"", true, true}}},
      {"hudson no cr", Reader::Hudson, "ab", 10, {{"ab", true, false}, {"", true, true}}},
      {"hudson only lf", Reader::Hudson, "\n", 10, {{"", true, true}}},
      {"hudson empty", Reader::Hudson, "", 10, {{"", true, true}}},
      // Fido: blocks of 255 bytes end lines; an empty line after every text.
      {"fido two lines", Reader::Fido, "A\rB\r", 10, {{"A", false, false}, {"B", false, false}, {"", true, true}}},
      {"fido no cr", Reader::Fido, "A\rB", 10, {{"A", false, false}, {"B", true, false}, {"", true, true}}},
      {"fido empty", Reader::Fido, "", 10, {{"", true, true}}},
      {"fido only lf", Reader::Fido, "\n", 10, {{"", true, false}, {"", true, true}}},
      {"fido width", Reader::Fido, std::string(300, 'x') + "\r", 255,
       {{std::string(254, 'x'), true, false}, {std::string(46, 'x'), false, false}, {"", true, true}}},
      {"fido block ends a line", Reader::Fido, std::string(10, 'x') + std::string(100, '\n') + std::string(200, 'x') + "\r",
       200, {{std::string(155, 'x'), true, false}, {std::string(55, 'x'), false, false}, {"", true, true}}},
      // Squish: control information first.
      {"squish kludges without cr", Reader::Squish, "Text\r", 79,
       {{"\x01" "A: 1", false, false}, {"\x01" "B: 2", false, false}, {"Text", false, false}, {"", true, true}},
       "\x01" "A: 1\x01" "B: 2\0"s},
      {"squish control starting with nul", Reader::Squish, "Text\r", 79,
       {{"", false, false}, {"Text", false, false}, {"", true, true}}, "\0junk\0"s},
      {"squish no nul: the first text line stays", Reader::Squish, " * Forwarded from area 'RU.TEST'\rRules\r", 79,
       {{"\x01" "MSGID: 2:463/68 1", false, false}, {"\x01" "TID: hpt", false, false},
        {" * Forwarded from area 'RU.TEST'", false, false}, {"Rules", false, false}, {"", true, true}},
       "\x01" "MSGID: 2:463/68 1\x01" "TID: hpt"},
      {"squish control ending in cr lf", Reader::Squish, "T\r", 79,
       {{"\x01" "A", false, false}, {"T", false, false}, {"", true, true}}, "\x01" "A\r\n"},
      {"squish final cr", Reader::Squish, "a\r", 79, {{"a", false, false}, {"", true, true}}},
      {"squish no final cr", Reader::Squish, "a", 79, {{"a", true, true}}},
      {"squish empty", Reader::Squish, "", 79, {{"", true, true}}},
      {"squish text ends at nul", Reader::Squish, "a\rb\0c\r"s, 79, {{"a", false, false}, {"b", true, true}}},
      {"squish soh in text", Reader::Squish, "a\x01" "b\r", 79, {{"a\x01" "b", false, false}, {"", true, true}}},
      {"squish kludge fills the width", Reader::Squish, "T\r", 10,
       {{"\x01" "abcdefghi", true, false}, {"", false, false}, {"T", false, false}, {"", true, true}},
       "\x01" "abcdefghi\0"s},
  };
  for (const Case& c : cases) {
    // Control information and text form one buffer; the size of the control part, passed below as
    // ctl, is the only mark of the border between them.
    const std::string data = c.control + c.text;
    const auto got = engine_lines(c.reader, data, c.width, c.control.size());
    EXPECT_EQ(got, c.want) << name(c.reader) << ": " << c.what << ": " << show(got);
    const auto model = model_lines(c.reader, data, c.width, c.control.size());
    EXPECT_EQ(model, c.want) << name(c.reader) << ": " << c.what << " (model): " << show(model);
  }
}

// Width 0 returns an empty line and leaves eom false, so a loop that reads until eom would not end
// by itself at this width.
TEST(MsgText, SquishWidthZeroMovesNothing) {
  const std::string t = "abc\r";
  msgtext::Cursor c;
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  EXPECT_EQ(msgtext::squish_line(p, 0, t.size(), 0, c).str(), "");
  EXPECT_EQ(c.pos, 0u);
  EXPECT_FALSE(c.eom);
  // The same cursor is used again: the whole of "abc" comes back only if the call with width 0
  // consumed nothing.
  EXPECT_EQ(msgtext::squish_line(p, 0, t.size(), 79, c).str(), "abc");
}

// ------------------------------------------------------------ random texts

TEST(MsgText, EveryReaderMatchesItsModel) {
  // The fixed seed makes a failing round come up again on the next run. All readers draw from this
  // one generator in turn, so an added or removed draw changes the texts of every later round.
  std::mt19937 rng(2207);
  for (Reader r : {Reader::Default, Reader::Jam, Reader::Hudson, Reader::Fido, Reader::Squish}) {
    for (int round = 0; round < 3000; ++round) {
      std::string t = random_text(rng, round % 10 == 0 ? 1500 : 300);
      // Texts of the readers that stop at their first NUL hold none.
      if (r == Reader::Default || r == Reader::Fido) t.erase(std::remove(t.begin(), t.end(), '\0'), t.end());
      // Every seventh round uses 255, the others 1 to 90. Width 0 is left out because a reader may
      // not advance at it.
      const unsigned width = round % 7 == 0 ? 255 : 1 + static_cast<unsigned>(rng() % 90);
      // The border may fall anywhere from 0 (no control information) to t.size() (nothing but
      // control information). The + 1 also keeps the divisor from being zero when the text is
      // empty.
      const std::size_t ctl = r == Reader::Squish ? rng() % (t.size() + 1) : 0;
      const auto got = engine_lines(r, t, width, ctl);
      const auto want = model_lines(r, t, width, ctl);
      ASSERT_EQ(got, want) << name(r) << " round " << round << " width " << width << " ctl " << ctl << "\n got "
                           << show(got) << "\nwant " << show(want);
    }
  }
}

// READSTRING on the engine against its byte-by-byte model: random texts read
// from a stream, with filler in front so that lines cross the stream's
// buffer border anywhere, at every width from 0 up.
class ReadStringModel : public ScratchDir {};

TEST_F(ReadStringModel, MatchesTheModelAcrossBufferBorders) {
  std::mt19937 rng(2208);
  for (int round = 0; round < 400; ++round) {
    const std::string t = random_text(rng, round % 5 == 0 ? 9000 : 700);
    // The text starts 0 to 299 bytes before offset kBufSize. If the draw gives 10, its first ten
    // bytes lie before that offset and the rest from it on.
    const std::size_t filler = plat::BufStream::kBufSize - rng() % 300;
    // Every eleventh round takes a tiny width of 0 to 5, where hardly anything fits; the others
    // range from 0 to 261 and so go past 255 as well.
    const unsigned maxlen = round % 11 == 0 ? rng() % 6 : static_cast<unsigned>(rng() % 262);
    plat::BufStream f;
    ASSERT_EQ(f.open(put("t.bin", std::string(filler, 'z') + t)), 0);
    f.seek(static_cast<uint32_t>(filler));
    // The model holds the text without the filler, so its positions start at 0 and need filler
    // added before they are compared with f.pos().
    readermodel::ReadString model(t);
    // A true result does not stop the loop: calls after the end are compared too, until the stream
    // reports a status. The guard bounds rounds whose width lets nothing move.
    for (int guard = 0; guard < 20000; ++guard) {
      Text got;
      std::string want;
      const bool got_end = myfunc::READSTRING(static_cast<uint16_t>(maxlen), f, got);
      const bool want_end = model.next(maxlen, want);
      ASSERT_EQ(got.str(), want) << "round " << round << " maxlen " << maxlen << " line " << guard;
      ASSERT_EQ(got_end, want_end) << "round " << round << " line " << guard;
      // Text and end flag are compared even for the call that set the status; the position is not
      // compared after that.
      if (f.status() != 0) break;
      // Equal lines are not enough: a reader that took one byte too many or too few would show it
      // only in a later line, or not at all.
      ASSERT_EQ(f.pos(), filler + model.pos()) << "round " << round << " line " << guard;
    }
    f.close();
  }
}

// -------------------------------------------------------------- the engine

// A line built over several buffers keeps its place: a cut resumes at the
// blank's own position even when the blank came in an earlier buffer, and
// dropped bytes and "^A" do not move the mapping.
TEST(MsgLine, CutAcrossBuffersFindsTheBlanksPosition) {
  Text out;
  msgline::Line line(out, 10, false);
  // The LF at position 2 is dropped, so the blank is at index 4 of the line but at 5 in the
  // buffer. A resume point computed from the line index would be one byte short.
  const std::string a = "ab\ncd ef";  // the blank is at position 5
  const std::string b = "ghijkl";
  std::size_t used = 0;
  // 100 is the position of the buffer's first byte. All 8 bytes are used and the line holds 7
  // characters, so it stops with Out and waits for more.
  ASSERT_EQ(line.take(msgline::kPlain, reinterpret_cast<const unsigned char*>(a.data()), a.size(), 100, used),
            msgline::Stop::Out);
  EXPECT_EQ(used, a.size());
  // The second buffer starts at 108, right after the 8 bytes of the first. Three more characters
  // fill the width of 10, hence used is 3.
  ASSERT_EQ(line.take(msgline::kPlain, reinterpret_cast<const unsigned char*>(b.data()), b.size(), 108, used),
            msgline::Stop::Full);
  EXPECT_EQ(line.view(), "abcd efghi");
  EXPECT_EQ(used, 3u);
  int64_t resume = 0;
  ASSERT_TRUE(line.cut(msgline::kPlain, resume));
  // The blank is at 100 + 5, and reading goes on right after it. The characters "efghi" leave the
  // line and are read again from 106.
  EXPECT_EQ(resume, 106);
  EXPECT_EQ(line.view(), "abcd ");
}

// Unlike kPlain, which keeps the blank at the end of the cut line, kReadString leaves it out: "abc
// defg" at width 4 holds "abc ", is cut to "abc" and resumes at 4. With byte 1 in front, "^Aab "
// is five characters from four bytes, so the resume point is again 4.
TEST(MsgLine, ReadStringRules) {
  // Full as soon as the width is held; cut before the last blank that is
  // not the first character; SOH shown as "^A" and counted twice.
  struct C {
    std::string in;
    unsigned width;
    std::string line;
    msgline::Stop stop;
    int64_t resume;  // -1: no cut
  } cases[] = {
      {"abc defg", 4, "abc", msgline::Stop::Full, 4},
      {" abcdef", 4, " abc", msgline::Stop::Full, -1},
      {"\x01" "ab cd", 5, "^Aab", msgline::Stop::Full, 4},
      {"ab\x8D" "c\r", 20, "ab\x8D" "c", msgline::Stop::Ended, -1},
      {"ab\0cd"s, 20, "ab", msgline::Stop::Finished, -1},
  };
  for (const C& c : cases) {
    Text out;
    msgline::Line line(out, c.width, true);
    std::size_t used = 0;
    const auto stop = line.take(msgline::kReadString, reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size(),
                                0, used);
    EXPECT_EQ(stop, c.stop) << c.in;
    int64_t resume = -1;
    // Only a full line is cut. When cut finds no usable blank, as in " abcdef", resume is set back
    // to -1, whatever the call left in it.
    if (stop == msgline::Stop::Full && !line.cut(msgline::kReadString, resume)) resume = -1;
    // The view is compared after cut, because cut shortens the line in place.
    EXPECT_EQ(line.view(), c.line) << c.in;
    EXPECT_EQ(resume, c.resume) << c.in;
  }
}

}  // namespace
