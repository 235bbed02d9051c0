// The comm page: the comm's name, kind of link and port settings, and the
// devices found on it with their bulk operations, run device by device in
// the main window's Scanning dialog.
#include "nodepages/CommPortPages.h"
#include "nodepages/NodePages.h"

#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "esp32/KelvarRecords.h"
#include "esp32rt/EspControllerRT.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"
#include "nodepagescore/CommDevices.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "shell/ComFlashingForm.h"
#include "shell/DeviceCommands.h"
#include "shell/DeviceSettingDialogs.h"
#include "shell/ProgressDialogs.h"
#include "shell/QNMainForm.h"
#include "shell/ScanDlg.h"
#include "shell/UploadMultiForm.h"
#include "shellcore/OemConfig.h"
// The page's dialog and control ids (namespace commpage), named in the script.
#include "resources/quillon/commpage_ids.h"

#include <QPoint>
#include <QWidget>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace commpage {

using nodepages::COMMPortDefDlg;
using nodepages::COMMPortDefDlgParent;

namespace {

/// The Scanning dialog's operations.
enum CommOperation : int32_t {
  // The one operation that visits all rows; the others go from one selected row to the next. The
  // number is handed to RunScanningForm and comes back in ScanStep.
  kOpScanAll = 0,
  kOpRescan = 1,
  kOpReadNV = 2,
  kOpWriteNV = 3,
  kOpReset = 4,
  kOpAdd = 5,
  kOpScanMode = 6,
  kOpClearNV = 7,
};

// The order has no meaning here, as this list serves to clear, enable and show the radios
// together. The next table is indexed by kind and must keep its order.
constexpr int32_t kRadios[] = {kRadioSerial, kRadioGateway, kRadioMeshel, kRadioServer, kRadioSimulated, kRadioWendal};
/// The radio of each kind of link (CommPortKind order).
constexpr int32_t kKindRadios[] = {kRadioSerial, kRadioGateway, kRadioMeshel, kRadioWendal, kRadioServer,
                                   kRadioSimulated};
constexpr int32_t kBulkButtons[] = {kRescan,      kAddToProject, kReadNV,        kWriteNV,
                                    kClearNV,     kScanModeButton, kSyncProgram, kClearPassword,
                                    kSetPassword, kResetDevice,  kUpdateFirmware, kSetClock};
constexpr int32_t kListIcons[] = {2053, 2050, 2051, 2052, 2086, 2087, 2088, 2082, 2083, 2084, 2093, 2094, 2095,
                                  2096, 2099, 2097, 2114, 2113, 2112, 2117, 2118, 2119, 2120, 2121, 2122, 0};
// Combined with an image index when setnum sets the icon of a row in the device list.
constexpr int32_t kListImageFlag = 0x1000000;
constexpr int32_t kAddedImage = 1;
constexpr size_t kNameChars = 47;
constexpr size_t kScanRangeChars = 255;
constexpr size_t kPasswordSize = 16;
// Indexed by scanMode_, so the order must match the modes 0 to 2.
constexpr const char *kScanModeNames[] = {"AUTO", "ON", "OFF"};

const AnyItemDef kBulkDefs[] = {
    AnyItemDef(kRescan, kAnchorFollowRight),         AnyItemDef(kAddToProject, kAnchorFollowRight),
    AnyItemDef(kReadNV, kAnchorFollowRight),         AnyItemDef(kWriteNV, kAnchorFollowRight),
    AnyItemDef(kClearNV, kAnchorFollowRight),        AnyItemDef(kScanModeButton, kAnchorFollowRight),
    AnyItemDef(kSyncProgram, kAnchorFollowRight),    AnyItemDef(kClearPassword, kAnchorFollowRight),
    AnyItemDef(kSetPassword, kAnchorFollowRight),    AnyItemDef(kResetDevice, kAnchorFollowRight),
    AnyItemDef(kUpdateFirmware, kAnchorFollowRight), AnyItemDef(kSetClock, kAnchorFollowRight),
};
const AnyItemDef kScanRangeDef(kScanRangeEdit, kAnchorStretchHorizontal);
const AnyItemDef kConfigGroupDef(kConfigGroup, kAnchorStretchHorizontal);
const AnyItemDef kScanGroupDef(kScanGroup, kAnchorStretchVertical | kAnchorStretchHorizontal);
const ListItemDef kDeviceListDef(kDeviceList,
                                 "Address\tModel \tProject \tDevice   \tStatus \tFirmware\tNon-Volatiles", 16,
                                 kListIcons, nullptr, nullptr, kAnchorStretchVertical | kAnchorStretchHorizontal);
const RadioGrpDef kRadioGroupDef(kRadioSerial, kRadioServer);
const ItemDef *const kCommPageDefs[] = {
    &kBulkDefs[0],  &kBulkDefs[1],  &kBulkDefs[2],  &kBulkDefs[3],   &kBulkDefs[4],      &kBulkDefs[5],
    &kBulkDefs[6],  &kBulkDefs[7],  &kBulkDefs[8],  &kBulkDefs[9],   &kBulkDefs[10],     &kBulkDefs[11],
    &kScanRangeDef, &kConfigGroupDef, &kScanGroupDef, &kDeviceListDef, &kRadioGroupDef, nullptr};

/// The kind of link of a radio button, -1 for another control.
int32_t KindOfRadio(int32_t id) {
  // The position in the table is the kind: kRadioMeshel stands at index 2, so it gives 2.
  for (size_t kind = 0; kind < std::size(kKindRadios); ++kind)
    if (kKindRadios[kind] == id)
      return static_cast<int32_t>(kind);
  return -1;
}

// A free function, so that it can be passed as the retry callback to ScanCommRow and
// CallWithResync. Without a main window it answers false.
bool RetryAfterResync(const Cord &cord, ControllerRT &rt, const StatusResult &status) {
  return theMainForm && theMainForm->RetryAfterResync(cord, rt, status);
}

// The page works on one comm at a time. setdefcord binds the comm, its controller, run time and
// port settings, and Forget releases them. Scan actions fill rows_ with addresses, and
// RunScanningForm then calls ScanStep once per row, with current_ as the position. A row's device
// pointer is only a cache that BindRows renews at the start of an action or step, because the
// message loop may change the project in between.
class COMMEditorImpl : public COMMPortDefDlgParent,
                       public ScanDlgParent,
                       public QNDevPagePlus,
                       public UploadsDlgParent,
                       public MsgBase {
public:
  explicit COMMEditorImpl(Form &parent)
      : ScanDlgParent(kCommPageDialog, kCommPageDefs, &parent, true), MsgBase("CommDlg") {
    // These five port pages live as long as this page. The sixth, for kPortWendal, takes the run
    // time and is therefore made again in setdefcord.
    portPages_[kPortSerial].reset(nodepages::NewCommDlgSerialPort(*this, *this));
    portPages_[kPortMBGateway].reset(nodepages::NewCommDlgMBGateway(*this, *this));
    portPages_[kPortMeshelnet].reset(nodepages::NewCommDlgMeshelnet(*this, *this));
    portPages_[kPortServerGateway].reset(nodepages::NewCommDlgServerGateway(*this, *this));
    portPages_[kPortSimulated].reset(nodepages::NewCommDlgSimulate(*this));
  }
  ~COMMEditorImpl() override {
    // The view can be closed by the user, so the raw pointer is used only while its life flag
    // still exists.
    if (!flashViewAlive_.expired())
      flashView_->close();
    // The sub-pages are child forms of this one: they go first.
    for (auto &page : portPages_)
      page.reset();
  }

  using Form::show;

  // ---- AppPage ----
  void show() override { showform(); }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    // The page keeps a margin inside the given area: an area at (0,0) of 600 by 400 puts the form
    // at (1,8) with 598 by 390.
    moveform(x + 1, y + 8);
    resize(0, width - 2, height - 10);
    show();
    // The parameters width and height hide the form's methods of the same names here, hence the
    // Form:: prefix.
    if (currentPortPage_)
      currentPortPage_->place(left(kPortFrame), top(kPortFrame), Form::width(kPortFrame), Form::height(kPortFrame));
  }
  void hide() override {
    // The port page goes with the page: a hidden page polls nothing.
    if (currentPortPage_)
      currentPortPage_->hide();
    hideform();
  }
  bool editcmd(int32_t) override { return false; }

