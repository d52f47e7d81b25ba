// Charter file names of the four naming types and the occupancy test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/cp866.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "server/config.h"
#include "server/naming.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;

// The name becomes the suffix of the generated test name, so it has to be unique in the table and
// made of letters, digits or underscores. The tag and the wanted name are std::string because some
// rows build them at run time with cp866().
struct NameCase {
  const char* name;
  uint16_t type;
  std::string tag;
  std::string want;
};

class FileName : public ::testing::TestWithParam<NameCase> {};

// The rows leave the profile alone and vary only the tag and the name type. The plain TESTs below
// share the suite name but not this fixture, so GetParam() is not available in them.
TEST_P(FileName, GivesTheCharterName) {
  CFGTYPE cfg;
  cfg.NORVO_EXTENSION = ".NRV";
  cfg.NRV_NAME_TYPE = GetParam().type;
  EXPECT_EQ(FILENAME(cfg, Text(GetParam().tag)).str(), GetParam().want) << "tag «" << GetParam().tag << "»";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileName,
    ::testing::Values(
        // 8-character names
        NameCase{"Short", 0, "SU.GENERAL", "SUGENERA.NRV"}, NameCase{"ShortLower", 0, "su.general", "SUGENERA.NRV"},
        NameCase{"TieNearestStart", 0, "RU.FIDONET.NEWS", "RUFIDNEW.NRV"},
        NameCase{"ManyParts", 0, "TOO.LONG.TAG.NAME.HERE", "TLTANAHE.NRV"},
        NameCase{"DotRuns", 0, ".ABC..DE.", "ABCDE.NRV"}, NameCase{"BadChars", 0, "X,Y Z", "XYZ.NRV"},
        NameCase{"TooShort", 0, "A.B", "???"}, NameCase{"OnlyBad", 0, "..,.: *?", "???"},
        NameCase{"Empty", 0, "", "???"}, NameCase{"OtherTypeValue", 7, "SU.GENERAL", "SUGENERA.NRV"},
        NameCase{"CyrillicKept", 0, cp866("ру.тест"), cp866("рутест") + ".NRV"},
        // more than ten dot-parts: the tenth takes the rest, its dots removed
        NameCase{"ElevenParts", 0, "A.,.,.,.,.,.,.,.,.B.C", "ABC.NRV"},
        NameCase{"TwelveParts", 0, "A.B.C.D.E.F.G.H.I.J.K.L", "CDEFGHIJ.NRV"},
        // long names
        NameCase{"Long", 2, "su.general", "SU.GENERAL.NRV"}, NameCase{"LongBadChars", 2, "a:b/c", "ABC.NRV"},
        NameCase{"LongOnlyBad", 2, "\\/:*?\"<>|", "???"}, NameCase{"LongDotLed", 2, ".hidden", "???"},
        NameCase{"LongDotLedAfterBad", 2, "/.x", "???"}, NameCase{"LongInnerDots", 2, "a..b", "A..B.NRV"}, NameCase{"LongTrailingBlanks", 2, "a b  ", "A B.NRV"},
        // CRC names: the tag upper-cased, not trimmed
        NameCase{"Crc", 1, "abc", "A3830348.NRV"}, NameCase{"CrcUpper", 1, "ABC", "A3830348.NRV"},
        NameCase{"CrcTag", 1, "su.general", "0990364E.NRV"}, NameCase{"CrcBlank", 1, "ABC ", "91C885E4.NRV"},
        NameCase{"Register", 3, "abc", "5C7CFCB7.NRV"}, NameCase{"RegisterTag", 3, "SU.GENERAL", "F66FC9B1.NRV"},
        // device names give no charter name under any type
        NameCase{"DevCon", 0, "CON", "???"}, NameCase{"DevNulParts", 0, "N.U.L", "???"},
        NameCase{"DevCom1", 0, "com1", "???"}, NameCase{"DevLpt9", 0, "lpt.9", "???"},
        NameCase{"DevClock", 0, "clock$", "???"}, NameCase{"Com0IsFile", 0, "COM0", "COM0.NRV"},
        NameCase{"ConsoleIsFile", 0, "CONSOLE", "CONSOLE.NRV"}, NameCase{"DevLongCon", 2, "con", "???"},
        NameCase{"DevLongBlank", 2, "aux .x", "???"}, NameCase{"DevLongPrn", 2, "Prn.Area", "???"},
        NameCase{"LongNotDevice", 2, "prnx", "PRNX.NRV"}),
    [](const auto& info) { return std::string(info.param.name); });

