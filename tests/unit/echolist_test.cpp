// Echo-list lines, the index records, the lookup and the index rebuild.
//
// The index files live beside the executable: the tests that build and read
// them set the program directory to a scratch directory of their own
// through the platform's test seam.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "byte_packers.h"
#include "fault_env.h"
#include "helpers/crc32fn.h"
#include "helpers/qzstring.h"
#include "platform/platform.h"
#include "server/config.h"
#include "server/echolist.h"
#include "record_size.h"
#include "scratch_dir.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------- GETFL

TEST(GetFl, TakesTextBeforeFirstComma) {
  Text line = "a, b ,c";
  Text field = "keep";
  ASSERT_TRUE(GETFL(line, field));
  EXPECT_EQ(field, "a");
  EXPECT_EQ(line, " b ,c");
  ASSERT_TRUE(GETFL(line, field));
  EXPECT_EQ(field, " b ");
  EXPECT_EQ(line, "c");
  EXPECT_FALSE(GETFL(line, field));
  EXPECT_EQ(field, " b ");
  EXPECT_EQ(line, "c");
}

// ------------------------------------------------------ PARSELISTSTR

struct ParseCase {
  const char* name;
  uint16_t kind;
  const char* line;
  ECHOLIST want;  // starting from fields "-" (kept where the line does not reach)
};

ECHOLIST dashes() { return ECHOLIST{"-", "-", "-", "-", "-", "-", "-"}; }

ECHOLIST with(std::initializer_list<std::pair<int, const char*>> set) {
  ECHOLIST e = dashes();
  Text* f[] = {&e.ELSTATUS, &e.ELTAG, &e.ELCOMM, &e.ELMODER, &e.ELADDR, &e.ELNORVO, &e.ELEXTRA};
  for (auto& [i, v] : set) *f[i] = v;
  return e;
}

enum { ST, TG, CM, MO, AD, NV, EX };

