// Files.BBS and the FAQ-server list and configuration: lines, headers,
// placeholders, the case of the tag, prefix matching, the switch-off when a
// header file is missing, and the error codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "file_size_limit.h"
#include "lists_config.h"
#include "lists_console.h"
#include "platform_tempdir.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "server/filelist.h"
#include "template/usetpl.h"

namespace norvo {
namespace {

// Runs FILESUPDATE and FAQUPDATE on a scratch directory and compares the resulting Files.BBS,
// areas.lst and faq.cfg as whole strings, line ends included. The configuration and both header
// files are set up afresh for each test, and remembered list keys are dropped, so the tests do not
// depend on their order. A call reports trouble in two ways that are checked together: a message
// on the captured console and a step of COUNT[kCountMinorErrors]. FAQUPDATE works on the list
// first and the configuration second, so a failure in the second step leaves the list line in
// place.
class FileListTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    forget_list_keys();
    // Needs dir_, so the base class's SetUp has to run first.
    use_lists_in(cfg_, dir_);
    put("list.hdr", "; list head\r\n");
    put("cfg.hdr", "; config head\r\n%SET 1\r\n");
  }
  // Sets the tag alone; the echo-list fields stay empty unless a test fills them, and their
  // placeholders then give nothing.
  static MESHED msg(const char* tag) {
    MESHED m;
    m.AREATAG = tag;
    return m;
  }
  std::string files() const { return get("Files.BBS"); }
  // A charter file's path as {PFILE} gives it: the charter directory + name.
  std::string nrv(const std::string& name) const { return cfg_.PATH_TO_NRV_FILES.str() + name; }
  CFGTYPE cfg_;
};

// The result is as long as the larger of the width and the text's length plus one, so at least one
// blank follows. With width 13, 12 characters become 13 and 13 become 14; an empty text at width 0
// still gives one blank.
TEST(AddSpace, PadsShortTextsAndFollowsLongOnesWithABlank) {
  struct Case {
    const char* in;
    uint16_t width;
    const char* out;
  } cases[] = {
      {"SUGENERA.NRV", 13, "SUGENERA.NRV "},
      {"A.NRV", 13, "A.NRV        "},
      {"THIRTEEN.NRVX", 13, "THIRTEEN.NRVX "},
      {"FOURTEEN.NRVXY", 13, "FOURTEEN.NRVXY "},
      {"", 3, "   "},
      {"", 0, " "},
  };
  for (const auto& c : cases) EXPECT_EQ(ADDSPACE(Text(c.in), c.width), Text(c.out)) << c.in;
}

// ------------------------------------------------------------- Files.BBS

TEST_F(FileListTest, FilesBbsIsCreatedWithTheNameAsGiven) {
  FILESUPDATE(cfg_, "sugenera.nrv", msg("SU.GENERAL"));
  // The tag starts after 14 characters for a name of up to 12: "sugenera.nrv" is followed by two
  // blanks, "AB.NRV" by eight.
  EXPECT_EQ(files(), "sugenera.nrv  SU.GENERAL\r\n");
  // The same name in another case counts as listed, so the line keeps the spelling it was created
  // with.
  FILESUPDATE(cfg_, "SUGENERA.NRV", msg("SU.GENERAL"));
  EXPECT_EQ(files(), "sugenera.nrv  SU.GENERAL\r\n");
  // An existing list gets the name upper-cased; a long name is followed by
  // one blank.
  FILESUPDATE(cfg_, "verylongname.nrv", msg("Ru.Test"));
  EXPECT_EQ(files(), "sugenera.nrv  SU.GENERAL\r\nVERYLONGNAME.NRV  Ru.Test\r\n");
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 0);
}

TEST_F(FileListTest, FilesBbsMatchesTheBeginningOfALine) {
  put("Files.BBS", "ABC.NRVX  SOME.AREA\r\n");
  // "abc.nrv" equals the first seven characters of "ABC.NRVX" when case is ignored, which is
  // enough to count as listed; the shorter "ABC.NR" matches in the same way. FAQUPDATE differs
  // here: it wants the whole tag.
  FILESUPDATE(cfg_, "abc.nrv", msg("OTHER"));
  FILESUPDATE(cfg_, "ABC.NR", msg("OTHER"));
  EXPECT_EQ(files(), "ABC.NRVX  SOME.AREA\r\n");
  // Differs from "ABC.NRVX" at the third character, a dot against a C, so it is a new name and
  // gets its line.
  FILESUPDATE(cfg_, "AB.NRV", msg("OTHER"));
  EXPECT_EQ(files(), "ABC.NRVX  SOME.AREA\r\nAB.NRV        OTHER\r\n");
}

