// Expansion of one template line against the message record: the variables,
// the functions and the way a line is taken apart.
//
// Besides the text, the expander keeps for every byte whether it came from
// one of the message fields that arrive from the network (FROMNAME, TONAME,
// SUBJECT, AREATAG, FROMADDR). The file functions refuse a path whose
// network bytes could reach another directory, another drive, several files
// or a device; the expanded text itself is never changed by this.
#include <cstring>
#include <string>

#include "base/iocode.h"
#include "helpers/crc32fn.h"
#include "helpers/myfunc.h"
#include "helpers/numscan.h"
#include "helpers/qzdos.h"
#include "helpers/qzfile.h"
#include "helpers/qzstring.h"
#include "platform/platform.h"
#include "platform/textfile.h"
#include "template/usetpl.h"
#include "template/usetpl_tables.h"

namespace norvo::usetpl {

namespace {

using qzstring::LONG2STR;
using qzstring::UPPER;

// An expanded text with the origin of each byte: net[i] is 1 when byte i
// came from a network field of the message.
struct SrcText {
  Text t;
  std::string net;

  static SrcText literal(const Text& s) { return SrcText{s, std::string(s.size(), '\0')}; }
  // A text of one origin throughout.
  static SrcText whole(const Text& s, bool fromnet) {
    return SrcText{s, std::string(s.size(), fromnet ? '\1' : '\0')};
  }
  bool fromnet() const { return net.find('\1') != std::string::npos; }
  bool empty() const { return t.empty(); }

