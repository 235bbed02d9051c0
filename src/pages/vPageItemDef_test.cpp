// Viewer item definitions and their records: defaults, copies, every kind
// through write, read and clone, older record versions and damaged records.

#include "pages/vPageItemDef.h"

#include "base/Blob.h"
#include "base/pStreamRecord.h"
#include "blocks/BlockFixtures_test.h"
#include "pages/vPageItemFactory.h"
#include "pages/ViewerFixtures_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using blockfixtures::Bytes;
using blockfixtures::InParent;
using namespace viewerfixtures;

namespace {

// ---------------------------------------------------------------- kinds

TEST(vPageItemKinds, NamesMatchExactlyAndBothWays) {
  // Lookup is exact on letter case, so "Small Graph" gives 21 while the same words in small
  // letters give -1. Callers must pass the text as PageItemKindName returns it.
  EXPECT_EQ(PageItemKindFromName("Small Graph"), 21);
  EXPECT_EQ(PageItemKindFromName("small graph"), -1);
  EXPECT_EQ(PageItemKindFromName("NULL"), 0);
  EXPECT_EQ(PageItemKindFromName("Custom Digital Item"), 22);
  EXPECT_EQ(PageItemKindFromName(""), -1);
  EXPECT_EQ(PageItemKindFromName(nullptr), -1);
  // Going from code to name and back also proves the names distinct: if two kinds shared a name,
  // the lookup could return only one of the codes and the other would fail here.
  for (int32_t kind = 0; kind < kPageItemKindCount; ++kind)
    EXPECT_EQ(PageItemKindFromName(PageItemKindName(kind)), kind) << kind;
  // A code just outside either end gives an empty text rather than null, and the empty text itself
  // looks up to -1, so a bad code cannot turn into a kind on the way back.
  EXPECT_STREQ(PageItemKindName(-1), "");
  EXPECT_STREQ(PageItemKindName(23), "");
}

TEST(vPageItemKinds, ClassesOfKinds) {
  // The index is the kind code, so order matters: entry 13, the spinner, is Analog although its
  // neighbours 12 and 14 are Digital. If kPageItemKindCount grows without a new entry here, the
  // added element is zero-initialized, which is None.
  const vItemClass expected[kPageItemKindCount] = {
      vItemClass::None,      vItemClass::Text,    vItemClass::Link,    vItemClass::Analog,   vItemClass::Analog,
      vItemClass::Digital,   vItemClass::HistGraph, vItemClass::Image, vItemClass::Analog,   vItemClass::Analog,
      vItemClass::GroupBox,  vItemClass::Digital, vItemClass::Digital, vItemClass::Analog,   vItemClass::Digital,
      vItemClass::Digital,   vItemClass::Digital, vItemClass::Digital, vItemClass::Digital,  vItemClass::Digital,
      vItemClass::DnyText,   vItemClass::Analog,  vItemClass::DigitalImg};
  for (int32_t kind = 0; kind < kPageItemKindCount; ++kind)
    EXPECT_EQ(vItemClassOfKind(kind), expected[kind]) << kind;
  EXPECT_EQ(vItemClassOfKind(-1), vItemClass::None);
  EXPECT_EQ(vItemClassOfKind(23), vItemClass::None);
  // A graph is not a point item although its curves are vItemCommon values, because its class
  // derives directly from vPageItemDef. The small graph is served by vAnalogItemDef and so does
  // count as one.
  EXPECT_FALSE(IsPointItemKind(kItemText));
  EXPECT_FALSE(IsPointItemKind(kItemGraph));
  EXPECT_TRUE(IsPointItemKind(kItemSmallGraph));
  EXPECT_TRUE(IsPointItemKind(kItemCustomDigital));
}

// ---------------------------------------------------------------- defaults

TEST(vItemCommonTest, Defaults) {
  vItemCommon common;
  EXPECT_STREQ(common.PointPath.controller, "");
  EXPECT_STREQ(common.PointPath.comm, "");
  EXPECT_STREQ(common.PointPath.device, "");
  EXPECT_STREQ(common.PointPath.point, "");
  EXPECT_EQ(common.Minimum, 0.0f);
  EXPECT_EQ(common.Maximum, 100.0f);
  EXPECT_EQ(common.Colors.Color1, 0);
  EXPECT_EQ(common.Colors.Color2, 0);
  EXPECT_EQ(common.Colors.Color3, 0);
  // Exact float comparison is sound here because the default is the same literal, stored without
  // arithmetic.
  EXPECT_EQ(common.Colors.Threshold1, -1.0e37f);
  EXPECT_EQ(common.Colors.Threshold2, -1.0e37f);
  EXPECT_EQ(common.Span, 7200.0f);
  EXPECT_EQ(common.UseBlockLabel, 1);
  EXPECT_EQ(common.UseBlockFormat, 1);
  EXPECT_EQ(common.ReadOnly, 0);
  EXPECT_EQ(common.Red + common.Green + common.Blue, 0);
}

// Comparing written records instead of single fields covers whatever Write stores: a field that
// Reset left at its sample value shows up as differing bytes against a freshly built vItemCommon.
TEST(vItemCommonTest, ResetForgetsEverySetField) {
  vItemCommon common = SampleCommon(3);
  common.Reset();
  EXPECT_EQ(RecordsOf([&](pStreamW &w) { common.Write(w); }),
            RecordsOf([](pStreamW &w) { vItemCommon().Write(w); }));
}

TEST(vPageItemDefaults, ConstructorsGiveTheDocumentedFields) {
  // A width and height of 0 are accepted by the constructor.
  vTextItemDef text(1, 2, 0, 0, 12, 0, "Hello");
  EXPECT_EQ(text.Kind, kItemText);
  EXPECT_EQ(text.Flag, 0);
  EXPECT_EQ(text.FontSize, 12);
  EXPECT_EQ(text.Red + text.Green + text.Blue, 0);
  EXPECT_STREQ(text.Text, "Hello");

  vHistGraphItemDef graph(0, 0, 300, 200);
  EXPECT_EQ(graph.Kind, kItemGraph);
  EXPECT_EQ(graph.CurveCount(), 0);
  EXPECT_EQ(graph.Span, 7200.0);
  EXPECT_EQ(graph.Live, 1);
  EXPECT_STREQ(graph.Title, "");
  // With no curves even index 0 is out of range, and Curve answers null instead of touching the
  // empty vector.
  EXPECT_EQ(graph.Curve(0), nullptr);

  vImgItemDef image(0, 0, 10, 10);
  EXPECT_EQ(image.Kind, kItemImage);
  // The holder must be checked with ASSERT, which ends the test, because the next line
  // dereferences it. A new image is an existing blob of size 0, not a null holder.
  ASSERT_TRUE(image.Image);
  EXPECT_EQ(image.Image->Size(), 0);
  EXPECT_EQ(image.ImageKind, 0);
  EXPECT_EQ(image.TrackChanges, 0);
  EXPECT_EQ(image.KeepAspect, 1);
  EXPECT_EQ(image.KeepSize, 1);

  EXPECT_EQ(vGroupBoxItemDef(0, 0, 5, 5).Kind, kItemGroupBox);

  vItemCommon common = SampleCommon(1);
  // The kind comes after the common part here, whereas vDigitalImgItemDef takes it before the
  // common part.
  vAnalogItemDef analog(0, 0, 5, 5, common, kItemGauge);
  EXPECT_EQ(analog.Kind, kItemGauge);
  EXPECT_EQ(analog.PointFlag, 1);
  EXPECT_STREQ(analog.PointPath().point, common.PointPath.point);

  vDnyTextItemDef dny(0, 0, 0, 0, common);
  EXPECT_EQ(dny.Kind, kItemDnyText);
  EXPECT_EQ(dny.PointFlag, 1);
  EXPECT_EQ(dny.FontSize, 12);
  EXPECT_EQ(dny.Bold, 0);
  EXPECT_STREQ(dny.StateTexts, "");

  vDigitalImgItemDef digitalImage(0, 0, 5, 5, kItemCustomDigital, common);
  EXPECT_EQ(digitalImage.PointFlag, 1);
  ASSERT_TRUE(digitalImage.FirstImage && digitalImage.SecondImage);
  // Both images start empty, yet they must be two separate blobs, so that the two holders do not
  // begin as references to one object.
  EXPECT_NE(digitalImage.FirstImage.get(), digitalImage.SecondImage.get());
  EXPECT_EQ(digitalImage.FirstImage->Size() + digitalImage.SecondImage->Size(), 0);
}

TEST(vPageItemDefaults, TextsAreCutTo255Characters) {
  // 400 characters exceed the 256-byte field, so 255 of them and the closing zero are what fits.
  const std::string longText(400, 'x');
  vTextItemDef text(0, 0, 0, 0, 12, 1, longText.c_str());
  EXPECT_EQ(std::strlen(text.Text), 255u);
  // A null target is accepted and becomes an empty text, while the name is cut independently of
  // it.
  vLinkItemDef link(0, 0, 0, 0, longText.c_str(), nullptr);
  EXPECT_EQ(std::strlen(link.LinkName), 255u);
  EXPECT_STREQ(link.LinkTarget, "");
}

// ---------------------------------------------------------------- copies

TEST(vPageItemCopies, ImageCopySharesTheBytes) {
  vImgItemDef source(0, 0, 10, 10);
  // The hex escape ends at P, which is not a hex digit, so the literal is exactly four bytes:
  // 0x89, P, N, G. The use counts below show that the holder ends up with a single reference to
  // the new blob.
  source.Image.reset(CreateBlobCopy("\x89PNG", 4));
  {
    // The inner scope bounds the copy's life: the count is 2 while it exists and must be back at 1
    // afterwards, with the source's bytes still readable.
    vImgItemDef copy(source);
    EXPECT_EQ(copy.Image.get(), source.Image.get());
    EXPECT_EQ(source.Image.useCount(), 2);
  }
  EXPECT_EQ(source.Image.useCount(), 1);
  ASSERT_EQ(source.Image->Size(), 4);
  EXPECT_EQ(std::memcmp(source.Image->Data(), "\x89PNG", 4), 0);

  vDigitalImgItemDef digital(0, 0, 5, 5, kItemCustomDigital, vItemCommon());
  // Copy hands ownership to the caller, hence the unique_ptr. The cast that follows shows that the
  // full derived class was copied and not just one of its bases.
  std::unique_ptr<vPageItemDef> copy(digital.Copy());
  auto *typed = dynamic_cast<vDigitalImgItemDef *>(copy.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(digital.FirstImage.useCount(), 2);
  EXPECT_EQ(digital.SecondImage.useCount(), 2);
  // The copy is deleted through a vPageItemDef pointer. The virtual destructor is what lets the
  // derived image holders release their references, bringing the count from 2 to 1.
  copy.reset();
  EXPECT_EQ(digital.FirstImage.useCount(), 1);
}

TEST(vPageItemCopies, GraphCopyHasItsOwnCurves) {
  vHistGraphItemDef source(0, 0, 300, 200);
  // Three curves with different sample numbers let the test change two of them separately. The
  // later comparisons need SampleCommon to give the same values each time it is called with the
  // same number.
  for (int i = 0; i < 3; ++i)
    source.Curves.push_back(SampleCommon(i));
  vHistGraphItemDef copy(source);
  ASSERT_EQ(copy.CurveCount(), 3);
  EXPECT_EQ(RecordsOf([&](pStreamW &w) { copy.Write(w); }), RecordsOf([&](pStreamW &w) { source.Write(w); }));
  // The curves are held by value in a vector, so a change in the copy must not reach the source. A
  // number and a character array are both tried.
  copy.Curve(1)->Maximum = 5.0f;
  std::strcpy(copy.Curve(2)->Label, "changed");
  EXPECT_EQ(source.Curve(1)->Maximum, SampleCommon(1).Maximum);
  EXPECT_STREQ(source.Curve(2)->Label, SampleCommon(2).Label);
}

// ---------------------------------------------------------------- every kind

class EveryKind : public ::testing::TestWithParam<int32_t> {};

// The records serve as the measure of equality: an item that is read, cloned or copied must write
// the same bytes as the original, and its class must match the one the kind table names.
TEST_P(EveryKind, WriteReadWriteAndClonesGiveTheSameRecords) {
  const int32_t kind = GetParam();
  std::unique_ptr<vPageItemDef> item(SampleItem(kind));
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(item->Kind, kind);
  const Bytes written = ItemRecords(*item);

  if (kind == kItemNull) {
    // No class reads kind 0: nothing of it is taken, and no clone is made.
    pStreamReader parent(written.data(), static_cast<int32_t>(written.size()));
    EXPECT_EQ(ReadPageItem(parent), nullptr);
    // The offset stays at 0, so a refused record is left unread in the parent.
    EXPECT_EQ(parent.Offset(), 0);
    EXPECT_EQ(ClonePageItem(*item), nullptr);
    return;
  }

  // Read back from a parent with a trailing marker: the reader takes the
  // item's records and nothing more.
  const Bytes withMarker = InParent([&](pStreamW &w) {
    item->Write(w);
    // The marker follows the item's last record inside the same parent. If the reader took too
    // little or too much, the next integer would be something other than this value.
    w.PutInt32(0x5A5A5A5A);
  });
  pStreamReader parent(withMarker.data(), static_cast<int32_t>(withMarker.size()));
  std::unique_ptr<vPageItemDef> read(ReadPageItem(parent));
  ASSERT_NE(read, nullptr);
  int32_t marker = 0;
  EXPECT_TRUE(parent.GetInt32(&marker));
  EXPECT_EQ(marker, 0x5A5A5A5A);
  // The class is checked as well as the bytes, since several classes write the same record layout:
  // an analog and a digital item, for example, both write just the base and point records.
  EXPECT_EQ(ClassOf(*read), vItemClassOfKind(kind));
  EXPECT_EQ(ItemRecords(*read), written);

  std::unique_ptr<vPageItemDef> clone(ClonePageItem(*item));
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone.get(), item.get());
  EXPECT_EQ(ClassOf(*clone), vItemClassOfKind(kind));
  EXPECT_EQ(ItemRecords(*clone), written);

  std::unique_ptr<vPageItemDef> copy(item->Copy());
  EXPECT_EQ(ClassOf(*copy), vItemClassOfKind(kind));
  EXPECT_EQ(ItemRecords(*copy), written);
}

TEST_P(EveryKind, EveryCutOfTheRecordsReadsWithoutHarm) {
  const int32_t kind = GetParam();
  std::unique_ptr<vPageItemDef> item(SampleItem(kind));
  const Bytes written = ItemRecords(*item);
  // The parent's own header is left out of the count, because each cut is wrapped in a new parent.
  // That keeps the parent's length right and places the damage in the item's records alone.
  const int32_t body = static_cast<int32_t>(written.size()) - kRecordHeaderSize;
  // The loop starts with an empty parent and stops one byte short of the whole item; the uncut
  // records are covered by the test above.
  for (int32_t n = 0; n < body; ++n) {
    const Bytes cut = InParent([&](pStreamW &w) { w.Write(written.data() + kRecordHeaderSize, n); });
    pStreamReader parent(cut.data(), static_cast<int32_t>(cut.size()));
    std::unique_ptr<vPageItemDef> read(ReadPageItem(parent));
    // No item is a valid outcome, for instance when too little is left for a base record, and it
    // is the expected one for kind 0 at whatever length.
    if (read) {
      // Whatever it made of the bytes writes back as an item of its kind.
      EXPECT_EQ(read->Kind, kind);
      // The result cannot be compared with the original bytes, since lost fields have taken other
      // values. Instead, what was read is written out in full, and reading and writing that again
      // must change nothing.
      const Bytes again = ItemRecords(*read);
      pStreamReader reparse(again.data(), static_cast<int32_t>(again.size()));
      std::unique_ptr<vPageItemDef> second(ReadPageItem(reparse));
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(ItemRecords(*second), again) << "cut at " << n;
    }
  }
}

// Range leaves out its upper end, so the codes run from 0 to 22 and a new kind joins these tests
// as soon as kPageItemKindCount is raised.
INSTANTIATE_TEST_SUITE_P(AllKinds, EveryKind, ::testing::Range(0, kPageItemKindCount),
                         [](const ::testing::TestParamInfo<int32_t> &info) {
                           // The suffix makes a failure readable, such as Kind13 for the spinner.
                           // GoogleTest requires these names to be unique and free of spaces and
                           // punctuation.
                           return "Kind" + std::to_string(info.param);
                         });

TEST(ReadPageItemTest, KindsOutsideTheTableGiveNoItemAndTakeNothing) {
  // The values are the null kind, the first code past the table, two record types used inside
  // items (100 and 8005), and a value that is -1 when taken as a signed 32-bit number.
  for (uint32_t type : {0u, 23u, 100u, 8005u, 0xFFFFFFFFu}) {
    const Bytes bytes = InParent([&](pStreamW &w) {
      pStreamWChild base(w, type, 201);
      base.PutInt32(1);
    });
    pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(ReadPageItem(parent), nullptr) << type;
    EXPECT_EQ(parent.Offset(), 0) << type;
  }
  pStreamReader empty;
  EXPECT_EQ(ReadPageItem(empty), nullptr);
  // These four bytes hold 1, a valid kind code, but there is no complete record around it, so no
  // item may come of it.
  const Bytes nothing = InParent([](pStreamW &w) { w.PutInt32(kItemText); });
  pStreamReader shortParent(nothing.data(), static_cast<int32_t>(nothing.size()));
  EXPECT_EQ(ReadPageItem(shortParent), nullptr);
}

TEST(ReadPageItemTest, FlagSurvivesWriteAndRead) {
  vGroupBoxItemDef box(3, 4, 50, 60);
  // The constructor leaves the flag 0, so the 1 found after reading can only have come from the
  // record.
  box.Flag = 1;
  std::strcpy(box.Caption, "Boiler room");
  std::unique_ptr<vPageItemDef> read(ReadFirstItem(ItemRecords(box)));
  auto *typed = dynamic_cast<vGroupBoxItemDef *>(read.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->Flag, 1);
  EXPECT_EQ(typed->X, 3);
  EXPECT_EQ(typed->Height, 60);
  EXPECT_STREQ(typed->Caption, "Boiler room");
}

TEST(ReadPageItemTest, StoredKindThatDisagreesWithTheRecordTypeGivesWay) {
  const Bytes bytes = InParent([](pStreamW &w) {
    {
      // The braces end this child before the point record is opened, so the two stand side by side
      // in the parent instead of one inside the other.
      pStreamWChild base(w, kItemGauge, 201);
      // The numbers are x, y, width, height and kind. The stored kind 99 contradicts the record
      // type kItemGauge, which is 8, and the trailing byte is the flag.
      for (int32_t v : {1, 2, 3, 4, 99})
        base.PutInt32(v);
      base.PutByte(0);
    }
    pStreamWChild point(w, 8006, 200);
    vItemCommon().Write(point);
    point.PutByte(1);
  });
  std::unique_ptr<vPageItemDef> read(ReadFirstItem(bytes));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Kind, kItemGauge);
  // The kind is also the type under which an item is written. If 99 had been kept, the item would
  // go out as a record that no class reads.
  std::unique_ptr<vPageItemDef> clone(ClonePageItem(*read));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Kind, kItemGauge);
}

