// Header masks (fields, prefixes, wildcards, addresses, macros) and the
// CHANGE_IT line replacement.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp866.h"
#include "server/config.h"
#include "server/masks.h"

namespace norvo {
namespace {

// Table-driven tests of the mask engine: a row gives the input and the expected answer, and a
// parameterised test hands it to the comparison under test. Single fields and addresses are
// compared first, then whole comma-separated masks against a message, then macro expansion, prefix
// parsing and line replacement. The message builders return a fresh message per call, because a
// test can leave its lookup state in ELISTINF. Tests that follow the lookup read that field before
// and after matching.
struct FieldCase {
  const char* value;
  const char* pattern;
  bool want;
};

// Argument-dependent lookup finds this operator, so it has to stay in the namespace of FieldCase.
// gtest also uses it to print the parameter of a failing row.
std::ostream& operator<<(std::ostream& o, const FieldCase& c) {
  return o << "value «" << c.value << "» pattern «" << c.pattern << "»";
}

class CompareField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CompareField, Matches) {
  EXPECT_EQ(COMPAREFIELD(GetParam().value, GetParam().pattern), GetParam().want) << GetParam();
}

// No name generator is given, so rows are named by index and inserting one renumbers those after
// it. Text left empty by its prefixes differs from an empty pattern: "" matches "x", but "!"
// compares "x" with empty text, gets false and negates it to true. An empty substring is never
// found, so "~" fails for both values, while an empty prefix fits both.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareField,
    ::testing::Values(
        // wildcard and empty pattern
        FieldCase{"Anybody", "*Moderator", true}, FieldCase{"", "*", true}, FieldCase{"x", "", true},
        FieldCase{"abc", "a*", false},
        // whole-text equality, case counts
        FieldCase{"John", "John", true}, FieldCase{"John", "john", false}, FieldCase{"John x", "John", false},
        // case-blind
        FieldCase{"John", "^john", true}, FieldCase{"RE: charter", "~^re:", true},
        FieldCase{"Fwd: Re: x", "~^re:", true}, FieldCase{"Subject", "~^re:", false},
        // substring and negation
        FieldCase{"a test of it", "!~test", false}, FieldCase{"nothing here", "!~test", true},
        FieldCase{"a test", "~test", true},
        // prefix (the backquote); substring wins over prefix
        FieldCase{"Rules of area", "`Rules", true}, FieldCase{"The Rules", "`Rules", false},
        FieldCase{"The Rules", "`~Rules", true}, FieldCase{"Rules x", "!`Rules", false},
        FieldCase{"Ru", "`Rules", false},
        // prefixes in any order and number
        FieldCase{"JOHN", "^!john", false}, FieldCase{"JOHN", "!^john", false}, FieldCase{"x", "~~^^`x", true},
        // only prefix characters
        FieldCase{"x", "!", true}, FieldCase{"", "!", false}, FieldCase{"", "`", true}, FieldCase{"x", "`", true},
        FieldCase{"x", "~", false}, FieldCase{"", "~", false}));

// The table rows run as Table/CompareField, so this plain test with the same suite name does not
// clash with the fixture class.
TEST(CompareField, CaseBlindLeavesCyrillicExact) {
  const std::string low = cp866("привет"), up = cp866("ПРИВЕТ");
  EXPECT_FALSE(COMPAREFIELD(Text(up), Text("^" + low)));
  EXPECT_TRUE(COMPAREFIELD(Text(up), Text("^" + up)));
  // The Cyrillic bytes are equal and just the Latin tail differs in case, which shows that "^"
  // still folds Latin letters in a text that holds Cyrillic.
  EXPECT_TRUE(COMPAREFIELD(Text(up + "x"), Text("^" + up + "X")));
}

class CompareAddr : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CompareAddr, Matches) {
  EXPECT_EQ(COMPAREADDR(GetParam().value, GetParam().pattern), GetParam().want) << GetParam();
}