  // ---- QNDevPage ----
  void setdefcord(Cord cord) override {
    ProjectMgr *project = theProjectMgr.get();
    // An empty cord, a missing project and an unknown comm all end in Forget, so that no pointer
    // to an earlier comm remains.
    CommDef *comm = !cord.IsEmpty() && project ? project->GetCommByCord(cord) : nullptr;
    if (!comm) {
      Forget();
      return;
    }
    // The list shows the devices of one comm only, so that the bulk
    // operations never reach another comm's devices.
    if (comm != comm_)
      ClearRows();
    noComm_ = false;
    comm_ = comm;
    controller_ = project->GetControllerByCord(cord);
    // Held: the project makes a controller's run time anew when its
    // connection changes, while this page and what it opened may still
    // call the one they were given.
    runtime_ = project->HoldControllerRT(cord.GetControllerName());
    portSettings_ = comm->GetPortSettings();
    // The last comm's port page goes before its place is taken: another
    // kind's page is shown in the same frame.
    if (currentPortPage_)
      currentPortPage_->hide();
    // Cleared before the reset below, since it may point to the very page that is destroyed there.
    currentPortPage_ = nullptr;
    // Reset on its own first, so that the old page is gone before the new one is built; a single
    // reset with the new page would build it while the old one still exists.
    portPages_[kPortWendal].reset();
    portPages_[kPortWendal].reset(nodepages::NewCommDlgWendal(runtime_, *this, *this));
    settext(kName, comm->GetName());
    // For the same comm the rows have stayed, but their devices may have been replaced since.
    BindRows();
    DisplayPortSettings();
  }

  // ---- QNDevPagePlus ----
  void defevent(Cord cord) override {
    // Apply is turned off only when the cord names both this comm and its controller, as comms of
    // different controllers may share a name.
    if (comm_ && cord.GetLevel() == 2 && std::strcmp(cord.GetCommName(), comm_->GetName()) == 0 &&
        controller_ && std::strcmp(cord.GetControllerName(), controller_->GetName()) == 0)
      enable(kApply, false);
  }

