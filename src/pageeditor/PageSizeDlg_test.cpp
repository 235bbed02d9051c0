// The page properties dialog driven as a user would, recording what it asks
// of the editor page: presets with their scale and recommended size, the
// custom size behind Apply, the colour box and clamped components, the
// background image controls and the slider text.
#include "pageeditor/PageSizeDlg.h"

#include "forms/OwnerFormTest_test.h"
#include "forms/testkit/FormHarness.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks the page properties dialog from outside, by working its controls through a form harness
// and comparing what the page is told. The recorder turns each call into a short line of text and
// appends it to one list, so a single comparison covers the calls, their arguments and their
// order. Tests open a dialog with Open, clear the list to drop whatever opening sent, act, and
// then compare the list and the controls. The last test needs no dialog and checks the scale
// conversions alone.
class RecordingSizeParent : public ViewPageSizeParent {
public:
  void SetScale(double scale) override { calls.push_back("scale " + Number(scale)); }
  void SetBackgroundImage(const char *path) override { calls.push_back(std::string("image ") + path); }
  void SetPageSize(int32_t w, int32_t h) override {
    calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
  }
  void SetBackColor(int32_t r, int32_t g, int32_t b) override {
    calls.push_back("colour " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b));
  }
  bool RenamePage(const char *name) override {
    calls.push_back(std::string("name ") + name);
    return true;
  }
  void SetTitle(const char *text) override { calls.push_back(std::string("title ") + text); }
  void SaveBackgroundImage(const char *path) override { calls.push_back(std::string("save ") + path); }
  void SetTrackChanges(bool track) override { calls.push_back(track ? "track on" : "track off"); }

  // Two decimals keep rounding noise out of the compared texts: 30 * 3.0 / 100.0 + 0.5 is recorded
  // as "1.40".
  static std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
  }
  std::vector<std::string> calls;
};

class PageSizeDlgTest : public OwnerFormTest {
protected:
  // The form keeps pointers to the fixture's owner and parent. The tests hold it in a local
  // variable, so it is destroyed before them.
  std::unique_ptr<Form> Open(PageSizeValues v) {
    std::unique_ptr<Form> f = CreatePageSizeDlg(&owner, &parent, v);
    f->showform();
    return f;
  }
  // The default size and scale are those of preset 0, so a plain Page() opens on a preset; another
  // size such as 1000x600 opens on the custom row.
  static PageSizeValues Page(int32_t w = 1700, int32_t h = 900, double scale = 1.0) {
    PageSizeValues v;
    v.width = w;
    v.height = h;
    v.scale = scale;
    v.name = "Lobby";
    v.title = "Main hall";
    v.red = v.green = v.blue = 240;
    return v;
  }
  // Selects all, deletes, then types. The edits report every change, so the dialog also sees the
  // emptied text and the partial ones, and the page may get several calls for one Retype.
  void Retype(Form &f, int32_t id, const std::string &text) {
    harness.focus(f, id);
    harness.key(f, Qt::Key_A, Qt::ControlModifier);
    harness.key(f, Qt::Key_Delete);
    harness.type(f, id, text);
  }

  RecordingSizeParent parent;
};

TEST_F(PageSizeDlgTest, PresetsSetSizeScaleSliderAndRecommendedSize) {
  struct Case {
    int preset;
    const char *size;
    const char *scale;
    // The slider holds whole positions while the box is made from the unrounded one: scale 1.0 is
    // 16.67, so 16 goes with "1.77". Scale 2.0 is exactly 50, hence "5.10".
    int slider;
    const char *box;
    const char *recommended;
  } cases[] = {
      {0, "size 1700x900", "scale 1.00", 16, "1.77", "850x450"},
      {1, "size 2400x900", "scale 1.00", 16, "1.77", "1200x450"},
      {2, "size 720x1480", "scale 2.00", 50, "5.10", "450x800"},
      {4, "size 1125x2436", "scale 2.00", 50, "5.10", "720x1560"},
      {5, "size 900x4000", "scale 2.00", 50, "5.10", "720x3200"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.preset);
    // Opened on a custom size, so that every preset is a change; the last
    // case opens on a preset the page has already.
    std::unique_ptr<Form> f = Open(Page(1000, 1000, 0.75));
    // Whatever the dialog sent while opening is not part of the case.
    parent.calls.clear();
    ASSERT_TRUE(harness.choose(*f, kPageSizePreset, c.preset));
    // Compares the whole list, so the size has to come before the scale and nothing else may be
    // sent.
    EXPECT_EQ(parent.calls, (std::vector<std::string>{c.size, c.scale}));
    EXPECT_EQ(harness.widget(*f, kPageSizeSlider)->property("value").toInt(), c.slider);
    EXPECT_EQ(harness.text(*f, kPageSizeScaleText), c.box);
    EXPECT_EQ(harness.text(*f, kPageSizeRecommended), std::string("Background Image Recomened Size: ") + c.recommended);
    // The page opened as custom with these controls open, so this shows that choosing a preset
    // closes them.
    EXPECT_FALSE(harness.enabled(*f, kPageSizeWidth));
    EXPECT_FALSE(harness.enabled(*f, kPageSizeApply));
    f->close();
  }
  // A preset the page has already still calls both.
  std::unique_ptr<Form> f = Open(Page(1125, 2436, 2.0));
  EXPECT_EQ(harness.text(*f, kPageSizeScaleText), "5.10");
  parent.calls.clear();
  // The detour over the custom row makes row 4 a new choice again. It sends nothing itself, which
  // is why exactly two calls are expected.
  harness.choose(*f, kPageSizePreset, kCustomSizePreset);
  harness.choose(*f, kPageSizePreset, 4);
  EXPECT_EQ(parent.calls, (std::vector<std::string>{"size 1125x2436", "scale 2.00"}));
  f->close();
}