  // Concatenation keeps at most 255 bytes, origins alongside.
  void add(const SrcText& o) {
    std::size_t room = Text::kMax - t.size();
    std::size_t n = o.t.size() < room ? o.t.size() : room;
    t += o.t.view().substr(0, n);
    net.append(o.net, 0, n);
  }
  void add(unsigned char ch, bool chnet, std::size_t count) {
    for (std::size_t i = 0; i < count && t.size() < Text::kMax; ++i) {
      t += ch;
      net.push_back(chnet ? '\1' : '\0');
    }
  }
  // Pascal Copy of the text with its origins.
  SrcText slice(int pos, int count) const {
    Text r = t.copy(pos, count);
    if (r.empty()) return SrcText{};
    return SrcText{r, net.substr(static_cast<std::size_t>(pos < 1 ? 1 : pos) - 1, r.size())};
  }
};

// The origins of a result that a helper made from `in` by changing bytes in
// place, or by cutting at the start or the end; any other result takes the
// origin of its whole input.
SrcText follow_origins(const SrcText& in, const Text& r) {
  if (r.size() == in.t.size()) return SrcText{r, in.net};
  if (r.size() < in.t.size()) {
    SrcText head = in.slice(1, r.len());
    if (head.t == r) return head;
    SrcText tail = in.slice(in.t.len() - r.len() + 1, r.len());
    if (tail.t == r) return tail;
  }
  return SrcText::whole(r, in.fromnet());
}

// State of one EXTHANDLE call: the record and the ten user variables, which
// every call starts empty and the nested expansions of its line share.
struct ExtHandleState {
  const MESHED& rec;
  SrcText uvar[10];
};

// ------------------------------------------------------- argument access

// Field k (from 1) of an argument text: between the (k-1)-th and the k-th
// comma; nothing trimmed, quotes have no meaning.
SrcText GETFLD(const SrcText& a, int k) {
  int start = 1;
  for (int i = 1; i < k; ++i) {
    int c = a.t.from(start).pos(',');
    if (c == 0) return SrcText{};
    start += c;
  }
  int c = a.t.from(start).pos(',');
  int end = c == 0 ? a.t.len() + 1 : start + c - 1;
  return a.slice(start, end - start);
}

// The first character of a field; an empty field pads with a blank.
unsigned char STRCHR(const Text& s) { return s.empty() ? ' ' : s[0]; }
bool first_char_from_net(const SrcText& s) { return !s.net.empty() && s.net[0] == '\1'; }

// ---------------------------------------------------------- path guard

// True when the path may be used: it holds no network bytes, or its network
// bytes hold no separator, "..", ":", wildcard or control byte and its base
// name is no device name.
bool net_path_ok(const SrcText& p) {
  if (!p.fromnet()) return true;
  for (std::size_t i = 0; i < p.t.size(); ++i) {
    if (p.net[i] != '\1') continue;
    unsigned char c = p.t[i];
    if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c < 32 || c == 127)
      return false;
  }
  for (std::size_t i = 0; i + 1 < p.t.size(); ++i)
    if (p.t[i] == '.' && p.t[i + 1] == '.' && (p.net[i] == '\1' || p.net[i + 1] == '\1'))
      return false;
  // The base name: after the last separator, before its first dot, without
  // trailing blanks (the system ignores them in device names).
  int start = 1;
  for (int i = 1; i <= p.t.len(); ++i)
    if (plat::is_sep(p.t.at1(i)) || p.t.at1(i) == ':') start = i + 1;
  return !plat::is_dos_device_name(p.t.from(start).view());
}

// ------------------------------------------------------------ functions

// KILLFILE
void ERF(const SrcText& name) {
  if (net_path_ok(name)) qzfile::ERASEFILE(name.t.view());
}

// FLEXIST
bool EXF(const SrcText& name) { return net_path_ok(name) && qzfile::FILEEXIST(name.t.view()); }

// COPYFILE: a file copied onto itself is left alone (the copy would empty it).
void COPYF(const SrcText& src, const SrcText& dst) {
  if (src.empty() || dst.empty()) return;
  if (!net_path_ok(src) || !net_path_ok(dst)) return;
  if (plat::same_file(src.t.view(), dst.t.view())) return;
  qzfile::COPYFILE(src.t.view(), dst.t.view());
}

// WRITE: appends the line as one line (CR, LF and NUL bytes removed); the
// file is created only when it does not exist.
void WRITESTRING(const SrcText& name, const Text& line) {
  if (!net_path_ok(name)) return;
  Text clean;
  for (std::size_t i = 0; i < line.size(); ++i) {
    unsigned char c = line[i];
    if (c != '\r' && c != '\n' && c != 0) clean += c;
  }
  plat::TextFile f;
  iocode::IoCode rc = f.append(name.t.view());
  if (rc == iocode::kIoFileNotFound && !plat::file_exists(name.t.view())) rc = f.rewrite(name.t.view());
  if (rc != iocode::kIoOk) return;
  f.writeln(clean);
  f.close();
}

// Fills on the left (left) or the right up to width, as PADLEFT and
// PADRIGHT do; helper_result is what the text helper gives, which decides.
SrcText padded_text(const SrcText& s, unsigned char ch, bool chnet, int16_t width, bool left,
                    const Text& helper_result, bool widthnet) {
  SrcText r;
  if (width > 0) {
    if (left && width > s.t.len()) {
      r.add(ch, chnet, static_cast<std::size_t>(width - s.t.len()));
      r.add(s);
    } else {
      r = s.slice(1, width);
      if (!left && width > r.t.len()) r.add(ch, chnet, static_cast<std::size_t>(width - r.t.len()));
    }
  }
  if (r.t != helper_result || widthnet)
    return SrcText::whole(helper_result, s.fromnet() || chnet || widthnet);
  return r;
}

SrcText PADR(const SrcText& a) {
  SrcText s = GETFLD(a, 1), p = GETFLD(a, 2), w = GETFLD(a, 3);
  int16_t width = STRNUM(w.t);
  unsigned char ch = STRCHR(p.t);
  return padded_text(s, ch, first_char_from_net(p), width, false, qzstring::PADRIGHT(s.t, ch, width), w.fromnet());
}

SrcText PADL(const SrcText& a) {
  SrcText s = GETFLD(a, 1), p = GETFLD(a, 2), w = GETFLD(a, 3);
  int16_t width = STRNUM(w.t);
  unsigned char ch = STRCHR(p.t);
  return padded_text(s, ch, first_char_from_net(p), width, true, qzstring::PADLEFT(s.t, ch, width), w.fromnet());
}

// CENTR: half the room, rounded half to even, in front; otherwise padded on
// the right to the width.
SrcText CENTR(const SrcText& a) {
  SrcText s = GETFLD(a, 1), p = GETFLD(a, 2), w = GETFLD(a, 3);
  int16_t width = STRNUM(w.t);
  unsigned char ch = STRCHR(p.t);
  int d = width - s.t.len();
  int k;
  if (d % 2 == 0) {
    k = d / 2;
  } else {
    int m = d >= 0 ? d / 2 : -((-d + 1) / 2);  // floor(d / 2)
    k = (m % 2 == 0) ? m : m + 1;
  }
  if (k > 0) {
    int16_t to = static_cast<int16_t>(s.t.len() + k);
    return padded_text(s, ch, first_char_from_net(p), to, true, qzstring::PADLEFT(s.t, ch, to), w.fromnet());
  }
  return padded_text(s, ch, first_char_from_net(p), width, false, qzstring::PADRIGHT(s.t, ch, width), w.fromnet());
}

Text EVAL(const Text& f1, const Text& f2, const Text& f3) {
  int32_t x = STRNUM(f1), y = STRNUM(f3);
  int32_t r;
  switch (STRCHR(f2)) {
    case '*': r = x * y; break;
    case '+': r = x + y; break;
    case '-': r = x - y; break;
    case '/':
      if (y == 0) return Text("ERROR");
      r = x / y;
      break;
    default: return Text("ERROR");
  }
  return LONG2STR(static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(r) & 0xFFFFu)));
}

