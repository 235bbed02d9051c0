/*
 * Tests how page items address their points, follow renames, are built from a block, and are
 * cloned, copied and read back. FakePage counts change reports and FakeProject records the
 * addresses it is asked for, so a test can see what an item did to its owner as well as to itself.
 * Whole items are compared by their stored bytes, which covers the recorded fields without naming
 * them. The EveryItemKind tests run once per kind on items from BusyItem, whose fields are moved
 * off their defaults so that a value lost in a copy shows up as a difference in the bytes.
 */
#include "pages/PageItemDef.h"

#include "pages/PageFixtures_test.h"
#include "pages/PointItemDef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

using namespace pagefixtures;

namespace {

// An analog item on page whose point path is the four names.
std::unique_ptr<AnalogItemDef> PointItem(PageItemDefParent *page, const char *controller, const char *comm,
                                         const char *device, const char *point) {
  // The path is set directly on the item's point reference, which reports nothing to the page, so
  // the tests can count changes from zero.
  auto item = std::make_unique<AnalogItemDef>(page, vAnalogItemDef(1, 2, 3, 4, vItemCommon(), kItemNumeric));
  item->GetPointRef().Set(controller, comm, device, point);
  return item;
}

std::string PathText(const PointItemDef &item) {
  // Room for four names of kNameSize, with four more characters for the three dots and the end
  // mark. Returning a std::string copies the text before this buffer goes away.
  char text[4 * ItemPointPath::kNameSize + 4];
  return item.GetPointRef().ToText(text, sizeof text);
}

// The enclosing record is the same on each call, so two results differ only when the common parts
// do.
Bytes StoredCommon(const vItemCommon &common) {
  return InProjectRecord([&](pStreamW &parent) { common.Write(parent); });
}

// ---------------------------------------------------------------- point address

TEST(PointItemDef, GetCordReadsTheDeviceTextAsTheDeviceAddress) {
  // The device is held as text and has to become a number. Blank text gives address -1 but still a
  // level-4 address, while text that reads as 0 cuts the address to level 2. Digits are read up to
  // the first other character, so "12abc" gives 12, and a number too large for 32 bits ends at
  // 2147483647. A negative number such as -5 is kept.
  struct Case {
    const char *device;
    int32_t level;
    int32_t address;
  } const cases[] = {
      {"3", 4, 3},       {"", 4, -1},    {" ,\t\r\n", 4, -1}, // blank: no device, still a block address
      {"0", 2, -1},                                           // device 0 stops the address at the comm
      {"12abc", 4, 12},  {"-5", 4, -5}, {" 7", 4, 7},
      {"abc", 2, -1},                                         // no digits reads as 0
      {"99999999999", 4, 2147483647},
  };
  FakePage page;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("device \"") + c.device + "\"");
    auto item = PointItem(&page, "CTL", "COMM", c.device, "AV1");
    const Cord cord = item->GetCord();
    EXPECT_EQ(cord.GetLevel(), c.level);
    EXPECT_EQ(cord.GetDevAddr(), c.address);
    EXPECT_STREQ(cord.GetControllerName(), "CTL");
    EXPECT_STREQ(cord.GetCommName(), "COMM");
    // The path names AV1 in each case, but an address that stops at level 2 must not carry the
    // block name.
    EXPECT_STREQ(cord.GetBlockName(), c.level == 4 ? "AV1" : "");
  }
}

