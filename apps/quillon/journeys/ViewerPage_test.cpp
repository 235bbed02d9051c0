// Journeys: a viewer page drawn, its items given their properties, saved
// and opened again, then previewed. On the site's "Main Hall" the user
// places a Numeric and a Graph from the page editor's tool bar, gives each
// a label in its dialog, saves and opens the project again: the labels are
// back. The preview answers the page, and when no browser
// opens the user is told the address to open. A device deleted from the
// simulated comm has its values file written neither by the next preview's
// start nor by the program's end.
// Then the whole page: one item of every kind of the item tool bar, the
// value items bound to the boiler's blocks with the point finder, each
// item changed in its dialog (label, text, caption, link target, picture,
// curve), saved and opened again; the preview in headless Chromium shows
// every item, a value written through the page on the simulated device
// shows within two seconds, the link opens the other page, and the
// browser's Back the first one again while the preview runs on.
// A second double click on an item whose dialog is open opens no second
// dialog, whose Close would leave the item as the first one found it.
#include "JourneyKit_test.h"

#include "forms/FrmToolBarType.h"
#include "forms/PopupMenu.h"
#include "shell/AddDeviceDlg.h"
#include "pageeditor/DialogRows_test.h"
#include "pageeditor/ItemDialogs.h"
#include "pageeditor/MultiPointFinder.h"
#include "pageeditor/PageDialogs.h"
#include "pageeditor/PointFinder.h"
#include "pageeditor/ViewEditorqnImpl.h"
#include "pageeditor/ViewerEditorPage.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "webviewer/BrowserDrive_test.h"
#include "nodepages/NodePages.h"
#include "base/RecordFiles.h"
#include "simulator/SimNVFile.h"
#include "resources/quillon/commpage_ids.h"
#include "resources/quillon/iodevident_ids.h"

#include <QAction>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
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

// A device deleted from the simulated comm leaves the simulation with its
// node, and nothing of it is left for a device that may take its address: no
// values file under the names when a preview starts (which brings the run
// times in step with the project) nor when the program ends. Left unsaved,
// the site opens again with the boiler's values and the Meter's own.
TEST_F(ViewerPageJourney, ADeviceDeletedFromTheSimulatedCommLeavesNoValuesForAnother) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);
  SetDesktopOpener([this](const std::string &url) {
    opened_.push_back(url);
    return true;
  });
  const std::string meter = RecFilePath(SimNVFileName("Harbour", "Sim", 9).c_str());
  const std::string boiler = RecFilePath(SimNVFileName("Harbour", "Sim", 5).c_str());
  std::remove(meter.c_str());
  std::remove(boiler.c_str());
  auto exists = [](const std::string &path) { return std::ifstream(path).good(); };

  Step("start the program on the site; Edit > Delete of the Meter on the simulated comm");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode({"Harbour", "Sim", "Meter"})) << TreeText();
  ASSERT_TRUE(Menu(kCmdDeleteDevice));
  EXPECT_EQ(Node({"Harbour", "Sim", "Meter"}), nullptr) << TreeText();
  EXPECT_EQ(harness_.pending(), 0u) << "no question about the deletion";

  Step("Run Mode on the Main Hall page, then back to editing");
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  ASSERT_TRUE(ToolButton(kPreviewButton));
  ASSERT_TRUE(Editor()->Previewing());
  ASSERT_TRUE(ToolButton(kPointerButton));
  EXPECT_FALSE(exists(meter)) << "the deleted Meter's values under its address when the preview started";

  Step("Exit without saving: the saved boiler and Meter find values of their own, nothing is under the names");
  ExitWithoutSaving();
  const std::string boilerOwn = ValuesFileOnOpening(site, "Harbour", "Sim", 5);
  const std::string meterOwn = ValuesFileOnOpening(site, "Harbour", "Sim", 9);
  EXPECT_TRUE(exists(RecFilePath(boilerOwn.c_str()))) << boilerOwn;
  EXPECT_TRUE(exists(RecFilePath(meterOwn.c_str()))) << "the Meter's, written as it left: " << meterOwn;
  EXPECT_NE(boilerOwn, meterOwn);
  EXPECT_FALSE(exists(boiler)) << boiler;
  EXPECT_FALSE(exists(meter)) << meter;
}

} // namespace

