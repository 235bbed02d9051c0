// Journey: a viewer page drawn, its items given their properties, saved
// and opened again, then previewed. On the site's "Main Hall" the user
// places a Numeric and a Graph from the page editor's tool bar, gives each
// a label in its dialog, saves and opens the project again: the labels are
// back. The preview answers the page, and when no browser
// opens the user is told the address to open.
#include "JourneyKit_test.h"

#include "forms/FrmToolBarType.h"
#include "forms/PopupMenu.h"
#include "pageeditor/ItemDialogs.h"
#include "pageeditor/MultiPointFinder.h"
#include "pageeditor/ViewEditorqnImpl.h"
#include "pageeditor/ViewerEditorPage.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"

#include <QAction>

#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

/// The item tool bar's buttons of the journey.
constexpr int32_t kNumericButton = 5;
constexpr int32_t kGraphButton = 16;
constexpr int32_t kPreviewButton = 1;

class ViewerPageJourney : public journey::JourneyTest {
protected:
  void TearDown() override {
    SetDesktopOpener(nullptr);
    JourneyTest::TearDown();
  }

  ViewerEditorMainForm *Editor() { return window_ ? dynamic_cast<ViewerEditorMainForm *>(window_->viewerPage) : nullptr; }
  ViewEditorqnImpl *Canvas() { return Editor() ? dynamic_cast<ViewEditorqnImpl *>(Editor()->Canvas()) : nullptr; }
  bool ToolButton(int32_t button) {
    auto *bar = Editor() ? dynamic_cast<FrmToolBarType *>(Editor()->intl()->item(kItemToolbarId)) : nullptr;
    QAction *action = bar ? bar->button(button) : nullptr;
    if (!action || !action->isEnabled())
      return false;
    action->trigger();
    harness_.settle();
    return true;
  }
  /// Where the pointer finds a point of the page (page units).
  QPoint OnPage(int32_t x, int32_t y) {
    SizedDrawingTools *tools = Canvas() ? Canvas()->Tools() : nullptr;
    return tools ? QPoint(tools->ToDeviceX(x), tools->ToDeviceY(y)) : QPoint(-1, -1);
  }
  /// The middle of the first item of the kind on the canvas.
  QPoint ItemAt(int32_t kind) {
    ViewEditorqnImpl *canvas = Canvas();
    for (int32_t i = 0; canvas && canvas->Model() && i < canvas->Model()->Count(); ++i)
      if (canvas->Model()->Item(i)->GetDef()->GetVDef().Kind == kind) {
        GrRect r;
        canvas->Model()->Item(i)->GetRect(r);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      }
    return QPoint(-1, -1);
  }
  /// Opens the item's properties dialog with a double click; the action
  /// runs in it with its common part (label, description).
  bool WithProperties(int32_t kind, const std::function<void(Form &dialog, Form &common)> &action) {
    const QPoint at = ItemAt(kind);
    if (at.x() < 0)
      return false;
    bool opened = false;
    harness_.answer(kItemPropertiesDialogId, [&](Form &dialog) {
      opened = true;
      Form *common = ShownForm(kCommonPropertiesFormId);
      EXPECT_NE(common, nullptr) << "the common properties";
      if (common)
        action(dialog, *common);
      harness_.press(dialog, kItemPropsClose);
    });
    const bool clicked = harness_.doubleclickat(*Editor(), kPageCanvasId, at);
    harness_.settle();
    EXPECT_EQ(harness_.pending(), 0u) << "the properties dialog opened";
    return clicked && opened;
  }
  std::string LabelOf(int32_t kind) {
    std::string label = "(no dialog)";
    WithProperties(kind, [&](Form &, Form &common) { label = harness_.text(common, kCommonLabel); });
    return label;
  }
  void Relabel(int32_t kind, const std::string &label) {
    EXPECT_TRUE(WithProperties(kind, [&](Form &, Form &common) {
      if (harness_.checked(common, kUseBlockDefs))
        EXPECT_TRUE(harness_.press(common, kUseBlockDefs)) << "the item's own label, not the block's";
      EXPECT_TRUE(harness_.focus(common, kCommonLabel));
      EXPECT_TRUE(harness_.key(common, Qt::Key_A, Qt::ControlModifier));
      EXPECT_TRUE(harness_.type(common, kCommonLabel, label));
      EXPECT_TRUE(harness_.focus(common, kCommonDescription)); // the label is taken on leaving
    }));
  }

  /// The Graph's own dialog (its curves, label and span), opened with a
  /// double click; the action runs in it, then Close.
  bool WithGraphDialog(const std::function<void(Form &dialog)> &action) {
    const QPoint at = ItemAt(kItemGraph);
    if (at.x() < 0)
      return false;
    bool opened = false;
    harness_.answer(kMultiPointFinderDialogId, [&](Form &dialog) {
      opened = true;
      action(dialog);
      harness_.press(dialog, kGraphClose);
    });
    const bool clicked = harness_.doubleclickat(*Editor(), kPageCanvasId, at);
    harness_.settle();
    EXPECT_EQ(harness_.pending(), 0u) << "the Graph's dialog opened";
    return clicked && opened;
  }
  std::string GraphLabel() {
    std::string label = "(no dialog)";
    WithGraphDialog([&](Form &dialog) { label = harness_.text(dialog, kGraphLabel); });
    return label;
  }

