// Tree paths and the tree wrapper, driven through the forms harness on the
// project dialog of the test resources: nodes by path and by id, what the
// user does to the tree, and dragging nodes inside the dialog.
#include "forms/Formintl.h"
#include "forms/FrmTreeType.h"
#include "forms/OpenDialogList.h"
#include "forms/ProjectDialog_test.h"
#include "forms/RecordingForm.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>

#include <climits>

namespace {

// A tree with three images, so image numbers from 3 up wrap round in OperationsById.
const TreeItemDef kStripTree(kTree, 2053, 3);
const ItemDef *const kStripDefs[] = {&kStripTree, nullptr};
const int32_t kNoIcons[] = {0};
// The list holds nothing but a 0, and the wrapper counts no images for this tree.
const TreeItemDef kBareTree(kTree, kNoIcons);
const ItemDef *const kBareDefs[] = {&kBareTree, nullptr};

// Builds a path from the top level down: Path({1, 0}) is the first child of the second top-level
// node. The indices go through push(), so they obey its depth limit.
TreePath Path(std::initializer_list<int32_t> indices) {
  TreePath p;
  for (int32_t i : indices)
    p.push(i);
  return p;
}

TEST(TreePathTest, Operations) {
  // The cases derive new paths from p, and the checks at the end confirm that p still holds 1, 0
  // and 3 after them.
  const TreePath p = Path({1, 0, 3});
  struct Case {
    const char *what;
    TreePath path;
    const char *text;
  };
  const Case cases[] = {
      {"empty", TreePath(), "[ ]"},
      {"three indices", p, "[ 1 0 3 ]"},
      {"parent", p.parent(), "[ 1 0 ]"},
      {"parent of the empty path", TreePath().parent(), "[ ]"},
      {"child", p.child(7), "[ 1 0 3 7 ]"},
      {"next", p.next(), "[ 1 0 4 ]"},
      {"next of the empty path", TreePath().next(), "[ ]"},
      {"suffix 1", p.suffix(1), "[ 0 3 ]"},
      {"suffix of the whole depth", p.suffix(3), "[ ]"},
      {"suffix beyond", p.suffix(9), "[ ]"},
      {"negative indices", Path({-1, -20}), "[ -1 -20 ]"},
  };
  // text() is compared as a whole, including the blank after each index and the single blank of
  // the empty path.
  for (const Case &c : cases)
    EXPECT_STREQ(c.path.text(), c.text) << c.what;
  EXPECT_EQ(p.depth(), 3);
  EXPECT_EQ(p.at(2), 3);
  // An index outside the path reads as 0, the same as a real index 0, so a caller must look at
  // depth() to tell them apart.
  EXPECT_EQ(p.at(3), 0);
  EXPECT_EQ(p.at(-1), 0);
  EXPECT_EQ(p.last(), 3);
  EXPECT_EQ(TreePath().last(), 0);
  TreePath q = p;
  // pop() returns the depth that is left, here 2 of 3, and stays at 0 on an empty path.
  EXPECT_EQ(q.pop(), 2);
  q.clear();
  EXPECT_EQ(q.depth(), 0);
  EXPECT_EQ(q.pop(), 0);
  EXPECT_TRUE(p == Path({1, 0, 3}));
  EXPECT_FALSE(p == Path({1, 0}));
}

// Uses the longest index text, the eleven characters of INT_MIN, at the greatest depth, so a text
// buffer that is too small would show up as a cut string.
TEST(TreePathTest, FullDepthTextIsWhole) {
  TreePath p;
  // The 40 pushes are meant to go past the limit; the surplus ones are dropped without changing
  // the depth.
  for (int i = 0; i < 40; ++i)
    p.push(INT_MIN);
  EXPECT_EQ(p.depth(), TreePath::kMaxDepth);
  // child() of a full path has no room for its index, so the depth stays at the limit.
  EXPECT_EQ(p.child(1).depth(), TreePath::kMaxDepth);
  std::string expected = "[ ";
  for (int i = 0; i < TreePath::kMaxDepth; ++i)
    expected += "-2147483648 ";
  expected += "]";
  EXPECT_EQ(std::string(p.text()), expected);
}

class TreeTest : public ::testing::Test {
protected:
  void TearDown() override {
    // A form left open would still be counted here and could disturb the next test, which is why
    // the test bodies end with f.close().
    EXPECT_EQ(theOpenDialogList.count(), 0);
    // The message is evaluated just when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }
  // Gives null if the item is not wrapped by a FrmTreeType; the tests use the result without
  // checking it.
  static FrmTreeType *Wrapper(Form &f) { return dynamic_cast<FrmTreeType *>(f.intl()->item(kTree)); }
  /// Texts of the children of a node (the top level for null).
  static std::vector<std::string> Texts(QTreeWidget *t, QTreeWidgetItem *under) {
    std::vector<std::string> out;
    const int n = under ? under->childCount() : t->topLevelItemCount();
    for (int i = 0; i < n; ++i)
      out.push_back(ToText((under ? under->child(i) : t->topLevelItem(i))->text(0)));
    return out;
  }
  /// The middle of a node's label in the tree control's coordinates.
  static QPoint At(FrmTreeType *w, const TreePath &path) {
    QTreeWidget *t = w->tree();
    // visualItemRect() answers in viewport coordinates, while the harness is given points of the
    // tree widget itself. The path must lead to a node, and the point holds just as long as the
    // layout does.
    return t->viewport()->mapTo(t, t->visualItemRect(w->nodeof(path)).center());
  }
  /// A point of the tree below every node.
  static QPoint Below(FrmTreeType *w) {
    QTreeWidget *t = w->tree();
    // Five pixels above the viewport's lower edge. This misses the nodes only while they leave
    // room at the bottom, as the three nodes of Fill() do.
    return t->viewport()->mapTo(t, QPoint(5, t->viewport()->height() - 5));
  }
  // Expects an empty tree: index i is then one past the last node, so each insert appends and
  // "Node i" ends up at path [ i ].
  static void Fill(TreeControl *tree, int n) {
    for (int i = 0; i < n; ++i)
      tree->insert(Path({i}), ("Node " + std::to_string(i)).c_str(), 0, 1);
  }

  // Constructed before the form in a test body and destroyed after it, so the harness outlives the
  // forms it drives.
  FormHarness harness;
};

TEST_F(TreeTest, InsertsByPath) {
  RecordingForm f(kProject, kStripDefs);
  // getcontrol() hands out the tree's interface and at the same time binds f as the receiver of
  // the tree's reports.
  auto *tree = dynamic_cast<TreeControl *>(f.getcontrol(kTree, &f));
  ASSERT_NE(tree, nullptr);
  QTreeWidget *t = Wrapper(f)->tree();
  ASSERT_NE(tree->insert(Path({0}), "Controller", 0, 0), nullptr);
  // Image 1 and selected image -1 mark these nodes, so the later check can recognise "Comm 0"
  // after it has been shifted.
  for (int i = 0; i < 4; ++i)
    tree->insert(Path({0, i}), ("Comm " + std::to_string(i)).c_str(), 1, -1);
  struct Case {
    const char *what;
    TreePath path;
    bool made;
    std::vector<std::string> children;
  };
  const Case cases[] = {
      {"before the node that has the path", Path({0, 2}), true,
       {"Comm 0", "Comm 1", "new", "Comm 2", "Comm 3"}},
      {"first child", Path({0, 0}), true, {"new", "Comm 0", "Comm 1", "new", "Comm 2", "Comm 3"}},
      {"no node there: the last child", Path({0, 6}), true,
       {"new", "Comm 0", "Comm 1", "new", "Comm 2", "Comm 3", "new"}},
      {"far beyond: the last child", Path({0, 99}), true,
       {"new", "Comm 0", "Comm 1", "new", "Comm 2", "Comm 3", "new", "new"}},
      {"a parent that does not exist", Path({3, 0}), false,
       {"new", "Comm 0", "Comm 1", "new", "Comm 2", "Comm 3", "new", "new"}},
      {"the empty path", TreePath(), false, {"new", "Comm 0", "Comm 1", "new", "Comm 2", "Comm 3", "new", "new"}},
  };
  // The cases share one tree and build on each other: each expected list is the result of the
  // inserts before it, so a case can't be moved or dropped alone. The two that fail must leave the
  // list as it was.
  for (const Case &c : cases) {
    EXPECT_EQ(tree->insert(c.path, "new", -1, -1) != nullptr, c.made) << c.what;
    EXPECT_EQ(Texts(t, t->topLevelItem(0)), c.children) << c.what;
  }
  // "Comm 0" was made at [ 0 0 ] and now stands at [ 0 1 ], behind a "new" node. Its images moved
  // along with it.
  EXPECT_EQ(FrmTreeType::images(Wrapper(f)->nodeof(Path({0, 1}))), std::make_pair(1, -1));
  // Paths that lead nowhere change nothing.
  EXPECT_FALSE(tree->settext(Path({0, 20}), "x", 0, 0));
  tree->setimage(Path({5}), 2, 2);
  tree->remove(Path({0, 20}));
  tree->expand(Path({4}));
  tree->collapse(Path({4}));
  // Four "Comm" nodes and the four successful inserts of the table.
  EXPECT_EQ(t->topLevelItem(0)->childCount(), 8);
  EXPECT_TRUE(tree->settext(Path({0, 1}), "Renamed", 2, 0));
  EXPECT_EQ(ToText(t->topLevelItem(0)->child(1)->text(0)), "Renamed");
  EXPECT_EQ(FrmTreeType::images(t->topLevelItem(0)->child(1)), std::make_pair(2, 0));
  // Removing child 0 moves "Renamed" from index 1 to 0, so paths held from before a removal may
  // name another node.
  tree->remove(Path({0, 0}));
  EXPECT_EQ(ToText(t->topLevelItem(0)->child(0)->text(0)), "Renamed");
  // The program's own inserts, renames and removals in this test raise no report, even though f is
  // bound.
  EXPECT_TRUE(f.take().empty());
  f.close();
}

TEST_F(TreeTest, OperationsById) {
  RecordingForm f(kProject, kStripDefs);
  FrmTreeType *w = Wrapper(f);
  QTreeWidget *t = w->tree();
  EXPECT_EQ(w->imagecount(), 3);
  ASSERT_TRUE(f.setnum(kTree, 0, -20));
  // Position -2 appends a node under the insertion parent, which is still the top level here.
  for (const char *name : {"A", "B", "C", "D", "E"})
    f.settext(kTree, name, -2);
  EXPECT_EQ(Texts(t, nullptr), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(t->topLevelItem(i)->data(0, Qt::UserRole).toInt(), i + 1); // the node count when it was made
  // A position such as 3 does not rename the child with that number; the text is dropped.
  f.settext(kTree, "ignored", 3);
  EXPECT_EQ(t->topLevelItemCount(), 5);

  struct Case {
    const char *what;
    int32_t value, sx;
    TreePath node;
    std::pair<int32_t, int32_t> images;
  };
  // The flag 0x1000000 sets the image from the low 12 bits, 0x2000000 the selected image from the
  // bits above them, and 0x3000000 both. Numbers are taken modulo the three images: 4 gives 1 and
  // 5 gives 2. The position names a child of the insertion parent, while -1 means the node
  // addressed last, here child 1 from the case before. With position -22 the value is a child
  // number instead, and that child becomes the insertion parent.
  const Case cases[] = {
      {"image of child 1, modulo the count", 0x1000000 | 4, 1, Path({1}), {1, -1}},
      {"selected image of the last node", 0x2000000 | (5 << 12), -1, Path({1}), {1, 2}},
      {"both of child 4", 0x3000000 | (1 << 12) | 2, 4, Path({4}), {2, 1}},
      {"no child 7: nothing", 0x1000000 | 1, 7, Path({4}), {2, 1}},
      {"into child 2 as the insertion parent", 2, -22, Path({2}), {-1, -1}},
  };
  // The order matters: the second case relies on the node addressed by the first, and the last one
  // leaves child 2 as the insertion parent for the inserts that follow.
  for (const Case &c : cases) {
    f.setnum(kTree, c.value, c.sx);
    EXPECT_EQ(FrmTreeType::images(w->nodeof(c.node)), c.images) << c.what;
  }
  f.settext(kTree, "C1", -2);
  f.settext(kTree, "C2", -2);
  // The new nodes went under C, at index 2, because of the -22 call in the last case.
  EXPECT_EQ(Texts(t, t->topLevelItem(2)), (std::vector<std::string>{"C1", "C2"}));
  f.setnum(kTree, 0, -21); // back to the top level
  f.setnum(kTree, 0, -21); // nothing above it
  f.settext(kTree, "F", -2);
  EXPECT_EQ(t->topLevelItemCount(), 6);
  f.setnum(kTree, 99, -22); // no such child: unchanged
  // This also proves that the failed -22 call left the insertion parent at the top level, since it
  // is A that goes.
  f.clear(kTree, 0);        // deletes child 0 of the top level
  EXPECT_EQ(Texts(t, nullptr), (std::vector<std::string>{"B", "C", "D", "E", "F"}));

  // clear(-3) deletes the insertion parent; a current selection goes with a report.
  auto *tree = dynamic_cast<TreeControl *>(f.getcontrol(kTree, &f));
  // With A gone, C has moved to index 1, so this path names C1.
  tree->select(Path({1, 0}));
  // Makes C the insertion parent. This raises no report, so the one taken next comes from select()
  // alone.
  f.setnum(kTree, 1, -22);
  EXPECT_EQ(f.take(), (std::vector<std::string>{"treeselect 1401 [ 1 0 ]"}));
  f.clear(kTree, -3);
  EXPECT_EQ(Texts(t, nullptr), (std::vector<std::string>{"B", "D", "E", "F"}));
  // C1 was current and went with its parent C, hence the report of an empty path.
  EXPECT_EQ(f.take(), (std::vector<std::string>{"treeselect 1401 [ ]"}));
  f.clear(kTree, -3); // at the top level: the whole tree, nothing current
  EXPECT_EQ(t->topLevelItemCount(), 0);
  EXPECT_TRUE(f.take().empty());
  f.close();
}

// With an image count of 0 there is nothing to take a modulo by. Both numbers, 5 and 3, must come
// out as 0 instead of being divided by the count.
TEST_F(TreeTest, ImagesWithoutAList) {
  RecordingForm f(kProject, kBareDefs);
  f.settext(kTree, "A", -2);
  f.setnum(kTree, 0x3000000 | (3 << 12) | 5, -1);
  EXPECT_EQ(Wrapper(f)->imagecount(), 0);
  EXPECT_EQ(FrmTreeType::images(Wrapper(f)->nodeof(Path({0}))), std::make_pair(0, 0));
  f.close();
}

TEST_F(TreeTest, StripImagesLoseTheirGreenKey) {
  RecordingForm f(kProject, kStripDefs);
  auto *tree = dynamic_cast<TreeControl *>(f.getcontrol(kTree, &f));
  // Image number 2 is the last of the strip's three, so the colour check also shows that the strip
  // is cut at the right place.
  QTreeWidgetItem *node = tree->insert(Path({0}), "A", 2, 2);
  QImage image = node->icon(0).pixmap(16, 16).toImage();
  const QRgb face = QApplication::palette().color(QPalette::Button).rgb();
  // The mask drops the alpha byte of the QRgb and leaves the colour channels to compare.
  EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, face & 0xFFFFFF); // was pure green
  EXPECT_EQ(image.pixel(8, 8) & 0xFFFFFF, 0xDCB400u);       // the third image's colour
  // The tree's background has the same colour as the replaced key, so the former green parts of an
  // icon blend into it.
  EXPECT_EQ(Wrapper(f)->tree()->palette().color(QPalette::Base).rgb(), face);
  f.close();
}

TEST_F(TreeTest, ExpandAndCollapse) {
  RecordingForm f(kProject, kStripDefs);
  auto *tree = dynamic_cast<TreeControl *>(f.getcontrol(kTree, &f));
  tree->insert(Path({0}), "A", -1, -1);
  // The child is needed: a node without children has nothing to expand.
  tree->insert(Path({0, 0}), "A0", -1, -1);
  // A report comes with a change of state, not with a call: the repeated expand and collapse
  // expect an empty list. The steps therefore depend on their order.
  const std::vector<std::pair<std::function<void()>, std::vector<std::string>>> steps = {
      {[&] { tree->expand(Path({0})); }, {"treeexpand 1401 [ 0 ]"}},
      {[&] { tree->expand(Path({0})); }, {}},
      {[&] { tree->collapse(Path({0})); }, {"treecollapse 1401 [ 0 ]"}},
      {[&] { tree->collapse(Path({0})); }, {}},
      {[&] { tree->expand(Path({0})); }, {"treeexpand 1401 [ 0 ]"}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].first();
    // take() hands over the reports since the previous take, so each step is compared with its own
    // events.
    EXPECT_EQ(f.take(), steps[i].second) << i;
  }
  EXPECT_TRUE(Wrapper(f)->nodeof(Path({0}))->isExpanded());
  f.close();
}

TEST_F(TreeTest, WhatTheUserDoes) {
  RecordingForm f(kProject, kStripDefs);
  auto *tree = dynamic_cast<TreeControl *>(f.getcontrol(kTree, &f));
  FrmTreeType *w = Wrapper(f);
  Fill(tree, 3);
  QTreeWidget *t = w->tree();
  struct Step {
    const char *what;
    std::function<bool()> act;
    std::vector<std::string> events;
    const char *selected; // the node shown selected
  };
  // Each step starts from the selection the step before it left; the right click on the selected
  // node, for instance, reports no new selection just because the step before selected it. The
  // points are worked out inside the lambdas, when the step runs. The two steps around the focus
  // change belong together: the first changes the tree's current node without focus, the second
  // shows that regaining focus does not bring that change back.
  const Step steps[] = {
      {"Delete key", [&] { return harness.focus(f, kTree) && harness.key(f, Qt::Key_Delete); },
       {"treedelete 1401"}, "[ ]"},
      {"right click on an unselected node", [&] { return harness.rightclick(f, kTree, At(w, Path({1}))); },
       {"treeselect 1401 [ 1 ]", "treerclick 1401 [ 1 ]"}, "[ 1 ]"},
      {"right click on the selected node", [&] { return harness.rightclick(f, kTree, At(w, Path({1}))); },
       {"treerclick 1401 [ 1 ]"}, "[ 1 ]"},
      {"right click on no node", [&] { return harness.rightclick(f, kTree, Below(w)); }, {"treeselect 1401 [ ]"},
       "[ ]"},
      {"click on a node", [&] { return harness.click(f, kTree, At(w, Path({2}))); }, {"treeselect 1401 [ 2 ]"},
       "[ 2 ]"},
      {"click on no node", [&] { return harness.click(f, kTree, Below(w)); }, {"treeselect 1401 [ ]"}, "[ ]"},
      {"select by path", [&] { tree->select(Path({0})); return true; }, {"treeselect 1401 [ 0 ]"}, "[ 0 ]"},
      {"focus elsewhere", [&] { return harness.focus(f, kEdit); }, {}, "[ 0 ]"},
      {"the tree changes its selection while unfocused: refused",
       [&] { t->setCurrentItem(t->topLevelItem(2)); return true; }, {}, "[ 0 ]"},
      {"the focus back: the old selection stays", [&] { return harness.focus(f, kTree); }, {}, "[ 0 ]"},
      {"select where no node is", [&] { tree->select(Path({9})); return true; }, {"treeselect 1401 [ ]"}, "[ ]"},
  };
  for (const Step &s : steps) {
    // Drops whatever came in between the steps, so that it isn't charged to this one.
    f.take();
    EXPECT_TRUE(s.act()) << s.what;
    EXPECT_EQ(f.take(), s.events) << s.what;
    // Reads what the widget displays, which must agree with the reported selection; no selected
    // item counts as the empty path.
    QList<QTreeWidgetItem *> shown = t->selectedItems();
    EXPECT_STREQ((shown.isEmpty() ? TreePath() : w->pathof(shown.front())).text(), s.selected) << s.what;
  }
  f.close();
}

// While a modal dialog runs over its window the tree stays as it is: the
// window system's clicks on it select nothing, report nothing and open no
// menu; once the dialog is gone they do again.
TEST_F(TreeTest, WhileAModalDialogRunsOverItsWindowTheTreeTakesNoPointer) {
  RecordingForm f(kProject, kStripDefs);
  auto *tree = dynamic_cast<TreeControl *>(f.getcontrol(kTree, &f));
  FrmTreeType *w = Wrapper(f);
  Fill(tree, 3);
  // Worked out before the dialog opens, so the same point serves during the dialog and after it.
  const QPoint node = At(w, Path({1}));
  f.take();
  std::vector<std::string> during;
  // Has to be registered before domodal(), which does not return until the dialog is closed. The
  // handler runs inside that call, and its over.close() ends it.
  harness.answer(kProject, [&](Form &over) {
    EXPECT_TRUE(harness.systemclick(f, kTree, node, Qt::RightButton));
    EXPECT_TRUE(harness.systemdoubleclick(f, kTree, node));
    EXPECT_TRUE(harness.systemclick(f, kTree, node));
    // Taken while the dialog is still open, so reports that arrive after it closes are not mixed
    // in.
    during = f.take();
    over.close();
  });
  {
    Form over(kProject, nullptr, &f, true);
    over.domodal();
  }
  // Proves that the handler ran. Without this check the empty list below would pass even if no
  // click had been sent.
  EXPECT_EQ(harness.pending(), 0u);
  EXPECT_EQ(during, std::vector<std::string>{});
  EXPECT_TRUE(w->tree()->selectedItems().isEmpty());

  // The same right click that was ignored before now selects and reports, so the earlier silence
  // was due to the dialog and not to the point chosen.
  EXPECT_TRUE(harness.systemclick(f, kTree, node, Qt::RightButton));
  EXPECT_EQ(f.take(), (std::vector<std::string>{"treeselect 1401 [ 1 ]", "treerclick 1401 [ 1 ]"}));
  f.close();
}

// The form is never asked for the control before the user acts, so the tree has no receiver. Keys,
// clicks and drags must neither fail nor be saved up for later.
TEST_F(TreeTest, NothingIsReportedBeforeTheFirstGetcontrol) {
  RecordingForm f(kProject, kStripDefs);
  f.settext(kTree, "A", -2);
  f.settext(kTree, "B", -2);
  FrmTreeType *w = Wrapper(f);
  EXPECT_TRUE(harness.focus(f, kTree) && harness.key(f, Qt::Key_Delete));
  EXPECT_TRUE(harness.rightclick(f, kTree, At(w, Path({1}))));
  EXPECT_TRUE(harness.drag(f, kTree, At(w, Path({0})), {{kTree, At(w, Path({1}))}}));
  // With nobody bound to allow it, the drag does not start, although the harness carried out the
  // pointer moves.
  EXPECT_FALSE(f.intl()->dragging());
  EXPECT_TRUE(f.take().empty());
  // Bound now: the selection made meanwhile (by the last press) is remembered all the same.
  f.getcontrol(kTree, &f);
  EXPECT_STREQ(w->currentpath().text(), "[ 0 ]");
  f.close();
}

/// Notes what the dialog's drag looks like while a node is dragged over.
class DragForm : public RecordingForm {
public:
  using RecordingForm::RecordingForm;
  // Looks at the drag while it is in progress, since afterwards there is no image to ask about,
  // then lets RecordingForm log the call and give its answer.
  bool treedragover(int32_t id, const int32_t *data, const TreePath &path) override {
    if (intl()->dragging() && intl()->dragimage())
      hotSpot = intl()->draghotspot();
    return RecordingForm::treedragover(id, data, path);
  }
  // Stays at (0, 0) if no drag image was ever seen, which the test's expected (10, 10) would
  // reveal.
  QPoint hotSpot;
};

TEST_F(TreeTest, DragAndDrop) {
  DragForm f(kProject, kStripDefs);
  auto *tree = dynamic_cast<TreeControl *>(f.getcontrol(kTree, &f));
  FrmTreeType *w = Wrapper(f);
  Fill(tree, 3);
  // The form supplies these two words when a drag begins, and they come back in each dragover and
  // drop report.
  f.dragWords[0] = 41;
  f.dragWords[1] = -5;
  // The second move to node 1 adds no report because the highlight is already there. Passing below
  // the nodes clears it, so the next move to node 1 asks again. The last point is where the button
  // is released, which yields both a dragover and the drop.
  ASSERT_TRUE(harness.drag(f, kTree, At(w, Path({0})),
                           {{kTree, At(w, Path({1}))},
                            {kTree, At(w, Path({1}))},
                            {kTree, Below(w)},
                            {kTree, At(w, Path({1}))},
                            {kEdit, QPoint(5, 5)},
                            {kTree, At(w, Path({2}))}}));
  EXPECT_EQ(f.take(), (std::vector<std::string>{
                          "treeselect 1401 [ 0 ]", // the press
                          "treebegindrag 1401 [ 0 ]",
                          "treeselect 1401 [ ]", // the dragged node is let go
                          "treedragover 1401 [ 1 ] 41 -5",
                          "treedragover 1401 [ 1 ] 41 -5", // the highlight went below the nodes
                          "treedragover 1401 [ 2 ] 41 -5",
                          "treedrop 1401 [ 2 ] 41 -5",
                      }));
  EXPECT_EQ(f.hotSpot, QPoint(10, 10));
  EXPECT_FALSE(f.intl()->dragging());
  EXPECT_EQ(w->droptarget(), nullptr);
  EXPECT_TRUE(w->tree()->hasFocus()); // the drop was taken

  // Highlighting, step by step, through the dialog's drag.
  QWidget *client = f.intl()->client();
  // The dialog's drag works in coordinates of its client area, so points of the tree must be
  // mapped first.
  auto dialogPoint = [&](const QPoint &p) { return w->tree()->mapTo(client, p); };
  f.acceptOver = false;
  // Starts a drag without the mouse; the last two arguments are the words that show up as "1 2" in
  // the reports below.
  f.intl()->startdrag(0, 0, 1, 2);
  f.intl()->dragmove(dialogPoint(At(w, Path({1}))));
  EXPECT_EQ(w->droptarget(), nullptr); // refused
  f.acceptOver = true;
  // The refused node did not become the target, so the same point is asked about a second time.
  // That is why node 1 is listed twice in the expected reports.
  f.intl()->dragmove(dialogPoint(At(w, Path({1}))));
  EXPECT_EQ(w->droptarget(), w->nodeof(Path({1})));
  EXPECT_EQ(w->droptarget()->background(0).color(), w->tree()->palette().color(QPalette::Highlight));
  f.intl()->dragmove(dialogPoint(Below(w)));
  EXPECT_EQ(w->droptarget(), nullptr);
  f.intl()->dragmove(dialogPoint(At(w, Path({2}))));
  EXPECT_EQ(w->droptarget(), w->nodeof(Path({2})));
  f.intl()->dragmove(harness.widget(f, kEdit)->geometry().center()); // left the tree
  EXPECT_EQ(w->droptarget(), nullptr);
  f.acceptDrop = false;
  // Moves the focus away first; otherwise the tree would still have it from the accepted drop and
  // the check after the refused one would mean nothing.
  harness.focus(f, kEdit);
  f.intl()->dragend(dialogPoint(At(w, Path({2}))));
  EXPECT_FALSE(w->tree()->hasFocus()); // a refused drop leaves the focus
  EXPECT_EQ(f.take(), (std::vector<std::string>{"treedragover 1401 [ 1 ] 1 2", "treedragover 1401 [ 1 ] 1 2",
                                                "treedragover 1401 [ 2 ] 1 2", "treedrop 1401 [ 2 ] 1 2"}));

  // A refused drag does not start.
  f.allowDrag = false;
  // The pointer moves are still delivered, hence the true result; the refusal shows in dragging().
  ASSERT_TRUE(harness.drag(f, kTree, At(w, Path({0})), {{kTree, At(w, Path({2}))}}));
  EXPECT_FALSE(f.intl()->dragging());
  f.close();
}

} // namespace