// ---------------------------------------------------------------- older versions

TEST(OlderItemRecords, BaseRecordBefore201HasNoFlag) {
  // A version-200 base record followed by a byte that is not its flag.
  const Bytes bytes = InParent([](pStreamW &w) {
    {
      // Version 200 is below kFlagVersion, so the reader must leave the extra byte 1 alone and
      // keep the flag 0. The caption check then shows that the unread byte does not shift the
      // start of the next record.
      pStreamWChild base(w, kItemGroupBox, 200);
      for (int32_t v : {10, 20, 30, 40, int32_t{kItemGroupBox}})
        base.PutInt32(v);
      base.PutByte(1);
    }
    pStreamWChild box(w, 8004, 200);
    box.PutString("Old");
  });
  std::unique_ptr<vPageItemDef> read(ReadFirstItem(bytes));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Flag, 0);
  EXPECT_EQ(read->X, 10);
  EXPECT_EQ(read->Width, 30);
  EXPECT_STREQ(static_cast<vGroupBoxItemDef *>(read.get())->Caption, "Old");
}

TEST(OlderItemRecords, CommonRecordBefore201HasNoValueColour) {
  // The colour words are present but the version says they are not fields.
  const Bytes bytes = InParent([](pStreamW &w) {
    WriteBaseRecord(w, kItemNumeric);
    pStreamWChild point(w, 8006, 200);
    {
      // The common record is nested in the point record and must be closed before the point flag
      // is written, because the flag belongs to the point record and follows the common part.
      pStreamWChild common(point, 8005, 200);
      WriteCommonBodyWithoutColour(common, "Unit 1");
      common.PutInt32(255);
      common.PutInt32(128);
      common.PutInt32(64);
    }
    point.PutByte(1);
  });
  std::unique_ptr<vPageItemDef> read(ReadFirstItem(bytes));
  auto *analog = dynamic_cast<vAnalogItemDef *>(read.get());
  ASSERT_NE(analog, nullptr);
  EXPECT_STREQ(analog->Common.Label, "Unit 1");
  // The value 50 differs from the default maximum of 100, so it must have been read from the
  // record: the older version loses the colour only, not the fields before it.
  EXPECT_EQ(analog->Common.Maximum, 50.0f);
  EXPECT_EQ(analog->Common.AutoScale, 1);
  EXPECT_EQ(analog->Common.Red, 0);
  EXPECT_EQ(analog->Common.Green, 0);
  EXPECT_EQ(analog->Common.Blue, 0);
  EXPECT_EQ(analog->PointFlag, 1);
}

