// The node editors the main window shows for controller nodes: tab hosts
// over the node's pages, one tab control over the whole dialog (215) and one
// page per tab, of which the page of the selected tab takes the tab control's
// page area. The ESP32 node's editor returns to its identity tab when another
// node is shown; the network controller's editor keeps the tab in use and
// hands the page it shows the controller's own device after the controller.
#include "nodepages/NodePages.h"

#include "defs/Cord.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/FrmItemType.h"
#include "forms/ItemDef.h"
#include "progeditor/ProgramPage.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "resources/quillon/espnode_ids.h"

#include <QRect>

#include <memory>
#include <vector>

namespace {
namespace nodeeditors {

// The tab host and its tab bar, named in espnode.rc.
using espident::kEditorDialog;
using espident::kEditorTabs;

const TabItemDef kEspTabsDef(kEditorTabs, " Identification \t HW Configuration \t Program \t History", nullptr,
                             kAnchorStretchVertical | kAnchorStretchHorizontal);
const ItemDef *const kEspDefs[] = {&kEspTabsDef, nullptr};
const TabItemDef kControllerTabsDef(kEditorTabs, " Identification \t Program \t History", nullptr,
                                    kAnchorStretchVertical | kAnchorStretchHorizontal);
const ItemDef *const kControllerDefs[] = {&kControllerTabsDef, nullptr};

/// What both editors share: the pages in tab order, the page shown and its
/// selection.
class NodeEditor : public QNDevPagePlus, public Form {
public:
  NodeEditor(Form &parent, const ItemDef *const *defs) : Form(kEditorDialog, defs, &parent, true, false) {}
  /// The pages go with the editor, before its form.
  ~NodeEditor() override {
    current_ = nullptr;
    for (auto &page : pages_)
      page.reset();
  }

  // ---- AppPage ----
  void hide() override {
    for (auto &page : pages_)
      page->hide();
    hideform();
  }
  bool editcmd(int32_t command) override { return current_ ? current_->editcmd(command) : false; }
  // ---- QNDevPagePlus ----
  void defevent(Cord cord) override { Ident()->defevent(cord); }
  // ---- Form ----
  bool newvalue(int32_t, FormValue *, int32_t) override { return true; }
  bool Action(int32_t) override { return false; }
  bool newselect(int32_t id, int32_t sx, int32_t) override {
    if (id == kEditorTabs && sx >= 0 && sx < static_cast<int32_t>(pages_.size()))
      SelectPage(pages_[static_cast<size_t>(sx)].get());
    return true;
  }

  QNDevPage *PageOfTab(int32_t tab) const {
    return tab >= 0 && tab < static_cast<int32_t>(pages_.size()) ? pages_[static_cast<size_t>(tab)].get() : nullptr;
  }
  QNDevPage *Current() const { return current_; }

protected:
  QNDevPagePlus *Ident() const { return dynamic_cast<QNDevPagePlus *>(pages_.front().get()); }
  /// An empty Cord: every page lets go of the closed project.
  void Unbind() {
    for (auto &page : pages_)
      page->setdefcord(Cord());
  }
  /// Makes page current and places it in the tab control's page area.
  void SelectPage(QNDevPage *page) {
    if (current_ && current_ != page)
      current_->hide();
    current_ = page;
    BeforePlace(*page);
    QRect area;
    if (FrmItemType *tabs = intl() ? intl()->item(kEditorTabs) : nullptr)
      area = tabs->getrect();
    page->place(area.left(), area.top(), area.width(), area.height());
  }
  virtual void BeforePlace(QNDevPage &) {}
  void SelectTab(int32_t tab) {
    if (QNDevPage *page = PageOfTab(tab)) {
      SelectPage(page);
      select(kEditorTabs, tab);
    }
  }
  int32_t TabOf(const QNDevPage *page) const {
    for (size_t i = 0; i < pages_.size(); ++i)
      if (pages_[i].get() == page)
        return static_cast<int32_t>(i);
    return -1;
  }
  void HideAll() {
    for (auto &page : pages_)
      page->hide();
  }

  std::vector<std::unique_ptr<QNDevPage>> pages_;
  QNDevPage *current_ = nullptr;
};

// ---- the ESP32 node's editor ----

class ESPDefEditor final : public NodeEditor {
public:
  enum Tab : int32_t { kIdentTab, kHardwareTab, kProgramTab, kHistoryTab };

