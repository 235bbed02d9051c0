// The small graph and text style forms inside an owner, and the text item,
// group box and image item dialogs driven as a user drives them: the span
// shown in whole units and handed back untouched, the block's format locked
// in, the colour table by components, the dynamic style's hidden text, the
// changes reported and written; pictures drawn by Pillow named as sha256sum
// names them, kept once by the project and followed by the items that showed
// the previous one, sized in page units, unreadable files changing nothing,
// and the picture saved into new folders or refused with its message. Every
// item dialog keeps the window it was opened from out of reach while it runs.
#include "pageeditor/ItemDialogsTestKit_test.h"

#include "base/NameList.h"
#include "forms/CommonDialogs.h"
#include "pageeditor/MultiPointFinder.h"
#include "pageeditor/PageDialogs.h"
#include "pageeditor/PageEditorFixtures_test.h"
#include "pages/ImageKind.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "pages/vPageItemDef.h"
#include "project/ProjectMgr.h"
#include "testkit/ReviewFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace itemdialogtest;

// ------------------------------------------------------------ small graph

class SmallGraphFormTest : public ItemDialogTest {
protected:
  // The base set-up runs first because owner comes from it. The form is created inside owner
  // before owner is shown, so the controls are up when a test starts to drive them.
  void SetUp() override {
    ItemDialogTest::SetUp();
    form.reset(CreateSmallGraphForm(&owner));
    owner.showform();
  }
  // The form goes before the base tears down, since it was created inside owner and must not be
  // left holding on to it.
  void TearDown() override {
    form.reset();
    ItemDialogTest::TearDown();
  }
  // The fixture keeps the form by its own interface while the harness works on a Form, so the same
  // object is reached by a cast across. This relies on the created object being both.
  Form &F() { return *dynamic_cast<Form *>(form.get()); }
  // The starting values 9 and -1 are ones no test expects, so a field that SubFormGet failed to
  // write would show up as a mismatch. The units buffer holds 15 characters and the terminator.
  struct Got {
    float span = 0, minimum = 0, maximum = 0;
    char units[16] = {};
    int32_t format = -1;
    uint8_t useBlock = 9, autoScale = 9;
  };
  // Each call reads the form afresh, so a result taken before a key press says nothing about the
  // state after it.
  Got Get() {
    Got g;
    form->SubFormGet(&g.span, &g.minimum, &g.maximum, g.units, &g.format, &g.useBlock, &g.autoScale);
    return g;
  }
  std::unique_ptr<SmallGraphItemPropertiesForm> form;
};

