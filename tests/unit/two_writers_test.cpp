// Two writers of ours on one area at the same moment, in every format: this
// process and a second one (the test binary started again as the disabled
// test TwoWritersChild.DISABLED_Run) each write their messages into the same
// area. A write that meets the other writer may be refused; the writer then
// tries again. Afterwards the area holds every message once, each with its
// own header and text: nothing is lost and nothing overwritten.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "format_areas.h"
#include "helpers/qzfile.h"
#include "msgbase/qzopen.h"
#include "platform/platform.h"
#include "scratch_dir.h"

using namespace norvo;

namespace {

constexpr int kMessages = 300;
constexpr int kTries = 2000;  // attempts of one message before the writer gives up

std::string subject(const std::string& tag, int k) { return tag + " " + std::to_string(k); }

// Writes one message, trying again while the other writer is in the way;
// the number of refused attempts, or -1 when it never got through.
int write_one(qzmsgabs::ABSMSGOBJ& o, const std::string& tag, int k) {
  const std::string s = subject(tag, k);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    o.STARTNEWMSG();
    o.SETMAILTYPE(qzmsgabs::MAILTYPE_ECHO);
    o.SETFROM(Text(tag));
    o.SETTO(Text("All"));
    o.SETSUBJ(Text(s));
    o.SETDATE(Text("03-05-26"));
    o.SETTIME(Text("09:07"));
    o.DOSTRINGLN(Text(s + " first line"));
    o.DOSTRINGLN(Text(s + " second line"));
    if (o.WRITEMSG() == 0) return attempt;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return -1;
}

// Writes kMessages messages tagged `tag`; "" when all got in, else what went wrong.
std::string write_all(const std::string& ident, const std::string& tag) {
  qzmsgabs::ABSMSGPTR o;
  if (!qzopen::OPENMSGAREA(o, ident)) return "the area does not open";
  for (int k = 0; k < kMessages; ++k)
    if (write_one(*o, tag, k) < 0) return "message " + std::to_string(k) + " never got in";
  qzopen::CLOSEMSGAREA(o);
  return "";
}

// The other writer.
TEST(TwoWritersChild, DISABLED_Run) {
  const std::vector<std::string> args = childproc::args_after("--writer-child");
  ASSERT_GE(args.size(), 3u);
  const std::string ident = args[0], tag = args[1], dir = args[2] + "/";
  qzfile::g_try_delay_ms = 2;
  childproc::touch(dir + "started");
  // Close on the heels of the other writer: a short pause between looks.
  for (int waited = 0; !std::filesystem::exists(dir + "go"); ++waited) {
    ASSERT_LT(waited, 600000);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const std::string wrong = write_all(ident, tag);
  childproc::touch(dir + "done", wrong.empty() ? "ok" : wrong);
}

std::string slurp_bytes(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

using format_areas::Format;
using format_areas::kFormats;

class TwoWriters : public ScratchDir, public ::testing::WithParamInterface<Format> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    std::filesystem::remove_all(dir_);
    dir_ = format_areas::short_dir("w2");
    qzfile::g_try_delay_ms = 2;
    format_areas::make_dirs(dir_);
  }
  void TearDown() override {
    qzfile::g_try_delay_ms = qzfile::TRYDELAY;
    ScratchDir::TearDown();
  }
};

TEST_P(TwoWriters, NothingIsLostAndNothingOverwritten) {
  const std::string ident = GetParam().ident(dir_.string());
  {
    // The area exists before both start, without a limit on its size.
    qzmsgabs::ABSMSGPTR o = format_areas::created(ident);
    ASSERT_TRUE(o);
    o->CLOSEMSGBASE();
  }
  childproc::spawn("TwoWritersChild.DISABLED_Run", "--writer-child",
                   "\"" + ident + "\" child \"" + dir_.string() + "\"");
  ASSERT_TRUE(childproc::wait_for(path("started")));
  childproc::touch(path("go"));
  EXPECT_EQ(write_all(ident, "parent"), "");
  ASSERT_TRUE(childproc::wait_for(path("done")));
  EXPECT_EQ(childproc::slurp(path("done")), "ok");

  // Every message once, its text its own.
  std::map<std::string, int> seen;

  qzmsgabs::ABSMSGPTR o;
  ASSERT_TRUE(qzopen::OPENMSGAREA(o, ident));
  for (o->SEEKFIRST(1); o->SEEKFOUND(); o->SEEKNEXT()) {
    o->MSGSTARTUP();
    if (o->ISDELETED()) continue;
    const std::string s(o->GETSUBJ().view());
    o->MSGTXTSTARTUP();
    std::vector<std::string> lines;
    while (!o->EOM() && lines.size() < 4) {
      std::string l(o->GETSTRING(79).view());
      if (!l.empty()) lines.push_back(l);
    }
    ++seen[s];

    EXPECT_EQ(lines, (std::vector<std::string>{s + " first line", s + " second line"})) << s;
    EXPECT_EQ(std::string(o->GETFROM().view()), s.substr(0, s.find(' '))) << s;
  }
  // The counts of the base count them all.
  EXPECT_EQ(o->NUMBEROFMSGS(), 2 * kMessages);
  qzopen::CLOSEMSGAREA(o);
  if (std::string(GetParam().name) == "Ezycom") {
    const std::string count = slurp_bytes(plat::resolve(path("ezy/MsgCount.Bbs")));
    ASSERT_GE(count.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(count[0]) | static_cast<unsigned char>(count[1]) << 8, 2 * kMessages);
    EXPECT_EQ(slurp_bytes(plat::resolve(path("ezy/MsgFast.Bbs"))).size(), 8u * 2 * kMessages);
  }
  std::vector<std::string> missing, doubled;
  for (const char* tag : {"parent", "child"}) {
    for (int k = 0; k < kMessages; ++k) {
      const int n = seen[subject(tag, k)];
      if (n == 0) missing.push_back(subject(tag, k));
      if (n > 1) doubled.push_back(subject(tag, k));
    }
  }
  EXPECT_EQ(seen.size(), 2u * kMessages);
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first " << missing.front();
  EXPECT_TRUE(doubled.empty()) << doubled.size() << " doubled, the first " << doubled.front();
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, TwoWriters, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& i) { return std::string(i.param.name); });

}  // namespace
