/*
 * Checks the model lookups, predicates, tool permissions and terminal labels against literal
 * expectations, then the sizes and bytes of the Ct tables. Predicates and tool permissions are run
 * over all 32 model numbers and the accepted ones collected, so a model wrongly added shows up as
 * well as one missing. Name, label and tool lookups are also tried just outside their limits. The
 * tests do not depend on one another's order.
 */
#include "project/CtTable.h"
#include "project/DeviceModels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(DeviceModels, IdentLookupsTakeTheFirstMatchingRow) {
  struct Case {
    int32_t code;
    int32_t model;
  };
  // Only the low byte counts; code 1 is Rerov5B's before MB-Dev's and 72/200
  // are model 28's before 29's.
  for (const Case c : std::vector<Case>{{1, 4}, {257, 4}, {179, 19}, {51, 19}, {99, 0}, {72, 28}, {200, 28}, {0, 14},
                                        {8, 8}, {201, 31}, {197, 30}})
    EXPECT_EQ(DeviceTypeFromIdent(c.code), c.model) << c.code;
  // Models 0, 1, 11, 12 and 999 have no row and must give 0, while model 8 has three rows and must
  // give the first one's 13.
  for (const Case c : std::vector<Case>{{1, 21}, {72, 29}, {0, 11}, {0, 0}, {0, 999}, {0, 1}, {0, 12}, {51, 19},
                                        {13, 8}, {15, 17}, {60, 20}})
    EXPECT_EQ(IdentFromDeviceType(c.model), c.code) << c.model;
}

TEST(DeviceModels, NamesGroupsAndPredicates) {
  EXPECT_STREQ(DeviceModelName(3), "Rerov5A");
  EXPECT_STREQ(DeviceModelShortName(3), "ABCD");
  EXPECT_STREQ(DeviceModelName(29), "HarrowE");
  EXPECT_STREQ(DeviceModelShortName(26), "Saber");
  EXPECT_STREQ(DeviceModelName(31), "MARLOE");
  EXPECT_EQ(DeviceModelName(32), nullptr);
  EXPECT_EQ(DeviceModelName(-1), nullptr);
  EXPECT_EQ(DeviceModelShortName(999), nullptr);

  std::vector<int32_t> programmable, kelvar, group1, group2, editor1, editor2;
  for (int32_t m = 0; m < kDeviceModelCount; ++m) {
    if (IsProgrammableDeviceType(m))
      programmable.push_back(m);
    if (IsKelvarDeviceType(m))
      kelvar.push_back(m);
    // Holds because each ESP32 model is also programmable; a model added to that family alone
    // would fail here.
    EXPECT_EQ(IsProgrammableDeviceType2(m), IsProgrammableDeviceType(m)) << m;
    if (DeviceTypeGroup(m) == 1)
      group1.push_back(m);
    if (DeviceTypeGroup(m) == 2)
      group2.push_back(m);
    if (DisplayEditorKind(m) == 1)
      editor1.push_back(m);
    if (DisplayEditorKind(m) == 2)
      editor2.push_back(m);
  }
  EXPECT_EQ(programmable, (std::vector<int32_t>{19, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));
  EXPECT_EQ(kelvar, (std::vector<int32_t>{26, 27, 28, 29, 31}));
  EXPECT_EQ(group1, (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 11, 12, 14, 15, 17, 18, 19, 24, 31}));
  EXPECT_EQ(group2, (std::vector<int32_t>{0, 1, 2, 21}));
  EXPECT_EQ(editor1, (std::vector<int32_t>{22, 23, 24, 25, 26, 27, 28, 29, 31}));
  EXPECT_EQ(editor2, (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 11, 12, 15, 17, 18, 19}));
  EXPECT_EQ(DisplayEditorKind(30), 3);
  EXPECT_FALSE(IsProgrammableDeviceType(21));
  EXPECT_FALSE(IsKelvarDeviceType(30));
}