namespace {

/// The kinds of the item tool bar's buttons, in the bar's order, each with
/// its button.
std::vector<std::pair<int32_t, int32_t>> ToolBarKinds() {
  std::vector<std::pair<int32_t, int32_t>> kinds;
  for (int32_t button = 0; button < kItemToolbarButtons; ++button)
    if (const int32_t command = ItemToolbarCommand(button); command > kItemNull && command < kPageItemKindCount)
      kinds.emplace_back(command, button);
  return kinds;
}

/// What the user gives each kind in its dialog: the label of a value item,
/// the text, the caption, the link's label, the graph's label.
std::string GivenText(int32_t kind) {
  switch (kind) {
  case kItemText: return "Hall notes";
  case kItemGroupBox: return "Boiler room";
  case kItemLink: return "Up to the roof";
  case kItemGraph: return "Boiler trend";
  case kItemImage: return "";
  default: return std::string("L ") + PageItemKindName(kind);
  }
}

class EveryKindJourney : public ViewerPageJourney {
protected:
  /// The saved site the journey starts on, a picture file for the image
  /// items, and the kinds of the item tool bar.
  void MakeSite() {
    site_ = DataFolder() + "Site.prj";
    SaveSiteProject(site_);
    picture_ = DataFolder() + "boiler.png";
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 40));
    ASSERT_TRUE(image.save(QString::fromStdString(picture_)));
    kinds_ = ToolBarKinds();
  }
  std::string site_;
  std::string picture_;
  std::vector<std::pair<int32_t, int32_t>> kinds_;

  /// Opens the item's own dialog (resource) with a double click; the action
  /// runs in it, then closes it with close (the dialog's control).
  bool WithDialog(int32_t kind, int32_t resource, int32_t close, const std::function<void(Form &dialog)> &action) {
    const QPoint at = ItemAt(kind);
    if (at.x() < 0)
      return false;
    bool opened = false;
    harness_.answer(resource, [&](Form &dialog) {
      opened = true;
      action(dialog);
      if (dialog.isopen())
        harness_.press(dialog, close);
    });
    const bool clicked = harness_.doubleclickat(*Editor(), kPageCanvasId, at);
    harness_.settle();
    EXPECT_EQ(harness_.pending(), 0u) << "the dialog of " << PageItemKindName(kind) << " opened";
    return clicked && opened;
  }
  /// Replaces the text of an edit as the keys do: all selected, typed over,
  /// left for the next control.
  void TypeOver(Form &form, int32_t id, const std::string &text, int32_t next) {
    EXPECT_TRUE(harness_.focus(form, id));
    EXPECT_TRUE(harness_.key(form, Qt::Key_A, Qt::ControlModifier));
    EXPECT_TRUE(harness_.type(form, id, text));
    EXPECT_TRUE(harness_.focus(form, next));
  }
  /// Picks the block in a finder's list of the device chosen in its tree
  /// (turning the other filter on when the block is not listed).
  bool PickBlock(Form &finder, int32_t treeId, int32_t listId, int32_t analogId, int32_t digitalId,
                 const std::string &block) {
    if (!ClickTreeNode(finder, treeId, {"Harbour", "Sim", "Boiler"})) {
      ADD_FAILURE() << "no Boiler in the finder's tree:\n" << TreeTextOf(TreeOf(finder, treeId));
      return false;
    }
    auto rowOf = [&] {
      const std::vector<std::string> rows = pageeditortest::ViewRows(finder, listId);
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].rfind(block + " ", 0) == 0)
          return static_cast<int>(i);
      return -1;
    };
    for (int32_t filter : {analogId, digitalId})
      if (rowOf() < 0 && !harness_.checked(finder, filter))
        harness_.press(finder, filter);
    const int row = rowOf();
    EXPECT_GE(row, 0) << testing::PrintToString(pageeditortest::ViewRows(finder, listId));
    return row >= 0 && ClickRow(finder, listId, row);
  }
  /// The block the item's finder shows chosen ("" for none).
  std::string ChosenBlock(Form &finder) {
    const std::vector<std::string> rows = pageeditortest::ViewRows(finder, kFinderBlocks);
    const std::vector<int> selected = pageeditortest::ViewSelected(finder, kFinderBlocks);
    if (selected.size() != 1 || selected[0] >= static_cast<int>(rows.size()))
      return "";
    const std::string &row = rows[static_cast<size_t>(selected[0])];
    return row.substr(0, row.rfind(' '));
  }

  /// Binds and changes the item of the kind through its dialog.
  void BindAndChange(int32_t kind, const std::string &picture) {
    SCOPED_TRACE(PageItemKindName(kind));
    const std::string text = GivenText(kind);
    switch (kind) {
    case kItemText:
      EXPECT_TRUE(WithDialog(kind, kTextEditMainDialogId, kDialogClose, [&](Form &) {
        Form *form = ShownForm(kTextEditFormId);
        ASSERT_NE(form, nullptr);
        TypeOver(*form, kTextEdit, text, kFontSizeBox);
      }));
      break;
    case kItemGroupBox:
      EXPECT_TRUE(WithDialog(kind, kGroupEditDialogId, kDialogClose,
                             [&](Form &dialog) { EXPECT_TRUE(harness_.type(dialog, kTextEdit, text)); }));
      break;
    case kItemLink:
      EXPECT_TRUE(WithDialog(kind, kLinkPickerDialogId, kPageDialogOk, [&](Form &dialog) {
        const std::vector<std::string> pages = pageeditortest::BoxRows(harness_, dialog, kLinkPageList);
        const auto roof = std::find(pages.begin(), pages.end(), "Roof");
        ASSERT_NE(roof, pages.end()) << testing::PrintToString(pages);
        EXPECT_TRUE(harness_.choose(dialog, kLinkPageList, static_cast<int>(roof - pages.begin())));
        TypeOver(dialog, kLinkLabelEdit, text, kLinkPageList);
      }));
      break;
    case kItemImage:
      EXPECT_TRUE(WithDialog(kind, kImgItemDialogId, kDialogClose, [&](Form &dialog) {
        ChooseFile(picture);
        EXPECT_TRUE(harness_.press(dialog, kImageChoose));
        EXPECT_EQ(harness_.text(dialog, kImagePath), picture);
      }));
      break;
    case kItemGraph:
      EXPECT_TRUE(WithGraphDialog([&](Form &dialog) {
        EXPECT_TRUE(PickBlock(dialog, kGraphTree, kGraphBlocks, kGraphAnalog, kGraphDigital, "Doubled"));
        EXPECT_TRUE(harness_.press(dialog, kGraphAdd));
        TypeOver(dialog, kGraphLabel, text, kGraphSpan);
      }));
      break;
    default:
      EXPECT_TRUE(WithProperties(kind, [&](Form &, Form &common) {
        Form *finder = ShownForm(kPointFinderDialogId);
        ASSERT_NE(finder, nullptr) << "the point finder";
        EXPECT_TRUE(PickBlock(*finder, kFinderTree, kFinderBlocks, kFinderAnalog, kFinderDigital, "Setpoint"));
        if (harness_.checked(common, kUseBlockDefs))
          EXPECT_TRUE(harness_.press(common, kUseBlockDefs)) << "the item's own label, not the block's";
        TypeOver(common, kCommonLabel, text, kCommonDescription);
        // The Numeric takes values from the browser.
        if (kind == kItemNumeric && harness_.checked(common, kCommonReadOnly))
          EXPECT_TRUE(harness_.press(common, kCommonReadOnly));
      }));
      break;
    }
  }

  /// What the item's dialog shows: its text, and for a bound item the
  /// block ("text @block"); the link's page, the graph's one curve, the
  /// image's file.
  std::string DialogShows(int32_t kind) {
    std::string shown = "(no dialog)";
    switch (kind) {
    case kItemText:
      WithDialog(kind, kTextEditMainDialogId, kDialogClose, [&](Form &) {
        if (Form *form = ShownForm(kTextEditFormId))
          shown = harness_.text(*form, kTextEdit);
      });
      break;
    case kItemGroupBox:
      WithDialog(kind, kGroupEditDialogId, kDialogClose, [&](Form &dialog) { shown = harness_.text(dialog, kTextEdit); });
      break;
    case kItemLink:
      WithDialog(kind, kLinkPickerDialogId, kPageDialogOk, [&](Form &dialog) {
        const std::vector<std::string> pages = pageeditortest::BoxRows(harness_, dialog, kLinkPageList);
        const int at = pageeditortest::BoxSelected(harness_, dialog, kLinkPageList);
        shown = harness_.text(dialog, kLinkLabelEdit) + " @" +
                (at >= 0 && at < static_cast<int>(pages.size()) ? pages[static_cast<size_t>(at)] : "");
      });
      break;
    case kItemImage:
      WithDialog(kind, kImgItemDialogId, kDialogClose, [&](Form &dialog) { shown = harness_.text(dialog, kImagePath); });
      break;
    case kItemGraph:
      WithGraphDialog([&](Form &dialog) {
        const std::vector<std::string> curves = pageeditortest::ViewRows(dialog, kGraphCurves);
        const bool doubled = curves.size() == 1 && curves[0].find("Doubled") != std::string::npos;
        shown = harness_.text(dialog, kGraphLabel) + " @" + (doubled ? "Doubled" : testing::PrintToString(curves));
      });
      break;
    default:
      WithProperties(kind, [&](Form &, Form &common) {
        Form *finder = ShownForm(kPointFinderDialogId);
        shown = harness_.text(common, kCommonLabel) + " @" + (finder ? ChosenBlock(*finder) : "(no finder)");
        if (kind == kItemNumeric)
          shown += harness_.checked(common, kCommonReadOnly) ? " read-only" : " writable";
      });
      break;
    }
    return shown;
  }
  /// Places one item of every kind of the tool bar, each where PlaceOf puts it.
  void PlaceEveryKind(const std::vector<std::pair<int32_t, int32_t>> &kinds) {
    ASSERT_EQ(kinds.size(), 21u) << "every kind but the spinner is on the bar";
    for (const auto &[kind, button] : kinds) {
      SCOPED_TRACE(PageItemKindName(kind));
      ASSERT_TRUE(ToolButton(button));
      ASSERT_TRUE(harness_.click(*Editor(), kPageCanvasId, PlaceOf(kind)));
      harness_.settle();
      ASSERT_GE(ItemAt(kind).x(), 0) << "placed";
    }
    ASSERT_EQ(Canvas()->Model()->Count(), static_cast<int32_t>(kinds.size()));
    EXPECT_EQ(Overlaps(), "") << "each item where the pointer finds it alone";
  }
  /// The dialog a double click on the kind opens.
  static int32_t DialogOf(int32_t kind) {
    switch (kind) {
    case kItemText: return kTextEditMainDialogId;
    case kItemGroupBox: return kGroupEditDialogId;
    case kItemLink: return kLinkPickerDialogId;
    case kItemImage: return kImgItemDialogId;
    case kItemGraph: return kMultiPointFinderDialogId;
    default: return kItemPropertiesDialogId;
    }
  }
  /// Where the user puts the kind on the canvas (its top left, in the
  /// canvas's pixels): apart, each where a click finds it alone.
  static QPoint PlaceOf(int32_t kind) {
    switch (kind) {
    case kItemBarGraph: return {5, 5};
    case kItemHBarGraph: return {70, 5};
    case kItemNumeric: return {160, 5};
    case kItemGauge: return {260, 5};
    case kItemLED: return {350, 5};
    case kItemOnOffSwitch: return {440, 5};
    case kItemValve: return {490, 5};
    case kItemVerticalValve: return {530, 5};
    case kItemPump: return {580, 5};
    case kItemFan: return {620, 5};
    case kItemHeat: return {660, 5};
    case kItemCool: return {5, 100};
    case kItemAlarm: return {50, 100};
    case kItemSmallGraph: return {130, 100};
    case kItemDnyText: return {240, 100};
    case kItemCustomDigital: return {320, 100};
    case kItemLink: return {410, 100};
    case kItemImage: return {510, 100};
    case kItemGraph: return {5, 200};
    case kItemText: return {200, 200};
    case kItemGroupBox: return {400, 200};
    default: return {600, 400};
    }
  }
  /// The class the browser's page gives an item of the kind.
  static std::string BrowserClass(int32_t kind) {
    switch (kind) {
    case kItemBarGraph: return "vs-bargraph";
    case kItemHBarGraph: return "vs-hbargraph";
    case kItemNumeric: return "vs-numeric";
    case kItemGauge: return "vs-gauge";
    case kItemLED: return "vs-led";
    case kItemOnOffSwitch: return "vs-switch";
    case kItemValve: return "vs-valve";
    case kItemVerticalValve: return "vs-vvalve";
    case kItemPump: return "vs-pump";
    case kItemFan: return "vs-fan";
    case kItemHeat: return "vs-heat";
    case kItemCool: return "vs-cool";
    case kItemAlarm: return "vs-alarm";
    case kItemGraph: return "vs-hist";
    case kItemSmallGraph: return "vs-smallgraph";
    case kItemText: return "vs-text";
    case kItemDnyText: return "vs-dnytext";
    case kItemGroupBox: return "vs-groupbox";
    case kItemImage: return "vs-image";
    case kItemCustomDigital: return "vs-digitalimg";
    case kItemLink: return "vs-link";
    default: return "";
    }
  }
  /// The items whose boxes meet, as "KIND/KIND ..." ("" when none do).
  std::string Overlaps() {
    std::string out;
    PageContents *model = Canvas() ? Canvas()->Model() : nullptr;
    for (int32_t i = 0; model && i < model->Count(); ++i)
      for (int32_t j = i + 1; j < model->Count(); ++j) {
        GrRect a, b;
        model->Item(i)->GetRect(a);
        model->Item(j)->GetRect(b);
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
          out += std::string(PageItemKindName(model->Item(i)->GetDef()->GetVDef().Kind)) + "/" +
                 PageItemKindName(model->Item(j)->GetDef()->GetVDef().Kind) + " ";
      }
    return out;
  }
  /// What the dialog should show once the item was bound and changed.
  static std::string Expected(int32_t kind, const std::string &picture) {
    switch (kind) {
    case kItemText:
    case kItemGroupBox: return GivenText(kind);
    case kItemLink: return GivenText(kind) + " @Roof";
    case kItemImage: return picture;
    case kItemGraph: return GivenText(kind) + " @Doubled";
    case kItemNumeric: return GivenText(kind) + " @Setpoint writable";
    default: return GivenText(kind) + " @Setpoint";
    }
  }
};

