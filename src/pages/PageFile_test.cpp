/*
 * Checks the page-file reader and writer from both ends: pages are written to files and read back,
 * and byte buffers built or altered by hand are given to the readers. Pages are compared by the
 * bytes they store rather than field by field, so a lost value shows up without a check of its
 * own. The failure tests start from an output that already holds something and expect it, the
 * error text and the files on disk to be as they should afterwards. A fake project counts the
 * change reports, which separates plain reading (no report) from making a new page out of a viewer
 * page. Hand-built buffers follow the record layout of a 12-byte header (type, version, body
 * length) before the body.
 */
#include "pages/PageFile.h"

#include "base/TestPeer.h"
#include "pages/PageFixtures_test.h"
#include "pages/ViewerFixtures_test.h"
#include "pages/vPageDef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <typeinfo>
#include <utility>
#include <vector>

using pagefixtures::BusyItem;
using pagefixtures::BusyPage;
using pagefixtures::FakeProject;
using Bytes = std::vector<uint8_t>;
using pagefixtures::FileBytes;
using pagefixtures::WriteBytes;

namespace {

// ---------------------------------------------------------------- helpers

uint32_t U32At(const Bytes &bytes, size_t at) {
  // Copying the four bytes works at offsets that are not aligned for a uint32_t. The value comes
  // out in the machine's own byte order, and the caller must make sure that four bytes exist at
  // the offset.
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// A page's record 6500 as it stores, for comparing two pages whole.
Bytes Stored(const PageDef &page) { return pagefixtures::StoredPage(page); }

// A project file of one page and nothing else: root record 1123456789
// version 5607 holding the saved-by text, no controllers, the page, no users,
// no home page and no images.
Bytes ProjectFileHolding(const PageDef &page) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    // The inner block ends the writer before the stream is copied. Flush is not called here, so
    // the copy relies on the writer's end to complete the record.
    pStreamWriter top(s.get(), 1123456789, 5607);
    top.PutString("V636");
    top.PutInt32(0);
    top.PutInt32(1);
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // that returns void.
    EXPECT_TRUE(page.Write(top));
    top.PutInt32(0);
    top.PutString("");
    top.PutInt32(0);
  }
  return Bytes(s->Data(), s->Data() + s->Size());
}

// ---------------------------------------------------------------- page-definition file

TEST(PageFile, WrittenPageReadsBackWholeFromAFileOfRootHeaderAndPageRecord) {
  TempFolder temp;
  FakeProject source;
  RefHolder<PageDef> page = BusyPage(&source);
  const std::string path = temp / "plant.vpg";
  const char *error = nullptr;
  ASSERT_TRUE(WritePageFile(path.c_str(), *page, &error));

  const Bytes file = FileBytes(path);
  // Two headers of 12 bytes make 24. Stopping here on a shorter file keeps the fixed offsets
  // below, which reach up to byte 23, inside the buffer.
  ASSERT_GT(file.size(), 24u);
  EXPECT_EQ(U32At(file, 0), kPageFileRecordType);
  EXPECT_EQ(U32At(file, 4), 100u);
  // A record's length counts its body only, so the root's length is the file size less its own
  // 12-byte header.
  EXPECT_EQ(U32At(file, 8), file.size() - 12);
  EXPECT_EQ(U32At(file, 12), PageDef::kRecordType);
  EXPECT_EQ(U32At(file, 20), file.size() - 24); // the page record fills the body
  // Its body is what the page writes into any parent.
  const Bytes record = Stored(*page);
  // Both sides skip their first 12 bytes, the header of the outer record, which differs between a
  // page file and the record Stored writes into. What remains is the page record with its own
  // header.
  EXPECT_EQ(Bytes(file.begin() + 12, file.end()), Bytes(record.begin() + 12, record.end()));

  FakeProject project;
  RefHolder<PageDef> read;
  ASSERT_TRUE(ReadPageFile(path.c_str(), &project, read, &error));
  ASSERT_TRUE(read);
  EXPECT_EQ(Stored(*read), record);
  EXPECT_EQ(project.changes, 0); // reading does not notify
  EXPECT_EQ(read->ItemCount(), 22);
  // The items must point to the newly read page, not to the page they were written from.
  EXPECT_EQ(read->Item(0)->GetPage(), read.get());
  // The target is the only entry left, so the temporary file used for the write is gone.
  EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"plant.vpg"});
}

