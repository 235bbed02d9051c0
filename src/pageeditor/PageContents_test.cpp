// The page editing model over fake drawing tools and recording graphics:
// where new items go, the selection and its anchor with the edit commands,
// raising, the clipboard, alignment and sizing, the graphic each kind gets
// and the size it writes back, the information texts, and what the model
// owns.
#include "pageeditor/PageContents.h"

#include "pageeditor/ItemPasteBuffer.h"
#include "pageeditor/PageEditorFixtures_test.h"
#include "project/ProjectMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pageeditortest;
using pagefixtures::FakeProject;
using Log = std::vector<std::string>;
using Indices = std::vector<int32_t>;

/// A page of the fake project, its model over recording graphics and tools
/// of scale 1 (logical units are device units) with the origin at (7, 11).
class ModelTest : public ::testing::Test {
protected:
  // Each test starts with an empty page. Items go on it before Model() is called, because the
  // model wraps what the page holds at that moment.
  void SetUp() override { page = CreatePageDef(&project, "P1"); }
  /// The model of the page as it stands now.
  PageContents &Model() {
    // The new model is built first and the old one destroyed afterwards, so a reference from an
    // earlier call is dead once this returns. Tests that call Model() twice must go on with the
    // newer reference.
    model.reset(CreatePageContents(page.get(), &tools, &graphics));
    return *model;
  }
  // Reads the fixture's model member, so Model() or a direct reset must have run first. The result
  // lists the anchor first and the other selected indices in ascending order: Select(3),
  // Select(0), Select(4) gives 3, 0, 4.
  Indices Selection() {
    Indices s;
    model->GetSelection(s);
    return s;
  }
  /// The page's item index of the model's item i.
  int32_t PageIndex(int32_t i) { return page->ItemIndex(model->Item(i)->GetDef()); }
  // Goes through the wrapper, so i is a drawing position in the editor and not an index in the
  // page. The two agree only while the page's order needs no rearranging, as on a page of texts
  // alone.
  const vPageItemDef &V(int32_t i) { return model->Item(i)->GetDef()->GetVDef(); }

  // The order of these members matters. They are destroyed in reverse, so the model goes before
  // the graphics, the tools and the page it points to without owning them, and the page goes
  // before its project.
  FakeProject project;
  RefHolder<PageDef> page;
  // At this scale a logical length equals its device length, so expected device positions are the
  // logical ones plus the origin: an item at x 1000 draws at 1007.
  FakeTools tools{100000, 7, 11};
  RecordingGraphics graphics;
  RecordingMainForm mainForm;
  ClipboardGuard clipboard;
  std::unique_ptr<PageContents> model;
};

// Two images and two texts alternate in the page. The second image has to slip in below the first
// text, so page item 2 ends up at model index 1 and page item 1 at index 2.
TEST_F(ModelTest, GroupBoxesAndImagesGoAboveTheirOwnKindAndTheRestOnTop) {
  PutItem(*page, kItemImage, 0, 0);
  PutItem(*page, kItemText, 0, 0);
  PutItem(*page, kItemImage, 0, 0);
  PutItem(*page, kItemText, 0, 0);
  PageContents &m = Model();
  // The page's images went to the bottom in their order.
  ASSERT_EQ(m.Count(), 4);
  EXPECT_EQ((Indices{PageIndex(0), PageIndex(1), PageIndex(2), PageIndex(3)}), (Indices{0, 2, 1, 3}));
  const int32_t revision = page->GetRevision();
  const int changes = project.changes;

  struct Case {
    int32_t kind;
    int32_t index;
  };
  // The cases build on each other, starting from image, image, text, text. The first group box
  // goes to 0 and the second above it to 1. The images then hold 2 and 3, so the new one gets 4.
  // With the two texts now at 5 and 6, the LED lands on 7 and the last text on 8.
  const Case cases[] = {{kItemGroupBox, 0}, {kItemGroupBox, 1}, {kItemImage, 4}, {kItemLED, 7}, {kItemText, 8}};
  // These definitions are not in the page and the model does not own them, so the holders here are
  // what keeps them alive while the wrappers are queried.
  std::vector<RefHolder<PageItemDef>> added;
  for (const Case &c : cases) {
    added.push_back(MakeItem(page.get(), c.kind, 0, 0));
    EXPECT_EQ(m.AddItem(added.back().get()), c.index) << PageItemKindName(c.kind);
    EXPECT_EQ(m.Item(c.index)->GetDef(), added.back().get());
  }
  EXPECT_EQ(m.Count(), 9);
  // The page was not touched.
  EXPECT_EQ(page->ItemCount(), 4);
  // An unchanged revision and change count show that AddItem alone does not mark the project as
  // edited. Putting the definition into the page is a separate step.
  EXPECT_EQ(page->GetRevision(), revision);
  EXPECT_EQ(project.changes, changes);
  EXPECT_EQ(m.Item(-1), nullptr);
  EXPECT_EQ(m.Item(9), nullptr);
}

// Inserting at index 0 shifts everything above it. Item b was the anchor at 1 and becomes 2, and a
// moves from 0 to 1. If the stored anchor index were not shifted along, it would name a, and
// AlignLeft would pull b to 100 instead of a to 900.
TEST_F(ModelTest, AnItemAddedBelowTheAnchorLeavesTheSameItemAnchor) {
  PageItemDef *a = PutItem(*page, kItemText, 100, 0);
  PageItemDef *b = PutItem(*page, kItemText, 900, 0);
  PageContents &m = Model();
  m.Select(1);
  m.Select(0);
  RefHolder<PageItemDef> box = MakeItem(page.get(), kItemGroupBox, 5, 5);
  ASSERT_EQ(m.AddItem(box.get()), 0);
  EXPECT_EQ(Selection(), (Indices{2, 1}));
  m.AlignLeft();
  EXPECT_EQ(a->GetVDef().X, 900); // b stayed the anchor
  EXPECT_EQ(b->GetVDef().X, 900);
  EXPECT_EQ(box->GetVDef().X, 5);
}