TEST_F(EveryKindJourney, EveryKindPlacedBoundChangedSavedReopenedAndShownInTheBrowser) {
  MakeSite();
  if (HasFatalFailure())
    return;
  const std::string &site = site_, &picture = picture_;
  const std::vector<std::pair<int32_t, int32_t>> &kinds = kinds_;

  Step("start the program on the site; the Main Hall page");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  ASSERT_NE(Canvas(), nullptr);

  Step("place one item of every kind of the item tool bar");
  PlaceEveryKind(kinds);
  if (HasFatalFailure())
    return;

  Step("bind each value item with the point finder and change each item in its dialog");
  for (const auto &[kind, button] : kinds)
    BindAndChange(kind, picture);
  EXPECT_EQ(Overlaps(), "") << "each item where the pointer finds it alone, with its new texts";

  Step("Project > Save, Project > Open of the site, the Main Hall page again");
  ASSERT_TRUE(Menu(kCmdSaveProject));
  ChooseFile(site);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  ASSERT_NE(Canvas(), nullptr);
  ASSERT_EQ(Canvas()->Model()->Count(), static_cast<int32_t>(kinds.size()));

  Step("every item is back with its binding and its change");
  for (const auto &[kind, button] : kinds)
    EXPECT_EQ(DialogShows(kind), Expected(kind, picture)) << PageItemKindName(kind);

  Step("a Numeric on the Roof page, which the link opens: a page of the preview with values of its own");
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Roof"})) << TreeText();
  ASSERT_TRUE(ToolButton(kNumericButton));
  ASSERT_TRUE(harness_.click(*Editor(), kPageCanvasId, OnPage(20000, 20000)));
  harness_.settle();
  ASSERT_GE(ItemAt(kItemNumeric).x(), 0) << "a Numeric on the Roof page";
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  ASSERT_EQ(Canvas()->Model()->Count(), static_cast<int32_t>(kinds.size()));

  Step("preview: headless Chromium opens the page the preview serves");
  SetDesktopOpener([this](const std::string &url) {
    opened_.push_back(url);
    return true;
  });
  ASSERT_TRUE(ToolButton(kPreviewButton));
  ASSERT_TRUE(Editor()->Previewing());
  ASSERT_EQ(opened_.size(), 1u);
  SKIP_WITHOUT_PEER(!browserdrive::Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(browserdrive::HaveDriver(), "python3-websocket");
  const std::string address = opened_[0];
  TempFolder profile;
  std::unique_ptr<ChildProcess> browser;
  std::future<std::vector<std::string>> driven = std::async(std::launch::async, [&] {
    return browserdrive::Drive(
        browser, profile.Path() + "chromium", address,
        {// the first value read from the simulated device
         browserdrive::TextOnceShown(".vs-numeric .vs-value"),
         // every item: its kind's class, its label ("#" when it has no place for
         // one) and the texts it shows
         "[...document.querySelectorAll(\"#vspage .vs-item\")].map(e => { const l = e.querySelector(\".vs-label\"); "
         "return [...e.classList].filter(c => c !== \"vs-item\" && c !== \"vs-digital\")[0] + \"=\" + (l ? "
         "l.textContent : \"#\") + \"=\" + e.textContent.replace(/\\s+/g, \" \").trim(); }).join(\"|\")",
         // the picture of the image item
         "(() => { const i = document.querySelector(\".vs-image image\"); return i ? fetch(i.getAttribute(\"href\"))"
         ".then(x => x.status + \" \" + x.headers.get(\"content-type\")) : \"no picture\"; })()",
         // 37 written on the device through the Numeric; the milliseconds until
         // the page shows it
         "(() => { window.prompt = () => \"37\"; const e = document.querySelector(\".vs-numeric\"); "
         "const t0 = performance.now(); e.dispatchEvent(new MouseEvent(\"click\")); return new Promise(r => { "
         "const t = setInterval(() => { if (parseFloat(e.querySelector(\".vs-value\").textContent) === 37) { "
         "clearInterval(t); r(Math.round(performance.now() - t0)); } }, 20); setTimeout(() => r(\"not shown: \" + "
         "e.querySelector(\".vs-value\").textContent), 8000); }); })()",
         // the link clicked: the other page opens
         "(() => { document.querySelector(\".vs-link\").dispatchEvent(new MouseEvent(\"click\")); return "
         "\"clicked\"; })()",
         "new Promise(r => setTimeout(() => r(\"waited\"), 1500))",
         "new Promise(r => { const t = setInterval(() => { if (document.title === \"Roof\") { clearInterval(t); "
         "r(document.title + \" \" + location.pathname); } }, 50); setTimeout(() => r(document.title + \" \" + "
         "location.pathname), 8000); })",
         // Back: the first page again, with its value and no message
         "history.back(); \"back\"", "new Promise(r => setTimeout(() => r(\"waited\"), 1500))",
         "new Promise(r => { const shown = () => { const e = document.querySelector(\".vs-numeric .vs-value\"); "
         "return location.pathname.endsWith(\"/Main%20Hall/\") && e && e.textContent !== \"--\"; }; const t = "
         "setInterval(() => { if (shown()) { clearInterval(t); r(location.pathname); } }, 50); setTimeout(() => { "
         "clearInterval(t); r(\"not shown: \" + location.pathname); }, 15000); })",
         "new Promise(r => setTimeout(() => { const m = document.getElementById(\"vsmessage\"); r(m.hidden ? "
         "\"(none)\" : m.textContent); }, 3000))"});
  });
  ASSERT_TRUE(Until([&] { return driven.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                    std::chrono::seconds(120)));
  const std::vector<std::string> lines = driven.get();
  const bool previewingAfterBack = Editor()->Previewing();
  browser.reset();
  ASSERT_EQ(lines.size(), 12u) << testing::PrintToString(lines);
  EXPECT_NE(lines[11].find("\"exceptions\": 0, \"failed\": 0"), std::string::npos) << lines[11];

  Step("the browser shows every item, each with its label or text");
  EXPECT_NE(lines[0], "\"--\"") << "the Numeric shows the device's value";
  std::map<std::string, std::pair<std::string, std::string>> shown; // class: label, texts
  {
    std::string all = lines[1].size() >= 2 ? lines[1].substr(1, lines[1].size() - 2) : "";
    std::istringstream items(all);
    for (std::string item; std::getline(items, item, '|');) {
      const size_t first = item.find('='), second = item.find('=', first + 1);
      ASSERT_NE(second, std::string::npos) << item;
      EXPECT_TRUE(shown.emplace(item.substr(0, first), std::make_pair(item.substr(first + 1, second - first - 1),
                                                                      item.substr(second + 1)))
                      .second)
          << "one item of each kind: " << item;
    }
  }
  EXPECT_EQ(shown.size(), kinds.size()) << lines[1];
  for (const auto &[kind, button] : kinds) {
    SCOPED_TRACE(PageItemKindName(kind));
    const auto item = shown.find(BrowserClass(kind));
    ASSERT_NE(item, shown.end()) << lines[1];
    const auto &[label, texts] = item->second;
    if (label != "#")
      EXPECT_EQ(label, GivenText(kind));
    else if (kind == kItemText || kind == kItemLink || kind == kItemGroupBox || kind == kItemGraph)
      EXPECT_EQ(texts.rfind(GivenText(kind), 0), 0u) << texts;
  }
  EXPECT_EQ(lines[2], "\"200 image/png\"") << "the picture of the image item";

  Step("a value written on the simulated device shows within two seconds");
  const int shownAfter = std::atoi(lines[3].c_str());
  EXPECT_TRUE(shownAfter > 0 && shownAfter <= 2000) << lines[3] << " ms";

  Step("the link goes to the other page");
  EXPECT_EQ(lines[6], "\"Roof /PREVIEW/PROJECT/SITENAME/Roof/\"");

  Step("the browser's Back shows the first page again; the preview runs on");
  EXPECT_EQ(lines[9], "\"/PREVIEW/PROJECT/SITENAME/Main%20Hall/\"");
  EXPECT_EQ(lines[10], "\"(none)\"") << "the page shows no end";
  EXPECT_TRUE(previewingAfterBack) << "the editor left Run Mode";
  EXPECT_TRUE(Editor()->Previewing());

  Step("back to editing: the preview stops");
  ASSERT_TRUE(ToolButton(kPointerButton));
  EXPECT_FALSE(Editor()->Previewing());
}

// An item's dialog stays the only one on it: the user double-clicks the
// Horizontal BarGraph, double-clicks it again while its dialog is open,
// binds it to the boiler's Setpoint with the point finder of the dialog on
// top and closes what is open; the bar keeps the binding and its label.
// Then every other kind: a second double click while its dialog is open
// opens no second dialog. The double clicks come as the window system
// delivers them, through the main window, so that Qt's own routing (the
// covered window disabled while the dialog runs) decides where they go.
TEST_F(EveryKindJourney, ASecondDoubleClickOnAnItemWhoseDialogIsOpenOpensNoSecondDialog) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);
  const std::vector<std::pair<int32_t, int32_t>> kinds = ToolBarKinds();

  Step("start the program on the site; the Main Hall page");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  ASSERT_NE(Canvas(), nullptr);

  Step("place one item of every kind of the item tool bar");
  PlaceEveryKind(kinds);
  if (HasFatalFailure())
    return;

  Step("double-click the Horizontal BarGraph, again while its dialog is open; bind it to Setpoint and Close");
  auto bind = [&](Form &common) {
    Form *finder = ShownForm(kPointFinderDialogId);
    ASSERT_NE(finder, nullptr) << "the point finder";
    EXPECT_TRUE(PickBlock(*finder, kFinderTree, kFinderBlocks, kFinderAnalog, kFinderDigital, "Setpoint"));
    if (harness_.checked(common, kUseBlockDefs))
      EXPECT_TRUE(harness_.press(common, kUseBlockDefs)) << "the item's own label, not the block's";
    TypeOver(common, kCommonLabel, "Hall supply", kCommonDescription);
  };
  const QPoint bar = ItemAt(kItemHBarGraph);
  ASSERT_GE(bar.x(), 0);
  bool opened = false;
  size_t seconds = 0;
  harness_.answer(kItemPropertiesDialogId, [&](Form &dialog) {
    opened = true;
    const size_t before = harness_.failures().size();
    // A page that takes the double click opens a second dialog over this
    // one (the harness closes it and notes it).
    EXPECT_TRUE(harness_.systemdoubleclick(*Editor(), kPageCanvasId, bar));
    harness_.settle();
    seconds = harness_.failures().size() - before;
    if (Form *common = ShownForm(kCommonPropertiesFormId))
      bind(*common);
    harness_.press(dialog, kItemPropsClose);
  });
  ASSERT_TRUE(harness_.systemdoubleclick(*Editor(), kPageCanvasId, bar));
  harness_.settle();
  EXPECT_TRUE(opened) << "the pointer's double click opens the bar's dialog";
  EXPECT_EQ(harness_.pending(), 0u);
  EXPECT_EQ(seconds, 0u) << "a second properties dialog opened over the bar's first";

  Step("the bar keeps its binding and its label");
  EXPECT_EQ(DialogShows(kItemHBarGraph), "Hall supply @Setpoint");

  Step("every other kind: a second double click while its dialog is open opens no second dialog");
  for (const auto &entry : kinds) {
    const int32_t kind = entry.first;
    if (kind == kItemHBarGraph)
      continue;
    const size_t before = harness_.failures().size();
    EXPECT_TRUE(WithDialog(kind, DialogOf(kind), 0, [&](Form &dialog) {
      EXPECT_TRUE(harness_.systemdoubleclick(*Editor(), kPageCanvasId, ItemAt(kind)));
      harness_.settle();
      harness_.key(dialog, Qt::Key_Escape);
    })) << PageItemKindName(kind);
    EXPECT_EQ(harness_.failures().size(), before)
        << PageItemKindName(kind) << ": a second dialog opened over the first: " << harness_.failures().back();
  }
}

