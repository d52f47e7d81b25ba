/*
 * Holds Text to a 255-byte limit, positions counted from 1, and ordering by unsigned byte value.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

using norvo::Text;

TEST(Text, CutsAt255OnEveryConcatenation) {
  Text a(std::string(250, 'a'));
  a += Text("0123456789");
  EXPECT_EQ(a.size(), 255u);
  Text b = Text(std::string(300, 'b'));
  EXPECT_EQ(b.size(), 255u);
  Text c(std::string(254, 'c'));
  // 254 + 3 would make 257 bytes: the inserted front stays, the tail loses two.
  c.insert(Text("xyz"), 1);
  EXPECT_EQ(c.size(), 255u);
  EXPECT_EQ(c.left(3), Text("xyz"));
}

TEST(Text, PascalStylePositionsClamp) {
  Text t("hello");
  EXPECT_EQ(t.copy(4, 100), Text("lo"));
  EXPECT_EQ(t.copy(9, 2), Text(""));
  EXPECT_EQ(t.copy(0, 2), Text("he"));
  EXPECT_EQ(t.pos("l"), 3);
  EXPECT_EQ(t.pos(""), 0);
  EXPECT_EQ(t.pos("z"), 0);
  t.del(2, 100);
  EXPECT_EQ(t, Text("h"));
}

TEST(Text, ComparesUnsignedBytes) {
  Text cyr("\x8D");  // above 127
  // As a signed char 0x8D is -115 and would sort before 'z' (122).
  EXPECT_LT(Text("z"), cyr);
}