TEST(PageFile, AnyRootVersionReadsTheSame) {
  TempFolder temp;
  RefHolder<PageDef> page = BusyPage(nullptr);
  const std::string path = temp / "p.vpg";
  ASSERT_TRUE(WritePageFile(path.c_str(), *page, nullptr));
  Bytes file = FileBytes(path);
  // The values lie below and above the written version 100, up to the largest the field can hold.
  // Only the four version bytes at offset 4 change, so the record's length stays right.
  for (uint32_t version : {0u, 99u, 101u, 5607u, 0xffffffffu}) {
    std::memcpy(file.data() + 4, &version, 4);
    WriteBytes(path, file);
    // A new holder for each version, so that a page read in an earlier round cannot satisfy the
    // comparison.
    RefHolder<PageDef> read;
    const char *error = nullptr;
    ASSERT_TRUE(ReadPageFile(path.c_str(), nullptr, read, &error)) << version;
    EXPECT_EQ(Stored(*read), Stored(*page)) << version;
  }
}

TEST(PageFile, FilesOfAnotherKindAreRefused) {
  TempFolder temp;
  RefHolder<PageDef> page = BusyPage(nullptr);
  const Bytes project = ProjectFileHolding(*page);
  Bytes noPageRecord;
  {
    RefHolder<bStreamPlus> s(CreatebStreamPlus(64));
    {
      pStreamWriter top(s.get(), kPageFileRecordType, kPageFileRecordVersion);
      // A body of 4 bytes is too short for even a record header, so the root is whole and of the
      // right type but NextRecordFits fails.
      top.PutInt32(7);
    }
    noPageRecord.assign(s->Data(), s->Data() + s->Size());
  }
  ASSERT_TRUE(WritePageFile((temp / "whole.vpg").c_str(), *page, nullptr));
  Bytes cut = FileBytes(temp / "whole.vpg");
  // The root's length now promises one byte more than the file has. No whole record is found, and
  // NoRecordError then goes by the root type, which is still that of a page file, to report
  // damage.
  cut.resize(cut.size() - 1);

  struct Case {
    const char *what;
    Bytes bytes;
    const char *error;
  };
  // The two texts separate a file that is not a page file from one that claims to be one and is
  // broken. The six-byte case falls under the header size, so its type is not looked at.
  const std::vector<Case> cases = {
      {"project file", project, kNotPageFile},
      {"empty file", {}, kNotPageFile},
      {"shorter than a header", {0x17, 0x97, 0xF6, 0x42, 100, 0}, kNotPageFile},
      {"cut short by a byte", cut, kPageFileDamaged},
      {"no page record inside", noPageRecord, kPageFileDamaged},
  };
  for (const Case &c : cases) {
    const std::string path = temp / "other.vpg";
    WriteBytes(path, c.bytes);
    // The output starts out holding a page, so the pointer comparison below catches a failed read
    // that clears or replaces it.
    RefHolder<PageDef> out = page; // left as it was
    const char *error = nullptr;
    EXPECT_FALSE(ReadPageFile(path.c_str(), nullptr, out, &error)) << c.what;
    EXPECT_STREQ(error, c.error) << c.what;
    EXPECT_EQ(out.get(), page.get()) << c.what;
  }
}

