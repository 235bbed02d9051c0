#include "pages/PageDef.h"

#include "pages/PageFixtures_test.h"
#include "pages/vPageDef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

using namespace pagefixtures;

namespace {

// The pointers are borrowed from the page, which holds the references, so the list is good only
// while those items stay on the page.
std::vector<PageItemDef *> Items(const PageDef &page) {
  std::vector<PageItemDef *> items;
  for (int32_t i = 0; i < page.ItemCount(); ++i)
    items.push_back(page.Item(i));
  return items;
}

// The top-level nested records of the page record, as {type, version}, and
// the i32 fields between them, in order, as {0, value}.
std::vector<std::pair<uint32_t, int64_t>> PageLayout(const Bytes &stored) {
  // Opening a nested reader moves its parent past that whole record, so the fields between the
  // records can be read from the page reader without consuming the records' contents.
  std::vector<std::pair<uint32_t, int64_t>> layout;
  pStreamReader parent(stored.data(), static_cast<int32_t>(stored.size()));
  pStreamReader page(&parent);
  layout.emplace_back(page.Type(), page.Version());
  pStreamReader header(&page);
  layout.emplace_back(header.Type(), header.Version());
  int32_t count = 0;
  page.GetInt32(&count);
  layout.emplace_back(0, count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t kind = 0;
    page.GetInt32(&kind);
    layout.emplace_back(0, kind);
    pStreamReader base(&page);
    layout.emplace_back(base.Type(), base.Version());
    // The records of the item's class follow up to the next kind.
    while (page.Remaining() > 8) {
      // This only peeks: the bytes are either a record header of the item's class or the next
      // entry's kind. Kinds run up to 22 and class records have higher types such as 100 or 8006,
      // so the first number decides. The loop's limit of 8 bytes keeps the closing width and
      // height out of this test; a width of 640 would otherwise pass for a record type.
      pStreamHeader next = pStreamHeader::Decode(page.Next());
      if (next.type <= 22)
        break;
      pStreamReader record(&page);
      layout.emplace_back(record.Type(), record.Version());
    }
  }
  int32_t width = 0, height = 0;
  page.GetInt32(&width);
  page.GetInt32(&height);
  layout.emplace_back(0, width);
  layout.emplace_back(0, height);
  return layout;
}

// ---------------------------------------------------------------- construction

TEST(PageDef, NewPageDefaults) {
  FakeProject project;
  RefHolder<PageDef> page = CreatePageDef(&project, "Boiler");
  EXPECT_STREQ(page->GetName(), "Boiler");
  EXPECT_STREQ(page->GetTitle(), "Boiler");
  int32_t w = 0, h = 0;
  page->GetSize(w, h);
  EXPECT_EQ(w, 1700);
  EXPECT_EQ(h, 900);
  EXPECT_EQ(page->GetScale(), 0.75);
  EXPECT_EQ(page->GetViewWidth(), 0);
  EXPECT_EQ(page->GetViewHeight(), 0);
  int32_t r = 0, g = 0, b = 0;
  page->GetBackColor(r, g, b);
  EXPECT_EQ(r, 240);
  EXPECT_EQ(g, 240);
  EXPECT_EQ(b, 240);
  // Starts at a value the page does not hold, so the 0 expected below proves that the getter wrote
  // it.
  int32_t kind = -1;
  RefHolder<Blob> image = page->GetBackgroundImage(kind);
  // A page without a picture still holds an empty blob, not a null holder, because the constructor
  // creates one. Callers can ask for its size without a null check.
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Size(), 0);
  EXPECT_EQ(kind, 0);
  EXPECT_STREQ(page->GetBackgroundImageName(), "");
  EXPECT_FALSE(page->GetTrackBackground());
  EXPECT_EQ(page->ItemCount(), 0);
  // A page starts at revision 100, and naming it during creation adds one. The title set right
  // after the name adds nothing, which is also why the project has seen one change.
  EXPECT_EQ(page->GetRevision(), 101);
  EXPECT_STREQ(page->ErrorText(), "");
  EXPECT_EQ(project.changes, 1);

  RefHolder<PageDef> alone = CreatePageDef(nullptr, nullptr); // no parent, no name
  EXPECT_STREQ(alone->GetName(), "");
  // The revision goes up even with no parent to tell: the page counts first and then skips the
  // notice.
  EXPECT_EQ(alone->GetRevision(), 101);
}