  // ---- COMMPortDefDlgParent ----
  void PortSettingsChanged() override { enable(kApply, true); }

  // ---- UploadsDlgParent ----
  void UploadDone(DeviceDef &device) override {
    // The rows' pointers must be current before they are compared with the device.
    BindRows();
    // Counts down without going below zero: three rows give 2, 1, 0, and an empty list gives no
    // pass.
    for (size_t i = rows_.size(); i-- > 0;)
      if (rows_[i].device == &device) {
        ScanOneDevice(rows_[i]);
        DrawRow(i);
        return;
      }
  }

  // ---- ScanDlgParent ----
  bool ScanStep(ScanDlg &dialog, char *text, int32_t size, int32_t operation) override {
    // Emptied first, so that a step which ends without a message leaves no old text behind.
    if (text && size > 0)
      text[0] = 0;
    // The message loop runs between steps, so a device may have been added or deleted since the
    // last one.
    BindRows();
    if (!comm_ || !runtime_ || current_ >= rows_.size())
      return false;
    // The step's run time stays while the main window hands the page its
    // comm again during the step.
    const RefHolder<ControllerRT> stepRunTime = runtime_;
    // While this is set, ClearRows leaves rows_ in place, because Step holds a reference to the
    // current row.
    stepping_ = true;
    const bool answer = Step(dialog, text, size, operation);
    stepping_ = false;
    // Another comm came in during the step: the operation ends with it.
    if (clearAfterStep_) {
      clearAfterStep_ = false;
      ClearRows();
      return false;
    }
    if (!answer)
      return false;
    // With rows 1 and 4 selected out of 6, current_ goes from 1 to 4 and then to 6, which is the
    // row count and ends the operation.
    if (operation == kOpScanAll)
      ++current_;
    else
      current_ = NextSelected(current_ + 1);
    return current_ < rows_.size();
  }

  // ---- Form ----
  bool Action(int32_t id) override {
    if (!comm_)
      return false;
    // The dialogs an action opens run the message loop, in which the page
    // may be handed another node: the action's run time stays meanwhile.
    const RefHolder<ControllerRT> actionRunTime = runtime_;
    // The switch below relies on current device pointers, for instance when it picks the devices
    // to upload.
    BindRows();
    switch (id) {
    case kApply:
      // Apply stays enabled when the settings were not accepted, so that the user can try again.
      if (runtime_ && controller_)
        enable(kApply, !RunSetControllerDef(*runtime_, *controller_, 0, this));
      break;
    case kScanProject: {
      std::vector<int> addresses;
      // The loop ends at the first index for which the comm has no device.
      for (int32_t i = 0; DeviceDef *device = comm_->GetDevice(i); ++i)
        addresses.push_back(device->GetAddress());
      ScanAll(CommRowsForAddresses(comm_, addresses));
      break;
    }
    case kScanRangeButton: ScanAll(CommRowsForAddresses(comm_, CommScanAddresses(scanRange_.c_str()))); break;
    case kSelectAll: select(kDeviceList, -3); break;
    case kRescan: RunOnSelected(kOpRescan, "Scanning devices ..."); break;
    case kAddToProject: RunOnSelected(kOpAdd, "Adding devices ..."); break;
    case kReadNV: RunOnSelected(kOpReadNV, "Reading Non-Volatiles from devices ..."); break;
    case kWriteNV: RunOnSelected(kOpWriteNV, "Writing Non-Volatiles to devices ..."); break;
    case kClearNV: RunOnSelected(kOpClearNV, "Clear Non-Volatiles to devices ..."); break;
    case kResetDevice: RunOnSelected(kOpReset, "Resetting devices ..."); break;
    case kScanModeButton: {
      const int32_t mode = RunCommSetScanModeForm(this);
      // Any other answer from the form leaves the stored mode and the devices as they are.
      if (mode >= 0 && mode <= 2) {
        scanMode_ = mode;
        RunOnSelected(kOpScanMode, "Setting devices scan mode...");
      }
      break;
    }
    case kSyncProgram: UploadPrograms(); break;
    case kClearPassword:
      // The same upload as for kSyncProgram, but with an empty new password. The old password
      // stays as last entered.
      newPassword_.clear();
      UploadPrograms();
      break;
    case kSetPassword: SetPasswordAndUpload(); break;
    case kUpdateFirmware: UpdateFirmware(); break;
    case kSetClock: SetClocks(); break;
    default: break;
    }
    return false;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    // A missing value or text counts as empty text.
    const std::string text = value && value->text() ? value->text() : "";
    if (id == kScanRangeEdit)
      scanRange_ = text.substr(0, kScanRangeChars);
    else if (id == kName && comm_)
      Rename(text);
    return true;
  }