class ParseListStr : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseListStr, FillsFieldsOfTheLayout) {
  const ParseCase& c = GetParam();
  CFGTYPE cfg;
  ECHOLIST e = dashes();
  PARSELISTSTR(cfg, e, c.kind, c.line);
  EXPECT_EQ(e.ELSTATUS, c.want.ELSTATUS);
  EXPECT_EQ(e.ELTAG, c.want.ELTAG);
  EXPECT_EQ(e.ELCOMM, c.want.ELCOMM);
  EXPECT_EQ(e.ELMODER, c.want.ELMODER);
  EXPECT_EQ(e.ELADDR, c.want.ELADDR);
  EXPECT_EQ(e.ELNORVO, c.want.ELNORVO);
  EXPECT_EQ(e.ELEXTRA, c.want.ELEXTRA);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ParseListStr,
    ::testing::Values(
        ParseCase{"ListOneComma", 0, "a,TAG", with({{ST, "a"}})},
        ParseCase{"ListTwoCommas", 0, "a,TAG,", with({{ST, "a"}, {TG, "TAG"}})},
        ParseCase{"ListUntrimmed", 0, " a , TAG ,x", with({{ST, "a "}, {TG, " TAG "}})},
        ParseCase{"ListAllSeven", 0, "S,TAG,Desc,Mod Name,2:5020/1,tag.zip,x,y,z",
                  with({{ST, "S"}, {TG, "TAG"}, {CM, "Desc"}, {MO, "Mod Name"}, {AD, "2:5020/1"},
                        {NV, "tag.zip"}, {EX, "x,y,z"}})},
        ParseCase{"ListSixFields", 0, "S,TAG,D,M,A,N", with({{ST, "S"}, {TG, "TAG"}, {CM, "D"}, {MO, "M"}, {AD, "A"}})},
        ParseCase{"ListComment", 0, "S,TAG,desc ; note,x,", with({{ST, "S"}, {TG, "TAG"}})},
        ParseCase{"CommentLine", 0, ";S,TAG,x,", dashes()},
        ParseCase{"Index", 1, "area.txt AREA.TAG extra", with({{TG, "AREA.TAG"}, {NV, "area.txt"}})},
        ParseCase{"IndexTabs", 1, "  f.txt\tTAG", with({{TG, "TAG"}, {NV, "f.txt"}})},
        ParseCase{"IndexOneWord", 1, "f.txt", with({{TG, ""}, {NV, "f.txt"}})},
        ParseCase{"Desc", 2, "  SU.GENERAL    General talk ; c", with({{TG, "SU.GENERAL"}, {CM, "General talk"}})},
        ParseCase{"DescNoText", 2, "TAG", with({{TG, "TAG"}, {CM, ""}})},
        ParseCase{"FilesBbs12", 312, "rules.txt RU.TEST Rules of it", with({{TG, "RU.TEST"}, {NV, "rules.txt"}})},
        ParseCase{"FilesBbs21", 321, "RU.TEST rules.txt", with({{TG, "RU.TEST"}, {NV, "rules.txt"}})},
        ParseCase{"FilesBbs20", 320, "RU.TEST rules.txt", with({{TG, ""}, {NV, "rules.txt"}})},
        ParseCase{"FilesBbs5", 305, "RU.TEST rules.txt", dashes()},
        ParseCase{"FilesBbs10", 310, "RU.TEST rules.txt", dashes()},
        ParseCase{"OtherKind", 3, "RU.TEST rules.txt", dashes()},
        ParseCase{"KindFour", 400, "a,b,c,", dashes()}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ records

TEST(EchoIdx, RecordBytesAreLittleEndianPacked) {
  unsigned char b[kEchoIdxSize];
  echoidx_put(ECHOIDX{0x0102, 0xA1B2C3D4u, -2}, b);
  const unsigned char want[] = {0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<unsigned char>(b, b + 10), std::vector<unsigned char>(want, want + 10));
  ECHOIDX r = echoidx_get(want);
  EXPECT_EQ(r.list_no, 0x0102);
  EXPECT_EQ(r.key, 0xA1B2C3D4u);
  EXPECT_EQ(r.pos, -2);
}

// A record takes a buffer of exactly its size: any other does not compile.
RECORD_SIZE_EXACT(kEchoIdxSize, echoidx_get(b), echoidx_put(ECHOIDX{}, b));

TEST(EchoIdx, KeyIsRegisterOfTrimmedUpperCasedField) {
  EXPECT_EQ(echo_key("abc"), crc32fn::STRCRC("ABC"));
  EXPECT_EQ(echo_key("  su.General  "), crc32fn::STRCRC("SU.GENERAL"));
  EXPECT_EQ(echo_key_text("   "), "   ");  // a field of blanks stays as it is
  EXPECT_EQ(echo_key_text(""), "");
}

TEST(EchoInfo, NoListsMeansNotListed) {
  CFGTYPE cfg;
  ECHOLIST e{"x", "x", "x", "x", "x", "x", "x"};
  EXPECT_EQ(GETECHOINFO(cfg, e, "ANY"), 1);
  EXPECT_EQ(e.ELTAG, "");
  EXPECT_EQ(e.ELSTATUS, "");
  EXPECT_EQ(e.ELEXTRA, "");
}

// ------------------------------------------------ files beside the program

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}
std::string rec(uint16_t list, const char* key, int32_t pos) {
  const uint32_t k = crc32fn::STRCRC(qzstring::UPPER(key));
  const uint32_t p = static_cast<uint32_t>(pos);
  unsigned char b[kEchoIdxSize];
  // Written out by hand: list (2), key (4), position (4), little-endian.
  byte_packers::put16(b, 0, list);
  byte_packers::put32(b, 2, k);
  byte_packers::put32(b, 6, p);
  return std::string(reinterpret_cast<char*>(b), kEchoIdxSize);
}

class IndexFiles : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    env_.program_dir = dir_.string();
    use_ = std::make_unique<plat::ScopedEnv>(env_);
    // LIST layout with CR LF lines, an entry without a tag and a comment.
    spit(dir_ / "l1.lst",
         "; comment line\r\n"
         "A,SU.GENERAL,General,Mod One,2:5020/1,sugen.txt,extra\r\n"
         "B,,no tag,,,\r\n"
         "C,RU.TEST,Test area,,,\r\n"
         "D,DUP.AREA,first,Mod First,1:1/1,,");
    // INDEX layout.
    spit(dir_ / "l2.lst", "dup.txt DUP.AREA\r\nidx.txt IDX.AREA\r\n");
    cfg_.ECHOCOUNT = 2;
    cfg_.ECHONAME[1] = Text((dir_ / "l1.lst").string());
    cfg_.ECHOTYPE[1] = 0;
    cfg_.ECHONAME[2] = Text((dir_ / "l2.lst").string());
    cfg_.ECHOTYPE[2] = 1;
  }
  void TearDown() override {
    use_.reset();
    ScratchDir::TearDown();
  }
  CFGTYPE cfg_;
  FaultEnv env_;
  std::unique_ptr<plat::ScopedEnv> use_;
};

