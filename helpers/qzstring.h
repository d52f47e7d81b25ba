// String unit of the message-base library: ASCII case mapping, stripping,
// padding that also cuts, words, numbers as decimal / hexadecimal / bit
// text, NUL-terminated character arrays, and the date texts and masks.
// Every routine works on text values (at most 255 bytes, 1-based positions)
// and gives a result for every input; none reports an error.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "helpers/datetime.h"

namespace norvo::qzstring {

// The part of the text that the last WWRAP cut off (emptied on every call).
extern Text EXTRASTRING;

// ------------------------------------------------------- case and letters
unsigned char LOCASE(unsigned char ch);  // "A".."Z" to "a".."z" only
Text UPPER(const Text& s);               // "a".."z" to "A".."Z" only
// True when s, upper-cased as UPPER does it, equals `upper` (compared in
// place, without a copy).
bool same_upper(std::string_view s, std::string_view upper);
Text LOWER(const Text& s);
// Capital after a non-letter (or at the start), lower case after a letter;
// only ASCII letters count as letters.
Text PROPER(const Text& s);
// Printable form of a byte: 32..127 unchanged, control and upper bytes
// through fixed look-alike tables.
unsigned char CLEANCHAR(unsigned char ch);

// ---------------------------------------------------------- stripping
Text STRIPLEAD(const Text& s, unsigned char ch);
Text STRIPTRAIL(const Text& s, unsigned char ch);
Text STRIPBOTH(const Text& s, unsigned char ch);  // all-ch text becomes empty

// ------------------------------------------------- padding and wrapping
// Fill on the left up to width, or the first width characters of a longer
// text; width <= 0 gives the empty text. Widths above 255 give 255 bytes.
Text PADLEFT(const Text& s, unsigned char ch, int16_t width);
// The first width characters, filled on the right with ch up to width.
Text PADRIGHT(const Text& s, unsigned char ch, int16_t width);
// Cuts at a blank near width (looking down to width - 20); the rest goes
// to EXTRASTRING.
Text WWRAP(const Text& s, uint8_t width);

// ----------------------------------------------------------------- paths
// Appends the platform's separator unless s is empty, already ends in '\'
// or '/', or holds 255 characters.
void ADDBACKSLASH(Text& s);
Text WITHBACKSLASH(const Text& s);

// --------------------------------------------------------------- numbers
Text LONG2STR(int32_t n);
// Optional sign, then decimal digits, "$" hex digits or "%" binary digits,
// blanks stripped at both ends; anything else or overflow gives 0.
int32_t STR2LONG(const Text& s);
Text COMMASTR(int32_t n);     // "1,234,567"
Text HEXBYTE(uint8_t b);      // "0F"
Text HEXSTR(uint16_t w);      // "00FF"
Text HEXLONG(int32_t n);      // "0000FFFF"
Text BIN2STR(uint8_t b);      // "00000101"
uint8_t STR2BIN(const Text& s);
bool ISNUMERIC(const Text& s);  // only "0".."9" (True for the empty text)

// ------------------------------------------------------------------ words
// Words are runs of characters other than blank, tab and ";".
int16_t WORDCOUNT(const Text& s);
// The n-th word (from 1), with a ";" in front when one stands right before
// it; empty when there is no such word.
Text EXTRACTWORD(const Text& s, int16_t n);
int16_t POSLASTCHAR(unsigned char ch, const Text& s);  // 0 when absent

// ---------------------------------------------- character arrays, joining
// The first n bytes of the array, cut before the first NUL among them.
Text AZ2STR(const unsigned char* array, uint8_t n);
Text AZ2STR(const char* array, uint8_t n);
// Copies s and a NUL into the array, at most n bytes in all; bytes behind
// the copied ones are left as they are.
void STR2AZ(const Text& s, uint8_t n, unsigned char* array);
void STR2AZ(const Text& s, uint8_t n, char* array);
void QZSTRCAT(Text& s1, const Text& s2);  // as much of s2 as fits

// ------------------------------------------------------- dates and times
// The mask with its first "DD", "YY"/"YYYY", "MM", "HH" (blank-padded),
// "SS", "II" (minute) and "NNN" (month name) replaced in place, tokens found
// in any letter case; the result keeps the mask's length.
Text FORMATTEDDATE(const DATETIME& dt, const Text& mask);
Text FORMATTEDDOSDATE(uint32_t packed, const Text& mask);
Text DATESTR(uint32_t packed);  // "MM-DD-YY"
Text TIMESTR(uint32_t packed);  // "HH:MM:SS"
Text MONTHSTR(int16_t month);   // "Jan".."Dec", else "???"
Text DOWSTR(int16_t day);       // "Sunday".."Saturday" (0 = Sunday), else "?????"
Text DOWSHORTSTR(int16_t day);  // first three characters of DOWSTR
// A date text "MM-DD-YY" (year pivot 80) through FORMATTEDDATE at 00:00:00.
Text REFORMATDATE(const Text& date, const Text& mask);
Text WORD2TIMESTR(uint16_t w);       // hour in the high byte, minute in the low: "HH:MM"
uint16_t TIMESTR2WORD(const Text& s);  // "HH:MM" to hour * 256 + minute
Text QZDATETOSTR(const Text& s);     // "YYMMDD" to "MM-DD-YY"
Text STRTOQZDATE(const Text& s);     // "MM-DD-YY" to "YYMMDD"
// A date text "MM-DD-YY" (pivot 80) as a packed date-time at 00:00:00.
uint32_t LONGDATE(const Text& date);

}  // namespace norvo::qzstring