TEST(PageDef, TextsAreCutTo255AndOnlyTheNameNotifies) {
  FakeProject project;
  RefHolder<PageDef> page = CreatePageDef(&project, "P");
  const std::string longText(400, 'n');
  page->SetName(longText.c_str());
  EXPECT_EQ(std::string(page->GetName()), longText.substr(0, 255));
  // One notice comes from the creation and one from this SetName, so the revision is 100 + 2 = 102
  // as well.
  EXPECT_EQ(project.changes, 2);
  EXPECT_EQ(page->GetRevision(), 102);

  // From here on the calls must leave both counters alone. These setters raise at most the edit
  // stamp, so code that watches for such changes has to compare stamps, not revisions.
  page->SetTitle(longText.c_str());
  EXPECT_EQ(std::string(page->GetTitle()), longText.substr(0, 255));
  page->SetScale(2.0);
  page->SetSize(1, 2);
  page->SetBackColor(1, 2, 3);
  page->SetViewWidth(5);
  page->SetViewHeight(6);
  page->SetTrackBackground(true);
  page->SetBackgroundImage(longText.c_str(), "abc", 3, 1);
  EXPECT_EQ(std::string(page->GetBackgroundImageName()), longText.substr(0, 255));
  EXPECT_EQ(project.changes, 2);
  EXPECT_EQ(page->GetRevision(), 102);
}

TEST(PageDef, BackgroundImageIsACopyOfTheBytes) {
  RefHolder<PageDef> page = CreatePageDef(nullptr, "P");
  char bytes[] = "picture";
  page->SetBackgroundImage("a.gif", bytes, 7, 3);
  // Overwrites the caller's buffer after the call; a page that kept the pointer would now show
  // "Xicture".
  bytes[0] = 'X';
  int32_t kind = 0;
  RefHolder<Blob> image = page->GetBackgroundImage(kind);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(image->Data()), image->Size()), "picture");

  // The old image is released when another replaces it; null bytes or a
  // negative count give an empty image.
  page->SetBackgroundImage("b.png", nullptr, 50, 1);
  // The local holder is the last owner left, so the page dropped its reference when it took the
  // new image. The old blob stays readable here for as long as this holder lives.
  EXPECT_EQ(image.useCount(), 1);
  EXPECT_EQ(page->GetBackgroundImage(kind)->Size(), 0);
  page->SetBackgroundImage("b.png", bytes, -4, 1);
  EXPECT_EQ(page->GetBackgroundImage(kind)->Size(), 0);
}

// ---------------------------------------------------------------- item list

TEST(PageDef, InsertAppendsWhateverThePositionAndNotifies) {
  FakeProject project;
  RefHolder<PageDef> page = CreatePageDef(&project, "P");
  RefHolder<PageItemDef> a = BusyItem(page.get(), kItemText), b = BusyItem(page.get(), kItemLED);
  page->InsertItem(a, 0);
  page->InsertItem(b, 0);
  // Both inserts asked for position 0. Had the position been used, b would come first.
  EXPECT_EQ(Items(*page), (std::vector<PageItemDef *>{a.get(), b.get()}));
  // One for the creation and one for each of the two inserts; the revision follows as 100 + 3.
  EXPECT_EQ(project.changes, 3);
  EXPECT_EQ(page->GetRevision(), 103);
  EXPECT_EQ(a.useCount(), 2) << "the page holds one reference";

  // An empty holder is turned away before the list or the counters change. This keeps the list
  // free of null items, which the loops over it dereference without a check.
  page->InsertItem(RefHolder<PageItemDef>(), 0);
  EXPECT_EQ(page->ItemCount(), 2);
  EXPECT_EQ(project.changes, 3);
}

