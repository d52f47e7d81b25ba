// The check of a torn Squish base over bases built in memory: each state a
// deletion or a written message leaves when it is stopped half-way is
// mended into a consistent base (the plan applied, the fixture's checker
// finds nothing), a consistent base needs nothing, and a damaged one is
// left alone.
#include "msgbase/squishmend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "squish_fixture.h"

using namespace norvo;
using namespace norvo::squishrec;
using squishfix::Base;
using squishfix::Msg;

namespace {

struct Bytes : squishmend::FrameSource {
  std::string* d;
  explicit Bytes(std::string& data) : d(&data) {}
  bool frame(uint32_t pos, SQFRAMEHDRTYPE& f) override {
    if (pos + kFrameHdrSize > d->size()) return false;
    f = decode_frame(bytes::ByteReader(*d).record_at<kFrameHdrSize>(pos));
    return true;
  }
};

void put_frame(std::string& d, uint32_t pos, const SQFRAMEHDRTYPE& f) {
  unsigned char b[kFrameHdrSize];
  encode_frame(f, b);
  d.replace(pos, kFrameHdrSize, reinterpret_cast<const char*>(b), kFrameHdrSize);
}
void put_base(std::string& d, const SQBASETYPE& h) {
  unsigned char b[kBaseHdrSize];
  encode_base(h, b);
  d.replace(0, kBaseHdrSize, reinterpret_cast<const char*>(b), kBaseHdrSize);
}
std::string index_bytes(const std::vector<SQIDXTYPE>& idx) {
  std::string s;
  for (const SQIDXTYPE& e : idx) {
    unsigned char b[kIdxSize];
    encode_idx(e, b);
    s.append(reinterpret_cast<const char*>(b), kIdxSize);
  }
  return s;
}

class Mend : public ::testing::Test {
 protected:
  // Five messages and two free frames.
  void SetUp() override {
    Base b = squishfix::numbered(5, {300, 400});
    f_ = squishfix::build(b);
  }
  squishmend::Plan plan() {
    Bytes src(f_.sqd);
    return squishmend::check(squishfix::base_of(f_.sqd), squishfix::index_of(f_.sqi), facts(), src);
  }
  // Carries the plan out on the bytes.
  void apply(const squishmend::Plan& p) {
    if (p.index_changed) f_.sqi = index_bytes(p.index);
    for (const auto& [pos, fh] : p.frames) put_frame(f_.sqd, pos, fh);
    if (p.base_changed) put_base(f_.sqd, p.base);
  }
  // The survey of the base, from its start to its last frame.
  squishmend::Survey::Verdict survey() {
    Bytes src(f_.sqd);
    squishmend::Survey s;
    const std::vector<SQIDXTYPE> records = squishfix::index_of(f_.sqi);
    const squishmend::Survey::Verdict v = s.start(squishfix::base_of(f_.sqd), records, facts(), src);
    return v == squishmend::Survey::Verdict::more ? s.finish(records, src) : v;
  }
  squishmend::DataFacts facts() const { return {static_cast<uint32_t>(f_.sqd.size()), 256, 28}; }
  SQFRAMEHDRTYPE frame(uint32_t pos) { return squishfix::frame_at(f_.sqd, pos); }
  std::vector<uint32_t> numbers() {
    std::vector<uint32_t> n;
    for (const SQIDXTYPE& e : squishfix::index_of(f_.sqi)) n.push_back(e.UMsgId);
    return n;
  }
  // The steps of deleting message 3 (position 2), as far as `steps`.
  void delete_third(int steps) {
    std::vector<SQIDXTYPE> idx = squishfix::index_of(f_.sqi);
    SQBASETYPE h = squishfix::base_of(f_.sqd);
    const uint32_t p = idx[2].Ofs, prev = idx[1].Ofs, next = idx[3].Ofs;
    int step = 0;
    auto go = [&] { return ++step <= steps; };
    std::vector<SQIDXTYPE> shifted = idx;
    shifted.erase(shifted.begin() + 2);
    if (go()) {  // the entries behind it move down; the last stays doubled
      std::vector<SQIDXTYPE> doubled = shifted;
      doubled.push_back(idx.back());
      f_.sqi = index_bytes(doubled);
    }
    if (go()) {
      h.NumMsg = h.HighMsg = 4;
      put_base(f_.sqd, h);
    }
    if (go()) f_.sqi = index_bytes(shifted);
    // One link of the frame at `at` set.
    auto link = [&](uint32_t at, uint32_t SQFRAMEHDRTYPE::*field, uint32_t to) {
      SQFRAMEHDRTYPE f = frame(at);
      f.*field = to;
      put_frame(f_.sqd, at, f);
    };
    if (go()) link(prev, &SQFRAMEHDRTYPE::NextFrame, next);
    if (go()) link(next, &SQFRAMEHDRTYPE::PrevFrame, prev);
    const uint32_t last_free = h.LastFreeFrame;
    if (go()) {
      SQFRAMEHDRTYPE k = frame(p);
      k.FrameType = kFrameFree;
      k.NextFrame = 0;
      k.PrevFrame = last_free;
      put_frame(f_.sqd, p, k);
    }
    if (go()) link(last_free, &SQFRAMEHDRTYPE::NextFrame, p);
    if (go()) {
      h.LastFreeFrame = p;
      put_base(f_.sqd, h);
    }
  }
  squishfix::Files f_;
};

TEST_F(Mend, AConsistentBaseNeedsNothing) {
  EXPECT_EQ(squishfix::check(f_.sqd, f_.sqi), "");
  squishmend::Plan p = plan();
  EXPECT_FALSE(p.needed());
  EXPECT_FALSE(p.damaged);
}

TEST_F(Mend, ADeletionStoppedAfterAnyStepIsFinished) {
  const std::string d0 = f_.sqd, i0 = f_.sqi;
  for (int steps = 1; steps <= 8; ++steps) {
    f_.sqd = d0;
    f_.sqi = i0;
    const uint32_t p = squishfix::index_of(i0)[2].Ofs;
    delete_third(steps);
    squishmend::Plan pl = plan();
    EXPECT_FALSE(pl.damaged) << steps;
    EXPECT_EQ(pl.needed(), steps < 8) << steps;
    apply(pl);
    EXPECT_EQ(squishfix::check(f_.sqd, f_.sqi), "") << "after " << steps << " steps";
    EXPECT_EQ(numbers(), (std::vector<uint32_t>{1, 2, 4, 5})) << steps;
    // The deleted message's frame is free again, at the end of the free chain.
    EXPECT_EQ(frame(p).FrameType, kFrameFree) << steps;
    EXPECT_EQ(squishfix::base_of(f_.sqd).LastFreeFrame, p) << steps;
    // Mended once, nothing more to do.
    EXPECT_FALSE(plan().needed()) << steps;
  }
}

TEST_F(Mend, AWrittenMessageWhoseCountWasLostIsKept) {
  // A writer stopped after the index entry of its new message, before the
  // base header: the message is whole and listed, so it counts.
  std::vector<SQIDXTYPE> idx = squishfix::index_of(f_.sqi);
  SQBASETYPE h = squishfix::base_of(f_.sqd);
  h.NumMsg = h.HighMsg = 4;
  h.Uid = 5;
  h.LastFrame = idx[3].Ofs;
  put_base(f_.sqd, h);
  SQFRAMEHDRTYPE f = frame(idx[3].Ofs);  // the link to it is there already
  put_frame(f_.sqd, idx[3].Ofs, f);
  squishmend::Plan pl = plan();
  EXPECT_TRUE(pl.counters);
  EXPECT_EQ(pl.base.NumMsg, 5u);
  EXPECT_EQ(pl.base.Uid, 6u);
  EXPECT_EQ(pl.base.LastFrame, idx[4].Ofs);
  apply(pl);
  EXPECT_EQ(squishfix::check(f_.sqd, f_.sqi), "");
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(Mend, AnEntryNamingAFreeFrameGoes) {
  std::vector<SQIDXTYPE> idx = squishfix::index_of(f_.sqi);
  SQBASETYPE h = squishfix::base_of(f_.sqd);
  idx.push_back({h.FreeFrame, 99, 0});
  f_.sqi = index_bytes(idx);
  squishmend::Plan pl = plan();
  EXPECT_EQ(pl.dropped, 1u);
  apply(pl);
  EXPECT_EQ(squishfix::check(f_.sqd, f_.sqi), "");
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(Mend, DamageIsLeftAlone) {
  const std::string d0 = f_.sqd, i0 = f_.sqi;
  std::vector<SQIDXTYPE> idx = squishfix::index_of(i0);
  const struct {
    const char* what;
    void (*spoil)(squishfix::Files&, const std::vector<SQIDXTYPE>&);
  } cases[] = {
      {"an entry into a text",
       [](squishfix::Files& f, const std::vector<SQIDXTYPE>& idx) {
         std::vector<SQIDXTYPE> e = idx;
         e[1].Ofs += 100;
         f.sqi = index_bytes(e);
       }},
      {"a link outside the file",
       [](squishfix::Files& f, const std::vector<SQIDXTYPE>& idx) {
         SQFRAMEHDRTYPE fh = squishfix::frame_at(f.sqd, idx[1].Ofs);
         fh.NextFrame = 0x10000000;
         put_frame(f.sqd, idx[1].Ofs, fh);
       }},
      {"a link into a frame",
       [](squishfix::Files& f, const std::vector<SQIDXTYPE>& idx) {
         SQFRAMEHDRTYPE fh = squishfix::frame_at(f.sqd, idx[3].Ofs);
         fh.PrevFrame = idx[1].Ofs + 40;
         put_frame(f.sqd, idx[3].Ofs, fh);
       }},
      {"one number twice",
       [](squishfix::Files& f, const std::vector<SQIDXTYPE>& idx) {
         std::vector<SQIDXTYPE> e = idx;
         e[2].UMsgId = e[1].UMsgId;
         f.sqi = index_bytes(e);
       }},
  };
  for (const auto& c : cases) {
    f_.sqd = d0;
    f_.sqi = i0;
    c.spoil(f_, idx);
    squishmend::Plan pl = plan();
    EXPECT_TRUE(pl.damaged) << c.what;
    EXPECT_FALSE(pl.needed()) << c.what;
  }
}

TEST_F(Mend, AnIndexBehindItsHeaderIsLeftToItsWriter) {
  // Another program counted its new message and writes the index entry
  // after it lets the lock go: nothing is changed meanwhile.
  SQBASETYPE h = squishfix::base_of(f_.sqd);
  h.NumMsg = h.HighMsg = 6;
  put_base(f_.sqd, h);
  squishmend::Plan pl = plan();
  EXPECT_FALSE(pl.needed());
  EXPECT_FALSE(pl.damaged);
}

using Verdict = squishmend::Survey::Verdict;

TEST_F(Mend, TheSurveyFindsWholeOnlyWhatThePlannerLeavesAsItIs) {
  EXPECT_EQ(survey(), Verdict::whole);
  const std::string d0 = f_.sqd, i0 = f_.sqi;
  // Every state a deletion leaves: whole only once it is finished.
  for (int steps = 1; steps <= 8; ++steps) {
    f_.sqd = d0;
    f_.sqi = i0;
    delete_third(steps);
    EXPECT_EQ(survey(), steps < 8 ? Verdict::mend_now : Verdict::whole) << steps;
  }
  const std::vector<SQIDXTYPE> idx = squishfix::index_of(i0);
  const SQBASETYPE h0 = squishfix::base_of(d0);
  const struct {
    const char* what;
    std::function<void()> spoil;
    Verdict expect;
  } cases[] = {
      {"an entry naming a free frame",
       [&] {
         std::vector<SQIDXTYPE> e = idx;
         e.push_back({h0.FreeFrame, 99, 0});
         f_.sqi = index_bytes(e);
         SQBASETYPE h = h0;
         h.NumMsg = h.HighMsg = 6;
         h.Uid = 100;
         put_base(f_.sqd, h);
       },
       Verdict::mend_now},
      {"a frame no chain holds",
       [&] {
         SQBASETYPE h = h0;
         h.LastFreeFrame = h.FreeFrame;
         SQFRAMEHDRTYPE f = frame(h.FreeFrame);
         f.NextFrame = 0;
         put_frame(f_.sqd, h.FreeFrame, f);
         put_base(f_.sqd, h);
       },
       Verdict::mend_now},
      {"a frame that ends behind EndFrame",
       [&] {
         SQBASETYPE h = h0;
         h.EndFrame -= 10;
         put_base(f_.sqd, h);
       },
       Verdict::mend_now},
      {"a link into a text",
       [&] {
         SQFRAMEHDRTYPE f = frame(idx[3].Ofs);
         f.PrevFrame = idx[1].Ofs + 40;
         put_frame(f_.sqd, idx[3].Ofs, f);
       },
       Verdict::mend_now},
      {"an index behind its header",
       [&] {
         SQBASETYPE h = h0;
         h.NumMsg = h.HighMsg = 6;
         put_base(f_.sqd, h);
       },
       Verdict::leave},
  };
  for (const auto& c : cases) {
    f_.sqd = d0;
    f_.sqi = i0;
    c.spoil();
    EXPECT_EQ(survey(), c.expect) << c.what;
  }
}

TEST_F(Mend, ASurveyHalfWayHoldsOnlyWhileTheBaseIsAsItStarted) {
  Bytes src(f_.sqd);
  const std::vector<SQIDXTYPE> idx = squishfix::index_of(f_.sqi);
  const SQBASETYPE h0 = squishfix::base_of(f_.sqd);
  squishmend::Survey s;
  ASSERT_EQ(s.start(h0, idx, facts(), src), Verdict::more);
  ASSERT_EQ(s.frame(idx[0].Ofs, frame(idx[0].Ofs), 0, idx[1].Ofs, 5), Verdict::more);
  EXPECT_EQ(s.next(), 1u);
  EXPECT_TRUE(s.unchanged(h0, idx, facts(), src));
  // Another header, another index, another size, another free chain.
  SQBASETYPE h = h0;
  h.Uid += 1;
  EXPECT_FALSE(s.unchanged(h, idx, facts(), src));
  std::vector<SQIDXTYPE> other = idx;
  other[3].Hash ^= 1;
  EXPECT_FALSE(s.unchanged(h0, other, facts(), src));
  squishmend::DataFacts longer = facts();
  longer.file_size += 100;
  EXPECT_FALSE(s.unchanged(h0, idx, longer, src));
  SQFRAMEHDRTYPE f = frame(h0.FreeFrame);
  f.FrameType = kFrameMessage;
  put_frame(f_.sqd, h0.FreeFrame, f);
  EXPECT_FALSE(s.unchanged(h0, idx, facts(), src));
  // A frame whose links do not name its neighbours in the index, and an
  // index of another length than at the start.
  EXPECT_EQ(s.frame(idx[2].Ofs, frame(idx[2].Ofs), 0, idx[2].Ofs, 5), Verdict::mend_now);
  squishmend::Survey t;
  f.FrameType = kFrameFree;
  put_frame(f_.sqd, h0.FreeFrame, f);
  ASSERT_EQ(t.start(h0, idx, facts(), src), Verdict::more);
  EXPECT_EQ(t.frame(idx[0].Ofs, frame(idx[0].Ofs), 0, idx[1].Ofs, 6), Verdict::mend_now);
}

}  // namespace