/// The preview's answer to POST GetV for one point: the HTTP status, and
/// the value when the answer is a values record of one value.
struct GetVAnswer {
  std::string status = "000";
  std::optional<float> value;
  std::string body;
};
GetVAnswer PostGetV(const std::string &pageAddress, const std::string &point) {
  TempFolder folder;
  const std::string body = folder / "body";
  const std::optional<std::string> status =
      RunPeer("curl -s -m 10 -o '" + body + "' -w '%{http_code}' -H 'Content-Type: application/json' "
              "--data-binary '{\"cordlistsz\": 1, \"cordlist\": [\"" + point + "\"]}' '" + pageAddress + "GetV'");
  GetVAnswer answer;
  answer.status = status.value_or("000");
  answer.body = folder.Read("body");
  uint32_t type = 0;
  int32_t count = 0;
  float value = 0;
  if (answer.body.size() == 20) {
    std::memcpy(&type, answer.body.data(), 4);
    std::memcpy(&count, answer.body.data() + 12, 4);
    std::memcpy(&value, answer.body.data() + 16, 4);
    if (type == 101 && count == 1)
      answer.value = value;
  }
  return answer;
}

class DeviceAddedJourney : public EveryKindJourney {
protected:
  /// Right-clicks the node of the project tree and picks the command in
  /// its menu.
  bool NodeMenu(const std::vector<std::string> &parts, int32_t command) {
    QTreeWidget *tree = Tree();
    QTreeWidgetItem *node = Node(parts);
    if (!node)
      return false;
    for (QTreeWidgetItem *up = node->parent(); up; up = up->parent())
      tree->expandItem(up);
    tree->scrollToItem(node);
    harness_.settle();
    const QPoint at = tree->viewport()->mapTo(tree, tree->visualItemRect(node).center());
    QWidget *control = harness_.widget(*window_, kMainTree);
    const size_t shown = harness_.popups().size();
    harness_.answerpopup(command);
    const bool clicked = harness_.rightclick(*window_, kMainTree, control == tree ? at : tree->mapTo(control, at));
    harness_.settle();
    return clicked && harness_.popups().size() == shown + 1;
  }
  /// Waits, running the loop, for the answer of a request made on another
  /// thread.
  template <class T> T Await(std::future<T> &pending) {
    EXPECT_TRUE(Until([&] { return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                      std::chrono::seconds(60)));
    return pending.get();
  }
  GetVAnswer GetV(const std::string &address, const std::string &point) {
    std::future<GetVAnswer> pending = std::async(std::launch::async, [&] { return PostGetV(address, point); });
    return Await(pending);
  }
};

// A device added in the project tree while the preview of a viewer page
// runs is served from the next preview: the user adds it from the comm's
// menu, binds the page's Numeric to it, and previews again.
TEST_F(DeviceAddedJourney, ADeviceAddedWhileAPreviewRunsIsServedFromTheNextPreview) {
  if (!quillontest::HaveCurl())
    GTEST_SKIP() << "curl is not available";
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);
  SetDesktopOpener([this](const std::string &url) {
    opened_.push_back(url);
    return true;
  });