TEST(OlderItemRecords, GraphRecord200IsLiveWithNoStaticTime) {
  const Bytes bytes = InParent([](pStreamW &w) {
    WriteBaseRecord(w, kItemGraph);
    pStreamWChild graph(w, 8003, 200);
    // The order is span, curve count, the curves, then the title. The count must agree with the
    // curve records that follow, here two.
    graph.PutDouble(3600.0);
    graph.PutInt32(2);
    SampleCommon(1).Write(graph);
    SampleCommon(2).Write(graph);
    graph.PutString("Temperatures");
    graph.PutByte(0);             // not a field of version 200
    graph.PutString("yesterday"); // nor this
  });
  std::unique_ptr<vPageItemDef> read(ReadFirstItem(bytes));
  auto *graph = dynamic_cast<vHistGraphItemDef *>(read.get());
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->Span, 3600.0);
  ASSERT_EQ(graph->CurveCount(), 2);
  // Curve counts from 0, so index 1 is the second curve written, the one made from sample 2.
  EXPECT_STREQ(graph->Curve(1)->Label, SampleCommon(2).Label);
  EXPECT_STREQ(graph->Title, "Temperatures");
  // The extra byte in the record is 0, so a reader that ignored the version would clear Live. The
  // value 1 is the default surviving.
  EXPECT_EQ(graph->Live, 1);
  EXPECT_STREQ(graph->StaticTime, "");
}