TEST(PageFile, MissingFilesAndFoldersCannotBeOpened) {
  TempFolder temp;
  RefHolder<PageDef> page = BusyPage(nullptr);
  RefHolder<PageDef> out;
  PageFileContents contents;
  // The paths cover a missing file, a missing folder, a folder in place of a file, and an empty
  // path.
  for (const std::string &path : {temp / "absent.vpg", temp / "no/such/folder/p.vpg", temp.Path(), std::string()}) {
    const char *error = nullptr;
    EXPECT_FALSE(ReadPageFile(path.c_str(), nullptr, out, &error)) << path;
    EXPECT_STREQ(error, "Can't open file");
    // Cleared between the two calls, or the text left by the first reader would pass for the
    // second one's.
    error = nullptr;
    EXPECT_FALSE(ReadPageFileAnyBody(path.c_str(), nullptr, contents, &error)) << path;
    EXPECT_STREQ(error, "Can't open file");
  }
  // The absent file is left out of this list because writing to it would succeed and create it.
  for (const std::string &path : {temp / "no/such/folder/p.vpg", temp.Path(), std::string()}) {
    const char *error = nullptr;
    EXPECT_FALSE(WritePageFile(path.c_str(), *page, &error)) << path;
    EXPECT_STREQ(error, "Can't open file");
  }
  // A null path counts as a blank one, and a caller that does not want the error text may pass
  // null for it.
  EXPECT_FALSE(ReadPageFile(nullptr, nullptr, out, nullptr));
  // The failed writes must not leave a temporary file behind either.
  EXPECT_TRUE(FolderEntries(temp.Path()).empty());
}

TEST(PageFile, AFailedWriteLeavesThePreviousFileAsItWas) {
  TempFolder temp;
  RefHolder<PageDef> small = CreatePageDef(nullptr, "Small");
  RefHolder<PageDef> big = BusyPage(nullptr);
  const std::string pagePath = temp / "page.vpg";
  ASSERT_TRUE(WritePageFile(pagePath.c_str(), *small, nullptr));
  const Bytes oldPage = FileBytes(pagePath);
  {
    // Room for the small file, not for the big one: the disk fills up.
    ScopedFileSizeLimit limit(oldPage.size() + 64);
    // The limit lies 64 bytes above the size of the small file, so the temporary file can be made
    // but the busy page does not fit. That is why the error is about writing and not about
    // opening. The limit ends with this block, before the files are checked.
    const char *error = nullptr;
    EXPECT_FALSE(WritePageFile(pagePath.c_str(), *big, &error));
    EXPECT_STREQ(error, "Can't write file");
  }
  EXPECT_EQ(FileBytes(pagePath), oldPage);
  // The unfinished temporary file has to be removed, not merely left without being renamed.
  EXPECT_EQ(FolderEntries(temp.Path()), (std::vector<std::string>{"page.vpg"}));
  // Once there is room again the same write goes through.
  EXPECT_TRUE(WritePageFile(pagePath.c_str(), *big, nullptr));
  RefHolder<PageDef> read;
  ASSERT_TRUE(ReadPageFile(pagePath.c_str(), nullptr, read, nullptr));
  EXPECT_EQ(Stored(*read), Stored(*big));
}

TEST(PageFilePeer, PythonWalksTheFileLayouts) {
  // Python reads the file with its own code, so a mistake shared by this program's writer and
  // reader would still show. Without python3 the test is skipped.
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder temp;
  RefHolder<PageDef> page = BusyPage(nullptr);
  ASSERT_TRUE(WritePageFile((temp / "p.vpg").c_str(), *page, nullptr));
  // Every nested record must fit its parent; the walk prints the layout.
  const std::string script = R"(
import struct, sys
def walk(data, at, end, depth):
    n = 0
    while at < end:
        if end - at < 12: return n
        t, v, l = struct.unpack_from('<IIi', data, at)
        if l < 0 or at + 12 + l > end: return n
        at += 12 + l
        n += 1
    return n
vpg = open(sys.argv[1], 'rb').read()
t, v, l = struct.unpack_from('<IIi', vpg, 0)
pt, pv, pl = struct.unpack_from('<IIi', vpg, 12)
print('vpg', t, v, l + 12 == len(vpg), pt, pv, pl + 24 == len(vpg))
)";
  temp.Write("walk.py", script);
  auto output = RunPeer("python3 " + (temp / "walk.py") + " " + (temp / "p.vpg"));
  ASSERT_TRUE(output.has_value());
  // The first True says that the root's length plus 12 is the file size, the second that the page
  // record's length plus 24 is. The script unpacks explicitly little-endian values, so this also
  // fixes the byte order, which U32At does not.
  EXPECT_EQ(*output, "vpg 1123456791 100 True 6500 104 True\n");
}