// The form has to remember the exact span beside the rounded number it shows: the first half loads
// values and reads them back, the last part edits the number or the unit and expects the shown
// number times the unit.
TEST_F(SmallGraphFormTest, SpanShownInWholeUnitsAndHandedBackAsGivenUntilChanged) {
  EXPECT_EQ(harness.entries(F(), kFormatBox), (std::vector<std::string>{"####", "##.#", "#.##"}));
  struct Case {
    float seconds;
    int32_t radio;
    const char *shown;
  };
  // The unit depends on size and the number is cut, not rounded: 5400 s is 1.5 hours and shows
  // "1". Exactly one hour still shows as 60 minutes and exactly two days as 48 hours, while 259200
  // s shows as 3 days.
  for (const Case &c : {Case{7200, kSpanHours, "2"}, Case{5400, kSpanHours, "1"}, Case{3600, kSpanMinutes, "60"},
                        Case{172800, kSpanHours, "48"}, Case{259200, kSpanDays, "3"}, Case{90, kSpanMinutes, "1"}}) {
    form->SubFormSet(c.seconds, 0, 100, 1, "C", 0, 0, nullptr);
    EXPECT_EQ(harness.text(F(), kSpanValue), c.shown) << c.seconds;
    // All three buttons are looked at, so a stale one left on from the previous case would be
    // caught.
    for (int32_t radio : {kSpanMinutes, kSpanHours, kSpanDays})
      EXPECT_EQ(harness.checked(F(), radio), radio == c.radio) << c.seconds << " radio " << radio;
    // For 5400 s the edit shows 1 hour, yet 5400 must come back and not 3600; otherwise merely
    // opening and closing a dialog would shorten the graph.
    EXPECT_EQ(Get().span, c.seconds) << "an untouched span comes back as it was given";
  }
  // A page file may hold any float as the span: it shows as whole units
  // without an undefined conversion, and comes back as it was given.
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Values beyond the 32-bit range stop at its ends: 1e30 s is still far too large after division
  // into days. NaN and the large negative value both land on minutes.
  for (const Case &c : {Case{std::numeric_limits<float>::quiet_NaN(), kSpanMinutes, "0"},
                        Case{1e30f, kSpanDays, "2147483647"}, Case{kInf, kSpanDays, "2147483647"},
                        Case{-1e30f, kSpanMinutes, "-2147483648"}}) {
    form->SubFormSet(c.seconds, 0, 100, 1, "C", 0, 0, nullptr);
    EXPECT_EQ(harness.text(F(), kSpanValue), c.shown) << c.seconds;
    EXPECT_TRUE(harness.checked(F(), c.radio)) << c.seconds;
    const float back = Get().span;
    // NaN never compares equal to itself, so it needs its own test.
    EXPECT_TRUE(back == c.seconds || (std::isnan(back) && std::isnan(c.seconds))) << c.seconds;
  }
  // A typed value or another unit gives whole units.
  form->SubFormSet(5400, 0, 100, 1, "C", 0, 0, nullptr);
  // The backspace removes the "1" that stands for 5400 s, then 3 is typed. The remembered 5400 no
  // longer counts, and 3 hours give 10800 s.
  harness.type(F(), kSpanValue, "\b3");
  EXPECT_EQ(Get().span, 3 * 3600.0f);
  // Changing the unit keeps the number and does not convert it: 3 hours become 3 minutes, 180 s.
  harness.press(F(), kSpanMinutes);
  EXPECT_FALSE(harness.checked(F(), kSpanHours));
  EXPECT_EQ(Get().span, 3 * 60.0f);
  form->SubFormSet(5400, 0, 100, 1, "C", 0, 0, nullptr);
  // Picking another unit counts as an edit even though nothing was typed, so the remembered 5400 s
  // gives way to 1 times 86400.
  harness.press(F(), kSpanDays);
  EXPECT_EQ(Get().span, 86400.0f) << "1 of the unit shown, now days";
}

// The block is handed over at loading but its values are taken only when the box is ticked. From
// then on the range and format come from the block and cannot be edited, until a second press
// frees them.
TEST_F(SmallGraphFormTest, UseBlockDefsLocksTheBlocksFormatAndClearingKeepsIt) {
  // With the use-block flag at 0 the item's own range, units and format are shown, although a
  // block is supplied.
  form->SubFormSet(600, 1.5f, 9.5f, 0, "bar", 0, 1, Block("Temp"));
  EXPECT_TRUE(harness.enabled(F(), kRangeMin));
  EXPECT_EQ(harness.text(F(), kUnits), "bar");
  EXPECT_TRUE(harness.checked(F(), kAutoScale));
  // Three backspaces clear "9.5" before 12 is typed, which shows that the range is really editable
  // at this point.
  harness.type(F(), kRangeMax, "\b\b\b12");
  EXPECT_EQ(Get().maximum, 12.0f);

  harness.press(F(), kUseBlockDefs);
  for (int32_t id : {kRangeMin, kRangeMax, kFormatBox})
    EXPECT_FALSE(harness.enabled(F(), id)) << id;
  EXPECT_EQ(harness.text(F(), kUnits), "degC-over-fifte") << "as the block keeps them";
  EXPECT_EQ(harness.text(F(), kRangeMin), "-10");
  EXPECT_EQ(harness.text(F(), kRangeMax), "500");
  EXPECT_EQ(harness.text(F(), kFormatBox), "#.##");
  Got g = Get();
  EXPECT_EQ(g.useBlock, 1);
  EXPECT_EQ(g.minimum, -10.0f);
  EXPECT_EQ(g.maximum, 500.0f);
  // The format travels as an index into the list: 0 is "####", 1 is "##.#" and 2 is "#.##".
  EXPECT_EQ(g.format, 2);
  EXPECT_STREQ(g.units, "degC-over-fifte") << "units come back cut to 15";

  // The second press unticks the box. The earlier 1.5 to 12 range is not brought back; the block's
  // values stay as the starting point for editing.
  harness.press(F(), kUseBlockDefs);
  for (int32_t id : {kRangeMin, kRangeMax, kFormatBox})
    EXPECT_TRUE(harness.enabled(F(), id)) << id;
  g = Get();
  EXPECT_EQ(g.useBlock, 0);
  EXPECT_EQ(g.maximum, 500.0f) << "clearing keeps the values";
  EXPECT_EQ(g.format, 2);
  harness.press(F(), kAutoScale);
  EXPECT_EQ(Get().autoScale, 0);
}