  bool newselect(int32_t id, int32_t row, int32_t state) override {
    if (id == kDeviceList) {
      // The row comes from the control, so it is checked against rows_ before it is used as an
      // index.
      if (row >= 0 && static_cast<size_t>(row) < rows_.size())
        rows_[static_cast<size_t>(row)].selected = state != 0;
      return true;
    }
    const int32_t kind = KindOfRadio(id);
    // Only the radio that is being switched on matters; the one that goes off in the same click is
    // ignored.
    if (kind >= 0 && state && comm_ && portSettings_) {
      if (kind != portSettings_->GetKind())
        enable(kApply, true);
      // Set before the display is refreshed, because DisplayPortSettings reads the kind back from
      // the settings to choose the port page.
      portSettings_->SetKind(kind);
      DisplayPortSettings();
      if (theMainForm)
        theMainForm->RefreshNode(CommCord());
    }
    return true;
  }

private:
  Cord CommCord() {
    Cord cord;
    if (comm_)
      comm_->GetCommCord(cord);
    return cord;
  }

  void Forget() {
    // The view of a flash job goes with the comm it follows.
    if (!flashViewAlive_.expired())
      flashView_->close();
    flashViewAlive_.reset();
    flashView_ = nullptr;
    noComm_ = true;
    if (currentPortPage_)
      currentPortPage_->hide();
    // As in setdefcord, the pointer is dropped before the page it may refer to is destroyed.
    currentPortPage_ = nullptr;
    portPages_[kPortWendal].reset();
    // During a step this only clears the rows' device pointers; ScanStep then empties the list
    // when the step returns.
    ClearRows();
    comm_ = nullptr;
    controller_ = nullptr;
    runtime_.reset();
    portSettings_ = nullptr;
  }

  void ClearRows() {
    // A step in progress holds its row: the main window may hand the page a
    // comm again while a step's run-time call resynchronises, and the list
    // then stays until the step is over.
    if (stepping_) {
      // The step may still read its row, but it must not find a device of the comm that has just
      // gone.
      for (CommDevRow &row : rows_)
        row.device = nullptr;
      clearAfterStep_ = true;
      return;
    }
    rows_.clear();
    current_ = 0;
    clear(kDeviceList);
  }

  /// Each row's device is the comm's device at its address now: devices
  /// come and go (added here, deleted or replaced in the tree) while the
  /// list stays.
  void BindRows() {
    // The address is the row's lasting key. If the device at address 5 was deleted, the index is
    // -1 and the row stays in the list with a null device.
    for (CommDevRow &row : rows_) {
      const int32_t index = comm_ ? comm_->FindDeviceIndex(row.address) : -1;
      row.device = index >= 0 ? comm_->GetDevice(index) : nullptr;
    }
  }

  // ---- Port settings ----

  void DisplayPortSettings() {
    settext(kRadioMeshel, MeshelName ? MeshelName : "");
    // Without the Meshel option its radio is hidden below, and the simulated radio takes its
    // place.
    if (!MeshelCommOption)
      move(kRadioSimulated, left(kRadioMeshel), top(kRadioMeshel));
    for (int32_t id : kRadios)
      setnum(id, 0);
    if (currentPortPage_)
      currentPortPage_->hide();
    currentPortPage_ = nullptr;
    if (!comm_ || !portSettings_)
      return;
    const int32_t stored = portSettings_->GetKind();
    // A stored kind outside the range from kPortSerial to kPortServerGateway is shown as
    // simulated, which also keeps the two lookups below within their tables. The stored value
    // itself is not changed.
    const int32_t kind = stored >= kPortSerial && stored <= kPortServerGateway ? stored : kPortSimulated;
    setnum(kKindRadios[kind], 1);
    currentPortPage_ = portPages_[static_cast<size_t>(kind)].get();
    if (currentPortPage_) {
      currentPortPage_->place(left(kPortFrame), top(kPortFrame), width(kPortFrame), height(kPortFrame));
      currentPortPage_->load(*comm_);
    }
    simulated_ = comm_->IsSimulating();

    // An ESP controller's port is shown as one line of text, so the radios, the name, Apply and
    // the port page placed just above are hidden again.
    if (controller_ && controller_->GetRunMode() == kControllerESP) {
      for (int32_t id : kRadios)
        show(id, false);
      for (int32_t id : {kApply, kPortFrame, kNameLabel, kName})
        show(id, false);
      if (currentPortPage_)
        currentPortPage_->hide();
      currentPortPage_ = nullptr;
      settext(kEspText, EspPortText().c_str());
      show(kEspText, true);
      return;
    }
    for (int32_t id : kRadios) {
      // While the comm is simulating, only the simulated radio can be chosen.
      enable(id, !simulated_ || id == kRadioSimulated);
      show(id, true);
    }
    for (int32_t id : {kApply, kPortFrame, kNameLabel, kName})
      show(id, true);
    show(kEspText, false);
    // These three lines must follow the loop above, which shows every radio, including those whose
    // option is off.
    show(kRadioMeshel, MeshelCommOption);
    show(kRadioWendal, WendalWirelessCommOption);
    show(kRadioServer, TCPIPServerGatewayCommOption);
  }