// The page has eight items, indices 0 to 7, so 8 in the cases below is the first index past the
// end. Each case checks the selection, the wrappers' own flags and the edit commands reported to
// the main form.
TEST_F(ModelTest, SelectionAnchorAndEditCommandsFollowTheCalls) {
  for (int i = 0; i < 8; ++i)
    PutItem(*page, kItemText, 1000 * i, 0);
  struct Case {
    const char *name;
    std::function<void(PageContents &)> calls;
    Indices selection;
    Log commands;
  };
  // Each call that takes effect reports once, even when it changes nothing: selecting item 3 twice
  // gives two "edit on". Deselect reports "edit on" while something is still selected and "edit
  // off" when the last item goes. ClearSelection reports "edit off" even with nothing selected,
  // and an index out of range reports nothing.
  const Case cases[] = {
      {"first selected is the anchor", [](PageContents &m) { m.Select(5), m.Select(2); }, {5, 2},
       {"edit on", "edit on"}},
      {"selecting twice", [](PageContents &m) { m.Select(3), m.Select(3); }, {3}, {"edit on", "edit on"}},
      {"deselecting the anchor passes it to the lowest",
       [](PageContents &m) { m.Select(4), m.Select(1), m.Select(7), m.Deselect(4); }, {1, 7},
       {"edit on", "edit on", "edit on", "edit on"}},
      {"deselecting another keeps the anchor",
       [](PageContents &m) { m.Select(4), m.Select(1), m.Select(7), m.Deselect(7); }, {4, 1},
       {"edit on", "edit on", "edit on", "edit on"}},
      {"out of range does nothing",
       [](PageContents &m) { m.Select(-1), m.Select(8), m.Select(6), m.Deselect(8), m.Deselect(-2); }, {6},
       {"edit on"}},
      {"the last deselected leaves no anchor", [](PageContents &m) { m.Select(2), m.Deselect(2), m.Select(6); }, {6},
       {"edit on", "edit off", "edit on"}},
      {"clearing leaves no anchor", [](PageContents &m) { m.Select(2), m.Select(0), m.ClearSelection(), m.Select(5); },
       {5}, {"edit on", "edit on", "edit off", "edit on"}},
      {"clearing nothing", [](PageContents &m) { m.ClearSelection(); }, {}, {"edit off"}},
  };
  for (const Case &c : cases) {
    // A fresh model per case drops the selection of the case before. The calls are cleared after
    // building it, so the log holds only what the case itself causes.
    PageContents &m = Model();
    mainForm.calls.clear();
    c.calls(m);
    EXPECT_EQ(Selection(), c.selection) << c.name;
    EXPECT_EQ(mainForm.calls, c.commands) << c.name;
    for (int32_t i = 0; i < m.Count(); ++i)
      EXPECT_EQ(m.Item(i)->IsSelected(), std::find(c.selection.begin(), c.selection.end(), i) != c.selection.end())
          << c.name << " item " << i;
  }
  // The wrappers draw with the flags: the anchor as primary.
  PageContents &m = Model();
  m.Select(1);
  m.Select(0);
  graphics.draws.clear();
  for (int32_t i = 0; i < 3; ++i)
    m.Item(i)->Draw(nullptr);
  // Item 1 was selected first and so draws as primary. Item 0 is only selected and item 2 is
  // neither. The x positions are 1000 times the index plus the origin's 7.
  EXPECT_EQ(graphics.draws, (Log{"draw 7,11 selected", "draw 1007,11 primary selected", "draw 2007,11"}));
}

TEST_F(ModelTest, RaisingMovesOrdinaryItemsToTheTopAndLeavesBackgroundOnes) {
  PutItem(*page, kItemGroupBox, 0, 0);
  PutItem(*page, kItemImage, 0, 0);
  PageItemDef *background = PutItem(*page, kItemLED, 0, 0);
  // The flag, not the kind, keeps this LED in place. It is an ordinary kind, which RaiseItem would
  // otherwise move to the top.
  background->GetVDef().Flag = 1;
  PageItemDef *t1 = PutItem(*page, kItemText, 0, 0);
  PageItemDef *t2 = PutItem(*page, kItemText, 0, 0);
  PageItemDef *t3 = PutItem(*page, kItemText, 0, 0);
  auto pageOrder = [&] {
    std::vector<PageItemDef *> order;
    for (int32_t i = 0; i < page->ItemCount(); ++i)
      order.push_back(page->Item(i));
    return order;
  };
  auto modelOrder = [&](PageContents &m) {
    std::vector<PageItemDef *> order;
    for (int32_t i = 0; i < m.Count(); ++i)
      order.push_back(m.Item(i)->GetDef());
    return order;
  };
  // A copy of the order before any raise. The later expectations name items through it, so it must
  // be taken while the page is still untouched.
  const std::vector<PageItemDef *> stored = pageOrder();

  PageContents &m = Model();
  ASSERT_EQ(m.Item(2)->GetDef(), background);
  // The group box, the image and the background item each answer their own index and keep their
  // place, and the page's order stays as it was too.
  for (int32_t i : {0, 1, 2}) {
    PageItemDef *def = m.Item(i)->GetDef();
    EXPECT_EQ(m.RaiseItem(i), i);
    EXPECT_EQ(m.Item(i)->GetDef(), def);
  }
  EXPECT_EQ(pageOrder(), stored);
  EXPECT_EQ(m.RaiseItem(5), 5); // already on top
  EXPECT_EQ(pageOrder(), stored);

  // An anchor above the raised item moves down by one.
  m.Select(5);
  m.Select(3);
  // The raise takes t2 from 4 to 5, so t3, the anchor, drops from 5 to 4, while t1 at 3 lies below
  // the gap and stays. Unlike RaiseItems, this call reorders the page as well.
  EXPECT_EQ(m.RaiseItem(4), 5);
  EXPECT_EQ(pageOrder(), (std::vector<PageItemDef *>{stored[0], stored[1], background, t1, t3, t2}));
  EXPECT_EQ(m.Item(5)->GetDef(), t2);
  EXPECT_EQ(Selection(), (Indices{4, 3}));
  // A raised anchor stays the anchor at the top.
  m.ClearSelection();
  m.Select(3);
  m.Select(4);
  // From t1, t3, t2 at 3 to 5, raising t1 gives t3, t2, t1. The anchor index follows t1 up to 5
  // and the other selected item, t3, drops to 3. AlignTop below proves it: t3 takes the 777 set on
  // t1.
  EXPECT_EQ(m.RaiseItem(3), 5);
  EXPECT_EQ(m.Item(5)->GetDef(), t1);
  EXPECT_EQ(Selection(), (Indices{5, 3}));
  t1->SetTop(777);
  m.AlignTop();
  EXPECT_EQ(t3->GetVDef().Y, 777);

  // Raising a list changes the editor's order only; the anchor is found again.
  PageContents &again = Model();
  const std::vector<PageItemDef *> pageBefore = pageOrder();
  const std::vector<PageItemDef *> before = modelOrder(again);
  again.Select(3);
  again.Select(4);
  // Indices mean places before the call. Items 0 to 2 stay, then old 4 goes to the top and old 3
  // above it, leaving old 5 lowest at index 3. The second 4 is ignored, or old 4 would finish on
  // top, and so is 9, which is out of range.
  again.RaiseItems({0, 1, 2, 4, 3, 4, 9});
  EXPECT_EQ(pageOrder(), pageBefore);
  EXPECT_EQ(modelOrder(again), (std::vector<PageItemDef *>{before[0], before[1], before[2], before[5], before[4], before[3]}));
  EXPECT_EQ(Selection(), (Indices{5, 4}));
  // Without a primary item there is no anchor afterwards.
  again.ClearSelection();
  // Raising with no selection must not leave an anchor index behind. If one remained, the Select
  // that follows would not make item 2 the anchor.
  again.RaiseItems({3});
  again.Select(2);
  EXPECT_EQ(Selection(), (Indices{2}));
}

// Copies three items, then pastes three times. Whether the copies move is decided once per paste,
// by the first stored item alone, and then applies to all of them, which keeps their places
// relative to each other.
TEST_F(ModelTest, PasteOverTheSourceMovesTheCopiesAndPastingAgainStacksThemExactly) {
  PutItem(*page, kItemText, 1000, 2000);
  PutItem(*page, kItemLED, 5000, 6000);
  PutItem(*page, kItemNumeric, 9000, 10000);
  PageContents &m = Model();
  m.Select(0), m.Select(1), m.Select(2);
  mainForm.calls.clear();
  m.Copy();
  EXPECT_EQ(mainForm.calls, Log{"paste on"});
  EXPECT_TRUE(TheItemPasteBuffer()->HasItems());

  const int changes = project.changes;
  mainForm.calls.clear();
  EXPECT_TRUE(m.Paste());
  // Paste clears the old selection first, which gives "edit off", and then selects the copies one
  // by one, which gives one "edit on" each.
  EXPECT_EQ(mainForm.calls, (Log{"edit off", "edit on", "edit on", "edit on"}));
  ASSERT_EQ(page->ItemCount(), 6);
  // Each inserted item counts as one change of the project, so three copies add three.
  EXPECT_EQ(project.changes, changes + 3);
  EXPECT_EQ(Selection(), (Indices{3, 4, 5}));
  const int32_t expected[][2] = {{4000, 5000}, {8000, 9000}, {12000, 13000}};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m.Item(3 + i)->GetDef(), page->Item(3 + i));
    EXPECT_EQ(page->Item(3 + i)->GetPage(), page.get());
    EXPECT_EQ(page->Item(3 + i)->GetVDef().X, expected[i][0]);
    EXPECT_EQ(page->Item(3 + i)->GetVDef().Y, expected[i][1]);
  }
  // The source is unchanged, so the same offset applies again.
  EXPECT_TRUE(m.Paste());
  ASSERT_EQ(page->ItemCount(), 9);
  for (int32_t i = 0; i < 3; ++i) {
    // The first stored item still sits on its source at (1000, 2000), so it moves to (4000, 5000)
    // again. That place is not tested for being taken, so the new copies lie exactly over the
    // earlier ones as separate definitions.
    EXPECT_EQ(page->Item(6 + i)->GetVDef().X, page->Item(3 + i)->GetVDef().X);
    EXPECT_EQ(page->Item(6 + i)->GetVDef().Y, page->Item(3 + i)->GetVDef().Y);
    EXPECT_NE(page->Item(6 + i), page->Item(3 + i));
  }
  // Away from the source, copies keep their stored places.
  page->Item(0)->SetLeft(1);
  EXPECT_TRUE(m.Paste());
  // With its source now at x 1, the first stored item meets no item at (1000, 2000), so no offset
  // is added.
  EXPECT_EQ(page->Item(9)->GetVDef().X, 1000);
  EXPECT_EQ(page->Item(9)->GetVDef().Y, 2000);
}

TEST_F(ModelTest, APastedGroupBoxStandsLastInThePageButLowInTheEditor) {
  PutItem(*page, kItemGroupBox, 100, 100);
  PutItem(*page, kItemText, 0, 0);
  PageContents &m = Model();
  m.Select(0);
  m.Copy();
  EXPECT_TRUE(m.Paste());
  // AddItem put it above the group box; the page appends whatever the index.
  EXPECT_EQ(Selection(), (Indices{1}));
  // The same item has index 1 in the model and 2 in the page. Code that goes from one to the other
  // must look the definition up and not reuse the index.
  EXPECT_EQ(m.Item(1)->GetDef(), page->Item(2));
  EXPECT_EQ(page->Item(2)->GetVDef().Kind, kItemGroupBox);
  EXPECT_EQ(page->Item(2)->GetVDef().X, 3100);
}

TEST_F(ModelTest, TheBufferKeepsItsOwnCopies) {
  PageItemDef *a = PutItem(*page, kItemText, 1000, 1000);
  PutItem(*page, kItemLink, 20000, 1000);
  PageContents &m = Model();
  m.Select(0), m.Select(1);
  m.Copy();
  // Changing and deleting the items after the copy changes nothing pasted.
  std::snprintf(static_cast<TextItemDef *>(a)->GetVDef().Text, vPageItemDef::kTextSize, "Changed");
  a->SetLeft(50000);
  m.Deselect(1);
  // Link 1 was deselected just before, so only the text leaves the page. The link remains as page
  // item 0, and the pasted pairs follow it at 1, 2 and 3, 4.
  EXPECT_TRUE(m.DeleteSelected());
  ASSERT_EQ(page->ItemCount(), 1);
  EXPECT_TRUE(m.Paste());
  EXPECT_TRUE(m.Paste());
  ASSERT_EQ(page->ItemCount(), 5);
  // The second paste lands on the first one's copy of the text: moved.
  for (int32_t i : {1, 3}) {
    // The first paste finds no item at (1000, 1000), since the source is gone, and keeps that
    // place. The link copy then falls exactly on the remaining link, but only the first item is
    // compared, so it does not move either. The second paste meets the first text copy and shifts
    // to 4000.
    const auto &text = static_cast<const vTextItemDef &>(page->Item(i)->GetVDef());
    EXPECT_STREQ(text.Text, "Hello");
    EXPECT_EQ(text.X, i == 1 ? 1000 : 4000);
    EXPECT_EQ(page->Item(i + 1)->GetVDef().Kind, kItemLink);
  }
  std::vector<PageItemDef *> held;
  TheItemPasteBuffer()->GetItems(held);
  ASSERT_EQ(held.size(), 2u);
  // The stored clones belong to no page. A pasted item gets its page only when it is inserted.
  EXPECT_EQ(held[0]->GetPage(), nullptr);
  EXPECT_EQ(held[0]->GetVDef().Kind, kItemText);
  EXPECT_EQ(held[1]->GetVDef().Kind, kItemLink);
}

