/*
 * Checks the text, field, number and path helpers, mostly through tables of inputs and exact
 * results that fix their behaviour at the edges. Results pass through S, which brings both string
 * types to one form for comparing. The target profile is shared by the whole program, so the tests
 * that switch it save the current target first and put it back at the end. One path test replaces
 * the environment for its own scope to choose the program directory.
 */
#include "helpers/myfunc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "unique_name.h"
#include "fault_env.h"
#include "helpers/qzstring.h"
#include "platform/platform.h"
#include "platform/profile.h"

using norvo::Text;
namespace mf = norvo::myfunc;

namespace {

std::string S(const Text& t) { return t.str(); }
// Lets the same call serve helpers that return std::string. It hands back its argument by
// reference, so the result of a temporary must be used within the same expression.
const std::string& S(const std::string& s) { return s; }

// Only blanks are trimmed, tabs stay. A text of blanks alone is not reduced to an empty one, so a
// caller cannot test for a blank line by trimming and comparing with "".
TEST(MyfuncTrim, AllBlankTextComesBackUnchanged) {
  struct Case { const char* in; const char* r; const char* l; } cases[] = {
      {"   ", "   ", "   "},
      {"", "", ""},
      {"  ab  ", "  ab", "ab  "},
      {"ab", "ab", "ab"},
      {"\tab\t", "\tab\t", "\tab\t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(mf::RTRIM(Text(c.in))), c.r) << "'" << c.in << "'";
    EXPECT_EQ(S(mf::LTRIM(Text(c.in))), c.l) << "'" << c.in << "'";
  }
}

// Fields count from 1; number 0 or one past the end gives an empty text, just as an empty field
// does. Blanks outside quotes are dropped even inside a word, so "x y" becomes "xy". Quotes
// protect blanks and commas, and an unclosed quote runs to the end of the line.
TEST(MyfuncFields, GetField) {
  struct Case { const char* s; int16_t n; const char* out; } cases[] = {
      {"a, \"b, c\" ,d", 1, "a"},
      {"a, \"b, c\" ,d", 2, "b, c"},
      {"a, \"b, c\" ,d", 3, "d"},
      {"a, \"b, c\" ,d", 4, ""},
      {"x y,z", 1, "xy"},
      {"x y,z", 2, "z"},
      {"a,b", 3, ""},
      {",x", 1, ""},
      {",x", 2, "x"},
      {"a,b", 0, ""},
      {"a,b,", 3, ""},
      {"\"unterminated, here", 1, "unterminated, here"},
      {"a\"\"b,c", 1, "ab"},
      {"", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(S(mf::GETFIELD(Text(c.s), c.n)), c.out) << c.s << " #" << c.n;
}

// The first blank ends the key, but a line that starts with a blank becomes all key with no value.
// In "KEY   " one of the three blanks separates and the other two remain as the value. A tab does
// not separate.
TEST(MyfuncFields, CfgSearch) {
  struct Case { const char* line; const char* key; const char* value; } cases[] = {
      {"KEY   value  x", "KEY", "value  x"},
      {"KEY value ", "KEY", "value "},
      {" KEY v", "KEY v", ""},
      {"KEY", "KEY", ""},
      {"KEY   ", "KEY", "  "},   // an all-blank rest stays as it is
      {"KEY\tx y", "KEY\tx", "y"},
      {"   ", "   ", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Old contents in both results show whether each is overwritten even when the line is empty.
    Text key("old"), value("old");
    mf::CFGSEARCH(Text(c.line), key, value);
    EXPECT_EQ(S(key), c.key) << "'" << c.line << "'";
    EXPECT_EQ(S(value), c.value) << "'" << c.line << "'";
  }
}

// Only the first match is replaced, and an absent or empty pattern changes nothing.
TEST(MyfuncFields, Change) {
  Text s("aXbXc");
  mf::CHANGE(s, Text("X"), Text("--"));
  EXPECT_EQ(S(s), "a--bXc");
  mf::CHANGE(s, Text("zz"), Text("y"));
  EXPECT_EQ(S(s), "a--bXc");
  mf::CHANGE(s, Text(""), Text("y"));
  EXPECT_EQ(S(s), "a--bXc");
  mf::CHANGE(s, Text("--"), Text(""));
  EXPECT_EQ(S(s), "abXc");
  // 250 letters and ten digits would make 260 characters; Text stops at 255, so five digits
  // survive, starting at position 251 counted from 1.
  Text big(std::string(250, 'a') + "X");
  mf::CHANGE(big, Text("X"), Text("0123456789"));
  EXPECT_EQ(big.size(), 255u);
  EXPECT_EQ(S(big.from(251)), "01234");
}

// The cut is at the first semicolon, quoted or not. Blanks before it go, unless nothing else is
// there; a line without a semicolon keeps its trailing blanks.
TEST(MyfuncFields, CutRemCutQMsgIdCut) {
  EXPECT_EQ(S(mf::CUTREM(Text("abc ; c"))), "abc");
  EXPECT_EQ(S(mf::CUTREM(Text(";x"))), "");
  EXPECT_EQ(S(mf::CUTREM(Text("abc  "))), "abc  ");
  EXPECT_EQ(S(mf::CUTREM(Text("\"a;b\""))), "\"a");
  EXPECT_EQ(S(mf::CUTREM(Text("  ;x"))), "  ");

  // Quotes come off only as a pair at both ends, so a single quote character stays and inner
  // quotes are kept.
  EXPECT_EQ(S(mf::CUTQ(Text("\""))), "\"");
  EXPECT_EQ(S(mf::CUTQ(Text("\"\""))), "");
  EXPECT_EQ(S(mf::CUTQ(Text("\"a\"b\""))), "a\"b");
  EXPECT_EQ(S(mf::CUTQ(Text("\"ab"))), "\"ab");

  // A leading "@" is no cut point, since nothing would remain before it.
  EXPECT_EQ(S(mf::MSGIDCUT(Text("1:2/3@net"))), "1:2/3");
  EXPECT_EQ(S(mf::MSGIDCUT(Text("@net"))), "@net");
  EXPECT_EQ(S(mf::MSGIDCUT(Text("1:2/3"))), "1:2/3");
}

TEST(MyfuncNumbers, NumStr) {
  // The lowest 16-bit value has no positive counterpart in 16 bits, so a conversion that negates
  // first would go wrong here.
  EXPECT_EQ(S(mf::NUMSTR(-32768)), "-32768");
  EXPECT_EQ(S(mf::NUMSTR(32767)), "32767");
  EXPECT_EQ(S(mf::NUMSTR(0)), "0");
}

TEST(MyfuncPlatform, ModeAndTagFollowTheProfile) {
  struct Case { norvo::Target t; const char* name; const char* tag; } cases[] = {
      {norvo::Target::Win32, "Win32", "WIN32  "},
      {norvo::Target::Dpmi32, "DOS Protected Mode 32 Bit", "DPMI 32"},
      {norvo::Target::Dpmi16, "DOS Protected Mode 16 Bit", "DPMI 16"},
  };
  // The checks below are of the EXPECT kind, which carry on after a failure, so the restoring call
  // is still reached.
  const norvo::Target own = norvo::profile().target;
  for (const auto& c : cases) {
    norvo::set_profile_for_tests(c.t);
    EXPECT_EQ(S(mf::GETMODE()), c.name);
    EXPECT_EQ(S(mf::GETSMODE()), c.tag);
    // Tags have a fixed width of seven; "WIN32" is filled up with two blanks.
    EXPECT_EQ(mf::GETSMODE().size(), 7u);
  }
  norvo::set_profile_for_tests(own);
}

TEST(MyfuncPaths, OnlyName) {
  EXPECT_EQ(S(mf::ONLYNAME("c:\\dir\\sub\\file.txt")), "file.txt");
  EXPECT_EQ(S(mf::ONLYNAME("dir/file")), "file");
  EXPECT_EQ(S(mf::ONLYNAME("name.ext")), "name.ext");
  EXPECT_EQ(S(mf::ONLYNAME("dir/")), "");
}

TEST(MyfuncPaths, GetNameIsBesideTheExecutable) {
  std::string exe = norvo::plat::exe_path();
  std::size_t cut = exe.find_last_of("\\/");
  ASSERT_NE(cut, std::string::npos);
  std::string dir = exe.substr(0, cut);
#ifdef _WIN32
  // On Windows GETNAME gives the directory in capitals, so the expected one is raised too, ASCII
  // letters only; the file name keeps its case.
  for (char& c : dir) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
#endif
  EXPECT_EQ(S(mf::GETNAME(" norvo.log")), dir + norvo::plat::path_sep() + "norvo.log");
  EXPECT_EQ(S(mf::GETNAME("norvo.ctl")), dir + norvo::plat::path_sep() + "norvo.ctl");
}

// A program directory of any length, and on POSIX in its own spelling: a
// sibling spelt in other letter cases is another directory.
TEST(MyfuncPaths, GetNameKeepsTheWholeProgramDirectory) {
  FaultEnv env;
  // Declared after env and therefore destroyed before it, so the replacement ends while env still
  // exists.
  norvo::plat::ScopedEnv use(env);
  const std::string sep(1, norvo::plat::path_sep());
  env.program_dir = sep + "x" + sep + "Ab";
#ifdef _WIN32
  EXPECT_EQ(mf::GETNAME("norvo.ctl"), "\\X\\AB\\norvo.ctl");
#else
  EXPECT_EQ(mf::GETNAME("norvo.ctl"), "/x/Ab/norvo.ctl");
#endif
  // Over 500 characters, far more than the 255 a Text can hold, so a directory passed through a
  // Text would come back cut.
  const std::string deep = sep + std::string(300, 'd') + sep + std::string(200, 'E');
  env.program_dir = deep + "  ";  // blanks before the separator go
  std::string want = deep;
#ifdef _WIN32
  for (char& c : want) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
#endif
  want += sep + "norvo.log";
  EXPECT_EQ(mf::GETNAME("  norvo.log"), want);
  env.exe_name.clear();
  env.program_dir = "norvo";  // no directory part: the name as given
  EXPECT_EQ(mf::GETNAME(" norvo.log"), " norvo.log");
}

TEST(MyfuncPaths, ShortNameUnchangedWhenThereIsNone) {
  const std::string missing = "no-such-dir-for-norvo/some long name.txt";
  EXPECT_EQ(mf::GETSHORTNAME(missing), missing);

  // The blanks and the length rule the name out as a short one, so a system that keeps aliases has
  // reason to make one. The suffix keeps parallel runs apart.
  std::filesystem::path p = std::filesystem::temp_directory_path() / ("norvo myfunc long name" + unique_suffix() + ".txt");
  { std::ofstream(p) << "x"; }
  const norvo::Target own = norvo::profile().target;
  norvo::set_profile_for_tests(norvo::Target::Dpmi16);
  // Under this target the long name comes back even though the file exists.
  EXPECT_EQ(mf::GETSHORTNAME(p.string()), p.string());
  norvo::set_profile_for_tests(own);
  // Where the system keeps an alias it names the same file; else unchanged.
  std::string sn = mf::GETSHORTNAME(p.string());
  EXPECT_TRUE(sn == p.string() || std::filesystem::equivalent(sn, p)) << sn;
  std::filesystem::remove(p);
}

}  // namespace
