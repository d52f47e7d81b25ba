// The Squish lock between two processes. The test binary starts itself
// again as the other program (the disabled test SquishChild.DISABLED_Run,
// selected by its command line).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "helpers/qzfile.h"
#include "msgbase/qzmsgsqu.h"
#include "child_process.h"
#include "squish_dir.h"

using namespace norvo;
using namespace norvo::qzmsgsqu;
using squishfix::Base;
using squishfix::Msg;

namespace {

using childproc::slurp;
using childproc::touch;
using childproc::wait_for;

void spawn(const std::string& mode, const std::string& dir) {
  childproc::spawn("SquishChild.DISABLED_Run", "--squish-child", mode + " \"" + dir + "\"");
}

constexpr int kWrites = 200;

void post(SQMSGOBJ& o, const std::string& text) {
  o.STARTNEWMSG();
  o.SETFROM(Text("Writer"));
  o.SETTO(Text(text));
  o.SETDATE(Text("03-05-26"));
  o.SETTIME(Text("09:07"));
  o.DOSTRINGLN(Text(text));
  EXPECT_EQ(o.WRITEMSG(), 0);
}

// The other program: "hold" takes the lock byte of the .sqd until told to
// let go; "probe" tries the byte once and reports the code ("waitprobe" the
// same with the wait byte, "waitprobe-hang" keeps it until told to let go);
// "churn" takes the lock for 5 ms, lets it go and takes it again at once,
// until told to stop; "delete-even" walks the area deleting every message
// with an even number; "write" writes kWrites messages.
TEST(SquishChild, DISABLED_Run) {
  const std::vector<std::string> args = childproc::args_after("--squish-child");
  ASSERT_GE(args.size(), 2u);
  const std::string mode = args[0], dir = args[1] + "/";
  qzfile::g_try_delay_ms = 2;
  if (mode == "hold" || mode.rfind("probe", 0) == 0 || mode.rfind("waitprobe", 0) == 0) {
    qzfile::BlockFile f;
    ASSERT_TRUE(qzfile::SHOPENFILE(f, dir + "base.sqd"));
    const int32_t at = mode.rfind("waitprobe", 0) == 0 ? kWaitByte : 0;
    uint16_t rc = qzfile::LOCKFILE(f, at, 1);
    if (mode == "hold") {
      touch(dir + "ready", std::to_string(rc));
      ASSERT_TRUE(wait_for(dir + "release"));
      qzfile::UNLOCKFILE(f, 0, 1);
      touch(dir + "released");
    } else if (mode == "waitprobe-hang") {
      // A waiter that never goes on: it keeps the wait byte.
      touch(dir + "ready", std::to_string(rc));
      ASSERT_TRUE(wait_for(dir + "release"));
      qzfile::UNLOCKFILE(f, at, 1);
      touch(dir + "released");
    } else {
      if (rc == 0) qzfile::UNLOCKFILE(f, at, 1);
      touch(dir + mode, std::to_string(rc));
    }
    return;
  }
  SQMSGOBJ o;
  o.SETMSGPATH(dir + "base");
  ASSERT_EQ(o.OPENMSGBASE(), 0);
  touch(dir + "started");
  if (mode == "churn") {
    while (!std::filesystem::exists(dir + "stop")) {
      ASSERT_TRUE(o.LOCKMSGBASE());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      o.UNLOCKMSGBASE();
    }
    touch(dir + "done");
    return;
  }
  if (mode == "write") {
    for (int k = 0; k < kWrites; ++k) post(o, "child " + std::to_string(k));
    touch(dir + "done");
    return;
  }
  for (o.SEEKFIRST(1); o.SEEKFOUND(); o.SEEKNEXT()) {
    o.MSGSTARTUP();
    if (o.GETMSGNUM() % 2 == 0) o.DELETEMSG();
  }
  touch(dir + "done");
}

class SquishLock : public SquishDir {
 protected:
  void SetUp() override {
    SquishDir::SetUp();
    qzfile::g_try_delay_ms = 2;
  }
  void TearDown() override {
    qzfile::g_try_delay_ms = qzfile::TRYDELAY;
    SquishDir::TearDown();
  }
  std::string probe(const std::string& tag, const std::string& kind = "probe-") {
    spawn(kind + tag, dir_.string());
    EXPECT_TRUE(wait_for(path(kind + tag)));
    return slurp(path(kind + tag));
  }
  static Base many(int n) {
    Base b;
    for (int i = 0; i < n; ++i) {
      Msg m;
      m.text = "message " + std::to_string(i + 1) + "\r";
      b.msgs.push_back(m);
    }
    return b;
  }
};

TEST_F(SquishLock, DeleteWaitsThroughTheRetriesForTheOtherProgram) {
  write(many(3));
  spawn("hold", dir_.string());
  ASSERT_TRUE(wait_for(path("ready")));
  ASSERT_EQ(slurp(path("ready")), "0");
  std::string d0 = get("base.sqd"), i0 = get("base.sqi");

  auto o = open();
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  // The retries run out while the other program holds the byte: nothing changes.
  qzfile::g_try_delay_ms = 1;
  o->DELETEMSG();
  EXPECT_EQ(get("base.sqd"), d0);
  EXPECT_EQ(get("base.sqi"), i0);
  o->SEEKNEXT();
  EXPECT_EQ(o->GETMSGNUM(), 3);  // the walk moves on

  // Now it lets go while we are retrying.
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  qzfile::g_try_delay_ms = 20;
  std::thread letgo([&] {
    plat::sleep_ms(200);
    touch(path("release"));
  });
  auto t0 = std::chrono::steady_clock::now();
  o->DELETEMSG();
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  letgo.join();
  EXPECT_GE(waited, 150);
  EXPECT_EQ(squishfix::base_of(get("base.sqd")).NumMsg, 2u);
  EXPECT_EQ(consistent(), "");
  ASSERT_TRUE(wait_for(path("released")));
}

TEST_F(SquishLock, ASecondDescriptorClosedMeanwhileLeavesOurLockHeld) {
  write(many(2));
  auto o = open();
  ASSERT_TRUE(o->LOCKMSGBASE());
  {
    auto other = open();  // opens and closes both files again
    other->SEEKFIRST(1);
    other->MSGSTARTUP();
    EXPECT_EQ(other->GETMSGNUM(), 1);
  }
  EXPECT_EQ(probe("held"), "33");
  EXPECT_TRUE(o->UNLOCKMSGBASE());
  EXPECT_EQ(probe("free"), "0");
}

// The other program gives the lock up for no more than a moment before it
// takes it again; our tries, far apart, would never find it free. Each of our
// changes still gets its turn, and the wait byte is free again afterwards.
TEST_F(SquishLock, AProgramRetakingTheLockAtOnceLetsTheWaitingOneIn) {
  write(many(12));
  spawn("churn", dir_.string());
  ASSERT_TRUE(wait_for(path("started")));
  auto o = open();
  for (o->SEEKFIRST(1); o->SEEKFOUND(); o->SEEKNEXT()) {
    o->MSGSTARTUP();
    if (o->GETMSGNUM() % 2 == 0) {
      o->DELETEMSG();
    } else {
      o->SETRCVD(true);
      o->REWRITEHDR();
    }
  }
  touch(path("stop"));
  ASSERT_TRUE(wait_for(path("done")));
  EXPECT_EQ(probe("after", "waitprobe-"), "0");
  std::string d = get("base.sqd"), i = get("base.sqi");
  ASSERT_EQ(squishfix::check(d, i), "");
  std::vector<uint32_t> left;
  for (const auto& e : squishfix::index_of(i)) {
    left.push_back(e.UMsgId);
    EXPECT_EQ(e.Hash, 0u) << e.UMsgId;
  }
  EXPECT_EQ(left, (std::vector<uint32_t>{1, 3, 5, 7, 9, 11}));
}

// While we wait for the lock we hold the wait byte; once we have the lock,
// or give up, the wait byte is free again.
TEST_F(SquishLock, TheWaitByteIsHeldOnlyWhileWaiting) {
  write(many(3));
  EXPECT_EQ(probe("idle", "waitprobe-"), "0");
  spawn("hold", dir_.string());
  ASSERT_TRUE(wait_for(path("ready")));
  auto o = open();
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  qzfile::g_try_delay_ms = 20;
  std::string seen;
  std::thread watch([&] {
    plat::sleep_ms(300);
    seen = probe("waiting", "waitprobe-");
    touch(path("release"));
  });
  o->DELETEMSG();
  watch.join();
  EXPECT_EQ(seen, "33");
  EXPECT_EQ(squishfix::base_of(get("base.sqd")).NumMsg, 2u);
  ASSERT_TRUE(wait_for(path("released")));
  EXPECT_EQ(probe("locked", "waitprobe-"), "0");
}

// A program that keeps the wait byte and never takes the lock delays our
// change by a third of the retries, and no more.
TEST_F(SquishLock, AWaiterThatHangsDelaysTheChangeOnlyForAWhile) {
  write(many(3));
  spawn("waitprobe-hang", dir_.string());
  ASSERT_TRUE(wait_for(path("ready")));
  ASSERT_EQ(slurp(path("ready")), "0");
  auto o = open();
  o->SEEKFIRST(2);
  o->MSGSTARTUP();
  qzfile::g_try_delay_ms = 4;
  auto t0 = std::chrono::steady_clock::now();
  o->DELETEMSG();
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  touch(path("release"));
  EXPECT_GE(waited, qzfile::TRIES / 3 * 4);
  EXPECT_EQ(squishfix::base_of(get("base.sqd")).NumMsg, 2u);
  EXPECT_EQ(consistent(), "");
  ASSERT_TRUE(wait_for(path("released")));
}

TEST_F(SquishLock, TwoProgramsDeletingAndMarkingKeepTheBaseConsistent) {
  const int n = 1500;
  write(many(n));
  spawn("delete-even", dir_.string());
  ASSERT_TRUE(wait_for(path("started")));
  auto o = open();
  for (o->SEEKFIRST(1); o->SEEKFOUND(); o->SEEKNEXT()) {
    o->MSGSTARTUP();
    int32_t u = o->GETMSGNUM();
    if (u % 5 == 0) {
      o->DELETEMSG();
    } else if (u % 3 == 0) {
      o->SETRCVD(true);
      o->REWRITEHDR();
    }
  }
  ASSERT_TRUE(wait_for(path("done")));
  std::string d = get("base.sqd"), i = get("base.sqi");
  ASSERT_EQ(squishfix::check(d, i), "");
  std::set<uint32_t> left;
  for (const auto& e : squishfix::index_of(i)) {
    left.insert(e.UMsgId);
    const std::size_t at = e.Ofs + squishrec::kFrameHdrSize;
    const SQMSGHDRTYPE h = squishrec::decode_msghdr(bytes::ByteReader(d).record_at<squishrec::kMsgHdrSize>(at));
    bool rcvd = (h.Attr & squishrec::kSqRead) != 0;
    EXPECT_EQ(rcvd, e.UMsgId % 3 == 0) << e.UMsgId;
    EXPECT_EQ(e.Hash == 0, rcvd) << e.UMsgId;
  }
  std::set<uint32_t> expect;
  for (uint32_t u = 1; u <= n; ++u)
    if (u % 2 != 0 && u % 5 != 0) expect.insert(u);
  EXPECT_EQ(left, expect);
}

TEST_F(SquishLock, TwoProgramsWritingAtOnceLoseNothing) {
  write(Base());
  spawn("write", dir_.string());
  ASSERT_TRUE(wait_for(path("started")));
  auto o = open();
  for (int k = 0; k < kWrites; ++k) post(*o, "parent " + std::to_string(k));
  ASSERT_TRUE(wait_for(path("done")));
  std::string d = get("base.sqd"), i = get("base.sqi");
  ASSERT_EQ(squishfix::check(d, i), "");
  auto idx = squishfix::index_of(i);
  ASSERT_EQ(idx.size(), 2u * kWrites);
  std::set<std::string> texts;
  for (std::size_t k = 0; k < idx.size(); ++k) {
    EXPECT_EQ(idx[k].UMsgId, k + 1);
    const std::size_t at = idx[k].Ofs + squishrec::kFrameHdrSize;
    const SQMSGHDRTYPE h = squishrec::decode_msghdr(bytes::ByteReader(d).record_at<squishrec::kMsgHdrSize>(at));
    texts.insert(squishrec::field_text(h.To.data(), 36, 35).str());
  }
  EXPECT_EQ(texts.size(), 2u * kWrites);
}

}  // namespace
