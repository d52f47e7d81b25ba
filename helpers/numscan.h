// One number scanner for every routine that reads a number from a text.
// The routines differ only in their rules (blanks, sign, "$" hexadecimal,
// "%" binary, how large a value may be); each names its rules here.
#pragma once

#include <cstdint>
#include <string_view>

namespace norvo::numscan {

// What a text may hold besides decimal digits.
enum Rule : unsigned {
  kLeadBlanks = 1u << 0,   // leading blanks are skipped
  kLeadTabs = 1u << 1,     // leading tabs are skipped
  kTrailBlanks = 1u << 2,  // trailing blanks are dropped
  kPlus = 1u << 3,         // an optional "+"
  kMinus = 1u << 4,        // an optional "-"
  kHex = 1u << 5,          // "$" then hexadecimal digits
  kBinary = 1u << 6,       // "%" then binary digits
};

struct Rules {
  unsigned flags = 0;
  // The largest magnitude without and after a "-"; beyond it the text is no
  // number. 0: no limit, the value wraps (callers keep its low bits).
  uint64_t max = 0;
  uint64_t max_neg = 0;
};

struct Number {
  bool ok = false;     // the whole text (after the skipped blanks) is a number
  bool neg = false;    // it had a "-"
  unsigned base = 10;  // 10, 16 or 2
  uint64_t magnitude = 0;
};

// The digits run to the end of the text: any other character, no digit at
// all or a magnitude beyond the limit gives !ok.
Number scan(std::string_view s, const Rules& rules);

// The rules of each routine that reads numbers.
inline constexpr unsigned kSignedRadix = kPlus | kMinus | kHex | kBinary;
// QZSTRING.STR2LONG: blanks stripped on both sides, a 32-bit signed value.
inline constexpr Rules kStr2Long{kLeadBlanks | kTrailBlanks | kSignedRadix, 0x7FFFFFFFull, 0x80000000ull};
// The template's STRNUM: leading blanks and tabs, 32 bits of magnitude (a
// decimal value must also fit a signed 32-bit number, checked by STRNUM).
inline constexpr Rules kTemplateNumber{kLeadBlanks | kLeadTabs | kSignedRadix, 0xFFFFFFFFull, 0xFFFFFFFFull};
// The control file's numbers (ISNUMBER): leading blanks and tabs, "+" only.
inline constexpr Rules kConfigNumber{kLeadBlanks | kLeadTabs | kPlus | kHex | kBinary, 0xFFFFFFFFull, 0};
// A part of a date or time text read by QZSTRING and MYFUNC: as STR2LONG,
// but a value below 0 is no number (it gives 0).
inline constexpr Rules kUnsignedStr2Long{kLeadBlanks | kTrailBlanks | kPlus | kHex | kBinary, 0x7FFFFFFFull, 0};
// A date or time field of the roads (date_number): leading blanks, decimal, wraps.
inline constexpr Rules kDateField{kLeadBlanks, 0, 0};
// A part of a FidoNet address: decimal only, wraps.
inline constexpr Rules kAddressPart{0, 0, 0};
// A number in a *.MSG file name or kludge line: decimal only, 31 bits.
inline constexpr Rules kMsgNumber{0, 0x7FFFFFFFull, 0};

// The low 16 bits of a scanned value (negated when it had a "-"); 0 when
// it is no number.
uint16_t low16(const Number& n);

}  // namespace norvo::numscan
