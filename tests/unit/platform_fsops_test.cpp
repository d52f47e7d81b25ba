// The platform's name-level services: case-blind resolution, rename
// without replace, the directory-search snapshot and DOS wildcards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scratch_dir.h"

using namespace norvo;
namespace fs = std::filesystem;

namespace {

using FsOps = ScratchDir;

// Runs the platform's file-name services against a table of masks and against real files in a
// scratch directory. Each FsOps test lays out its files with put, calls the service with names in
// the same or another case, then checks both the returned code and what is left on disk. The codes
// tell failures apart: 2 for a missing file, 3 for a missing directory, 5 for a refused access and
// 18 for a search without a match. Searches are also used to read back the spelling a name really
// has on disk.
struct WildCase {
  const char* mask;
  const char* name;
  bool match;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// WildCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const WildCase& c, std::ostream* os) { *os << c.mask << " ~ " << c.name; }

class Wildcards : public ::testing::TestWithParam<WildCase> {};

TEST_P(Wildcards, Match) {
  const WildCase& c = GetParam();
  EXPECT_EQ(plat::wildcard_match(c.mask, c.name), c.match) << c.mask << " ~ " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Wildcards,
    ::testing::Values(WildCase{"*.*", "README", true}, WildCase{"*.*", "a.b.c", true},
                      WildCase{"*", "a.b", true}, WildCase{"*.MSG", "12.msg", true},
                      WildCase{"*.msg", "12.msgx", false}, WildCase{"*.msg", "12.msg.bak", false},
                      WildCase{"*.MSG", "a.b.msg", true}, WildCase{"?.msg", "1.msg", true},
                      WildCase{"?.msg", "12.msg", false}, WildCase{"*.", "abc", true},
                      WildCase{"*.", "a.b", false}, WildCase{"FOO?????.???", "FOO.TXT", true},
                      WildCase{"FOO?????.???", "FOOBAR.TX", true}, WildCase{"FOO?.TXT", "FOOXY.TXT", false},
                      WildCase{"*.PKT", "27ab0f01.pkt", true}, WildCase{"Files.BBS", "files.bbs", true},
                      WildCase{"abc.*", "abc", true}, WildCase{"a*c", "abbbc", true},
                      WildCase{"a*c", "abbbd", false}, WildCase{"\x8D*", "\x8D\xA0", true},
                      WildCase{"\xA0", "\x80", false},  // only ASCII letters fold
                      WildCase{"", "a", false}));

TEST_F(FsOps, SearchSnapshotSortedWithDosAttributeRule) {
  put("b.txt", "22");
  put("A.TXT", "1");
  put("c", "333");
  put(".hidden", "h");
  // A directory whose name would also match "*.TXT", so only its attribute can keep it out of the
  // searches below.
  fs::create_directories(dir_ / "sub.txt");
  std::vector<plat::DirEntry> got;
  ASSERT_EQ(plat::find_files(path("*.*"), 0, got), 0);
  std::string names;
  for (const auto& e : got) names += e.name + ",";
  EXPECT_EQ(names, "A.TXT,b.txt,c,");  // a dot name is hidden (POSIX, and as wine shows it)
  // The attributes widen the search instead of narrowing it: plain files are still found, and
  // hidden names and directories join them. The vector is reused, so the expected list also shows
  // that the earlier entries are gone.
  ASSERT_EQ(plat::find_files(path("*"), plat::kAttrHidden | plat::kAttrDirectory, got), 0);
  names.clear();
  for (const auto& e : got) names += e.name + ",";
  EXPECT_EQ(names, ".hidden,A.TXT,b.txt,c,sub.txt,");
  EXPECT_EQ(got.front().attr & plat::kAttrHidden, plat::kAttrHidden);
  EXPECT_EQ(got.back().attr & plat::kAttrDirectory, plat::kAttrDirectory);
  ASSERT_EQ(plat::find_files(path("*.TXT"), 0, got), 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].name, "b.txt");
  EXPECT_EQ(got[1].size, 2u);
  EXPECT_NE(got[1].time, 0u);
  // A search without a match is an error and empties the vector, which still held two entries. A
  // missing directory gives a different code.
  EXPECT_EQ(plat::find_files(path("*.none"), 0, got), 18);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(plat::find_files(path("nodir/*.*"), 0, got), 3);
}

// The names-only search gives what the full one gives, for every attribute
// set, with read-only files, directories and hidden names among the entries.
TEST_F(FsOps, NamesOnlySearchAgreesWithTheFullOne) {
  put("2.MSG", "a");
  put("10.msg", "b");
  put(".7.msg", "h");
  put("ro.msg", "r");
  fs::permissions(path("ro.msg"), fs::perms::owner_write, fs::perm_options::remove);
  fs::create_directories(dir_ / "dir.msg");
  put("other.txt", "o");
  // Includes sets with the read-only and archive bits, so the two searches must agree on those as
  // well as on the bits that admit more entries.
  const uint8_t attrs[] = {0, plat::kAttrReadOnly, plat::kAttrReadOnly | plat::kAttrArchive, plat::kAttrHidden,
                           plat::kAttrDirectory, plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrDirectory};
  for (const char* mask : {"*.MSG", "*.*", "2.msg", "none.msg"}) {
    for (uint8_t attr : attrs) {
      std::vector<plat::DirEntry> full;
      std::vector<std::string> names;
      const int rc_full = plat::find_files(path(mask), attr, full);
      // The codes are compared even when the search fails: "none.msg" matches nothing, and both
      // forms must then report the same error and give no names.
      EXPECT_EQ(plat::find_names(path(mask), attr, names), rc_full) << mask << " " << int(attr);
      std::vector<std::string> want;
      for (const auto& e : full) want.push_back(e.name);
      // Compares the order too, not just the set of names.
      EXPECT_EQ(names, want) << mask << " " << int(attr);
    }
  }
}

TEST_F(FsOps, RenameNeverReplaces) {
  put("from.txt", "F");
  put("to.txt", "T");
  // A refused rename must leave both files as they were, so the contents of each are read back.
  EXPECT_NE(plat::rename_noreplace(path("from.txt"), path("to.txt")), 0);
  EXPECT_EQ(get("to.txt"), "T");
  EXPECT_EQ(get("from.txt"), "F");
  EXPECT_NE(plat::rename_noreplace(path("from.txt"), path("TO.TXT")), 0);  // the same name in another case
  EXPECT_EQ(get("to.txt"), "T");
  EXPECT_EQ(plat::rename_noreplace(path("from.txt"), path("new.txt")), 0);
  EXPECT_EQ(get("new.txt"), "F");
  EXPECT_FALSE(exists("from.txt"));
  // A missing source gives 2, although the target name is free.
  EXPECT_EQ(plat::rename_noreplace(path("none.txt"), path("x.txt")), 2);
}

// Lower and Upper respell the whole last part of the path and leave its directories alone.
// ExtensionLikeName changes only the extension: it becomes upper case when the name has letters
// and all of them are capitals, otherwise lower case. So "ECHO1.Jdx" gives "ECHO1.JDX", while
// "Echo.JHR" and "123.SQI" get small extensions. A dot in a directory, as in "MAIL.D/echo", starts
// no extension.
TEST(CreatedNames, SpeltAsTheProgramsOfTheSystemLookForThem) {
  using plat::NameCase;
  const struct {
    const char* given;
    NameCase spelling;
    const char* posix;  // Win32 keeps the name as given
  } cases[] = {
      {"Area/12.Msg", NameCase::Lower, "Area/12.msg"},
      {"Base/MsgInfo.Bbs", NameCase::Lower, "Base/msginfo.bbs"},
      {"Ezy/AREA1/MsgH001.BBS", NameCase::Upper, "Ezy/AREA1/MSGH001.BBS"},
      {"Ezy/MsgFast.Bbs", NameCase::Upper, "Ezy/MSGFAST.BBS"},
      {"Mail/echo.SQD", NameCase::ExtensionLikeName, "Mail/echo.sqd"},
      {"Mail/ECHO.SQD", NameCase::ExtensionLikeName, "Mail/ECHO.SQD"},
      {"Mail/Echo.JHR", NameCase::ExtensionLikeName, "Mail/Echo.jhr"},
      {"Mail/ECHO1.Jdx", NameCase::ExtensionLikeName, "Mail/ECHO1.JDX"},
      {"Mail/123.SQI", NameCase::ExtensionLikeName, "Mail/123.sqi"},
      {"MAIL/echo", NameCase::ExtensionLikeName, "MAIL/echo"},  // no extension: nothing to spell
      {"MAIL.D/echo", NameCase::ExtensionLikeName, "MAIL.D/echo"},
      {"Mail\\\x8D.BBS", NameCase::Lower, "Mail\\\x8D.bbs"},  // only ASCII letters change
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(plat::created_name(c.given, c.spelling), c.given);
#else
    EXPECT_EQ(plat::created_name(c.given, c.spelling), c.posix) << c.given;
#endif
  }
}

TEST_F(FsOps, RenameToAnotherCaseOfItself) {
  put("name.txt", "N");
  // Looked up without regard to case, the target is the source itself; that must not count as a
  // name already taken.
  EXPECT_EQ(plat::rename_noreplace(path("name.txt"), path("NAME.TXT")), 0);
  std::vector<plat::DirEntry> got;
  // The listing shows the spelling stored on disk, which a case-blind existence test could not
  // tell apart.
  ASSERT_EQ(plat::find_files(path("*.*"), 0, got), 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "NAME.TXT");
}

TEST_F(FsOps, EraseMakeDirAndTests) {
  put("f.txt", "x");
  EXPECT_TRUE(plat::file_exists(path("f.txt")));
  EXPECT_FALSE(plat::dir_exists(path("f.txt")));
  EXPECT_EQ(plat::make_dir(path("d")), 0);
  EXPECT_NE(plat::make_dir(path("d")), 0);
  EXPECT_TRUE(plat::dir_exists(path("d")));
  // A closing separator does not stop a directory from being found.
  EXPECT_TRUE(plat::dir_exists(path("d") + static_cast<char>(plat::path_sep())));
  EXPECT_FALSE(plat::file_exists(path("d")));
  // The parent "x" does not exist, and make_dir does not create it on the way.
  EXPECT_EQ(plat::make_dir(path("x/y")), 3);
  EXPECT_NE(plat::erase(path("d")), 0);  // no directories
  EXPECT_EQ(plat::erase(path("f.txt")), 0);
  // The file is gone but its directory is there, hence 2; on the next line the directory itself is
  // missing, hence 3.
  EXPECT_EQ(plat::erase(path("f.txt")), 2);
  EXPECT_EQ(plat::erase(path("nodir/f.txt")), 3);
}

TEST_F(FsOps, StatAndSameFile) {
  put("s.txt", "12345");
  uint32_t t = 0, sz = 0;
  EXPECT_EQ(plat::stat_file(path("s.txt"), t, sz), 0);
  EXPECT_EQ(sz, 5u);
  EXPECT_NE(t, 0u);
  EXPECT_EQ(plat::stat_file(path("none.txt"), t, sz), 2);
  // Same length and content as s.txt, so same_file has to tell the two apart by identity.
  put("o.txt", "12345");
  EXPECT_TRUE(plat::same_file(path("s.txt"), path("S.TXT")));
  EXPECT_FALSE(plat::same_file(path("s.txt"), path("o.txt")));
  EXPECT_FALSE(plat::same_file(path("s.txt"), path("none.txt")));
}

TEST_F(FsOps, UniqueFilesAreNewAndKeepTheirHandle) {
  std::string a, b;
  plat::Handle ha = plat::kNoHandle, hb = plat::kNoHandle;
  ASSERT_EQ(plat::create_unique(dir_.string(), "nrv", ".tmp", a, ha), 0);
  ASSERT_EQ(plat::create_unique(dir_.string(), "nrv", ".tmp", b, hb), 0);
  EXPECT_NE(a, b);
  // Twelve characters are eight for the name, "nrv" and five more, plus four for ".tmp".
  EXPECT_EQ(fs::path(a).filename().string().size(), 12u);  // an 8.3 name
  // The file is written through the handle that came back from its creation, without opening it by
  // name.
  EXPECT_EQ(plat::write(ha, "abc", 3), 0);
  EXPECT_EQ(plat::close(ha), 0);
  EXPECT_EQ(plat::close(hb), 0);
  EXPECT_EQ(fs::file_size(a), 3u);
  EXPECT_NE(plat::create_unique(path("nodir"), "", ".tmp", a, ha), 0);
}

// A directory named in another case than it has on disk still takes the
// unique file (the targets' file systems are case-blind).
TEST_F(FsOps, UniqueFileInADirectoryNamedInAnotherCase) {
  fs::create_directories(dir_ / "Charters");
  std::string a;
  plat::Handle h = plat::kNoHandle;
  ASSERT_EQ(plat::create_unique(path("CHARTERS"), "nrv", ".tmp", a, h), 0);
  EXPECT_EQ(plat::close(h), 0);
  std::vector<plat::DirEntry> got;
  ASSERT_EQ(plat::find_files(path("Charters/*.tmp"), 0, got), 0);
  ASSERT_EQ(got.size(), 1u);
  // The returned path may spell the directory either way, so the files are compared and not the
  // strings.
  EXPECT_TRUE(plat::same_file(a, path("Charters/") + got[0].name));
}

// A read-only file (on POSIX: its owner has no write permission, whoever
// runs the program) is neither written, truncated, erased nor replaced; it
// may itself be renamed, as on the targets.
TEST_F(FsOps, ReadOnlyFileIsNeitherWrittenErasedNorReplaced) {
  put("ro.nrv", "kept");
  put("new.tmp", "new");
  fs::permissions(path("ro.nrv"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  plat::Handle h = plat::kNoHandle;
  // Passes the code through, but closes the handle if a call succeeds after all, so that a failed
  // check does not leave the file open for the steps after it. The call is evaluated first and has
  // set h by then.
  auto refused = [&](int rc) {
    if (rc == 0) plat::close(h);
    return rc;
  };
  EXPECT_EQ(refused(plat::open(path("ro.nrv"), plat::Access::Write, plat::Share::DenyNone, h)), 5);
  EXPECT_EQ(refused(plat::open(path("ro.nrv"), plat::Access::ReadWrite, plat::Share::DenyNone, h)), 5);
  EXPECT_EQ(refused(plat::open_create(path("ro.nrv"), plat::Access::Write, plat::Share::DenyNone, h)), 5);
  // Creating over an existing file would empty it, so the refusal has to come before any
  // truncation; the content check below confirms that.
  EXPECT_EQ(refused(plat::create(path("ro.nrv"), plat::Share::DenyNone, h)), 5);
  EXPECT_EQ(plat::erase(path("ro.nrv")), 5);
  // The replacement must also survive the refusal, since the caller still needs its data.
  EXPECT_EQ(plat::replace_file(path("new.tmp"), path("ro.nrv")), 5);
  EXPECT_EQ(get("ro.nrv"), "kept");
  EXPECT_EQ(get("new.tmp"), "new");
  ASSERT_EQ(plat::open(path("ro.nrv"), plat::Access::Read, plat::Share::DenyNone, h), 0);
  plat::close(h);
  // Unlike the calls above, a rename changes the directory entry and not the file's content.
  EXPECT_EQ(plat::rename_noreplace(path("ro.nrv"), path("moved.nrv")), 0);
  EXPECT_EQ(get("moved.nrv"), "kept");
  fs::permissions(path("moved.nrv"), fs::perms::owner_write, fs::perm_options::add);
}

#ifndef _WIN32
TEST_F(FsOps, CaseBlindResolution) {
  fs::create_directories(dir_ / "Sub" / "Deeper");
  put("Sub/Deeper/MsgHdr.Bbs", "h");
  EXPECT_EQ(plat::resolve(path("SUB/deeper/msghdr.bbs")), path("Sub/Deeper/MsgHdr.Bbs"));
  // Backslashes separate directories here too, and the result comes back with slashes.
  EXPECT_EQ(plat::resolve(path("sub\\DEEPER\\MSGHDR.BBS")), path("Sub/Deeper/MsgHdr.Bbs"));
  // A new file keeps the existing directories' spelling and its own name.
  EXPECT_EQ(plat::resolve(path("SUB/new.txt")), path("Sub/new.txt"));
  EXPECT_TRUE(plat::file_exists(path("sub/deeper/MSGHDR.bbs")));
  std::vector<plat::DirEntry> got;
  ASSERT_EQ(plat::find_files(path("SUB/DEEPER/*.BBS"), 0, got), 0);
  // The search reports the name as stored, not in the case of the mask.
  EXPECT_EQ(got[0].name, "MsgHdr.Bbs");
  EXPECT_EQ(plat::erase(path("SUB/DEEPER/MSGHDR.BBS")), 0);
  EXPECT_FALSE(exists("Sub/Deeper/MsgHdr.Bbs"));
}

TEST_F(FsOps, PosixAttributes) {
  put("ro.txt", "r");
  fs::permissions(path("ro.txt"), fs::perms::owner_write, fs::perm_options::remove);
  std::vector<plat::DirEntry> got;
  // No attribute is asked for, yet the read-only file is found: unlike hidden names and
  // directories, read-only files are not held back.
  ASSERT_EQ(plat::find_files(path("ro.txt"), 0, got), 0);
  EXPECT_EQ(got[0].attr & plat::kAttrReadOnly, plat::kAttrReadOnly);
  EXPECT_EQ(got[0].attr & plat::kAttrSystem, 0);
}
#endif

}  // namespace
