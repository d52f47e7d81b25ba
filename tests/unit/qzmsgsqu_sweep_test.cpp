// The Squish changes stopped after every one of their writes, through the
// platform's seam:
// - killed there (nothing after it reaches the files), the next opening of
//   the base finds it consistent, or makes it so, and it holds either the
//   old messages or the changed ones, with no frame lost;
// - refused there (only that write fails, torn or not), every byte of both
//   files is as it was and the change reports the failure.
// Also: a damaged link is refused and the chain stays as it was, and an
// index entry another program writes while we hold the lock survives.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/bytes.h"
#include "base/iocode.h"
#include "msgbase/qzmsgsqu.h"
#include "platform/platform.h"
#include "squish_dir.h"
#include "step_env.h"

using namespace norvo;
using namespace norvo::qzmsgsqu;
using namespace norvo::squishrec;
using squishfix::Base;
using squishfix::Msg;

namespace {

// What a reader sees: number, attributes and text of each message, in
// index order.
using Seen = std::vector<std::tuple<uint32_t, uint32_t, std::string>>;

Seen seen_of(const std::string& d, const std::string& i) {
  Seen out;
  for (const auto& e : squishfix::index_of(i)) {
    if (e.Ofs + 28 + 238 > d.size()) return {};
    const SQMSGHDRTYPE h = decode_msghdr(bytes::ByteReader(d).record_at<kMsgHdrSize>(e.Ofs + 28));
    SQFRAMEHDRTYPE f = squishfix::frame_at(d, e.Ofs);
    out.emplace_back(e.UMsgId, h.Attr, d.substr(e.Ofs + 28 + 238, f.MsgLength - 238));
  }
  return out;
}

// Every frame laid end to end from the base header to EndFrame is listed or
// on the free chain: none is lost.
std::string lost_frames(const std::string& d, const std::string& i) {
  const SQBASETYPE h = squishfix::base_of(d);
  std::set<uint32_t> held;
  for (const auto& e : squishfix::index_of(i)) held.insert(e.Ofs);
  for (uint32_t p = h.FreeFrame; p != 0 && held.size() < 100000; p = squishfix::frame_at(d, p).NextFrame)
    held.insert(p);
  for (uint64_t p = 256; p < h.EndFrame;) {
    const SQFRAMEHDRTYPE f = squishfix::frame_at(d, static_cast<uint32_t>(p));
    if (f.Id != kFrameId) return "no frame at " + std::to_string(p);
    if (!held.count(static_cast<uint32_t>(p))) return "frame at " + std::to_string(p) + " is held by no chain";
    p += 28 + f.FrameLength;
  }
  return "";
}

struct Change {
  const char* name;
  bool writes;            // WRITEMSG: its result reports the failure
  void (*setup)(Base&);   // the base it runs on, beside the common one
  uint16_t (*run)(SQMSGOBJ&);
};

uint16_t delete_number(SQMSGOBJ& o, int32_t n) {
  o.SEEKFIRST(n);
  o.MSGSTARTUP();
  o.DELETEMSG();
  return o.error_code();
}

uint16_t post(SQMSGOBJ& o, const std::string& text) {
  o.STARTNEWMSG();
  o.SETTO(Text("All"));
  o.SETDATE(Text("03-05-26"));
  o.SETTIME(Text("09:07"));
  o.DOSTRINGLN(Text(text));
  return o.WRITEMSG();
}

void no_setup(Base&) {}

const Change kChanges[] = {
    {"DeleteFirst", false, no_setup, [](SQMSGOBJ& o) { return delete_number(o, 1); }},
    {"DeleteMiddle", false, no_setup, [](SQMSGOBJ& o) { return delete_number(o, 3); }},
    {"DeleteLast", false, no_setup, [](SQMSGOBJ& o) { return delete_number(o, 5); }},
    {"DeleteOntoNoFreeChain", false, [](Base& b) { b.free_lengths.clear(); },
     [](SQMSGOBJ& o) { return delete_number(o, 2); }},
    {"DeleteTheOnlyMessage", false, [](Base& b) { b.msgs.resize(1); },
     [](SQMSGOBJ& o) { return delete_number(o, 1); }},
    {"MarkReceived",
     false, no_setup,
     [](SQMSGOBJ& o) {
       o.SEEKFIRST(4);
       o.MSGSTARTUP();
       o.SETRCVD(true);
       o.REWRITEHDR();
       return o.error_code();
     }},
    {"WriteIntoAFreeFrame", true, no_setup, [](SQMSGOBJ& o) { return post(o, "A new message."); }},
    {"WriteAtTheEnd", true, no_setup,
     [](SQMSGOBJ& o) { return post(o, "A new message longer than any free frame. " + std::string(700, 'x')); }},
    {"WriteAndTrim", true, [](Base& b) { b.max_msg = 5; }, [](SQMSGOBJ& o) { return post(o, "One too many."); }},
};

class SquishSweep : public SquishDir, public ::testing::WithParamInterface<Change> {
 protected:
  // Five messages, free frames before the new message's and after it.
  void base() {
    Base b = squishfix::numbered(5, {500, 300, 600});
    GetParam().setup(b);
    write(b);
  }
  // Runs the change on a fresh base inside the environment; the result.
  uint16_t run_in(plat::Env& env) {
    base();
    auto o = open();
    plat::ScopedEnv use(env);
    return GetParam().run(*o);
  }
};

TEST_P(SquishSweep, KilledAfterAnyWriteTheNextOpeningFindsItWhole) {
  base();
  const Seen before = seen_of(sqd(), sqi());
  StepEnv count;
  ASSERT_EQ(run_in(count), 0);
  const Seen after = seen_of(sqd(), sqi());
  ASSERT_EQ(consistent(), "");
  ASSERT_NE(before, after);
  ASSERT_GT(count.steps, 0);
  // After the mending opening: consistent, no frame lost, the old messages
  // or the changed ones (a written message that also trims the area may be
  // in without the trimming), and the next opening changes nothing.
  auto whole = [&](const std::string& when) {
    EXPECT_EQ(consistent(), "") << when;
    EXPECT_EQ(lost_frames(sqd(), sqi()), "") << when;
    const Seen now = seen_of(sqd(), sqi());
    const std::set<Seen::value_type> was(before.begin(), before.end()), is(after.begin(), after.end());
    std::set<uint32_t> numbers;
    for (const auto& m : now) {
      EXPECT_TRUE(was.count(m) || is.count(m)) << when << ": message " << std::get<0>(m);
      EXPECT_TRUE(numbers.insert(std::get<0>(m)).second) << when << ": doubled";
    }
    for (const auto& m : after)
      if (was.count(m)) {
        EXPECT_TRUE(std::find(now.begin(), now.end(), m) != now.end()) << when;
      }
    const std::string d = sqd(), i = sqi();
    {
      auto o = open();
    }
    EXPECT_TRUE(sqd() == d) << when;
    EXPECT_TRUE(sqi() == i) << when;
  };
  for (int k = 1; k <= count.steps; ++k) {
    StepEnv kill(StepEnv::kKill, k);
    run_in(kill);
    ASSERT_TRUE(kill.hit);
    const std::string when = "killed at write " + std::to_string(k) + " of " + std::to_string(count.steps);
    const std::string torn_d = sqd(), torn_i = sqi();
    StepEnv mend;
    {
      plat::ScopedEnv use(mend);
      auto o = open();  // the check on opening
    }
    whole(when);
    // The mend itself killed after any of its writes: the next opening
    // finishes it.
    for (int m = 1; m <= mend.steps; ++m) {
      put("base.sqd", torn_d);
      put("base.sqi", torn_i);
      StepEnv stop(StepEnv::kKill, m);
      {
        plat::ScopedEnv use(stop);
        auto o = open();
      }
      ASSERT_TRUE(stop.hit);
      {
        auto o = open();
      }
      whole(when + ", its mend killed at write " + std::to_string(m) + " of " + std::to_string(mend.steps));
    }
  }
}

// Killed after any write, then changed again at once, before a walk has
// seen the frames: the check is finished before the change writes
// anything, so the base is whole as soon as the change is done.
TEST_P(SquishSweep, KilledAfterAnyWriteTheNextChangeMendsItFirst) {
  StepEnv count;
  ASSERT_EQ(run_in(count), 0);
  for (int k = 1; k <= count.steps; ++k) {
    StepEnv kill(StepEnv::kKill, k);
    run_in(kill);
    ASSERT_TRUE(kill.hit);
    const std::string when = "killed at write " + std::to_string(k) + " of " + std::to_string(count.steps);
    auto o = open();
    o->SEEKFIRST(0);
    o->MSGSTARTUP();
    o->SETRCVD(true);
    o->REWRITEHDR();
    EXPECT_EQ(consistent(), "") << when;
    EXPECT_EQ(lost_frames(sqd(), sqi()), "") << when;
  }
}

TEST_P(SquishSweep, RefusedAtAnyWriteLeavesEveryByte) {
  StepEnv count;
  ASSERT_EQ(run_in(count), 0);
  for (bool torn : {false, true}) {
    for (int k = 1; k <= count.steps; ++k) {
      base();
      const std::string d0 = sqd(), i0 = sqi();
      uint16_t rc = 0;
      {
        auto o = open();
        StepEnv refuse(StepEnv::kRefuse, k, torn);
        {
          plat::ScopedEnv use(refuse);
          rc = GetParam().run(*o);
        }
        ASSERT_TRUE(refuse.hit);
        EXPECT_NE(o->error_code(), 0) << "refused write " << k << (torn ? " (torn)" : "");
      }
      if (GetParam().writes) {
        EXPECT_NE(rc, 0) << "refused write " << k;
      }
      EXPECT_TRUE(sqd() == d0) << "refused write " << k << (torn ? " (torn)" : "");
      EXPECT_TRUE(sqi() == i0) << "refused write " << k << (torn ? " (torn)" : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, SquishSweep, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });

class SquishLinks : public SquishDir {
 protected:
  squishfix::Files five() {
    Base b = squishfix::numbered(5, {500});
    return write(b);
  }
  void put_frame(uint32_t pos, const SQFRAMEHDRTYPE& f) {
    std::string d = sqd();
    unsigned char b[kFrameHdrSize];
    encode_frame(f, b);
    d.replace(pos, kFrameHdrSize, reinterpret_cast<const char*>(b), kFrameHdrSize);
    put("base.sqd", d);
  }
};

struct Damage {
  const char* what;
  int frame;   // which message's frame gets the damage (0-based)
  bool next;   // its next link, else its previous one
  int64_t to;  // where it points: a message's frame (0-based), or -1 outside the file, -2 into a text
};

const Damage kDamage[] = {
    {"next into another message", 2, true, 4},   {"previous into another message", 2, false, 0},
    {"next outside the file", 2, true, -1},      {"previous into a text", 2, false, -2},
    {"next of the last one", 4, true, 1},        {"previous of the first one", 0, false, 3},
};

TEST_F(SquishLinks, ADamagedLinkIsRefusedAndTheChainStaysAsItWas) {
  for (bool before_opening : {false, true}) {
    for (const Damage& c : kDamage) {
      // Damage that names a frame looks like a change stopped half-way: the
      // opening mends it (below). Here it comes after the opening and the
      // walk, which found the base whole.
      if (before_opening && c.to >= 0) continue;
      squishfix::Files f = five();
      SQFRAMEHDRTYPE fh = squishfix::frame_at(f.sqd, f.frame_pos[c.frame]);
      const uint32_t to = c.to >= 0 ? f.frame_pos[c.to] : c.to == -1 ? 0x10000000u : f.frame_pos[1] + 100;
      (c.next ? fh.NextFrame : fh.PrevFrame) = to;
      if (before_opening) put_frame(f.frame_pos[c.frame], fh);
      auto o = open();
      walk_all(*o);
      if (!before_opening) put_frame(f.frame_pos[c.frame], fh);
      const std::string d0 = sqd(), i0 = sqi();
      o->SEEKFIRST(c.frame + 1);
      o->MSGSTARTUP();
      o->DELETEMSG();
      EXPECT_EQ(o->error_code(), iocode::kIoDamagedRecord) << c.what;
      EXPECT_TRUE(sqd() == d0) << c.what;
      EXPECT_TRUE(sqi() == i0) << c.what;
      // The walk goes on with the next message.
      o->SEEKNEXT();
      EXPECT_EQ(o->GETMSGNUM(), c.frame + 2 <= 5 ? c.frame + 2 : -1) << c.what;
    }
  }
}

TEST_F(SquishLinks, ALinkToAnotherFrameIsRebuiltFromTheIndexOnOpening) {
  for (const Damage& c : kDamage) {
    if (c.to < 0) continue;
    squishfix::Files f = five();
    SQFRAMEHDRTYPE fh = squishfix::frame_at(f.sqd, f.frame_pos[c.frame]);
    (c.next ? fh.NextFrame : fh.PrevFrame) = f.frame_pos[c.to];
    put_frame(f.frame_pos[c.frame], fh);
    ASSERT_NE(consistent(), "") << c.what;
    {
      auto o = open();
    }
    EXPECT_EQ(consistent(), "") << c.what;
    EXPECT_TRUE(sqi() == f.sqi) << c.what;
    EXPECT_TRUE(sqd() == f.sqd) << c.what;  // the links as they were written
  }
}

TEST_F(SquishLinks, ADeletionRefusedForADamagedLinkChangesNoByte) {
  squishfix::Files f = five();
  SQFRAMEHDRTYPE fh = squishfix::frame_at(f.sqd, f.frame_pos[2]);
  fh.NextFrame = f.frame_pos[4];  // skips message 4, whose back link still names message 3
  auto o = open();
  walk_all(*o);
  put_frame(f.frame_pos[2], fh);
  const std::string d0 = sqd(), i0 = sqi();
  for (int32_t n : {3, 4}) {
    o->SEEKFIRST(n);
    o->MSGSTARTUP();
    o->DELETEMSG();
    EXPECT_EQ(o->error_code(), iocode::kIoDamagedRecord) << n;
    EXPECT_TRUE(sqd() == d0) << n;
    EXPECT_TRUE(sqi() == i0) << n;
  }
  // The others are deleted as usual and the chain around the damage stays.
  o->SEEKFIRST(1);
  o->MSGSTARTUP();
  o->DELETEMSG();
  EXPECT_EQ(o->error_code(), 0);
  EXPECT_EQ(squishfix::frame_at(sqd(), f.frame_pos[2]), fh);
}

// A torn base that only its frames show (the index and the header already
// changed, the links not yet) is mended when the walk that found it lets
// the base go, and the next opening finds nothing to do.
TEST_F(SquishLinks, ATearOnlyTheWalkSeesIsMendedWhenTheBaseIsLetGo) {
  squishfix::Files f = five();
  // Message 3 taken out of the index and the counters, its neighbours'
  // links not yet changed.
  std::vector<SQIDXTYPE> idx = squishfix::index_of(f.sqi);
  idx.erase(idx.begin() + 2);
  std::string i;
  for (const SQIDXTYPE& e : idx) {
    unsigned char b[kIdxSize];
    encode_idx(e, b);
    i.append(reinterpret_cast<const char*>(b), kIdxSize);
  }
  put("base.sqi", i);
  SQBASETYPE h = squishfix::base_of(f.sqd);
  h.NumMsg = h.HighMsg = 4;
  std::string d = sqd();
  unsigned char b[kBaseHdrSize];
  encode_base(h, b);
  d.replace(0, kBaseHdrSize, reinterpret_cast<const char*>(b), kBaseHdrSize);
  put("base.sqd", d);
  ASSERT_NE(consistent(), "");
  {
    auto o = open();
    EXPECT_NE(consistent(), "");  // the opening alone cannot tell
    walk_all(*o);
  }
  EXPECT_EQ(consistent(), "");
  const std::string d1 = sqd(), i1 = sqi();
  {
    auto o = open();
    walk_all(*o);
  }
  EXPECT_TRUE(sqd() == d1 && sqi() == i1);
}

// Another program's write into the index lands while we hold the lock
// (as a program that writes its entry after it lets the lock go does): at
// the first read of a frame after our lock, it sets the hash of the fifth
// entry.
struct LateWriter : plat::Env {
  std::string sqi;
  bool armed = false, done = false;
  plat::Handle data = plat::kNoHandle;
  iocode::IoCode lock(plat::Handle h, uint32_t off, uint32_t len) override {
    const iocode::IoCode rc = Env::lock(h, off, len);
    if (rc == 0 && off == 0 && len == 1 && !done) {
      armed = true;
      data = h;
    }
    return rc;
  }
  iocode::IoCode read(plat::Handle h, void* b, std::size_t n, std::size_t& got) override {
    uint32_t at = 0;
    if (armed && h == data && Env::tell(h, at) == 0 && at != 0) {
      armed = false;
      done = true;
      plat::Handle x = plat::kNoHandle;
      if (Env::open(sqi, plat::Access::ReadWrite, plat::Share::DenyNone, x) == 0) {
        const unsigned char hash[4] = {0x5A, 0x5A, 0x5A, 0x00};
        Env::seek(x, 4 * 12 + 8);
        Env::write(x, hash, 4);
        Env::close(x);
      }
    }
    return Env::read(h, b, n, got);
  }
};

TEST_F(SquishLinks, AnEntryAnotherProgramWritesMeanwhileSurvives) {
  for (int change = 0; change < 3; ++change) {
    five();
    auto o = open();
    LateWriter late;
    late.sqi = path("base.sqi");
    {
      plat::ScopedEnv use(late);
      if (change == 0) {
        o->SEEKFIRST(2);
        o->MSGSTARTUP();
        o->SETRCVD(true);
        o->REWRITEHDR();
      } else if (change == 1) {
        o->SEEKFIRST(2);
        o->MSGSTARTUP();
        o->DELETEMSG();
      } else {
        post(*o, "A new message.");
      }
    }
    ASSERT_TRUE(late.done) << change;
    EXPECT_EQ(o->error_code(), 0) << change;
    const auto idx = squishfix::index_of(sqi());
    const auto fifth = std::find_if(idx.begin(), idx.end(), [](const SQIDXTYPE& e) { return e.UMsgId == 5; });
    ASSERT_NE(fifth, idx.end()) << change;
    EXPECT_EQ(fifth->Hash, 0x5A5A5Au) << change;
    EXPECT_EQ(consistent(), "") << change;
  }
}

}  // namespace
