// Write paths of the Hudson and Ezycom objects under failing file
// operations: a write, a seek, a cut, a lock or an unlock that fails at any
// step leaves a base that a reader accepts, holding either the old state or
// the whole change, and the lock is let go.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ezy_fixture.h"
#include "fault_env.h"
#include "hudson_fixture.h"
#include "msgbase/qzmsgezy.h"
#include "msgbase/qzmsghud.h"
#include "platform/platform.h"
#include "scratch_dir.h"

using namespace norvo;
using hudfix::get16;

namespace {

struct Fault {
  FaultEnv::Op op;
  iocode::IoCode code;  // never 5: that one is retried and would pass
};
// A code the system may give that no step retries or excuses (DOS: an
// invalid handle).
constexpr auto kOther = static_cast<iocode::IoCode>(6);
const Fault kFaults[] = {{FaultEnv::Write, iocode::kIoDiskFull}, {FaultEnv::Seek, kOther},
                         {FaultEnv::Truncate, kOther}, {FaultEnv::Lock, kOther},
                         {FaultEnv::Unlock, kOther}, {FaultEnv::Size, kOther}};

class HudsonFaults : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    use_short_dir("nf");
  }
  void base() {
    hudfix::Base b;
    for (int k = 0; k < 4; ++k) {
      hudfix::Msg m;
      m.board = 1 + k % 2;
      m.text = "message " + std::to_string(k + 1) + "\r";
      b.msgs.push_back(m);
    }
    b.write(dir_.string() + "/");
  }
  std::string files() const {
    std::string all;
    for (const char* n : {"msginfo.bbs", "msgidx.bbs", "msgtoidx.bbs", "msghdr.bbs", "msgtxt.bbs"})
      all += get(n) + "|";
    return all;
  }
  // "" when the base is one a reader accepts: sizes that agree, counters
  // that count the index, and the markers of each record in step.
  std::string consistent() const {
    const std::string info = get("msginfo.bbs"), idx = get("msgidx.bbs"), to = get("msgtoidx.bbs"),
                      hdr = get("msghdr.bbs"), txt = get("msgtxt.bbs");
    if (info.size() != 406) return "counters size";
    const std::size_t n = hdr.size() / 187;
    if (hdr.size() % 187 || idx.size() != 3 * n || to.size() != 36 * n) return "record counts";
    std::map<int, int> active;
    int total = 0, high = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const uint16_t num = get16(idx, 3 * k);
      const bool del = hdr[187 * k + 24] & 0x01;
      if (del != (num == 0xFFFF)) return "index and header disagree at " + std::to_string(k);
      if (del != (to.substr(36 * k, 12) == std::string("\x0B* Deleted *"))) return "addressee entry " + std::to_string(k);
      const bool rcvd = !del && (hdr[187 * k + 24] & 0x10);
      if (rcvd != (to.substr(36 * k, 13) == std::string("\x0C* Received *"))) return "received entry " + std::to_string(k);
      if (get16(hdr, 187 * k + 8) + get16(hdr, 187 * k + 10) > txt.size() / 256) return "text outside";
      if (!del) {
        ++total;
        ++active[static_cast<unsigned char>(idx[3 * k + 2])];
        high = std::max<int>(high, num);
      }
    }
    if (get16(info, 4) != total) return "TotalMsgs";
    for (int b = 1; b <= 200; ++b)
      if (get16(info, 4 + 2 * b) != active[b]) return "board count " + std::to_string(b);
    if (get16(info, 2) < high) return "HighMsg";
    return "";
  }
  std::unique_ptr<qzmsghud::HUDSONMSGOBJ> open() {
    auto o = std::make_unique<qzmsghud::HUDSONMSGOBJ>();
    o->SETMSGPATH("001" + dir_.string());
    EXPECT_EQ(o->OPENMSGBASE(), 0);
    return o;
  }
};