TEST(OlderItemRecords, ImageRecord202HasNoBlobName) {
  const Bytes bytes = InParent([](pStreamW &w) {
    WriteBaseRecord(w, kItemImage);
    pStreamWChild image(w, 8007, 202);
    BlobWrapper picture("GIF89a", 6);
    image.PutBlob(&picture);
    image.PutString("/pictures/plant.gif");
    // This stores 3 as the image kind; kItemNull adds 0 and has no bearing on the page item kind.
    image.PutInt32(kItemNull + 3);
    // The three bytes 1, 0, 0 are track changes, keep aspect and keep size. Each is the opposite
    // of its default, so the checks below prove that all of them were read.
    image.PutByte(1);
    image.PutByte(0);
    image.PutByte(0);
    image.PutString("plant.gif"); // not a field of version 202
  });
  std::unique_ptr<vPageItemDef> read(ReadFirstItem(bytes));
  auto *image = dynamic_cast<vImgItemDef *>(read.get());
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->Image->Size(), 6);
  EXPECT_EQ(std::memcmp(image->Image->Data(), "GIF89a", 6), 0);
  EXPECT_STREQ(image->Path, "/pictures/plant.gif");
  EXPECT_EQ(image->ImageKind, 3);
  EXPECT_EQ(image->TrackChanges, 1);
  EXPECT_EQ(image->KeepAspect, 0);
  EXPECT_EQ(image->KeepSize, 0);
  EXPECT_STREQ(image->BlobName, "");
}