TEST(PageDef, IndexesFromOutsideAreRangeChecked) {
  FakeProject project;
  RefHolder<PageDef> page = CreatePageDef(&project, "P");
  RefHolder<PageItemDef> a = BusyItem(page.get(), kItemText), b = BusyItem(page.get(), kItemLED);
  page->InsertItem(a, -1);
  page->InsertItem(b, -1);
  const int changes = project.changes;

  // With two items the valid indexes are 0 and 1, so 2 is the first one past the end. The reads
  // must give null and the two changing calls must do nothing, not even notify.
  for (int32_t index : {-1, 2, 1000, INT32_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(page->Item(index), nullptr);
    EXPECT_FALSE(page->ItemHolder(index));
    page->RemoveItem(index);
    page->MoveItem(a.get(), index);
  }
  EXPECT_EQ(Items(*page), (std::vector<PageItemDef *>{a.get(), b.get()}));
  EXPECT_EQ(project.changes, changes);
  // Null is never found, since a null item cannot be inserted.
  EXPECT_EQ(page->ItemIndex(nullptr), -1);

  EXPECT_EQ(page->ItemHolder(1).get(), b.get());
  page->RemoveItem(0);
  EXPECT_EQ(Items(*page), (std::vector<PageItemDef *>{b.get()}));
  EXPECT_EQ(a.useCount(), 1) << "the page's reference is released";
  EXPECT_EQ(project.changes, changes + 1);
  EXPECT_EQ(page->ItemIndex(a.get()), -1);
}

TEST(PageDef, MoveItemKeepsTheOrderOfTheOthers) {
  // The target is the index the item has after the move. Moving 0 to 3 rotates the four places
  // left by one, ABCD to BCDA; moving 3 to 0 rotates them right, to DABC. Neighbours swapped from
  // either side, 1 to 2 or 2 to 1, give the same ACBD.
  struct Case {
    int32_t item;
    int32_t to;
    const char *expected;
  } const cases[] = {
      {3, 0, "DABC"}, {0, 3, "BCDA"}, {1, 2, "ACBD"}, {2, 1, "ACBD"}, {2, 2, "ABCD"},
      {0, -1, "ABCD"}, {0, 4, "ABCD"}, {-1, 0, "ABCD"}, // -1: an item not on the page
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.item) + " to " + std::to_string(c.to));
    FakeProject project;
    RefHolder<PageDef> page = CreatePageDef(&project, "P");
    for (const char *text : {"A", "B", "C", "D"})
      page->InsertItem(RefHolder<PageItemDef>(new TextItemDef(page.get(), 0, 0, 0, 0, 12, false, text)), -1);
    // It names the page as its parent but is never inserted, so the search by pointer fails and
    // the move must do nothing.
    TextItemDef stranger(page.get(), 0, 0, 0, 0, 12, false, "X");
    const int changes = project.changes;

    page->MoveItem(c.item < 0 ? &stranger : page->Item(c.item), c.to);
    std::string order;
    for (PageItemDef *item : Items(*page))
      order += static_cast<TextItemDef *>(item)->GetVDef().Text;
    EXPECT_EQ(order, c.expected);
    // Order is not counted as a page change: a move raises only the edit stamp, so neither the
    // parent nor the revision learns of it.
    EXPECT_EQ(project.changes, changes);
  }
}

// ---------------------------------------------------------------- record 6500

TEST(PageDef, RecordRoundTripsByteForByte) {
  FakeProject project;
  RefHolder<PageDef> page = BusyPage(&project);
  const Bytes stored = StoredPage(*page);

  // A second project keeps the notices of the reading apart from those made while the first page
  // was filled. Reading appends to the list directly instead of going through InsertItem.
  FakeProject reader;
  RefHolder<PageDef> read = ReadPage(stored, &reader);
  EXPECT_EQ(reader.changes, 0) << "reading does not notify";
  EXPECT_EQ(StoredPage(*read), stored);

  EXPECT_STREQ(read->GetName(), "Plant");
  EXPECT_STREQ(read->GetTitle(), "Plant room");
  EXPECT_EQ(read->GetScale(), 1.25);
  EXPECT_EQ(read->GetViewWidth(), 1275);
  EXPECT_EQ(read->GetViewHeight(), 675);
  int32_t w = 0, h = 0;
  read->GetSize(w, h);
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(h, 800);
  int32_t r = 0, g = 0, b = 0;
  read->GetBackColor(r, g, b);
  EXPECT_EQ(r + g + b, 60);
  int32_t kind = 0;
  RefHolder<Blob> image = read->GetBackgroundImage(kind);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(image->Data()), image->Size()), "JPEG bytes");
  EXPECT_STREQ(read->GetBackgroundImageName(), "/pictures/back.jpg");
  EXPECT_EQ(read->GetRevision(), page->GetRevision()) << "the stored change counter";
  // A new page's 101 plus one for each of the 22 inserted items gives 123. The read page takes
  // this number from its header; had it counted while reading, it would differ from the stored
  // one.
  EXPECT_EQ(read->GetRevision(), 101 + 22);
  ASSERT_EQ(read->ItemCount(), 22);
  for (int32_t i = 0; i < 22; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(typeid(*read->Item(i)), typeid(*page->Item(i)));
    // Items report their changes to the page they were built with, so each must point to the page
    // that read it.
    EXPECT_EQ(read->Item(i)->GetPage(), read.get());
    EXPECT_EQ(StoredItem(*read->Item(i)), StoredItem(*page->Item(i)));
  }
}