  /// The settings of an ESP32 controller's RS-485 port as its run time reports them.
  std::string EspPortText() {
    char text[256];
    auto *esp = dynamic_cast<EspControllerRT *>(runtime_.get());
    // The link is checked before the type, so a run time that is not connected is reported as such
    // even if it is of another type. The cast above gives null for a null run time.
    if (!runtime_ || runtime_->GetLinkState() != 1) {
      FormatText(text, sizeof text, "Get Com Settings Error: %s", "device not connected");
      return text;
    }
    EspComSettings settings;
    int32_t address = 0;
    const char *error = nullptr;
    if (!esp) {
      FormatText(text, sizeof text, "Get Com Settings Error: %s", "Not Supported");
      return text;
    }
    // The second call is made only if the first succeeds, so error belongs to the call that
    // failed.
    if (!esp->GetComSettings(settings, &error) || !esp->GetDevAddress(address, &error)) {
      FormatText(text, sizeof text, "Get Com Settings Error: %s", error ? error : "");
      return text;
    }
    // With 9600 baud, parity E and address 5 the text reads "Esp's RS485 Com1, 9600 baud, E
    // Parity, Esp Device Adress 5". A port that is not enabled gets the fixed text below.
    if (settings.enabled)
      FormatText(text, sizeof text, "Esp's RS485 Com1, %d baud, %c Parity, Esp Device Adress %d", settings.baud,
                 static_cast<char>(settings.parity), address);
    else
      FormatText(text, sizeof text, "%s", "Esps RS485 Com1, 19200 baud, N Parity, Esp Device Adress 247");
    return text;
  }

  void Rename(const std::string &typed) {
    // Cut before the comparison, so that the name checked is the name that will be stored.
    const std::string name = typed.substr(0, kNameChars);
    bool taken = false;
    for (int32_t i = 0; controller_ && i < controller_->CommCount(); ++i)
      if (CommDef *other = controller_->GetComm(i); other && std::strcmp(other->GetName(), name.c_str()) == 0)
        taken = true;
    if (taken) {
      OkCancelDialog("Node name must be Unique", kIconError, "Node name must be Unique", this, kName, "OK", "Cancel");
      // Puts the current name back into the field, as the typed one was not accepted.
      settext(kName, comm_->GetName());
      return;
    }
    // Taken before SetName: both the project's references and the hosted comm are looked up by the
    // old name.
    const Cord from = CommCord();
    Cord to = from;
    to.SetCommName(name.c_str());
    if (theProjectMgr)
      theProjectMgr->UpdateRefs(from, to);
    comm_->SetName(name.c_str());
    // A comm's name reports nothing by itself; the controller hears of it
    // here, so that the project holds a change to save.
    if (controller_)
      controller_->CommDefChanged(kChangeDefinition);
    // A controller this program runs takes the new name at once, its
    // devices running on; nothing is left under the old name.
    if (theProjectMgr && controller_)
      RenameHostedComm(*theProjectMgr, *controller_, *comm_, from);
    if (theMainForm)
      theMainForm->RefreshNode(CommCord());
    enable(kApply, true);
  }

  // ---- The device list ----

  void DrawRow(size_t index) {
    CommDevRow &row = rows_[index];
    const auto i = static_cast<int32_t>(index);
    settext(kDeviceList, CommRowText(row).c_str(), i);
    setnum(kDeviceList, kListImageFlag | CommRowIcon(row), i);
  }

  bool ScanOneDevice(CommDevRow &row) {
    return ScanCommRow(*runtime_, CommCord(), comm_, row, RetryAfterResync, this);
  }

  void ScanAll(std::vector<CommDevRow> rows) {
    // Empties the control and resets the position before the new rows come in; rows belongs to
    // this call, so it can be moved.
    ClearRows();
    rows_ = std::move(rows);
    if (rows_.empty())
      return;
    current_ = 0;
    // The rows are not drawn yet. Each one appears in the list when StepScan has finished with it.
    RunScanningForm(this, "Scanning devices ...", kOpScanAll);
  }

  // The row count stands for "none left", which the callers test for. With only row 2 of 4
  // selected, a search from 0 gives 2 and a search from 3 gives 4.
  size_t NextSelected(size_t from) const {
    for (size_t i = from; i < rows_.size(); ++i)
      if (rows_[i].selected)
        return i;
    return rows_.size();
  }

  void RunOnSelected(int32_t operation, const char *caption) {
    // Starts at the first selected row; with nothing selected no dialog opens.
    current_ = NextSelected(0);
    if (current_ >= rows_.size())
      return;
    RunScanningForm(this, caption, operation);
  }

  // ---- The steps ----

  /// The step of the operation on the row at current.
  bool Step(ScanDlg &dialog, char *text, int32_t size, int32_t operation) {
    switch (operation) {
    case kOpScanAll:
    case kOpRescan: return StepScan(dialog, text, size);
    case kOpReadNV: return StepReadNV(dialog, text, size);
    case kOpWriteNV:
      // Writing and clearing differ only in their texts and in the main window's method, which is
      // passed as a member pointer.
      return StepNV(dialog, text, size, "Writing Non-Volatiles to Device Address(%d)   %d of %d ...",
                    "Dev(%d) Non-Volatiles written.", "Dev(%d) Writing Non-Volatiles Error:%s",
                    &QNMainForm::RestoreNVInfo);
    case kOpClearNV:
      return StepNV(dialog, text, size, "Clearing Non-Volatiles to Device Address(%d)   %d of %d ...",
                    "Dev(%d) Non-Volatiles Cleared.", "Dev(%d) Clearing Non-Volatiles Error:%s",
                    &QNMainForm::ClearNV);
    case kOpReset: return StepReset(dialog, text, size);
    case kOpAdd: return StepAdd(dialog, text, size);
    case kOpScanMode: return StepScanMode(dialog, text, size);
    // An unknown operation counts as done, so ScanStep moves on to the next row.
    default: return true;
    }
  }

