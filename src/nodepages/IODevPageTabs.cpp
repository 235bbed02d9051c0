// The I/O device's page in the main window until the device editor with
// all its tabs is there: a tab bar over the identity page and the hardware
// page, both bound to the selected node and shown one at a time. Commands
// a page passes to its parent (Unlink) go on to the main window.
#include "nodepages/NodePages.h"

#include "defs/Cord.h"
#include "forms/Form.h"
#include "forms/ItemDef.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"

#include <memory>

namespace {
namespace iodevpagetabs {

constexpr int32_t kTabs = 1050;
/// The identity page's Unlink, which the main window carries out.
constexpr int32_t kUnlink = 1019;
enum Tab : int32_t { kIdentTab = 0, kHardwareTab = 1, kProgramTab = 2 };

IODevProgramPageMaker theProgramPageMaker = nullptr;

/// A borderless child dialog with a tab bar along its top.
DialogResource TabsDialog() {
  DialogResource dialog;
  dialog.cx = 400;
  dialog.cy = 300;
  dialog.style = winstyle::WS_CHILD;
  ControlResource tabs;
  tabs.className = "SysTabControl32";
  tabs.id = kTabs;
  tabs.style = winstyle::WS_CHILD | winstyle::WS_VISIBLE | winstyle::WS_TABSTOP;
  tabs.cx = 400;
  tabs.cy = 14;
  dialog.controls.push_back(tabs);
  return dialog;
}

const TabItemDef kTabsDef(kTabs, "Identification\tHW Configuration", nullptr, kAnchorStretchHorizontal);
const ItemDef *const kDefs[] = {&kTabsDef, nullptr};
const TabItemDef kTabsWithProgramDef(kTabs, "Identification\tHW Configuration\tProgram", nullptr,
                                     kAnchorStretchHorizontal);
const ItemDef *const kDefsWithProgram[] = {&kTabsWithProgramDef, nullptr};

class IODevPageTabs final : public Form, public QNDevPagePlus {
public:
  IODevPageTabs(Form &parent, IODevProgramPageMaker programMaker)
      : Form(TabsDialog(), programMaker ? kDefsWithProgram : kDefs, &parent), parent_(parent) {
    ident_.reset(CreateIODEVIdent(*this));
    hardware_.reset(NewIODEVHWConfig(*this));
    if (programMaker)
      program_.reset(programMaker(*this));
    // Each waits hidden until its tab is shown.
    ident_->hide();
    hardware_->hide();
    if (program_)
      program_->hide();
  }
  ~IODevPageTabs() override {
    program_.reset();
    hardware_.reset();
    ident_.reset();
  }

  // ---- AppPage ----
  void show() override {
    showform();
    PlaceCurrent();
  }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x, y);
    resize(0, width, height);
    show();
  }
  void hide() override {
    Current()->hide();
    hideform();
  }
  /// The Edit menu's commands go to the page shown (the program's blocks).
  bool editcmd(int32_t command) override { return Current()->editcmd(command); }
  void shutdown() override {
    ident_->shutdown();
    hardware_->shutdown();
    if (program_)
      program_->shutdown();
  }

  // ---- QNDevPage ----
  void setdefcord(Cord cord) override {
    ident_->setdefcord(cord);
    hardware_->setdefcord(cord);
    if (program_)
      program_->setdefcord(cord);
  }
  void defevent(Cord cord) override {
    ident_->defevent(cord);
    hardware_->setdefcord(cord);
    if (program_)
      program_->setdefcord(cord);
  }

  // ---- Form ----
  bool newselect(int32_t id, int32_t sx, int32_t) override {
    if (id != kTabs || sx == tab_ || !Page(sx))
      return true;
    Current()->hide();
    tab_ = sx;
    PlaceCurrent();
    return true;
  }
  /// Only Unlink goes on; the page itself never closes.
  bool Action(int32_t id) override { return id == kUnlink ? parent_.Action(id) : true; }

  QNDevPage *Page(int32_t tab) const {
    switch (tab) {
    case kIdentTab:
      return ident_.get();
    case kHardwareTab:
      return hardware_.get();
    case kProgramTab:
      return program_.get();
    default:
      return nullptr;
    }
  }

private:
  AppPage *Current() const { return Page(tab_); }
  void PlaceCurrent() {
    const int32_t y = top(kTabs) + height(kTabs);
    Current()->place(0, y, width(0), height(0) - y);
  }

  Form &parent_;
  std::unique_ptr<QNDevPagePlus> ident_;
  std::unique_ptr<QNDevPage> hardware_;
  std::unique_ptr<QNDevPage> program_;
  int32_t tab_ = kIdentTab;
};

} // namespace iodevpagetabs
} // namespace

QNDevPage *NewIODevPageTabs(Form &parent) {
  return new iodevpagetabs::IODevPageTabs(parent, iodevpagetabs::theProgramPageMaker);
}

void SetIODevProgramPage(IODevProgramPageMaker maker) { iodevpagetabs::theProgramPageMaker = maker; }

QNDevPage *IODevPageTab(QNDevPage *tabs, int32_t tab) {
  auto *host = dynamic_cast<iodevpagetabs::IODevPageTabs *>(tabs);
  return host ? host->Page(tab) : nullptr;
}
