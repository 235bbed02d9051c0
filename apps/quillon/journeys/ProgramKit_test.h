// What the program journeys share: the program tab of a device as the user
// reaches it, its tool bar, the blocks on its canvas where the pointer
// finds them, the block editors that open over it, and the program as the
// user reads it off the canvas (blocks, wires, formulas).
#pragma once

#include "JourneyKit_test.h"

#include "forms/FrmIconType.h"
#include "forms/FrmToolBarType.h"
#include "nodepages/NodePages.h"
#include "progeditor/DevProgqn.h"
#include "progeditor/DevProgqnImpl.h"
#include "progeditor/BlkDrawingTools.h"
#include "progeditor/ProgramPage.h"
#include "progeditor/ProgramPageImpl.h"
#include "progeditor/ProqnContents.h"
#include "progeditor/QNMonitor.h"

#include <QAction>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace journey {

/// The device editors' tab control and their program tab (the same in the
/// device editor and the ESP32 node editor).
inline constexpr int32_t kDeviceEditorTabs = 1050;
inline constexpr int32_t kProgramTab = 2;
/// The identity tab's "Send Program to Device".
inline constexpr int32_t kSendProgram = 1045;
/// The tool bar's "Add Block" buttons of the journeys.
inline constexpr int32_t kAddAVButton = 4;
inline constexpr int32_t kAddFXButton = 8;
inline constexpr int32_t kAddANDButton = 20;
/// The block editors' dialogs and controls the journeys use.
inline constexpr int32_t kFxEditor = 135;
inline constexpr int32_t kFxFormula = 1068;
inline constexpr int32_t kAndEditor = 182;
inline constexpr int32_t kAndInputA = 1221;
inline constexpr int32_t kAndAnyKindA = 1382;
inline constexpr int32_t kAoEditor = 121;
inline constexpr int32_t kAoSource = 1009;
inline constexpr int32_t kBlockName = 1083;

/// A program as the user reads it: its blocks by name with type and place,
/// its wires from block to block, its formulas.
struct ProgramView {
  std::map<std::string, std::string> blocks; // name -> "type at x,y"
  std::multiset<std::string> wires;           // "from -> to"
  std::map<std::string, std::string> formulas;
  bool operator==(const ProgramView &) const = default;
};
inline std::ostream &operator<<(std::ostream &out, const ProgramView &view) {
  for (const auto &[name, what] : view.blocks)
    out << "\n  block " << name << ": " << what;
  for (const std::string &wire : view.wires)
    out << "\n  wire " << wire;
  for (const auto &[name, formula] : view.formulas)
    out << "\n  formula " << name << " = " << formula;
  return out;
}

class ProgramJourney : public JourneyTest {
protected:
  // ---- the page ----
  /// The editor of the selected device: the ESP32 node editor for a device
  /// of that family, else the device editor.
  QNDevPage *DeviceEditor() {
    if (!window_)
      return nullptr;
    return Shown(window_->espPage) ? window_->espPage : window_->ioDevicePage;
  }
  IODEVProg *Page() {
    QNDevPage *editor = DeviceEditor();
    if (!editor)
      return nullptr;
    QNDevPage *tab = editor == window_->espPage ? NodeEditorTab(editor, kProgramTab) : IODevPageTab(editor, kProgramTab);
    return dynamic_cast<IODEVProg *>(tab);
  }
  DevProgqnImpl *Canvas() { return Page() ? dynamic_cast<DevProgqnImpl *>(Page()->Canvas()) : nullptr; }
  ProqnContentsMgr *Model() { return Page() ? Page()->Model() : nullptr; }