  // Counted from 1 for the progress text: current_ 0 of three rows is shown as 1 of 3.
  int32_t Number() const { return static_cast<int32_t>(current_) + 1; }
  int32_t Total() const { return static_cast<int32_t>(rows_.size()); }

  bool StepScan(ScanDlg &dialog, char *text, int32_t size) {
    CommDevRow &row = rows_[current_];
    char step[256];
    FormatText(step, sizeof step, "Scanning Address(%d)   %d of %d ...", row.address, Number(), Total());
    dialog.SetText(step);
    // The dialog is paused around the run-time call. Resume comes before the result is examined,
    // so that no early return leaves it paused.
    dialog.Pause();
    const bool scanned = ScanOneDevice(row);
    dialog.Resume();
    // A failed scan ends the whole operation. A device that does not answer is an ordinary result,
    // recorded in the row's status, and scanning goes on.
    if (!scanned)
      return false;
    if (row.status == kRowNoAnswer)
      FormatText(text, size, "Address (%d) not responding.", row.address);
    else
      FormatText(text, size, "Found Address (%d)", row.address);
    DrawRow(current_);
    return true;
  }

  bool StepReadNV(ScanDlg &dialog, char *text, int32_t size) {
    CommDevRow &row = rows_[current_];
    // False ends the operation here, so rows after one without a device are not read.
    if (!row.device || !theMainForm)
      return false;
    // Kept in a local because ClearRows may set row.device to null during the call below, while
    // the messages still need the address.
    const int32_t address = row.device->GetAddress();
    char step[256];
    FormatText(step, sizeof step, "Reading Non-Volatiles from Device Address(%d)   %d of %d ...", address, Number(),
               Total());
    dialog.SetText(step);
    dialog.Pause();
    StatusResult result;
    const bool read = theMainForm->SaveNVInfo(*runtime_, *row.device, result);
    dialog.Resume();
    if (read) {
      FormatText(text, size, "Dev(%d) Non-Volatiles read.", address);
    } else {
      row.status = kRowNoAnswer;
      // A busy run time ends the operation without a message or a log line, whereas other errors
      // are reported and the next row follows.
      if (result.code == kRTBusy) {
        text[0] = 0;
        return false;
      }
      FormatText(text, size, "Dev(%d) Error:%s", address, result.text);
      Msg(kLogRMsg, "Dev(%d) Read Non-Volatiles Error:%s", address, result.text);
    }
    DrawRow(current_);
    return true;
  }

  bool StepNV(ScanDlg &dialog, char *text, int32_t size, const char *stepFormat, const char *doneFormat,
              const char *logFormat, bool (QNMainForm::*operation)(ControllerRT &, DeviceDef &, StatusResult &)) {
    CommDevRow &row = rows_[current_];
    if (!row.device || !theMainForm)
      return false;
    const int32_t address = row.device->GetAddress();
    char step[256];
    FormatText(step, sizeof step, stepFormat, address, Number(), Total());
    dialog.SetText(step);
    dialog.Pause();
    StatusResult result;
    // Runs RestoreNVInfo or ClearNV, as chosen in Step. The row is not to be used for its device
    // afterwards, since the pointer may have been cleared meanwhile.
    const bool done = (theMainForm->*operation)(*runtime_, *row.device, result);
    dialog.Resume();
    if (done) {
      FormatText(text, size, doneFormat, address);
    } else {
      row.status = kRowNoAnswer;
      FormatText(text, size, "Dev(%d) Error:%s", address, result.text);
      Msg(kLogRMsg, logFormat, address, result.text);
    }
    return true;
  }

  bool StepReset(ScanDlg &dialog, char *text, int32_t size) {
    CommDevRow &row = rows_[current_];
    char step[256];
    FormatText(step, sizeof step, "resetting Device Address(%d)   %d of %d ...", row.address, Number(), Total());
    dialog.SetText(step);
    if (!row.device)
      return false;
    const int32_t address = row.device->GetAddress();
    // The device's cord is built from the comm's cord and the address, so the call itself does not
    // depend on the device object.
    const Cord cord = CommDeviceCord(CommCord(), address);
    dialog.Pause();
    // The call is passed as a lambda, so that it can be made again once RetryAfterResync has
    // answered true.
    const StatusResult result = CallWithResync(cord, *runtime_, RetryAfterResync,
                                               [&] { return runtime_->CommSendReset(cord, address); });
    dialog.Resume();
    if (result.IsOK()) {
      FormatText(text, size, "Dev(%d) reset.", address);
    } else {
      row.status = kRowNoAnswer;
      FormatText(text, size, "Dev(%d) Error:%s", address, result.text);
      Msg(kLogRMsg, "Dev(%d) Reset Error:%s", address, result.text);
    }
    DrawRow(current_);
    return true;
  }