void write_one(qzmsghud::HUDSONMSGOBJ& o) {
  o.STARTNEWMSG();
  o.SETTO("Sysop");
  o.DOSTRINGLN(Text(std::string(300, 'x')));
  o.WRITEMSG();
}

void mark_first(qzmsghud::HUDSONMSGOBJ& o) {
  o.SEEKFIRST(1);
  o.MSGSTARTUP();
  o.SETRCVD(true);
  o.REWRITEHDR();
}

void delete_second(qzmsghud::HUDSONMSGOBJ& o) {
  o.SEEKFIRST(3);
  o.MSGSTARTUP();
  o.DELETEMSG();
}

TEST_F(HudsonFaults, EveryFailedStepLeavesTheOldBaseOrTheWholeChange) {
  qzfile::g_try_delay_ms = 0;
  const std::pair<const char*, std::function<void(qzmsghud::HUDSONMSGOBJ&)>> scenarios[] = {
      {"write", write_one}, {"mark", mark_first}, {"delete", delete_second}};
  int undone = 0, runs = 0;
  for (const auto& [name, run] : scenarios) {
    base();
    const std::string before = files();
    for (const Fault& f : kFaults) {
      base();
      FaultEnv count;
      {
        auto o = open();
        plat::ScopedEnv use(count);
        run(*o);
      }
      const std::string after = files();
      ASSERT_NE(after, before) << name;
      ASSERT_EQ(consistent(), "") << name;
      for (int k = 1; k <= count.calls(f.op); ++k) {
        SCOPED_TRACE(std::string(name) + " op " + std::to_string(f.op) + " call " + std::to_string(k));
        base();
        auto o = open();
        FaultEnv fault;
        fault.fail(f.op, f.code, 1, k - 1);
        {
          plat::ScopedEnv use(fault);
          run(*o);
        }
        EXPECT_FALSE(o->is_locked());
        ASSERT_EQ(consistent(), "");
        const std::string now = files();
        EXPECT_TRUE(now == before || now == after);
        undone += now == before;
        ++runs;
        // Another program can take the lock, at the latest once the object
        // has closed the base (a failed unlock leaves the byte to the close).
        if (f.op == FaultEnv::Unlock) {
          EXPECT_EQ(o->CLOSEMSGBASE(), 0);
        }
        auto other = open();
        EXPECT_TRUE(other->LOCKMSGBASE());
        EXPECT_TRUE(other->UNLOCKMSGBASE());
      }
    }
  }
  qzfile::g_try_delay_ms = qzfile::TRYDELAY;
  EXPECT_GT(runs, 20);
  EXPECT_GT(undone, 10);
}

class EzycomFaults : public ScratchDir {
 protected:
  void base() {
    std::filesystem::remove_all(dir_ / "AREA1");
    for (const char* n : {"MSGFAST.BBS", "MSGEXPRT.BBS", "MSGCOUNT.BBS"}) std::filesystem::remove(dir_ / n);
    std::vector<ezyfix::Msg> msgs(2);
    msgs[0].text = std::string("one\r\0", 5);
    msgs[1].text = std::string("two\r\0", 5);
    ezyfix::write(dir_.string() + "/", 1, msgs);
    auto o = std::make_unique<qzmsgezy::EZYMSGOBJ>();
    o->SETMSGPATH("0001" + dir_.string());
    o->CREATEMSGBASE(0, 0);  // the shared files
  }
  std::string area() const { return get("AREA1/MSGH001.BBS") + "|" + get("AREA1/MSGT001.BBS"); }
};