// Here "~" means any point: "~2:345/67" takes 2:345/67.8, and "!~2:345/67" therefore rejects
// 2:345/67.3. A short pattern borrows what it lacks, so "67" fits both 2:345/67 and 3:100/67, but
// not 2:345/67.1, whose point is not 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareAddr,
    ::testing::Values(
        FieldCase{"2:345/67", "*", true}, FieldCase{"2:345/67", "", true},
        // a star with more text is no wildcard here
        FieldCase{"2:345/67", "*2:345", false},
        FieldCase{"2:345/67", "2:345/67", true}, FieldCase{"2:345/67.8", "2:345/67", false},
        FieldCase{"2:345/67", "~2:345/67", true}, FieldCase{"2:345/67.8", "~2:345/67", true},
        FieldCase{"2:345/68.8", "~2:345/67", false},
        // parts left out come from the sender's address; the point is 0
        FieldCase{"2:345/67", "67", true}, FieldCase{"3:100/67", "67", true}, FieldCase{"2:345/67.1", "67", false},
        FieldCase{"2:345/68", "67", false}, FieldCase{"2:345/67", "345/67", true},
        FieldCase{"2:346/67", "345/67", false}, FieldCase{"2:345/67.5", ".5", true},
        // negation; prefix and case-blind flags do nothing
        FieldCase{"2:345/67", "!2:345/67", false}, FieldCase{"2:345/68", "!2:345/67", true},
        FieldCase{"2:345/67.3", "!~2:345/67", false}, FieldCase{"2:345/67", "^`2:345/67", true},
        // domains are ignored
        FieldCase{"2:345/67@fidonet", "2:345/67", true}));

// --------------------------------------------------------------- TESTMASK

MESHED message() {
  MESHED m;
  m.FROMNAME = "John Smith";
  m.TONAME = "All";
  // The subject contains the area tag without being equal to it, so "*,*,~{AREA}" matches and
  // "*,*,{AREA}" does not.
  m.SUBJECT = "Rules of SU.GENERAL";
  m.AREATAG = "SU.GENERAL";
  m.FROMADDR = "2:5020/1";
  return m;
}

MESHED listed() {
  MESHED m = message();
  // With 2 the ECHOLIST entry below is used as it stands. The configurations in these tests name
  // no echo lists, so a real lookup would find nothing.
  m.ELISTINF = 2;
  m.ECHOLIST.ELTAG = "SU.GENERAL";
  // Moderator name and address equal the sender's, which is what lets {##MNAME} and {##MADDR}
  // match this message.
  m.ECHOLIST.ELMODER = "John Smith";
  m.ECHOLIST.ELADDR = "2:5020/1";
  return m;
}

struct MaskCase {
  // Becomes part of the gtest name, so it must be unique in the table and made of letters and
  // digits.
  const char* name;
  const char* mask;
  bool is_listed;  // the area's entry was looked up already (ELISTINF 2)
  bool want;
};

class TestMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(TestMask, Matches) {
  CFGTYPE cfg;  // no echo lists: a lookup finds nothing
  // A copy per row, not a shared constant: matching may store a lookup result in the message.
  MESHED m = GetParam().is_listed ? listed() : message();
  EXPECT_EQ(TESTMASK(cfg, GetParam().mask, m), GetParam().want) << GetParam().mask;
}