TEST_F(IndexFiles, BuildWritesRecordsOfBothFiles) {
  ASSERT_TRUE(COMPILEECHOLIST(cfg_));
  // Positions: line 2 starts at the LF after line 1 (offset 15), and so on.
  const std::string ecl = rec(1, "SU.GENERAL", 15) + rec(1, "RU.TEST", 84) + rec(1, "DUP.AREA", 108) +
                          rec(2, "DUP.AREA", 0) + rec(2, "IDX.AREA", 17);
  const std::string ecr = rec(1, "sugen.txt", 15) + rec(2, "dup.txt", 0) + rec(2, "idx.txt", 17);
  EXPECT_EQ(slurp(dir_ / "norvo.ecl"), ecl);
  EXPECT_EQ(slurp(dir_ / "norvo.ecr"), ecr);
  uint32_t t, sz;
  ASSERT_EQ(plat::stat_file((dir_ / "l1.lst").string(), t, sz), 0);
  EXPECT_EQ(cfg_.ECHOTIME[1], t);

  // Unchanged lists: nothing is rebuilt (a changed file stays changed).
  spit(dir_ / "norvo.ecl", "junk");
  ASSERT_TRUE(COMPILEECHOLIST(cfg_));
  EXPECT_EQ(slurp(dir_ / "norvo.ecl"), "junk");
  // Another stored time: both files are rebuilt for all lists.
  cfg_.ECHOTIME[2] ^= 2;
  ASSERT_TRUE(COMPILEECHOLIST(cfg_));
  EXPECT_EQ(slurp(dir_ / "norvo.ecl"), ecl);
  // A missing index file: rebuilt.
  fs::remove(dir_ / "norvo.ecr");
  ASSERT_TRUE(COMPILEECHOLIST(cfg_));
  EXPECT_EQ(slurp(dir_ / "norvo.ecr"), ecr);
}

TEST_F(IndexFiles, LookupFindsTheFirstListedEntry) {
  ASSERT_TRUE(COMPILEECHOLIST(cfg_));
  ECHOLIST e;
  ASSERT_EQ(GETECHOINFO(cfg_, e, "su.general  "), 2);
  EXPECT_EQ(e.ELSTATUS, "A");
  EXPECT_EQ(e.ELTAG, "SU.GENERAL");
  EXPECT_EQ(e.ELMODER, "Mod One");
  EXPECT_EQ(e.ELADDR, "2:5020/1");
  EXPECT_EQ(e.ELNORVO, "sugen.txt");
  EXPECT_EQ(e.ELEXTRA, "extra");
  ASSERT_EQ(GETECHOINFO(cfg_, e, "IDX.AREA"), 2);
  EXPECT_EQ(e.ELNORVO, "idx.txt");
  // The tag may be a field of the record being filled.
  e = ECHOLIST{};
  e.ELTAG = "idx.area";
  ASSERT_EQ(GETECHOINFO(cfg_, e, e.ELTAG), 2);
  EXPECT_EQ(e.ELTAG, "IDX.AREA");
  ASSERT_EQ(GETECHOINFO(cfg_, e, "DUP.AREA"), 2);
  EXPECT_EQ(e.ELCOMM, "first");
  EXPECT_EQ(GETECHOINFO(cfg_, e, "NOT.THERE"), 1);
  EXPECT_EQ(e.ELTAG, "");

  // The earlier list has become unreadable: reported, counted, and the
  // later list gives the entry.
  fs::remove(dir_ / "l1.lst");
  cfg_.COUNT[kCountMinorErrors] = 0;
  ASSERT_EQ(GETECHOINFO(cfg_, e, "DUP.AREA"), 2);
  EXPECT_EQ(e.ELNORVO, "dup.txt");
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 1);

  // No index file: not listed, nothing counted.
  fs::remove(dir_ / "norvo.ecl");
  EXPECT_EQ(GETECHOINFO(cfg_, e, "IDX.AREA"), 1);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 1);
}