TEST_F(FileListTest, FilesBbsOffTouchesNothing) {
  cfg_.UPDATE_FILES_BBS = 0;
  FILESUPDATE(cfg_, "A.NRV", msg("A"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Files.BBS"));
}

TEST_F(FileListTest, FilesBbsThatCannotBeCreatedIsCode3) {
  // The directory does not exist, so the list can be neither opened nor created.
  cfg_.PATH_TO_NRV_FILES = Text(p("missing") + "/");
  CONSOLE_BEGIN();
  FILESUPDATE(cfg_, "A.NRV", msg("A"));
  std::string err = CONSOLE_END();
  ON_CONSOLE(EXPECT_NE(err.find(cp866("Возникла ошибка 3 при работе с файлом Files.BBS")), std::string::npos) << err);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 1);
}

TEST_F(FileListTest, FilesBbsThatExistsButCannotBeOpenedIsLeftAlone) {
  // A directory under the list's name exists but cannot be opened as a file, and this holds for
  // root too, where permission bits would not stop the open. The entry inside it shows afterwards
  // that nothing was removed or replaced.
  std::filesystem::create_directory(dir_ / "Files.BBS");
  std::filesystem::create_directory(dir_ / "Files.BBS" / "keep");
  CONSOLE_BEGIN();
  FILESUPDATE(cfg_, "A.NRV", msg("A"));
  std::string err = CONSOLE_END();
  ON_CONSOLE(EXPECT_NE(err.find(cp866("Возникла ошибка 3 при работе с файлом Files.BBS")), std::string::npos) << err);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Files.BBS" / "keep"));
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 1);
}

TEST_F(FileListTest, FilesBbsChangedBehindOurBackIsReadAgain) {
  FILESUPDATE(cfg_, "AAAA.NRV", msg("X"));
  // Replaced by a file of the same size and time that lists another name.
  auto t = std::filesystem::last_write_time(dir_ / "Files.BBS");
  std::string before = files();
  put("Files.BBS", "BBBB.NRV      X\r\n");
  // Both lines are 17 bytes long: 8 of name, 6 blanks, the tag and the line end. With equal sizes,
  // the test really covers a change that size and time cannot show.
  ASSERT_EQ(files().size(), before.size());
  // Has to follow the write, which sets a new time itself.
  std::filesystem::last_write_time(dir_ / "Files.BBS", t);
  // Keys kept from the old content would go wrong twice: BBBB.NRV would be added a second time
  // here, and AAAA.NRV, no longer in the file, would be skipped in the next call.
  FILESUPDATE(cfg_, "BBBB.NRV", msg("X"));
  FILESUPDATE(cfg_, "AAAA.NRV", msg("X"));
  EXPECT_EQ(files(), "BBBB.NRV      X\r\nAAAA.NRV      X\r\n");
  // Erased (as REWRITE does) and started again.
  std::filesystem::remove(dir_ / "Files.BBS");
  FILESUPDATE(cfg_, "BBBB.NRV", msg("X"));
  EXPECT_EQ(files(), "BBBB.NRV      X\r\n");
  // Lines appended by someone else are seen.
  std::ofstream(dir_ / "Files.BBS", std::ios::binary | std::ios::app) << "CCCC.NRV  Y\r\n";
  // Found in spite of its case, so the line appended from outside is not doubled.
  FILESUPDATE(cfg_, "cccc.nrv", msg("Y"));
  EXPECT_EQ(files(), "BBBB.NRV      X\r\nCCCC.NRV  Y\r\n");
}

TEST_F(FileListTest, AnUnendedLastLineIsEndedBeforeTheNewLine) {
  put("Files.BBS", "OTHER.NRV     OTHER");
  FILESUPDATE(cfg_, "RUNEW.NRV", msg("RU.NEW"));
  EXPECT_EQ(files(), "OTHER.NRV     OTHER\r\nRUNEW.NRV     RU.NEW\r\n");
  put("Files.BBS", "OTHER.NRV     OTHER\x1a");  // a final end mark is dropped as before
  forget_list_keys();
  // The end mark goes and a line end takes its place; a mark left in the middle would stand
  // between the old line and the new one.
  FILESUPDATE(cfg_, "RUNEW.NRV", msg("RU.NEW"));
  EXPECT_EQ(files(), "OTHER.NRV     OTHER\r\nRUNEW.NRV     RU.NEW\r\n");
  put("areas.lst", "OTHER");
  put("faq.cfg", "OTHER x");
  FAQUPDATE(cfg_, "RUNEW.NRV", msg("RU.NEW"));
  // The tag column is 40 wide: 6 characters of RU.NEW and 34 blanks. The configuration line has 35
  // blanks, the last one being the separator before the path.
  EXPECT_EQ(get("areas.lst"), "OTHER\r\nRU.NEW" + std::string(34, ' ') + "\r\n");
  EXPECT_EQ(get("faq.cfg"), "OTHER x\r\nRU.NEW" + std::string(35, ' ') + nrv("RUNEW.NRV") + "\r\n");
}

// A disk that fills up during an append leaves no piece of the line: the
// file is as it was (and the error is reported), so the next run adds the
// line whole.
TEST_F(FileListTest, AnAppendThatFailsLeavesTheListAsItWas) {
  if (!FILE_SIZE_LIMIT_AVAILABLE) GTEST_SKIP() << "no file size limit here";
  const std::string old = "OTHER.NRV     OTHER\r\nSECOND.NRV    RU.SECOND";  // its last line unended
  const std::string line = "RUNEW.NRV     RU.NEW\r\n";
  // The append needs 24 bytes: 2 to end the old last line and 22 for the new one. The rooms tried
  // are 0, 3 and so on up to 21, so the write falls short in each round, at 0 before the first
  // byte and at 3 just after the first letter of the name.
  for (std::size_t room = 0; room < line.size() + 2; room += 3) {
    SCOPED_TRACE(room);
    put("Files.BBS", old);
    forget_list_keys();
    cfg_.COUNT[kCountMinorErrors] = 0;
    CONSOLE_BEGIN();
    {
      // The limit holds for the whole process, so it lives in a block of its own and is lifted
      // before the console text and the files are looked at.
      FileSizeLimit l(old.size() + room);
      FILESUPDATE(cfg_, "RUNEW.NRV", msg("RU.NEW"));
    }
    std::string err = CONSOLE_END();
    // The line end put after the unended last line has to be taken back as well, not just the
    // piece of the new line.
    EXPECT_EQ(files(), old);
    EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 1);
    ON_CONSOLE(EXPECT_EQ(err, cp866("Возникла ошибка 4 при работе с файлом Files.BBS\r\n")));
  }
  // The keys are deliberately not forgotten here: if the failed call had kept the name as listed,
  // this one would add nothing.
  FILESUPDATE(cfg_, "RUNEW.NRV", msg("RU.NEW"));
  EXPECT_EQ(files(), old + "\r\n" + line);
}

TEST_F(FileListTest, ANewListThatCannotBeWrittenWholeIsNotLeft) {
  if (!FILE_SIZE_LIMIT_AVAILABLE) GTEST_SKIP() << "no file size limit here";
  CONSOLE_BEGIN();
  {
    // Ten bytes hold neither the 22-byte line of Files.BBS nor the 13-byte list header, so both
    // new files break off during their first bytes.
    FileSizeLimit l(10);
    FILESUPDATE(cfg_, "RUNEW.NRV", msg("RU.NEW"));
    FAQUPDATE(cfg_, "RUNEW.NRV", msg("RU.NEW"));
  }
  std::string err = CONSOLE_END();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Files.BBS"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "areas.lst"));
  // One message per call: once the list has failed, FAQUPDATE reports no second error for the
  // configuration.
  ON_CONSOLE(EXPECT_EQ(err, cp866("Возникла ошибка 4 при работе с файлом Files.BBS\r\n"
                                  "Возникла ошибка 4 при работе с файлами FAQ Server\r\n")));
  // Covers a list that is first built under a temporary name: such a file must not stay behind
  // either.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".tmp");
}

TEST_F(FileListTest, FaqAppendsThatFailLeaveBothFilesAsTheyWere) {
  if (!FILE_SIZE_LIMIT_AVAILABLE) GTEST_SKIP() << "no file size limit here";
  const std::string list = "; head\r\nOTHER" + std::string(35, ' ') + "\r\n";
  const std::string conf = "; cfg\r\nOTHER" + std::string(36, ' ') + nrv("OTHER.NRV") + "\r\n";
  const std::string listline = "RU.NEW" + std::string(34, ' ') + "\r\n";
  for (std::size_t limit : {list.size() + 5, list.size() + listline.size()}) {
    SCOPED_TRACE(limit);
    put("areas.lst", list);
    put("faq.cfg", conf);
    forget_list_keys();
    CONSOLE_BEGIN();
    {
      FileSizeLimit l(limit);
      FAQUPDATE(cfg_, "RUNEW.NRV", msg("RU.NEW"));
    }
    std::string err = CONSOLE_END();
    const bool listed = limit == list.size() + listline.size();
    EXPECT_EQ(get("areas.lst"), listed ? list + listline : list);
    EXPECT_EQ(get("faq.cfg"), conf);  // longer than the limit: its append fails
    ON_CONSOLE(EXPECT_EQ(err, cp866(listed ? "Возникла ошибка 10 при работе с файлами FAQ Server\r\n"
                                           : "Возникла ошибка 4 при работе с файлами FAQ Server\r\n")));
  }
}

// ------------------------------------------------------------ FAQ server

TEST_F(FileListTest, NewFaqFilesStartFromTheirHeadersWithTheTagAsReceived) {
  // Neither file exists yet, so the tag keeps its lower case; the later call for Ru.Test finds
  // both files and writes RU.TEST.
  FAQUPDATE(cfg_, "SUGENERA.NRV", msg("su.general"));
  EXPECT_EQ(get("areas.lst"), "; list head\r\nsu.general" + std::string(30, ' ') + "\r\n");
  EXPECT_EQ(get("faq.cfg"), "; config head\r\n%SET 1\r\nsu.general" + std::string(30, ' ') + " " +
                                nrv("SUGENERA.NRV") + "\r\n");
  // The next area: both files exist, the tag goes in upper-cased.
  FAQUPDATE(cfg_, "RUTEST.NRV", msg("Ru.Test"));
  EXPECT_EQ(get("areas.lst"), "; list head\r\nsu.general" + std::string(30, ' ') + "\r\nRU.TEST" +
                                  std::string(33, ' ') + "\r\n");
  EXPECT_NE(get("faq.cfg").find("\r\nRU.TEST" + std::string(33, ' ') + " " + nrv("RUTEST.NRV") + "\r\n"),
            std::string::npos);
  // Again: nothing is added.
  std::string lst = get("areas.lst"), cfgf = get("faq.cfg");
  FAQUPDATE(cfg_, "RUTEST.NRV", msg("RU.TEST"));
  // The stored line is in lower case and the tag in upper case, so this holds only while the
  // search ignores case.
  FAQUPDATE(cfg_, "SUGENERA.NRV", msg("SU.GENERAL"));
  EXPECT_EQ(get("areas.lst"), lst);
  EXPECT_EQ(get("faq.cfg"), cfgf);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 0);
}

TEST_F(FileListTest, ConfigCreatedBesideAnExistingListGetsTheTagUpperCased) {
  put("areas.lst", "OTHER\r\n");
  // The list decides the case for both files: because areas.lst exists, the tag is upper-cased in
  // the new faq.cfg too, although that file is only now started from its header.
  FAQUPDATE(cfg_, "A.NRV", msg("su.general"));
  EXPECT_EQ(get("areas.lst"), "OTHER\r\nSU.GENERAL" + std::string(30, ' ') + "\r\n");
  EXPECT_EQ(get("faq.cfg"), "; config head\r\n%SET 1\r\nSU.GENERAL" + std::string(30, ' ') + " " + nrv("A.NRV") + "\r\n");
}

TEST_F(FileListTest, AnAreaListedAlreadyStillGetsItsConfigLine) {
  put("areas.lst", "SU.GEN      \r\n");
  // Each file is searched on its own, so a hit in the list does not end the call. Six blanks after
  // the tag instead of the usual 34 make no difference to the match.
  FAQUPDATE(cfg_, "A.NRV", msg("su.gen"));
  EXPECT_EQ(get("areas.lst"), "SU.GEN      \r\n");
  EXPECT_EQ(get("faq.cfg"), "; config head\r\n%SET 1\r\nSU.GEN" + std::string(34, ' ') + " " + nrv("A.NRV") + "\r\n");
  put("faq.cfg", "su.gen x\r\n");
  FAQUPDATE(cfg_, "A.NRV", msg("SU.GEN"));
  EXPECT_EQ(get("faq.cfg"), "su.gen x\r\n");
}

// The whole tag is compared: a longer tag that begins with it is another
// area, and the tag alone on a line counts as listed.
TEST_F(FileListTest, ALongerTagThatBeginsWithTheTagIsAnotherArea) {
  put("areas.lst", "ABCDEFGHI" + std::string(31, ' ') + "\r\n");
  put("faq.cfg", "ABCDEFGHI" + std::string(32, ' ') + nrv("ABCDEFGH.NRV") + "\r\n");
  FAQUPDATE(cfg_, "ABCDEFGI.NRV", msg("ABCDEFGH"));
  EXPECT_EQ(get("areas.lst"), "ABCDEFGHI" + std::string(31, ' ') + "\r\nABCDEFGH" + std::string(32, ' ') + "\r\n");
  EXPECT_EQ(get("faq.cfg"), "ABCDEFGHI" + std::string(32, ' ') + nrv("ABCDEFGH.NRV") + "\r\nABCDEFGH" +
                                std::string(33, ' ') + nrv("ABCDEFGI.NRV") + "\r\n");
  put("areas.lst", "ABCDEFGH\r\n");
  put("faq.cfg", "ABCDEFGH\r\n");
  FAQUPDATE(cfg_, "ABCDEFGI.NRV", msg("abcdefgh"));
  EXPECT_EQ(get("areas.lst"), "ABCDEFGH\r\n");
  EXPECT_EQ(get("faq.cfg"), "ABCDEFGH\r\n");
  // Another byte than a blank after the tag is no end of the tag either.
  put("areas.lst", "ABCDEFGH\t1\r\n");
  FAQUPDATE(cfg_, "ABCDEFGI.NRV", msg("ABCDEFGH"));
  EXPECT_EQ(get("areas.lst"), "ABCDEFGH\t1\r\nABCDEFGH" + std::string(32, ' ') + "\r\n");
}

TEST_F(FileListTest, PlaceholdersOfTheSample) {
  // {AREA} is padded to 12 and {FILE} to 13, and the sample's own blanks come on top: SU.GENERAL
  // is followed by 2 + 1 blanks, SUGENERA.NRV by 1 + 1.
  cfg_.SAMPLE_FOR_LIST_FILE = "{AREA} {FILE} {MNAME}";
  cfg_.AREA_NAME_LENGTH = 12;
  // An empty list still counts as existing: it gets no header and the tag is upper-cased.
  put("areas.lst", "");
  MESHED m = msg("su.general");
  m.ECHOLIST.ELMODER = "Area Keeper";
  FAQUPDATE(cfg_, "SUGENERA.NRV", m);
  EXPECT_EQ(get("areas.lst"), "SU.GENERAL   SUGENERA.NRV  Area Keeper\r\n");
}

TEST_F(FileListTest, EveryPlaceholderOnceAtItsPlace) {
  MESHED m = msg("SU.GENERAL");
  m.ECHOLIST.ELMODER = "Mod";
  m.ECHOLIST.ELADDR = "2:1/1";
  m.ECHOLIST.ELCOMM = "General talk";
  m.ECHOLIST.ELEXTRA = "xtra";
  // The tag fills its 10 columns exactly and no blank follows it, unlike the file name, which
  // ADDSPACE's rule would keep apart from what comes next. The separator after the area is up to
  // the sample.
  cfg_.AREA_NAME_LENGTH = 10;
  Text line = faq_make_line(cfg_, "{AREA}|{FILE}|{SFILE}|{PFILE}|{SPFILE}|{MNAME}|{MADDR}|{COMM}|{EXTRA}|{AREA}",
                            "SU.GENERAL", "SUGENERA.NRV", m);
  std::string full = nrv("SUGENERA.NRV");
  // A placeholder is replaced at its first place only, so the second {AREA} stays as text.
  EXPECT_EQ(line.str(), "SU.GENERAL|SUGENERA.NRV |SUGENERA.NRV |" + full + "|" + full +
                            "|Mod|2:1/1|General talk|xtra|{AREA}");
  // An area that is not listed gives empty echo-list fields.
  EXPECT_EQ(faq_make_line(cfg_, "{MNAME}-{MADDR}-{COMM}-{EXTRA}", "X", "X.NRV", msg("X")), "---");
}

TEST_F(FileListTest, AValueIsNeverScannedForPlaceholders) {
  MESHED m = msg("A{PFILE}");
  m.ECHOLIST.ELMODER = "{COMM}";
  m.ECHOLIST.ELCOMM = "desc";
  cfg_.AREA_NAME_LENGTH = 10;
  // The {COMM} that came in as the moderator's name stays, and the sample's own {COMM} becomes
  // "desc". Replacing by repeated search over the whole line would hit the inserted one first. The
  // tag has 8 characters, so 2 blanks of padding and 1 of the sample follow it.
  EXPECT_EQ(faq_make_line(cfg_, "{AREA} {MNAME} {COMM}", "A{PFILE}", "A.NRV", m), "A{PFILE}   {COMM} desc");
}

TEST_F(FileListTest, ALineIsCutAt255) {
  cfg_.AREA_NAME_LENGTH = 100;
  MESHED m = msg("T");
  m.ECHOLIST.ELCOMM = Text(std::string(200, 'c'));
  Text line = faq_make_line(cfg_, "{AREA}{COMM}{EXTRA}", "T", "T.NRV", m);
  EXPECT_EQ(line.size(), 255u);
  // The area takes 100 characters, which leaves room for 155 of the 200 in the comment.
  EXPECT_EQ(line.str(), "T" + std::string(99, ' ') + std::string(155, 'c'));
}

TEST_F(FileListTest, ATagLongerThanTheColumnIsWrittenWholeAndFoundAgain) {
  cfg_.AREA_NAME_LENGTH = 10;
  put("areas.lst", "");
  put("faq.cfg", "");
  FAQUPDATE(cfg_, "A.NRV", msg("RU.A.VERY.LONG.AREA"));
  // The tag has 19 characters and the column 10. Were it cut to "RU.A.VERY.", this second call
  // would not find it and would add the area again.
  FAQUPDATE(cfg_, "A.NRV", msg("RU.A.VERY.LONG.AREA"));
  EXPECT_EQ(get("areas.lst"), "RU.A.VERY.LONG.AREA\r\n");
  EXPECT_EQ(get("faq.cfg"), "RU.A.VERY.LONG.AREA " + nrv("A.NRV") + "\r\n");
}

TEST_F(FileListTest, ASampleNotStartingWithTheAreaAddsItsLineEveryTime) {
  cfg_.SAMPLE_FOR_LIST_FILE = "- {AREA}";
  put("areas.lst", "");
  FAQUPDATE(cfg_, "A.NRV", msg("X"));
  // The search looks for the tag at the start of a line, where this sample puts "- ", so the area
  // is not found and a second line is added.
  FAQUPDATE(cfg_, "A.NRV", msg("X"));
  EXPECT_EQ(get("areas.lst"), "- X" + std::string(39, ' ') + "\r\n- X" + std::string(39, ' ') + "\r\n");
}

TEST_F(FileListTest, TagsThatWouldMakeTheirOwnMappingGetNoLine) {
  put("areas.lst", "");
  put("faq.cfg", "");
  // A blank, tab or other control character anywhere in the tag, or a percent sign at its start,
  // is refused. A blank would end the tag column early, and a leading percent sign would make the
  // line look like the header's "%SET 1".
  const char* bad[] = {"PASSWD /etc/passwd", "%LIST", "%list", "TAB\tX", "CTL\x01", "TRAIL "};
  for (const char* t : bad) {
    int before = cfg_.COUNT[kCountMinorErrors];
    CONSOLE_BEGIN();
    FAQUPDATE(cfg_, "A.NRV", msg(t));
    std::string err = CONSOLE_END();
    EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], before + 1) << t;
    ON_CONSOLE(EXPECT_NE(err.find(t), std::string::npos) << t);
  }
  EXPECT_EQ(get("areas.lst"), "");
  EXPECT_EQ(get("faq.cfg"), "");
  EXPECT_TRUE(faq_tag_ok("SU.GENERAL"));
  // The percent sign matters only in first place.
  EXPECT_TRUE(faq_tag_ok("A%B"));
  // Letters above 127 are allowed; a test for control characters on signed bytes would take them
  // for values below the blank.
  EXPECT_TRUE(faq_tag_ok(Text(cp866("РУ.ТЕСТ"))));
}

TEST_F(FileListTest, AMissingHeaderSwitchesTheUpkeepOff) {
  struct Case {
    const char* header;  // the header file taken away
    const char* text;
    const char* list;  // the list afterwards ("-": none)
  } cases[] = {
      {"list.hdr", "Не читается / Отсутствет файл с шапкой Списка", "-"},
      {"cfg.hdr", "Не читается / Отсутствет файл с шапкой Конфигурации", "; list head\r\nA"},
  };
  // Without the list header nothing is created at all; without the configuration header the list
  // is already complete, with its line for A, when the call gives up.
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ / "areas.lst");
    put("list.hdr", "; list head\r\n");
    put("cfg.hdr", "; config head\r\n");
    std::filesystem::remove(dir_ / c.header);
    cfg_.COUNT[kCountMinorErrors] = 0;
    // The round before has switched this off.
    cfg_.UPDATE_FAQ_SERVER_CONFIG = 1;
    CONSOLE_BEGIN();
    FAQUPDATE(cfg_, "A.NRV", msg("A"));
    std::string err = CONSOLE_END();
    ON_CONSOLE(EXPECT_EQ(err, cp866(std::string(c.text) + "\r\nОбновление конфига FAQ Server`a отключено\r\n")));
    // Two lines on the console, but a single error in the count.
    EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 1);
    EXPECT_EQ(cfg_.UPDATE_FAQ_SERVER_CONFIG, 0);
    if (std::string(c.list) == "-") {
      EXPECT_FALSE(std::filesystem::exists(dir_ / "areas.lst"));
    } else {
      EXPECT_EQ(get("areas.lst"), c.list + std::string(39, ' ') + "\r\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "faq.cfg"));
    // Later charters of the run touch no FAQ-server file.
    put(c.header, "");
    // The header is back and the list is gone, so the next call would create the list anew if the
    // cleared switch did not stop it.
    std::filesystem::remove(dir_ / "areas.lst");
    FAQUPDATE(cfg_, "B.NRV", msg("B"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "areas.lst"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "faq.cfg"));
  }
}

TEST_F(FileListTest, FaqErrorCodes) {
  struct Case {
    const char* list;    // REAL_LIST_FILE, relative
    const char* config;  // REAL_CONFIG_FILE, relative
    bool listdir, configdir;  // the name is taken by a directory
    int code;
    bool listline;  // the list got its line
  } cases[] = {
      {"none/areas.lst", "faq.cfg", false, false, 3, false},
      {"areas.lst", "none/faq.cfg", false, false, 8, true},
      {"areas.lst", "faq.cfg", true, false, 3, false},
      {"areas.lst", "faq.cfg", false, true, 8, true},
  };
  for (const auto& c : cases) {
    // remove_all, since a round before may have left a directory under either name.
    std::filesystem::remove_all(dir_ / "areas.lst");
    std::filesystem::remove_all(dir_ / "faq.cfg");
    forget_list_keys();
    cfg_.COUNT[kCountMinorErrors] = 0;
    cfg_.REAL_LIST_FILE = Text(p(c.list));
    cfg_.REAL_CONFIG_FILE = Text(p(c.config));
    if (c.listdir) std::filesystem::create_directory(dir_ / c.list);
    if (c.configdir) std::filesystem::create_directory(dir_ / c.config);
    CONSOLE_BEGIN();
    FAQUPDATE(cfg_, "A.NRV", msg("A"));
    std::string err = CONSOLE_END();
    std::string want = cp866("Возникла ошибка " + std::to_string(c.code) + " при работе с файлами FAQ Server\r\n");
    ON_CONSOLE(EXPECT_EQ(err, want) << c.list << " " << c.config);
    EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 1);
    // Unlike a missing header, a failed open does not switch the upkeep off.
    EXPECT_EQ(cfg_.UPDATE_FAQ_SERVER_CONFIG, 1);
    // The header comes first in a new list, so the line for A follows a line end. The file check
    // keeps a directory of that name from being read.
    EXPECT_EQ(std::filesystem::is_regular_file(dir_ / "areas.lst") && get("areas.lst").find("\r\nA ") != std::string::npos,
              c.listline);
    if (c.listdir) {
      EXPECT_TRUE(std::filesystem::is_directory(dir_ / c.list));
    }
    if (c.configdir) {
      EXPECT_TRUE(std::filesystem::is_directory(dir_ / c.config));
    }
  }
}