// Fields run sender, addressee, subject, area, address, and those left out match anything. Blanks
// outside quotes are dropped, so the unquoted John Smith no longer equals the sender's name. In
// NegatedModerator the macro becomes the sender's own name, and "!" turns that match into false.
INSTANTIATE_TEST_SUITE_P(
    Table, TestMask,
    ::testing::Values(
        MaskCase{"AllStars", "*,*,*,*,*", false, true}, MaskCase{"Empty", "", false, true},
        MaskCase{"FewerFields", "\"John Smith\"", false, true}, MaskCase{"SenderDiffers", "Jane", false, false},
        MaskCase{"Quoted", "\"John Smith\",All", false, true}, MaskCase{"UnquotedBlanksDropped", "John Smith,All", false, false},
        MaskCase{"ToField", "*,~^al", false, true}, MaskCase{"SubjectField", "*,*,`Rules", false, true},
        MaskCase{"AreaField", "*,*,*,^su.general", false, true}, MaskCase{"AreaDiffers", "*,*,*,RU.TEST", false, false},
        MaskCase{"AddrField", "*,*,*,*,2:5020/1", false, true}, MaskCase{"AddrDiffers", "*,*,*,*,2:5020/2", false, false},
        MaskCase{"AddrNegated", "*,*,*,*,!2:5020/2", false, true},
        MaskCase{"AreaMacro", "*,*,~{AREA}", false, true}, MaskCase{"AreaMacroExact", "*,*,{AREA}", false, false},
        MaskCase{"ListedTag", "*,*,~{##AREA}", true, true}, MaskCase{"ListedModerator", "{##MNAME}", true, true},
        MaskCase{"ListedModeratorAddr", "*,*,*,*,{##MADDR}", true, true},
        MaskCase{"NotListedStaysLiteral", "{##MNAME}", false, false},
        MaskCase{"NegatedModerator", "!{##MNAME}", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Masks are split once and kept: more masks than are kept, tested in turn,
// and one mask changed in place, each still give their own fields.
TEST(TestMaskKept, ManyMasksAndAChangedMaskGiveTheirOwnFields) {
  CFGTYPE cfg;
  MESHED m = message();
  m.SUBJECT = "S5";
  // Repeating the twelve masks brings each one back after eleven others, so fields kept from
  // another mask would show up as a wrong answer for some i.
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(TESTMASK(cfg, Text("*,*,S" + std::to_string(i)), m), i == 5) << i;
  Text mask("*,*,S5");
  EXPECT_TRUE(TESTMASK(cfg, mask, m));
  // Same object and same length, one character changed: a kept split recognised by either of those
  // alone would still answer true.
  mask.set(5, '6');
  EXPECT_FALSE(TESTMASK(cfg, mask, m));
  mask = "*,*,~S";
  EXPECT_TRUE(TESTMASK(cfg, mask, m));
}

TEST(TestMaskMacros, AreaTagFillsSubjectField) {
  CFGTYPE cfg;
  MESHED m = message();
  m.SUBJECT = "SU.GENERAL";
  // The macro expands to AREATAG, which now equals the whole subject, so no "~" is needed.
  EXPECT_TRUE(TESTMASK(cfg, "*,*,{AREA}", m));
  EXPECT_EQ(m.ELISTINF, 0);  // "{AREA}" needs no lookup
}

TEST(TestMaskMacros, LookupRunsOnceAndOnlyWhenReached) {
  CFGTYPE cfg;
  MESHED m = message();
  // The first field fails: the macro of the second is never expanded.
  EXPECT_FALSE(TESTMASK(cfg, "Nobody,{##MNAME}", m));
  EXPECT_EQ(m.ELISTINF, 0);
  // Not listed: the lookup result is kept, the literal text is compared.
  EXPECT_FALSE(TESTMASK(cfg, "{##MNAME}", m));
  // 1 records a lookup that found nothing, as opposed to 0 for none made yet.
  EXPECT_EQ(m.ELISTINF, 1);
  // With the sender renamed to the macro's own text, a match proves that the unexpanded macro is
  // compared literally.
  m.FROMNAME = "{##MNAME}";
  EXPECT_TRUE(TESTMASK(cfg, "{##MNAME}", m));
  // An entry looked up before is used as it is.
  MESHED l = listed();
  // The mask now expands to a name other than John Smith, so the match fails on the stored entry.
  l.ECHOLIST.ELMODER = "Other Name";
  EXPECT_FALSE(TESTMASK(cfg, "{##MNAME}", l));
  EXPECT_EQ(l.ELISTINF, 2);
}

TEST(TestMaskMacros, FirstOccurrenceOnlyAndEmptyFieldsStay) {
  CFGTYPE cfg;
  MESHED m = listed();
  EXPECT_EQ(testmask::CHMACRO(cfg, "{AREA}-{AREA}", m), "SU.GENERAL-{AREA}");
  EXPECT_EQ(testmask::CHMACRO(cfg, "{##AREA}{##AREA}", m), "SU.GENERAL{##AREA}");
  // An empty entry field leaves its macro in the text, yet does not stop the next macro from being
  // expanded.
  m.ECHOLIST.ELMODER.clear();
  EXPECT_EQ(testmask::CHMACRO(cfg, "{##MNAME}/{##MADDR}", m), "{##MNAME}/2:5020/1");
}

TEST(GetAdvChar, TakesPrefixesOffTheFront) {
  // The last "!" follows ordinary text and must survive, since prefixes are taken from the front
  // only.
  Text p = "^!`~x!";
  AdvFlags f;
  GETADVCHAR(p, f);
  EXPECT_EQ(p, "x!");
  EXPECT_TRUE(f[kAdvNegate] && f[kAdvSubstr] && f[kAdvPrefix] && f[kAdvCaseBlind]);
  p = "abc";
  // The flags still hold the four set above, so this call has to clear them as well as set new
  // ones.
  GETADVCHAR(p, f);
  EXPECT_EQ(p, "abc");
  EXPECT_FALSE(f[kAdvNegate] || f[kAdvSubstr] || f[kAdvPrefix] || f[kAdvCaseBlind]);
  p = "~";
  GETADVCHAR(p, f);
  EXPECT_EQ(p, "");
  EXPECT_TRUE(f[kAdvSubstr]);
  EXPECT_FALSE(f[kAdvNegate]);
}

// ------------------------------------------------------------- CHANGELINE

struct LineCase {
  const char* name;
  // Pattern and replacement, separated by a comma. A std::string because some rows are built at
  // run time from cp866 text or repeated characters.
  std::string entry;
  std::string line;
  std::string want;
};

class ChangeLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ChangeLine, Replaces) {
  Text line(GetParam().line);
  // The line is edited in place, and one that does not match must come back unchanged.
  CHANGELINE(Text(GetParam().entry), line);
  EXPECT_EQ(line.str(), GetParam().want);
}

// Built by count and character, because a std::string made from the literal "\0" would be empty.
const std::string kNulLine(1, '\0');

// A line that ends up empty is returned as one NUL byte. Unlike in a field mask, an empty pattern
// fits just the empty line: "," keeps "x". In CutAt255 the 90 new characters and 200 old ones make
// 290, and the cut at 255 leaves 165 of the old.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangeLine,
    ::testing::Values(
        LineCase{"FirstOccurrence", "~foo,bar", "a foo b foo", "a bar b foo"},
        LineCase{"NegateReplacesWholeLine", "!~foo,bar", "a foo b foo", "bar"},
        LineCase{"PrefixCaseBlindKeepsRest", "`^hello,Bye", "HELLO world", "Bye world"},
        LineCase{"CaseBlindKeepsCase", "~^FOO,bar", "a Foo b", "a bar b"},
        LineCase{"DeleteWord", "~spam,", "eat spam now", "eat  now"},
        LineCase{"EmptiedLineIsNul", "~spam,", "spam", kNulLine},
        LineCase{"EmptyLinesRemoved", ",", "", kNulLine}, LineCase{"NonEmptyKept", ",", "x", "x"},
        LineCase{"WholeLineEquality", "foo,bar", "foo", "bar"}, LineCase{"EqualityFails", "foo,bar", "foo x", "foo x"},
        LineCase{"PrefixFails", "`foo,bar", "a foo", "a foo"},
        LineCase{"NotFound", "~nothere,bar", "line", "line"},
        LineCase{"EmptySubstringFindsNothing", "~,bar", "line", "line"},
        LineCase{"QuotedReplacement", "~x,\"a, b\"", "x", "a, b"},
        LineCase{"NegatePrefix", "!`a,whole", "abc", "whole"},
        LineCase{"ExtraFieldsIgnored", "~a,b,c", "a", "b"},
        LineCase{"CyrillicNotCaseBlind", "~^" + cp866("привет") + ",X", cp866("ПРИВЕТ"), cp866("ПРИВЕТ")},
        LineCase{"CutAt255", "~x,\"" + std::string(90, 'r') + "\"", "x" + std::string(200, 'y'),
                 std::string(90, 'r') + std::string(165, 'y')}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvo
