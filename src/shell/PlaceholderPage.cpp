// The pages that stand in for the page libraries not built yet, and the
// tables through which the program hands the main window its pages and
// clipboards.
#include "shell/MainWindowPages.h"

#include "forms/Form.h"
#include "forms/ItemDef.h"
#include "pages/PageDef.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"

#include <string>

namespace {

// The dialog, the item definition and Show all find the text by this id, so the three must use the
// same one.
constexpr int32_t kPlaceholderText = 1000;

/// A borderless child dialog with one text that fills it.
DialogResource PlaceholderDialog() {
  DialogResource dialog;
  dialog.cx = 300;
  dialog.cy = 200;
  // WS_VISIBLE is left out here but set on the text, so the text appears with its form once
  // showform is called.
  dialog.style = winstyle::WS_CHILD;
  ControlResource text;
  text.className = "Static";
  text.id = kPlaceholderText;
  text.style = winstyle::WS_CHILD | winstyle::WS_VISIBLE | winstyle::SS_LEFT;
  text.x = 10;
  text.y = 10;
  text.cx = 280;
  text.cy = 40;
  dialog.controls.push_back(text);
  return dialog;
}

const AnyItemDef kPlaceholderTextDef(kPlaceholderText, kAnchorStretchHorizontal);
const ItemDef *const kPlaceholderDefs[] = {&kPlaceholderTextDef, nullptr};

/// The form part of every placeholder: shows a title and what it was handed.
class PlaceholderForm : public Form {
public:
  // The title must not be null, since title_ is built from it. Show reads title_, so it is called
  // in the body, when the member exists.
  PlaceholderForm(Form &parent, const char *title) : Form(PlaceholderDialog(), kPlaceholderDefs, &parent), title_(title) {
    Show("");
  }
  // The title stays on the first line: "Viewer page editor" with "level 6  Main" gives two lines,
  // while an empty text adds no line break.
  void Show(const std::string &what) {
    settext(kPlaceholderText, (title_ + (what.empty() ? std::string() : "\n" + what)).c_str());
  }
  // Also brings up a hidden form, after giving it its position and size.
  void Place(int32_t x, int32_t y, int32_t width, int32_t height) {
    moveform(x, y);
    resize(0, width, height);
    showform();
  }

private:
  std::string title_;
};

class PlaceholderPage : public QNDevPage {
public:
  PlaceholderPage(Form &parent, const char *title) : form_(parent, title) {}
  void show() override { form_.showform(); }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override { form_.Place(x, y, width, height); }
  void hide() override { form_.hideform(); }
  // Keeps only text made from the cord, so a later change shows at the next call. An empty cord
  // leaves the title alone.
  void setdefcord(Cord cord) override {
    form_.Show(cord.IsEmpty() ? std::string()
                              : "level " + std::to_string(cord.GetLevel()) + "  " + cord.ToText());
  }

private:
  PlaceholderForm form_;
};

class PlaceholderViewerPage : public QNViewerPage {
public:
  explicit PlaceholderViewerPage(Form &parent) : form_(parent, "Viewer page editor") {}
  void show() override { form_.showform(); }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override { form_.Place(x, y, width, height); }
  void hide() override { form_.hideform(); }
  // The 6 is fixed text, not read from the page; null leaves the title alone.
  void setpage(PageDef *page) override {
    form_.Show(page ? "level 6  " + std::string(page->GetName()) : std::string());
  }
  void ClearPage() override { form_.Show(""); }

private:
  PlaceholderForm form_;
};

// Both clipboards fall back to this one object, so while neither is set, a change made through one
// shows in the other.
ClipboardState theEmptyClipboard;
ClipboardState *theBlockClipboard = nullptr;
ClipboardState *theItemClipboard = nullptr;

} // namespace

MainWindowPages &TheMainWindowPages() {
  static MainWindowPages pages;
  return pages;
}

ClipboardState &BlockClipboard() { return theBlockClipboard ? *theBlockClipboard : theEmptyClipboard; }
ClipboardState &ItemClipboard() { return theItemClipboard ? *theItemClipboard : theEmptyClipboard; }
// Takes no ownership: the state must live until it is replaced or cleared with null, which brings
// back the shared empty one.
void SetBlockClipboard(ClipboardState *state) { theBlockClipboard = state; }
void SetItemClipboard(ClipboardState *state) { theItemClipboard = state; }

// The caller owns the new page, which holds its form as a member.
QNDevPage *NewPlaceholderPage(Form &parent, const char *title) { return new PlaceholderPage(parent, title); }
QNViewerPage *NewPlaceholderViewerPage(Form &parent) { return new PlaceholderViewerPage(parent); }