TEST(PageDef, RecordLayout) {
  RefHolder<PageDef> page = CreatePageDef(nullptr, "P");
  page->InsertItem(BusyItem(page.get(), kItemText), -1);
  page->InsertItem(BusyItem(page.get(), kItemDnyText), -1);
  page->InsertItem(BusyItem(page.get(), kItemSpinner), -1);
  page->SetSize(640, 480);
  // A first number of 0 marks a plain field, so {0, 20} is the kind of the dynamic text. The
  // item's base record follows with that same kind as its type, {20, 201}, and then the records of
  // its class. A change here changes the stored format.
  const std::vector<std::pair<uint32_t, int64_t>> expected = {
      {6500, 104}, {8013, 201}, {0, 3},                         // header, item count
      {0, 1},      {1, 201},    {8004, 200},                    // text
      {0, 20},     {20, 201},   {8006, 200}, {100, 100},        // dynamic text
      {0, 13},     {13, 201},   {8006, 200},                    // spinner
      {0, 640},    {0, 480},                                    // size
  };
  EXPECT_EQ(PageLayout(StoredPage(*page)), expected);
}

TEST(PageDef, SpinnerReadsAsAnalogAndTheItemsAfterItRead) {
  RefHolder<PageDef> page = CreatePageDef(nullptr, "P");
  page->InsertItem(BusyItem(page.get(), kItemSpinner), -1);
  page->InsertItem(BusyItem(page.get(), kItemText), -1);
  page->InsertItem(BusyItem(page.get(), kItemCustomDigital), -1);
  RefHolder<PageDef> read = ReadPage(StoredPage(*page));
  ASSERT_EQ(read->ItemCount(), 3);
  EXPECT_NE(dynamic_cast<AnalogItemDef *>(read->Item(0)), nullptr);
  // The class comes from the entry's kind, but the item keeps the exact kind from its base record.
  // Without that a spinner would be written back as another analog kind.
  EXPECT_EQ(read->Item(0)->Kind(), kItemSpinner);
  // The text can only read correctly if the spinner before it consumed exactly its own records;
  // one too few or too many would shift all that follows.
  EXPECT_STREQ(static_cast<TextItemDef *>(read->Item(1))->GetVDef().Text, "Boiler room");
  EXPECT_NE(dynamic_cast<DigitalImgItemDef *>(read->Item(2)), nullptr);
}

// A page record built by hand: header, count, then fill writes the items;
// width and height 320 × 240 follow.
Bytes HandMadePage(int32_t count, const std::function<void(pStreamW &)> &items) {
  return InProjectRecord([&](pStreamW &parent) {
    pStreamWChild record(parent, PageDef::kRecordType, PageDef::kRecordVersion);
    // These are the header's own defaults with only a name set, so pages read from this record do
    // not have the scale of a new page.
    vPageHeader header;
    std::strcpy(header.Name, "Hand");
    header.WriteHeader(record);
    // The count is written as given and not compared with what the callback writes, which lets a
    // test claim too many, too few or a negative number of items.
    record.PutInt32(count);
    items(record);
    record.PutInt32(320);
    record.PutInt32(240);
  });
}