// Covers the empty cases of the clipboard: nothing selected, an empty buffer, and no buffer at
// all.
TEST_F(ModelTest, NothingSelectedEmptiesTheBufferAndPasteThenOnlyClearsTheSelection) {
  PutItem(*page, kItemText, 0, 0);
  PutItem(*page, kItemText, 0, 0);
  PageContents &m = Model();
  m.Select(0);
  m.Copy();
  m.ClearSelection();
  mainForm.calls.clear();
  m.Copy();
  // An empty copy reports no paste command at all, although it has just emptied the buffer.
  EXPECT_TRUE(mainForm.calls.empty());
  EXPECT_FALSE(TheItemPasteBuffer()->HasItems());
  m.Select(1);
  EXPECT_FALSE(m.Paste());
  // Paste clears the selection before it finds the buffer empty, so even a paste that answers
  // false loses the selection of item 1.
  EXPECT_TRUE(Selection().empty());
  EXPECT_EQ(page->ItemCount(), 2);

  // Cut with nothing selected answers false and empties the buffer too.
  m.Select(0);
  m.Copy();
  m.ClearSelection();
  // Cut copies first, and with nothing selected that copy empties the buffer. The false comes from
  // DeleteSelected, which has nothing to remove.
  EXPECT_FALSE(m.Cut());
  EXPECT_FALSE(TheItemPasteBuffer()->HasItems());
  EXPECT_FALSE(m.DeleteSelected());
  EXPECT_EQ(page->ItemCount(), 2);

  // A new buffer is empty; the main window's question follows the holder.
  m.Select(0);
  m.Copy();
  EXPECT_TRUE(ItemPasteBufferState().HoldsItems());
  CreateItemPasteBuffer();
  EXPECT_FALSE(TheItemPasteBuffer()->HasItems());
  EXPECT_FALSE(ItemPasteBufferState().HoldsItems());
  // The holder itself may be null. HoldsItems must answer false then, and Copy and Paste must get
  // by without a buffer.
  TheItemPasteBuffer() = RefHolder<ItemPasteBuffer>();
  EXPECT_FALSE(ItemPasteBufferState().HoldsItems());
  m.Copy(); // no buffer: nothing to keep them in
  EXPECT_FALSE(m.Paste());
}

TEST_F(ModelTest, DeleteRemovesTheSelectedFromThePageAndTheirWrappers) {
  std::vector<PageItemDef *> defs;
  for (int32_t i = 0; i < 5; ++i)
    defs.push_back(PutItem(*page, kItemText, 1000 * i, 0));
  PageContents &m = Model();
  m.Select(3), m.Select(0), m.Select(4);
  m.Copy();
  const int changes = project.changes;
  mainForm.calls.clear();
  EXPECT_TRUE(m.Cut());
  // The order shows that Cut fills the buffer before it deletes. The other way round there would
  // be no selection left to copy.
  EXPECT_EQ(mainForm.calls, (Log{"paste on", "edit off"}));
  EXPECT_EQ(project.changes, changes + 3);
  ASSERT_EQ(page->ItemCount(), 2);
  ASSERT_EQ(m.Count(), 2);
  EXPECT_EQ(page->Item(0), defs[1]);
  EXPECT_EQ(page->Item(1), defs[2]);
  EXPECT_EQ(m.Item(0)->GetDef(), defs[1]);
  EXPECT_EQ(m.Item(1)->GetDef(), defs[2]);
  EXPECT_TRUE(Selection().empty());
  // The buffer's clones outlive the deleted items (clean under ASan).
  EXPECT_TRUE(m.Paste());
  ASSERT_EQ(page->ItemCount(), 5);
  // The copies come back in selection order, the anchor first: the items from x 3000, 0 and 4000.
  // The page now holds only those at 1000 and 2000, so the first copy meets nothing and no offset
  // applies.
  EXPECT_EQ(page->Item(2)->GetVDef().X, 3000);
  EXPECT_EQ(page->Item(3)->GetVDef().X, 0);
  EXPECT_EQ(page->Item(4)->GetVDef().X, 4000);
}

/// One alignment case: items as (x, y, width, height), the selection in
/// order (the first is the anchor), the operation, and the places after.
struct AlignCase {
  const char *name;
  std::vector<std::array<int32_t, 4>> items;
  Indices select;
  // A pointer to a virtual member of the interface, so the call through it reaches the model's own
  // implementation.
  void (PageContents::*op)();
  // One entry per item, including the unselected ones and the anchor, so an operation that moves
  // too much fails as well.
  std::vector<std::array<int32_t, 4>> after;
};