// Another run holds the turn of each list: it has looked for the area and
// is about to add its lines. Ours waits for the turn (the pause lets the
// other run add its lines and go), and then finds them: each list gets the
// area's line once.
struct OtherRunAddsInThePause : plat::Env {
  std::vector<std::pair<plat::Handle, std::string>> adds;  // the other run's lists, held in their turn
  int pauses = 0;
  void sleep_ms(unsigned) override {
    // The first pause closes the handles, so a later one must not touch them again. All lists are
    // released in that one pause, whichever of them is waited for.
    if (pauses++ > 0) return;
    for (auto& [h, line] : adds) {
      const std::string l = line + "\r\n";
      plat::write(h, l.data(), l.size());
      // Only after the write: released earlier, the turn could pass to our run before the line is
      // there to be found.
      plat::unlock_appends(h);
      plat::close(h);
    }
  }
};

TEST_F(FileListTest, TwoRunsBringingOneAreaAtOnceAddItsLinesOnce) {
  put("Files.BBS", "OLD.NRV       OLD\r\n");
  put("areas.lst", "; list head\r\n");
  put("faq.cfg", "; config head\r\n");
  const std::string area = "A" + std::string(39, ' ');  // {AREA}, 40 wide
  OtherRunAddsInThePause env;
  for (const auto& [name, line] : {std::pair<std::string, std::string>{"Files.BBS", "A.NRV         A"},
                                   {"areas.lst", area}, {"faq.cfg", area + " " + nrv("A.NRV")}}) {
    plat::Handle h = plat::kNoHandle;
    ASSERT_EQ(plat::open_append(p(name), plat::Share::DenyNone, h), 0);
    ASSERT_TRUE(plat::lock_appends(h));
    env.adds.emplace_back(h, line);
  }
  {
    // Replaces the pause only around the two calls under test, with all three turns already taken.
    plat::ScopedEnv use(env);
    FILESUPDATE(cfg_, "A.NRV", msg("A"));
    FAQUPDATE(cfg_, "A.NRV", msg("A"));
  }
  // Shows that the held turn was really waited for; without a pause the other run's lines would
  // never have been written.
  EXPECT_GE(env.pauses, 1);
  EXPECT_EQ(files(), "OLD.NRV       OLD\r\nA.NRV         A\r\n");
  EXPECT_EQ(get("areas.lst"), "; list head\r\n" + area + "\r\n");
  EXPECT_EQ(get("faq.cfg"), "; config head\r\n" + area + " " + nrv("A.NRV") + "\r\n");
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 0);
}

TEST_F(FileListTest, ManyChartersEachListedOnce) {
  // Both files start empty, so no header lines enter the counts below.
  put("areas.lst", "");
  put("faq.cfg", "");
  // The second round brings the same 200 areas again and must add nothing.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 200; ++i) {
      std::string tag = "AREA." + std::to_string(i);
      std::string name = "A" + std::to_string(i) + ".NRV";
      FILESUPDATE(cfg_, Text(name), msg(tag.c_str()));
      FAQUPDATE(cfg_, Text(name), msg(tag.c_str()));
    }
  }
  auto lines = [&](const std::string& s) {
    std::size_t n = 0;
    // Steps over each line end found: in "a\r\nb\r\n" the hits are at 1 and 4, which gives 2.
    for (std::size_t i = 0; (i = s.find("\r\n", i)) != std::string::npos; i += 2) ++n;
    return n;
  };
  // Every charter once: "AREA.1" is stored before "AREA.10", and the padded
  // line of "AREA.1" does not begin with "AREA.10".
  EXPECT_EQ(lines(files()), 200u);
  EXPECT_EQ(lines(get("areas.lst")), 200u);
  EXPECT_EQ(lines(get("faq.cfg")), 200u);
}

}  // namespace
}  // namespace norvo
