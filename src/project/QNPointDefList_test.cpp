/*
 * Checks a list of point names with their value formats: adding, merging, subsets, snapshots, the
 * byte layout and the check a block must pass. The tests build on Sample, whose analog, digital
 * and empty entries fix the expected indices and sizes. ExpectSameList compares through Count,
 * Name and Format, so a mutable list can be held against a copy or a view over bytes.
 */
#include "project/QNPointDefList.h"

#include "base/Blob.h"
#include "base/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

PointValueFormat Analog(const char *units, int32_t decimals, float lo, float hi) {
  PointValueFormat f;
  f.kind = PointValueFormat::kAnalog;
  std::strncpy(f.analog.units, units, sizeof f.analog.units - 1);
  f.analog.decimals = decimals;
  f.analog.minimum = lo;
  f.analog.maximum = hi;
  return f;
}

PointValueFormat Digital(int32_t index) {
  PointValueFormat f;
  f.kind = PointValueFormat::kDigital;
  f.pointIndex = index;
  std::strcpy(f.digital.firstState, "On");
  std::strcpy(f.digital.secondState, "Off");
  return f;
}

std::unique_ptr<MutableQNPointDefList> Sample() {
  std::unique_ptr<MutableQNPointDefList> list(CreateMutableQNPointDefList());
  list->Add("C1.COM1.5.Temp", Analog("degC", 1, -40, 120));
  list->Add("C1.COM1.5.Fan", Digital(1));
  list->Add("C1.COM1.6.Mode", PointValueFormat());
  return list;
}

// A differing count leaves this helper at once, but the calling test goes on. The memcmp takes in
// the whole format, so bytes behind the end of a text must agree as well as the text.
void ExpectSameList(const QNPointDefList &a, const QNPointDefList &b) {
  ASSERT_EQ(a.Count(), b.Count());
  for (int32_t i = 0; i < a.Count(); ++i) {
    EXPECT_STREQ(a.Name(i), b.Name(i));
    PointValueFormat fa, fb;
    a.Format(fa, i);
    b.Format(fb, i);
    EXPECT_EQ(std::memcmp(&fa, &fb, sizeof fa), 0) << i;
  }
}

TEST(QNPointDefList, AddKeepsTheFirstEntryOfAName) {
  auto list = Sample();
  list->Add("C1.COM1.5.Temp", Digital(7));
  ASSERT_EQ(list->Count(), 3);
  PointValueFormat f;
  list->Format(f, 0);
  EXPECT_EQ(f.kind, PointValueFormat::kAnalog);
  EXPECT_STREQ(f.analog.units, "degC");
  // Outside the list: "" and the empty format.
  EXPECT_STREQ(list->Name(3), "");
  // f still holds the analog format here, so kind 0 shows that an index outside the list
  // overwrites it.
  list->Format(f, -1);
  EXPECT_EQ(f.kind, 0);

  std::unique_ptr<MutableQNPointDefList> other(CreateMutableQNPointDefList());
  other->Add("C1.COM1.6.Mode", Digital(0));
  other->Add("C2.COM1.1.X", Digital(0));
  std::unique_ptr<MutableQNPointDefList> merged(MergeQNPointDefLists(*list, *other));
  // Three entries of list and two of other, less the shared name, give 4; the new name follows
  // those of list, at index 3.
  ASSERT_EQ(merged->Count(), 4);
  EXPECT_STREQ(merged->Name(3), "C2.COM1.1.X");
  merged->Format(f, 2);
  EXPECT_EQ(f.kind, 0) << "the name from b already in a is dropped";

  std::unique_ptr<MutableQNPointDefList> subset(CreateQNPointDefListSubset(*list, {2, 7, 0, -1}));
  ASSERT_EQ(subset->Count(), 2);
  EXPECT_STREQ(subset->Name(0), "C1.COM1.6.Mode");
  EXPECT_STREQ(subset->Name(1), "C1.COM1.5.Temp");
}

