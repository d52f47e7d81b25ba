// The Squish write paths when a file step fails: for every write, cut and
// lock that a change makes, a run in which that one step fails leaves a base
// whose files agree with each other and hold either the old messages or the
// changed ones, never a half change; a written message that failed is
// reported and not counted; and the object goes on working afterwards.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/bytes.h"
#include "helpers/qzfile.h"
#include "msgbase/qzmsgsqu.h"
#include "platform/platform.h"
#include "squish_dir.h"

using namespace norvo;
using namespace norvo::qzmsgsqu;
using squishfix::Base;
using squishfix::Msg;

namespace {

// Fails the n-th operation of one kind (counting from 1; 0 never), and
// counts them.
struct StepFault : plat::Env {
  enum Kind { kWrite, kTruncate, kLock, kUnlock } kind = kWrite;
  int fail_at = 0;
  int seen = 0;
  bool hit(Kind k) { return k == kind && ++seen == fail_at; }
  iocode::IoCode write(plat::Handle h, const void* b, std::size_t n) override {
    return hit(kWrite) ? iocode::kIoDiskFull : Env::write(h, b, n);
  }
  iocode::IoCode truncate(plat::Handle h) override {
    return hit(kTruncate) ? iocode::kIoAccessDenied : Env::truncate(h);
  }
  iocode::IoCode lock(plat::Handle h, uint32_t o, uint32_t l) override {
    return hit(kLock) ? iocode::kIoAccessDenied : Env::lock(h, o, l);
  }
  iocode::IoCode unlock(plat::Handle h, uint32_t o, uint32_t l) override {
    return hit(kUnlock) ? iocode::kIoAccessDenied : Env::unlock(h, o, l);
  }
};

// What a reader sees of a base: the numbers, attributes and texts of its
// messages in index order, and the next number.
using Seen = std::tuple<std::vector<std::tuple<uint32_t, uint32_t, std::string>>, uint32_t>;

Seen seen_of(const std::string& d, const std::string& i) {
  std::vector<std::tuple<uint32_t, uint32_t, std::string>> msgs;
  for (const auto& e : squishfix::index_of(i)) {
    const std::size_t at = e.Ofs + squishrec::kFrameHdrSize;
    const SQMSGHDRTYPE h = squishrec::decode_msghdr(bytes::ByteReader(d).record_at<squishrec::kMsgHdrSize>(at));
    SQFRAMEHDRTYPE f = squishfix::frame_at(d, e.Ofs);
    msgs.emplace_back(e.UMsgId, h.Attr, d.substr(e.Ofs + 28 + 238, f.MsgLength - 238));
  }
  return {msgs, squishfix::base_of(d).Uid};
}

struct Scenario {
  const char* name;
  // The change; the result of WRITEMSG, or 0 for the others.
  uint16_t (*run)(SQMSGOBJ&);
  bool reports;  // the change reports failure by its result
};

uint16_t post(SQMSGOBJ& o) {
  o.STARTNEWMSG();
  o.SETTO(Text("All"));
  o.SETDATE(Text("03-05-26"));
  o.SETTIME(Text("09:07"));
  o.DOSTRINGLN(Text("A new message that fits a free frame."));
  return o.WRITEMSG();
}

uint16_t delete_second(SQMSGOBJ& o) {
  o.SEEKFIRST(2);
  o.MSGSTARTUP();
  o.DELETEMSG();
  return 0;
}

uint16_t mark_third(SQMSGOBJ& o) {
  o.SEEKFIRST(3);
  o.MSGSTARTUP();
  o.SETRCVD(true);
  o.REWRITEHDR();
  return 0;
}

const Scenario kScenarios[] = {
    {"delete", delete_second, false},
    {"mark", mark_third, false},
    {"write", post, true},
};

class SquishFaults : public SquishDir {
 protected:
  // Four messages, free frames before and after the one the new message
  // takes, and MaxMsg 4, so that a written message also deletes the oldest.
  void base() {
    Base b = squishfix::numbered(4, {500, 300, 600});
    b.max_msg = 4;
    write(b);
  }
};

TEST_F(SquishFaults, EveryFailedStepLeavesAConsistentBase) {
  int failed_runs = 0, total_runs = 0;
  for (const Scenario& s : kScenarios) {
    base();
    const Seen before = seen_of(get("base.sqd"), get("base.sqi"));
    for (StepFault::Kind kind : {StepFault::kWrite, StepFault::kTruncate, StepFault::kLock, StepFault::kUnlock}) {
      // A run without a fault: the changed base and the number of steps.
      base();
      StepFault count;
      count.kind = kind;
      {
        auto o = open();
        plat::ScopedEnv use(count);
        ASSERT_EQ(s.run(*o), 0) << s.name;
      }
      const Seen after = seen_of(get("base.sqd"), get("base.sqi"));
      ASSERT_NE(after, before) << s.name;
      ASSERT_EQ(consistent(), "") << s.name;
      for (int k = 1; k <= count.seen; ++k) {
        SCOPED_TRACE(std::string(s.name) + " kind " + std::to_string(kind) + " step " + std::to_string(k));
        base();
        StepFault fault;
        fault.kind = kind;
        fault.fail_at = k;
        uint16_t rc;
        {
          // Look at the base before the object goes on.
          auto o = open();
          {
            plat::ScopedEnv use(fault);
            rc = s.run(*o);
          }
          ASSERT_EQ(consistent(), "");
          Seen now = seen_of(get("base.sqd"), get("base.sqi"));
          EXPECT_TRUE(now == before || now == after);
          if (s.reports) {
            EXPECT_EQ(rc == 0, now == after) << rc;
          }
          // A failed unlock changes nothing on disk: the change was written.
          if (kind == StepFault::kUnlock) {
            EXPECT_TRUE(now == after);
          }
          failed_runs += now == before;
          total_runs += 1;
          // The object goes on working: the change again, without the fault.
          if (now == before) {
            EXPECT_EQ(s.run(*o), 0);
            EXPECT_EQ(consistent(), "");
            EXPECT_EQ(seen_of(get("base.sqd"), get("base.sqi")), after);
          }
        }
      }
    }
  }
  // The faults were met: most steps undo the change.
  EXPECT_GT(total_runs, 20);
  EXPECT_GT(failed_runs, total_runs / 2);
}

}  // namespace