  Step("start the program on the site; a Numeric on the Main Hall page; the preview");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  ASSERT_TRUE(ToolButton(kNumericButton));
  ASSERT_TRUE(harness_.click(*Editor(), kPageCanvasId, QPoint(20, 20)));
  harness_.settle();
  ASSERT_GE(ItemAt(kItemNumeric).x(), 0);
  ASSERT_TRUE(ToolButton(kPreviewButton));
  ASSERT_TRUE(Editor()->Previewing());
  ASSERT_EQ(opened_.size(), 1u);
  const std::string address = opened_.back();
  const GetVAnswer before = GetV(address, "Harbour.Sim.5.Setpoint");
  EXPECT_EQ(before.status, "200") << before.body;
  EXPECT_TRUE(before.value.has_value()) << "the site's boiler is served";

  Step("Add Device(s) from the simulated comm's menu in the tree while the preview runs: a Marlo6 at 7");
  // The page keeps asking for its values meanwhile, as the browser does.
  std::atomic<bool> stop{false};
  std::future<int> polling = std::async(std::launch::async, [&] {
    int answered = 0;
    while (!stop) {
      answered += PostGetV(address, "Harbour.Sim.5.Setpoint").status != "000";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return answered;
  });
  struct StopOnLeaving { // a failed step leaves the polling ended, not waited for forever
    std::atomic<bool> &stop;
    ~StopOnLeaving() { stop = true; }
  } stopOnLeaving{stop};
  harness_.answer(kAddDeviceDialogId, [&](Form &f) {
    harness_.type(f, kAddDeviceAddresses, "7");
    harness_.press(f, kAddDeviceAdd);
  });
  ASSERT_TRUE(NodeMenu({"Harbour", "Sim"}, kCmdAddDevice)) << TreeText();
  EXPECT_EQ(harness_.pending(), 0u) << "the Add Device(s) dialog";
  QTreeWidgetItem *added = nullptr;
  for (int i = 0; Node({"Harbour", "Sim"}) && i < Node({"Harbour", "Sim"})->childCount(); ++i)
    if (Node({"Harbour", "Sim"})->child(i)->text(0).toStdString().find("07") != std::string::npos)
      added = Node({"Harbour", "Sim"})->child(i);
  ASSERT_NE(added, nullptr) << TreeText();
  const std::string device = added->text(0).toStdString();
  stop = true;
  EXPECT_GT(Await(polling), 0) << "the preview answered while the tree changed";

  Step("bind the Numeric to the new device's first analog block with the point finder");
  if (!Shown(window_->viewerPage))
    ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  // (The tree's page took the viewer page's place, which ended the preview;
  // a preview still running is stopped here.)
  if (Editor()->Previewing())
    ASSERT_TRUE(ToolButton(kPointerButton));
  std::string block;
  EXPECT_TRUE(WithProperties(kItemNumeric, [&](Form &, Form &) {
    Form *finder = ShownForm(kPointFinderDialogId);
    ASSERT_NE(finder, nullptr);
    ASSERT_TRUE(ClickTreeNode(*finder, kFinderTree, {"Harbour", "Sim", device})) << TreeTextOf(TreeOf(*finder, kFinderTree));
    const std::vector<std::string> rows = pageeditortest::ViewRows(*finder, kFinderBlocks);
    ASSERT_FALSE(rows.empty());
    ASSERT_TRUE(ClickRow(*finder, kFinderBlocks, 0));
    block = ChosenBlock(*finder);
  }));
  ASSERT_FALSE(block.empty());
  const std::string point = "Harbour.Sim.7." + block;

  Step("stop and start the preview again: the new device's value is served");
  if (Editor()->Previewing())
    ASSERT_TRUE(ToolButton(kPointerButton));
  ASSERT_TRUE(ToolButton(kPreviewButton));
  ASSERT_TRUE(Editor()->Previewing());
  const std::string again = opened_.back();
  GetVAnswer answer;
  // The device's value, not an error and not the mark of a value not read.
  EXPECT_TRUE(Until(
      [&] {
        answer = GetV(again, point);
        return answer.value.has_value() && *answer.value > -1e36f;
      },
      std::chrono::seconds(10)))
      << point << ": " << answer.status << " " << answer.body;

  Step("back to editing; Exit without saving");
  ASSERT_TRUE(ToolButton(kPointerButton));
  EXPECT_FALSE(Editor()->Previewing());
  ExitWithoutSaving();
}

} // namespace

