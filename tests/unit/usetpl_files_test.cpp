// The file functions of the template language, and the guard that keeps
// message fields from acting as paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "unique_name.h"
#include "template/usetpl.h"

namespace fs = std::filesystem;

namespace norvo {
namespace {

// Works in <tmp>/a/b, with the file <tmp>/x.txt holding "abc".
class TplFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("norvo-usetpl-") + info->test_suite_name() + "-" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    root_ = fs::temp_directory_path() / (name + unique_suffix());
    fs::remove_all(root_);
    fs::create_directories(root_ / "a" / "b");
    put(root_ / "x.txt", "abc");
    fs::current_path(root_ / "a" / "b");
  }
  void TearDown() override {
    fs::current_path(old_);
    std::error_code ec;
    fs::permissions(root_ / "a" / "b" / "ro.txt", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  static void put(const fs::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary);
    f << data;
  }
  static std::string get(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  Text run(const char* line) { return usetpl::EXTHANDLE(line, rec_); }

  fs::path old_, root_;
  MESHED rec_;
};

TEST_F(TplFiles, WriteAppendsOneLineAndCreatesAMissingFile) {
  EXPECT_EQ(run("@WRITE(out.txt,hello)").str(), "");
  EXPECT_EQ(run("[@WRITE(out.txt,second,ignored)]").str(), "[]");
  EXPECT_EQ(get("out.txt"), "hello\r\nsecond\r\n");
}

TEST_F(TplFiles, WriteDropsLineBreaksFromTheLine) {
  rec_.SUBJECT = Text(std::string("one\r\ntwo\0three\rfour\n", 20));
  run("@WRITE(out.txt,@SUBJECT)");
  EXPECT_EQ(get("out.txt"), std::string("onetwothreefour\r\n"));
}

TEST_F(TplFiles, WriteLeavesAFileItCannotAppendTo) {
  put("ro.txt", "keep\r\n");
  fs::permissions("ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  {
    std::ofstream probe("ro.txt", std::ios::app);
    if (probe.is_open()) GTEST_SKIP() << "permissions do not stop writes here";
  }
  run("@WRITE(ro.txt,new)");
  EXPECT_EQ(get("ro.txt"), "keep\r\n");
}

TEST_F(TplFiles, KillFileErases) {
  put("k.txt", "z");
  EXPECT_EQ(run("@KILLFILE(k.txt)").str(), "");
  EXPECT_FALSE(fs::exists("k.txt"));
  EXPECT_EQ(run("@KILLFILE(missing.txt)").str(), "");
}

TEST_F(TplFiles, CopyFileCopiesAndLeavesAFileCopiedOntoItself) {
  EXPECT_EQ(run("@COPYFILE(../../x.txt,c.txt)").str(), "");
  EXPECT_EQ(get("c.txt"), "abc");
  run("@COPYFILE(c.txt,c.txt)");
  EXPECT_EQ(get("c.txt"), "abc");
  run("@COPYFILE(c.txt,C.TXT)");
  EXPECT_EQ(get("c.txt"), "abc");
  run("@COPYFILE(c.txt,)@COPYFILE(,c.txt)");
  EXPECT_EQ(get("c.txt"), "abc");
}

TEST_F(TplFiles, CrcExistAndShortName) {
  EXPECT_EQ(run("@CRC32F(../../x.txt)").str(), "352441C2");
  EXPECT_EQ(run("@CRC32F(none.txt)").str(), "00000000");
  EXPECT_EQ(run("@FLEXIST(../../x.txt)").str(), "TRUE");
  EXPECT_EQ(run("@FLEXIST(none.txt)").str(), "FALSE");
  EXPECT_EQ(run("@FLEXIST(..)").str(), "FALSE");
  EXPECT_EQ(run("@GETSHORT(none/such.txt)").str(), "none/such.txt");
}

TEST_F(TplFiles, FileFunctionsRunLeftToRightInnerFirst) {
  // The inner WRITE runs before the outer FLEXIST looks.
  EXPECT_EQ(run("@FLEXIST(n.txt@WRITE(n.txt,x))").str(), "TRUE");
  EXPECT_EQ(run("@KILLFILE(n.txt)@FLEXIST(n.txt)").str(), "FALSE");
}

TEST_F(TplFiles, MessageTextThatLooksLikeAFunctionStaysText) {
  put("victim.txt", "v");
  rec_.SUBJECT = "@KILLFILE(victim.txt)";
  EXPECT_EQ(run("Subject: @SUBJECT").str(), "Subject: @KILLFILE(victim.txt)");
  EXPECT_TRUE(fs::exists("victim.txt"));
}

// Network fields that would leave the directory, name a device or several
// files are refused by every file function; the same path written in the
// template, or coming from the echo list, works.
struct GuardCase {
  const char* tag;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.tag; }

class TplGuard : public TplFiles, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(TplGuard, RefusesNetworkPaths) {
  rec_.AREATAG = GetParam().tag;
  rec_.FROMNAME = GetParam().tag;
  EXPECT_EQ(run("@FLEXIST(@AREATAG)").str(), "FALSE");
  EXPECT_EQ(run("@FLEXIST(@LOWER(@FROMNAME))").str(), "FALSE");
  EXPECT_EQ(run("@SETVAR(1,@AREATAG)@FLEXIST(@GETVAR(1))").str(), "FALSE");
  EXPECT_EQ(run("@FLEXIST(@SUBSTR(@AREATAG,1,80))").str(), "FALSE");
  EXPECT_EQ(run("@CRC32F(@AREATAG)").str(), "00000000");
  EXPECT_EQ(run("@GETSHORT(@AREATAG)").str(), "");
  run("@KILLFILE(@AREATAG)");
  run("@WRITE(@AREATAG,added)");
  run("@COPYFILE(@AREATAG,copy.txt)");
  EXPECT_EQ(get(root_ / "x.txt"), "abc");
  EXPECT_FALSE(fs::exists("copy.txt"));
}

INSTANTIATE_TEST_SUITE_P(Tags, TplGuard,
                         ::testing::Values(GuardCase{"..\\..\\x.txt"}, GuardCase{"../../x.txt"},
                                           GuardCase{"..\\../x.txt"}));

TEST_F(TplFiles, GuardKeepsTheCopyTargetToo) {
  rec_.AREATAG = "../y.txt";
  run("@COPYFILE(../../x.txt,@AREATAG)");
  EXPECT_FALSE(fs::exists(root_ / "a" / "y.txt"));
  rec_.FILENAME = "y.txt";  // the program's own name for the charter file
  run("@COPYFILE(../../x.txt,../@FILENAME)");
  EXPECT_EQ(get(root_ / "a" / "y.txt"), "abc");
}

// The charter name is made from a network tag in the main mode: its bytes
// are guarded as the tag's; in the file echo it comes from the echo list.
TEST_F(TplFiles, GuardTracksTheCharterNameOfANetworkTag) {
  put(root_ / "a" / "y.txt", "y");
  rec_.FILENAME = "..";
  run("@WRITE(@FILENAME/y.txt,added)");
  run("@KILLFILE(@FILENAME/y.txt)");
  run("@COPYFILE(../../x.txt,@FILENAME/y.txt)");
  EXPECT_EQ(run("@FLEXIST(@FILENAME/y.txt)").str(), "FALSE");
  EXPECT_EQ(get(root_ / "a" / "y.txt"), "y");
  rec_.FECHO = 1;
  EXPECT_EQ(run("@FLEXIST(@FILENAME/y.txt)").str(), "TRUE");
}

TEST_F(TplFiles, GuardRefusesDevicesWildcardsDrivesAndControlBytes) {
  put("a1.txt", "1");
  const char* bad[] = {"NUL", "con.txt", "COM1", "lpt9.log", "clock$", "aux .txt", "a*.txt", "a?.txt",
                       "c:a1.txt", "a1.txt\x01", "..", "x/."};
  for (const char* tag : bad) {
    rec_.AREATAG = tag;
    EXPECT_EQ(run("@FLEXIST(@AREATAG)").str(), "FALSE") << tag;
    EXPECT_EQ(run("@CRC32F(@AREATAG)").str(), "00000000") << tag;
  }
  // A literal part that is a device name, joined to network bytes.
  rec_.AREATAG = "1";
  EXPECT_EQ(run("@FLEXIST(COM@AREATAG)").str(), "FALSE");
}

TEST_F(TplFiles, GuardLetsHarmlessNetworkNamesAndLiteralPathsThrough) {
  rec_.AREATAG = "x.txt";
  EXPECT_EQ(run("@FLEXIST(../../@AREATAG)").str(), "TRUE");
  EXPECT_EQ(run("@CRC32F(../../@UPPER(@AREATAG))").str(), "352441C2");
  rec_.AREATAG = "COM10";
  EXPECT_EQ(run("@FLEXIST(@AREATAG)").str(), "FALSE");  // simply missing
  put("COM10", "q");
  EXPECT_EQ(run("@FLEXIST(@AREATAG)").str(), "TRUE");
  rec_.ECHOLIST.ELNORVO = "../../x.txt";  // the sysop's echo list
  EXPECT_EQ(run("@FLEXIST(@ELNORVO)").str(), "TRUE");
  rec_.AREATAG = "SU.GENERAL";
  run("@WRITE(@AREATAG.log,line)");
  EXPECT_EQ(get("SU.GENERAL.log"), "line\r\n");
  // The text itself is not changed by the guard.
  rec_.AREATAG = "../../x.txt";
  EXPECT_EQ(run("@AREATAG").str(), "../../x.txt");
}

}  // namespace
}  // namespace norvo