  explicit ESPDefEditor(Form &parent) : NodeEditor(parent, kEspDefs) {
    // Made in the order identity, program, history, hardware; kept in tab order.
    std::unique_ptr<QNDevPage> ident(NewESPDefIdent(*this));
    std::unique_ptr<QNDevPage> program(CreateIODEVProg(*this));
    std::unique_ptr<QNDevPage> history(CreateIODEVHistory(*this));
    std::unique_ptr<QNDevPage> hardware(NewIODEVHWConfig(*this));
    pages_.push_back(std::move(ident));
    pages_.push_back(std::move(hardware));
    pages_.push_back(std::move(program));
    pages_.push_back(std::move(history));
    HideAll();
  }

  void show() override {
    SelectPage(current_ ? current_ : PageOfTab(kIdentTab));
    showform();
  }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    // The frame of the main window's page area stays, as every page keeps it.
    moveform(x + 1, y + 8);
    resize(0, width - 2, height - 10);
    show();
  }
  void setdefcord(Cord cord) override {
    if (cord.IsEmpty()) {
      Unbind();
      return;
    }
    ProjectMgr *project = theProjectMgr.get();
    if (!project)
      return;
    ControllerDef *controller = nullptr;
    if (DeviceDef *device = project->GetDeviceByCord(cord))
      controller = device->GetOwnerController();
    if (!controller)
      controller = project->GetControllerByCord(cord);
    if (!controller)
      return;
    // The identity page finds the controller from the node itself, whose
    // node it refreshes after a change.
    PageOfTab(kIdentTab)->setdefcord(cord);
    for (int32_t tab : {kProgramTab, kHistoryTab, kHardwareTab})
      PageOfTab(tab)->setdefcord(cord);
    // Another node starts on the identity tab; the same node keeps the tab.
    if (last_.IsEmpty() || cord.NotEquals(last_)) {
      SelectTab(kIdentTab);
      last_ = cord;
    }
  }

private:
  Cord last_;
};

// ---- the network controller's editor ----

class ControllerDefEditor final : public NodeEditor {
public:
  enum Tab : int32_t { kIdentTab, kProgramTab, kHistoryTab };

  explicit ControllerDefEditor(Form &parent) : NodeEditor(parent, kControllerDefs) {
    std::unique_ptr<QNDevPage> ident(CreateControllerDefIdent(*this));
    std::unique_ptr<QNDevPage> program(CreateIODEVProg(*this));
    std::unique_ptr<QNDevPage> history(CreateIODEVHistory(*this));
    pages_.push_back(std::move(ident));
    pages_.push_back(std::move(program));
    pages_.push_back(std::move(history));
    HideAll();
  }

  void show() override {
    showform();
    if (current_)
      current_->show();
  }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x + 1, y + 8);
    resize(0, width - 2, height - 10);
    showform();
    if (current_)
      SelectPage(current_);
  }
  void setdefcord(Cord cord) override {
    if (cord.IsEmpty()) {
      internal_ = nullptr;
      Unbind();
      return;
    }
    ProjectMgr *project = theProjectMgr.get();
    ControllerDef *controller = project ? project->GetControllerByCord(cord) : nullptr;
    if (!controller)
      return;
    CommDef *first = controller->GetComm(0);
    internal_ = first ? first->GetDevice(0) : nullptr;
    for (int32_t tab : {kIdentTab, kProgramTab, kHistoryTab})
      PageOfTab(tab)->setdefcord(cord);
    SelectTab(current_ ? TabOf(current_) : kIdentTab);
  }

private:
  /// The page shown last takes the controller's own device after the
  /// controller.
  void BeforePlace(QNDevPage &page) override {
    if (!internal_)
      return;
    Cord cord;
    internal_->GetDeviceCord(cord);
    page.setdefcord(cord);
  }

  DeviceDef *internal_ = nullptr;
};

} // namespace nodeeditors
} // namespace

QNDevPagePlus *NewESPDefEditor(Form &parent) { return new nodeeditors::ESPDefEditor(parent); }
QNDevPagePlus *NewControllerDefEditor(Form &parent) { return new nodeeditors::ControllerDefEditor(parent); }

QNDevPage *NodeEditorTab(QNDevPage *editor, int32_t tab) {
  auto *e = dynamic_cast<nodeeditors::NodeEditor *>(editor);
  return e ? e->PageOfTab(tab) : nullptr;
}
