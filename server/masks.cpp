// Message masks and line replacement.
#include "server/masks.h"

#include "helpers/myfunc.h"
#include "helpers/qzglobt.h"
#include "helpers/qzstring.h"
#include "server/echolist.h"
#include "server/runcaches.h"

namespace norvo {

namespace {

// Takes the prefix characters off the pattern and looks for it in the
// value by them (both upper-cased when case-blind): the position of its
// first occurrence (substring), 1 when the value begins with it (prefix) or
// equals it (neither), else 0.
int find_pattern(const Text& value, Text& pattern, AdvFlags& f) {
  GETADVCHAR(pattern, f);
  auto find = [&](const Text& v) {
    if (f[kAdvSubstr]) return v.pos(pattern);
    if (f[kAdvPrefix]) return v.view().substr(0, pattern.size()) == pattern.view() ? 1 : 0;
    return v == pattern ? 1 : 0;
  };
  if (!f[kAdvCaseBlind]) return find(value);  // compared in place
  pattern = qzstring::UPPER(pattern);
  return find(qzstring::UPPER(value));
}

}  // namespace

void GETADVCHAR(Text& pattern, AdvFlags& flags) {
  flags = {false, false, false, false};
  while (!pattern.empty()) {
    switch (pattern[0]) {
      case '!': flags[kAdvNegate] = true; break;
      case '~': flags[kAdvSubstr] = true; break;
      case '`': flags[kAdvPrefix] = true; break;
      case '^': flags[kAdvCaseBlind] = true; break;
      default: return;
    }
    pattern.del(1, 1);
  }
}

bool COMPAREFIELD(const Text& value, const Text& pattern) {
  if (pattern.empty() || pattern[0] == '*') return true;
  Text p = pattern;
  AdvFlags f;
  const bool found = find_pattern(value, p, f) > 0;
  return f[kAdvNegate] ? !found : found;
}

bool COMPAREADDR(const Text& address, const Text& pattern) {
  if (pattern.empty() || pattern == "*") return true;
  Text p = pattern;
  AdvFlags f;
  GETADVCHAR(p, f);
  const qzglobt::ADDRTYPE zero{};
  qzglobt::ADDRTYPE from{}, mask{};
  qzglobt::PARSEADDR(address, zero, from);
  qzglobt::PARSEADDR(p, from, mask);
  if (f[kAdvSubstr]) mask.Point = from.Point;
  const bool equal = qzglobt::ADDREQUAL(from, mask);
  return f[kAdvNegate] ? !equal : equal;
}

namespace testmask {

Text CHMACRO(CFGTYPE& cfg, const Text& field, MESHED& rec) {
  Text s = field;
  if (s.pos("{##") > 0) {
    if (rec.ELISTINF == 0) rec.ELISTINF = GETECHOINFO(cfg, rec.ECHOLIST, rec.AREATAG);
    if (!rec.ECHOLIST.ELTAG.empty()) myfunc::CHANGE(s, "{##AREA}", rec.ECHOLIST.ELTAG);
    if (!rec.ECHOLIST.ELMODER.empty()) myfunc::CHANGE(s, "{##MNAME}", rec.ECHOLIST.ELMODER);
    if (!rec.ECHOLIST.ELADDR.empty()) myfunc::CHANGE(s, "{##MADDR}", rec.ECHOLIST.ELADDR);
  }
  myfunc::CHANGE(s, "{AREA}", rec.AREATAG);
  return s;
}

}  // namespace testmask

namespace {

// The five fields of a mask, split once for the run.
const SplitMask& mask_fields(const Text& mask) {
  SplitMasks& masks = run_caches().masks;
  for (const SplitMask& k : masks.kept)
    if (k.used && k.mask == mask) return k;
  SplitMask& k = masks.kept[masks.next];
  masks.next = (masks.next + 1) % SplitMasks::kKept;
  k.mask = mask;
  for (int16_t n = 1; n <= 5; ++n) {
    k.field[n - 1] = myfunc::GETFIELD(mask, n);
    k.macro[n - 1] = k.field[n - 1].pos('{') != 0;
  }
  k.used = true;
  return k;
}

}  // namespace

bool TESTMASK(CFGTYPE& cfg, const Text& mask, MESHED& rec) {
  const Text* values[] = {&rec.FROMNAME, &rec.TONAME, &rec.SUBJECT, &rec.AREATAG};
  const SplitMask& m = mask_fields(mask);
  int n = 0;
  // A field without a macro is compared as it stands (uncopied).
  auto matches = [&](int k, auto compare) {
    const Text& f = m.field[k];
    return !m.macro[k] ? compare(f) : compare(testmask::CHMACRO(cfg, f, rec));
  };
  for (const Text* v : values) {
    if (!matches(n, [&](const Text& f) { return COMPAREFIELD(*v, f); })) return false;
    ++n;
  }
  return matches(4, [&](const Text& f) { return COMPAREADDR(rec.FROMADDR, f); });
}

void CHANGELINE(const Text& entry, Text& line) {
  Text p = myfunc::GETFIELD(entry, 1);
  AdvFlags f;
  const int place = find_pattern(line, p, f);
  if (place == 0) return;
  if (f[kAdvNegate]) {
    line = myfunc::GETFIELD(entry, 2);
  } else {
    line.del(place, p.len());
    line.insert(myfunc::GETFIELD(entry, 2), place);
  }
  if (line.empty()) line = Text(1, 0);
}

}  // namespace norvo