TEST(PointItemDef, GetBlockAsksThePageWithABlankDeviceReadAsZero) {
  FakeProject project;
  FakePage page;
  page.project = &project;
  FncBlkDef *block = project.AddBlock("CTL", "COMM", 3, "AV1");

  EXPECT_EQ(PointItem(&page, "CTL", "COMM", "3", "AV1")->GetBlock(), block);
  // Names match by exact letter case, so av1 does not find AV1.
  EXPECT_EQ(PointItem(&page, "CTL", "COMM", "3", "av1")->GetBlock(), nullptr);
  EXPECT_EQ(PointItem(&page, "CTL", "COMM", "4", "AV1")->GetBlock(), nullptr);

  // GetCord of a blank device is a block address with device -1; the look-up
  // asks with the comm's address instead.
  project.asked.clear();
  EXPECT_EQ(PointItem(&page, "CTL", "COMM", "", "AV1")->GetBlock(), nullptr);
  // Asserted rather than expected, because the next line indexes the list. The list was cleared
  // above, so the single entry comes from this one look-up.
  ASSERT_EQ(project.asked.size(), 1u);
  EXPECT_EQ(project.asked[0].GetLevel(), 2);

  FakePage alone; // a page outside a project
  EXPECT_EQ(PointItem(&alone, "CTL", "COMM", "3", "AV1")->GetBlock(), nullptr);
  // An item may have no page at all, so GetBlock has to cope with a null page before it can ask
  // anything.
  EXPECT_EQ(PointItem(nullptr, "CTL", "COMM", "3", "AV1")->GetBlock(), nullptr);
}

TEST(PointItemDef, SetPointRefSetsThePathAndTellsThePage) {
  FakePage page;
  auto item = PointItem(&page, "A", "B", "1", "C");
  item->SetPointRef(MakeCord("CTL2", "COMM2", 17, "DV4"));
  // The numeric address 17 is turned into the device text "17".
  EXPECT_EQ(PathText(*item), "CTL2.COMM2.17.DV4");
  EXPECT_EQ(page.changes, 1);

  // A comm address leaves no device and no block.
  item->SetPointRef(MakeCord("CTL3", "COMM3", 0, nullptr));
  // The device is written as the text -1 and the block name is left empty, which is why the path
  // ends in a dot.
  EXPECT_EQ(PathText(*item), "CTL3.COMM3.-1.");
  EXPECT_EQ(page.changes, 2);

  PointItem(nullptr, "A", "B", "1", "C")->SetPointRef(MakeCord("X", "Y", 2, "Z")); // no page to tell
}

// The level of the old address decides how much of the path must match and how much is replaced. A
// block address compares all four names, a device address the first three, a comm address the
// first two and a controller address only the first. The names below that level are kept: moving
// C.K to C.K2 turns C.K.3.AV1 into C.K2.3.AV1, and a device of 0 or blank stays as it was.
TEST(PointItemDef, UpdateRefsFollowsRenamesAndNewAddresses) {
  struct Case {
    const char *what;
    // Controller, comm, device and point, with the device as text so that a case can tell blank
    // from 0.
    const char *path[4];
    Cord from;
    Cord to;
    const char *expected;
  } const cases[] = {
      {"block renamed", {"C", "K", "3", "AV1"}, MakeCord("C", "K", 3, "AV1"), MakeCord("C", "K", 3, "AV9"),
       "C.K.3.AV9"},
      {"another block of that device", {"C", "K", "3", "AV2"}, MakeCord("C", "K", 3, "AV1"),
       MakeCord("C", "K", 3, "AV9"), "C.K.3.AV2"},
      {"block moved to another device", {"C", "K", "3", "AV1"}, MakeCord("C", "K", 3, "AV1"),
       MakeCord("D", "J", 8, "AV1"), "D.J.8.AV1"},
      {"device readdressed", {"C", "K", "3", "AV1"}, MakeCord("C", "K", 3, nullptr), MakeCord("C", "K", 7, nullptr),
       "C.K.7.AV1"},
      {"another device of that comm", {"C", "K", "4", "AV1"}, MakeCord("C", "K", 3, nullptr),
       MakeCord("C", "K", 7, nullptr), "C.K.4.AV1"},
      {"comm renamed", {"C", "K", "3", "AV1"}, MakeCord("C", "K", 0, nullptr), MakeCord("C", "K2", 0, nullptr),
       "C.K2.3.AV1"},
      {"comm renamed, device 0 kept", {"C", "K", "0", "AV1"}, MakeCord("C", "K", 0, nullptr),
       MakeCord("C", "K2", 0, nullptr), "C.K2.0.AV1"},
      {"comm renamed, blank device kept", {"C", "K", "", "AV1"}, MakeCord("C", "K", 0, nullptr),
       MakeCord("C", "K2", 0, nullptr), "C.K2..AV1"},
      {"another comm", {"C", "J", "3", "AV1"}, MakeCord("C", "K", 0, nullptr), MakeCord("C", "K2", 0, nullptr),
       "C.J.3.AV1"},
      {"comm of the same name on another controller", {"E", "K", "3", "AV1"}, MakeCord("C", "K", 0, nullptr),
       MakeCord("C", "K2", 0, nullptr), "E.K.3.AV1"},
      {"controller renamed", {"C", "K", "3", "AV1"}, MakeCord("C", nullptr, 0, nullptr),
       MakeCord("D", nullptr, 0, nullptr), "D.K.3.AV1"},
      {"another controller", {"E", "K", "3", "AV1"}, MakeCord("C", nullptr, 0, nullptr),
       MakeCord("D", nullptr, 0, nullptr), "E.K.3.AV1"},
      {"names compared with letter case", {"c", "K", "3", "AV1"}, MakeCord("C", nullptr, 0, nullptr),
       MakeCord("D", nullptr, 0, nullptr), "c.K.3.AV1"},
  };
  // One page serves all the cases, so the count checked at the end covers each of them.
  FakePage page;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto item = PointItem(&page, c.path[0], c.path[1], c.path[2], c.path[3]);
    item->UpdateRefs(c.from, c.to);
    EXPECT_EQ(PathText(*item), c.expected);

    // A graph's curve follows as the point item does; the curve beside it,
    // on a controller no case names, stays.
    GraphItemDef graph(&page, 0, 0, 9, 9);
    graph.GetVDef().Curves.resize(2);
    graph.GetVDef().Curves[0].PointPath.Set("Other", "K", "3", "AV1");
    // The curve under test is the second one, so an update that stopped after the first curve
    // would fail here.
    graph.GetVDef().Curves[1].PointPath.Set(c.path[0], c.path[1], c.path[2], c.path[3]);
    graph.UpdateRefs(c.from, c.to);
    char text[4 * ItemPointPath::kNameSize + 4];
    EXPECT_STREQ(graph.GetVDef().Curves[1].PointPath.ToText(text, sizeof text), c.expected);
    EXPECT_STREQ(graph.GetVDef().Curves[0].PointPath.ToText(text, sizeof text), "Other.K.3.AV1");
  }
  // Following a rename is not reported as a change of the page, neither by the point items nor by
  // the graphs.
  EXPECT_EQ(page.changes, 0);
}