namespace {

// The page seen whole in a browser window of 1280 x 900, as the page
// editor fits it into its canvas: items placed near the page's edges all
// show without scrolling, and a value written through the page's Numeric
// on the simulated device is read back within two seconds.
class WindowJourney : public EveryKindJourney {
protected:
  /// The tool bar's button of the kind.
  static int32_t ButtonOf(int32_t kind) {
    for (const auto &[k, button] : ToolBarKinds())
      if (k == kind)
        return button;
    return -1;
  }
};

TEST_F(WindowJourney, TheWholePageShowsInA1280x900WindowAndAValueWrittenReadsBack) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);

  Step("start the program on the site; the Main Hall page");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  ASSERT_NE(Canvas(), nullptr);

  Step("a Numeric at the page's top left, a Link at its bottom left, an LED at its bottom right");
  SizedDrawingTools *tools = Canvas()->Tools();
  ASSERT_NE(tools, nullptr);
  const int32_t left = tools->GetOriginX() + 6, right = tools->GetOriginX() + tools->GetPageWidth() - 6;
  const int32_t bottom = tools->GetPageHeight() - 6;
  const std::pair<int32_t, QPoint> places[] = {
      {kItemNumeric, QPoint(left, 6)},
      {kItemLink, QPoint(left, bottom - tools->ScaleY(4600))},
      {kItemLED, QPoint(right - tools->ScaleX(25000), bottom - tools->ScaleY(4600))}};
  for (const auto &[kind, at] : places) {
    SCOPED_TRACE(PageItemKindName(kind));
    ASSERT_TRUE(ToolButton(ButtonOf(kind)));
    ASSERT_TRUE(harness_.click(*Editor(), kPageCanvasId, at));
    harness_.settle();
    ASSERT_GE(ItemAt(kind).x(), 0) << "placed";
  }
  const QRect page(tools->GetOriginX(), 0, tools->GetPageWidth(), tools->GetPageHeight());
  for (int32_t i = 0; i < Canvas()->Model()->Count(); ++i) {
    GrRect r;
    Canvas()->Model()->Item(i)->GetRect(r);
    EXPECT_TRUE(page.contains(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)))
        << PageItemKindName(Canvas()->Model()->Item(i)->GetDef()->GetVDef().Kind) << " on the page";
  }

  Step("bind the Numeric to the boiler's setpoint with the point finder");
  BindAndChange(kItemNumeric, "");

  Step("preview in headless Chromium, in a window of 1280 x 900");
  SetDesktopOpener([this](const std::string &url) {
    opened_.push_back(url);
    return true;
  });
  ASSERT_TRUE(ToolButton(kPreviewButton));
  ASSERT_TRUE(Editor()->Previewing());
  ASSERT_EQ(opened_.size(), 1u);
  SKIP_WITHOUT_PEER(!browserdrive::Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(browserdrive::HaveDriver(), "python3-websocket");
  const std::string address = opened_[0];
  TempFolder profile;
  std::unique_ptr<ChildProcess> browser;
  std::future<std::vector<std::string>> driven = std::async(std::launch::async, [&] {
    return browserdrive::Drive(
        browser, profile.Path() + "chromium", address,
        {"window:1280x900", browserdrive::TextOnceShown(".vs-numeric .vs-value"),
         // whether the window scrolls, the items, and any item reaching out of it
         "(() => { const W = innerWidth, H = innerHeight, d = document.documentElement; "
         "const items = [...document.querySelectorAll(\"#vspage > .vs-item\")]; "
         "const out = items.filter(e => { const r = e.getBoundingClientRect(); "
         "return r.left < 0 || r.top < 0 || r.right > W || r.bottom > H; }).map(e => { "
         "const r = e.getBoundingClientRect(); return e.classList[1] + \"@\" + "
         "[r.left, r.top, r.right, r.bottom].map(Math.round).join(\",\"); }); "
         "return [d.scrollWidth > W || d.scrollHeight > H ? \"scrolls\" : \"fits\", items.length].concat(out)"
         ".join(\" \"); })()",
         // 37 written on the device through the Numeric; the milliseconds until
         // the page shows it
         "(() => { window.prompt = () => \"37\"; const e = document.querySelector(\".vs-numeric\"); "
         "const t0 = performance.now(); e.dispatchEvent(new MouseEvent(\"click\")); return new Promise(r => { "
         "const t = setInterval(() => { if (parseFloat(e.querySelector(\".vs-value\").textContent) === 37) { "
         "clearInterval(t); r(Math.round(performance.now() - t0)); } }, 20); setTimeout(() => r(\"not shown: \" + "
         "e.querySelector(\".vs-value\").textContent), 8000); }); })()"});
  });
  ASSERT_TRUE(Until([&] { return driven.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                    std::chrono::seconds(120)));
  const std::vector<std::string> lines = driven.get();
  browser.reset();
  ASSERT_EQ(lines.size(), 5u) << testing::PrintToString(lines);
  EXPECT_NE(lines[4].find("\"exceptions\": 0, \"failed\": 0"), std::string::npos) << lines[4];

  Step("the whole page shows: every item inside the window, no scroll bars");
  EXPECT_EQ(lines[2], "\"fits 3\"");

  Step("a value written through the page reads back within two seconds");
  EXPECT_NE(lines[1], "\"--\"") << "the Numeric shows the device's value";
  const int shownAfter = std::atoi(lines[3].c_str());
  EXPECT_TRUE(shownAfter > 0 && shownAfter <= 2000) << lines[3] << " ms";

  Step("back to editing: the preview stops");
  ASSERT_TRUE(ToolButton(kPointerButton));
  EXPECT_FALSE(Editor()->Previewing());
}

} // namespace

