// The *.MSG header, date field, kludge lines and line reader over memory.
#include "msgbase/fidorec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "fido_fixture.h"
#include "record_size.h"

using namespace norvo;
using namespace norvo::fidorec;

namespace {

// The view points into the string it is given. With a temporary, as in the text_end calls below,
// it is valid only until the end of that full expression.
std::string_view sv(const std::string& s) { return std::string_view(s); }

// The header at the start of a message file's bytes, as the area takes it:
// false, and no fields, when the bytes do not hold it whole.
bool header_of(const std::string& file, FidoHeader& h) {
  bytes::ByteReader r(file);
  // h is overwritten even when the bytes are too short, so old fields do not survive a failed
  // read. The reader's state must be asked after record_at, which is what sets it.
  h = decode_header(r.record_at<kHeaderSize>(0));
  return r.ok();
}

// The header takes a buffer of exactly its size: any other does not compile.
RECORD_SIZE_EXACT(kHeaderSize, decode_header(b), encode_header(FidoHeader{}, b));

TEST(FidoHeader, DecodesEveryFieldAtItsOffset) {
  fido_fixture::Msg m;
  m.from = "Area Keeper";
  m.to = "All";
  m.subject = "Charter";
  m.date = "05 Jan 99  13:45:10";
  m.onet = 5020;
  m.onode = 1;
  m.dnet = 5021;
  m.dnode = 2;
  m.cost = 7;
  m.reply_to = 11;
  m.next_reply = 12;
  // Both bytes of the word carry bits (0x41 and 0x05), so a swapped byte order would show.
  m.attr = 0x4105;
  std::string b = fido_fixture::bytes(m);
  b[164] = 3;  // times read
  // The fixture's Msg has no members for these fields, so they are patched in by offset. Low byte
  // first, 21 43 65 07 reads as 0x07654321.
  b[176] = 0x21; b[177] = 0x43; b[178] = 0x65; b[179] = 0x07;  // date written
  b[180] = 1;                                                   // date arrived
  FidoHeader h;
  ASSERT_TRUE(header_of(b, h));
  EXPECT_EQ(h.from, "Area Keeper");
  EXPECT_EQ(h.to, "All");
  EXPECT_EQ(h.subject, "Charter");
  EXPECT_EQ(h.date, "05 Jan 99  13:45:10");
  EXPECT_EQ(h.times_read, 3);
  EXPECT_EQ(h.orig_net, 5020);
  EXPECT_EQ(h.orig_node, 1);
  EXPECT_EQ(h.dest_net, 5021);
  EXPECT_EQ(h.dest_node, 2);
  EXPECT_EQ(h.cost, 7);
  EXPECT_EQ(h.date_written, 0x07654321u);
  EXPECT_EQ(h.date_arrived, 1u);
  EXPECT_EQ(h.reply_to, 11);
  EXPECT_EQ(h.next_reply, 12);
  EXPECT_EQ(h.attr, 0x4105);
}

TEST(FidoHeader, FullFieldsAreCutAndBytesAfterTheNulIgnored) {
  std::string b(190, '\0');
  for (int i = 0; i < 36; ++i) b[i] = 'F';                   // no NUL in the sender field
  b[36] = 'T'; b[37] = '\0'; b[38] = 'x'; b[39] = 'y';       // junk after the NUL
  for (int i = 72; i < 144; ++i) b[i] = 'S';
  for (int i = 144; i < 164; ++i) b[i] = 'D';
  FidoHeader h;
  ASSERT_TRUE(header_of(b, h));
  // Names and subject keep one byte of their field for the NUL even when none is stored: 36 bytes
  // give 35 characters, 72 give 71. The date is the exception and uses all 20.
  EXPECT_EQ(h.from.str(), std::string(35, 'F'));
  EXPECT_EQ(h.to, "T");
  EXPECT_EQ(h.subject.str(), std::string(71, 'S'));
  EXPECT_EQ(h.date.str(), std::string(20, 'D'));
}

TEST(FidoHeader, ShortBytesGiveNoFields) {
  fido_fixture::Msg m;
  // One byte less than a header. The sender and net are present in these bytes, but must not come
  // through.
  std::string b = fido_fixture::header(m).substr(0, 189);
  FidoHeader h;
  h.from = "stale";
  EXPECT_FALSE(header_of(b, h));
  EXPECT_TRUE(h.from.empty());
  EXPECT_EQ(h.orig_net, 0);
}

TEST(FidoHeader, EncodeGivesTheLayoutAndCutsNames) {
  FidoHeader h;
  h.from = Text(std::string(40, 'a'));
  h.to = "Bob";
  h.subject = Text(std::string(80, 's'));
  h.date = "31 Dec 99  23:59:00";
  h.dest_node = 2;
  h.orig_node = 1;
  h.cost = 9;
  h.orig_net = 5020;
  h.dest_net = 5021;
  h.date_written = 0x11223344;
  h.date_arrived = 0x55667788;
  h.reply_to = 4;
  h.attr = 0x0104;
  h.next_reply = 6;
  unsigned char out[kHeaderSize];
  // A non-zero fill shows that the encoder itself writes the NULs and the padding compared below,
  // and does not rely on a cleared buffer.
  std::memset(out, 0xEE, sizeof out);
  encode_header(h, out);
  std::string b(reinterpret_cast<const char*>(out), sizeof out);
  EXPECT_EQ(b.substr(0, 36), std::string(35, 'a') + '\0');
  EXPECT_EQ(b.substr(36, 4), std::string("Bob\0", 4));
  EXPECT_EQ(b.substr(72, 72), std::string(71, 's') + '\0');
  // The date's 19 characters and one NUL fill the field exactly; the explicit length keeps that
  // NUL in the comparison.
  EXPECT_EQ(b.substr(144, 20), std::string("31 Dec 99  23:59:00\0", 20));
  EXPECT_EQ(fido_fixture::get16(b, 166), 2);
  EXPECT_EQ(fido_fixture::get16(b, 168), 1);
  EXPECT_EQ(fido_fixture::get16(b, 170), 9);
  EXPECT_EQ(fido_fixture::get16(b, 172), 5020);
  EXPECT_EQ(fido_fixture::get16(b, 174), 5021);
  EXPECT_EQ(fido_fixture::get32(b, 176), 0x11223344u);
  EXPECT_EQ(fido_fixture::get32(b, 180), 0x55667788u);
  EXPECT_EQ(fido_fixture::get16(b, 184), 4);
  EXPECT_EQ(fido_fixture::get16(b, 186), 0x0104);
  EXPECT_EQ(fido_fixture::get16(b, 188), 6);
  FidoHeader back;
  ASSERT_TRUE(header_of(b, back));
  EXPECT_EQ(back.to, "Bob");
  EXPECT_EQ(back.attr, 0x0104);
}

// The attribute word lies at 186, low byte first. A flag in the upper half moves to byte 187 with
// its mask shifted down by eight, so 0x4000 becomes 0x40 there.
TEST(FidoHeader, AttributeBytes) {
  EXPECT_EQ(attr_byte_offset(kAttrReceived), 186u);
  EXPECT_EQ(attr_byte_mask(kAttrReceived), 0x04);
  EXPECT_EQ(attr_byte_offset(kAttrLocal), 187u);
  EXPECT_EQ(attr_byte_mask(kAttrLocal), 0x01);
  EXPECT_EQ(attr_byte_offset(kAttrAuditRequested), 187u);
  EXPECT_EQ(attr_byte_mask(kAttrAuditRequested), 0x40);
}

TEST(FidoText, EndsAtTheFirstNulBehindTheHeader) {
  std::string h(190, 'x');
  h[10] = '\0';  // a NUL inside the header does not end the text
  EXPECT_EQ(text_end(sv(h + "AB" + std::string(1, '\0') + "CD")), 192u);
  EXPECT_EQ(text_end(sv(h + "ABCD")), 194u);
  EXPECT_EQ(text_end(sv(h + std::string(1, '\0'))), 190u);
  // With fewer bytes than a header the end is the size itself, so the result does not point past
  // the data; the NUL at 10 is ignored here too.
  EXPECT_EQ(text_end(sv(h.substr(0, 100))), 100u);
}

struct DateCase {
  const char* field;
  const char* date;
  const char* time;
  bool ok;
};

class CvtDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(CvtDate, Forms) {
  const DateCase& c = GetParam();
  // Preset values tell a refused field, which must leave both arguments untouched, from one
  // converted to zeros.
  Text date("before"), time("then");
  EXPECT_EQ(cvt_date(Text(c.field), date, time), c.ok);
  EXPECT_EQ(date, c.date);
  EXPECT_EQ(time, c.time);
}

// The day comes first in the field, but the result is month-day-year with a two-digit year and no
// seconds. An unknown month becomes 00 and a missing time five zeros without a colon. An empty
// field still counts as converted; only the form with slashes is refused.
INSTANTIATE_TEST_SUITE_P(
    Fields, CvtDate,
    ::testing::Values(DateCase{"05 Jan 99  13:45:10", "01-05-99", "13:45", true},
                      DateCase{"05 Jan 99 13:45:10", "01-05-99", "13:45", true},
                      DateCase{"Tue  5 Jan 99 13:45", "01-05-99", "13:45", true},
                      DateCase{"05-01-1999 13:45", "01-05-99", "13:45", true},
                      DateCase{" 5 dec 26  09:07:04", "12-05-26", "09:07", true},
                      DateCase{"17 Xyz 99  10:00:00", "00-17-99", "10:00", true},
                      DateCase{"05 Jan 99", "01-05-99", "00000", true},
                      DateCase{"1999/01/05", "before", "then", false},
                      DateCase{"", "00-00-00", "00000", true}));

struct KludgeCase {
  std::string line;
  ZonePoint want;
};

class Kludges : public ::testing::TestWithParam<KludgeCase> {};

TEST_P(Kludges, ZonesAndPoints) {
  ZonePoint zp;
  // The zones are preset to 9 as well, so a case that expects 9 means the line did not touch that
  // value.
  zp.dest_point = 9;  // a line that is not a number leaves a point as it is
  zp.orig_point = 9;
  zp.dest_zone = 9;
  zp.orig_zone = 9;
  check_line(Text(GetParam().line), zp);
  const ZonePoint& w = GetParam().want;
  EXPECT_EQ(zp.dest_zone, w.dest_zone);
  EXPECT_EQ(zp.orig_zone, w.orig_zone);
  EXPECT_EQ(zp.dest_point, w.dest_point);
  EXPECT_EQ(zp.orig_point, w.orig_point);
}

// Expected values run destination zone, origin zone, destination point, origin point. INTL names
// the destination first, and a zone that cannot be read becomes 0, while a bad point keeps its old
// value. Zones wrap at 16 bits: 70000 - 65536 = 4464. The literals before FMPT are split because F
// is a hex digit and would be taken into the \x01 escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, Kludges,
    ::testing::Values(KludgeCase{"\x01INTL 2:5020/1 3:234/5", {2, 3, 9, 9}},
                      KludgeCase{"\n\x01intl 2:5020/1\t3:234/5", {2, 3, 9, 9}},
                      KludgeCase{"INTL 2:5020/1 3:234/5", {2, 3, 9, 9}},
                      KludgeCase{"\x01INTL x:5020/1 5020/5", {0, 0, 9, 9}},
                      KludgeCase{"\x01INTL 70000:1/1 1:1/1", {4464, 1, 9, 9}},
                      KludgeCase{"\x01TOPT 3", {9, 9, 3, 9}},
                      KludgeCase{"\x01" "FMPT 7", {9, 9, 9, 7}},
                      KludgeCase{"\x01" "FMPT x7", {9, 9, 9, 9}},
                      KludgeCase{"\x01" "FMPT -7", {9, 9, 9, 9}},
                      KludgeCase{"\x01MSGID: 2:5020/1 1234", {9, 9, 9, 9}},
                      KludgeCase{"Text INTL 1:1/1 1:1/1", {9, 9, 9, 9}}));