TEST(PageItemDef, UpdateRefsLeavesItemsWithoutAPointAlone) {
  FakePage page;
  // The graph is left out although it is no point item, because its curves do hold point paths.
  for (int32_t kind : {kItemText, kItemLink, kItemImage, kItemGroupBox}) {
    SCOPED_TRACE(kind);
    auto item = BusyItem(&page, kind);
    const Bytes before = StoredItem(*item);
    // The old addresses, here at comm level and below at block level, fit the path that
    // BusyCommon(0) builds, CTL0.COMM1.3.AV0. An item that did hold such a path would therefore
    // change.
    item->UpdateRefs(MakeCord("CTL0", "COMM1", 0, nullptr), MakeCord("NEW", "COMM9", 0, nullptr));
    item->UpdateRefs(MakeCord("CTL0", "COMM1", 3, "AV0"), MakeCord("NEW", "COMM9", 5, "AV5"));
    EXPECT_EQ(StoredItem(*item), before);
  }
  EXPECT_EQ(page.changes, 0);
}

// ---------------------------------------------------------------- common part from a block

TEST(ItemCommonFromBlock, WithoutABlockOnlyTheTwoFlagsChange) {
  for (bool readOnly : {false, true})
    for (bool noDecoration : {false, true}) {
      // Starts from the defaults and sets just the two flags. The address passed below must leave
      // no trace when there is no block, so the point path has to stay empty as well.
      vItemCommon expected;
      expected.ReadOnly = readOnly;
      expected.NoDecoration = noDecoration;
      EXPECT_EQ(StoredCommon(ItemCommonFromBlock(nullptr, MakeCord("C", "K", 3, "AV1"), readOnly, noDecoration)),
                StoredCommon(expected));
    }
}