// ---------------------------------------------------------------- page files of either body

// A viewer page file: root type 0 of the version given, the page record
// 8014, then from version 101 the images.
Bytes ViewerPageFile(const vPageDef &page, uint32_t version,
                     const std::vector<std::pair<std::string, std::string>> &images,
                     const std::function<void(pStreamW &)> &tail = {}) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter top(s.get(), 0, version);
    page.Write(top);
    // A tail replaces the whole image part at any version, which lets a test write a malformed
    // list or put bytes after a version 100 page. A tail that writes nothing leaves out even the
    // count, whereas an empty image list at version 101 still writes a count of 0.
    if (tail) {
      tail(top);
    } else if (version > 100) {
      top.PutInt32(static_cast<int32_t>(images.size()));
      for (const auto &[name, bytes] : images) {
        top.PutString(name.c_str());
        RefHolder<Blob> blob(CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size())));
        top.PutBlob(blob.get());
      }
    }
  }
  return {s->Data(), s->Data() + s->Size()};
}

vPageDef SampleViewerPage(int32_t viewWidth, int32_t viewHeight) {
  vPageDef page("Boiler", nullptr);
  std::strcpy(page.Title, "Boiler room");
  page.Scale = 0.8;
  page.ViewWidth = viewWidth;
  page.ViewHeight = viewHeight;
  page.BackgroundImage.reset(CreateBlobCopy("GIF89a", 6));
  std::strcpy(page.BackgroundImageName, "back.gif");
  page.BackgroundImageKind = 3;
  // Three different values, so that swapped colour channels would be noticed.
  page.Red = 1;
  page.Green = 2;
  page.Blue = 3;
  // One item of each kind that has a page item class, in order, so the item at index i has kind i
  // + 1. Later tests rely on that and on the total of 22.
  for (int32_t kind = 1; kind <= 22; ++kind)
    page.Items.emplace_back(viewerfixtures::SampleItem(kind));
  return page;
}

TEST(PageFileAnyBody, ReadsWhatWritePageFileWrites) {
  TempFolder temp;
  RefHolder<PageDef> page = BusyPage(nullptr);
  const std::string path = temp / "p.vpg";
  ASSERT_TRUE(WritePageFile(path.c_str(), *page, nullptr));
  FakeProject project;
  PageFileContents contents;
  const char *error = nullptr;
  ASSERT_TRUE(ReadPageFileAnyBody(path.c_str(), &project, contents, &error));
  EXPECT_FALSE(contents.ViewerBody);
  EXPECT_EQ(contents.RootVersion, 100u);
  EXPECT_TRUE(contents.Images.empty());
  ASSERT_TRUE(contents.Page);
  EXPECT_EQ(Stored(*contents.Page), Stored(*page));
  // Setting X through the reference reports nothing by itself; the report comes from
  // PageItemChanged. A total of 1 therefore also shows that reading the file reported nothing.
  contents.Page->Item(0)->GetVDef().X = 1;
  contents.Page->Item(0)->GetPage()->PageItemChanged();
  EXPECT_EQ(project.changes, 1); // the page reports to the importer's project
}