  std::vector<std::string> opened_;
};

TEST_F(ViewerPageJourney, ItemsPlacedLabelledSavedReopenedAndPreviewed) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);

  Step("start the program on the site; the Main Hall page");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  ASSERT_TRUE(Shown(window_->viewerPage));
  ASSERT_NE(Editor(), nullptr) << "the page editor";
  ASSERT_NE(Canvas(), nullptr);

  Step("place a Numeric and a Graph from the tool bar");
  ASSERT_TRUE(ToolButton(kNumericButton));
  ASSERT_TRUE(harness_.click(*Editor(), kPageCanvasId, OnPage(20000, 20000)));
  harness_.settle();
  ASSERT_TRUE(ToolButton(kGraphButton));
  ASSERT_TRUE(harness_.click(*Editor(), kPageCanvasId, OnPage(20000, 50000)));
  harness_.settle();
  ASSERT_GE(ItemAt(kItemNumeric).x(), 0) << "a Numeric on the page";
  ASSERT_GE(ItemAt(kItemGraph).x(), 0) << "a Graph on the page";

  Step("label the Numeric in its properties dialog (its own label, not the block's)");
  Relabel(kItemNumeric, "Supply");
  EXPECT_EQ(LabelOf(kItemNumeric), "Supply");

  Step("label the Graph in its dialog");
  EXPECT_TRUE(WithGraphDialog([&](Form &dialog) {
    EXPECT_TRUE(harness_.focus(dialog, kGraphLabel));
    EXPECT_TRUE(harness_.key(dialog, Qt::Key_A, Qt::ControlModifier));
    EXPECT_TRUE(harness_.type(dialog, kGraphLabel, "Boiler trend"));
    EXPECT_TRUE(harness_.focus(dialog, kGraphSpan));
  }));
  const std::string graphLabel = GraphLabel(); // as the dialog shows it again

  Step("Project > Save, Project > Open of the site, the Main Hall page again");
  ASSERT_TRUE(Menu(kCmdSaveProject));
  ChooseFile(site);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  ASSERT_GE(ItemAt(kItemNumeric).x(), 0) << "the Numeric is back";
  ASSERT_GE(ItemAt(kItemGraph).x(), 0) << "the Graph is back";
  EXPECT_EQ(LabelOf(kItemNumeric), "Supply");

  Step("preview: the page is served at the address opened");
  SetDesktopOpener([this](const std::string &url) {
    opened_.push_back(url);
    return true;
  });
  ASSERT_TRUE(ToolButton(kPreviewButton));
  ASSERT_TRUE(Editor()->Previewing());
  ASSERT_EQ(opened_.size(), 1u);
  const std::string address = opened_[0];
  EXPECT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
  if (quillontest::HaveCurl()) {
    std::future<std::optional<std::string>> page = std::async(std::launch::async, [address] {
      return RunPeer("curl -s -m 20 -w '\\n%{http_code}' '" + address + "'");
    });
    ASSERT_TRUE(Until([&] { return page.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    const std::optional<std::string> body = page.get();
    ASSERT_TRUE(body.has_value());
    EXPECT_NE(body->find("<title>Main Hall</title>"), std::string::npos) << "[" << *body << "] " << address;
  }
  ASSERT_TRUE(ToolButton(kPointerButton));
  EXPECT_FALSE(Editor()->Previewing());

  Step("the Graph's label was kept, and came back with the project");
  EXPECT_EQ(graphLabel, "Boiler trend");
  EXPECT_EQ(GraphLabel(), "Boiler trend");

  Step("preview without a browser: the program says the address");
  SetDesktopOpener([](const std::string &) { return false; });
  auto said = std::make_shared<std::string>(); // the answer may outlive the step when no box comes
  const size_t before = harness_.pending();
  auto copied = std::make_shared<std::string>();
  harness_.answer(kAskForStringDialogId, [this, said, copied](Form &f) {
    *said = harness_.text(f, kPromptMessage);
    *copied = harness_.text(f, kPromptEdit);
    harness_.key(f, Qt::Key_Escape);
  });
  ASSERT_TRUE(ToolButton(kPreviewButton));
  ASSERT_TRUE(Until([&] { return harness_.pending() == before; })) << "a box said the browser did not open";
  EXPECT_NE(said->find("No browser opened the preview"), std::string::npos) << *said;
  EXPECT_EQ(copied->rfind("http://127.0.0.1:", 0), 0u) << "the address to copy: " << *copied;
  ASSERT_TRUE(ToolButton(kPointerButton));
}

} // namespace