TEST(ItemCommonFromBlock, TakesPathFormatAndTextsFromTheBlock) {
  AVFncBlkDef block("AV7");
  block.Format.Set("kPa", 3, -10.0f, 500.0f);
  // Far longer than the description field, to show that the text is cut and not written past its
  // end.
  block.Description = std::string(2000, 'd');
  const vItemCommon c = ItemCommonFromBlock(&block, MakeCord("CTL", "COMM", 5, "AV7"), true, false);

  char path[200];
  EXPECT_STREQ(c.PointPath.ToText(path, sizeof path), "CTL.COMM.5.AV7");
  EXPECT_STREQ(c.Units, "kPa");
  EXPECT_EQ(c.Decimals, 3);
  EXPECT_EQ(c.Minimum, -10.0f);
  EXPECT_EQ(c.Maximum, 500.0f);
  // The label is the block's name, while the description comes from its Description text.
  EXPECT_STREQ(c.Label, "AV7");
  // One character fewer than the field size, because the last place is needed for the end mark.
  EXPECT_EQ(std::string(c.Description), std::string(vItemCommon::kDescriptionSize - 1, 'd'));
  EXPECT_EQ(c.ReadOnly, 1);
  EXPECT_EQ(c.NoDecoration, 0);
  // Both flags are on, so an item built from a block starts out using the block's label and
  // format. BusyCommon turns them off to get away from this default.
  EXPECT_EQ(c.UseBlockLabel, 1);
  EXPECT_EQ(c.UseBlockFormat, 1);
  EXPECT_EQ(c.Span, 7200.0f);
}

// ---------------------------------------------------------------- constructors

TEST(PageItemDef, BlockConstructorsBuildThePointPart) {
  FakePage page;
  AVFncBlkDef block("AV3");
  block.Format.Set("%", 1, 0.0f, 10.0f);
  const Cord cord = MakeCord("CTL", "COMM", 2, "AV3");

  // The analog constructor takes a single flag, for read-only. NoDecoration cannot be given and is
  // expected to be 0.
  AnalogItemDef analog(&page, 1, 2, 3, 4, &block, cord, true, kItemSpinner);
  EXPECT_EQ(analog.Kind(), kItemSpinner);
  EXPECT_EQ(analog.GetVDef().Common.ReadOnly, 1);
  EXPECT_EQ(analog.GetVDef().Common.NoDecoration, 0);
  EXPECT_EQ(analog.GetVDef().PointFlag, 1);
  EXPECT_EQ(PathText(analog), "CTL.COMM.2.AV3");
  EXPECT_STREQ(analog.GetVDef().Common.Units, "%");

  // Here two flags are passed, read-only first. Giving them different values shows up a swap of
  // the two.
  DigitalItemDef digital(&page, 1, 2, 0, 0, &block, cord, false, true, kItemFan);
  EXPECT_EQ(digital.Kind(), kItemFan);
  EXPECT_EQ(digital.GetVDef().Common.ReadOnly, 0);
  EXPECT_EQ(digital.GetVDef().Common.NoDecoration, 1);
  EXPECT_EQ(digital.GetVDef().PointFlag, 1);

  DnyTextItemDef dny(&page, 1, 2, 0, 0, &block, cord, false, false, kItemLED);
  EXPECT_EQ(dny.Kind(), kItemDnyText); // whatever kind was given
  // No state texts are passed in, so the list starts empty, and the font and colour checked below
  // are the starting values.
  EXPECT_STREQ(dny.GetVDef().StateTexts, "");
  EXPECT_EQ(dny.GetVDef().FontSize, 12);
  EXPECT_EQ(dny.GetVDef().Bold, 0);
  EXPECT_EQ(dny.GetVDef().Red + dny.GetVDef().Green + dny.GetVDef().Blue, 0);
  EXPECT_EQ(dny.GetVDef().PointFlag, 1);

  // The address is given but the block is null, so the path stays at four empty names, which print
  // as three dots.
  DigitalImgItemDef img(&page, 1, 2, 3, 4, nullptr, cord, false, false, kItemCustomDigital);
  EXPECT_EQ(img.Kind(), kItemCustomDigital);
  EXPECT_EQ(PathText(img), "...") << "no block: no point path";
  // The images must exist even before a picture is chosen. They are empty blobs rather than null,
  // and the size checks below go through these pointers.
  ASSERT_TRUE(img.GetVDef().FirstImage);
  ASSERT_TRUE(img.GetVDef().SecondImage);
  EXPECT_EQ(img.GetVDef().FirstImage->Size(), 0);
  EXPECT_EQ(img.GetVDef().SecondImage->Size(), 0);
  // Each state has a blob of its own; one empty blob shared by both would fail here.
  EXPECT_NE(img.GetVDef().FirstImage.get(), img.GetVDef().SecondImage.get());
  EXPECT_EQ(page.changes, 0);
}