TEST(PageFileAnyBody, ViewerPageBodyBecomesAPageWithItsImages) {
  TempFolder temp;
  const vPageDef viewer = SampleViewerPage(1700, 900);
  const std::string path = temp / "import.vpg";
  // The second image has no bytes, and must still arrive as a named blob of size 0 rather than be
  // dropped.
  WriteBytes(path, ViewerPageFile(viewer, 101, {{"a.png", "AAAA"}, {"b.jpg", ""}}));
  FakeProject project;
  PageFileContents contents;
  const char *error = nullptr;
  ASSERT_TRUE(ReadPageFileAnyBody(path.c_str(), &project, contents, &error));
  EXPECT_TRUE(contents.ViewerBody);
  EXPECT_EQ(contents.RootVersion, 101u);
  ASSERT_EQ(contents.Images.size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(contents.Images["a.png"]->Data()), 4), "AAAA");
  EXPECT_EQ(contents.Images["b.jpg"]->Size(), 0);

  const PageDef &page = *contents.Page;
  EXPECT_STREQ(page.GetName(), "Boiler");
  EXPECT_STREQ(page.GetTitle(), "Boiler room");
  EXPECT_DOUBLE_EQ(page.GetScale(), 0.8);
  int32_t width = 0, height = 0, red = 0, green = 0, blue = 0, kind = 0;
  page.GetSize(width, height);
  // The greatest common divisor of 1700 and 900 is 100, which gives 17 by 9.
  EXPECT_EQ(width, 17); // the proportions of the view size
  EXPECT_EQ(height, 9);
  page.GetBackColor(red, green, blue);
  // Each channel takes its own decimal place: 1 + 20 + 300 = 321.
  EXPECT_EQ(red + green * 10 + blue * 100, 321);
  RefHolder<Blob> back = page.GetBackgroundImage(kind);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(back->Size(), 6);
  EXPECT_NE(back.get(), viewer.BackgroundImage.get()); // a copy of the bytes
  EXPECT_STREQ(page.GetBackgroundImageName(), "back.gif");
  ASSERT_EQ(page.ItemCount(), 22);
  for (int32_t i = 0; i < 22; ++i) {
    SCOPED_TRACE(i);
    const PageItemDef *item = page.Item(i);
    // The kinds in sequence show that no item was skipped and that appending kept the viewer
    // page's order.
    EXPECT_EQ(item->Kind(), i + 1);
    EXPECT_EQ(item->GetPage(), contents.Page.get());
    // The item holds the viewer definition as stored.
    const Bytes mine = pagefixtures::StoredItem(*item);
    const Bytes theirs = viewerfixtures::ItemRecords(*viewer.Item(i));
    EXPECT_EQ(Bytes(mine.begin() + 12, mine.end()), Bytes(theirs.begin() + 12, theirs.end()));
  }
  // Made as a new page (one report) with every item appended (one each).
  EXPECT_EQ(project.changes, 1 + 22);
}

TEST(PageFileAnyBody, PageSizeFollowsTheViewProportions) {
  struct Case {
    int32_t viewWidth, viewHeight, width, height;
  };
  // In the second row the divisor of 1024 and 768 is 256, which gives 4 by 3. In the rows with a
  // zero or negative side the size is not set at all, so the page keeps its default of 1700 by
  // 900.
  const std::vector<Case> cases = {
      {1700, 900, 17, 9}, {1024, 768, 4, 3}, {500, 500, 1, 1}, {7, 13, 7, 13},
      {0, 0, 1700, 900},  {0, 600, 1700, 900}, {-1700, 900, 1700, 900}, {-4, -6, 1700, 900},
  };
  for (const Case &c : cases) {
    PageFileContents contents;
    const Bytes bytes = ViewerPageFile(SampleViewerPage(c.viewWidth, c.viewHeight), 100, {});
    ASSERT_TRUE(ReadPageFileAnyBodyBytes(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, contents,
                                         nullptr));
    int32_t width = 0, height = 0;
    contents.Page->GetSize(width, height);
    EXPECT_EQ(width, c.width) << c.viewWidth << "x" << c.viewHeight;
    EXPECT_EQ(height, c.height) << c.viewWidth << "x" << c.viewHeight;
  }
}