TEST_F(PageSizeDlgTest, OpensOnThePagesPresetOrItsCustomSize) {
  std::unique_ptr<Form> f = Open(Page());
  EXPECT_EQ(harness.text(*f, kPageSizePreset), "Wide Screen");
  EXPECT_EQ(harness.text(*f, kPageSizeRecommended), "Background Image Recomened Size: 850x450");
  EXPECT_EQ(harness.text(*f, kPageSizeName), "Lobby");
  EXPECT_EQ(harness.text(*f, kPageSizeTitle), "Main hall");
  EXPECT_EQ(harness.text(*f, kPageSizeScaleText), "1.77");
  EXPECT_FALSE(harness.visible(*f, 2)) << "no Cancel";
  f->close();

  f = Open(Page(1000, 600));
  EXPECT_EQ(harness.text(*f, kPageSizePreset), "Custom size");
  // A custom size is recommended at 50 times its width and height: 1000 * 50 by 600 * 50.
  EXPECT_EQ(harness.text(*f, kPageSizeRecommended), "Background Image Recomened Size: 50000x30000");
  EXPECT_TRUE(harness.enabled(*f, kPageSizeApply));
  // A typed size changes nothing until Apply.
  parent.calls.clear();
  Retype(*f, kPageSizeWidth, "1200");
  EXPECT_TRUE(parent.calls.empty());
  // The recommended size follows the typed width at once, 1200 * 50, although the page has not
  // been told.
  EXPECT_EQ(harness.text(*f, kPageSizeRecommended), "Background Image Recomened Size: 60000x30000");
  harness.press(*f, kPageSizeApply);
  // Only the width was retyped; the height of 600 comes from the values the dialog opened on.
  EXPECT_EQ(parent.calls, std::vector<std::string>{"size 1200x600"});
  // The slider's own position shows.
  parent.calls.clear();
  harness.slide(*f, kPageSizeSlider, 30);
  EXPECT_EQ(harness.text(*f, kPageSizeScaleText), "3.10");
  // back() on an empty vector is undefined, so the test has to stop here if nothing was sent.
  ASSERT_FALSE(parent.calls.empty());
  // Only the last call is compared, as a slide may report positions on its way. Position 30 gives
  // 30 * 3 / 100 + 0.5 = 1.40.
  EXPECT_EQ(parent.calls.back(), "scale 1.40");
  f->close();
}

