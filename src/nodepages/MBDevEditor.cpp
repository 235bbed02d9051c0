// The Modbus device page: the page of a plain Modbus device on a comm (model
// 21), a device of another make that the project reads and writes by its
// registers and that runs no program of ours. It edits the device's name
// and address, shows its notes, and checks with one register read whether
// the device answers.
#include "nodepages/NodePages.h"

#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "net/MBResult.h"
#include "nodepages/DeviceAddressEdit.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "shell/QNMainForm.h"
// The Modbus device page's dialog and control ids (namespace devicepages), named in the script.
#include "resources/quillon/devicepages_ids.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {
namespace mbdeveditor {

using namespace devicepages;

constexpr int32_t kModbusPicture = 1462;
constexpr int32_t kIconTrue = 2063;
constexpr int32_t kIconFalse = 2062;
constexpr size_t kNameChars = 255;
constexpr size_t kAddressChars = 19;
/// Read holding registers: register 7, one of them.
constexpr uint8_t kCheckRequest[] = {3, 0, 7, 0, 1};

class MBDEVEditor final : public QNDevPagePlus, public Form {
public:
  explicit MBDEVEditor(Form &parent) : Form(kModbusDialog, nullptr, &parent, true, false) {
    notes_.reset(CreateIODEVNotes(*this));
    notes_->hide();
  }
  ~MBDEVEditor() override { notes_.reset(); }

  // ---- AppPage ----
  void show() override {
    if (!noDevice_)
      Fill();
    showform();
    // Hide hid the notes as well; they come back with the page.
    if (placed_)
      notes_->show();
  }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x + 1, y + 8);
    resize(0, width - 2, height - 10);
    show();
    placed_ = true;
    notes_->place(left(kModbusNotesGroup) + 10, top(kModbusNotesGroup) + 15, Form::width(kModbusNotesGroup) - 20,
                  Form::height(kModbusNotesGroup) - 25);
  }
  void hide() override {
    notes_->hide();
    hideform();
  }

  // ---- QNDevPage ----
  void setdefcord(Cord cord) override {
    cord_ = cord;
    noDevice_ = true;
    if (cord.IsEmpty()) {
      device_ = nullptr;
      comm_ = nullptr;
      rt_ = nullptr;
      // The notes page lets go of the device as well: it may be deleted.
      notes_->setdefcord(cord);
      return;
    }
    ProjectMgr *project = theProjectMgr.get();
    ownAddress_ = -1;
    if (ControllerDef *controller = project ? project->GetControllerByCord(cord) : nullptr)
      if (CommDef *first = controller->GetComm(0))
        if (DeviceDef *own = first->GetDevice(0))
          ownAddress_ = own->GetAddress();
    device_ = project ? project->GetDeviceByCord(cord) : nullptr;
    comm_ = project ? project->GetCommByCord(cord) : nullptr;
    rt_ = project ? project->GetControllerRT(cord) : nullptr;
    if (!device_ || !comm_ || !rt_) {
      notes_->setdefcord(Cord());
      return;
    }
    notes_->setdefcord(cord);
    name_ = std::string(device_->GetName()).substr(0, kNameChars);
    addressText_ = std::to_string(device_->GetAddress());
    noDevice_ = false;
    Fill();
  }
  void defevent(Cord) override {}

  // ---- Form ----
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (noDevice_)
      return true;
    const char *text = value && value->text() ? value->text() : "";
    switch (id) {
    case kModbusName:
      name_ = std::string(text).substr(0, kNameChars);
      Rename();
      enable(kModbusApply, true);
      break;
    case kModbusAddress:
      addressText_ = std::string(text).substr(0, kAddressChars);
      ChangeAddress();
      enable(kModbusApply, true);
      break;
    default:
      break;
    }
    return true;
  }
  bool newselect(int32_t, int32_t, int32_t) override { return true; }
  QNDevPage *Notes() const { return notes_.get(); }
  bool Action(int32_t id) override {
    if (noDevice_)
      return false;
    if (id == kModbusApply) {
      Rename();
      ChangeAddress();
    } else if (id == kModbusScanStatus) {
      Check();
    }
    return false;
  }

private:
  Cord DeviceCord() const {
    Cord cord = cord_;
    if (device_)
      device_->GetDeviceCord(cord);
    return cord;
  }

  void Fill() {
    setnum(kModbusPictureBox, kModbusPicture);
    Form::show(kModbusOnLineIcon, false);
    Form::show(kModbusOnLineLabel, false);
    settext(kModbusStatusText, "");
    settext(kModbusName, device_->GetName());
    setnum(kModbusAddress, device_->GetAddress());
  }

  void Rename() {
    if (noDevice_ || name_ == device_->GetName())
      return;
    device_->SetName(name_.c_str());
    if (theMainForm)
      theMainForm->RefreshNode(DeviceCord());
  }

  void Refuse(const char *caption, const std::string &text) {
    const int32_t current = device_->GetAddress();
    addressText_ = std::to_string(current);
    setnum(kModbusAddress, current);
    ErrorDialog(caption, text.c_str(), this, kModbusAddress);
  }

  void ChangeAddress() {
    if (noDevice_)
      return;
    const int32_t current = device_->GetAddress();
    const DeviceAddressCheck check = CheckDeviceAddress(addressText_.c_str(), current, ownAddress_, *comm_);
    if (check.caption) {
      Refuse(check.caption, check.text);
      return;
    }
    const int32_t wanted = check.wanted;
    if (wanted == current)
      return;
    // Blocks and viewer pages that read the device follow it to its new
    // address, as they do when the identity page moves a device.
    MoveDeviceRefs(DeviceCord(), wanted);
    device_->SetAddress(wanted);
    cord_.SetDevAddr(wanted);
    addressText_ = std::to_string(wanted);
    setnum(kModbusAddress, wanted);
    if (theMainForm)
      theMainForm->RefreshNode(DeviceCord());
  }

  /// One register read; no retry after a resynchronisation.
  void Check() {
    MBResult *raw = nullptr;
    const StatusResult result =
        rt_->CommMBTransaction(DeviceCord(), device_->GetAddress(), kCheckRequest,
                               static_cast<int32_t>(sizeof kCheckRequest), &raw, 1, 0);
    std::unique_ptr<MBResult> answer(raw);
    Form::show(kModbusOnLineIcon, true);
    Form::show(kModbusOnLineLabel, true);
    if (result.code != kRTOK) {
      setnum(kModbusOnLineIcon, kIconFalse);
      settext(kModbusStatusText, result.text);
      return;
    }
    if (answer && answer->GetStatus() == 1) {
      setnum(kModbusOnLineIcon, kIconTrue);
      settext(kModbusStatusText, "Online");
      return;
    }
    const char *text = answer ? answer->GetErrorText() : nullptr;
    setnum(kModbusOnLineIcon, kIconFalse);
    settext(kModbusStatusText, text ? text : "");
  }

  Cord cord_;
  ControllerRT *rt_ = nullptr;
  DeviceDef *device_ = nullptr;
  CommDef *comm_ = nullptr;
  std::string name_;
  std::string addressText_;
  int32_t ownAddress_ = -1;
  bool noDevice_ = true;
  bool placed_ = false;
  std::unique_ptr<QNDevPage> notes_;
};

} // namespace mbdeveditor
} // namespace

QNDevPagePlus *NewMBDEVEditor(Form &parent) { return new mbdeveditor::MBDEVEditor(parent); }

QNDevPage *MBDevNotesPage(QNDevPage *page) {
  auto *modbus = dynamic_cast<mbdeveditor::MBDEVEditor *>(page);
  return modbus ? modbus->Notes() : nullptr;
}
