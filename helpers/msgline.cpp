#include "helpers/msgline.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norvo::msgline {

namespace {

constexpr unsigned char kCR = 13, kLF = 10, kNUL = 0, kSOH = 1, kSoftCR = 141, kBlank = 32;

constexpr Rules make_rules(Act nul, Act soh, Act soft_cr, bool skip_blank, bool full_after_store,
                           bool cut_before_blank) {
  Rules r;
  for (auto& a : r.act) a = Act::Store;
  r.act[kBlank] = Act::Blank;
  r.act[kCR] = Act::End;
  r.act[kLF] = Act::Drop;
  r.act[kNUL] = nul;
  r.act[kSOH] = soh;
  r.act[kSoftCR] = soft_cr;
  r.skip_blank = skip_blank;
  r.full_after_store = full_after_store;
  r.cut_before_blank = cut_before_blank;
  return r;
}

// Every byte with a rule of its own is below 14 or is 141: the run of
// ordinary bytes is found eight bytes at a time by that test, and only the
// bytes it stops at are looked up.
constexpr bool only_low_or_141(const Rules& r) {
  for (unsigned c = 0; c < 256; ++c)
    if (r.act[c] != Act::Store && r.act[c] != Act::Blank && !(c < 14 || c == kSoftCR)) return false;
  return true;
}

constexpr Rules kPlainRules = make_rules(Act::Drop, Act::Store, Act::Drop, true, false, false);
constexpr Rules kHudsonRules = make_rules(Act::Store, Act::Store, Act::Drop, true, false, false);
constexpr Rules kSquishControlRules = make_rules(Act::Close, Act::Break, Act::Drop, true, false, false);
constexpr Rules kReadStringRules = make_rules(Act::Finish, Act::Caret, Act::Store, false, true, true);
constexpr Rules kUpToNulRules = make_rules(Act::Finish, Act::Store, Act::Drop, true, false, false);
static_assert(only_low_or_141(kPlainRules) && only_low_or_141(kHudsonRules) &&
              only_low_or_141(kSquishControlRules) && only_low_or_141(kReadStringRules) &&
              only_low_or_141(kUpToNulRules));

inline bool ordinary(const Rules& r, unsigned char c) { return r.act[c] == Act::Store || r.act[c] == Act::Blank; }

// The number of bytes at the start of p[0..n) that are stored as they stand
// (Store and Blank).
std::size_t ordinary_run(const Rules& r, const unsigned char* p, std::size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Thirty-two and then sixteen bytes at a time where the processor has the
  // instructions.
  const __m128i k13 = _mm_set1_epi8(13), k141 = _mm_set1_epi8(static_cast<char>(kSoftCR));
  auto flags = [&](std::size_t at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, k13), x);  // bytes up to 13
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(x, k141))));
  };
  while (i + 32 <= n) {
    const unsigned hit = flags(i) | flags(i + 16) << 16;
    if (hit == 0) {
      i += 32;
      continue;
    }
    const std::size_t k = i + static_cast<std::size_t>(std::countr_zero(hit));
    if (!ordinary(r, p[k])) return k;
    i = k + 1;
  }
  while (i + 16 <= n) {
    const unsigned hit = flags(i);
    if (hit == 0) {
      i += 16;
      continue;
    }
    const std::size_t k = i + static_cast<std::size_t>(std::countr_zero(hit));
    if (!ordinary(r, p[k])) return k;
    i = k + 1;
  }
#endif
  while (i + 8 <= n) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    const uint64_t low = (x - 14 * kOnes) & ~x & kHigh;     // bytes below 14
    const uint64_t y = x ^ (kSoftCR * kOnes);
    const uint64_t soft = (y - kOnes) & ~y & kHigh;          // bytes 141
    const uint64_t hit = low | soft;
    if (hit == 0) {
      i += 8;
      continue;
    }
    // The lowest flag is exact (a borrow only flags bytes above a true one).
    const std::size_t k = i + static_cast<std::size_t>(std::countr_zero(hit) / 8);
    if (!ordinary(r, p[k])) return k;
    i = k + 1;
  }
  while (i < n && ordinary(r, p[i])) ++i;
  return i;
}

}  // namespace