namespace {

// A page the user made is carried on: Duplicate Page, and Export Page then
// Import Page of the file. On the site's "Main Hall" every kind is placed,
// bound and changed; the page is duplicated as "Main Hall 2" and exported,
// the export imported back; each copy shows every item with its binding and
// its change, after Save and Open too.
class PageCopiesJourney : public EveryKindJourney {
protected:
  /// The program started on the site with every kind on the Main Hall page,
  /// bound and changed.
  void StartWithEveryKindBound() {
    MakeSite();
    if (HasFatalFailure())
      return;
    Step("start the program on the site; every kind on the Main Hall page, bound and changed");
    ASSERT_NE(Start(site_), nullptr);
    ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
    PlaceEveryKind(kinds_);
    if (HasFatalFailure())
      return;
    for (const auto &[kind, button] : kinds_)
      BindAndChange(kind, picture_);
  }
  /// Every item of the page shown as its dialog shows it, against what the
  /// user gave it.
  void ExpectEveryItem(const std::vector<std::pair<int32_t, int32_t>> &kinds, const std::string &picture) {
    ASSERT_NE(Canvas(), nullptr);
    ASSERT_EQ(Canvas()->Model()->Count(), static_cast<int32_t>(kinds.size()));
    for (const auto &[kind, button] : kinds)
      EXPECT_EQ(DialogShows(kind), Expected(kind, picture)) << PageItemKindName(kind);
  }
  /// The one page name the folder has now that it did not have before.
  std::string NewName(const std::vector<std::string> &before) {
    std::string added;
    for (const std::string &name : PageNames())
      if (std::find(before.begin(), before.end(), name) == before.end())
        added = added.empty() ? name : "(more than one)";
    return added;
  }
};

TEST_F(PageCopiesJourney, ADuplicatedAndAnImportedPageKeepEveryBindingAndChange) {
  StartWithEveryKindBound();
  if (HasFatalFailure())
    return;
  const std::string &site = site_, &picture = picture_;
  const std::vector<std::pair<int32_t, int32_t>> &kinds = kinds_;

  Step("Viewer > Duplicate Page, OK to the name it offers");
  std::vector<std::string> before = PageNames();
  harness_.answer(kNewPageDialogId, [this](Form &f) { harness_.press(f, kPageDialogOk); });
  ASSERT_TRUE(Menu(kCmdDuplicatePage));
  const std::string duplicate = NewName(before);
  ASSERT_FALSE(duplicate.empty()) << TreeText();
  ASSERT_TRUE(ClickNode({"Viewer Pages", duplicate})) << TreeText();
  ExpectEveryItem(kinds, picture);

  Step("Viewer > Export Page of Main Hall, Import Page of the file");
  const std::string exported = DataFolder() + "hall.vpd";
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  ChooseFile(exported);
  ASSERT_TRUE(Menu(kCmdExportPage));
  ASSERT_TRUE(std::filesystem::exists(exported));
  ASSERT_TRUE(ClickNode({"Viewer Pages"})) << TreeText();
  before = PageNames();
  ChooseFile(exported);
  ASSERT_TRUE(Menu(kCmdImportPage));
  const std::string imported = NewName(before);
  ASSERT_FALSE(imported.empty()) << TreeText();
  ASSERT_TRUE(ClickNode({"Viewer Pages", imported})) << TreeText();
  ExpectEveryItem(kinds, picture);

  Step("Project > Save, Project > Open: both copies as they were");
  ASSERT_TRUE(Menu(kCmdSaveProject));
  ChooseFile(site);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  for (const std::string &page : {duplicate, imported}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(ClickNode({"Viewer Pages", page})) << TreeText();
    ExpectEveryItem(kinds, picture);
  }
}

} // namespace

