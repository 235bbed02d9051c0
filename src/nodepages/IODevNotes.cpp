// The notes page of a device ("Sequence of operation"): a free text that
// belongs to the device definition and is stored there as "Notes" the
// moment it is typed. A copied device shows its notes read-only.
#include "nodepages/NodePages.h"

#include "defs/Cord.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "nodepagescore/DevicePageRecords.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
// The notes page's dialog and control ids (namespace devicepages), named in the script.
#include "resources/quillon/devicepages_ids.h"

#include <vector>

namespace {
namespace iodevnotes {

using namespace devicepages;


const ButtonItemDef kApplyDef(kNotesApply, 0, 0, kAnchorFollowBottom | kAnchorFollowRight);
const EditItemDef kNotesDef(kNotes, EditItemDef::kReportEveryChange,
                            kAnchorStretchVertical | kAnchorStretchHorizontal);
const ItemDef *const kDefs[] = {&kApplyDef, &kNotesDef, nullptr};

class IODEVNotes final : public Form, public QNDevPage {
public:
  explicit IODEVNotes(Form &parent) : Form(kNotesDialog, kDefs, &parent, true, false) {}

  // ---- AppPage ----
  void show() override {
    if (device_)
      Refresh();
    showform();
  }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x, y);
    resize(0, width, height);
    show();
  }
  void hide() override { hideform(); }

  // ---- QNDevPage ----
  void setdefcord(Cord cord) override {
    if (cord.IsEmpty()) {
      device_ = nullptr;
      return;
    }
    ProjectMgr *project = theProjectMgr.get();
    device_ = project ? dynamic_cast<DeviceDef *>(project->GetDefByCord(cord)) : nullptr;
    Refresh();
  }

  // ---- Form ----
  /// "Apply" has nothing of its own to do: every edit is stored as typed.
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id != kNotes || !device_)
      return true;
    const std::vector<uint8_t> stored = DeviceNotesValue(value && value->text() ? value->text() : "");
    device_->SetAuxValue(kDeviceNotesName, stored.data(), static_cast<int32_t>(stored.size()), 0);
    return true;
  }

private:
  void Refresh() {
    if (!device_)
      return;
    int32_t length = 0;
    const uint8_t *bytes = device_->GetAuxValue(kDeviceNotesName, length);
    settext(kNotes, ReadDeviceNotes(bytes, length).c_str());
    enable(kNotes, !device_->IsCopy());
  }

  DeviceDef *device_ = nullptr;
};

} // namespace iodevnotes
} // namespace

QNDevPage *CreateIODEVNotes(Form &parent) { return new iodevnotes::IODEVNotes(parent); }
