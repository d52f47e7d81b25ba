// A refused write at every step of a change, in every format: a deletion, a
// received mark and a written message are run once to count the steps by
// which they change the files (writes, cuts, creations, renames, erasures),
// then once for each step with that one step refused, whole or cut off in
// the middle. Every time, every byte of every file of the base stays as it
// was (and no file comes or goes), and the change reports the failure.
// Also, JAM: a deletion or a written message stopped after any step leaves
// a base whose next opening sets ActiveMsgs to what the index holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "base/bytes.h"
#include "format_areas.h"
#include "helpers/qzfile.h"
#include "msgbase/jamrec.h"
#include "msgbase/qzmsgezy.h"
#include "msgbase/qzmsgfid.h"
#include "msgbase/qzmsghud.h"
#include "msgbase/qzmsgjam.h"
#include "msgbase/qzmsgsqu.h"
#include "msgbase/qzopen.h"
#include "scratch_dir.h"
#include "step_env.h"

using namespace norvo;
namespace fs = std::filesystem;

namespace {

using Snapshot = std::map<std::string, std::string>;

// Every file below the directory with its bytes.
Snapshot snapshot(const fs::path& dir) {
  Snapshot out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    out[fs::relative(e.path(), dir).string()] = std::string(std::istreambuf_iterator<char>(f), {});
  }
  return out;
}

// Where a snapshot differs: the first file that came, went or changed.
std::string difference(const Snapshot& a, const Snapshot& b) {
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) return name + " is gone";
    if (it->second != bytes) return name + " changed";
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) return name + " came";
  return "";
}

// The result a format keeps of its last deletion or mark.
uint16_t kept_result(qzmsgabs::ABSMSGOBJ& o) {
  if (auto* p = dynamic_cast<qzmsgsqu::SQMSGOBJ*>(&o)) return p->error_code();
  if (auto* p = dynamic_cast<qzmsgjam::JAMMSGOBJ*>(&o)) return p->last_error();
  if (auto* p = dynamic_cast<qzmsghud::HUDSONMSGOBJ*>(&o)) return p->error();
  if (auto* p = dynamic_cast<qzmsgezy::EZYMSGOBJ*>(&o)) return p->error();
  if (auto* p = dynamic_cast<qzmsgfid::FIDOMSGOBJ*>(&o)) return p->write_result();
  return 0xFFFF;
}

using format_areas::Format;
using format_areas::kFormats;

uint16_t write_message(qzmsgabs::ABSMSGOBJ& o, const std::string& subject) {
  o.STARTNEWMSG();
  o.SETMAILTYPE(qzmsgabs::MAILTYPE_ECHO);
  o.SETECHO(true);
  o.SETFROM(Text("Area Keeper"));
  o.SETTO(Text("All"));
  o.SETSUBJ(Text(subject));
  o.SETDATE(Text("03-05-26"));
  o.SETTIME(Text("09:07"));
  o.DOSTRINGLN(Text(subject + ": the first line"));
  o.DOSTRINGLN(Text("and the second"));
  return o.WRITEMSG();
}

bool to_number(qzmsgabs::ABSMSGOBJ& o, int k) {
  o.SEEKFIRST(1);
  for (int n = 1; n < k && o.SEEKFOUND(); ++n) o.SEEKNEXT();
  if (!o.SEEKFOUND()) return false;
  o.MSGSTARTUP();
  return true;
}

struct Change {
  const char* name;
  bool reports_by_result;  // WRITEMSG; the others keep it
  uint16_t (*run)(qzmsgabs::ABSMSGOBJ&);
};

const Change kChanges[] = {
    {"Delete", false,
     [](qzmsgabs::ABSMSGOBJ& o) {
       if (!to_number(o, 3)) return uint16_t{0xFFFF};
       o.DELETEMSG();
       return kept_result(o);
     }},
    {"Mark", false,
     [](qzmsgabs::ABSMSGOBJ& o) {
       if (!to_number(o, 4)) return uint16_t{0xFFFF};
       o.SETRCVD(true);
       o.REWRITEHDR();
       return kept_result(o);
     }},
    {"Write", true, [](qzmsgabs::ABSMSGOBJ& o) { return write_message(o, "A new one"); }},
};