TEST(QNPointDefList, LayoutBytes) {
  auto list = Sample();
  // The name block holds its count, three offsets and the names with their terminators: 4 + 12 +
  // 15 + 14 + 15 = 60 bytes. The whole block is then 12 + 60 + 3 * 72 = 288 bytes, with the
  // formats starting at 72.
  const int64_t names = 4 + 4 * 3 + 15 + 14 + 15;
  ASSERT_EQ(PointListBlockSize(*list), 12 + names + 72 * 3);
  std::unique_ptr<Blob> blob(PointListToBlob(*list));
  const uint8_t *d = blob->Data();
  EXPECT_EQ(LoadInt32(d), 100);
  EXPECT_EQ(LoadInt32(d + 4), 3);
  EXPECT_EQ(LoadInt32(d + 8), 12 + names);
  EXPECT_EQ(LoadInt32(d + 12), 3);
  // Name offsets count from the start of the name block at byte 12, so 16 leads to byte 28.
  EXPECT_EQ(LoadInt32(d + 16), 16) << "the first name follows the offsets";
  EXPECT_STREQ(reinterpret_cast<const char *>(d + 12 + 16), "C1.COM1.5.Temp");
  EXPECT_EQ(LoadInt32(d + 12 + names + 72), PointValueFormat::kDigital);
  EXPECT_EQ(LoadInt32(d + 12 + names + 72 + 4), 1);
  EXPECT_TRUE(IsValidPointListBlock(d, blob->Size()));

  std::unique_ptr<QNPointDefList> view(CreateQNPointDefListWraper(d));
  ExpectSameList(*list, *view);
  QNPointDefListNameListImpl namesView(view.get());
  EXPECT_EQ(namesView.Count(), 3);
  EXPECT_EQ(namesView.Find("C1.COM1.5.Fan"), 1);
}

TEST(QNPointDefList, CopyIsASnapshot) {
  auto list = Sample();
  std::unique_ptr<QNPointDefList> copy(CreateQNPointDefListCopy(*list));
  list->Add("C9.COM1.1.New", PointValueFormat());
  EXPECT_EQ(copy->Count(), 3);
  // list has four entries by now, so its first three are picked out to stand for what was copied.
  std::unique_ptr<MutableQNPointDefList> firstThree(CreateQNPointDefListSubset(*list, {0, 1, 2}));
  ExpectSameList(*firstThree, *copy);

  std::unique_ptr<MutableQNPointDefList> none(CreateMutableQNPointDefList());
  std::unique_ptr<QNPointDefList> emptyCopy(CreateQNPointDefListCopy(*none));
  EXPECT_EQ(emptyCopy->Count(), 0);
  EmptyQNPointDefList empty;
  EXPECT_STREQ(empty.Name(5), "");
}

TEST(QNPointDefList, ValidityCheckRejectsEveryUnsoundLayout) {
  auto list = Sample();
  std::unique_ptr<Blob> blob(PointListToBlob(*list));
  std::vector<uint8_t> good(blob->Data(), blob->Data() + blob->Size());
  // The buffer keeps its full 288 bytes and only the size passed shrinks, so the check has to go
  // by that size.
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_FALSE(IsValidPointListBlock(good.data(), static_cast<int64_t>(cut))) << cut;

  auto broken = [&](size_t offset, int32_t value) {
    std::vector<uint8_t> bytes = good;
    StoreInt32(bytes.data() + offset, value);
    return IsValidPointListBlock(bytes.data(), static_cast<int64_t>(bytes.size()));
  };
  EXPECT_FALSE(broken(0, 101));                        // layout version
  EXPECT_FALSE(broken(4, -1));                         // count
  EXPECT_FALSE(broken(4, 4));                          // count beyond the formats
  // Adding the 216 bytes of three formats to this offset passes the int32_t range, so a 32-bit sum
  // would not do.
  EXPECT_FALSE(broken(8, 0x7FFFFFF0));                 // format table far outside
  EXPECT_FALSE(broken(8, 4));                          // format table over the header
  EXPECT_FALSE(broken(12, 1000000));                   // name count
  EXPECT_FALSE(broken(16, static_cast<int32_t>(good.size()))); // name offset past the end
  EXPECT_FALSE(IsValidPointListBlock(nullptr, 100));
}

} // namespace
