// Expansion of template lines: variables, functions, the way a line is
// taken apart, and the inertness of message text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "helpers/myfunc.h"
#include "platform/cp866.h"
#include "template/usetpl.h"
#include "clock_env.h"

namespace norvo {
namespace {

// Returned by value, so a test may change its record without touching another's. AREATAG and ELTAG
// differ in letter case only, which exposes a mix-up of the two.
MESHED sample_record() {
  MESHED r;
  r.FROMNAME = "Ivan Petrov";
  r.TONAME = "All";
  // The comma matters: in a function with several arguments it splits the subject in two.
  r.SUBJECT = "Hi, all";
  r.AREATAG = "SU.GENERAL";
  r.FROMADDR = "2:5020/1.1";
  r.ELISTINF = 2;
  r.ECHOLIST.ELSTATUS = "ok";
  r.ECHOLIST.ELTAG = "Su.General";
  r.ECHOLIST.ELCOMM = "General talk";
  r.ECHOLIST.ELMODER = "Moder Name";
  r.ECHOLIST.ELADDR = "2:5020/2";
  r.ECHOLIST.ELNORVO = "SUGENERA.RUL";
  r.ECHOLIST.ELEXTRA = "extra words";
  // One-digit parts show the padding: the hour gets a blank, the other parts a zero, as in
  // "04.09.2000  7:05:03".
  r.MSGDATE = DATETIME{2000, 9, 4, 7, 5, 3};
  r.FILENAME = "SUGENERA.NRV";
  r.ISNEW = true;
  r.FECHO = 0;
  return r;
}

struct Case {
  const char* line;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.line; }

// One body serves the three tables below, whose prefixes must stay distinct.
class Expand : public ::testing::TestWithParam<Case> {};

TEST_P(Expand, GivesItsResult) {
  const Case& c = GetParam();
  EXPECT_EQ(usetpl::EXTHANDLE(c.line, sample_record()).str(), std::string(c.expected)) << c.line;
}

// Names match in any letter case and as a prefix, so the rest of a longer word stays as text:
// @AREATAGS gives the tag and an "S". The @VERSION and @COMPILE rows hold fixed texts and must
// change together with the program's own.
INSTANTIATE_TEST_SUITE_P(
    Variables, Expand,
    ::testing::Values(
        Case{"@ELSTATUS", "ok"}, Case{"@ELTAG", "Su.General"}, Case{"@ELCOMM", "General talk"},
        Case{"@ELMODER", "Moder Name"}, Case{"@ELADDR", "2:5020/2"},
        Case{"@ELNORVO", "SUGENERA.RUL"}, Case{"@ELEXTRA", "extra words"},
        Case{"@FROMNAME", "Ivan Petrov"}, Case{"@TONAME", "All"}, Case{"@SUBJECT", "Hi, all"},
        Case{"@FROMADDR", "2:5020/1.1"}, Case{"@VERSION", "3.34"},
        Case{"@FILENAME", "SUGENERA.NRV"}, Case{"@ISNEW", "TRUE"},
        Case{"@COMPILE", "24/9/2000 20:04:54"}, Case{"@ELISTINF", "TRUE"}, Case{"@FECHO", "FALSE"},
        Case{"Area: @AREATAG!", "Area: SU.GENERAL!"}, Case{"Area: @areatag!", "Area: SU.GENERAL!"},
        Case{"@AREATAGS", "SU.GENERALS"},
        // A variable wins over a "(" that follows it.
        Case{"@AREATAG(x)", "SU.GENERAL(x)"},
        Case{"@ELTAGX", "Su.GeneralX"},
        Case{"no constructs at all", "no constructs at all"}, Case{"", ""}));

// EVAL wraps to signed 16 bits: 30000+30000 is 60000, less 65536 gives -5536. A malformed or too
// long number counts as 0, hence "1x"+1 is 1. COND compares text, so 10 sorts before 9. FIND skips
// as many characters as its last argument says, taken modulo 256, yet reports the position in the
// whole string. CENTR rounds half of the free width to the even number: 2.5 gives two fill
// characters for width 7, 3.5 gives four for width 9.
INSTANTIATE_TEST_SUITE_P(
    Functions, Expand,
    ::testing::Values(
        Case{"@LTRIM(  a  )|", "a  |"}, Case{"@RTRIM(  a  )|", "  a|"},
        Case{"@LTRIM(   )|", "   |"}, Case{"@UPPER(abc xyz)", "ABC XYZ"},
        Case{"@LOWER(ABC Xyz)", "abc xyz"},
        Case{"@PADL(7,0,3)", "007"}, Case{"@PADR(abcdef,.,3)", "abc"},
        Case{"@PADR(ab,.,5)|", "ab...|"}, Case{"@PADL(abcdef,*,3)", "abc"},
        Case{"@PADL(ab,*,0)|", "|"}, Case{"@PADR(ab,*,-1)|", "|"},
        Case{"@PADR(ab,,4)|", "ab  |"},
        Case{"@EVAL(2,*,3)", "6"}, Case{"@EVAL(-7,/,2)", "-3"}, Case{"@EVAL(7,/,-2)", "-3"},
        Case{"@EVAL(30000,+,30000)", "-5536"}, Case{"@EVAL(300,*,300)", "24464"},
        Case{"@EVAL(-32768,-,1)", "32767"}, Case{"@EVAL(-32768,/,-1)", "-32768"},
        Case{"@EVAL(2,x,3)", "ERROR"}, Case{"@EVAL(2, +,3)", "ERROR"}, Case{"@EVAL(2,,3)", "ERROR"},
        Case{"@EVAL(2,+,3 )", "2"}, Case{"@EVAL( 2,+,3)", "5"}, Case{"@EVAL(\t2,+,3)", "5"},
        Case{"@EVAL(7,/,0)", "ERROR"}, Case{"@EVAL($10,+,%101)", "21"},
        Case{"@EVAL(-$10,+,0)", "-16"}, Case{"@EVAL(010,+,0)", "10"},
        Case{"@EVAL(70000,+,0)", "4464"}, Case{"@EVAL(99999999999,+,1)", "1"},
        Case{"@EVAL(1x,+,1)", "1"}, Case{"@EVAL(-,+,1)", "1"}, Case{"@EVAL(2,+x,3)", "5"},
        Case{"@COND(abc,=,abc)", "TRUE"}, Case{"@COND(abc,=,abd)", "FALSE"},
        Case{"@COND(10,<,9)", "TRUE"}, Case{"@COND(ab,<,abc)", "TRUE"},
        Case{"@COND(b,>,abc)", "TRUE"}, Case{"@COND(abc,>=,abc)", "TRUE"},
        Case{"@COND(abd,<=,abc)", "FALSE"}, Case{"@COND(a,<>,b)", "TRUE"},
        Case{"@COND(a,<>,a)", "FALSE"}, Case{"@COND(a, =,a)", "ERROR"},
        Case{"@COND(a,==,a)", "ERROR"}, Case{"@COND(a,,a)", "ERROR"},
        Case{"@FIND(b,abcabc,0)", "2"}, Case{"@FIND(b,abcabc,2)", "5"},
        Case{"@FIND(x,abc,0)", "0"}, Case{"@FIND(,abc,0)", "0"}, Case{"@FIND(c,abc,3)", "0"},
        Case{"@FIND(b,abcabc,256)", "2"}, Case{"@FIND(bc,abcabc,1)", "2"},
        Case{"@SUBSTR(abcdef,2,3)", "bcd"}, Case{"@SUBSTR(abcdef,0,2)", "ab"},
        Case{"@SUBSTR(abcdef,5,10)", "ef"}, Case{"@SUBSTR(abcdef,2,-1)|", "|"},
        Case{"@SUBSTR(abcdef,9,2)|", "|"},
        Case{"@SETVAR(1,hello)@GETVAR(1)", "hello"}, Case{"@GETVAR(1)|", "|"},
        Case{"@SETVAR(10,x)", "ERROR"}, Case{"@SETVAR(-1,x)", "ERROR"}, Case{"@GETVAR(10)", "ERROR"},
        Case{"@GETVAR(x)", ""}, Case{"@SETVAR(3,a,b)[@GETVAR(3)]", "[a]"},
        Case{"@SETVAR(2,@SUBJECT)@GETVAR(2)", "Hi"},
        Case{"@GETVAR(1)@SETVAR(1,late)@GETVAR(1)", "late"},
        Case{"@SENDDATE(DD.MM.YYYY HH:II:SS)", "04.09.2000  7:05:03"},
        Case{"@SENDDATE(dd nnn yy)", "04 Sep 00"}, Case{"@SENDDATE(DD,MM)", "04,09"},
        Case{"@NOT(true)", "FALSE"}, Case{"@NOT(yes)", "TRUE"}, Case{"@NOT()", "TRUE"},
        Case{"@NOT(@ISNEW)", "FALSE"},
        Case{"@LENGTH(abc)", "3"}, Case{"@LENGTH()", "0"},
        Case{"@CRC32S(abc)", "352441C2"}, Case{"@CRC32S()", "00000000"},
        Case{"@CENTR(ab,*,7)", "**ab"}, Case{"@CENTR(ab,*,9)", "****ab"},
        Case{"@CENTR(ab,*,6)", "**ab"}, Case{"@CENTR(ab,*,3)", "ab*"},
        Case{"@CENTR(abcdef,*,3)", "abc"}, Case{"@CENTR(abc,*,0)|", "|"},
        Case{"@CENTR(ab,*,2)", "ab"}, Case{"@CENTR(abc,*,-2)|", "|"}));

// In the PADR row the subject becomes the arguments "Hi" and " all", which pushes "." into the
// place of the width; it reads as 0 and the result is empty. An unknown name runs up to the first
// "(" and yields just its argument text, while without any "(" the rest of the line is dropped. A
// missing ")" is taken to be at the end of the line.
INSTANTIATE_TEST_SUITE_P(
    Parsing, Expand,
    ::testing::Values(
        Case{"@LENGTH(@SUBJECT)", "7"}, Case{"@UPPER(@SUBJECT)", "HI, ALL"},
        // The comma of the subject splits the arguments.
        Case{"@PADR(@SUBJECT,.,10)|", "|"}, Case{"@PADR(@TONAME,.,6)", "All..."},
        Case{"@UPPER(@LOWER(ABC)def)", "ABCDEF"},
        Case{"@LENGTH(@PADL(x,-,@EVAL(2,*,3)))", "6"},
        Case{"@PADL(@EVAL(1,+,1),0,@LENGTH(abc))", "002"},
        Case{"@UPPER(a(b)c)d", "A(B)Cd"},
        Case{"@FOO(bar)", "bar"}, Case{"@FOO(@SUBJECT)", "@SUBJECT"},
        Case{"mail me @ home (now)", "mail me now"}, Case{"user@host rest", "user"},
        Case{"a@FOO) b", "a"}, Case{"@(abc)", "abc"},
        Case{"@UPPER(abc", "ABC"},
        // The first "(" anywhere after the "@" decides the call.
        Case{"@X and @UPPER(a)", "a"},
        Case{"x @UPPER(a) y @LOWER(B) z", "x A y b z"},
        Case{"@upper(mixed Case)", "MIXED CASE"},
        Case{"@ UPPER(a)", "a"},
        // A known name without "(": applied to empty arguments, the rest dropped.
        Case{"@NOT", "TRUE"}, Case{"x @LENGTH y", "x "}, Case{"x @LENGTH", "x 0"},
        Case{"@CRC32S) z", "00000000"}));

// Variable 1 is set to "v" first, so a second scan of the sender's name would show up as "<v>".
TEST(ExpandMessageText, IsNeverScannedAgain) {
  MESHED r = sample_record();
  r.SUBJECT = "@FROMNAME and @UPPER(x)";
  EXPECT_EQ(usetpl::EXTHANDLE("@SUBJECT", r).str(), "@FROMNAME and @UPPER(x)");
  EXPECT_EQ(usetpl::EXTHANDLE("@UPPER(@SUBJECT)", r).str(), "@FROMNAME AND @UPPER(X)");
  r.FROMNAME = "@GETVAR(1)";
  EXPECT_EQ(usetpl::EXTHANDLE("@SETVAR(1,v)<@FROMNAME>", r).str(), "<@GETVAR(1)>");
}

// Both calls use the same record, so an empty second result shows that the variables live only as
// long as one call.
TEST(ExpandUserVariables, AreFreshForEveryLine) {
  MESHED r = sample_record();
  EXPECT_EQ(usetpl::EXTHANDLE("@SETVAR(1,kept)", r).str(), "");
  EXPECT_EQ(usetpl::EXTHANDLE("[@GETVAR(1)]", r).str(), "[]");
}

// Neither flag is a plain nonzero test: ELISTINF 1 and FECHO 2 both give FALSE.
TEST(ExpandFlags, FollowTheRecord) {
  MESHED r = sample_record();
  r.ISNEW = false;
  r.ELISTINF = 1;
  r.FECHO = 1;
  EXPECT_EQ(usetpl::EXTHANDLE("@ISNEW @ELISTINF @FECHO", r).str(), "FALSE FALSE TRUE");
  r.ELISTINF = 0;
  r.FECHO = 2;
  EXPECT_EQ(usetpl::EXTHANDLE("@ELISTINF @FECHO", r).str(), "FALSE FALSE");
  // The mode depends on the running program, so it is compared with the helper's answer, not with
  // a fixed text.
  EXPECT_EQ(usetpl::EXTHANDLE("@EXEMODE", r), myfunc::GETMODE());
}

// 200 characters plus 100 would make 300. PADL puts its 99 dashes before the "x", so the cut at
// 255 leaves 55 dashes and loses the "x".
TEST(ExpandLength, KeepsAtMost255Characters) {
  MESHED r = sample_record();
  Text head(200, 'h');
  Text line = head + "@PADL(x,-,100)";
  Text out = usetpl::EXTHANDLE(line, r);
  ASSERT_EQ(out.size(), 255u);
  // copy counts from 1, so this takes characters 201 to 255.
  EXPECT_EQ(out.copy(201, 55), Text(55, '-'));
  // Functions after the cut still run.
  EXPECT_EQ(usetpl::EXTHANDLE(head + "@PADL(x,-,100)@SETVAR(1,a)", r).size(), 255u);
}

// An odd second is rounded down to the even one, 05 to 04, unlike @SENDDATE, which keeps the 3 of
// the sample record. The hour is again padded with a blank.
TEST(ExpandCurrentDate, ComesFromTheClockInTwoSecondSteps) {
  clock_env::ScopedClock at("2026-03-05 09:07:05");
  EXPECT_EQ(usetpl::EXTHANDLE("@CURRDATE(DD nnn YYYY HH:II:SS)", sample_record()).str(), "05 Mar 2026  9:07:04");
  at.set("2026-12-31 23:59:58");
  EXPECT_EQ(usetpl::EXTHANDLE("@CURRDATE(yy-mm-dd)", sample_record()).str(), "26-12-31");
}

// In code page 866 the letter is 0xEF, above "z" at 0x7A; as a signed char it would be negative
// and sort below. UPPER changes the Latin letter and leaves the Cyrillic one as it is.
TEST(ExpandBytes, CompareAsUnsignedCodes) {
  MESHED r = sample_record();
  std::string line = "@COND(" + cp866("я") + ",>,z)";
  EXPECT_EQ(usetpl::EXTHANDLE(Text(line), r).str(), "TRUE");
  std::string upper = "@UPPER(" + cp866("д") + "a)";
  EXPECT_EQ(usetpl::EXTHANDLE(Text(upper), r).str(), cp866("д") + "A");
}

}  // namespace
}  // namespace norvo