TEST(OlderItemRecords, DigitalImageRecordBefore201HasNoNamesOrKinds) {
  const Bytes bytes = InParent([](pStreamW &w) {
    WriteBaseRecord(w, kItemCustomDigital);
    {
      pStreamWChild point(w, 8006, 200);
      SampleCommon(4).Write(point);
      point.PutByte(1);
    }
    pStreamWChild images(w, 8007, 200);
    // The lengths 3 and 4 differ so that the size checks also catch the two images being swapped.
    BlobWrapper off("off", 3), on("on!!", 4);
    images.PutBlob(&off);
    images.PutBlob(&on);
    // Version 200 is below kNamesVersion, so reading must stop after the two blobs; the names and
    // kinds then stay empty and 0 although matching bytes are present.
    images.PutString("off.png"); // not fields of version 200
    images.PutString("on.png");
    images.PutInt32(1);
    images.PutInt32(1);
  });
  std::unique_ptr<vPageItemDef> read(ReadFirstItem(bytes));
  auto *item = dynamic_cast<vDigitalImgItemDef *>(read.get());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->FirstImage->Size(), 3);
  EXPECT_EQ(item->SecondImage->Size(), 4);
  EXPECT_STREQ(item->FirstImageName, "");
  EXPECT_STREQ(item->SecondImageName, "");
  EXPECT_EQ(item->FirstImageKind, 0);
  EXPECT_EQ(item->SecondImageKind, 0);
  EXPECT_STREQ(item->Common.Label, SampleCommon(4).Label);
}