// The name type is left at its default here, which has to give the short form for the first three
// checks to hold.
TEST(FileName, ExtensionIsAppendedAsConfigured) {
  CFGTYPE cfg;
  cfg.NORVO_EXTENSION = ".TXT";
  EXPECT_EQ(FILENAME(cfg, "SU.GENERAL"), "SUGENERA.TXT");
  cfg.NORVO_EXTENSION.clear();
  EXPECT_EQ(FILENAME(cfg, "SU.GENERAL"), "SUGENERA");
  // The device check does not depend on an extension being there.
  EXPECT_EQ(FILENAME(cfg, "nul"), "???");
  // Without an extension a long name could be "..", "." or empty: none is a
  // charter name.
  cfg.NRV_NAME_TYPE = 2;
  EXPECT_EQ(FILENAME(cfg, ".."), "???");
  EXPECT_EQ(FILENAME(cfg, "."), "???");
  // Both colons are dropped as bad characters, which leaves an empty name.
  EXPECT_EQ(FILENAME(cfg, "::"), "???");
  // Trailing dots stay when something other than a dot leads the name.
  EXPECT_EQ(FILENAME(cfg, "a.."), "A..");
}

TEST(FileName, SixteenBitBuildHasNoLongNames) {
  CFGTYPE cfg;
  cfg.NORVO_EXTENSION = ".NRV";
  cfg.NRV_NAME_TYPE = 2;
  // The profile is global to the process. It is put back before anything is checked, since tests
  // that run later in the same process, such as the long-name rows, expect Win32.
  set_profile_for_tests(Target::Dpmi16);
  // Type 2 falls back to the 8-character form under this profile, while type 3 below gives the
  // same value as in the table.
  const Text got = FILENAME(cfg, "su.general");
  cfg.NRV_NAME_TYPE = 3;
  const Text crc = FILENAME(cfg, "SU.GENERAL");
  set_profile_for_tests(Target::Win32);
  EXPECT_EQ(got, "SUGENERA.NRV");
  EXPECT_EQ(crc, "F66FC9B1.NRV");
  // This shows that the profile is really back: the same tag and type give the long name again.
  cfg.NRV_NAME_TYPE = 2;
  EXPECT_EQ(FILENAME(cfg, "su.general"), "SU.GENERAL.NRV");
}

// Blanks between the base and the dot are ignored ("NUL  .NRV"), but a leading blank makes another
// name (" CON"). COM and LPT need exactly one digit, so neither "COM" nor "COM10" counts.
TEST(DeviceName, BaseBeforeFirstDotAnyCase) {
  for (const char* n : {"CON", "con.nrv", "Aux.X.Y", "NUL  .NRV", "COM9", "lpt1.txt", "CLOCK$.NRV", "prn"})
    EXPECT_TRUE(filename::is_device_name(n)) << n;
  for (const char* n : {"CONX", "COM10.NRV", "LPT", "COM", " CON", "XNUL", ".NRV", "", "???"})
    EXPECT_FALSE(filename::is_device_name(n)) << n;
}

// ---------------------------------------------------------------- TESTNAME

struct OccupyCase {
  const char* name;
  const char* file;   // the file on disk, or nullptr for none
  const char* bytes;  // its contents
  const char* tag;
  // The text that introduces the tag on the first line of a charter file.
  const char* ident;
  const char* want;  // "new", "own" or "busy"
};