const Rules kPlain = kPlainRules;
const Rules kHudson = kHudsonRules;
const Rules kSquishControl = kSquishControlRules;
const Rules kReadString = kReadStringRules;
const Rules kUpToNul = kUpToNulRules;

void Line::note(int64_t pos) {
  const std::size_t len = out_.size();
  if (runs_ > 0) {
    const Run& last = run_[runs_ - 1];
    if (last.pos + static_cast<int64_t>(len - last.at) == pos) return;
  }
  run_[runs_++] = Run{static_cast<uint16_t>(len), pos};
}

// Inline: take calls it for every byte that is no byte of a run.
inline bool Line::by_rule(const Rules& r, unsigned char c, int64_t pos, std::size_t& i, Stop& stop) {
  switch (r.act[c]) {
    case Act::Drop:
      ++i;
      return false;
    case Act::Blank:  // the leading blank after a wrapped line
      skip_ = false;
      ++i;
      return false;
    case Act::End:
      ++i;
      stop = Stop::Ended;
      return true;
    case Act::Close:
      stop = Stop::Closed;
      return true;
    case Act::Finish:
      ++i;
      stop = Stop::Finished;
      return true;
    case Act::Break:
      if (!out_.empty()) {
        stop = Stop::Broken;
        return true;
      }
      break;
    case Act::Caret:
      // Both characters stand for the one byte; the next byte begins a run
      // of its own.
      run_[runs_++] = Run{static_cast<uint16_t>(out_.size()), pos};
      out_ += "^A";
      ++i;
      stop = Stop::Full;
      return r.full_after_store && out_.size() >= width_;
    case Act::Store:  // reached only through the blank test of take
      break;
  }
  note(pos);
  out_ += c;
  ++i;
  return false;
}

Stop Line::take(const Rules& r, const unsigned char* p, std::size_t n, int64_t base, std::size_t& used) {
  std::size_t i = 0;
  const bool skip_rule = r.skip_blank;
  for (;;) {
    const std::size_t len = out_.size();
    if (i >= n) {
      used = i;
      return Stop::Out;
    }
    if (len >= width_) {
      // Only the rule that waits for one more byte gets here with a full
      // line; the other one stopped at the byte that filled it. The end of
      // the text is no byte to wait for.
      if (r.act[p[i]] == Act::Finish) {
        used = i + 1;
        return Stop::Finished;
      }
      used = i;
      return Stop::Full;
    }
    const unsigned char c = p[i];
    // A run of ordinary bytes, as far as the line has room; the byte it
    // stops at goes straight to its rule.
    if (ordinary(r, c) && !(len == 0 && skip_ && skip_rule && c == kBlank)) {
      const std::size_t room = width_ - len;
      const std::size_t k = ordinary_run(r, p + i, n - i < room ? n - i : room);
      note(base + static_cast<int64_t>(i));
      out_.append(std::string_view(reinterpret_cast<const char*>(p + i), k));
      i += k;
      if (r.full_after_store && out_.size() >= width_) {
        used = i;
        return Stop::Full;
      }
      continue;
    }
    Stop stop = Stop::Out;
    if (by_rule(r, c, base + static_cast<int64_t>(i), i, stop)) {
      used = i;
      return stop;
    }
  }
}

bool Line::cut(const Rules& r, int64_t& resume) {
  const std::size_t from = r.cut_before_blank ? 1 : 0;
  std::size_t j = out_.size();
  while (j > from && out_[j - 1] != kBlank) --j;
  if (j <= from) return false;
  const std::size_t at = j - 1;  // the blank's line index
  std::size_t k = runs_;
  while (k > 1 && run_[k - 1].at > at) --k;
  resume = run_[k - 1].pos + static_cast<int64_t>(at - run_[k - 1].at) + 1;
  out_.resize(r.cut_before_blank ? at : j);
  return true;
}

}  // namespace norvo::msgline
