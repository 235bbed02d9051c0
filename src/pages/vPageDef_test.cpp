// Viewer pages: header and page records, older headers, damaged pages,
// image kind codes, and an independent decoding of a stored page.

#include "pages/vPageDef.h"

#include "base/Blob.h"
#include "base/TestPeer.h"
#include "base/pStreamRecord.h"
#include "pages/ImageKind.h"
#include "pages/ViewerFixtures_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace viewerfixtures;

namespace {

/// A page with a background image and one item of every kind 1 to 22.
vPageDef SamplePage() {
  // The null image gives an empty blob, which the reset below replaces with the 16 bytes of
  // "background bytes"; later tests expect that size.
  vPageDef page("Boiler room", nullptr);
  SetFixedText(page.Title, "Boiler room overview");
  SetFixedText(page.ThirdText, "third");
  page.RevisionCount = 117;
  page.Scale = 0.75;
  page.ViewWidth = 1275;
  page.ViewHeight = 675;
  page.BackgroundImage.reset(SampleImage("background bytes"));
  page.BackgroundImageKind = kImagePng;
  SetFixedText(page.BackgroundImageName, "boiler.png");
  page.Red = 1;
  page.Green = 2;
  page.Blue = 3;
  // Kind 0 stands for no item, so the loop starts at 1: kind k lands at index k - 1, and 22 items
  // result.
  for (int32_t kind = 1; kind < kPageItemKindCount; ++kind)
    page.Items.emplace_back(SampleItem(kind));
  return page;
}

// The stored bytes of a page. Tests compare these instead of comparing the pages field by field.
Bytes PageRecords(const vPageDef &page) {
  return RecordsOf([&](pStreamW &w) { page.Write(w); });
}

// Hands back the answer of Read unchanged, so a test can check both the answer and what the page
// kept.
bool ReadPage(const Bytes &bytes, vPageDef &page) {
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  return page.Read(parent);
}

TEST(vPageDefTest, NewPagesHaveTheDocumentedHeaders) {
  // A default page leaves the image holder empty, while the constructor that takes a name makes a
  // blob even for a null image. Code that handles both must test the holder first.
  vPageDef empty;
  EXPECT_EQ(empty.Revision(), 100);
  EXPECT_FALSE(empty.BackgroundImage);
  EXPECT_EQ(empty.Red, 240);
  EXPECT_EQ(empty.Green, 240);
  EXPECT_EQ(empty.Blue, 240);
  EXPECT_EQ(empty.ItemCount(), 0);

  // The wrapper lives on the stack, so the page has to hold its own blob and not this one. The
  // differing data pointers below prove the copy.
  BlobWrapper picture("abc", 3);
  vPageDef named("Main", &picture);
  EXPECT_STREQ(named.Name, "Main");
  EXPECT_STREQ(named.Title, "Main");
  EXPECT_STREQ(named.ThirdText, "Main");
  EXPECT_EQ(named.Revision(), 100);
  EXPECT_EQ(named.Scale, 0.0);
  ASSERT_TRUE(named.BackgroundImage);
  EXPECT_NE(named.BackgroundImage->Data(), picture.Data()); // a copy of the bytes
  ASSERT_EQ(named.BackgroundImage->Size(), 3);
  EXPECT_EQ(std::memcmp(named.BackgroundImage->Data(), "abc", 3), 0);
  EXPECT_EQ(named.Blue, 240);

  vPageDef noImage("Main", nullptr);
  ASSERT_TRUE(noImage.BackgroundImage);
  EXPECT_EQ(noImage.BackgroundImage->Size(), 0);
}

// The item holders are shared and the header is copied, so a change to an item shows in both pages
// while a change to a title does not.
TEST(vPageDefTest, PageFromItemsSharesThemAndCopiesTheHeader) {
  vPageDef source = SamplePage();
  vPageDef site(source.Items, source);
  EXPECT_EQ(site.ItemCount(), 22);
  EXPECT_EQ(site.Item(0), source.Item(0));
  // One holder sits in each list, hence two. A deep copy would leave the count at 1 and give a
  // different pointer in the check above.
  EXPECT_EQ(source.Items[0].useCount(), 2);
  EXPECT_STREQ(site.Title, source.Title);
  EXPECT_EQ(PageRecords(site), PageRecords(source));
}

TEST(vPageDefTest, ItemsOutsideTheListAreNull) {
  vPageDef page = SamplePage();
  EXPECT_EQ(page.Item(-1), nullptr);
  // The count itself is the first index past the end: with 22 items, 21 is the last valid one, and
  // it holds kind 22.
  EXPECT_EQ(page.Item(page.ItemCount()), nullptr);
  ASSERT_NE(page.Item(page.ItemCount() - 1), nullptr);
  EXPECT_EQ(page.Item(page.ItemCount() - 1)->Kind, kItemCustomDigital);
}

TEST(vPageDefTest, PageWritesReadsAndWritesTheSameRecords) {
  const vPageDef page = SamplePage();
  const Bytes written = PageRecords(page);
  vPageDef read;
  ASSERT_TRUE(ReadPage(written, read));
  EXPECT_EQ(read.ItemCount(), 22);
  EXPECT_STREQ(read.Name, "Boiler room");
  EXPECT_EQ(read.Revision(), 117);
  EXPECT_EQ(read.Scale, 0.75);
  EXPECT_STREQ(read.BackgroundImageName, "boiler.png");
  EXPECT_EQ(read.BackgroundImage->Size(), 16);
  // Comparing the bytes of a second write covers the stored fields that have no check of their own
  // above, including those inside the items.
  EXPECT_EQ(PageRecords(read), written);
}

TEST(vPageDefTest, ReadingReplacesThePage) {
  // Starts with 22 items and colour 1, 2, 3, so anything left over from the old page would show in
  // the checks below.
  vPageDef page = SamplePage();
  const Bytes empty = PageRecords(vPageDef("Other", nullptr));
  ASSERT_TRUE(ReadPage(empty, page));
  EXPECT_EQ(page.ItemCount(), 0);
  EXPECT_STREQ(page.Name, "Other");
  EXPECT_EQ(page.Red, 240);
}

TEST(vPageDefTest, EmptyHolderInTheListIsNotCounted) {
  vPageDef page = SamplePage();
  // The list now has 23 holders but only 22 items. Were the empty one counted, the reader would
  // look for a 23rd record and answer false.
  page.Items.insert(page.Items.begin() + 3, RefHolder<vPageItemDef>());
  vPageDef read;
  ASSERT_TRUE(ReadPage(PageRecords(page), read));
  EXPECT_EQ(read.ItemCount(), 22);
}

TEST(vPageDefTest, HeaderWithoutImageWritesAnEmptyOne) {
  vPageHeader header; // empty holder
  const Bytes written = RecordsOf([&](pStreamW &w) { header.WriteHeader(w); });
  pStreamReader parent(written.data(), static_cast<int32_t>(written.size()));
  vPageHeader read;
  read.ReadHeader(parent);
  ASSERT_TRUE(read.BackgroundImage);
  EXPECT_EQ(read.BackgroundImage->Size(), 0);
  // The first write had an empty holder and the second an empty blob; equal bytes show that the
  // two are stored alike.
  EXPECT_EQ(RecordsOf([&](pStreamW &w) { read.WriteHeader(w); }), written);
}

TEST(vPageDefTest, HeaderVersion200HasNoBackgroundNameOrImage) {
  // This older layout is put together by hand because WriteHeader produces version 201 only.
  const Bytes bytes = RecordsOf([](pStreamW &w) {
    pStreamWChild header(w, 8013, 200);
    header.PutString("Old page");
    header.PutString("Old title");
    header.PutString("");
    header.PutInt32(105);
    header.PutDouble(1.0);
    header.PutInt32(800);
    header.PutInt32(600);
    header.PutInt32(kImageGif); // kind and colours follow the view size directly
    header.PutInt32(10);
    header.PutInt32(20);
    header.PutInt32(30);
  });
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  vPageHeader header;
  header.ReadHeader(parent);
  EXPECT_STREQ(header.Name, "Old page");
  EXPECT_EQ(header.Revision(), 105);
  EXPECT_EQ(header.ViewHeight, 600);
  EXPECT_STREQ(header.BackgroundImageName, "");
  ASSERT_TRUE(header.BackgroundImage);
  EXPECT_EQ(header.BackgroundImage->Size(), 0);
  EXPECT_EQ(header.BackgroundImageKind, kImageGif);
  EXPECT_EQ(header.Red, 10);
  EXPECT_EQ(header.Green, 20);
  EXPECT_EQ(header.Blue, 30);
}

TEST(vPageDefTest, MissingOrEmptyHeaderGivesTheDefaults) {
  // Covers two inputs: no header record at all, and a header record with nothing in it. Both must
  // end in the defaults, with an image blob present.
  for (bool present : {false, true}) {
    const Bytes bytes = RecordsOf([&](pStreamW &w) {
      // The child record is closed at the end of this statement, before any field is put into it,
      // so its body stays empty.
      if (present)
        pStreamWChild header(w, 8013, 201);
    });
    pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
    vPageHeader header;
    SetFixedText(header.Name, "stale");
    header.ReadHeader(parent);
    EXPECT_STREQ(header.Name, "");
    EXPECT_EQ(header.Revision(), 100);
    EXPECT_EQ(header.Red, 240);
    ASSERT_TRUE(header.BackgroundImage);
  }
}

// ---------------------------------------------------------------- damaged pages

TEST(DamagedPages, FewerItemsThanCountedKeepsThoseRead) {
  const vPageDef page = SamplePage();
  const Bytes bytes = RecordsOf([&](pStreamW &w) {
    pStreamWChild record(w, vPageDef::kRecordType, vPageDef::kRecordVersion);
    page.WriteHeader(record);
    // The count promises five items but two follow. The third read finds no record, so the answer
    // is false and the first two stay.
    record.PutInt32(5);
    page.Item(0)->Write(record);
    page.Item(1)->Write(record);
  });
  vPageDef read;
  EXPECT_FALSE(ReadPage(bytes, read));
  EXPECT_EQ(read.ItemCount(), 2);
  EXPECT_EQ(read.Item(1)->Kind, kItemLink);
}

TEST(DamagedPages, UnknownKindCutsThePageThere) {
  // Kind 40 lies above the last known kind, 22. The sound item behind it is lost as well, because
  // reading stops at the first item that fails; only the one before it remains.
  const vPageDef page = SamplePage();
  const Bytes bytes = RecordsOf([&](pStreamW &w) {
    pStreamWChild record(w, vPageDef::kRecordType, vPageDef::kRecordVersion);
    page.WriteHeader(record);
    record.PutInt32(3);
    page.Item(0)->Write(record);
    { pStreamWChild unknown(record, 40, 201); }
    page.Item(2)->Write(record);
  });
  vPageDef read;
  EXPECT_FALSE(ReadPage(bytes, read));
  EXPECT_EQ(read.ItemCount(), 1);
}

TEST(DamagedPages, NegativeOrHugeCountsAndEveryCutReadWithoutHarm) {
  // The lowest 32-bit value is spelled as a subtraction so that it stays an int like its
  // neighbours in the list. The two negative counts fail the sign check; 2147483647 passes it and
  // fails at the first missing item.
  for (int32_t count : {-1, -2147483647 - 1, 2147483647}) {
    const Bytes bytes = RecordsOf([&](pStreamW &w) {
      pStreamWChild record(w, vPageDef::kRecordType, vPageDef::kRecordVersion);
      vPageHeader().WriteHeader(record);
      record.PutInt32(count);
    });
    vPageDef read;
    EXPECT_FALSE(ReadPage(bytes, read)) << count;
    EXPECT_EQ(read.ItemCount(), 0);
  }

  const Bytes written = PageRecords(SamplePage());
  const int32_t body = static_cast<int32_t>(written.size()) - kRecordHeaderSize;
  // Tries the lengths 0, 3, 6 and so on below the full body, so cuts fall inside numbers, texts
  // and images as well as between records.
  for (int32_t n = 0; n < body; n += 3) {
    const Bytes cut = RecordsOf([&](pStreamW &w) { w.Write(written.data() + kRecordHeaderSize, n); });
    vPageDef read;
    // The answer is left unchecked here. What matters is that the items kept are not null and that
    // the page can still be written.
    ReadPage(cut, read);
    for (int32_t i = 0; i < read.ItemCount(); ++i)
      ASSERT_NE(read.Item(i), nullptr);
    (void)PageRecords(read);
  }
}

TEST(DamagedPages, MissingPageRecordIsReported) {
  vPageDef read = SamplePage();
  // A reader made without data holds no record. The page passed in had 22 items, so the check for
  // 0 shows that a failed read still clears the old contents.
  pStreamReader empty;
  EXPECT_FALSE(read.Read(empty));
  EXPECT_EQ(read.ItemCount(), 0);
}

// ---------------------------------------------------------------- image kinds

TEST(ImageKindTest, FromFileNamesAndBack) {
  // The extension counts when wholly lower or wholly upper case, so ".Png" and ".Jpg" give 4, as
  // does "jpeg". In "dir.png/file" the dot belongs to a folder, which also gives 4.
  const struct {
    const char *file;
    int32_t kind;
  } cases[] = {
      {"plant.png", 1},  {"C:\\pictures\\plant.PNG", 1}, {"/p/plant.Png", 4}, {"a.jpg", 2}, {"a.JPG", 2},
      {"a.jpeg", 4},     {"a.Jpg", 4},                   {"anim.GIF", 3},     {"anim.gif", 3}, {"noext", 4},
      {"", 4},           {nullptr, 4},                   {"dir.png/file", 4},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ImageKindFromFileName(c.file), c.kind) << (c.file ? c.file : "(null)");
  EXPECT_STREQ(ImageKindExtension(1), ".png");
  EXPECT_STREQ(ImageKindExtension(2), ".jpg");
  EXPECT_STREQ(ImageKindExtension(3), ".gif");
  // Kind 4 and codes outside the range share this extension, so the mapping does not go round: 4
  // gives ".JPG", which read as a file name gives 2.
  EXPECT_STREQ(ImageKindExtension(4), ".JPG");
  EXPECT_STREQ(ImageKindExtension(0), ".JPG");
  EXPECT_STREQ(ImageKindExtension(-7), ".JPG");
}

// ---------------------------------------------------------------- independent decoding

TEST(vPageDefPeer, PythonDecoderReadsTheStoredPage) {
  // Round trips cannot notice an error that writer and reader share; a decoder written separately
  // can. Without an interpreter the test is skipped, not failed.
  if (!HavePython())
    GTEST_SKIP() << "python3 is not available";
  const Bytes written = PageRecords(SamplePage());
  // The process id keeps test runs that go on at the same time from writing to one another's file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vpage_" + std::to_string(getpid()) + ".rec")).string();
  {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(written.data(), 1, written.size(), f);
    std::fclose(f);
  }
  auto output = RunPeer("python3 " QUILLON_TESTDATA_DIR "/records/decode_viewer_page.py " + path);
  // Removed before the assertion, which leaves the function on failure and would otherwise leave
  // the file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(output.has_value());
  // The expected text is built from a new sample page, not from one read back, so it does not
  // depend on the C++ reader.
  const vPageDef page = SamplePage();
  // One line for the header, then one per item: kind, x, y, width, height,
  // flag and the item's own leading text or number.
  std::string expected = "header Boiler room|Boiler room overview|third|117|0.75|1275|675|boiler.png|16|1|1|2|3\n";
  expected += "items 22\n";
  for (int32_t i = 0; i < page.ItemCount(); ++i) {
    const vPageItemDef *item = page.Item(i);
    // std::to_string turns the one-byte flag into a number; appended directly it would become a
    // single character.
    expected += "item " + std::to_string(item->Kind) + " " + std::to_string(item->X) + " " + std::to_string(item->Y) +
                " " + std::to_string(item->Width) + " " + std::to_string(item->Height) + " " +
                std::to_string(item->Flag);
    // The cast also matches classes derived from vPointItemDef, so analog, digital, dynamic text
    // and digital image items all add this part. Text, link and group box items match none of the
    // three casts and end after the flag.
    if (auto *point = dynamic_cast<const vPointItemDef *>(item))
      expected += " point " + std::string(point->Common.PointPath.controller) + "." + point->Common.PointPath.comm +
                  "." + point->Common.PointPath.device + "." + point->Common.PointPath.point + " " +
                  point->Common.Label + " " + std::to_string(point->Common.Red) + "," +
                  std::to_string(point->Common.Green) + "," + std::to_string(point->Common.Blue) + " " +
                  std::to_string(point->PointFlag);
    if (auto *graph = dynamic_cast<const vHistGraphItemDef *>(item))
      expected += " graph " + std::to_string(graph->CurveCount()) + " " + graph->Title + " " +
                  std::to_string(graph->Live) + " " + graph->StaticTime;
    if (auto *image = dynamic_cast<const vImgItemDef *>(item))
      expected += " image " + std::to_string(image->Image->Size()) + " " + image->Path + " " + image->BlobName;
    expected += "\n";
  }
  EXPECT_EQ(*output, expected);
}

} // namespace