// ------------------------------------------------------------- text style

class TextFormTest : public ItemDialogTest {
protected:
  // A recording form sits between owner and the style form, because the style form reports changes
  // to its parent and the tests read them from parent->actions. The style form is placed and shown
  // only after its parent is up.
  void SetUp() override {
    ItemDialogTest::SetUp();
    parent = std::make_unique<RecordingForm>(&owner);
    form.reset(CreateTextEditForm(parent.get()));
    parent->showform();
    form->SubFormMoveShow(0, 0, 400, 110);
  }
  // Taken down in the reverse order of creation: the style form before the parent it reports to,
  // and both before the base's owner.
  void TearDown() override {
    form.reset();
    parent.reset();
    ItemDialogTest::TearDown();
  }
  Form &F() { return *dynamic_cast<Form *>(form.get()); }
  std::unique_ptr<RecordingForm> parent;
  std::unique_ptr<TextItemPropertiesForm> form;
};

// One form is loaded several times and then edited step by step, so the later counts and colours
// depend on everything done before them.
TEST_F(TextFormTest, ColourTableByComponentsBlankTextAndTheChangesReported) {
  EXPECT_EQ(harness.entries(F(), kColorBox).size(), 14u);
  EXPECT_EQ(harness.entries(F(), kColorBox).front(), "Custom Color");
  EXPECT_EQ(harness.entries(F(), kFontSizeBox).back(), "72");
  struct Case {
    int32_t r, g, b;
    const char *name;
  };
  // A name is shown only when red, green and blue together match a table entry; 1, 2, 3 and the -1
  // triple match none and fall back to the first entry.
  for (const Case &c : {Case{0, 128, 128, "Teal"}, Case{1, 2, 3, "Custom Color"}, Case{20, 255, 20, "Green"},
                        Case{-1, -1, -1, "Custom Color"}, Case{165, 42, 42, "Brown"}}) {
    form->SubFormSet("Boiler", 14, 0, c.r, c.g, c.b);
    EXPECT_EQ(harness.text(F(), kColorBox), c.name);
    // The component edits are open only for a custom colour; for a named one they show its values
    // but are locked.
    const bool custom = std::strcmp(c.name, "Custom Color") == 0;
    for (int32_t id : {kTextRed, kTextGreen, kTextBlue})
      EXPECT_EQ(harness.enabled(F(), id), custom) << c.name;
    EXPECT_EQ(harness.text(F(), kTextGreen), std::to_string(c.g));
  }
  EXPECT_EQ(harness.text(F(), kFontSizeBox), "14");
  EXPECT_TRUE(harness.visible(F(), kTextEdit));
  // Five loads have run by now. If loading reported changes, a dialog would write to its item just
  // by opening.
  EXPECT_TRUE(parent->actions.empty()) << "loading reports nothing";

  // Every change but Bold is reported.
  harness.type(F(), kTextEdit, "!");
  EXPECT_EQ(parent->actions, std::vector<int32_t>{kItemPropertiesChanged});
  harness.press(F(), kTextBold);
  EXPECT_EQ(parent->actions.size(), 1u) << "Bold is taken with the next write";
  // Entry 0 of the size list is 8, which is read back below. Each pick here adds to the reports
  // counted further down.
  harness.choose(F(), kFontSizeBox, 0);
  harness.choose(F(), kColorBox, 7);
  EXPECT_FALSE(harness.enabled(F(), kTextRed));
  // Picking entry 7 puts its components into the locked edits. Going back to entry 0 unlocks them
  // and keeps the numbers, so green and blue are still 128 at the end.
  EXPECT_EQ(harness.text(F(), kTextBlue), "128");
  harness.choose(F(), kColorBox, 0);
  EXPECT_TRUE(harness.enabled(F(), kTextRed));
  harness.type(F(), kTextRed, "\b\b7x");
  EXPECT_EQ(harness.text(F(), kTextRed), "7") << "the edit takes digits only";
  // One report came from the typed "!"; the other five come from the size, the two colour picks
  // and the red edit.
  EXPECT_EQ(parent->actions.size(), 6u);
  char text[256];
  int32_t size = 0, r = 0, g = 0, b = 0;
  uint8_t bold = 0;
  // The values are read from the controls as they stand, which is how Bold arrives as 1 although
  // its press was never reported.
  form->SubFormGet(text, &size, &bold, &r, &g, &b);
  EXPECT_STREQ(text, "Boiler!");
  EXPECT_EQ(size, 8);
  EXPECT_EQ(bold, 1);
  EXPECT_EQ(r, 7);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 128);

  // A dynamic text's style: its text comes from the point.
  form->SubFormSet("_BLANK_", 9, 1, 1, 2, 3);
  // The text "_BLANK_" is a marker that hides the edit and its label, leaving only size, weight
  // and colour to change.
  EXPECT_FALSE(harness.visible(F(), kTextEdit));
  EXPECT_FALSE(harness.visible(F(), kTextLabel));
  // The hidden text must come back unchanged, since a write that lost the marker would turn the
  // item into one with ordinary text.
  form->SubFormGet(text, &size, &bold, &r, &g, &b);
  EXPECT_STREQ(text, "_BLANK_");
}