TEST(OlderItemRecords, EmptyClassRecordsGiveTheDefaults) {
  // Base records followed by empty class records, one per class.
  for (int32_t kind : {1, 2, 3, 5, 6, 7, 10, 20, 22}) {
    const Bytes bytes = InParent([&](pStreamW &w) {
      WriteBaseRecord(w, kind);
      if (IsPointItemKind(kind)) {
        { pStreamWChild point(w, 8006, 200); }
        // Only these two point classes read a further record after the point record, so kinds 3
        // and 5 get none.
        if (kind == kItemDnyText || kind == kItemCustomDigital)
          pStreamWChild extra(w, kind == kItemDnyText ? 100 : 8007, 200);
      } else {
        // Type 8004 belongs to the text and group box records, while link, image and graph write
        // 8007 or 8003. Those kinds must still give an item holding its defaults.
        pStreamWChild empty(w, 8004, 200);
      }
    });
    std::unique_ptr<vPageItemDef> read(ReadFirstItem(bytes));
    ASSERT_NE(read, nullptr) << kind;
    // The casts are separate tests, not alternatives: kind 22 passes both this one and the one for
    // digital images. A reader that zeroed the fields it could not find would give a maximum of 0
    // instead of 100.
    if (auto *point = dynamic_cast<vPointItemDef *>(read.get())) {
      EXPECT_EQ(point->PointFlag, 1);
      EXPECT_EQ(point->Common.Maximum, 100.0f);
      EXPECT_EQ(point->Common.Colors.Threshold2, -1.0e37f);
    }
    if (auto *graph = dynamic_cast<vHistGraphItemDef *>(read.get())) {
      EXPECT_EQ(graph->Span, 7200.0);
      EXPECT_EQ(graph->Live, 1);
    }
    if (auto *image = dynamic_cast<vImgItemDef *>(read.get())) {
      // Even when no image bytes are stored the holder must not be null, since users of the item
      // dereference it as the tests above do.
      ASSERT_TRUE(image->Image);
      EXPECT_EQ(image->KeepAspect, 1);
    }
    if (auto *digital = dynamic_cast<vDigitalImgItemDef *>(read.get())) {
      ASSERT_TRUE(digital->FirstImage && digital->SecondImage);
      EXPECT_EQ(digital->FirstImage->Size(), 0);
    }
    if (auto *dny = dynamic_cast<vDnyTextItemDef *>(read.get())) {
      EXPECT_EQ(dny->FontSize, 12);
    }
  }
}

