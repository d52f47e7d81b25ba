// Before a mark or a deletion writes a header, the format checks that the
// record is that message's own: a Squish frame with its frame id, of a
// message, within the file; a JAM header with the "JAM" signature and the
// number its index record promises; a Hudson header of the board the index
// names. A record that fails is left alone (every byte of the base stays)
// and the failure is reported as a damaged record.
// Also: the JAM counters at the ends of their range change without signed
// overflow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "base/iocode.h"
#include "format_areas.h"
#include "msgbase/jamrec.h"
#include "msgbase/qzmsghud.h"
#include "msgbase/qzmsgjam.h"
#include "msgbase/qzmsgsqu.h"
#include "msgbase/qzopen.h"
#include "platform/platform.h"
#include "scratch_dir.h"

using namespace norvo;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
void spit(const fs::path& p, const std::string& b) { std::ofstream(p, std::ios::binary) << b; }
uint32_t get32(const std::string& b, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
void put32(std::string& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().string()] = slurp(e.path());
  return out;
}

class Damaged : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    fs::remove_all(dir_);
    dir_ = format_areas::short_dir("dr");
    fs::create_directories(dir_ / "hud");
  }
  // A base of three messages written by our own writer.
  qzmsgabs::ABSMSGPTR make(const std::string& ident) {
    qzmsgabs::ABSMSGPTR o = format_areas::created(ident);
    if (!o) return o;
    for (int k = 1; k <= 3; ++k) {
      o->STARTNEWMSG();
      o->SETTO(Text("All"));
      o->SETSUBJ(Text("Message " + std::to_string(k)));
      o->DOSTRINGLN(Text("text"));
      EXPECT_EQ(o->WRITEMSG(), 0);
    }
    o->CLOSEMSGBASE();
    o.reset();
    return o;
  }
  std::string file(const std::string& rel) const { return plat::resolve((dir_ / rel).string()); }
  // Deletes and marks message 2 of the area: both refused, nothing written.
  void expect_refused(const std::string& ident, uint16_t (*result)(qzmsgabs::ABSMSGOBJ&), const std::string& what) {
    const auto before = snapshot(dir_);
    qzmsgabs::ABSMSGPTR o;
    ASSERT_TRUE(qzopen::OPENMSGAREA(o, ident)) << what;
    o->SEEKFIRST(1);
    o->SEEKNEXT();
    ASSERT_TRUE(o->SEEKFOUND()) << what;
    o->MSGSTARTUP();
    o->SETRCVD(true);
    o->REWRITEHDR();
    EXPECT_EQ(result(*o), iocode::kIoDamagedRecord) << what << ", the mark";
    o->DELETEMSG();
    EXPECT_EQ(result(*o), iocode::kIoDamagedRecord) << what << ", the deletion";
    qzopen::CLOSEMSGAREA(o);
    EXPECT_TRUE(snapshot(dir_) == before) << what;
  }
};

uint16_t squish_result(qzmsgabs::ABSMSGOBJ& o) { return dynamic_cast<qzmsgsqu::SQMSGOBJ&>(o).error_code(); }
uint16_t jam_result(qzmsgabs::ABSMSGOBJ& o) { return dynamic_cast<qzmsgjam::JAMMSGOBJ&>(o).last_error(); }
uint16_t hudson_result(qzmsgabs::ABSMSGOBJ& o) { return dynamic_cast<qzmsghud::HUDSONMSGOBJ&>(o).error(); }

TEST_F(Damaged, SquishFrames) {
  const std::string ident = "S" + (dir_ / "echo").string();
  const struct {
    const char* what;
    void (*spoil)(std::string& sqd, uint32_t frame);
  } cases[] = {
      {"no frame id", [](std::string& d, uint32_t p) { d[p] = 'x'; }},
      {"a free frame", [](std::string& d, uint32_t p) { d[p + 24] = 1; }},
  };
  for (const auto& c : cases) {
    make(ident);
    std::string sqd = slurp(file("echo.sqd"));
    const std::string sqi = slurp(file("echo.sqi"));
    c.spoil(sqd, get32(sqi, 12));  // the second message's frame
    spit(file("echo.sqd"), sqd);
    expect_refused(ident, squish_result, c.what);
  }
  // An entry that names a frame beyond the end of the file.
  make(ident);
  std::string sqi = slurp(file("echo.sqi"));
  put32(sqi, 12, static_cast<uint32_t>(slurp(file("echo.sqd")).size()) + 4096);
  spit(file("echo.sqi"), sqi);
  expect_refused(ident, squish_result, "a frame beyond the file");
}

TEST_F(Damaged, JamHeaders) {
  const std::string ident = "J" + (dir_ / "echo").string();
  const struct {
    const char* what;
    std::size_t at;  // within the header
    uint32_t value;
  } cases[] = {
      {"no signature", 0, 0x004D4158},     // "XAM\0"
      {"another number", 48, 7},            // the index promises 2
  };
  for (const auto& c : cases) {
    make(ident);
    std::string jhr = slurp(file("echo.jhr"));
    const std::string jdx = slurp(file("echo.jdx"));
    put32(jhr, get32(jdx, 8 + 4) + c.at, c.value);
    spit(file("echo.jhr"), jhr);
    expect_refused(ident, jam_result, c.what);
  }
}

TEST_F(Damaged, HudsonBoards) {
  const std::string ident = "H001" + (dir_ / "hud").string();
  make(ident);
  // The index says board 1, the header another board.
  std::string hdr = slurp(file("hud/msghdr.bbs"));
  hdr[187 + 26] = 2;
  spit(file("hud/msghdr.bbs"), hdr);
  expect_refused(ident, hudson_result, "a header of another board");
}

TEST_F(Damaged, JamCountersAtTheEndsOfTheirRange) {
  const std::string ident = "J" + (dir_ / "echo").string();
  const struct {
    int32_t active, mods;     // as stored
    int32_t active_after, mods_after;
  } cases[] = {
      {3, 0x7FFFFFFF, 2, static_cast<int32_t>(0x80000000u)},  // the modification counter wraps round
      {static_cast<int32_t>(0x80000000u), 5, 0, 6},            // a count below 0 goes no lower
  };
  for (const auto& c : cases) {
    make(ident);
    std::string jhr = slurp(file("echo.jhr"));
    put32(jhr, jamrec::base_off::ActiveMsgs, static_cast<uint32_t>(c.active));
    put32(jhr, jamrec::base_off::ModCounter, static_cast<uint32_t>(c.mods));
    spit(file("echo.jhr"), jhr);
    // No mending on opening: lock the base elsewhere meanwhile.
    plat::Handle h = plat::kNoHandle;
    ASSERT_EQ(plat::open(file("echo.jhr"), plat::Access::ReadWrite, plat::Share::DenyNone, h), 0);
    ASSERT_EQ(plat::lock(h, 0, 1), 0);
    qzmsgabs::ABSMSGPTR o;
    ASSERT_TRUE(qzopen::OPENMSGAREA(o, ident));
    plat::unlock(h, 0, 1);
    plat::close(h);
    o->SEEKFIRST(1);
    o->MSGSTARTUP();
    o->DELETEMSG();
    EXPECT_EQ(jam_result(*o), 0);
    qzopen::CLOSEMSGAREA(o);
    jhr = slurp(file("echo.jhr"));
    EXPECT_EQ(static_cast<int32_t>(get32(jhr, jamrec::base_off::ActiveMsgs)), c.active_after);
    EXPECT_EQ(static_cast<int32_t>(get32(jhr, jamrec::base_off::ModCounter)), c.mods_after);
  }
}

}  // namespace
