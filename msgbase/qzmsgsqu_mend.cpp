// The Squish message-base object, the check on opening: a base that a
// program left in the middle of a change is made whole under the lock.
#include "msgbase/qzmsgsqu.h"

#include <algorithm>

#include "base/bytes.h"
#include "msgbase/qzmsgsqu_impl.h"
#include "msgbase/squishmend.h"

namespace norvo::qzmsgsqu {

using namespace squishrec;
using namespace detail;

// ------------------------------------------------------ the check on opening
// Frame headers for the check, read through a window that follows the
// frames as they lie in the file; a frame far from the window is read alone.
class SQMSGOBJ::Peek : public squishmend::FrameSource {
 public:
  explicit Peek(SQMSGOBJ& o) : o_(o) {}
  bool frame(uint32_t pos, SQFRAMEHDRTYPE& f) override {
    const uint64_t end = static_cast<uint64_t>(pos) + kFrameHdrSize;
    if (pos < start_ || end > start_ + bytes_.size()) {
      const bool ahead = pos >= start_ + bytes_.size() && pos - (start_ + bytes_.size()) < kAhead;
      const std::size_t want = ahead || bytes_.empty() ? kAhead : kFrameHdrSize;
      bytes_.resize(want);
      std::size_t got = 0;
      if (!o_.read_data(pos, bytes_.data(), want, got)) {
        bytes_.clear();
        return false;
      }
      bytes_.resize(got);
      start_ = pos;
    }
    if (end > start_ + bytes_.size()) return false;
    f = decode_frame(bytes::Record<kFrameHdrSize>(bytes_.data() + (pos - start_), kFrameHdrSize));
    return true;
  }

 private:
  static constexpr std::size_t kAhead = 32768;
  SQMSGOBJ& o_;
  std::vector<unsigned char> bytes_;
  uint32_t start_ = 0;
};

squishmend::DataFacts SQMSGOBJ::data_facts() {
  int32_t size = 0;
  if (qzfile::file_size(DATAFILE, size) != 0 || size < 0) return {};
  return squishmend::DataFacts{static_cast<uint32_t>(size), std::max<uint32_t>(base_.Len, SQBSIZE), SQFSIZE};
}

bool SQMSGOBJ::checkable() const { return base_whole_ && idx_whole_ && SQINDEX; }

void SQMSGOBJ::mend_on_open() {
  surveying_ = mend_due_ = false;
  // Only when the lock is free at once: a program that holds it is at work
  // on the base, and the check waits for our next opening.
  if (LOCKHELD || !DATAOPEN || qzfile::LOCKFILE(DATAFILE, 0, 1) != 0) return;
  LOCKHELD = true;
  fresh_ = reread();
  const uint16_t keep = ERRORCODE;
  const squishmend::DataFacts facts = data_facts();
  if (checkable() && facts.file_size != 0) {
    // What needs no frame of the index is checked now; the frames are
    // checked as the walk reads them, and before anything is written.
    Peek peek(*this);
    switch (survey_.start(base_, std::span<const SQIDXTYPE>(SQINDEX.get(), idx_read_), facts, peek)) {
      case squishmend::Survey::Verdict::mend_now: mend(facts); break;
      case squishmend::Survey::Verdict::more: surveying_ = true; break;
      default: break;
    }
  }
  ERRORCODE = keep;
  UNLOCKMSGBASE();
}

void SQMSGOBJ::survey_frame() {
  if (!surveying_ || static_cast<uint32_t>(INDEXPOS - 1) != survey_.next()) return;
  const uint32_t k = static_cast<uint32_t>(INDEXPOS - 1);
  const uint32_t n = idx_read_;
  const uint32_t prev = k > 0 ? SQINDEX[k - 1].Ofs : 0, after = k + 1 < n ? SQINDEX[k + 1].Ofs : 0;
  switch (survey_.frame(MSGFRAMEPOS, CURFRAME, prev, after, n)) {
    case squishmend::Survey::Verdict::more: break;
    case squishmend::Survey::Verdict::whole: surveying_ = false; break;
    default:
      surveying_ = false;
      mend_due_ = true;
      break;
  }
}

void SQMSGOBJ::settle_check() {
  if (!surveying_ && !mend_due_) return;
  bool due = mend_due_;
  const bool finish = surveying_;
  surveying_ = mend_due_ = false;
  const uint16_t keep = ERRORCODE;
  const squishmend::DataFacts facts = data_facts();
  if (checkable() && facts.file_size != 0) {
    const std::span<const SQIDXTYPE> records(SQINDEX.get(), idx_read_);
    Peek peek(*this);
    if (finish)
      due = !survey_.unchanged(base_, records, facts, peek) ||
            survey_.finish(records, peek) != squishmend::Survey::Verdict::whole;
    if (due) mend(facts);
  }
  ERRORCODE = keep;
}

void SQMSGOBJ::settle_on_close() {
  if (!surveying_ && !mend_due_) return;
  if (LOCKHELD) {
    settle_check();
    return;
  }
  if (!DATAOPEN || qzfile::LOCKFILE(DATAFILE, 0, 1) != 0) {
    surveying_ = mend_due_ = false;
    return;
  }
  LOCKHELD = true;
  fresh_ = reread();
  settle_check();
  UNLOCKMSGBASE();
}

void SQMSGOBJ::mend(const squishmend::DataFacts& facts) {
  const std::span<const SQIDXTYPE> records(SQINDEX.get(), idx_read_);
  Peek peek(*this);
  const squishmend::Plan plan = squishmend::check(base_, records, facts, peek);
  bool took = false;
  if (!plan.needed() || !begin_change(took)) return;
  // In the order of a deletion, so that a mend stopped part-way leaves
  // what the next check mends again: the entries kept move down (the
  // tail stays doubled), the counters, the index cut, the frames, then
  // the ends of the chains.
  bool ok = true;
  if (plan.index_changed) {
    std::size_t same = 0;
    while (same < plan.index.size() && same < records.size() && plan.index[same] == records[same]) ++same;
    ok = write_records(static_cast<uint32_t>(same), plan.index.data() + same,
                       static_cast<uint32_t>(plan.index.size() - same));
  }
  if (ok) {
    base_.NumMsg = plan.base.NumMsg;
    base_.HighMsg = plan.base.HighMsg;
    base_.Uid = plan.base.Uid;
    ok = write_base_fields();
  }
  if (ok && plan.index_changed) ok = cut_records(static_cast<uint32_t>(plan.index.size()));
  for (const auto& [pos, now] : plan.frames) {
    SQFRAMEHDRTYPE was;
    if (!ok) break;
    ok = read_frame_checked(was, pos) && write_frame_change(pos, was, now);
  }
  if (ok) {
    base_.BeginFrame = plan.base.BeginFrame;
    base_.LastFrame = plan.base.LastFrame;
    base_.FreeFrame = plan.base.FreeFrame;
    base_.LastFreeFrame = plan.base.LastFreeFrame;
    base_.EndFrame = plan.base.EndFrame;
    ok = write_base_fields();
  }
  if (end_change(took, ok)) {
    fresh_ = reread();
    qzmsgabs::MendNote note;
    note.area = AREAPATH;
    note.entries = plan.dropped;
    note.links = plan.relinked;
    note.frames = plan.freed;
    note.counters = plan.counters;
    qzmsgabs::report_mend(note);
  }
}

}  // namespace norvo::qzmsgsqu