TEST(PageItemDef, GeometryConstructorsAndSetters) {
  FakePage page;
  TextItemDef text(&page, 5, 6, 0, 0, 12, false, "Hall");
  EXPECT_EQ(text.Kind(), kItemText);
  EXPECT_EQ(text.GetVDef().Red + text.GetVDef().Green + text.GetVDef().Blue, 0);
  EXPECT_EQ(text.GetVDef().Flag, 0);
  EXPECT_STREQ(text.GetVDef().Text, "Hall");
  // A true bold argument arrives in the definition as 1.
  EXPECT_EQ(TextItemDef(&page, 0, 0, 0, 0, 12, true, "").GetVDef().Bold, 1);

  LinkItemDef link(&page, 1, 1, 1, 1, "Next", "Plant");
  EXPECT_EQ(link.Kind(), kItemLink);
  EXPECT_STREQ(link.GetVDef().LinkTarget, "Plant");
  EXPECT_EQ(GraphItemDef(&page, 0, 0, 9, 9).GetVDef().CurveCount(), 0);
  EXPECT_EQ(GraphItemDef(&page, 0, 0, 9, 9).Kind(), kItemGraph);
  EXPECT_EQ(ImgItemDef(&page, 0, 0, 9, 9).Kind(), kItemImage);
  GroupBoxItemDef box(&page, 0, 0, 9, 9);
  EXPECT_EQ(box.Kind(), kItemGroupBox);
  EXPECT_STREQ(box.GetVDef().Caption, "");

  // A negative position is stored as given and is not raised to 0.
  box.SetLeft(-3);
  box.SetTop(4);
  box.SetWidth(50);
  box.SetHeight(60);
  // Read through the base definition, which shows that the setters wrote to the held definition
  // and that the item keeps no second copy of its geometry.
  const vPageItemDef &def = box.GetVDef();
  EXPECT_EQ(def.X, -3);
  EXPECT_EQ(def.Y, 4);
  EXPECT_EQ(def.Width, 50);
  EXPECT_EQ(def.Height, 60);
  EXPECT_EQ(box.GetPage(), &page);
}

// ---------------------------------------------------------------- clone, copy, read

class EveryItemKind : public ::testing::TestWithParam<int32_t> {};

TEST_P(EveryItemKind, CloneHasTheSameRecordsAndClassOnTheGivenPage) {
  // Two pages, so that a clone that kept its source's page is told apart from one placed on the
  // target.
  FakePage source, target;
  RefHolder<PageItemDef> item = BusyItem(&source, GetParam());
  ASSERT_TRUE(item);
  const Bytes stored = StoredItem(*item);

  RefHolder<PageItemDef> clone = ClonePageItem(*item, &target);
  ASSERT_TRUE(clone);
  // typeid on the dereferenced holder gives the real class of the object, not PageItemDef.
  EXPECT_EQ(typeid(*clone), typeid(*item));
  EXPECT_EQ(clone->GetPage(), &target);
  EXPECT_EQ(StoredItem(*clone), stored);

  // The clone's definition is its own.
  clone->SetLeft(-1);
  // Moving the clone only tests the plain fields. The curves live in a vector, so one of them is
  // changed too: BusyItem gives the graph three curves, and the second has 3 decimals before this.
  if (auto *graph = dynamic_cast<GraphItemDef *>(clone.get()))
    graph->GetVDef().Curves[1].Decimals = 99;
  // The source still stores the bytes taken before the clone was changed, so the two share no
  // field that was touched.
  EXPECT_EQ(StoredItem(*item), stored);
  EXPECT_EQ(source.changes + target.changes, 0);
}

