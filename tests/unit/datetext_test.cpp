// The one reader of the date "MM-DD-YY" and the time "HH:MM[:SS]".
#include <gtest/gtest.h>

#include "helpers/datetext.h"

using namespace norvo;

namespace {

TEST(DateText, FieldsRulesAndPivots) {
  struct Case {
    const char* date;
    const char* time;
    const numscan::Rules* rules;
    int pivot;
    DATETIME want;
  } cases[] = {
      {"03-15-01", "14:05:09", &numscan::kDateField, 80, {2001, 3, 15, 14, 5, 9}},
      {"03-15-01", "14:05", &numscan::kDateField, 80, {2001, 3, 15, 14, 5, 0}},
      {"12-31-79", "", &numscan::kDateField, 80, {2079, 12, 31, 0, 0, 0}},
      {"12-31-80", "", &numscan::kDateField, 80, {1980, 12, 31, 0, 0, 0}},
      {"01-02-98", "", &numscan::kUnsignedStr2Long, 99, {2098, 1, 2, 0, 0, 0}},
      {"01-02-99", "", &numscan::kUnsignedStr2Long, 99, {1999, 1, 2, 0, 0, 0}},
      // Blanks: leading ones only for the roads' fields; both sides for
      // STR2LONG's.
      {" 3- 5-01", " 9:07", &numscan::kDateField, 80, {2001, 3, 5, 9, 7, 0}},
      {"3 -5 -01", "9 :7 ", &numscan::kDateField, 80, {2001, 0, 0, 0, 0, 0}},
      {"3 -5 -01", "9 :7 ", &numscan::kStr2Long, 80, {2001, 3, 5, 9, 7, 0}},
      // A part that is no number, or missing, gives 0; a negative one is a
      // number only where a sign is allowed.
      {"xx-yy-zz", "ab:cd", &numscan::kStr2Long, 80, {2000, 0, 0, 0, 0, 0}},
      {"", "", &numscan::kStr2Long, 80, {2000, 0, 0, 0, 0, 0}},
      {"-1-05-01", "", &numscan::kStr2Long, 80, {2001, 65535, 5, 0, 0, 0}},
      {"-1-05-01", "", &numscan::kUnsignedStr2Long, 80, {2001, 0, 5, 0, 0, 0}},
      {"$A-05--5", "", &numscan::kStr2Long, 80, {1995, 10, 5, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const DATETIME got = datetext::parse(c.date, c.time, *c.rules, c.pivot);
    EXPECT_EQ(got, c.want) << c.date << " " << c.time << ": " << got.Year << "-" << got.Month << "-" << got.Day << " "
                           << got.Hour << ":" << got.Min << ":" << got.Sec;
  }
}

}  // namespace