Text CONDITION(const Text& a, const Text& op, const Text& b) {
  bool r;
  if (op == "=") r = a == b;
  else if (op == ">") r = a > b;
  else if (op == "<") r = a < b;
  else if (op == ">=") r = a >= b;
  else if (op == "<=") r = a <= b;
  else if (op == "<>") r = a != b;
  else return Text("ERROR");
  return Text(r ? "TRUE" : "FALSE");
}

// Position of the first occurrence of needle in s that begins after the
// first `start` characters; 0 when none or the needle is empty.
int SPOS(const Text& needle, const Text& s, uint8_t start) {
  if (needle.empty()) return 0;
  int p = s.from(start + 1).pos(needle);
  return p == 0 ? 0 : p + start;
}

Text FIND(const Text& needle, const Text& s, const Text& start) {
  return LONG2STR(SPOS(needle, s, static_cast<uint8_t>(STRNUM(start) & 0xFF)));
}

SrcText SUBSTR(const SrcText& a) {
  SrcText s = GETFLD(a, 1), f2 = GETFLD(a, 2), f3 = GETFLD(a, 3);
  int start = STRNUM(f2.t), count = STRNUM(f3.t);
  if (start < 1) start = 1;
  if (count < 0) count = 0;
  SrcText r = s.slice(start, count);
  if (f2.fromnet() || f3.fromnet()) return SrcText::whole(r.t, true);
  return r;
}

Text STRILEN(const Text& s) { return LONG2STR(s.len()); }

Text NOTF(const Text& s) { return Text(UPPER(s) == "TRUE" ? "FALSE" : "TRUE"); }

SrcText SETVAR(ExtHandleState& st, const SrcText& a) {
  int n = STRNUM(GETFLD(a, 1).t);
  if (n < 0 || n > 9) return SrcText::literal("ERROR");
  st.uvar[n] = GETFLD(a, 2);
  return SrcText{};
}

SrcText GETVAR(ExtHandleState& st, const SrcText& a) {
  int n = STRNUM(a.t);
  if (n < 0 || n > 9) return SrcText::literal("ERROR");
  return st.uvar[n];
}