TEST_F(ModelTest, AlignmentAndSizingFollowTheAnchor) {
  using R = std::array<int32_t, 4>;
  // The odd sizes of b, 21 and 31, are chosen to show the integer halves: 21 / 2 is 10 and 31 / 2
  // is 15.
  const R a{100, 200, 50, 40}, b{300, 500, 21, 31}, c{0, 0, 10, 11};
  // Bottom: a ends at 240, so b goes to 240 - 31 = 209. Centre: 220 - 15 = 205. Distribution sorts
  // by position, not by selection: items at 0, 40 and 100 span 110, less 30 of width leaves 80, so
  // each gap is 40 and the middle one goes to 50. With overlaps the gaps are negative: (95 - 150)
  // / 2 is -27, which puts the second at 50 - 27 = 23 and the third at 23 + 50 - 27 = 46. The
  // remainder of the division thus shifts the last item, here from 45.
  const AlignCase cases[] = {
      {"top", {a, b, c}, {0, 1, 2}, &PageContents::AlignTop, {a, {300, 200, 21, 31}, {0, 200, 10, 11}}},
      {"left", {a, b}, {1, 0}, &PageContents::AlignLeft, {{300, 200, 50, 40}, b}},
      {"bottom", {a, b}, {0, 1}, &PageContents::AlignBottom, {a, {300, 209, 21, 31}}},
      {"right", {a, b}, {0, 1}, &PageContents::AlignRight, {a, {129, 500, 21, 31}}},
      {"same height", {a, b}, {0, 1}, &PageContents::SameHeight, {a, {300, 500, 21, 40}}},
      {"same width", {a, b}, {1, 0}, &PageContents::SameWidth, {{100, 200, 21, 40}, b}},
      {"top needs two", {a, b}, {1}, &PageContents::AlignTop, {a, b}},
      {"right needs two", {a, b}, {1}, &PageContents::AlignRight, {a, b}},
      {"same width needs an anchor", {a, b}, {}, &PageContents::SameWidth, {a, b}},
      // Centres: anchor centre 200 + 40 / 2; integer halves.
      {"centre horizontally", {a, b}, {0, 1}, &PageContents::AlignCenterHorizontally, {a, {300, 205, 21, 31}}},
      {"centre vertically", {a, b}, {0, 1}, &PageContents::AlignCenterVertically, {a, {115, 500, 21, 31}}},
      {"centre, the anchor alone", {b, a}, {0}, &PageContents::AlignCenterHorizontally, {b, a}},
      {"centre, an odd anchor", {b, a}, {0, 1}, &PageContents::AlignCenterVertically, {b, {285, 200, 50, 40}}},
      {"centre needs an anchor", {a, b}, {}, &PageContents::AlignCenterVertically, {a, b}},
      {"distribute", {{0, 0, 10, 10}, {100, 0, 10, 10}, {40, 0, 10, 10}}, {0, 1, 2},
       &PageContents::DistributeHorizontally, {{0, 0, 10, 10}, {100, 0, 10, 10}, {50, 0, 10, 10}}},
      {"distribute, overlaps", {{0, 0, 10, 50}, {0, 20, 10, 50}, {0, 45, 10, 50}}, {0, 1, 2},
       &PageContents::DistributeVertically, {{0, 0, 10, 50}, {0, 23, 10, 50}, {0, 46, 10, 50}}},
      // total -51 over two gaps is -25 (toward zero), not -26.
      {"distribute, toward zero", {{0, 0, 60, 1}, {19, 0, 10, 1}, {9, 0, 10, 1}}, {2, 0, 1},
       &PageContents::DistributeHorizontally, {{0, 0, 60, 1}, {20, 0, 10, 1}, {35, 0, 10, 1}}},
      {"distribute one", {a, b}, {1}, &PageContents::DistributeHorizontally, {a, b}},
  };
  for (const AlignCase &k : cases) {
    page = CreatePageDef(&project, "P");
    for (const R &r : k.items)
      PutItem(*page, kItemText, r[0], r[1], r[2], r[3]);
    PageContents &m = Model();
    for (int32_t i = 0; i < m.Count(); ++i) { // the fake texts have sizes of their own
      // Must come after Model(): building each graphic writes its own size back to the item and
      // would overwrite widths and heights set earlier.
      m.Item(i)->GetDef()->SetWidth(k.items[i][2]);
      m.Item(i)->GetDef()->SetHeight(k.items[i][3]);
    }
    for (int32_t i : k.select)
      m.Select(i);
    // Taken after the page is filled and the sizes are set, so that only the operation itself is
    // measured.
    const int changes = project.changes;
    (m.*k.op)();
    for (size_t i = 0; i < k.items.size(); ++i) {
      const vPageItemDef &v = V(static_cast<int32_t>(i));
      EXPECT_EQ((R{v.X, v.Y, v.Width, v.Height}), k.after[i]) << k.name << " item " << i;
    }
    EXPECT_EQ(project.changes, changes) << k.name; // the editor page reports
  }
}

/// What one kind gets, decorated and plain: the graphics calls and the size
/// written back (logical units, at scale 1).
struct KindCase {
  // Together with plain this identifies the case. Each kind from 1 to 22 has one row of each form.
  int32_t kind;
  bool plain;
  Log calls;
  int32_t width;
  int32_t height;
  // What the built graphic answers from GetKind. It names the sort of graphic, not the item's
  // kind, so many item kinds share 13.
  int32_t reported;
};

std::string CaseName(const KindCase &c) {
  return std::string(PageItemKindName(c.kind)) + (c.plain ? " plain" : " decorated");
}

class GraphicByKind : public ModelTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(GraphicByKind, MatchesTheTable) {
  const KindCase &c = GetParam();
  // The item starts at 30000 by 20000. Where the table expects another size, it can only have come
  // from the graphic through the write-back.
  RefHolder<PageItemDef> item = MakeItem(page.get(), c.kind, 1000, 2000, 30000, 20000, c.plain);
  page->InsertItem(item, -1);
  PageContents &m = Model();
  // Compares the whole log, so an extra graphics call or a different order fails too.
  EXPECT_EQ(graphics.calls, c.calls);
  for (GrItemParent *parent : graphics.parents)
    EXPECT_NE(dynamic_cast<PageGrItem *>(parent), nullptr); // the wrapper itself
  EXPECT_EQ(item->GetVDef().Width, c.width);
  EXPECT_EQ(item->GetVDef().Height, c.height);
  EXPECT_EQ(item->GetVDef().X, 1000);
  EXPECT_EQ(item->GetVDef().Y, 2000);
  ASSERT_NE(m.Item(0)->GetGrItem(), nullptr);
  EXPECT_EQ(m.Item(0)->GetGrItem()->GetKind(), c.reported);
  GrRect r;
  m.Item(0)->GetRect(r);
  // The rectangle starts at the item's place plus the origin, 1000 + 7 and 2000 + 11, and extends
  // by the graphic's size, which needs no conversion at scale 1.
  EXPECT_EQ(r, (GrRect{1007, 2011, 1007 + c.width, 2011 + c.height}));
}