TEST_P(EveryItemKind, ViewerCopyAndReadBackHaveTheSameRecords) {
  FakePage page;
  RefHolder<PageItemDef> item = BusyItem(&page, GetParam());
  const Bytes stored = StoredItem(*item);

  RefHolder<vPageItemDef> copy = CopyViewerItemDef(*item);
  ASSERT_TRUE(copy);
  EXPECT_EQ(typeid(*copy), typeid(item->GetVDef()));
  // The bare definition is written inside the same kind of enclosing record as the item, so the
  // two byte strings can be compared directly.
  EXPECT_EQ(InProjectRecord([&](pStreamW &parent) { copy->Write(parent); }), stored);

  pStreamReader parent(stored.data(), static_cast<int32_t>(stored.size()));
  // The kind is passed in separately, because it must be known before the class that reads the
  // records can be chosen.
  RefHolder<PageItemDef> read = ReadPageItemDef(&page, GetParam(), parent);
  ASSERT_TRUE(read);
  EXPECT_EQ(typeid(*read), typeid(*item));
  EXPECT_EQ(read->GetPage(), &page);
  EXPECT_EQ(StoredItem(*read), stored);
  // Reading must use up exactly what was written. Bytes left over would make a reader of several
  // items start the next one in the wrong place.
  EXPECT_EQ(parent.Remaining(), 0);
}

// The end of Range is not included, so this runs kinds 1 to 22.
INSTANTIATE_TEST_SUITE_P(Kinds1To22, EveryItemKind, ::testing::Range(1, 23));

TEST(PageItemDef, KindsOutsideTheTableHaveNoClass) {
  FakePage page;
  RefHolder<PageItemDef> item = BusyItem(&page, kItemText);
  // Stored while the kind is still valid. The bytes hold a readable text item, so the read below
  // can only be refused because of the kind argument.
  const Bytes stored = StoredItem(*item);
  for (int32_t kind : {0, 23, -1, 1000}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(IsPageItemKind(kind));
    // Only the number changes and the object remains a TextItemDef. An empty result therefore
    // comes from the kind check and not from a failed cast.
    item->GetVDef().Kind = kind;
    EXPECT_FALSE(ClonePageItem(*item, &page));
    EXPECT_FALSE(CopyViewerItemDef(*item));

    pStreamReader parent(stored.data(), static_cast<int32_t>(stored.size()));
    EXPECT_FALSE(ReadPageItemDef(&page, kind, parent));
    EXPECT_EQ(parent.Offset(), 0) << "nothing is read for a kind without a class";
  }
}

TEST(PageItemDef, ClonesShareImageBytesAndReleaseThemWithTheLastHolder) {
  FakePage page;
  RefHolder<PageItemDef> image = BusyItem(&page, kItemImage);
  RefHolder<Blob> bytes = static_cast<ImgItemDef *>(image.get())->GetVDef().Image;
  // One holder is in the item's definition and the other is the local one.
  EXPECT_EQ(bytes.useCount(), 2);
  RefHolder<PageItemDef> clone = ClonePageItem(*image, &page);
  EXPECT_EQ(static_cast<ImgItemDef *>(clone.get())->GetVDef().Image.get(), bytes.get());
  EXPECT_EQ(bytes.useCount(), 3);
  // Releasing the holder destroys the item, as nothing else holds it, and the item's share of the
  // bytes goes with it. The count falls from 3 to 1 once the clone is gone too.
  image.release();
  clone.release();
  EXPECT_EQ(bytes.useCount(), 1);

  RefHolder<PageItemDef> digital = BusyItem(&page, kItemCustomDigital);
  const auto &def = static_cast<DigitalImgItemDef *>(digital.get())->GetVDef();
  // These are holders of their own and not references into def, because def dies with the item
  // when digital is released and must not be used after that.
  RefHolder<Blob> first = def.FirstImage, second = def.SecondImage;
  EXPECT_EQ(first.useCount(), 2);
  EXPECT_EQ(second.useCount(), 2);
  digital.release();
  EXPECT_EQ(first.useCount(), 1);
  EXPECT_EQ(second.useCount(), 1);
}

} // namespace