// ---------------------------------------------------------------- damaged records

TEST(DamagedItemRecords, CurveCountBeyondTheRecordGivesNoCurves) {
  // The counts are a negative one, one slightly too high, and two huge ones. With 0x7FFFFFFF,
  // multiplying by a record size would overflow 32 bits, so the count has to be judged before it
  // is used for sizes or allocation.
  for (int32_t count : {-1, 3, 1000000, 0x7FFFFFFF}) {
    const Bytes bytes = InParent([&](pStreamW &w) {
      WriteBaseRecord(w, kItemGraph);
      pStreamWChild graph(w, 8003, 201);
      graph.PutDouble(60.0);
      graph.PutInt32(count);
      SampleCommon(1).Write(graph); // one curve where count claims more
      graph.PutString("title");
    });
    std::unique_ptr<vPageItemDef> read(ReadFirstItem(bytes));
    auto *graph = dynamic_cast<vHistGraphItemDef *>(read.get());
    ASSERT_NE(graph, nullptr) << count;
    // The span is stored ahead of the count and so keeps its value of 60. With a false count the
    // place of the title is unknown, so the one whole curve and the title are both given up.
    EXPECT_EQ(graph->Span, 60.0);
    EXPECT_EQ(graph->CurveCount(), 0) << count;
    EXPECT_STREQ(graph->Title, "");
    EXPECT_EQ(graph->Live, 1);
  }
}