std::vector<KindCase> KindCases() {
  const std::string white = "ffffff", black = "000000", near = "fefefe";
  // Builds the line the recording graphics log for a picture. The argument order is that of the
  // log: picture number, size, caption, caption place, colour, the T and G values and the reported
  // kind.
  auto pic = [](int id, int w, int h, const std::string &cap, int x, int y, const std::string &col, int t, int g,
                int k) {
    return "image " + std::to_string(id) + " " + std::to_string(w) + "x" + std::to_string(h) + " '" + cap + "' " +
           std::to_string(x) + "," + std::to_string(y) + " " + col + " T" + std::to_string(t) + " G" +
           std::to_string(g) + " k" + std::to_string(k);
  };
  const std::string text = "text 'Times New Roman' 010203 'Hello' 14 B1 H1";
  const std::string place = pic(1476, 24425, 24425, "", 1000, 2500, white, 0, 0, 13);
  std::vector<KindCase> cases;
  // Both forms run through the same table. The six kinds before the branch expect identical
  // results, which shows that the plain setting has no effect on them.
  for (bool plain : {false, true}) {
    auto add = [&](int32_t kind, Log calls, int32_t w, int32_t h, int32_t k) {
      cases.push_back({kind, plain, std::move(calls), w, h, k});
    };
    // Kinds without a point look the same either way.
    add(kItemText, {text}, 7500, 4000, kGrKindText);
    add(kItemLink, {"link 'Go' 30000"}, 30000, 3000, kGrKindLink);
    add(kItemGraph, {pic(1473, 30000, 20000, "Trend", 1000, 2500, near, 0, 1, 10)}, 30000, 20000, 10);
    add(kItemImage, {place}, 24425, 24425, 13);
    add(kItemGroupBox, {"group 30000x20000 'Zone'"}, 30000, 20000, kGrKindGroupBox);
    add(kItemCustomDigital, {place}, 24425, 24425, 13);
    // A plain numeric or dynamic text is a bare text graphic, sized by its text: eight characters
    // at the fake's 1500 units each make 12000. The other point kinds stay pictures, here without
    // the label.
    if (plain) {
      add(kItemNumeric, {"text 'Times New Roman' 0a141e '##.#degF' 12 B1 H1"}, 12000, 4000, kGrKindText);
      add(kItemBarGraph, {pic(240, 3929, 19000, "", 0, 0, white, 1, 0, 13)}, 3929, 19000, 13);
      add(kItemLED, {pic(241, 6100, 3600, "", 0, 0, white, 1, 0, 13)}, 6100, 3600, 13);
      add(kItemGauge, {pic(245, 22000, 19387, "", 25, 14, black, 1, 0, 13)}, 22000, 19387, 13);
      add(kItemHBarGraph, {pic(252, 20425, 3929, "", 0, 0, white, 1, 0, 13)}, 20425, 3929, 13);
      add(kItemOnOffSwitch, {pic(259, 8500, 3500, "", 0, 0, white, 1, 0, 13)}, 8500, 3500, 13);
      add(kItemValve, {pic(261, 6000, 8500, "", 0, 0, white, 1, 0, 13)}, 6000, 8500, 13);
      add(kItemSpinner, {pic(263, 10000, 10000, "", 0, 0, white, 0, 0, 13)}, 10000, 10000, 13);
      add(kItemFan, {pic(265, 8000, 8000, "", 0, 0, white, 0, 0, 13)}, 8000, 8000, 13);
      add(kItemHeat, {pic(267, 7000, 8000, "", 0, 0, white, 1, 0, 13)}, 7000, 8000, 13);
      add(kItemCool, {pic(269, 8500, 8500, "", 0, 0, white, 1, 0, 13)}, 8500, 8500, 13);
      add(kItemAlarm, {pic(271, 20000, 14500, "High temp", 1200, 7000, white, 0, 0, 13)}, 20000, 14500, 13);
      add(kItemPump, {pic(1467, 7000, 8500, "", 0, 0, white, 1, 0, 13)}, 7000, 8500, 13);
      add(kItemVerticalValve, {pic(1468, 8500, 6000, "", 0, 0, white, 1, 0, 13)}, 8500, 6000, 13);
      add(kItemDnyText, {"text 'Times New Roman' 000000 '__text__' 12 B0 H0"}, 12000, 4000, kGrKindText);
      add(kItemSmallGraph, {pic(1475, 30000, 20000, "", 1000, 2500, near, 0, 1, 15)}, 30000, 20000, 15);
    } else {
      // The label enlarges some pictures, such as the bar graph from 3929 by 19000 to 15929 by
      // 24425. The switch, valves, spinner, fan, heat, cool and pump keep their plain size and
      // only gain the caption.
      add(kItemNumeric, {pic(250, 24425, 8000, "Lbl", 1000, 2500, white, 0, 0, 13)}, 24425, 8000, 13);
      add(kItemBarGraph, {pic(248, 15929, 24425, "Lbl", 1000, 2500, white, 0, 0, 13)}, 15929, 24425, 13);
      add(kItemLED, {pic(249, 24425, 4300, "Lbl", 1000, 3000, white, 0, 0, 13)}, 24425, 4300, 13);
      add(kItemGauge, {pic(239, 24425, 24425, "Lbl", 1000, 2500, white, 0, 0, 13)}, 24425, 24425, 13);
      add(kItemHBarGraph, {pic(251, 24425, 15929, "Lbl", 1000, 2500, white, 0, 0, 13)}, 24425, 15929, 13);
      add(kItemOnOffSwitch, {pic(258, 8500, 3500, "Lbl", 1000, 6400, black, 1, 0, 13)}, 8500, 3500, 13);
      add(kItemValve, {pic(260, 6000, 8500, "Lbl", 0, 11000, black, 1, 0, 13)}, 6000, 8500, 13);
      add(kItemSpinner, {pic(262, 10000, 10000, "Lbl", 1000, 4500, black, 0, 0, 13)}, 10000, 10000, 13);
      add(kItemFan, {pic(264, 8000, 8000, "Lbl", 1000, 11000, black, 0, 0, 13)}, 8000, 8000, 13);
      add(kItemHeat, {pic(266, 7000, 8000, "Lbl", 1000, 11000, black, 1, 0, 13)}, 7000, 8000, 13);
      add(kItemCool, {pic(268, 8500, 8500, "Lbl", 1000, 11000, black, 1, 0, 13)}, 8500, 8500, 13);
      // The label, a line holding only a space and the alarm's own text make one caption. The
      // plain form has just the alarm's text.
      add(kItemAlarm, {pic(270, 22000, 17000, "Lbl \r\n \r\nHigh temp", 1200, 4000, white, 0, 0, 13)}, 22000, 17000,
          13);
      add(kItemPump, {pic(1467, 7000, 8500, "Lbl", 1000, 11000, black, 1, 0, 13)}, 7000, 8500, 13);
      add(kItemVerticalValve, {pic(1468, 8500, 6000, "Lbl", 1000, 8400, black, 1, 0, 13)}, 8500, 6000, 13);
      // The longest text is 12000 wide: the picture keeps its least width.
      add(kItemDnyText,
          {"text 'Times New Roman' 000000 '__text__' 12 B0 H0", pic(1477, 24425, 7500, "Lbl", 1000, 2500, white, 0, 0, 13)},
          24425, 7500, 13);
      add(kItemSmallGraph, {pic(1474, 30000, 20000, "Lbl", 1000, 2500, near, 0, 1, 15)}, 30000, 20000, 15);
    }
  }
  return cases;
}

// Each row becomes its own test. Google Test needs unique names made of letters, digits and
// underscores, so the form is part of the name and the spaces in it are replaced.
INSTANTIATE_TEST_SUITE_P(Kinds, GraphicByKind, ::testing::ValuesIn(KindCases()),
                         [](const ::testing::TestParamInfo<KindCase> &info) {
                           std::string name = CaseName(info.param);
                           for (char &ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch)))
                               ch = '_';
                           return name;
                         });

