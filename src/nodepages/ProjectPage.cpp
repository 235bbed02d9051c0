// The project page: the project node's page, shown as laid out with every
// control disabled. The project's properties are not edited here, so
// nothing on the page can reach the project.
#include "nodepages/NodePages.h"

#include "base/MsgBase.h"
#include "forms/Form.h"
#include "forms/ItemDef.h"
// The page's dialog, control and picture ids, named in the script.
#include "resources/quillon/nodepages_ids.h"

namespace {

const ButtonItemDef kSimulateModeDef(kSimulateMode, kSimulateOffImage, kSimulateOnImage, 0);
const ItemDef *const kProjectPageDefs[] = {&kSimulateModeDef, nullptr};

class ProjectDlgImpl : public QNDevPage, public Form, public MsgBase {
public:
  explicit ProjectDlgImpl(Form &parent)
      : Form(kProjectPageDialog, kProjectPageDefs, &parent, true), MsgBase("ProjectDlgImpl") {
    for (int32_t id : {kScanMode, kSimulateMode, kSaveMode, kProjectName, kApplyName, kProjectPassword,
                       kClearPassword, kSetPassword})
      enable(id, false);
  }

  void show() override { showform(); }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x + 1, y + 8);
    resize(0, width - 2, height - 10);
    show();
  }
  void hide() override { hideform(); }
  void setdefcord(Cord) override {}

  bool Action(int32_t) override { return false; }
  bool newvalue(int32_t, FormValue *, int32_t) override { return true; }
  bool newselect(int32_t, int32_t, int32_t) override { return true; }
};

} // namespace

QNDevPage *NewProjectDlg(Form &parent) { return new ProjectDlgImpl(parent); }