TEST(DeviceModels, BlockToolsPerModel) {
  // Collects the accepted models in ascending order, so the expected lists below must be ascending
  // too for the vectors to compare equal.
  auto allowed = [](int32_t tool) {
    std::vector<int32_t> models;
    for (int32_t m = 0; m < kDeviceModelCount; ++m)
      if (IsBlockTypeAllowed(m, tool))
        models.push_back(m);
    return models;
  };
  auto range = [](int32_t first, int32_t last) {
    std::vector<int32_t> v;
    for (int32_t m = first; m <= last; ++m)
      v.push_back(m);
    return v;
  };
  auto join = [](std::vector<int32_t> a, const std::vector<int32_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  EXPECT_EQ(allowed(24), range(20, 31));
  EXPECT_EQ(allowed(25), join({14, 15}, range(17, 31)));
  EXPECT_EQ(allowed(26), join(range(19, 25), {30, 31}));
  EXPECT_EQ(allowed(27), join({14}, range(26, 31)));
  EXPECT_EQ(allowed(30), join(range(0, 13), range(15, 25)));
  EXPECT_EQ(allowed(39), join({19}, range(22, 31)));
  EXPECT_EQ(allowed(41), std::vector<int32_t>{14});
  // These tools have no run in the restriction list, so every model must be accepted.
  for (int32_t tool : {0, 10, 23, 29, 31, 34, 35})
    EXPECT_EQ(allowed(tool), range(0, 31)) << tool;
  // One past the last tool (41), one past the last model (31), and a negative tool.
  EXPECT_FALSE(IsBlockTypeAllowed(0, 42));
  EXPECT_FALSE(IsBlockTypeAllowed(32, 0));
  EXPECT_FALSE(IsBlockTypeAllowed(0, -1));
}

TEST(DeviceModels, TerminalLabels) {
  const char *rerov5a[] = {"1", "2", "3", "1", "1", "6"};
  for (int c = 0; c < 6; ++c)
    EXPECT_STREQ(IOBlockLabel(0, 0, c), rerov5a[c]) << c;
  for (int model : {9, 10})
    for (int c = 0; c < 5; ++c)
      EXPECT_STREQ(IOBlockLabel(model - 3, 3, c), "0");
  // Channel 27 is the last one filled; channel 28 is inside the table but an empty slot. Each call
  // after that steps outside a single dimension.
  EXPECT_STREQ(IOBlockLabel(29, 2, 27), "28");
  EXPECT_EQ(IOBlockLabel(29, 2, 28), nullptr);
  EXPECT_EQ(IOBlockLabel(30, 0, 0), nullptr);
  EXPECT_EQ(IOBlockLabel(0, 4, 0), nullptr);
  EXPECT_EQ(IOBlockLabel(0, 0, 50), nullptr);
  EXPECT_EQ(IOBlockLabel(-1, 0, 0), nullptr);

  // Room for five characters and the terminator, so "ABCD12" loses its last digit.
  char buffer[6];
  EXPECT_STREQ(MakeNumberedName(buffer, sizeof buffer, "ABCD", 12), "ABCD1");
  EXPECT_STREQ(MakeNumberedName(buffer, sizeof buffer, "AI", 7), "AI7");
}

TEST(CtTable, SizesAndBytes) {
  // The sizes fit one count byte plus eight bytes per point: 1 + 6 * 8 = 49, 1 + 9 * 8 = 73 and 1
  // + 7 * 8 = 57.
  EXPECT_EQ(CtTableSize(1, 2), 49);
  EXPECT_EQ(CtTableSize(0, 1), 73);
  EXPECT_EQ(CtTableSize(0, 0), 57);
  EXPECT_EQ(CtTableSize(2, 0), 0);
  EXPECT_EQ(CtTableSize(0, 3), 0);

  uint8_t out[80];
  // The filler lets the check of out[49] show that nothing was written past the 49 bytes reported.
  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(WriteCtTable(out, 1, 2), 49);
  EXPECT_EQ(out[0], 6);
  // 13.0f little-endian, then 0.0f, then the last point (1917, 50).
  const uint8_t first[] = {0x00, 0x00, 0x50, 0x41, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(out + 1, first, 8), 0);
  const uint8_t last[] = {0x00, 0xA0, 0xEF, 0x44, 0x00, 0x00, 0x48, 0x42};
  // The sixth and last point starts at 1 + 5 * 8 = 41.
  EXPECT_EQ(std::memcmp(out + 41, last, 8), 0);
  EXPECT_EQ(out[49], 0xEE);

  ASSERT_EQ(WriteCtTable(out, 0, 1), 73);
  EXPECT_EQ(out[0], 9);
  float amperes;
  // The eighth point starts at byte 57 and its second float at 61; memcpy reads it there without
  // needing alignment.
  std::memcpy(&amperes, out + 1 + 8 * 7 + 4, 4); // (1327, 16.14)
  EXPECT_EQ(amperes, 16.14f);
  EXPECT_EQ(WriteCtTable(out, -1, 0), 0);
}