class RefusedWrites : public ScratchDir,
                      public ::testing::WithParamInterface<std::tuple<Format, Change>> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    fs::remove_all(dir_);
    dir_ = format_areas::short_dir("rw");
    qzfile::g_try_delay_ms = 0;
  }
  void TearDown() override {
    qzfile::g_try_delay_ms = qzfile::TRYDELAY;
    ScratchDir::TearDown();
  }
  const Format& format() const { return std::get<0>(GetParam()); }
  const Change& change() const { return std::get<1>(GetParam()); }
  std::string ident() const { return format().ident(dir_.string()); }
  // A fresh base of five messages, the second one deleted already.
  void base() {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    format_areas::make_dirs(dir_);
    qzmsgabs::ABSMSGPTR o = format_areas::created(ident());
    ASSERT_TRUE(o);
    for (int k = 1; k <= 5; ++k) ASSERT_EQ(write_message(*o, "Message " + std::to_string(k)), 0);
    ASSERT_TRUE(to_number(*o, 2));
    o->DELETEMSG();
    ASSERT_EQ(kept_result(*o), 0);
    o->CLOSEMSGBASE();
  }
  // Opens the base, runs the change inside the environment, closes it.
  uint16_t run_in(plat::Env& env) {
    qzmsgabs::ABSMSGPTR o;
    EXPECT_TRUE(qzopen::OPENMSGAREA(o, ident()));
    if (!o) return 0xFFFF;
    uint16_t rc = 0;
    {
      plat::ScopedEnv use(env);
      rc = change().run(*o);
    }
    qzopen::CLOSEMSGAREA(o);
    return rc;
  }
};

TEST_P(RefusedWrites, EveryByteStaysAndTheFailureIsReported) {
  base();
  StepEnv count;
  ASSERT_EQ(run_in(count), 0);
  ASSERT_GT(count.steps, 0);
  for (bool torn : {false, true}) {
    for (int k = 1; k <= count.steps; ++k) {
      base();
      const Snapshot before = snapshot(dir_);
      StepEnv refuse(StepEnv::kRefuse, k, torn);
      const uint16_t rc = run_in(refuse);
      ASSERT_TRUE(refuse.hit) << k;
      EXPECT_NE(rc, 0) << "refused step " << k << " of " << count.steps << (torn ? ", torn" : "");
      EXPECT_EQ(difference(before, snapshot(dir_)), "")
          << "refused step " << k << " of " << count.steps << (torn ? ", torn" : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, RefusedWrites,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::ValuesIn(kChanges)),
                         [](const auto& i) {
                           return std::string(std::get<0>(i.param).name) + std::get<1>(i.param).name;
                         });

// JAM: ActiveMsgs after a change stopped at any step, once the base is
// opened again.
class JamStopped : public RefusedWrites {};

int32_t active_on_disk(const fs::path& jhr) {
  std::ifstream f(jhr, std::ios::binary);
  std::string b(std::istreambuf_iterator<char>(f), {});
  return jamrec::decode_base(norvo::bytes::ByteReader(b).record_at<jamrec::kBaseHdrSize>(0)).ActiveMsgs;
}

TEST_P(JamStopped, TheOpeningSetsActiveMsgsRight) {
  base();
  StepEnv count;
  ASSERT_EQ(run_in(count), 0);
  for (int k = 1; k <= count.steps; ++k) {
    base();
    StepEnv kill(StepEnv::kKill, k);
    run_in(kill);
    ASSERT_TRUE(kill.hit);
    // The messages the walk finds, and ActiveMsgs after the next opening.
    qzmsgabs::ABSMSGPTR o;
    ASSERT_TRUE(qzopen::OPENMSGAREA(o, ident()));
    int32_t live = 0;
    for (o->SEEKFIRST(1); o->SEEKFOUND(); o->SEEKNEXT()) {
      o->MSGSTARTUP();
      if (!o->ISDELETED()) ++live;
    }
    EXPECT_EQ(o->NUMBEROFMSGS(), live) << "stopped after step " << k;
    qzopen::CLOSEMSGAREA(o);
    EXPECT_EQ(active_on_disk(plat::resolve((dir_ / "echo.jhr").string())), live) << "stopped after step " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Jam, JamStopped,
                         ::testing::Combine(::testing::Values(kFormats[2]), ::testing::Values(kChanges[0], kChanges[2])),
                         [](const auto& i) { return std::string(std::get<1>(i.param).name); });

}  // namespace