TEST(PageFileAnyBody, AViewSizeFittedToAPageGivesBackItsProportions) {
  // Page sizes of every shape, each with the view size an editor's canvas
  // left (the proportions rounded to its pixels) or none at all; a page of
  // no size keeps the view size it holds.
  struct Case {
    int32_t width, height, heldWidth, heldHeight;
    int32_t viewWidth, viewHeight, importedWidth, importedHeight;
  };
  // First row: 1700 by 900 reduces to 17 by 9, and the shorter side held is 133415, so the factor
  // is (133415 + 4) / 9 = 14824 and the view 252008 by 133416. With no view size held, 900 takes
  // that place and the factor is 100. In the row with 2147483647 a factor of 333 would overflow
  // the width, so it is limited to 1.
  const std::vector<Case> cases = {
      {1700, 900, 252088, 133415, 252008, 133416, 17, 9},
      {1700, 900, 0, 0, 1700, 900, 17, 9},
      {2400, 900, 355556, 133497, 355992, 133497, 8, 3},
      {720, 1480, 66667, 137177, 66672, 137048, 18, 37},
      {1125, 2436, 50000, 108238, 49875, 107996, 375, 812},
      {900, 4000, 50000, 222466, 50004, 222240, 9, 40},
      {1701, 901, 251883, 133372, 251748, 133348, 1701, 901},
      {2147483647, 3, 1000, 1000, 2147483647, 3, 2147483647, 3},
      {0, 900, 252088, 133415, 252088, 133415, 252088, 133415},
      {1700, -1, 0, 0, 0, 0, 1700, 900},
  };
  for (const Case &c : cases) {
    vPageDef viewer = SampleViewerPage(c.heldWidth, c.heldHeight);
    FitViewSizeToPage(viewer, c.width, c.height);
    EXPECT_EQ(viewer.ViewWidth, c.viewWidth) << c.width << "x" << c.height;
    EXPECT_EQ(viewer.ViewHeight, c.viewHeight) << c.width << "x" << c.height;
    // The second half of the round trip: importing the fitted view size must give the page's
    // proportions in lowest terms. In the last row the view stays 0 by 0, so the import falls back
    // to the default size.
    RefHolder<PageDef> page = PageDefFromViewerPage(nullptr, viewer);
    int32_t width = 0, height = 0;
    page->GetSize(width, height);
    EXPECT_EQ(width, c.importedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(height, c.importedHeight) << c.width << "x" << c.height;
  }
}

TEST(PageFileAnyBody, Version100CarriesNoImagesAndAPageShortOfItsCountIsDamaged) {
  const vPageDef viewer = SampleViewerPage(1700, 900);
  PageFileContents contents;
  // The tail promises one image but holds only its name, with no blob size after it. ReadImages
  // would refuse that, so a successful read shows that a version 100 file's trailing bytes are not
  // looked at.
  Bytes bytes = ViewerPageFile(viewer, 100, {}, [](pStreamW &top) {
    top.PutInt32(1);
    top.PutString("ignored.png");
  });
  ASSERT_TRUE(ReadPageFileAnyBodyBytes(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, contents, nullptr));
  EXPECT_TRUE(contents.Images.empty());
  EXPECT_EQ(contents.Page->ItemCount(), 22);

  // A page record whose item count promises more than it holds.
  vPageDef few = SampleViewerPage(1700, 900);
  few.Items.resize(3);
  bytes = ViewerPageFile(few, 101, {{"a.png", "A"}});
  // The root header and the page record's header take 12 bytes each, so the nested header record
  // starts at 24 and its length field is at 24 + 8. The item count comes right after that record's
  // own 12-byte header and body.
  const size_t countAt = [&] {
    // The count follows the header record inside the page record.
    uint32_t headerLength = 0;
    std::memcpy(&headerLength, bytes.data() + 24 + 8, 4);
    return 24 + 12 + headerLength;
  }();
  const int32_t promised = 9;
  // Overwriting the count in place keeps every record length valid. Only the count is wrong, 9
  // where 3 items are stored, so the failure cannot come from a record that does not fit.
  std::memcpy(bytes.data() + countAt, &promised, 4);
  const char *error = nullptr;
  // The contents of the first read are passed in again, so the checks below can tell whether the
  // failed read touched them.
  EXPECT_FALSE(ReadPageFileAnyBodyBytes(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, contents, &error));
  EXPECT_STREQ(error, kPageFileDamaged);
  EXPECT_EQ(contents.Page->ItemCount(), 22); // what the first file gave
  EXPECT_TRUE(contents.Images.empty());
}

// Takes its own copy, so the caller's buffer keeps its length. The subtraction is unsigned, so n
// must not be larger than the buffer.
Bytes Cut(Bytes bytes, size_t n) {
  bytes.resize(bytes.size() - n);
  return bytes;
}

Bytes Text(const char *text) { return Bytes(text, text + std::strlen(text)); }

// WritePageFile only writes to a path, so the bytes take a detour through a temporary folder.
Bytes PageFileOf(const PageDef &page) {
  TempFolder temp;
  EXPECT_TRUE(WritePageFile((temp / "p.vpg").c_str(), page, nullptr));
  return FileBytes(temp / "p.vpg");
}

TEST(ViewerPageFileWriter, WritesTheExportLayoutThatTheReaderTakesBack) {
  TempFolder temp;
  const vPageDef viewer = SampleViewerPage(1700, 900);
  RefHolder<Blob> a(CreateBlobCopy("AAAA", 4));
  RefHolder<Blob> empty(CreateBlobCopy("", 0));
  // The last entry has a null blob, which the writer must store as an empty one so that the count
  // still matches the pairs that follow.
  const std::vector<PageFileImage> images = {{"a.png", a.get()}, {"b.jpg", empty.get()}, {"none", nullptr}};
  const std::string path = temp / "out.vpd";
  const char *error = nullptr;
  ASSERT_TRUE(WriteViewerPageFile(path.c_str(), viewer, images, &error)) << error;
  // Byte for byte the layout built by hand, a missing blob as an empty one.
  EXPECT_EQ(FileBytes(path), ViewerPageFile(viewer, 101, {{"a.png", "AAAA"}, {"b.jpg", ""}, {"none", ""}}));
  PageFileContents contents;
  ASSERT_TRUE(ReadPageFileAnyBody(path.c_str(), nullptr, contents, &error));
  EXPECT_TRUE(contents.ViewerBody);
  EXPECT_EQ(contents.Images.size(), 3u);
  EXPECT_EQ(contents.Page->ItemCount(), 22);

  // No images: the count 0 still follows the page.
  ASSERT_TRUE(WriteViewerPageFile(path.c_str(), viewer, {}, nullptr));
  EXPECT_EQ(FileBytes(path), ViewerPageFile(viewer, 101, {}));

  // A blank path, a missing folder, and a full disk keeping the previous file.
  EXPECT_FALSE(WriteViewerPageFile("  ", viewer, images, &error));
  EXPECT_STREQ(error, kPageFileCantOpen);
  EXPECT_FALSE(WriteViewerPageFile((temp / "no/such.vpd").c_str(), viewer, images, &error));
  EXPECT_STREQ(error, kPageFileCantOpen);
  const Bytes before = FileBytes(path);
  {
    // The file on disk has no images. The three pairs would add 18 + 14 + 13 = 45 bytes, each name
    // being stored with a 4-byte count and a terminating zero and each blob with a 4-byte size, so
    // 8 spare bytes are not enough.
    ScopedFileSizeLimit limit(before.size() + 8);
    EXPECT_FALSE(WriteViewerPageFile(path.c_str(), viewer, images, &error));
    EXPECT_STREQ(error, kPageFileCantWrite);
  }
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_EQ(FolderEntries(temp.Path()), (std::vector<std::string>{"out.vpd"}));
}

TEST(PageFileAnyBody, DamagedImageListsAndOtherFilesTakeNothing) {
  const vPageDef viewer = SampleViewerPage(1700, 900);
  RefHolder<PageDef> page = BusyPage(nullptr);
  const Bytes project = ProjectFileHolding(*page);
  Bytes notAPage;
  {
    RefHolder<bStreamPlus> s(CreatebStreamPlus(64));
    {
      pStreamWriter top(s.get(), 0, 101);
      // A nested record that fits but is neither of the two page records, so the file counts as
      // another kind rather than as damaged. Declared after the root writer, it ends first, while
      // its parent is still open.
      pStreamWChild other(top, 8013, 201);
    }
    notAPage.assign(s->Data(), s->Data() + s->Size());
  }
  struct Case {
    const char *what;
    Bytes bytes;
    const char *error;
  };
  const std::vector<Case> cases = {
      {"negative image count", ViewerPageFile(viewer, 101, {}, [](pStreamW &t) { t.PutInt32(-1); }),
       kPageFileDamaged},
      {"image count beyond the bytes",
       ViewerPageFile(viewer, 101, {}, [](pStreamW &t) {
         // After the count 14 bytes are left. Divided by the 8 bytes of the smallest pair that
         // allows one image, so 1000 is refused before any pair is read.
         t.PutInt32(1000);
         t.PutString("a.png");
         t.PutInt32(0);
       }),
       kPageFileDamaged},
      {"image larger than the bytes",
       ViewerPageFile(viewer, 101, {}, [](pStreamW &t) {
         // The blob claims 4000 bytes where only 4 follow its size field. The size is compared
         // with what remains before the blob is read.
         t.PutInt32(1);
         t.PutString("a.png");
         t.PutInt32(4000);
         t.PutInt32(0);
       }),
       kPageFileDamaged},
      {"second pair cut short",
       ViewerPageFile(viewer, 101, {}, [](pStreamW &t) {
         // After the count 24 bytes are left, enough for three smallest pairs, so the count of 2
         // passes. The first pair is sound, but the second name claims 50 bytes with 6 left, and
         // the first image must then be dropped as well.
         t.PutInt32(2);
         t.PutString("a.png");
         t.PutInt32(0);
         t.PutInt32(50);
         t.PutString("b");
       }),
       kPageFileDamaged},
      {"count cut short", ViewerPageFile(viewer, 101, {}, [](pStreamW &t) { t.PutInt16(1); }), kPageFileDamaged},
      {"project file", project, kNotPageFile},
      {"header record only", notAPage, kNotPageFile},
      {"empty root", {0, 0, 0, 0, 101, 0, 0, 0, 0, 0, 0, 0}, kPageFileDamaged},
      {"nothing", {}, kNotPageFile},
      {"viewer page file cut short", Cut(ViewerPageFile(viewer, 101, {{"a.png", "A"}}), 3), kPageFileDamaged},
      {"page-definition file cut short", Cut(PageFileOf(*page), 1), kPageFileDamaged},
      {"a text file", Text("This is a note, not a page file."), kNotPageFile},
  };
  for (const Case &c : cases) {
    // A new parent for each case keeps the report counts apart. Several cases hold a sound viewer
    // page before a bad image list, and making a page of it would report, so the conversion has to
    // wait until the images are read.
    FakeProject parent;
    PageFileContents contents;
    // An entry put there beforehand shows whether a failed read clears or replaces the caller's
    // images.
    contents.Images["keep.png"] = RefHolder<Blob>(CreateBlob(1));
    const char *error = nullptr;
    EXPECT_FALSE(ReadPageFileAnyBodyBytes(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), &parent, contents,
                                          &error))
        << c.what;
    EXPECT_STREQ(error, c.error) << c.what;
    EXPECT_FALSE(contents.Page) << c.what;
    EXPECT_EQ(contents.Images.size(), 1u) << c.what;
    EXPECT_EQ(parent.changes, 0) << c.what; // no page was made for the project
  }
  // The empty image list of a version-101 file that ends after its page.
  PageFileContents contents;
  // The tail writes nothing, so no bytes remain after the page and ReadImages accepts that as no
  // images. Two stray bytes in the same place, as in the case of the count cut short, are damage.
  const Bytes ends = ViewerPageFile(viewer, 101, {}, [](pStreamW &) {});
  EXPECT_TRUE(ReadPageFileAnyBodyBytes(ends.data(), static_cast<int64_t>(ends.size()), nullptr, contents, nullptr));
}

} // namespace