// -------------------------------------------------- text and group dialogs

TEST_F(ItemDialogTest, TextItemDialogWritesEveryChangeAndOnCloseAndEscape) {
  // item refers to the page item's own data, so the checks made while the dialog runs see each
  // write as it happens.
  auto *textItem = dynamic_cast<TextItemDef *>(AddItem(kItemText));
  vTextItemDef &item = textItem->GetVDef();
  RecordingEditor editor;
  // The answer is registered before the dialog is opened, because the Show call returns only once
  // the dialog has closed; the steps run inside that call.
  harness.answer(kTextEditMainDialogId, [&](Form &f) {
    EXPECT_EQ(Caption(f), "Text Edit");
    // The text controls belong to the style form nested in the dialog, so they are driven through
    // style, while Close is a button of the dialog f itself.
    Form *style = SubFormOf(kTextEditFormId);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(harness.text(*style, kTextEdit), "Boiler room");
    EXPECT_EQ(harness.text(*style, kFontSizeBox), "14");
    harness.type(*style, kTextEdit, "s");
    EXPECT_STREQ(item.Text, "Boiler rooms") << "written at once";
    EXPECT_EQ(editor.changes, 1);
    harness.press(*style, kTextBold);
    EXPECT_EQ(item.Bold, 1) << "untouched until the next write";
    EXPECT_TRUE(FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/text_item_dialog.png"));
    harness.press(f, kDialogClose);
  });
  ShowTextEditMain(&editor, &owner, item);
  EXPECT_EQ(item.Bold, 0);
  // The typed letter made the first write and Close the second, and the second carried the Bold
  // change.
  EXPECT_EQ(editor.changes, 2);

  harness.answer(kTextEditMainDialogId, [&](Form &f) {
    Form *style = SubFormOf(kTextEditFormId);
    harness.choose(*style, kColorBox, 4);
    // The focus is put into the nested edit first, so Escape has to reach the dialog from inside
    // the style form.
    harness.focus(*style, kTextEdit);
    harness.key(f, Qt::Key_Escape);
  });
  ShowTextEditMain(&editor, &owner, item);
  EXPECT_EQ(item.Red, 255);
  EXPECT_EQ(item.Green, 0);
  EXPECT_EQ(editor.changes, 4) << "the colour, then Escape's write";
}

// Unlike the text dialog, this one keeps the typed caption to itself until Close, so Escape can
// simply drop it.
TEST_F(ItemDialogTest, GroupBoxCloseStoresTheCaptionEscapeLeavesIt) {
  auto *box = dynamic_cast<GroupBoxItemDef *>(AddItem(kItemGroupBox));
  vGroupBoxItemDef &item = box->GetVDef();
  harness.answer(kGroupEditDialogId, [&](Form &f) {
    EXPECT_EQ(Caption(f), "GroupEdit");
    EXPECT_EQ(harness.text(f, kTextEdit), "Pumps");
    EXPECT_FALSE(harness.visible(f, 2));
    harness.type(f, kTextEdit, " and fans");
    EXPECT_STREQ(item.Caption, "Pumps");
    harness.key(f, Qt::Key_Escape);
  });
  ShowGroupBoxEdit(&owner, item);
  EXPECT_STREQ(item.Caption, "Pumps");
  // The edit starts from "Pumps" again. Had Escape stored anything, the result would hold " and
  // fans" twice.
  harness.answer(kGroupEditDialogId, [&](Form &f) {
    harness.type(f, kTextEdit, " and fans");
    harness.press(f, kDialogClose);
  });
  ShowGroupBoxEdit(&owner, item);
  EXPECT_STREQ(item.Caption, "Pumps and fans");
}

// ------------------------------------------- modal over the page editor

// While an item's dialog runs, the window it was opened from takes no input:
// a second double click could otherwise open a second dialog on the same
// item, and the first one's Close would then write its older values over
// what the second stored.
TEST_F(ItemDialogTest, EveryItemDialogKeepsTheWindowItWasOpenedFromOutOfReachWhileItRuns) {
  // The page editor's window, as the canvas's form sits in it.
  DialogResource window;
  window.cx = 700;
  window.cy = 450;
  window.caption = "Quillon";
  window.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
  Form editorWindow(window, nullptr, nullptr);
  editorWindow.showform();
  Form *const host = &editorWindow;
  RecordingEditor editor;
  pageeditortest::FakeTools tools{500};
  // The graph takes no page item, so its data lives here, outside the table, because the calls in
  // the table capture it by reference.
  std::vector<vItemCommon> curves;
  float span = 3600;
  char label[256] = "Trend";
  // Each row names the dialog to answer, the button that closes it and the call that opens it. The
  // item is added inside that call, so it exists only from its own row on; a wrong item type would
  // throw from the reference cast.
  const struct Case {
    const char *what;
    int32_t dialog;
    int32_t close;
    std::function<void()> open;
  } cases[] = {
      {"item properties", kItemPropertiesDialogId, kItemPropsClose,
       [&] { ShowItemProperties(&editor, host, dynamic_cast<PointItemDef &>(*AddItem(kItemHBarGraph)).GetVDef()); }},
      {"text item", kTextEditMainDialogId, kDialogClose,
       [&] { ShowTextEditMain(&editor, host, dynamic_cast<TextItemDef &>(*AddItem(kItemText)).GetVDef()); }},
      {"group box", kGroupEditDialogId, kDialogClose,
       [&] { ShowGroupBoxEdit(host, dynamic_cast<GroupBoxItemDef &>(*AddItem(kItemGroupBox)).GetVDef()); }},
      {"image item", kImgItemDialogId, kDialogClose,
       [&] { ShowImgItemDlg(&editor, host, dynamic_cast<ImgItemDef &>(*AddItem(kItemImage)).GetVDef(), &tools); }},
      {"link", kLinkPickerDialogId, kPageDialogOk,
       [&] { ShowLinkPicker(&editor, host, dynamic_cast<LinkItemDef &>(*AddItem(kItemLink)).GetVDef()); }},
      {"graph", kMultiPointFinderDialogId, kGraphClose, [&] { ShowMultiPointFinder(host, curves, span, label); }},
  };
  // Qt's own modality blocks input without changing isEnabled, so this checks that the window
  // itself is disabled for the time the dialog runs.
  QWidget *shown = editorWindow.intl()->window();
  for (const Case &c : cases) {
    // Starts as true so that a dialog which never ran fails the test instead of passing unnoticed.
    bool reachable = true;
    harness.answer(c.dialog, [&](Form &f) {
      reachable = shown->isEnabled();
      EXPECT_TRUE(harness.press(f, c.close)) << c.what;
    });
    c.open();
    // Nothing pending means the answer was used, so the expected dialog did open.
    EXPECT_EQ(harness.pending(), 0u) << c.what;
    EXPECT_FALSE(reachable) << c.what << ": the window it was opened from took input while it ran";
    EXPECT_TRUE(shown->isEnabled()) << c.what << ": usable again once it closed";
  }
  editorWindow.close();
}

// -------------------------------------------------------- image dialog

class ImageDialogTest : public ItemDialogTest {
protected:
  // The pictures are drawn first, with ASSERT, as a fatal failure in SetUp keeps the test body
  // from running without its files.
  void SetUp() override {
    ItemDialogTest::SetUp();
    ASSERT_TRUE(DrawPicture(File("boiler.png"), 40, 30));
    ASSERT_TRUE(DrawPicture(File("fan.gif"), 24, 16, "blue"));
    first = &dynamic_cast<ImgItemDef *>(AddItem(kItemImage))->GetVDef();
    second = &dynamic_cast<ImgItemDef *>(AddItem(kItemImage))->GetVDef();
    third = &dynamic_cast<ImgItemDef *>(AddItem(kItemImage))->GetVDef();
    // The first two show the same named picture; the third another.
    project->SetBlob("ABCDEF.png", pagefixtures::TextBlob("old picture"));
    // Plain text is enough as content here: the tests ask of these two entries only whether they
    // are still in the project.
    project->SetBlob("OTHER.png", pagefixtures::TextBlob("other picture"));
    std::strcpy(third->BlobName, "OTHER.png");
  }
  /// Opens the dialog on item and chooses path with "...".
  void Choose(vImgItemDef &item, const std::string &path) {
    // The file answer is set before the button is pressed, because the file dialog runs inside
    // that press. An empty path plays the cancelled file dialog.
    harness.answer(kImgItemDialogId, [&](Form &f) {
      AnswerFile(path);
      harness.press(f, kImageChoose);
      harness.press(f, kDialogClose);
    });
    ShowImgItemDlg(&editor, &owner, item, &tools);
  }

  pageeditortest::FakeTools tools{500};
  RecordingEditor editor;
  vImgItemDef *first = nullptr;
  vImgItemDef *second = nullptr;
  vImgItemDef *third = nullptr;
};

TEST_F(ImageDialogTest, ChosenPictureIsNamedByContentKeptOnceAndFollowed) {
  const std::string png = File("boiler.png");
  const std::string name = Sha256SumUpper(png) + ".png";
  // 64 hexadecimal digits of the SHA-256 and 4 characters for ".png".
  ASSERT_EQ(name.size(), 68u);
  harness.answer(kImgItemDialogId, [&](Form &f) {
    EXPECT_EQ(Caption(f), "Image");
    EXPECT_EQ(harness.text(f, kImagePath), "File Not On Disk");
    EXPECT_TRUE(harness.enabled(f, kImageSaveAs));
    // Tracking needs a file to watch, so the box is locked while the item's file is missing; it
    // opens once a file on disk is chosen below.
    EXPECT_FALSE(harness.enabled(f, kImageTrack));
    EXPECT_TRUE(harness.checked(f, kImageTrack));
    EXPECT_FALSE(harness.checked(f, kImageKeepAspect));
    std::string proposed;
    AnswerFile(png, &proposed);
    harness.press(f, kImageChoose);
    EXPECT_EQ(harness.text(f, kImagePath), png);
    EXPECT_TRUE(harness.enabled(f, kImageTrack));
    harness.press(f, kImageKeepAspect);
    EXPECT_EQ(first->KeepAspect, 1) << "stored at once";
    EXPECT_TRUE(FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/image_item_dialog.png"));
    harness.key(f, Qt::Key_Escape);
  });
  ShowImgItemDlg(&editor, &owner, *first, &tools);
  // Escape ends the dialog with a single report to the editor and does not take the picture or the
  // aspect setting back.
  EXPECT_EQ(editor.changes, 1);
  EXPECT_STREQ(first->BlobName, name.c_str());
  EXPECT_STREQ(first->Path, png.c_str());
  EXPECT_EQ(first->ImageKind, kImagePng);
  // The 40 by 30 pixels are converted through the editor's tools, so the stored size does not
  // depend on the zoom as raw pixels would.
  EXPECT_EQ(first->Width, tools.UnscaleX(40));
  EXPECT_EQ(first->Height, tools.UnscaleY(30));
  EXPECT_EQ(ImageItemFolder(), dir.path().toStdString());
  // The second item showed the previous picture: it follows; the previous
  // picture is gone, the third item's stays.
  EXPECT_STREQ(second->BlobName, name.c_str());
  EXPECT_STREQ(second->Path, png.c_str());
  ASSERT_NE(project->GetBlob(name.c_str()), nullptr);
  // Equal sizes show that the file goes into the project whole.
  EXPECT_EQ(project->GetBlob(name.c_str())->Size(), static_cast<int32_t>(std::filesystem::file_size(png)));
  EXPECT_EQ(project->GetBlob("ABCDEF.png"), nullptr);
  EXPECT_NE(project->GetBlob("OTHER.png"), nullptr);

  // The same file for the third item: the same name, kept once.
  Choose(*third, png);
  EXPECT_STREQ(third->BlobName, name.c_str());
  // No item shows OTHER.png any longer, so it is dropped and all three items share one entry.
  EXPECT_EQ(project->GetBlob("OTHER.png"), nullptr);
  EXPECT_EQ(BlobCount(), 1);

  // A GIF names itself with its own extension.
  Choose(*third, File("fan.gif"));
  EXPECT_STREQ(third->BlobName, (Sha256SumUpper(File("fan.gif")) + ".gif").c_str());
  EXPECT_EQ(third->ImageKind, kImageGif);
  EXPECT_EQ(third->Width, tools.UnscaleX(24));
  // The first two items were not touched in this dialog. They move along because the third had
  // come to share their picture in the step before.
  const std::string gif = Sha256SumUpper(File("fan.gif")) + ".gif";
  EXPECT_STREQ(first->BlobName, gif.c_str()) << "the items that showed the same picture follow";
  EXPECT_STREQ(second->BlobName, gif.c_str());
  EXPECT_EQ(project->GetBlob(name.c_str()), nullptr);
  EXPECT_EQ(BlobCount(), 1);
}

TEST_F(ImageDialogTest, UnreadableOrUndecodablePicturesAndACancelChangeNothing) {
  {
    // The inner scope closes the file, so its bytes are on disk before the dialog tries to read
    // them.
    QFile bad(QString::fromStdString(File("broken.png")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture at all");
  }
  // The whole stored form of the first item is kept for comparison, which catches a change in any
  // stored field, not just in the name or size.
  const Bytes before = pagefixtures::StoredItem(*page->Item(0));
  {
    // Opening for writing is enough to leave an empty file behind.
    QFile empty(QString::fromStdString(File("empty.gif")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  }
  for (const std::string &path : {File("broken.png"), File("empty.gif"), std::string()}) {
    const int changes = editor.changes;
    Choose(*first, path);
    EXPECT_EQ(pagefixtures::StoredItem(*page->Item(0)), before) << path;
    EXPECT_EQ(editor.changes, changes + 1) << "the canvas is told also after a cancel";
  }
  // The old picture must survive a failed choice, as the items still show it.
  EXPECT_NE(project->GetBlob("ABCDEF.png"), nullptr);
}

TEST_F(ImageDialogTest, SaveImageAsCreatesFoldersAndAFailedWriteShowsItsMessage) {
  const std::string png = File("boiler.png");
  Choose(*first, png);
  // The picture is written from the project, not from its file.
  const Bytes picture = pagefixtures::FileBytes(png);
  // The bytes for comparison were read just before; with the source gone, the copy can only come
  // from the project.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(png)));
  const std::string target = File("new/copy.png");
  harness.answer(kImgItemDialogId, [&](Form &f) {
    std::string proposed;
    AnswerFile(target, &proposed);
    harness.press(f, kImageSaveAs);
    // The old path is proposed although its file no longer exists.
    EXPECT_EQ(proposed, png) << "the item's file is proposed";
    EXPECT_EQ(harness.text(f, kImagePath), target);
    // One press leaves tracking on in the item, as checked after the dialog has closed.
    harness.press(f, kImageTrack);
    harness.press(f, kDialogClose);
  });
  ShowImgItemDlg(&editor, &owner, *first, &tools);
  EXPECT_EQ(pagefixtures::FileBytes(target), picture);
  EXPECT_STREQ(first->Path, target.c_str());
  EXPECT_EQ(first->TrackChanges, 1);

  // A folder that cannot be made (a file stands in its way).
  ASSERT_TRUE(QFile::remove(QString::fromStdString(target)));
  // The temporary QFile closes at the end of the statement, leaving an empty file named "wall"
  // where the next path needs a folder.
  ASSERT_TRUE(QFile(QString::fromStdString(File("wall"))).open(QIODevice::WriteOnly));
  const std::string blocked = File("wall/inside/copy.png");
  harness.answer(kImgItemDialogId, [&](Form &f) {
    AnswerFile(blocked);
    // The error box opens during the Save As press, so its answer has to be in place before that
    // press, inside the outer one.
    harness.answer(kErrorDialogId, [&](Form &box) {
      EXPECT_EQ(Caption(box), "Unable to open file for writing");
      EXPECT_NE(harness.text(box, kPromptMessage).find("FileError"), std::string::npos);
      harness.press(box, kPromptAffirm);
    });
    harness.press(f, kImageSaveAs);
    // Tracking was on when this dialog opened; after the failed save the box is clear, and the
    // item ends with it off.
    EXPECT_FALSE(harness.checked(f, kImageTrack));
    harness.press(f, kDialogClose);
  });
  ShowImgItemDlg(&editor, &owner, *first, &tools);
  EXPECT_EQ(first->TrackChanges, 0);
  // The blocked path is not stored, even though the last written file was itself deleted above.
  EXPECT_STREQ(first->Path, target.c_str()) << "the path stays the last one written";
}

} // namespace