// GETSHORT: the short form keeps the origin of its path; when it differs
// from the path, its base name takes the origin of the whole path.
SrcText GETSHORT(const SrcText& path) {
  if (!net_path_ok(path)) return SrcText{};
  // A short form that a text value cannot hold is no short form.
  std::string shortname = myfunc::GETSHORTNAME(path.t.view());
  if (shortname.size() > Text::kMax) return path;
  Text r(shortname);
  if (r == path.t) return path;
  int start = 1;
  for (int i = 1; i <= r.len(); ++i)
    if (plat::is_sep(r.at1(i))) start = i + 1;
  SrcText out = SrcText::literal(r.left(start - 1));
  out.add(SrcText::whole(r.from(start), path.fromnet()));
  return out;
}

// One function applied to its expanded argument text.
SrcText apply_function(ExtHandleState& st, int f, const SrcText& a) {
  // Results computed from the argument as a whole take its origin.
  auto derived = [](const Text& r, std::initializer_list<const SrcText*> from) {
    bool n = false;
    for (const SrcText* s : from) n = n || s->fromnet();
    return SrcText::whole(r, n);
  };
  SrcText f1 = GETFLD(a, 1), f2 = GETFLD(a, 2), f3 = GETFLD(a, 3);
  switch (f) {
    case kFnLtrim: return follow_origins(a, myfunc::LTRIM(a.t));
    case kFnUpper: return follow_origins(a, UPPER(a.t));
    case kFnRtrim: return follow_origins(a, myfunc::RTRIM(a.t));
    case kFnWrite: WRITESTRING(f1, f2.t); return SrcText{};
    case kFnPadr: return PADR(a);
    case kFnPadl: return PADL(a);
    case kFnEval: return derived(EVAL(f1.t, f2.t, f3.t), {&f1, &f2, &f3});
    case kFnCond: return derived(CONDITION(f1.t, f2.t, f3.t), {&f1, &f2, &f3});
    case kFnFind: return derived(FIND(f1.t, f2.t, f3.t), {&f1, &f2, &f3});
    case kFnSubstr: return SUBSTR(a);
    case kFnSetVar: return SETVAR(st, a);
    case kFnGetVar: return GETVAR(st, a);
    case kFnSendDate: return follow_origins(a, qzstring::FORMATTEDDATE(st.rec.MSGDATE, a.t));
    case kFnCurrDate: return follow_origins(a, qzstring::FORMATTEDDOSDATE(qzdos::GETDOSDATE(), a.t));
    case kFnNot: return derived(NOTF(a.t), {&a});
    case kFnLower: return follow_origins(a, qzstring::LOWER(a.t));
    case kFnKillFile: ERF(a); return SrcText{};
    case kFnLength: return derived(STRILEN(a.t), {&a});
    case kFnCopyFile: COPYF(f1, f2); return SrcText{};
    case kFnCrc32F:
      return derived(net_path_ok(a) ? crc32fn::C32FILE(a.t.view()) : Text("00000000"), {&a});
    case kFnCrc32S: return derived(crc32fn::C32FN(a.t), {&a});
    case kFnFlExist: return derived(Text(EXF(a) ? "TRUE" : "FALSE"), {&a});
    case kFnCentr: return CENTR(a);
    case kFnGetShort: return GETSHORT(a);
    default: return SrcText{};
  }
}