namespace {

// A page item follows the point it is bound to when the user renames the
// comm and moves the device to another address: the Main Hall's Numeric
// bound to the boiler's Setpoint, the comm "Sim" renamed "Line" and the
// boiler set from 5 to 6 on their pages, each applied; the Numeric keeps its
// block, the preview serves the value from the new place, and so after Save
// and Open.
/// The progress dialog of a controller's definition sent to its run time,
/// its error text and its button.
constexpr int32_t kDefinitionSentDialogId = 258;
constexpr int32_t kDefinitionSentError = 1437;
constexpr int32_t kDefinitionSentClose = 1025;

class RenamedPointJourney : public DeviceAddedJourney {
protected:
  /// The served page's script (its items name their points).
  std::string PageScript(const std::string &address) {
    std::future<std::string> pending = std::async(std::launch::async, [&] {
      return RunPeer("curl -s -m 20 '" + address + "page.js'").value_or("");
    });
    return Await(pending);
  }
  /// Lets the next sending of a controller's definition (its progress
  /// dialog) run until it closes by itself or shows an error, kept in error.
  void AnswerDefinitionSent(std::string *error) {
    harness_.answer(kDefinitionSentDialogId, [this, error](Form &f) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (f.isopen() && !harness_.visible(f, kDefinitionSentError) && std::chrono::steady_clock::now() < limit) {
        harness_.settle();
        harness_.tick(1);
        std::this_thread::yield();
      }
      *error = harness_.visible(f, kDefinitionSentError) ? harness_.text(f, kDefinitionSentError) : std::string();
      if (f.isopen())
        harness_.press(f, kDefinitionSentClose);
    });
  }
  /// Types the text over an edit of a page and leaves it for another control.
  void Retype(Form &form, int32_t id, const std::string &text, int32_t next) {
    EXPECT_TRUE(harness_.focus(form, id));
    EXPECT_TRUE(harness_.key(form, Qt::Key_A, Qt::ControlModifier));
    EXPECT_TRUE(harness_.type(form, id, text));
    EXPECT_TRUE(harness_.focus(form, next));
  }
  /// Previews the Main Hall and asks for the point as its page does; back
  /// to editing after.
  void ExpectServed(const std::string &comm, int device) {
    const std::string point = "Harbour." + comm + "." + std::to_string(device) + ".Setpoint";
    ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
    opened_.clear();
    ASSERT_TRUE(ToolButton(kPreviewButton));
    ASSERT_TRUE(Editor()->Previewing());
    ASSERT_EQ(opened_.size(), 1u);
    const std::string address = opened_.back();
    const std::string script = PageScript(address);
    const std::string asks = "ctrl : \"Harbour\",\ncomm : \"" + comm + "\",\ndev : " + std::to_string(device) +
                             ",\nname : \"Setpoint\",\n";
    EXPECT_NE(script.find(asks), std::string::npos) << "the page asks for " << point << ":\n" << script.substr(0, 3000);
    GetVAnswer answer;
    EXPECT_TRUE(Until(
        [&] {
          answer = GetV(address, point);
          return answer.value.has_value() && *answer.value > -1e36f;
        },
        std::chrono::seconds(10)))
        << point << ": " << answer.status << " " << answer.body;
    ASSERT_TRUE(ToolButton(kPointerButton));
  }
};

TEST_F(RenamedPointJourney, APageItemFollowsItsPointWhenTheCommIsRenamedAndTheDeviceMoved) {
  if (!quillontest::HaveCurl())
    GTEST_SKIP() << "curl is not available";
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);
  SetDesktopOpener([this](const std::string &url) {
    opened_.push_back(url);
    return true;
  });

  Step("start the program on the site; a Numeric on the Main Hall bound to the boiler's Setpoint");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  ASSERT_TRUE(ToolButton(kNumericButton));
  ASSERT_TRUE(harness_.click(*Editor(), kPageCanvasId, QPoint(20, 20)));
  harness_.settle();
  BindAndChange(kItemNumeric, "");
  ASSERT_EQ(DialogShows(kItemNumeric), Expected(kItemNumeric, ""));
  ExpectServed("Sim", 5);

  Step("the comm's page: rename \"Sim\" to \"Line\", Apply");
  ASSERT_TRUE(ClickNode({"Harbour", "Sim"})) << TreeText();
  auto *comm = dynamic_cast<Form *>(window_->commPage);
  ASSERT_NE(comm, nullptr);
  Retype(*comm, commpage::kName, "Line", commpage::kApply);
  ASSERT_NE(Node({"Harbour", "Line"}), nullptr) << TreeText();
  ASSERT_TRUE(harness_.enabled(*comm, commpage::kApply));
  std::string error;
  AnswerDefinitionSent(&error);
  EXPECT_TRUE(harness_.press(*comm, commpage::kApply));
  EXPECT_EQ(harness_.pending(), 0u) << "the definition sent to the controller";
  EXPECT_EQ(error, "");
  EXPECT_TRUE(harness_.failures().empty()) << testing::PrintToString(harness_.failures());

  Step("the boiler's page: Dev Address 6, Apply, OK to bringing the controller up to date");
  ASSERT_TRUE(ClickNode({"Harbour", "Line", "Boiler"})) << TreeText();
  auto *ident = dynamic_cast<Form *>(IODevPageTab(window_->ioDevicePage, 0));
  ASSERT_NE(ident, nullptr);
  // The new address changes the comm's device table: the controller is out
  // of step, and the page asks to bring it up to date.
  std::string asked;
  harness_.answer(kOkCancelDialogId, [this, &asked](Form &f) {
    asked = f.intl()->window()->windowTitle().toStdString();
    harness_.press(f, kPromptAffirm);
  });
  AnswerDefinitionSent(&error);
  Retype(*ident, iodevident::kAddress, "6", iodevident::kName);
  EXPECT_TRUE(harness_.press(*ident, iodevident::kApply));
  EXPECT_EQ(harness_.pending(), 0u);
  EXPECT_EQ(asked, "Controller upload ?");
  EXPECT_EQ(error, "");
  ASSERT_NE(Node({"Harbour", "Line", "Boiler(06)"}), nullptr) << TreeText();
  EXPECT_TRUE(harness_.failures().empty()) << testing::PrintToString(harness_.failures());

  Step("the Numeric keeps its block; the preview serves it from the new place");
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  EXPECT_EQ(DialogShows(kItemNumeric), Expected(kItemNumeric, ""));
  ExpectServed("Line", 6);

  Step("Project > Save, Project > Open: the same");
  ASSERT_TRUE(Menu(kCmdSaveProject));
  ChooseFile(site);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  ASSERT_NE(Node({"Harbour", "Line", "Boiler(06)"}), nullptr) << TreeText();
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
  EXPECT_EQ(DialogShows(kItemNumeric), Expected(kItemNumeric, ""));
  ExpectServed("Line", 6);
}

} // namespace

namespace {

TEST_F(PageCopiesJourney, ItemsCopiedToAnotherPageKeepEveryBindingAndChange) {
  StartWithEveryKindBound();
  if (HasFatalFailure())
    return;
  const std::string &site = site_, &picture = picture_;
  const std::vector<std::pair<int32_t, int32_t>> &kinds = kinds_;

  Step("all items swept with the pointer, Edit > Copy; the Roof page, Edit > Paste");
  QWidget *canvas = harness_.widget(*Editor(), kPageCanvasId);
  ASSERT_NE(canvas, nullptr);
  ASSERT_TRUE(harness_.sweep(*Editor(), kPageCanvasId, QPoint(1, 1), QPoint(canvas->width() - 2, canvas->height() - 2)));
  harness_.settle();
  ASSERT_TRUE(Menu(kCmdCopyBlocks));
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Roof"})) << TreeText();
  ASSERT_TRUE(Menu(kCmdPasteBlocks));
  ExpectEveryItem(kinds, picture);

  Step("Project > Save, Project > Open: the Roof as it was");
  ASSERT_TRUE(Menu(kCmdSaveProject));
  ChooseFile(site);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Roof"})) << TreeText();
  ExpectEveryItem(kinds, picture);
}

} // namespace