TEST_F(IndexFiles, DamagedRecordsAreSkipped) {
  // List number 0 and 3 (beyond ECHOCOUNT), a position beyond the list, a
  // negative one, a partial record at the end: only the sound record counts.
  spit(dir_ / "norvo.ecl", rec(0, "IDX.AREA", 0) + rec(3, "IDX.AREA", 0) + rec(2, "IDX.AREA", 5000) +
                               rec(2, "IDX.AREA", -1) + rec(2, "IDX.AREA", 17) + std::string("\x02\x00\x01", 3));
  ECHOLIST e;
  ASSERT_EQ(GETECHOINFO(cfg_, e, "IDX.AREA"), 2);
  EXPECT_EQ(e.ELNORVO, "idx.txt");
  spit(dir_ / "norvo.ecl", rec(7, "IDX.AREA", 0) + rec(2, "IDX.AREA", 99999));
  EXPECT_EQ(GETECHOINFO(cfg_, e, "IDX.AREA"), 1);
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 0);
}

TEST_F(IndexFiles, EqualKeyOfAnotherTagIsPassedOver) {
  // A record with the key of WANTED.AREA pointing at the line of IDX.AREA
  // stands for two tags whose keys collide.
  spit(dir_ / "norvo.ecl", rec(2, "WANTED.AREA", 17) + rec(2, "WANTED.AREA", 0));
  ECHOLIST e;
  EXPECT_EQ(GETECHOINFO(cfg_, e, "WANTED.AREA"), 1);
  EXPECT_EQ(e.ELTAG, "");
  spit(dir_ / "norvo.ecl", rec(2, "DUP.AREA", 17) + rec(2, "DUP.AREA", 0));
  ASSERT_EQ(GETECHOINFO(cfg_, e, "dup.area"), 2);
  EXPECT_EQ(e.ELNORVO, "dup.txt");
}

TEST_F(IndexFiles, WriteBackKeepsFileTimeAndControlFileFlag) {
  // norvo.bin as compiled: FAQ-server upkeep on, as the control file set it.
  CFGTYPE stored = cfg_;
  stored.CFGVERSION = "3.34";
  stored.UPDATE_FAQ_SERVER_CONFIG = 1;
  std::array<unsigned char, kCfgRecSize> bin;
  cfg_encode(stored, bin);
  spit(dir_ / "norvo.bin", std::string(bin.begin(), bin.end()));
  const auto when = fs::last_write_time(dir_ / "norvo.bin") - std::chrono::hours(30);
  fs::last_write_time(dir_ / "norvo.bin", when);
  uint32_t before, sz;
  ASSERT_EQ(plat::stat_file((dir_ / "norvo.bin").string(), before, sz), 0);

  // The check switched it off for this run (its header file is unreadable).
  cfg_.UPDATE_FAQ_SERVER_CONFIG = 0;
  cfg_.STRING_LENGTH = 80;
  ASSERT_TRUE(COMPILEECHOLIST(cfg_));
  EXPECT_EQ(cfg_.UPDATE_FAQ_SERVER_CONFIG, 0);

  const std::string got = slurp(dir_ / "norvo.bin");
  ASSERT_EQ(got.size(), kCfgRecSize);
  CFGTYPE back;
  cfg_decode(back, bytes::ByteReader(got).record_at<kCfgRecSize>(0));
  EXPECT_EQ(back.UPDATE_FAQ_SERVER_CONFIG, 1);
  EXPECT_EQ(back.STRING_LENGTH, 80);
  EXPECT_EQ(back.ECHOTIME[1], cfg_.ECHOTIME[1]);
  EXPECT_EQ(back.ECHOTIME[2], cfg_.ECHOTIME[2]);
  EXPECT_NE(back.ECHOTIME[1], 0u);
  uint32_t after;
  ASSERT_EQ(plat::stat_file((dir_ / "norvo.bin").string(), after, sz), 0);
  EXPECT_EQ(after, before);
}