  /// Clicks the device's node, then the program tab.
  void OpenProgramTab(const std::vector<std::string> &device) {
    ASSERT_TRUE(ClickNode(device)) << TreeText();
    ASSERT_TRUE(Shown(DeviceEditor()));
    auto *editor = dynamic_cast<Form *>(DeviceEditor());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(ClickTab(*editor, kDeviceEditorTabs, kProgramTab));
    ASSERT_NE(Page(), nullptr);
    ASSERT_TRUE(Shown(static_cast<QNDevPage *>(Page())));
    ASSERT_NE(Model(), nullptr);
    ASSERT_NE(Canvas(), nullptr);
  }
  /// Clicks a button of the program tab's tool bar.
  bool ToolButton(int32_t button) {
    auto *bar = Page() ? dynamic_cast<FrmToolBarType *>(Page()->intl()->item(kBlockToolbarId)) : nullptr;
    QAction *action = bar ? bar->button(button) : nullptr;
    if (!action || !action->isEnabled() || !action->isVisible())
      return false;
    action->trigger();
    harness_.settle();
    return true;
  }

  // ---- the canvas ----
  int32_t IndexOf(const std::string &name) {
    ProqnContentsMgr *model = Model();
    for (int32_t i = 0; model && i < model->BlockCount(); ++i)
      if (name == model->Block(i)->Name())
        return i;
    return -1;
  }
  std::set<std::string> Names() {
    std::set<std::string> names;
    ProqnContentsMgr *model = Model();
    for (int32_t i = 0; model && i < model->BlockCount(); ++i)
      names.insert(model->Block(i)->Name());
    return names;
  }
  std::set<std::string> Selected() {
    std::set<std::string> names;
    ProqnContentsMgr *model = Model();
    for (int32_t i = 0; model && i < model->BlockCount(); ++i)
      if (model->Block(i)->IsSelected())
        names.insert(model->Block(i)->Name());
    return names;
  }
  /// The first block of the type, "" when there is none.
  std::string FirstOfType(int32_t type) {
    ProqnContentsMgr *model = Model();
    for (int32_t i = 0; model && i < model->BlockCount(); ++i)
      if (model->Block(i)->Type() == type)
        return model->Block(i)->Name();
    return "";
  }
  /// Where the pointer finds the block on the canvas (control coordinates).
  QPoint At(const std::string &name) {
    DevProgqnImpl *canvas = Canvas();
    const int32_t index = IndexOf(name);
    if (!canvas || index < 0)
      return QPoint(-1, -1);
    const int32_t width = canvas->BlockTools()->Width(Model()->Block(index)->Type());
    return canvas->BlockPosition(index) + QPoint(width / 2, width / 3) - QPoint(canvas->ScrollX(), canvas->ScrollY());
  }
  /// Where the pointer finds the block's auto/manual switch; (-1, -1) when
  /// the block shows none.
  QPoint SwitchOf(const std::string &name) {
    DevProgqnImpl *canvas = Canvas();
    const int32_t index = IndexOf(name);
    if (!canvas || index < 0)
      return QPoint(-1, -1);
    const int32_t type = Model()->Block(index)->Type();
    const QPoint corner = canvas->BlockPosition(index) - QPoint(canvas->ScrollX(), canvas->ScrollY());
    for (int32_t y = 0; y < canvas->BlockTools()->Height(type); ++y)
      for (int32_t x = 0; x < canvas->BlockTools()->Width(type); ++x) {
        const CanvasHit hit = canvas->HitTest(corner.x() + x, corner.y() + y);
        if (hit.kind == 1 && hit.part == 3)
          return corner + QPoint(x + 2, y + 2);
      }
    return QPoint(-1, -1);
  }
  bool ClickCanvas(QPoint at, int modifiers = 0) {
    const bool done = harness_.click(*Page(), kProgramCanvasId, at, Qt::LeftButton, modifiers);
    harness_.settle();
    return done;
  }
  /// Places a block with its tool bar button and a click on the canvas;
  /// answers the new block's name ("" when none came).
  std::string Place(int32_t button, QPoint at) {
    const std::set<std::string> before = Names();
    if (!ToolButton(button) || !ClickCanvas(at))
      return "";
    for (const std::string &name : Names())
      if (!before.count(name))
        return name;
    return "";
  }
  /// Double-clicks the block: its editor opens beside it. Null when none.
  Form *Edit(const std::string &name, int32_t editor) {
    if (!harness_.doubleclickat(*Page(), kProgramCanvasId, At(name)))
      return nullptr;
    harness_.settle();
    return ShownForm(editor);
  }
  /// Types a new text over an edit's and moves on to another control, which
  /// stores it.
  bool Retype(Form &form, int32_t id, const std::string &text, int32_t next) {
    const bool done = harness_.focus(form, id) && harness_.key(form, Qt::Key_A, Qt::ControlModifier) &&
                      harness_.type(form, id, text) && harness_.focus(form, next);
    harness_.settle();
    return done;
  }
  /// Chooses the entry with the text from a list.
  bool ChooseText(Form &form, int32_t id, const std::string &text) {
    const std::vector<std::string> entries = harness_.entries(form, id);
    const auto found = std::find(entries.begin(), entries.end(), text);
    if (found == entries.end())
      return false;
    const bool done = harness_.choose(form, id, static_cast<int>(found - entries.begin()));
    harness_.settle();
    return done;
  }

  /// The program as the canvas shows it; the formulas of the named FX
  /// blocks as their editors show them.
  ProgramView Read(const std::vector<std::string> &formulaBlocks = {}) {
    ProgramView view;
    ProqnContentsMgr *model = Model();
    if (!model)
      return view;
    for (int32_t i = 0; i < model->BlockCount(); ++i) {
      ProqnBlock *block = model->Block(i);
      view.blocks[block->Name()] = std::to_string(block->Type()) + " at " + std::to_string(block->X()) + "," +
                                   std::to_string(block->Y());
    }
    for (int32_t i = 0; i < model->ConnectionCount(); ++i) {
      const ProqnConnection *wire = model->Connection(i);
      view.wires.insert(std::string(wire->from ? wire->from->Name() : "?") + " -> " +
                        (wire->to ? wire->to->Name() : "(stub)"));
    }
    for (const std::string &name : formulaBlocks) {
      Form *editor = Edit(name, kFxEditor);
      view.formulas[name] = editor ? harness_.text(*editor, kFxFormula) : "(no editor)";
      if (editor)
        harness_.closebox(*editor);
      harness_.settle();
    }
    return view;
  }

  // ---- Run Mode and a controller's page ----
  /// A block's live value in Run Mode.
  float Live(const std::string &name) {
    const int32_t index = IndexOf(name);
    return index < 0 ? kProqnNoValue : Model()->LiveValue(Model()->Block(index)->Position());
  }
  /// The device's program tab, in Run Mode once the device is not busy.
  void InRunMode(const std::vector<std::string> &device) {
    OpenProgramTab(device);
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy(); }));
    if (!Page()->RunMode())
      ASSERT_TRUE(ToolButton(1)) << "Run Mode";
    ASSERT_TRUE(Until([&] { return Page()->RunMode(); }));
  }
  /// The device's program tab, in Edit Mode once the device is not busy.
  void InEditMode(const std::vector<std::string> &device) {
    OpenProgramTab(device);
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy(); }));
    if (Page()->RunMode())
      ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  }
  /// Rests the pointer on the wire leaving the block and clicks there: a
  /// monitor stands on it.
  void PlaceMonitorOn(const std::string &block) {
    int32_t wire = -1;
    for (int32_t i = 0; i < Model()->ConnectionCount(); ++i)
      if (const ProqnConnection *c = Model()->Connection(i); c->from && block == c->from->Name())
        wire = i;
    ASSERT_GE(wire, 0) << block;
    WirePoint start, end;
    ASSERT_TRUE(Canvas()->WireEnds(wire, start, end));
    const QPoint on = QPoint(start.x + 12, start.y) - QPoint(Canvas()->ScrollX(), Canvas()->ScrollY());
    ASSERT_TRUE(harness_.mousemove(*Page(), kProgramCanvasId, on + QPoint(1, 0)) &&
                harness_.mousemove(*Page(), kProgramCanvasId, on));
    harness_.settle();
    ASSERT_TRUE(Canvas()->Pending()) << "a monitor follows the pointer on the wire from " << block;
    ASSERT_TRUE(ClickCanvas(on));
  }
  /// Rests the pointer on the monitor and types the value, then Return.
  void TypeInto(int32_t monitor, const std::string &value) {
    DevProgqnImpl &canvas = *Canvas();
    const QPoint item =
        canvas.Monitor(monitor)->ItemOrigin() + QPoint(5, 5) - QPoint(canvas.ScrollX(), canvas.ScrollY());
    ASSERT_TRUE(harness_.mousemove(*Page(), kProgramCanvasId, item + QPoint(1, 0)) &&
                harness_.mousemove(*Page(), kProgramCanvasId, item));
    harness_.settle();
    ASSERT_EQ(canvas.Hover().kind, 3) << "the pointer rests on the monitor";
    for (char c : value) {
      const int key = Qt::Key_0 + (c - '0');
      ASSERT_TRUE(harness_.keydown(*Page(), key) && harness_.keyup(*Page(), key));
    }
    ASSERT_TRUE(harness_.key(*Page(), Qt::Key_Return));
  }
  /// "Run Mode" on a device that runs another program: OK to the upload.
  void RunModeWithUpload() {
    std::string question;
    harness_.answer(kOkCancelDialogId, [&](Form &f) {
      question = harness_.text(f, kPromptMessage);
      harness_.press(f, kPromptAffirm);
    });
    bool progress = false;
    harness_.answer(kProgressDialogId, [&](Form &f) {
      progress = true;
      EXPECT_TRUE(Until([&] { return !f.isopen(); }, std::chrono::seconds(60))) << "the upload ends";
    });
    ASSERT_TRUE(ToolButton(1)) << "Run Mode";
    ASSERT_TRUE(Until([&] { return Page()->RunMode(); }));
    EXPECT_NE(question.find("upload the program"), std::string::npos) << question;
    EXPECT_TRUE(progress) << "the upload showed its progress";
    EXPECT_EQ(harness_.pending(), 0u) << "no other question";
    ASSERT_EQ(Canvas()->Mode(), kCanvasLive);
  }
  /// The selected device's identity tab, after a click on it.
  Form *IdentityTab() {
    auto *editor = dynamic_cast<Form *>(window_->ioDevicePage);
    if (!editor || !ClickTab(*editor, kDeviceEditorTabs, 0))
      return nullptr;
    return dynamic_cast<Form *>(IODevPageTab(window_->ioDevicePage, 0));
  }
  /// Send Program on the selected device's identity tab, answered by the
  /// upload's progress alone (a device already in step), waited out.
  void SendProgramFromIdentityTab() {
    Form *identity = IdentityTab();
    ASSERT_NE(identity, nullptr);
    harness_.answer(kProgressDialogId, [&](Form &f) {
      EXPECT_TRUE(Until([&] { return !f.isopen(); }, std::chrono::seconds(60))) << "the upload ends";
    });
    ASSERT_TRUE(harness_.press(*identity, kSendProgram));
    harness_.settle();
    EXPECT_EQ(harness_.pending(), 0u);
  }
  /// The identity page of the controller, after a click on its node.
  Form *ControllerIdentPage(const std::string &controller) {
    if (!ClickNode({controller}))
      return nullptr;
    return dynamic_cast<Form *>(NodeEditorTab(window_->controllerPage, 0));
  }
  /// A click on the page's button as the pointer gives it.
  bool Click(Form &page, int32_t button) {
    const QRect place = harness_.geometry(page, button);
    const bool clicked = harness_.systemclick(page, button, QPoint(place.width() / 2, place.height() / 2));
    harness_.settle();
    return clicked;
  }
  /// The picture an icon of the page shows.
  static int32_t Icon(Form &page, int32_t id) {
    auto *icon = dynamic_cast<FrmIconType *>(page.intl()->item(id));
    return icon ? icon->shown : -2;
  }
};

} // namespace journey