TEST_F(EzycomFaults, AFailedWriteLeavesNoTextWithoutAHeaderAndClosesTheHandle) {
  base();
  const std::string before = area();
  FaultEnv count;
  {
    qzmsgezy::EZYMSGOBJ o;
    o.SETMSGPATH("0001" + dir_.string());
    ASSERT_EQ(o.OPENMSGBASE(), 0);
    plat::ScopedEnv use(count);
    o.STARTNEWMSG();
    o.DOSTRING("Hello");
    ASSERT_EQ(o.WRITEMSG(), 0);
  }
  const std::string after = area();
  for (const Fault& f : kFaults) {
    for (int k = 1; k <= count.calls(f.op); ++k) {
      SCOPED_TRACE("op " + std::to_string(f.op) + " call " + std::to_string(k));
      base();
      qzmsgezy::EZYMSGOBJ o;
      o.SETMSGPATH("0001" + dir_.string());
      ASSERT_EQ(o.OPENMSGBASE(), 0);
      FaultEnv fault;
      fault.fail(f.op, f.code, 1, k - 1);
      uint16_t rc;
      {
        plat::ScopedEnv use(fault);
        o.STARTNEWMSG();
        o.DOSTRING("Hello");
        rc = o.WRITEMSG();
      }
      const std::string now = area();
      EXPECT_TRUE(now == before || now == after);
      if (now == before) {
        EXPECT_NE(rc, 0);
      }
      // The writing handle is closed: the next message goes out whole.
      o.STARTNEWMSG();
      o.DOSTRING("Again");
      EXPECT_EQ(o.WRITEMSG(), 0);
      o.SEEKFIRST(1);
      int n = 0;
      for (; o.SEEKFOUND(); o.SEEKNEXT()) {
        o.MSGSTARTUP();
        o.MSGTXTSTARTUP();
        EXPECT_FALSE(o.EOM());
        ++n;
      }
      EXPECT_EQ(n, now == before ? 3 : 4);
    }
  }
}

// A full disk cuts the making of the shared files short (each write of
// their zero bytes fails, whole or part-way): they are left empty, and the
// next open of the area fills them, so counts and marks are kept again.
TEST_F(EzycomFaults, SharedFilesLeftEmptyByAFullDiskAreFilledByTheNextOpen) {
  for (bool partial : {false, true}) {
    SCOPED_TRACE(partial ? "part-way" : "whole");
    std::filesystem::remove_all(dir_ / "AREA1");
    for (const char* n : {"MSGFAST.BBS", "MSGEXPRT.BBS", "MSGCOUNT.BBS"}) std::filesystem::remove(dir_ / n);
    std::filesystem::create_directories(dir_ / "AREA1");
    {
      FaultEnv full;
      // The files as this build spells them: upper case on POSIX.
#ifdef _WIN32
      full.fail(FaultEnv::Write, iocode::kIoDiskFull, -1, 0, "Msg", partial);
#else
      full.fail(FaultEnv::Write, iocode::kIoDiskFull, -1, 0, "MSG", partial);
#endif
      plat::ScopedEnv use(full);
      qzmsgezy::EZYMSGOBJ o;
      o.SETMSGPATH("0017" + dir_.string());
      EXPECT_EQ(o.OPENMSGBASE(), 0);
    }
    EXPECT_EQ(get("MSGEXPRT.BBS"), "");
    EXPECT_EQ(get("MSGCOUNT.BBS"), "");
    qzmsgezy::EZYMSGOBJ o;
    o.SETMSGPATH("0017" + dir_.string());
    ASSERT_EQ(o.OPENMSGBASE(), 0);
    EXPECT_EQ(get("MSGEXPRT.BBS"), std::string(1024, '\0'));
    EXPECT_EQ(get("MSGCOUNT.BBS"), std::string(2048, '\0'));
    o.STARTNEWMSG();
    o.SETMAILTYPE(qzmsgabs::MAILTYPE_ECHO);
    o.SETECHO(true);
    o.DOSTRING("Hello");
    ASSERT_EQ(o.WRITEMSG(), 0);
    EXPECT_EQ(get("MSGEXPRT.BBS")[16], 1);
    EXPECT_EQ(get("MSGCOUNT.BBS").substr(32, 2), std::string("\x01\x00", 2));
  }
}

}  // namespace