TEST_F(IndexFiles, IndexThatCannotBeCreatedFails) {
  fs::create_directory(dir_ / "norvo.ecl");
  CFGTYPE stored = cfg_;
  std::array<unsigned char, kCfgRecSize> bin;
  cfg_encode(stored, bin);
  spit(dir_ / "norvo.bin", std::string(bin.begin(), bin.end()));
  EXPECT_FALSE(COMPILEECHOLIST(cfg_));
  // The record is not written back.
  CFGTYPE back;
  const std::string got = slurp(dir_ / "norvo.bin");
  cfg_decode(back, bytes::ByteReader(got).record_at<kCfgRecSize>(0));
  EXPECT_EQ(back.ECHOTIME[1], 0u);
}

// A full disk while the index is written: the cut files are removed, the
// build is reported as failed, and the stored list times make the next run
// build again even when the files stay.
struct WriteFault {
  const char* name;
  FaultEnv::Op op;
  const char* file;
  bool erasable;
};

class IndexWriteFaults : public IndexFiles, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(IndexWriteFaults, FailedBuildIsNeverTakenForAWholeOne) {
  const WriteFault& c = GetParam();
  CFGTYPE stored = cfg_;
  std::array<unsigned char, kCfgRecSize> bin;
  cfg_encode(stored, bin);
  spit(dir_ / "norvo.bin", std::string(bin.begin(), bin.end()));

  env_.fail(c.op, iocode::kIoDiskFull, -1, 0, c.file);
  if (!c.erasable) env_.fail(FaultEnv::Erase, iocode::kIoAccessDenied);
  EXPECT_FALSE(COMPILEECHOLIST(cfg_));
  EXPECT_EQ(fs::exists(dir_ / "norvo.ecl"), !c.erasable);
  EXPECT_EQ(fs::exists(dir_ / "norvo.ecr"), !c.erasable);
  CFGTYPE back;
  const std::string got = slurp(dir_ / "norvo.bin");
  ASSERT_EQ(got.size(), kCfgRecSize);
  cfg_decode(back, bytes::ByteReader(got).record_at<kCfgRecSize>(0));
  EXPECT_EQ(back.ECHOTIME[1], 0u);
  EXPECT_EQ(back.ECHOTIME[2], 0u);

  // The next run, with the disk free again, builds the index whole.
  env_.fail(c.op, iocode::kIoOk);
  env_.fail(FaultEnv::Erase, iocode::kIoOk);
  EXPECT_EQ(cfg_.ECHOTIME[1], 0u);
  ASSERT_TRUE(COMPILEECHOLIST(cfg_));
  EXPECT_EQ(slurp(dir_ / "norvo.ecl"), rec(1, "SU.GENERAL", 15) + rec(1, "RU.TEST", 84) +
                                           rec(1, "DUP.AREA", 108) + rec(2, "DUP.AREA", 0) +
                                           rec(2, "IDX.AREA", 17));
  EXPECT_NE(cfg_.ECHOTIME[1], 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IndexWriteFaults,
    ::testing::Values(WriteFault{"WriteOfEcl", FaultEnv::Write, "norvo.ecl", true},
                      WriteFault{"WriteOfEcr", FaultEnv::Write, "norvo.ecr", true},
                      WriteFault{"CloseOfEcl", FaultEnv::Close, "norvo.ecl", true},
                      WriteFault{"WriteOfEclFilesStay", FaultEnv::Write, "norvo.ecl", false}),
    [](const ::testing::TestParamInfo<WriteFault>& i) { return std::string(i.param.name); });

TEST_F(IndexFiles, UnreadableListIsReportedAndOthersIndexed) {
  cfg_.ECHONAME[1] = Text((dir_ / "missing.lst").string());
  cfg_.COUNT[kCountMinorErrors] = 0;
  ASSERT_TRUE(COMPILEECHOLIST(cfg_));
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 1);
  EXPECT_EQ(slurp(dir_ / "norvo.ecl"), rec(2, "DUP.AREA", 0) + rec(2, "IDX.AREA", 17));
  // Stays stale while the list is unreadable: rebuilt and reported again.
  spit(dir_ / "norvo.ecl", "junk");
  ASSERT_TRUE(COMPILEECHOLIST(cfg_));
  EXPECT_EQ(cfg_.COUNT[kCountMinorErrors], 2);
  EXPECT_EQ(slurp(dir_ / "norvo.ecl"), rec(2, "DUP.AREA", 0) + rec(2, "IDX.AREA", 17));
}

}  // namespace
}  // namespace norvo