TEST_F(ModelTest, GraphicsOfTextsImagesAndOddKinds) {
  // A blank text is framed; a dynamic text shows its longest entry and grows
  // its picture around it.
  PageItemDef *blank = PutItem(*page, kItemText, 0, 0);
  // A text of only spaces, commas, tabs and line breaks counts as blank, so the comma is treated
  // like white space here.
  std::snprintf(static_cast<TextItemDef *>(blank)->GetVDef().Text, vPageItemDef::kTextSize, " ,\t\r\n");
  RefHolder<PageItemDef> dny = MakeItem(page.get(), kItemDnyText, 0, 0);
  auto &d = static_cast<DnyTextItemDef &>(*dny).GetVDef();
  // One entry per line, a state number and its text after a comma. "Running fast" and "Stopped
  // hard" both have 12 characters and the first of them is used, without its number.
  std::snprintf(d.StateTexts, sizeof d.StateTexts, "0,Off\r\n1,Running fast\r\n2,Stopped hard\r\n3,On");
  d.FontSize = 16;
  d.Bold = 1;
  d.Red = 255;
  page->InsertItem(dny, -1);
  // An image and a custom digital item whose named images the project holds.
  RefHolder<ProjectMgr> saved = theProjectMgr;
  theProjectMgr.reset(CreateProjectMgr());
  theProjectMgr->SetBlob("pic.png", pagefixtures::TextBlob("picture bytes"));
  theProjectMgr->SetBlob("on.png", pagefixtures::TextBlob("on bytes"));
  PutItem(*page, kItemImage, 0, 0, 25000, 15000);
  PutItem(*page, kItemCustomDigital, 0, 0, 9000, 8000);
  // A kind outside 1 to 22.
  PageItemDef *odd = PutItem(*page, kItemText, 400, 500);
  // Kind is overwritten on a finished text item, before the model is built, so the wrapper has to
  // cope with a kind for which no graphic exists.
  odd->GetVDef().Kind = 23;

  PageContents &m = Model();
  // The calls stand in page order because each graphic is built as its item is added, whatever
  // place the item then takes in the model. The two file pictures use the items' stored sizes, not
  // a fixed one.
  EXPECT_EQ(graphics.calls,
            (Log{"text 'Times New Roman' 010203 ' ,\t\r\n' 14 B1 H0",
                 "text 'Times New Roman' ff0000 'Running fast' 16 B1 H0",
                 "image 1477 24425x7500 'Lbl' 1000,2500 ffffff T0 G0 k13", "file 25000x15000 A1 L1",
                 "file 9000x8000 A1 L0"}));
  // The pictures draw copies of the project's bytes, which may go away.
  ASSERT_EQ(graphics.fileBytes.size(), 2u);
  EXPECT_NE(graphics.fileBytes[0], theProjectMgr->GetBlob("pic.png"));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(graphics.fileBytes[0]->Data()), graphics.fileBytes[0]->Size()),
            "picture bytes");
  theProjectMgr = saved;

  PageGrItem *none = m.Item(4);
  ASSERT_EQ(none->GetDef(), odd);
  EXPECT_EQ(none->GetGrItem(), nullptr);
  graphics.draws.clear();
  // Null arguments are fine for this wrapper: without a graphic, neither call has anything to pass
  // them to.
  none->Draw(nullptr);
  none->Erase(nullptr, nullptr);
  EXPECT_TRUE(graphics.draws.empty());
  GrRect r;
  none->GetRect(r);
  // Left equals right and top equals bottom: the rectangle shrinks to the device position, 400 + 7
  // and 500 + 11.
  EXPECT_EQ(r, (GrRect{407, 511, 407, 511}));
  EXPECT_EQ(odd->GetVDef().Width, 30000); // left as stored
  EXPECT_STREQ(none->GetText(), "");
}

TEST_F(ModelTest, DynamicTextsOfLongEntriesGrowTheirPicture) {
  RefHolder<PageItemDef> dny = MakeItem(page.get(), kItemDnyText, 0, 0);
  auto &d = static_cast<DnyTextItemDef &>(*dny).GetVDef();
  std::snprintf(d.StateTexts, sizeof d.StateTexts, "0,Twenty characters!\r\n1,Twenty characters?\r\n");
  page->InsertItem(dny, -1);
  Model();
  EXPECT_EQ(graphics.captions[0], "Twenty characters!"); // the first of equally long ones
  // 18 characters at 1500 units are 27000, and the picture is 2000 wider than its text: 29000.
  // That exceeds the least width of 24425, which the 12 character text of the test before did not
  // reach.
  EXPECT_EQ(graphics.calls[1], "image 1477 29000x7500 'Lbl' 1000,2500 ffffff T0 G0 k13");
  EXPECT_EQ(dny->GetVDef().Width, 29000);
}

// At a scale of 0.37, sizes go through whole pixels and back while positions are left alone. The
// test separates the one rounding loss that is expected from drift that would grow with each
// rebuild.
TEST_F(ModelTest, AtAThirdOfTheScaleSizesDriftByTheConversionAndNothingElseDoes) {
  FakeTools small(37000, 5, 9);
  PageItemDef *numeric = PutItem(*page, kItemNumeric, 12345, 6789);
  PageItemDef *box = PutItem(*page, kItemGroupBox, 1000, 1000, 30001, 20001);
  model.reset(CreatePageContents(page.get(), &small, &graphics));
  // Scaled 9037 pixels, unscaled 24424: one unit lost, and no more on rebuilding.
  EXPECT_EQ(graphics.calls[0], "image 250 24425x8000 'Lbl' 370,925 ffffff T0 G0 k13");
  EXPECT_EQ(numeric->GetVDef().Width, 24424);
  EXPECT_EQ(numeric->GetVDef().Height, 8000);
  EXPECT_EQ(graphics.calls[1], "group 11100x7400 'Zone'");
  EXPECT_EQ(box->GetVDef().Width, 30000);
  EXPECT_EQ(box->GetVDef().Height, 20000);
  // Three rebuilds show that the loss happens once: 24424 units are 9036.88 pixels, rounded to
  // 9037 again, and that converts back to 24424.
  for (int i = 0; i < 3; ++i) {
    model->Item(0)->Rebuild();
    model->Item(1)->Rebuild();
  }
  EXPECT_EQ(numeric->GetVDef().Width, 24424);
  EXPECT_EQ(box->GetVDef().Width, 30000);
  // Positions stay as stored; a device point goes to the nearest logical one
  // and back to itself.
  EXPECT_EQ(numeric->GetVDef().X, 12345);
  EXPECT_EQ(numeric->GetVDef().Y, 6789);
  // The numeric item comes first in the page but is index 1 here, since the group box went below
  // it. The graphics calls above are still in page order.
  PageGrItem *w = model->Item(1);
  EXPECT_EQ(w->GetX(), 5 + 4568);
  EXPECT_EQ(w->GetY(), 9 + 2512);
  w->MoveTo(w->GetX() + 100, w->GetY() - 3);
  // The device x less the origin is 4668, and 4668 / 0.37 is 12616.2, hence 12616. Back again,
  // 12616 * 0.37 is 4667.92, which rounds to 4668, so an item does not creep when it is dropped
  // where it already is.
  EXPECT_EQ(numeric->GetVDef().X, 12616);
  EXPECT_EQ(numeric->GetVDef().Y, 6781);
  EXPECT_EQ(w->GetX(), 5 + 4668);
  EXPECT_EQ(w->GetY(), 9 + 2509);
  // Alignment works on logical units: exact at any scale.
  model->Select(1);
  model->Select(0);
  model->AlignRight();
  // The numeric item is the anchor, with its right edge at 12616 + 24424 = 37040. The box, 30000
  // wide, therefore starts at 7040, with no pixel rounding in between.
  EXPECT_EQ(box->GetVDef().X, 12616 + 24424 - 30000);
}

