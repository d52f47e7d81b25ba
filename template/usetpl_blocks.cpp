// Conditional blocks (@IF ... @END) and the line checker of the template
// test.
#include <cstring>

#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/textfile.h"
#include "template/usetpl.h"
#include "template/usetpl_tables.h"

namespace norvo::usetpl {

using qzstring::LONG2STR;
using qzstring::UPPER;

uint8_t IFSEARCH(const Text& line, const MESHED& rec) {
  int at = UPPER(line).pos("@IF");
  if (at == 0) return 0;
  Text cond = EXTHANDLE(line.from(at + 3), rec);
  if (cond == "(TRUE)") return 1;
  if (cond == "(FALSE)") return 2;
  return 3;
}

void ENDSEARCH(plat::TextFile& tpl) {
  int depth = 1;
  while (!tpl.eof()) {
    Text up = UPPER(tpl.readln());
    if (up.pos("@IF") > 0) {
      ++depth;
    } else if (up.pos("@END") > 0) {
      if (--depth == 0) return;
    }
  }
}

namespace {

// The head of a finding: blanks, then the caret and "(line,position)".
std::string caret_line(int blanks, uint16_t lineno, int p) {
  std::string msg(static_cast<std::size_t>(blanks), ' ');
  msg += "^ (";
  msg += LONG2STR(lineno).str();
  msg += ",";
  msg += LONG2STR(p).str();
  msg += ")";
  return msg;
}

// One row search of the checker: every row of the table is tried from the
// current p; on a match p moves to the name's last character. With
// needs_paren, a character after the name that is not "(" is reported.
bool check_row_names(const char* const* rows, int count, bool needs_paren, int& p,
                     const Text& line, uint16_t lineno, TplReport& out) {
  const std::string kNoParen = cp866(" отсутствует необходимый символ \"(\"");
  bool matched = false;
  for (int i = 0; i < count; ++i) {
    int n = static_cast<int>(std::strlen(rows[i]));
    if (UPPER(line.copy(p + 1, n)) != rows[i]) continue;
    matched = true;
    p += n;
    if (needs_paren && p + 1 <= line.len() && line.at1(p + 1) != '(') {
      out.writeln(caret_line(p, lineno, p) + kNoParen);
    }
  }
  return matched;
}

}  // namespace

void TESTTPLLINE(uint16_t lineno, const Text& line, TplReport& out) {
  const std::string kUnknown = cp866(" неизвестная команда");
  const std::string kBalance1 = cp866("Внимание: В строке ");
  const std::string kBalance2 = cp866(" количество открывающих и закрывающих скобок не совпадает");
  if (line.empty()) {
    out.writeln("");
    return;
  }
  if (line[0] == ';') return;
  out.writeln(line.view());
  int balance = 0;
  for (int p = 1; p <= line.len(); ++p) {
    unsigned char c = line.at1(p);
    if (c == '(') {
      ++balance;
    } else if (c == ')') {
      --balance;
    } else if (c == '@') {
      int at = p;
      bool known = check_row_names(PEREM, kVarCount, false, p, line, lineno, out);
      if (!known) known = check_row_names(PR1, 3, false, p, line, lineno, out);
      if (!known) known = check_row_names(COMM, kFnCount, true, p, line, lineno, out);
      if (!known) known = check_row_names(CM1, 2, true, p, line, lineno, out);
      if (!known) {
        out.writeln(caret_line(at - 1, lineno, at) + kUnknown);
      }
    }
  }
  if (balance != 0) out.writeln(kBalance1 + LONG2STR(lineno).str() + kBalance2);
}

}  // namespace norvo::usetpl