TEST(UnsignedNumber, DecimalDigitsOnly) {
  uint32_t v = 0;
  EXPECT_TRUE(unsigned_number("007", v));
  EXPECT_EQ(v, 7u);
  // The limit is that of a signed 32-bit number, 2147483647, although the result is unsigned.
  EXPECT_TRUE(unsigned_number("2147483647", v));
  EXPECT_FALSE(unsigned_number("2147483648", v));
  EXPECT_FALSE(unsigned_number("", v));
  EXPECT_FALSE(unsigned_number("+5", v));
  EXPECT_FALSE(unsigned_number("$10", v));
  EXPECT_FALSE(unsigned_number("5 ", v));
}

// The lines a reader gives from a whole text, as the object reads them:
// one block of at most 255 bytes per call.
std::vector<std::string> lines_of(const std::string& text, unsigned width) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  bool wrapped = false;
  while (pos < text.size()) {
    std::size_t n = std::min<std::size_t>(kLineBlock, text.size() - pos);
    LineStep st = read_line(reinterpret_cast<const unsigned char*>(text.data()) + pos, n, width, wrapped);
    EXPECT_GT(st.used, 0u) << "no progress at " << pos;
    // EXPECT_GT does not stop the function, so without this break a step that uses no bytes would
    // loop forever.
    if (st.used == 0) break;
    // Advances by the bytes used, not by the block's size: what did not fit on the line is offered
    // again in the next block. The wrapped flag must go along, as it decides whether a leading
    // blank is dropped.
    pos += st.used;
    wrapped = st.wrapped;
    out.push_back(st.line.str());
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(FidoLineReader, CutsAfterTheLastBlankAndRereadsWhatDidNotFit) {
  // Ten characters reach "abcd efghi"; the cut falls after the blank, 5 bytes are used, and
  // reading resumes at "efghij".
  EXPECT_EQ(lines_of("abcd efghij klm\r", 10), (Lines{"abcd ", "efghij ", "klm"}));
  EXPECT_EQ(lines_of("abcdefghijklmno\r", 10), (Lines{"abcdefghij", "klmno"}));
  // The line is full before the CR is seen, so the CR is left over and gives an empty line of its
  // own.
  EXPECT_EQ(lines_of("abcdefghij\r", 10), (Lines{"abcdefghij", ""}));
  // LF, 0x8D and NUL vanish from the text without ending the line; only CR ends it.
  EXPECT_EQ(lines_of(std::string("a\nb\x8D" "c\r") + '\0' + "d\r", 10), (Lines{"abc", "d"}));
}

TEST(FidoLineReader, OneLeadingBlankDroppedAfterAWrappedLine) {
  // Two blanks follow the wrapped line and just one goes. After a CR, as in the next case, both
  // stay.
  EXPECT_EQ(lines_of("abcdefghij  x\r", 10), (Lines{"abcdefghij", " x"}));
  EXPECT_EQ(lines_of("abc\r  x\r", 10), (Lines{"abc", "  x"}));
}

TEST(FidoLineReader, TheBlockEndsTheLine) {
  // 300 bytes without a CR: the first block of 255 is one line, not cut at
  // its last blank even though the width is reached there.
  std::string t(300, 'a');
  t[100] = ' ';
  LineStep st = read_line(reinterpret_cast<const unsigned char*>(t.data()), 255, 254, false);
  EXPECT_EQ(st.line.size(), 101u);  // full before byte 254: cut after the blank
  EXPECT_EQ(st.used, 101u);
  std::string u(255, 'b');
  u[254] = ' ';
  // The block ends at 20 bytes, well before the width and without a CR. All of it is returned and
  // marked as wrapped, so the following call treats its bytes as a continuation.
  st = read_line(reinterpret_cast<const unsigned char*>(u.data()), 20, 254, false);
  EXPECT_EQ(st.line.str(), std::string(20, 'b'));
  EXPECT_EQ(st.used, 20u);
  EXPECT_TRUE(st.wrapped);
  // The width is filled by the block's last byte: returned as it stands.
  std::string v = "abcd efghij";
  // The blank at index 4 is not used for a cut here, because no byte of the block is left after
  // the tenth. With more bytes behind it, the same start was cut to "abcd " in the first reader
  // test.
  st = read_line(reinterpret_cast<const unsigned char*>(v.data()), 10, 10, false);
  EXPECT_EQ(st.line, "abcd efghi");
  EXPECT_EQ(st.used, 10u);
}

TEST(FidoLineReader, WidthsOutsideTheRange) {
  // Width 0 works as width 1, so each call still makes progress; the CR left after "c" gives the
  // empty last line.
  EXPECT_EQ(lines_of("abc\r", 0), (Lines{"a", "b", "c", ""}));
  std::string t(260, 'x');
  t += '\r';
  // A width of 400 is brought down to 254, so 260 characters split into 254 and 6.
  Lines l = lines_of(t, 400);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].size(), 254u);
  EXPECT_EQ(l[1], std::string(6, 'x'));
}

}  // namespace
