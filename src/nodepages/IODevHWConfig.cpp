// The hardware page of a device (dialog 136): nothing but the hardware
// picture, which fills the page and is bound to the device of the node the
// owning editor hands it. All terminal editing happens in the picture.
#include "nodepages/NodePages.h"

#include "base/RefHolder.h"
#include "defs/Cord.h"
#include "forms/Form.h"
#include "forms/ItemDef.h"
#include "nodepages/DevTmplqn.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
// The page's dialog and picture ids, named in the script.
#include "resources/quillon/hwconfig_ids.h"

namespace {
namespace iodevhwconfig {

constexpr int32_t kControllerLevel = 1;

const AnyItemDef kCornerDef(1011, kAnchorFollowBottom | kAnchorFollowRight);
const AnyItemDef kPictureDef(kHWConfigPicture, kAnchorStretchVertical | kAnchorStretchHorizontal);
const ItemDef *const kDefs[] = {&kCornerDef, &kPictureDef, nullptr};

class IODEVHWConfig final : public Form, public QNDevPage, public DevTmplqnParent {
public:
  explicit IODEVHWConfig(Form &parent) : Form(kHWConfigDialog, kDefs, &parent, true, false), parent_(&parent) {
    picture_ = dynamic_cast<DevTmplqn *>(getcontrol(kHWConfigPicture, this));
  }

  // ---- AppPage ----
  void show() override {
    if (picture_)
      picture_->Refresh();
    shown_ = true;
    showform();
  }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x, y);
    resize(0, width, height);
    show();
  }
  void hide() override {
    shown_ = false;
    if (picture_)
      picture_->Release();
    hideform();
  }

  // ---- QNDevPage ----
  void setdefcord(Cord cord) override {
    device_ = nullptr;
    ProjectMgr *project = theProjectMgr.get();
    if (!cord.IsEmpty() && project) {
      if (cord.GetLevel() == kControllerLevel) {
        if (ControllerDef *controller = project->GetControllerByCord(cord))
          if (CommDef *first = controller->GetComm(0))
            device_ = first->GetDevice(0);
      } else {
        device_ = project->GetDeviceByCord(cord);
      }
    }
    if (picture_)
      picture_->SetDevice(device_);
  }

  // ---- DevTmplqnParent ----
  void NeedsRefresh() override {
    if (shown_ && picture_)
      picture_->Refresh();
  }

  // ---- Form ----
  bool Action(int32_t) override { return false; }
  bool newvalue(int32_t, FormValue *, int32_t) override { return true; }
  bool newselect(int32_t, int32_t, int32_t) override { return true; }

private:
  [[maybe_unused]] Form *parent_;
  DevTmplqn *picture_ = nullptr;
  DeviceDef *device_ = nullptr;
  bool shown_ = false;
};

} // namespace iodevhwconfig
} // namespace

QNDevPage *NewIODEVHWConfig(Form &parent) { return new iodevhwconfig::IODEVHWConfig(parent); }