SrcText var_value(const ExtHandleState& st, int v) {
  const MESHED& r = st.rec;
  switch (v) {
    case kVarElStatus: return SrcText::literal(r.ECHOLIST.ELSTATUS);
    case kVarElTag: return SrcText::literal(r.ECHOLIST.ELTAG);
    case kVarElComm: return SrcText::literal(r.ECHOLIST.ELCOMM);
    case kVarElModer: return SrcText::literal(r.ECHOLIST.ELMODER);
    case kVarElAddr: return SrcText::literal(r.ECHOLIST.ELADDR);
    case kVarElNorvo: return SrcText::literal(r.ECHOLIST.ELNORVO);
    case kVarElExtra: return SrcText::literal(r.ECHOLIST.ELEXTRA);
    case kVarFromName: return SrcText::whole(r.FROMNAME, true);
    case kVarToName: return SrcText::whole(r.TONAME, true);
    case kVarSubject: return SrcText::whole(r.SUBJECT, true);
    case kVarAreaTag: return SrcText::whole(r.AREATAG, true);
    case kVarFromAddr: return SrcText::whole(r.FROMADDR, true);
    case kVarVersion: return SrcText::literal(kTplVersion);
    // The charter name is made from the area tag (from the echo list in the
    // file echo), so the guard treats its bytes as the tag's own.
    case kVarFileName: return SrcText::whole(r.FILENAME, r.FECHO != 1);
    case kVarIsNew: return SrcText::literal(r.ISNEW ? "TRUE" : "FALSE");
    case kVarCompile: return SrcText::literal(kTplCompile);
    case kVarExeMode: return SrcText::literal(myfunc::GETMODE());
    case kVarEListInf: return SrcText::literal(r.ELISTINF == 2 ? "TRUE" : "FALSE");
    case kVarFecho: return SrcText::literal(r.FECHO == 1 ? "TRUE" : "FALSE");
    default: return SrcText{};
  }
}

// True when the name (upper case) follows the "@" that begins r, in any
// letter case.
bool name_follows_at(const Text& r, const char* name) {
  // The first letter rules out most names at once.
  if (r.size() < 2 || !qzstring::same_upper(r.view().substr(1, 1), std::string_view(name, 1))) return false;
  const std::size_t n = std::strlen(name);
  return r.size() > n && qzstring::same_upper(r.view().substr(1, n), name);
}

// The expander. Its input is always template text (what it produces is
// never scanned again); it takes the text from left to right, one construct
// after the other.
SrcText HANDLE(ExtHandleState& st, const Text& T) {
  SrcText out;
  Text t = T;
  for (;;) {
    int at = t.pos('@');
    if (at == 0) {
      out.add(SrcText::literal(t));
      return out;
    }
    out.add(SrcText::literal(t.left(at - 1)));
    Text r = t.from(at);

    // A variable: its name right after the "@", in any letter case.
    int v = 0;
    for (; v < kVarCount; ++v)
      if (name_follows_at(r, PEREM[v])) break;
    if (v < kVarCount) {
      out.add(var_value(st, v));
      t = r.from(2 + static_cast<int>(std::strlen(PEREM[v])));
      continue;
    }

    // A function call: the first "(" after the "@" decides.
    Text name, args, rest;
    int lp = r.pos('(');
    if (lp > 0) {
      name = UPPER(r.copy(2, lp - 2));
      int depth = 1, close = 0;
      for (int q = lp + 1; q <= r.len() && close == 0; ++q) {
        if (r.at1(q) == '(') ++depth;
        else if (r.at1(q) == ')' && --depth == 0) close = q;
      }
      if (close > 0) {
        args = r.copy(lp + 1, close - lp - 1);
        rest = r.from(close + 1);
      } else {
        args = r.from(lp + 1);
      }
    } else {
      name = UPPER(r.from(2));
      int cp = name.pos(')');
      if (cp > 0) name = name.left(cp - 1);
    }
    int f = 0;
    for (; f < kFnCount; ++f)
      if (name == COMM[f]) break;
    if (f < kFnCount)
      out.add(apply_function(st, f, HANDLE(st, args)));
    else
      out.add(SrcText::literal(args));
    t = rest;
  }
}

}  // namespace

int16_t STRNUM(const Text& s) {
  const numscan::Number n = numscan::scan(s.view(), numscan::kTemplateNumber);
  if (n.base == 10 && n.magnitude > (n.neg ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  return static_cast<int16_t>(numscan::low16(n));
}

Text EXTHANDLE(const Text& line, const MESHED& rec) {
  ExtHandleState st{rec, {}};
  return HANDLE(st, line).t;
}

}  // namespace norvo::usetpl