TEST(DamagedItemRecords, OversizedBlobsAndTextsStayInsideTheRecord) {
  const Bytes bytes = InParent([](pStreamW &w) {
    WriteBaseRecord(w, kItemImage);
    pStreamWChild image(w, 8007, 203);
    // The size claims 1073741824 bytes, while only what PutString writes for "tail" follows it.
    image.PutInt32(0x40000000); // image size far beyond the record
    image.PutString("tail");
  });
  std::unique_ptr<vPageItemDef> read(ReadFirstItem(bytes));
  auto *image = dynamic_cast<vImgItemDef *>(read.get());
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->Image);
  // The blob may keep the few bytes left in the record but no more. Nothing then remains for the
  // later fields, so keep aspect holds its default of 1.
  EXPECT_LE(image->Image->Size(), 9);
  EXPECT_EQ(image->KeepAspect, 1);

  const Bytes text = InParent([](pStreamW &w) {
    WriteBaseRecord(w, kItemText);
    pStreamWChild record(w, 8004, 200);
    // A text is stored as a count followed by its bytes. A count of 5000 with three bytes present
    // gives an empty text, not the partial "abc".
    record.PutInt32(5000); // text count beyond the record
    record.Write("abc", 3);
  });
  std::unique_ptr<vPageItemDef> readText(ReadFirstItem(text));
  ASSERT_NE(readText, nullptr);
  EXPECT_STREQ(static_cast<vTextItemDef *>(readText.get())->Text, "");
}

TEST(DamagedItemRecords, EveryByteOfEveryKindCorruptedReadsWithoutHarm) {
  // Kind 0 is left out because its record is refused before any field is read.
  for (int32_t kind = 1; kind < kPageItemKindCount; ++kind) {
    std::unique_ptr<vPageItemDef> item(SampleItem(kind));
    const Bytes written = ItemRecords(*item);
    // Starting after the parent's header keeps the outer length true, so the damage falls on the
    // nested headers and fields.
    for (size_t at = kRecordHeaderSize; at < written.size(); ++at) {
      // In the high byte of a 32-bit length or count, 0xFF makes it negative and 0x7F makes it
      // very large, while 0x00 clears a byte. Trying each position reaches that high byte wherever
      // it lies.
      for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x7F}}) {
        // A fresh copy for each value keeps the damage to one byte at a time.
        Bytes damaged = written;
        damaged[at] = value;
        pStreamReader parent(damaged.data(), static_cast<int32_t>(damaged.size()));
        std::unique_ptr<vPageItemDef> read(ReadPageItem(parent));
        // Writing the item out goes through the fields and blobs it holds, so a bad length taken
        // in while reading would show up here. The kind is not checked, because a damaged type
        // byte may rightly select another class.
        if (read)
          (void)ItemRecords(*read);
      }
    }
  }
}

} // namespace