TEST_F(PageSizeDlgTest, ColoursAndClampedComponents) {
  PageSizeValues v = Page();
  v.red = 255;
  v.green = 0;
  v.blue = 0;
  std::unique_ptr<Form> f = Open(v);
  // 255,0,0 is an entry of the shared colour table, so the box shows its name and the component
  // edits are closed.
  EXPECT_EQ(harness.text(*f, kPageSizeColor), "red");
  EXPECT_FALSE(harness.enabled(*f, kPageSizeRed));
  // The colour controls show for a page without an image.
  EXPECT_TRUE(harness.visible(*f, kPageSizeColor));
  EXPECT_FALSE(harness.visible(*f, kPageSizeChooseImage));
  parent.calls.clear();
  harness.choose(*f, kPageSizeColor, 0);
  EXPECT_EQ(harness.text(*f, kPageSizeColor), "Custom Color");
  EXPECT_TRUE(harness.enabled(*f, kPageSizeRed));
  // Choosing "Custom Color" keeps the present colour, so there is nothing to send.
  EXPECT_TRUE(parent.calls.empty());
  struct Case {
    const char *typed, *shown, *call;
  } cases[] = {{"300", "255", "colour 255,0,0"}, {"-5", "0", "colour 0,0,0"}, {"77", "77", "colour 77,0,0"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    Retype(*f, kPageSizeRed, c.typed);
    EXPECT_EQ(harness.text(*f, kPageSizeRed), c.shown);
    ASSERT_FALSE(parent.calls.empty());
    EXPECT_EQ(parent.calls.back(), c.call);
  }
  parent.calls.clear();
  harness.choose(*f, kPageSizeColor, 8);
  // Unlike the first entry, a named colour is sent at once, with all three components in one call.
  EXPECT_EQ(parent.calls, std::vector<std::string>{"colour 20,20,255"});
  EXPECT_EQ(harness.text(*f, kPageSizeBlue), "255");
  f->close();

  // 1,0,0 is not in the table, so the dialog falls back to "Custom Color" with the edits open.
  v.red = 1;
  f = Open(v);
  EXPECT_EQ(harness.text(*f, kPageSizeColor), "Custom Color");
  EXPECT_TRUE(harness.enabled(*f, kPageSizeRed));
  f->close();
}

TEST_F(PageSizeDlgTest, BackgroundImageControls) {
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/back.png";
  // The file must really exist, because the dialog looks on disk while opening. The unnamed stream
  // is closed at the end of this statement, before the dialog is made.
  std::ofstream(file) << "png";
  PageSizeValues v = Page();
  v.backgroundFile = file;
  v.trackChanges = true;
  std::unique_ptr<Form> f = Open(v);
  EXPECT_EQ(harness.text(*f, kPageSizeImageName), file);
  EXPECT_TRUE(harness.checked(*f, kPageSizeTrack));
  EXPECT_TRUE(harness.visible(*f, kPageSizeChooseImage));
  EXPECT_FALSE(harness.visible(*f, kPageSizeColor));
  // The folder keeps its trailing slash. It is shared by the whole run, so it still holds this
  // path in tests that run later in the same process.
  EXPECT_EQ(PageImageFolder(), dir.path().toStdString() + "/");
  parent.calls.clear();
  // Track has to be pressed before Clear, which disables it. It starts checked, so the press
  // reports "track off".
  harness.press(*f, kPageSizeTrack);
  harness.press(*f, kPageSizeClearImage);
  // Clearing sends an empty path, recorded as "image " with nothing after it.
  EXPECT_EQ(parent.calls, (std::vector<std::string>{"track off", "image "}));
  EXPECT_FALSE(harness.enabled(*f, kPageSizeSaveImage));
  EXPECT_FALSE(harness.enabled(*f, kPageSizeTrack));
  // The radio buttons only switch the controls shown.
  harness.press(*f, kPageSizeColorRadio);
  EXPECT_TRUE(harness.visible(*f, kPageSizeColor));
  EXPECT_EQ(parent.calls.size(), 2u);
  f->close();

  // Nothing creates this file, so the dialog gets a path that is not blank but has no file behind
  // it.
  v.backgroundFile = dir.path().toStdString() + "/gone.png";
  f = Open(v);
  harness.press(*f, kPageSizeImageRadio);
  EXPECT_EQ(harness.text(*f, kPageSizeImageName), "File Not On Disk");
  EXPECT_TRUE(harness.enabled(*f, kPageSizeClearImage));
  f->close();
}

TEST_F(PageSizeDlgTest, NameAndTitleGoOutAsTyped) {
  std::unique_ptr<Form> f = Open(Page());
  parent.calls.clear();
  Retype(*f, kPageSizeName, "Roof");
  Retype(*f, kPageSizeTitle, "Up");
  // Partial names are reported too and the title's calls come after them, so the full name is
  // searched for in the list, while the title can be checked as the last call.
  EXPECT_NE(std::find(parent.calls.begin(), parent.calls.end(), "name Roof"), parent.calls.end());
  EXPECT_EQ(parent.calls.back(), "title Up");
  EXPECT_EQ(harness.text(*f, kPageSizeName), "Roof");
  f->close();
}

TEST(PageSizeScale, SliderPositionsAndText) {
  EXPECT_DOUBLE_EQ(PageSliderOfScale(2.0), 50.0);
  // Below the lowest scale of 0.5 the position stops at 0 instead of going negative.
  EXPECT_DOUBLE_EQ(PageSliderOfScale(0.2), 0.0);
  EXPECT_DOUBLE_EQ(PageScaleOfSlider(0), 0.5);
  EXPECT_DOUBLE_EQ(PageScaleOfSlider(100), 3.5);
  // The position has to be passed on unrounded: 16.67 gives "1.77", where 16 would give "1.70".
  EXPECT_EQ(PageSliderText(PageSliderOfScale(1.0)), "1.77");
  EXPECT_EQ(PageSliderText(0), "0.10");
  EXPECT_EQ(PageSliderText(100), "10.10");
}

} // namespace