  bool StepScanMode(ScanDlg &dialog, char *text, int32_t size) {
    CommDevRow &row = rows_[current_];
    char step[256];
    // A mode outside 0 to 2 would read past the table, so it is shown under the first name.
    FormatText(step, sizeof step, "Setting Scan Mode to %s for Device Address(%d)   %d of %d ...",
               kScanModeNames[scanMode_ >= 0 && scanMode_ <= 2 ? scanMode_ : 0], row.address, Number(), Total());
    dialog.SetText(step);
    // Unlike the reset and non-volatile steps, a row without a device is reported here and the
    // operation goes on.
    if (!row.device) {
      FormatText(text, size, "Dev(%d) Error:DeviceDef not found", row.address);
      return true;
    }
    const int32_t address = row.device->GetAddress();
    Cord cord;
    row.device->GetDeviceCord(cord);
    dialog.Pause();
    // Changing the mode in the definition may move the comm's stamp. The values from before and
    // after are both sent along, so the order of these three lines matters.
    const int64_t before = comm_->GetStamps().Second();
    row.device->SetScanMode(scanMode_);
    const int64_t after = comm_->GetStamps().Second();
    const StatusResult result = CallWithResync(cord, *runtime_, RetryAfterResync, [&] {
      // Each 64-bit stamp travels as a low and a high half: 0x100000002 is sent as 2 and 1.
      return runtime_->SetScanMode(cord, scanMode_, static_cast<int32_t>(before), static_cast<int32_t>(before >> 32),
                                   static_cast<int32_t>(after), static_cast<int32_t>(after >> 32));
    });
    dialog.Resume();
    if (result.IsOK()) {
      FormatText(text, size, "Dev(%d) scan mode set.", address);
    } else {
      row.status = kRowNoAnswer;
      // The step's text is repeated on the first line, so the message also names the mode that
      // could not be set.
      FormatText(text, size, "%s\r\nDev(%d) Error:%s", step, address, result.text);
      Msg(kLogRMsg, "Dev(%d) Set Scan Mode Error:%s", address, result.text);
    }
    return true;
  }

  bool StepAdd(ScanDlg &dialog, char *text, int32_t size) {
    CommDevRow &row = rows_[current_];
    const int32_t model = DeviceTypeFromIdent(row.ident.modelType);
    // A row that already has a device, or whose model is not known, ends the operation.
    if (row.device || model == kModelUnknown)
      return false;
    char step[256];
    FormatText(step, sizeof step, "Adding Device Address(%d) to project ...", row.address);
    dialog.SetText(step);
    RefHolder<DeviceDef> device;
    if (IsKelvarDeviceType(model)) {
      device = CreateEspDeviceWithController(model, row.address);
    } else {
      // The name field may be filled to its last byte without a terminator, so its length is
      // bounded by its size.
      std::string name(row.ident.deviceName, strnlen(row.ident.deviceName, sizeof row.ident.deviceName));
      // A device that reports a blank name still needs one in the project.
      if (IsBlankText(name.c_str()))
        name = "IO";
      device = CreateDeviceDef(model, name.c_str(), row.address, 0);
    }
    if (!device)
      return false;
    // Inserted before its cord is asked for, since the steps below address the device by its place
    // in the comm.
    comm_->InsertDevice(device, -1);
    StartCarriedController(*comm_, *device);
    // A plain pointer, valid while the comm keeps the device; the next BindRows looks it up again
    // by address.
    row.device = device.get();
    Cord cord;
    row.device->GetDeviceCord(cord);
    runtime_->DevSyncDef(cord, *row.device);
    setnum(kDeviceList, kListImageFlag | kAddedImage, static_cast<int32_t>(current_));
    if (theMainForm)
      theMainForm->AddNode(cord);
    FormatText(text, size, "Dev(%d) added.", row.address);
    return true;
  }

  // ---- Uploads, firmware and clocks ----

  void UploadPrograms() {
    // The list takes holders and not plain pointers, so the devices stay alive while the upload
    // dialog runs its message loop.
    DeviceDefList devices;
    for (const CommDevRow &row : rows_)
      if (row.selected && row.device)
        devices.push_back(comm_->GetDeviceHolder(comm_->FindDeviceIndex(row.address)));
    if (devices.empty() || !runtime_)
      return;
    // Dialog positions are in screen coordinates. A page at (100,200) puts the upload dialog at
    // (100,250); without a window the origin is (0,0).
    const QPoint at = intl() && intl()->window() ? intl()->window()->mapToGlobal(QPoint(0, 0)) : QPoint();
    char message[256] = {};
    if (!RunUploadMultiForm(this, this, at.x(), at.y() + 50, *runtime_, devices, oldPassword_.c_str(),
                            newPassword_.c_str(), message))
      ErrorDialog("Upload Errors", message, this, 0);
  }