TEST(PageDef, CorruptItemListsReadWhatIsThere) {
  FakePage loose;
  RefHolder<PageItemDef> text = BusyItem(&loose, kItemText);
  RefHolder<PageItemDef> led = BusyItem(&loose, kItemLED);
  // Writes the list's kind apart from the item's own records, so the two can contradict each
  // other.
  auto entry = [](pStreamW &w, int32_t kind, const PageItemDef &item) {
    w.PutInt32(kind);
    item.Write(w);
  };

  // A kind without a class builds nothing; the entries after it still read.
  RefHolder<PageDef> page = ReadPage(HandMadePage(3, [&](pStreamW &w) {
    entry(w, kItemText, *text);
    w.PutInt32(0);
    entry(w, kItemLED, *led);
  }));
  // The entry of kind 0 consists of its four bytes alone. The reader skips it and is then already
  // at the LED entry, so a count of 3 leaves two items.
  EXPECT_EQ(page->ItemCount(), 2);
  // ... but a kind whose records were written under another kind is dropped,
  // so writing the page back gives a page that reads the same again.
  page = ReadPage(HandMadePage(2, [&](pStreamW &w) {
    entry(w, kItemLED, *text);
    entry(w, kItemText, *text);
  }));
  // The first entry says LED but holds the records of a text, so it is dropped. Its records are
  // still consumed, or the valid text entry after it would be lost too.
  ASSERT_EQ(page->ItemCount(), 1);
  EXPECT_EQ(page->Item(0)->Kind(), kItemText);
  EXPECT_EQ(StoredPage(*ReadPage(StoredPage(*page))), StoredPage(*page));

  // A count far beyond the bytes present reads the items that are there.
  page = ReadPage(HandMadePage(INT32_MAX, [&](pStreamW &w) { entry(w, kItemText, *text); }));
  // After the one item the loop goes on and takes 320 and 240 as kinds, which build nothing, until
  // a read fails at the end of the record. The size fields are used up that way, so no size is
  // checked here.
  EXPECT_EQ(page->ItemCount(), 1);
  EXPECT_STREQ(page->GetName(), "Hand");

  // A negative count reads no item; the size then comes from the bytes after it.
  page = ReadPage(HandMadePage(-5, [](pStreamW &) {}));
  // The loop never starts for -5, so the next two numbers read are the real width and height.
  EXPECT_EQ(page->ItemCount(), 0);
  int32_t w = 0, h = 0;
  page->GetSize(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

TEST(PageDef, AnEntryKeepsAnItemOfAnotherKindOfTheSameClass) {
  FakePage loose;
  RefHolder<PageItemDef> text = BusyItem(&loose, kItemText);
  // Kept or dropped depends on whether both kinds belong to the same class, not on whether they
  // are equal. Numeric and spinner share the analog class, so that pair stays; LED and spinner do
  // not, so that one goes.
  struct Case {
    int32_t entry;  // the kind in the page's list
    int32_t stored; // the kind the item's records were written as
    bool kept;
  } cases[] = {
      {kItemNumeric, kItemSpinner, true},  {kItemGauge, kItemSmallGraph, true}, {kItemLED, kItemFan, true},
      {kItemPump, kItemValve, true},       {kItemLED, kItemSpinner, false},     {kItemNumeric, kItemLED, false},
      {kItemText, kItemLink, false},       {kItemLED, kItemText, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + " holding " + std::to_string(c.stored));
    RefHolder<PageItemDef> item = BusyItem(&loose, c.stored);
    RefHolder<PageDef> page = ReadPage(HandMadePage(2, [&](pStreamW &w) {
      w.PutInt32(c.entry);
      item->Write(w);
      w.PutInt32(kItemText);
      text->Write(w);
    }));
    // The text entry after the tested one is kept in either case, so it is the last item whether
    // the page has one or two.
    ASSERT_EQ(page->ItemCount(), c.kept ? 2 : 1);
    EXPECT_EQ(StoredItem(*page->Item(page->ItemCount() - 1)), StoredItem(*text)) << "the entry after it reads";
    if (!c.kept)
      continue;
    // Built as the class of the entry's kind, which is the class of its own.
    EXPECT_EQ(typeid(*page->Item(0)), typeid(*item));
    EXPECT_EQ(page->Item(0)->Kind(), c.stored);
    EXPECT_EQ(StoredItem(*page->Item(0)), StoredItem(*item));
    // Written back under its own kind, it reads the same again.
    const Bytes once = StoredPage(*page);
    // The comparison starts from the first rewrite, not the hand-made bytes: writing replaces the
    // entry's kind with the item's own, and only from then on are the bytes stable.
    EXPECT_EQ(StoredPage(*ReadPage(once)), once);
  }
}

TEST(PageDef, AHeaderCutShortKeepsTheNewPageValues) {
  // Name, title, third text and change counter; the scale and all after it are missing.
  RefHolder<PageDef> page = ReadPage(InProjectRecord([](pStreamW &parent) {
    pStreamWChild record(parent, PageDef::kRecordType, PageDef::kRecordVersion);
    {
      // The inner scope ends the header record before the item count goes into the page record;
      // otherwise two writers would be open on it at once.
      pStreamWChild header(record, vPageHeader::kHeaderRecordType, vPageHeader::kHeaderRecordVersion);
      header.PutString("Short");
      header.PutString("Short title");
      header.PutString("");
      header.PutInt32(117);
    }
    record.PutInt32(0);
    record.PutInt32(320);
    record.PutInt32(240);
  }));
  EXPECT_STREQ(page->GetName(), "Short");
  EXPECT_STREQ(page->GetTitle(), "Short title");
  EXPECT_EQ(page->GetRevision(), 117);
  // The header is read over the values the page already has, so a field that is not there leaves
  // 0.75 standing instead of the header type's own default of 0.
  EXPECT_EQ(page->GetScale(), 0.75);
  EXPECT_EQ(page->GetViewWidth(), 0);
  EXPECT_EQ(page->GetViewHeight(), 0);
  int32_t red = 0, green = 0, blue = 0;
  page->GetBackColor(red, green, blue);
  EXPECT_EQ(red, 240);
  EXPECT_EQ(green, 240);
  EXPECT_EQ(blue, 240);
  int32_t kind = -1;
  RefHolder<Blob> image = page->GetBackgroundImage(kind);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Size(), 0);
  EXPECT_EQ(kind, 0);
  int32_t w = 0, h = 0;
  page->GetSize(w, h);
  EXPECT_EQ(w, 320) << "the fields after the header still read";
  EXPECT_EQ(h, 240);
}

TEST(PageDef, ShortRecordsKeepTheNewPageValues) {
  // Empty input, an empty record 6500 and a record without items or size.
  RefHolder<PageDef> page = ReadPage(Bytes{});
  EXPECT_STREQ(page->GetName(), "");
  EXPECT_STREQ(page->GetTitle(), "");
  EXPECT_EQ(page->GetScale(), 0.75);
  // Reading sets no name through SetName, so the count stays at its start of 100, one below a
  // created page.
  EXPECT_EQ(page->GetRevision(), 100);
  int32_t w = 0, h = 0;
  page->GetSize(w, h);
  EXPECT_EQ(w, 1700);
  EXPECT_EQ(h, 900);
  int32_t kind = 0;
  ASSERT_TRUE(page->GetBackgroundImage(kind));

  page = ReadPage(InProjectRecord([](pStreamW &parent) { pStreamWChild empty(parent, 6500, 104); }));
  EXPECT_EQ(page->ItemCount(), 0);
  EXPECT_EQ(page->GetScale(), 0.75);

  // Every cut of a busy page reads without harm, and what it reads writes
  // and reads back to the same bytes.
  FakeProject project;
  const Bytes stored = StoredPage(*BusyPage(&project));
  // Steps of 7 keep the test short while the cuts fall at changing offsets within four-byte
  // fields: 0, 7, 14 and 21 leave remainders 0, 3, 2 and 1.
  for (size_t cut = 0; cut < stored.size(); cut += 7) {
    Bytes part = InProjectRecord([&](pStreamW &parent) {
      pStreamWChild record(parent, 6500, 104);
      // Skips the headers of the outer record and of the page record, because both are written
      // anew around the cut content. The length is capped at what lies behind them, so the last
      // cuts hold the whole content instead of reading past the buffer.
      record.Write(stored.data() + 2 * kRecordHeaderSize,
                   static_cast<int32_t>(std::min(cut, stored.size() - 2 * kRecordHeaderSize)));
    });
    RefHolder<PageDef> read = ReadPage(part);
    const Bytes once = StoredPage(*read);
    // The result is compared with its own rewrite, not with the full page, since a cut page has
    // lost data for good.
    ASSERT_EQ(StoredPage(*ReadPage(once)), once) << "cut at " << cut;
    EXPECT_FALSE(read->GetTrackBackground());
  }
}

// ---------------------------------------------------------------- copy

TEST(PageDef, CopyClonesEveryItemInOrder) {
  FakeProject project;
  RefHolder<PageDef> source = BusyPage(&project);
  source->SetTrackBackground(true);
  const Bytes before = StoredPage(*source);

  FakeProject other;
  RefHolder<PageDef> copy = CopyPageDef(&other, *source);
  // Cloned items are appended without a notice and the other setters give none, so 22 items still
  // cost the new parent a single call.
  EXPECT_EQ(other.changes, 1) << "the copied name notifies";
  // The copy counts its own changes from the start and does not take over the source's revision.
  EXPECT_EQ(copy->GetRevision(), 101);
  EXPECT_STREQ(copy->GetName(), "Plant");
  EXPECT_STREQ(copy->GetTitle(), "Plant room");
  EXPECT_EQ(copy->GetScale(), 1.25);
  // The view size and the background tracking flag are not carried over; the copy has a new page's
  // values for them.
  EXPECT_EQ(copy->GetViewWidth(), 0);
  EXPECT_EQ(copy->GetViewHeight(), 0);
  EXPECT_FALSE(copy->GetTrackBackground());
  int32_t w = 0, h = 0;
  copy->GetSize(w, h);
  EXPECT_EQ(w, 1600);
  int32_t kind = 0, sourceKind = 0;
  RefHolder<Blob> image = copy->GetBackgroundImage(kind);
  RefHolder<Blob> sourceImage = source->GetBackgroundImage(sourceKind);
  // The copy gets its own blob with the same bytes, so the two pages share no picture memory.
  EXPECT_NE(image.get(), sourceImage.get());
  EXPECT_EQ(std::string(reinterpret_cast<char *>(image->Data()), image->Size()), "JPEG bytes");
  EXPECT_EQ(kind, 2);

  ASSERT_EQ(copy->ItemCount(), source->ItemCount());
  for (int32_t i = 0; i < copy->ItemCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(copy->Item(i), source->Item(i));
    EXPECT_EQ(copy->Item(i)->GetPage(), copy.get());
    EXPECT_EQ(typeid(*copy->Item(i)), typeid(*source->Item(i)));
    EXPECT_EQ(StoredItem(*copy->Item(i)), StoredItem(*source->Item(i)));
  }

  // Changing the copy's items leaves the source alone.
  static_cast<PointItemDef *>(copy->Item(kItemNumeric - 1))->SetPointRef(MakeCord("X", "Y", 1, "Z"));
  copy->Item(0)->SetLeft(999);
  EXPECT_EQ(StoredPage(*source), before);
  // Of the two edits above, the new point reference is the one that counts, from 101 to 102;
  // moving the item's left edge does not.
  EXPECT_EQ(copy->GetRevision(), 102);
}

// ---------------------------------------------------------------- references

TEST(PageDef, CommonPointLevel) {
  FakeProject project;
  project.AddBlock("CTL", "COMM1", 3, "AV1");
  project.AddBlock("CTL", "COMM1", 3, "AV2");
  project.AddBlock("CTL", "COMM1", 4, "AV3");
  project.AddBlock("CTL", "COMM2", 3, "AV4");
  project.AddBlock("CTL2", "COMM1", 3, "AV5");

  auto point = [](PageDef &page, int32_t kind, const char *comm, const char *device, const char *name) {
    auto item = BusyItem(&page, kind);
    // The controller is CTL for all these points, so the cases built with this helper differ only
    // in comm, device and name.
    static_cast<PointItemDef *>(item.get())->GetPointRef().Set("CTL", comm, device, name);
    page.InsertItem(item, -1);
  };
  struct Case {
    const char *what;
    std::function<void(PageDef &)> fill;
    // The level at which the points part: 1 for different controllers, 2 for different comms, 3
    // for different devices. It is 4 when they share all of these or when there is nothing to
    // compare.
    int32_t level;
  } const cases[] = {
      {"no points", [](PageDef &p) { p.InsertItem(BusyItem(&p, kItemText), -1); }, 4},
      {"one device",
       [&](PageDef &p) {
         point(p, kItemNumeric, "COMM1", "3", "AV1");
         point(p, kItemLED, "COMM1", "3", "AV2");
       },
       4},
      {"two devices of a comm",
       [&](PageDef &p) {
         point(p, kItemGauge, "COMM1", "3", "AV1");
         point(p, kItemSmallGraph, "COMM1", "4", "AV3");
       },
       3},
      {"two comms of a controller: the comm level tells them apart",
       [&](PageDef &p) {
         point(p, kItemDnyText, "COMM1", "3", "AV1");
         point(p, kItemBarGraph, "COMM2", "3", "AV4");
       },
       2},
      {"a point whose block does not resolve counts for nothing",
       [&](PageDef &p) {
         point(p, kItemNumeric, "COMM1", "3", "AV1");
         // Its comm differs from the first point's, so counting it would give 2. Without a block
         // it is left out, and a single point remains.
         point(p, kItemNumeric, "COMM2", "3", "NOSUCH");
       },
       4},
      {"kinds outside the list count for nothing",
       [&](PageDef &p) {
         point(p, kItemNumeric, "COMM1", "3", "AV1");
         // These points do resolve, and their other comm would lower the level to 2. Only their
         // kinds keep them out, so adding a kind to the page's list changes this result.
         point(p, kItemFan, "COMM2", "3", "AV4");
         point(p, kItemCustomDigital, "COMM2", "3", "AV4");
       },
       4},
      // BusyItem's graph curves lie on controllers CTL0, CTL1 and CTL2,
      // counted without a block.
      {"graph curves", [](PageDef &p) { p.InsertItem(BusyItem(&p, kItemGraph), -1); }, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    RefHolder<PageDef> page = CreatePageDef(&project, "P");
    c.fill(*page);
    EXPECT_EQ(page->CommonPointLevel(), c.level);
  }

  // A page outside a project resolves no block.
  RefHolder<PageDef> alone = CreatePageDef(nullptr, "P");
  point(*alone, kItemNumeric, "COMM1", "3", "AV1");
  point(*alone, kItemNumeric, "COMM2", "3", "AV4");
  // The same two points give 2 inside the project. Here the page has no parent to ask for blocks,
  // so both are left out and the list is empty.
  EXPECT_EQ(alone->CommonPointLevel(), 4);
}

TEST(PageDef, UpdateRefsReachesEveryItemWithoutNotifying) {
  FakeProject project;
  RefHolder<PageDef> page = BusyPage(&project);
  const int changes = project.changes;
  const int32_t revision = page->GetRevision();
  // Every busy point item is on CTL<kind>.COMM1; rename the comm of kind 5's.
  page->UpdateRefs(MakeCord("CTL5", "COMM1", 0, nullptr), MakeCord("CTL5", "COMM7", 0, nullptr));
  char path[200];
  for (int32_t i = 0; i < page->ItemCount(); ++i) {
    // Items without a point reference, such as texts, give null and are passed over.
    auto *point = dynamic_cast<PointItemDef *>(page->Item(i));
    if (!point)
      continue;
    SCOPED_TRACE(point->Kind());
    point->GetPointRef().ToText(path, sizeof path);
    const std::string controller = "CTL" + std::to_string(point->Kind());
    // Kind 5 must read CTL5.COMM7.3.AV5 and kind 3 still CTL3.COMM1.3.AV3. The new reference names
    // only controller and comm, so device and name must survive the rename.
    EXPECT_EQ(std::string(path), controller + (point->Kind() == 5 ? ".COMM7." : ".COMM1.") + "3.AV" +
                                     std::to_string(point->Kind()));
  }
  // The page raises only its edit stamp after a rename, so the caller that renames has to tell the
  // project itself if it needs to know.
  EXPECT_EQ(project.changes, changes);
  EXPECT_EQ(page->GetRevision(), revision);
}

TEST(PageDef, ItemChangesReachTheParentThroughThePage) {
  FakeProject project;
  project.AddBlock("CTL", "COMM1", 3, "AV1");
  RefHolder<PageDef> page = CreatePageDef(&project, "P");
  // The page passed here is the one the item reports to and asks for blocks; inserting the item
  // does not set up that link.
  RefHolder<PageItemDef> item(new AnalogItemDef(page.get(), vAnalogItemDef(0, 0, 0, 0, vItemCommon(), 3)));
  page->InsertItem(item, -1);
  auto *point = static_cast<PointItemDef *>(item.get());
  // Taken after the insert, which notifies too, so the difference below belongs to the new
  // reference alone.
  const int changes = project.changes;
  point->SetPointRef(MakeCord("CTL", "COMM1", 3, "AV1"));
  EXPECT_EQ(project.changes, changes + 1);
  // The item finds its block by asking the page, which passes the question on to the project.
  EXPECT_EQ(point->GetBlock(), project.blocks[0].second.get());
}

} // namespace
