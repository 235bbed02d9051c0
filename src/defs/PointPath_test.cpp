/*
 * Checks how paths are filled, printed, compared and sorted. The Path helper builds one from four
 * names, and most order checks go through std::sort or Less. Cut names and cut output are tested
 * apart from each other.
 */
#include "defs/PointPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

PointPath Path(const char *a, const char *b, const char *c, const char *d) {
  PointPath p;
  p.Set(a, b, c, d);
  return p;
}

TEST(PointPath, SetAndText) {
  PointPath p;
  p.SetByAddress("Plant", "COM1", 12, "AI1");
  EXPECT_STREQ(p.device, "12");
  char text[64];
  EXPECT_STREQ(p.ToText(text, sizeof text), "Plant.COM1.12.AI1");
  // Size 8 leaves seven characters and the terminator.
  EXPECT_STREQ(p.ToText(text, 8), "Plant.C"); // cut to the buffer

  const std::string fifty(50, 'n');
  p.Set(fifty.c_str(), nullptr, "", "x");
  EXPECT_EQ(std::string(p.controller), std::string(47, 'n'));
  EXPECT_STREQ(p.comm, "");
  char longText[256];
  // The empty comm and device keep their separators, hence three periods in a row.
  EXPECT_EQ(std::string(p.ToText(longText, sizeof longText)), std::string(47, 'n') + "...x");
}

TEST(PointPath, EqualityAndOrder) {
  const PointPath a = Path("C", "M", "1", "AI1");
  EXPECT_TRUE(a.Equals(Path("C", "M", "1", "AI1")));
  EXPECT_FALSE(a.Less(Path("C", "M", "1", "AI1")));
  // Case matters for both.
  const PointPath lower = Path("c", "M", "1", "AI1");
  EXPECT_FALSE(a.Equals(lower));
  // Exactly one of the two must come first; which one is left open here.
  EXPECT_NE(a.Less(lower), lower.Less(a));
  // The first name that differs decides.
  std::vector<PointPath> paths = {Path("B", "A", "A", "A"), Path("A", "B", "A", "A"), Path("A", "A", "B", "A"),
                                  Path("A", "A", "A", "B"), Path("A", "A", "A", "A")};
  // Each neighbouring pair in the sorted result differs first in another field, so all four take
  // part in the order.
  std::sort(paths.begin(), paths.end());
  const char *expected[] = {"A.A.A.A", "A.A.A.B", "A.A.B.A", "A.B.A.A", "B.A.A.A"};
  for (size_t i = 0; i < paths.size(); ++i) {
    char text[64];
    EXPECT_STREQ(paths[i].ToText(text, sizeof text), expected[i]);
  }
  // Bytes compare unsigned: a high byte sorts after ASCII.
  EXPECT_TRUE(Path("A", "", "", "").Less(Path("\xC3", "", "", "")));
}

} // namespace