// A charter directory of its own for each test.
class Occupancy : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The executable's path keeps two builds that run at once out of each other's directory, and
    // the suite and test names do the same for tests run in parallel.
    const std::string id = plat::exe_path() + info->test_suite_name() + info->name();
    // Names of parameterised tests contain slashes, which would make nested directories; the hash
    // turns the whole identity into one plain path part.
    dir_ = fs::temp_directory_path() / ("nrv-naming-" + std::to_string(std::hash<std::string>{}(id)));
    // A run that was killed never reached TearDown, so leftovers are cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(const char* name, const char* bytes) {
    // Binary mode keeps the CR LF pairs of the rows as written on every platform.
    std::ofstream f(dir_ / name, std::ios::binary);
    f << bytes;
  }
  // Runs TESTNAME on SUGENERA.NRV; "new", "own" or "busy", and the console
  // text with the CR of each line end left out (a text-mode stream adds its
  // own).
  std::string run(const char* tag, const char* ident, std::string& console) {
    // These start values read as "busy", so "new" and "own" can only come from values that
    // TESTNAME stored.
    bool isnew = false, busy = true;
    ::testing::internal::CaptureStderr();
    // TESTNAME takes the ident before the tag, the reverse of run().
    TESTNAME("SUGENERA.NRV", Text(dir_.string() + "/"), ident, tag, isnew, busy);
    // Console text still held in a buffer has to reach stderr before the capture ends, or it would
    // be missing from the result.
    norvo::plat::con_flush();
    console = ::testing::internal::GetCapturedStderr();
    std::erase(console, '\r');
    if (isnew && !busy) return "new";
    if (!isnew && !busy) return "own";
    if (!isnew && busy) return "busy";
    // No row wants this value, so a file reported as both new and busy fails its test.
    return "both";
  }
  fs::path dir_;
};

// Occupancy already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class TestName : public Occupancy, public ::testing::WithParamInterface<OccupyCase> {};

TEST_P(TestName, TellsFreeOwnAndForeignFiles) {
  const OccupyCase& c = GetParam();
  if (c.file) put(c.file, c.bytes);
  std::string console;
  EXPECT_EQ(run(c.tag, c.ident, console), c.want);
  // A busy file is expected to log a line, which has its own test below; the other two outcomes
  // have to stay silent.
  if (std::string(c.want) != "busy") {
    EXPECT_EQ(console, "");
  }
}

// The rows fit a check of the first line alone: NotACharter has the right tag on its second line
// and still counts as new. Only the file's side of the ident is upper-cased, so "area:" in the
// file matches "AREA:", but an ident given as "area:" matches nothing. Tags are trimmed on both
// sides and compared with their case, which makes su.general against SU.GENERAL busy.
INSTANTIATE_TEST_SUITE_P(
    Table, TestName,
    ::testing::Values(
        OccupyCase{"Missing", nullptr, "", "SU.GENERAL", "AREA:", "new"},
        OccupyCase{"Own", "SUGENERA.NRV", "AREA:SU.GENERAL\r\nrules\r\n", "SU.GENERAL", "AREA:", "own"},
        OccupyCase{"StoredTagBlanks", "SUGENERA.NRV", "AREA: SU.GENERAL \r\n", "SU.GENERAL", "AREA:", "own"},
        OccupyCase{"MessageTagBlanks", "SUGENERA.NRV", "AREA: SU.GENERAL\r\n", " SU.GENERAL ", "AREA:", "own"},
        OccupyCase{"IdentCaseBlind", "SUGENERA.NRV", "area:SU.GENERAL\r\n", "SU.GENERAL", "AREA:", "own"},
        OccupyCase{"LowerIdentNeverMatches", "SUGENERA.NRV", "area:SU.GENERAL\r\n", "SU.GENERAL", "area:", "new"},
        OccupyCase{"NameInOtherCase", "sugenera.nrv", "AREA:SU.GENERAL\r\n", "SU.GENERAL", "AREA:", "own"},
        OccupyCase{"TagCaseCounts", "SUGENERA.NRV", "AREA: SU.GENERAL \r\n", "su.general", "AREA:", "busy"},
        OccupyCase{"Foreign", "SUGENERA.NRV", "AREA:SU.GENERALITY\r\n", "SU.GENERAL", "AREA:", "busy"},
        OccupyCase{"NotACharter", "SUGENERA.NRV", "Just text\r\nAREA:SU.GENERAL\r\n", "SU.GENERAL", "AREA:", "new"},
        OccupyCase{"EmptyFile", "SUGENERA.NRV", "", "SU.GENERAL", "AREA:", "new"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Occupancy, ForeignCharterIsLoggedWithBothTags) {
  put("SUGENERA.NRV", "AREA: SU.GENERAL \r\n");
  std::string console;
  EXPECT_EQ(run("su.general", "AREA:", console), "busy");
  // The message's tag comes first and the stored one second, trimmed of the blanks around it in
  // the file.
  EXPECT_EQ(console, cp866("Файл SUGENERA.NRV от su.general занят SU.GENERAL областью.") + "\n");
}

}  // namespace
}  // namespace norvo
