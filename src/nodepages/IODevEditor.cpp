// The device editor: the page the main window shows for a device node. A tab
// control over the whole dialog and five pages, one per tab, of which the
// one of the selected tab is placed in the tab control's page area. Every
// node the main window hands over reaches all five pages; the Edit menu's
// commands go to the page shown.
#include "nodepages/NodePages.h"

#include "defs/Cord.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/FrmItemType.h"
#include "forms/ItemDef.h"
#include "progeditor/ProgramPage.h"
// The editor's dialog and tab control ids (namespace devicepages), named in the script.
#include "resources/quillon/devicepages_ids.h"

#include <QRect>

#include <array>
#include <memory>

namespace {
namespace iodeveditor {

using namespace devicepages;

/// The identity page's Unlink: the device definition was replaced, so every
/// page binds again.
constexpr int32_t kReload = 1019;

const TabItemDef kTabsDef(kEditorTabs, "Identification\tHW Configuration\tProgram\tHistory\tSequence of operation",
                          nullptr, kAnchorStretchVertical | kAnchorStretchHorizontal);
const ItemDef *const kDefs[] = {&kTabsDef, nullptr};

class IODEVEditor final : public QNDevPagePlus, public Form {
public:
  explicit IODEVEditor(Form &parent) : Form(kDeviceEditorDialog, kDefs, &parent, true, false) {
    notes_.reset(CreateIODEVNotes(*this));
    ident_.reset(CreateIODEVIdent(*this));
    hardware_.reset(NewIODEVHWConfig(*this));
    program_.reset(CreateIODEVProg(*this));
    history_.reset(CreateIODEVHistory(*this));
    // Each waits hidden until its tab is selected.
    for (AppPage *page : Pages())
      if (page)
        page->hide();
    SelectPage(ident_.get());
  }
  /// The pages go with the editor, before its form.
  ~IODEVEditor() override {
    history_.reset();
    program_.reset();
    hardware_.reset();
    ident_.reset();
    notes_.reset();
  }

  // ---- AppPage ----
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
  void hide() override {
    for (AppPage *page : Pages())
      if (page)
        page->hide();
    hideform();
  }
  bool editcmd(int32_t command) override { return current_ ? current_->editcmd(command) : false; }

  // ---- QNDevPage ----
  void setdefcord(Cord cord) override {
    node_ = cord;
    for (QNDevPage *page : {static_cast<QNDevPage *>(ident_.get()), hardware_.get(), program_.get(), notes_.get(),
                            history_.get()})
      if (page)
        page->setdefcord(cord);
  }
  void defevent(Cord cord) override {
    if (ident_)
      ident_->defevent(cord);
  }

  // ---- Form ----
  bool Action(int32_t id) override {
    if (id == kReload)
      setdefcord(node_);
    return false;
  }
  bool newvalue(int32_t, FormValue *, int32_t) override { return true; }
  bool newselect(int32_t id, int32_t sx, int32_t) override {
    if (id != kEditorTabs)
      return true;
    tab_ = sx;
    if (AppPage *page = PageOfTab(sx))
      SelectPage(page);
    return true;
  }

  QNDevPage *PageOfTab(int32_t tab) const {
    switch (tab) {
    case 0:
      return ident_.get();
    case 1:
      return hardware_.get();
    case 2:
      return program_.get();
    case 3:
      return history_.get();
    case 4:
      return notes_.get();
    default:
      return nullptr;
    }
  }

private:
  std::array<AppPage *, 5> Pages() const {
    return {ident_.get(), hardware_.get(), program_.get(), notes_.get(), history_.get()};
  }

  /// The page shown: the one before is hidden unless it is the same, and
  /// the page takes the tab control's page area (each page keeps its own
  /// margins inside it).
  void SelectPage(AppPage *page) {
    if (current_ && current_ != page)
      current_->hide();
    QRect area;
    if (FrmItemType *tabs = intl() ? intl()->item(kEditorTabs) : nullptr)
      area = tabs->getrect();
    current_ = page;
    page->place(area.left(), area.top(), area.width(), area.height());
  }

  Cord node_;
  std::unique_ptr<QNDevPage> notes_;
  std::unique_ptr<QNDevPagePlus> ident_;
  std::unique_ptr<QNDevPage> hardware_;
  std::unique_ptr<QNDevPage> program_;
  std::unique_ptr<QNDevPage> history_;
  AppPage *current_ = nullptr;
  int32_t tab_ = 0;
};

} // namespace iodeveditor
} // namespace

QNDevPagePlus *NewIODEVEditor(Form &parent) { return new iodeveditor::IODEVEditor(parent); }

QNDevPage *IODevPageTab(QNDevPage *editor, int32_t tab) {
  auto *e = dynamic_cast<iodeveditor::IODEVEditor *>(editor);
  return e ? e->PageOfTab(tab) : nullptr;
}