  void SetPasswordAndUpload() {
    // The current password comes from a device the upload reaches.
    DeviceDef *device = nullptr;
    for (const CommDevRow &row : rows_)
      if (row.selected && row.device) {
        device = row.device;
        break;
      }
    if (!device)
      return;
    // Each buffer holds at most 15 characters and the terminator; a longer stored password is cut
    // by FormatText.
    char previous[kPasswordSize] = {};
    char fresh[kPasswordSize] = {};
    FormatText(previous, sizeof previous, "%s", device->GetPassword() ? device->GetPassword() : "");
    bool useDefined = false;
    // Cancelling leaves the passwords from an earlier round untouched and uploads nothing.
    if (!RunSetPasswordForm(this, previous, fresh, &useDefined, false))
      return;
    // Both passwords stay stored after the upload, so a later kSyncProgram uses them again.
    oldPassword_ = previous;
    newPassword_ = fresh;
    UploadPrograms();
  }

  void UpdateFirmware() {
    if (!runtime_)
      return;
    std::vector<FlashGroup> groups;
    for (const CommDevRow &row : rows_) {
      if (!row.selected || !row.device)
        continue;
      // Looked up anew for each row, because emplace_back may move the groups and leave an old
      // pointer invalid. Rows 3, 4 and 5 with models A, B and A give group A with addresses 3 and
      // 5, and group B with 4.
      FlashGroup *group = nullptr;
      for (FlashGroup &g : groups)
        if (g.ident == row.ident.modelType)
          group = &g;
      if (!group) {
        groups.emplace_back();
        group = &groups.back();
        group->ident = row.ident.modelType;
      }
      group->addresses.push_back(row.address);
    }
    const Cord cord = CommCord();
    int32_t words[5] = {-1, 0, 0, 0, 0};
    const StatusResult state = runtime_->FlashStatus(cord, words);
    if (state.code == kResultNotImplemented.code) {
      // A run time that keeps no flashing state (the one hosted in the
      // program flashes through its devices directly) has no job running.
      words[4] = 0;
    } else if (!state.IsOK()) {
      ErrorDialog("Error.", state.text, this, 0);
      return;
    }
    // A nonzero word here means that a job is running on this comm. A second one is not started;
    // the user may only watch the first.
    if (words[4] != 0) {
      message_ = std::string("There already is a flashing in progress on ") + comm_->GetName() +
                 ", would you like to view flashing";
      if (OkCancelDialog("View Flashing in progress", kIconReboot, message_.c_str(), this, 0, "OK", "Cancel")) {
        const std::string caption = std::string("Viewing flashing in progress on ") + comm_->GetName();
        // The view gets the holder and not a reference, so the run time lives on even if the
        // project replaces it while the view is open.
        Form *view = RunComViewFlashingForm(this, runtime_, cord, caption.c_str());
        flashView_ = view;
        // Stays empty when no view was made, and then counts as expired, so flashView_ is not
        // used.
        flashViewAlive_ = view && view->intl() ? view->intl()->alive() : std::weak_ptr<bool>();
      }
      return;
    }
    RunComFlashingForm(this, *runtime_, cord, groups, false);
  }

  void SetClocks() {
    if (!runtime_)
      return;
    // Tells two cases apart: with nothing selected the action ends silently, but a selection
    // without any clock brings up an error dialog.
    bool anySelected = false;
    std::vector<Cord> devices;
    for (const CommDevRow &row : rows_) {
      anySelected = anySelected || row.selected;
      // The model comes from what the device answered in the scan, not from its definition in the
      // project.
      if (row.selected && row.device && ModelHasClock(DeviceTypeFromIdent(row.ident.modelType))) {
        Cord cord;
        row.device->GetDeviceCord(cord);
        devices.push_back(cord);
      }
    }
    if (!anySelected)
      return;
    if (devices.empty()) {
      message_ = std::string("You must select a device with a Real-Time-Clock, ") + DeviceModelName(kModelZozuv6) +
                 " or " + DeviceModelName(15) + ".";
      OkCancelDialog("Error can not set RTC", kIconError, message_.c_str(), this, 0, "OK", "Cancel");
      return;
    }
    RunDateTimeForm(this, *runtime_, devices);
  }

  // This and the next two pointers belong to the project and are null while the page has no comm.
  CommDef *comm_ = nullptr;
  ControllerDef *controller_ = nullptr;
  COMMPortDef *portSettings_ = nullptr;
  RefHolder<ControllerRT> runtime_;
  std::vector<CommDevRow> rows_;
  bool noComm_ = true;
  std::string message_;
  // The row of the step in progress; equal to the row count when no row is left.
  size_t current_ = 0;
  std::string scanRange_;
  std::string oldPassword_, newPassword_;
  int32_t scanMode_ = 0;
  bool simulated_ = false;
  // Null or one of portPages_; it has to be cleared before the page it points to is destroyed.
  COMMPortDefDlg *currentPortPage_ = nullptr;
  bool stepping_ = false;
  // Set by ClearRows during a step; ScanStep then empties the list and ends the operation.
  bool clearAfterStep_ = false;
  /// The view of the comm's flash job while it is open.
  Form *flashView_ = nullptr;
  std::weak_ptr<bool> flashViewAlive_;
  // Indexed by the kind of link, with one place for each entry of kKindRadios.
  std::array<std::unique_ptr<COMMPortDefDlg>, 6> portPages_;
};

} // namespace
} // namespace commpage

QNDevPagePlus *NewCOMMEditor(Form &parent) { return new commpage::COMMEditorImpl(parent); }