TEST_F(ModelTest, InformationTexts) {
  project.AddBlock("CTL", "COMM1", 3, "AV1");
  PageItemDef *point = PutItem(*page, kItemNumeric, 0, 0);
  static_cast<PointItemDef *>(point)->GetPointRef().Set("CTL", "COMM1", "3", "AV1");
  PageItemDef *unbound = PutItem(*page, kItemLED, 0, 0);
  PutItem(*page, kItemLink, 0, 0);
  PutItem(*page, kItemImage, 0, 0);
  PageItemDef *graph = PutItem(*page, kItemGraph, 0, 0);
  // A reference into the live definition. The curves changed through it later show up in GetText
  // without the model being built again.
  auto &curves = static_cast<GraphItemDef *>(graph)->GetVDef().Curves;
  for (int i = 0; i < 2; ++i) {
    curves.emplace_back();
    std::snprintf(curves.back().PointPath.point, PointPath::kNameSize, "T%d", i);
  }
  PutItem(*page, kItemText, 0, 0);
  PutItem(*page, kItemGroupBox, 0, 0);
  PageContents &m = Model();
  // Searches by definition because the image and the group box do not have their page index in the
  // model. The result is copied into a string at once, since the next GetText may overwrite the
  // shared buffer.
  auto textOf = [&](const PageItemDef *def) -> std::string {
    for (int32_t i = 0; i < m.Count(); ++i)
      if (m.Item(i)->GetDef() == def)
        return m.Item(i)->GetText();
    return "?";
  };
  EXPECT_EQ(textOf(point), "CTL.COMM1.3.AV1");
  EXPECT_EQ(textOf(unbound), "N/A");
  EXPECT_EQ(textOf(page->Item(2)), "P2");
  EXPECT_EQ(textOf(page->Item(3)), "/pictures/pic.png");
  EXPECT_EQ(textOf(graph), "T0, T1, ");
  EXPECT_EQ(textOf(page->Item(5)), "");
  EXPECT_EQ(textOf(page->Item(6)), "");
  // The block deleted.
  project.blocks.clear();
  // The block is looked up on each call, so a point that resolved a moment ago turns to "N/A"
  // without a rebuild.
  EXPECT_EQ(textOf(point), "N/A");
  // However many curves, the text stays within its buffer.
  curves.clear();
  for (int i = 0; i < 200; ++i) {
    curves.emplace_back();
    std::snprintf(curves.back().PointPath.point, PointPath::kNameSize, "CURVE%03d", i);
  }
  const std::string many = textOf(graph);
  // 200 curves at 10 characters each would need 2000. The text is cut at 255 characters, in the
  // middle of a name: 25 whole entries and 5 characters of the next.
  EXPECT_EQ(many.size(), 255u);
  EXPECT_EQ(many.substr(0, 20), "CURVE000, CURVE001, ");
}

TEST_F(ModelTest, TheModelReleasesItsGraphicsAndNeverTheDefinitions) {
  for (int32_t kind = 1; kind <= 22; ++kind)
    PutItem(*page, kind, 0, 0);
  const int before = FakeGraphic::live;
  Model();
  EXPECT_EQ(model->Count(), 22);
  // One graphic per item, although a decorated dynamic text makes two: the text that was only
  // measured must already be gone. Rebuild below has to release the old graphic as well, or the
  // count would rise to 23.
  EXPECT_EQ(FakeGraphic::live, before + 22);
  model->Item(3)->Rebuild();
  EXPECT_EQ(FakeGraphic::live, before + 22);
  // Destroying the model brings the count back to where it was, while the page still holds its 22
  // items in their original order.
  model.reset();
  EXPECT_EQ(FakeGraphic::live, before);
  ASSERT_EQ(page->ItemCount(), 22);
  for (int32_t i = 0; i < 22; ++i)
    EXPECT_EQ(page->Item(i)->GetVDef().Kind, i + 1); // still alive (ASan would tell)
}

TEST(ItemPasteBuffer, KeepsClonesInOrderAndSkipsWhatCannotBeCloned) {
  ClipboardGuard guard;
  FakeProject project;
  RefHolder<PageDef> page = CreatePageDef(&project, "P");
  RefHolder<PageItemDef> a = MakeItem(page.get(), kItemLED, 1, 2);
  RefHolder<PageItemDef> b = MakeItem(page.get(), kItemText, 3, 4);
  ItemPasteBuffer &buffer = *TheItemPasteBuffer();
  EXPECT_FALSE(buffer.HasItems());
  // The null entry is skipped without leaving a gap, so the two clones end up next to each other
  // in the order given.
  buffer.SetItems({a.get(), nullptr, b.get()});
  // Filled beforehand to show that GetItems replaces the vector's contents. If it appended, the
  // size would be 6 and not 2.
  std::vector<PageItemDef *> held{nullptr, nullptr, nullptr, nullptr};
  buffer.GetItems(held);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_NE(held[0], a.get());
  EXPECT_EQ(held[0]->GetVDef().Kind, kItemLED);
  EXPECT_EQ(held[1]->GetVDef().X, 3);
  std::vector<PageItemDef *> again;
  buffer.GetItems(again);
  // The same pointers come back because GetItems hands out the buffer's own clones. A caller that
  // wants to put them on a page has to clone them again.
  EXPECT_EQ(again, held); // not copied again
  buffer.SetItems({});
  EXPECT_FALSE(buffer.HasItems());
}

} // namespace
