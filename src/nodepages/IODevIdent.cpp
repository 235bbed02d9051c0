// The I/O device's identity page: the device's name, address and password,
// its link to the device it copies, its scan mode and the share of the
// model's capacity its program takes; the identity the device reports when
// scanned, a link icon polled while the page is shown, and the device
// commands of its buttons. Every run-time call runs on the GUI thread and is
// repeated while the main window brings the definitions in step.
#include "nodepages/NodePages.h"

#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/ProgramFolders.h"
#include "base/RefHolder.h"
#include "base/StatusResult.h"
#include "base/TextHelpers.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/qnProgParent.h"
#include "defs/Cord.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "nodepages/DeviceAddressEdit.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/DevIdentInfo.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "runtime/HexFileReader.h"
#include "runtime/NonVolatile.h"
#include "shell/ApplyMultiForm.h"
#include "shell/ComFlashingForm.h"
#include "shell/DeviceSettingDialogs.h"
#include "shell/DeviceUpload.h"
#include "shell/ProgressDialogs.h"
#include "shell/QNMainForm.h"
#include "shellcore/OemConfig.h"
// The page's dialog and control ids (namespace iodevident), named in the script.
#include "resources/quillon/iodevident_ids.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

namespace iodevident {
namespace {

// Binds one device definition of the project to a form and carries edits and button presses from
// it to the definition and on to the controller's run time. setdefcord looks up the device, comm
// and run time, and until all three are found the inactive flag turns events away. Edits change
// the definition at once, while Apply and the command buttons talk to the device, most often
// through WithRetry. A retry or a dialog can bind the page to another device meanwhile, so the
// bound pointers are checked again after such calls. Polling of the link runs from the form's
// timer and is suspended during an upload or a flash.
constexpr int32_t kIconTrue = 2063;
constexpr int32_t kIconFalse = 2062;
constexpr int32_t kIconFailed = 2080;

/// Framework ticks of 50 ms between two link polls, less one.
constexpr int32_t kLinkPollTicks = 20;
/// The password field of a device definition, with its terminator.
constexpr size_t kPasswordSize = 16;
/// The ticks the success notices of the non-volatile commands stay.
constexpr int32_t kSuccessTicks = 11;
/// The font size of the firmware question, in tenths of a point.
constexpr int32_t kQuestionFontSize = 100;
constexpr const char kNVInfoName[] = "NVInfo";
constexpr const char kWriteNVCaption[] = "Write Non-Volatiles";

// The delay sits behind a reference so that SetFlashSettleTime can change it for every page;
// UpdateFirmware reads it after a flash.
std::chrono::milliseconds &FlashSettleTime() {
  static std::chrono::milliseconds delay{100};
  return delay;
}

/// The picture of a model type.
int32_t PictureOfModel(int32_t model) {
  // Models without a case of their own, such as 11 and 12, get picture 107. Two pairs share a
  // picture: 15 with 18, and 28 with 29.
  switch (model) {
  case 8:
    return 108;
  case 9:
    return 112;
  case 10:
    return 111;
  case 13:
    return 113;
  case 14:
    return 114;
  case 15:
  case 18:
    return 116;
  case 16:
    return 110;
  case 17:
    return 117;
  case 19:
    return 118;
  case 20:
    return 1460;
  case 21:
    return 1462;
  case 22:
    return 1464;
  case 23:
    return 215;
  case 24:
    return 1465;
  case 25:
    return 1466;
  case 26:
    return 281;
  case 27:
    return 1478;
  case 28:
  case 29:
    return 1479;
  case 30:
    return 1480;
  case 31:
    return 1481;
  default:
    return 107;
  }
}

// Model 16 is the gap in an otherwise unbroken run from 14 to 31. Refresh uses the answer to
// enable the clock button.
bool HasClock(int32_t model) { return model == 14 || model == 15 || (model >= 17 && model <= 31); }

/// A text field of a device's answer, read within its width whether or not
/// the device ended it.
template <size_t N> std::string Field(const char (&text)[N]) { return std::string(text, strnlen(text, N)); }

// The result is cut at 1023 characters. Arguments pass through C varargs, so a std::string has to
// be handed over as c_str().
std::string Printed(const char *format, auto... args) {
  char text[1024];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// A stamp of 0x0000000100000002 gives 2 here and 1 from HighHalf. Going through unsigned keeps the
// sign bit out of the shift.
int32_t LowHalf(int64_t stamp) { return static_cast<int32_t>(static_cast<uint64_t>(stamp) & 0xFFFFFFFFu); }
int32_t HighHalf(int64_t stamp) { return static_cast<int32_t>(static_cast<uint64_t>(stamp) >> 32); }

// The definition and run-time pointers are borrowed from the project and are replaced by
// setdefcord, or by Unlink for the device. Handlers reached through Action or newvalue may use
// them directly at first, because both turn back while the page is inactive.
class IODEVIdent : public QNDevPagePlus, public Form, public MsgBase {
public:
  explicit IODEVIdent(Form &parent) : Form(kIdentDialog, nullptr, &parent, true), MsgBase("DevIdent"), parent_(&parent) {
    Clear();
  }

  // ---- AppPage ----
  void show() override {
    // Showing the page turns polling on again even if PollLink had given up on a failed link. The
    // controls are filled before the form becomes visible.
    linkMonitor_ = true;
    visible_ = true;
    RefreshOrClear();
    showform();
  }
  // The device editor hands over its tab control's page area, which lies
  // already inside the tab frame: the page takes it as it is, like the
  // editor's other tab pages.
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x, y);
    resize(0, width, height);
    show();
  }
  // While hidden, the page can still be bound to another device, but setdefcord leaves the
  // controls alone; the next show() fills them.
  void hide() override {
    linkMonitor_ = false;
    visible_ = false;
    hideform();
  }

  // ---- QNDevPage ----
  void setdefcord(Cord cord) override {
    // The page counts as inactive until the whole lookup has succeeded, so a partly found device
    // never receives events.
    inactive_ = true;
    // Kept to tell a repeated binding from a new one. After an empty cord this is null, so even
    // the same device then counts as new and its previous address starts over.
    DeviceDef *const bound = device_;
    if (cord.IsEmpty()) {
      device_ = nullptr;
      comm_ = nullptr;
      controller_ = nullptr;
      rt_ = nullptr;
      return;
    }
    ProjectMgr *project = theProjectMgr.get();
    controller_ = project ? project->GetControllerByCord(cord) : nullptr;
    // The address of the first device on the controller's first comm, which ApplyAddress hands to
    // the address check. It stays -1 when there is no such device.
    reservedAddress_ = -1;
    if (controller_)
      if (CommDef *first = controller_->GetComm(0))
        if (DeviceDef *own = first->GetDevice(0))
          reservedAddress_ = own->GetAddress();
    device_ = project ? project->GetDeviceByCord(cord) : nullptr;
    comm_ = project ? project->GetCommByCord(cord) : nullptr;
    rt_ = project ? project->GetControllerRT(cord) : nullptr;
    if (device_ && comm_ && rt_) {
      inactive_ = false;
      // The main window hands the shown device over again after each edit
      // that refreshes its node; the address the device still answers on
      // stays until another device is shown.
      if (device_ != bound)
        previousAddress_ = device_->GetAddress();
      // A hidden page skips this work, which includes compiling the program for the usage bars.
      if (visible_)
        RefreshOrClear();
    }
  }

  // ---- QNDevPagePlus ----
  void defevent(Cord cord) override {
    // An event for this very device withdraws the Apply button; events for other devices are
    // ignored.
    if (device_ && cord.Equals(DeviceCord()))
      enable(kApply, false);
  }

  // ---- Form ----
  bool Action(int32_t id) override {
    // The command handlers below count on this test and use the device and run time without
    // checking for null first.
    if (inactive_)
      return false;
    switch (id) {
    case kSendProgram: {
      // Old and new password are the same here, so the upload leaves the device's password as the
      // definition has it.
      char password[kPasswordSize];
      CopyPassword(password, device_->GetPassword());
      SendProgram(password, password);
      break;
    }
    case kSetPassword:
      SetPassword();
      break;
    case kDistribute:
      DistributePassword();
      break;
    case kApplyChange:
      ChangeDeviceAddress();
      break;
    case kResetDevice:
      ResetDevice();
      break;
    case kReadNonVolatiles:
      ReadNonVolatiles();
      break;
    case kWriteNonVolatiles:
      WriteNonVolatiles();
      break;
    case kClearNonVolatiles:
      ClearNonVolatiles();
      break;
    case kUpdateFirmware:
      UpdateFirmware();
      break;
    case kSetClock:
      SetClock();
      break;
    case kSetBaudRate:
      SetBaudRate();
      break;
    case kUnlink:
      // The page swaps the definition first and then passes the same command on, so the parent
      // acts when the copy is already replaced.
      Unlink();
      if (parent_)
        parent_->Action(kUnlink);
      break;
    case kScanStatus:
      ScanIdentity();
      break;
    case kApply:
      Apply();
      break;
    default:
      break;
    }
    return false;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (inactive_)
      return false;
    const char *text = value && value->text() ? value->text() : "";
    switch (id) {
    case kName:
      nameText_ = text;
      ApplyName();
      // Enabled after the edit has run, so the button ends enabled even if the edit changed
      // nothing.
      enable(kApply, true);
      break;
    case kAddress:
      addressText_ = text;
      ApplyAddress();
      enable(kApply, true);
      break;
    case kPassword:
      // Only the definition changes here. SendProgram is what takes a password to the device.
      device_->SetPassword(text);
      break;
    case kPreviousAddress:
      SetPreviousAddress(text);
      break;
    default:
      break;
    }
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t) override {
    if (inactive_)
      return false;
    // The position in the list is the mode itself, in the order Refresh fills it: 0 AUTO, 1 ON, 2
    // OFF. A cleared selection below 0 is dropped.
    if (id == kScanMode && sx >= 0 && sx <= 2)
      SetScanMode(sx);
    return true;
  }

  void timer() override {
    if (!linkMonitor_ || inactive_)
      return;
    // The poll falls on the 21st tick, which at 50 ms a tick is every 1050 ms. Ticks do not count
    // while polling is off.
    if (++ticks_ > kLinkPollTicks) {
      ticks_ = 0;
      PollLink();
    }
  }

private:
  // ---- binding and display ----
  bool Bound() const { return !inactive_ && device_ && comm_ && rt_; }

  Cord DeviceCord() const {
    Cord cord;
    if (device_)
      device_->GetDeviceCord(cord);
    return cord;
  }
  Cord CommCord() const {
    Cord cord;
    if (comm_)
      comm_->GetCommCord(cord);
    return cord;
  }

  // Keeps at most 15 characters and the terminator, and turns a null password into an empty one.
  static void CopyPassword(char (&out)[kPasswordSize], const char *password) {
    std::snprintf(out, sizeof out, "%s", password ? password : "");
  }

  void RefreshOrClear() {
    if (inactive_)
      Clear();
    else
      Refresh();
  }

  // Needs a bound device and run time, so it is reached through RefreshOrClear, which falls back
  // to Clear.
  void Refresh() {
    if (rt_->GetLinkState() == 1)
      PollLink();
    else
      setnum(kLinkIcon, kIconFalse);
    const int32_t model = device_->GetModelType();
    setnum(kPicture, PictureOfModel(model));
    ShowAddressCaption(device_->GetAddress());
    setnum(kPreviousAddress, previousAddress_);
    clear(kScanMode);
    clear(kScanMode);
    for (const char *mode : {"AUTO", "ON", "OFF"})
      settext(kScanMode, mode, -2);
    // The mode selects the row directly, so the three rows above must stay in the order of the
    // mode values.
    select(kScanMode, device_->GetScanMode());
    // The page keeps the whole name: Apply sets back only what the user edited.
    nameText_ = device_->GetName();
    addressText_ = std::to_string(device_->GetAddress());
    settext(kName, nameText_.c_str());
    settext(kAddress, addressText_.c_str());
    settext(kPassword, device_->GetPassword());
    // No scan has told the device's version yet, so the program is compiled for version 0;
    // ScanIdentity repeats this with the value from the answer.
    ShowResourceUsage(0);
    // These icons tell the result of a scan. They are hidden until this device has been scanned,
    // so that an earlier result is not taken for its own.
    for (int32_t id : {kOnLineIcon, kOnLineLabel, kInSyncIcon, kInSyncLabel, kAuthorizedIcon, kAuthorizedLabel})
      Form::show(id, false);
    clear(kStatusText);
    enable(kSetClock, HasClock(model));
    enable(kSetBaudRate, IsProgrammableDeviceType2(model));
    enable(kUpdateFirmware, true);
    enable(kLinkedTo, false);
    const bool linked = device_->IsCopy();
    // A linked copy cannot have its password edited here; Unlink makes the device independent and
    // the refresh after it enables both controls.
    enable(kPassword, !linked);
    enable(kSetPassword, !linked);
    for (int32_t id : {kLinkedTo, kLinkedLabel, kLinkedIcon, kUnlink})
      Form::show(id, linked);
    if (linked) {
      // A source outside 0 to 255 leaves the field blank instead of showing a number that is no
      // address.
      const int32_t source = device_->GetSourceAddress();
      settext(kLinkedTo, source >= 0 && source <= 255 ? std::to_string(source).c_str() : "");
    }
    ShowNonVolatileInfo();
  }

  // Touches controls only and never the bound pointers, so the constructor and an inactive page
  // can both use it.
  void Clear() {
    for (int32_t id : {kLinkedTo, kName, kAddress, kPassword})
      settext(id, "");
    ShowAddressCaption(1);
    for (int32_t id : {kPreviousAddress, kProgramBar, kDataBar, kAnalogBar, kDigitalBar, kProgramLabel, kDataLabel,
                       kAnalogLabel, kDigitalLabel})
      setnum(id, 0);
    for (int32_t id : {kOnLineIcon, kOnLineLabel, kInSyncIcon, kInSyncLabel, kAuthorizedIcon, kAuthorizedLabel})
      Form::show(id, false);
    clear(kStatusText);
    settext(kWriteNonVolatiles, kWriteNVCaption);
    for (int32_t id : {kWriteNonVolatiles, kUpdateFirmware, kSetClock, kSetBaudRate})
      enable(id, false);
  }

  void ShowAddressCaption(int32_t address) { settext(kApplyChange, Printed("Set to ( %d )", address).c_str()); }

  void PollLink() {
    if (!Bound())
      return;
    // Without an established link no request is sent, so an idle poll costs no traffic.
    if (rt_->GetLinkState() != 1) {
      setnum(kLinkIcon, kIconFalse);
      return;
    }
    bool running = false;
    // Called without WithRetry on purpose of the timer: a background poll must not start bringing
    // definitions in step.
    const StatusResult result = rt_->DevGetStatus(DeviceCord(), &running);
    setnum(kLinkIcon, result.IsOK() && running ? kIconTrue : kIconFalse);
    // These two results end the polling. It starts again when the page is shown, or after a
    // completed upload or flash.
    if (result.code == kRTRemoteFailed || result.code == kRTAddressError)
      linkMonitor_ = false;
  }

  /// The call, repeated while the main window brings the definitions in
  /// step and asks for another try. The device's Cord goes with each try,
  /// so the window resynchronises this device and shows it again here.
  template <typename Call> StatusResult WithRetry(Call call) {
    // This result is returned as it stands when the page is not bound at the first try. If the
    // binding is lost during a retry, the last call's result is returned instead.
    StatusResult result(kRTNoDevice, "The device is no longer in the project.");
    while (Bound()) {
      // Cord and run time are read afresh in each round because a resync may have bound the page
      // again. For the same reason the callers' lambdas read the members when they are called.
      const Cord cord = DeviceCord();
      ControllerRT &rt = *rt_;
      result = call(rt);
      if (!theMainForm || !theMainForm->RetryAfterResync(cord, rt, result))
        break;
    }
    return result;
  }

  void ShowError(const StatusResult &result) { ErrorDialog("Error.", result.text, this, 0); }

  // ---- edits ----
  void ApplyName() {
    // The comparison ignores letter case, so "Boiler" retyped as "BOILER" is no change. An
    // unchanged name returns here, which lets Apply call this again without another refresh.
    if (!Bound() || strcasecmp(nameText_.c_str(), device_->GetName()) == 0)
      return;
    device_->SetName(nameText_.c_str());
    if (theMainForm)
      theMainForm->RefreshNode(DeviceCord());
  }

  void RefuseAddress(const char *caption, const std::string &text) {
    // The field goes back to the definition's address before the dialog opens, so the refused text
    // is not left to be applied again.
    const int32_t current = device_->GetAddress();
    addressText_ = std::to_string(current);
    settext(kAddress, addressText_.c_str());
    ErrorDialog(caption, text.c_str(), this, kAddress);
  }

  // The address change is sent to this address: one that is no device's
  // (0 would reach every device on the line) is refused.
  void SetPreviousAddress(const char *text) {
    // A caption in the check's result means refusal; the field then returns to the last accepted
    // address.
    const DeviceAddressCheck check = CheckAnsweringAddress(text);
    if (check.caption) {
      setnum(kPreviousAddress, previousAddress_);
      ErrorDialog(check.caption, check.text.c_str(), this, kPreviousAddress);
      return;
    }
    previousAddress_ = check.wanted;
  }

  void ApplyAddress() {
    if (!Bound())
      return;
    const int32_t current = device_->GetAddress();
    // The check gets the current address, the reserved one and the comm, whose other devices may
    // hold the wanted address.
    const DeviceAddressCheck check = CheckDeviceAddress(addressText_.c_str(), current, reservedAddress_, *comm_);
    if (check.caption) {
      RefuseAddress(check.caption, check.text);
      return;
    }
    const int32_t wanted = check.wanted;
    if (wanted == current)
      return;
    // References move while the definition still has its old address, because DeviceCord() is
    // taken from the definition. After SetAddress it would name the new address already.
    MoveDeviceRefs(DeviceCord(), wanted);
    device_->SetAddress(wanted);
    addressText_ = std::to_string(wanted);
    settext(kAddress, addressText_.c_str());
    ShowAddressCaption(wanted);
    // Changing 5 to 9 leaves 5 as the previous address and 9 on the button, so ChangeDeviceAddress
    // then tells the device at 5 to take 9. This is set before the node refresh, which may redraw
    // the page from it.
    previousAddress_ = current;
    setnum(kPreviousAddress, previousAddress_);
    if (theMainForm)
      theMainForm->RefreshNode(DeviceCord());
  }

  void Apply() {
    // Both edits normally ran when their fields changed and then do nothing here; calling them
    // again picks up text that is still pending. They can rebind the page, hence the check that
    // follows.
    ApplyName();
    ApplyAddress();
    if (!Bound())
      return;
    const StatusResult result = WithRetry([this](ControllerRT &rt) { return rt.DevSyncDef(DeviceCord(), *device_); });
    if (result.IsOK()) {
      // The button is withdrawn only on success, so after a failure the user can try again.
      enable(kApply, false);
      return;
    }
    ShowError(result);
  }

  void SetScanMode(int32_t mode) {
    if (!Bound())
      return;
    // The run time is given the comm's stamp from before and after the change, each in two 32-bit
    // halves. This one must therefore be read before the mode is set.
    const int64_t before = comm_->GetStamps().Second();
    if (controller_ && controller_->GetKind() == kControllerESP)
      device_->InitScanMode(mode);
    else
      device_->SetScanMode(mode);
    const int64_t after = comm_->GetStamps().Second();
    const StatusResult result = WithRetry([&](ControllerRT &rt) {
      return rt.SetScanMode(DeviceCord(), mode, LowHalf(before), HighHalf(before), LowHalf(after), HighHalf(after));
    });
    if (result.IsError())
      ShowError(result);
  }

  // ---- identity and resources ----
  void ScanIdentity() {
    if (!Bound())
      return;
    DevIdentInfo ident;
    // The scan is addressed to the comm and a device address, not to the device's own Cord as the
    // status call is.
    const StatusResult result = WithRetry(
        [&](ControllerRT &rt) { return rt.CommScanIdent(CommCord(), device_->GetAddress(), &ident); });
    if (result.IsError()) {
      ShowError(result);
      // On failure the on-line icon doubles as the error sign, and the in-sync and authorized
      // pairs are hidden because no answer backs them.
      setnum(kOnLineIcon, kIconFailed);
      settext(kOnLineLabel, "Error:");
      Form::show(kOnLineIcon, true);
      Form::show(kOnLineLabel, true);
      for (int32_t id : {kInSyncIcon, kInSyncLabel, kAuthorizedIcon, kAuthorizedLabel})
        Form::show(id, false);
      statusText_ = result.text;
      settext(kStatusText, statusText_.c_str());
      return;
    }
    if (!Bound())
      return;
    // The device is in step when the program id it reports equals the definition's second stamp. A
    // matching id can still be overruled by the status call below, but only by its not-in-sync
    // result.
    bool inSync = ident.programId == static_cast<uint64_t>(device_->GetStamps().Second());
    if (inSync) {
      bool running = false;
      if (rt_->DevGetStatus(DeviceCord(), &running).code == kRTDeviceNotInSync)
        inSync = false;
    }
    setnum(kOnLineIcon, kIconTrue);
    settext(kOnLineLabel, "On-Line:");
    setnum(kInSyncIcon, inSync ? kIconTrue : kIconFalse);
    setnum(kAuthorizedIcon, ident.flag ? kIconTrue : kIconFalse);
    for (int32_t id : {kOnLineIcon, kOnLineLabel, kInSyncIcon, kInSyncLabel, kAuthorizedIcon, kAuthorizedLabel})
      Form::show(id, true);
    const int32_t model = DeviceTypeFromIdent(ident.modelType);
    std::string modelName;
    // The model comes from the device's answer, so both the range and the table entry are checked
    // before use; an unknown model leaves the name blank.
    if (model >= 0 && model < kHwCoreCodes && ShortHwCoreNames[static_cast<size_t>(model)])
      modelName = ShortHwCoreNames[static_cast<size_t>(model)];
    if (modelName.size() > 19)
      modelName.resize(19);
    statusText_ = Printed("Serial number: %u\r\nHW Model: %s Rev:%d\r\nQN Firmware: %d.%02d\r\nQN Software: "
                          "%s\r\nProject: %s\r\nDevice : %s",
                          ident.serialNumber, modelName.c_str(), ident.hardwareRevision, ident.firmwareMajor,
                          ident.firmwareMinor, Field(ident.softwareVersion).c_str(),
                          Field(ident.projectName).c_str(), Field(ident.deviceName).c_str());
    settext(kStatusText, statusText_.c_str());
    ShowResourceUsage(ident.extra);
  }

  // Compiles the device's program to measure it and sends nothing to the device. If no program
  // results, the bars keep their earlier values.
  void ShowResourceUsage(int32_t version) {
    if (!device_)
      return;
    std::string projectName;
    if (theProjectMgr && theProjectMgr->GetPath())
      projectName = std::filesystem::path(theProjectMgr->GetPath()).filename().string();
    if (projectName.size() > 255)
      projectName.resize(255);
    // Declared ahead of the program so that it is destroyed after it.
    qnProgParentImpl parent(theProjectMgr);
    const std::unique_ptr<qnHwProg> program(
        CompileDeviceProgram(projectName.c_str(), device_, version, &parent, "", false));
    if (!program)
      return;
    ResourceUsageRecord usage;
    program->ResourceUsage(usage);
    const struct {
      int32_t bar, label;
      float value;
    } shares[] = {{kProgramBar, kProgramLabel, usage.program},
                  {kDataBar, kDataLabel, usage.data},
                  {kAnalogBar, kAnalogLabel, usage.analogs},
                  {kDigitalBar, kDigitalLabel, usage.digitals}};
    for (const auto &share : shares) {
      setdouble(share.bar, share.value);
      // Labels round up: a share of 12.1 draws the bar at 12.1 and reads 13, so a small share
      // above zero does not read 0.
      setnum(share.label, static_cast<int32_t>(std::ceil(share.value)));
    }
  }

  // ---- commands ----
  void SendProgram(const char *oldPassword, const char *newPassword) {
    if (!Bound())
      return;
    char previous[kPasswordSize], next[kPasswordSize];
    CopyPassword(previous, oldPassword);
    CopyPassword(next, newPassword);
    // The point lies over the middle of the button, one button width above its top edge. With the
    // page at 10 and a button at 100 that is 80 wide, x is 150.
    const int32_t x = left(0) + left(kSendProgram) + width(kSendProgram) / 2;
    const int32_t y = top(0) + top(kSendProgram) - width(kSendProgram);
    // Polling stops so that status requests do not mix with the upload. It resumes below only if
    // the upload completes and the page still shows the same device.
    linkMonitor_ = false;
    DeviceDef *device = device_;
    const Cord cord = DeviceCord();
    bool taken = false;
    const bool done = UploadProgramWithPrechecks(this, x, y, *rt_, *device, previous, next, &taken);
    // A device that took the image holds its password, though a later step
    // (the parent controller's) failed; the definition keeps what the device
    // holds. The main window may have shown another node meanwhile: the
    // device is then found again in the project, if it is still there.
    DeviceDef *uploaded =
        device_ == device ? device : (theProjectMgr ? theProjectMgr->GetDeviceByCord(cord) : nullptr);
    // The saved pointer is used only when it is still the shown device or the project returns the
    // very same object; otherwise the definition may be gone and is left alone.
    if (taken && uploaded == device)
      device->SetPassword(next);
    if (!done || device_ != device || !Bound())
      return;
    linkMonitor_ = true;
    ScanIdentity();
  }

  void SetPassword() {
    char current[kPasswordSize], next[kPasswordSize] = {};
    // A copy, since the form and the upload may change what the page is bound to while the old
    // password is still needed.
    CopyPassword(current, device_->GetPassword());
    bool useDefined = false;
    if (RunSetPasswordForm(this, current, next, &useDefined, true))
      SendProgram(current, next);
    // The field is read back from the definition, so it shows the new password only if the device
    // took the image.
    if (device_)
      settext(kPassword, device_->GetPassword());
  }

  void DistributePassword() {
    DeviceDefList others;
    comm_->CollectSimilarDevices(others, device_, false);
    const DeviceDefList picked = PickCopyTargets("Password", others, this);
    // The selection dialog may have ended with the page bound to nothing, so the device is checked
    // again before its password is read.
    if (!device_)
      return;
    for (const RefHolder<DeviceDef> &target : picked)
      if (target && target.get() != device_)
        target->SetPassword(device_->GetPassword());
  }

  void ChangeDeviceAddress() {
    // The device still answers at the previous address; it is told to take
    // the definition's address.
    const StatusResult result = WithRetry([this](ControllerRT &rt) {
      // Built anew for each try from the definition's Cord, with only the device address replaced
      // by the one still in use on the line.
      Cord answering = DeviceCord();
      answering.SetDevAddr(previousAddress_);
      return rt.DevChangeAddress(answering, device_->GetAddress());
    });
    if (result.IsError())
      ShowError(result);
  }

  void ResetDevice() {
    // The reset goes to the definition's address, not the previous one, so after an address edit
    // it expects the device to have taken the change.
    const StatusResult result =
        WithRetry([this](ControllerRT &rt) { return rt.CommSendReset(CommCord(), device_->GetAddress()); });
    if (result.IsError())
      ShowError(result);
  }

  void ReadNonVolatiles() {
    StatusResult result;
    if (!theMainForm || !theMainForm->SaveNVInfo(*rt_, *device_, result)) {
      // Without a main window the call was never made and the result says nothing, so a message of
      // its own is shown.
      ShowError(theMainForm ? result : StatusResult(kRTNotSupported, "Not Supported"));
      return;
    }
    // A new snapshot may carry another name and count, which the Write button shows and depends
    // on.
    if (device_)
      ShowNonVolatileInfo();
  }

  void WriteNonVolatiles() {
    StatusResult result;
    if (theMainForm && theMainForm->RestoreNVInfo(*rt_, *device_, result))
      SplashSuccessDialog("Success", kIconTrue, "Successfully Wrote Non-Volatiles", this, kSuccessTicks);
    else
      ShowError(theMainForm ? result : StatusResult(kRTNotSupported, "Not Supported"));
  }

  void ClearNonVolatiles() {
    StatusResult result;
    if (theMainForm && theMainForm->ClearNV(*rt_, *device_, result))
      SplashSuccessDialog("Success", kIconTrue, "Successfully Cleared Non-Volatiles", this, kSuccessTicks);
    else
      ShowError(theMainForm ? result : StatusResult(kRTNotSupported, "Not Supported"));
  }

  void ShowNonVolatileInfo() {
    int32_t length = 0;
    const uint8_t *bytes = device_->GetAuxValue(kNVInfoName, length);
    // A definition without stored values gives a null pointer; the length is then forced to 0 and
    // the reader is asked for its count and name all the same.
    const std::unique_ptr<NonVolatileReader> snapshot(CreateNonVolatileReader(bytes, bytes ? length : 0));
    // The set's name goes on a second line; without one the caption stays
    // on one line, in line with its neighbours'.
    const char *name = snapshot->GetName();
    // The formatted text is a temporary that lives until settext returns, which is why it is built
    // inside the call. At most 64 characters of the name are used.
    settext(kWriteNonVolatiles, IsBlankText(name) ? kWriteNVCaption
                                                  : Printed("%s\n%.64s", kWriteNVCaption, name).c_str());
    // An empty snapshot leaves nothing to write back, so the button stays disabled.
    enable(kWriteNonVolatiles, snapshot->GetCount() > 0);
  }

  void UpdateFirmware() {
    // The comm's flashing dialog looks for firmware in the same folder.
    std::string path = "*";
    if (!openfile(path, "HEX Files (*.HEX)\0*.HEX\0", DataFolder().c_str()))
      return;
    const std::unique_ptr<HexFileReader> hex(CreateHexFileReader(path.c_str()));
    const char *error = "";
    // The file is checked before the device is involved, so an invalid one ends here with polling
    // untouched.
    if (!hex->IsValid(&error)) {
      ErrorDialog(" Hex File Error", error, this, 0);
      return;
    }
    // The binding is tested first because CheckHexModel reads the device, and the file dialog may
    // have been open for a while.
    if (!Bound() || !CheckHexModel(*hex))
      return;
    RefHolder<bStreamPlus> image(CreatebStreamPlus(4096));
    {
      // The inner block ends the writer before the image's data and size are read.
      pStreamWriter record(image.get(), 0, 0);
      hex->Write(record);
    }
    linkMonitor_ = false;
    DeviceDef *device = device_;
    if (!RunFlashForm(this, *rt_, *device, image->Data(), static_cast<int32_t>(image->Size())))
      return;
    // The scan below reads the shown device, so it is skipped if the page moved to another one
    // while the flash form ran.
    if (device_ != device || !Bound())
      return;
    linkMonitor_ = true;
    // The device gets a moment after the flash before it is scanned. The wait blocks the GUI
    // thread; a delay of zero skips it.
    if (FlashSettleTime().count() > 0)
      std::this_thread::sleep_for(FlashSettleTime());
    ScanIdentity();
  }

  /// Whether the file is firmware of the device's model, or the user wants
  /// it flashed all the same. Only the file's own name counts, the word
  /// standing as a whole word in any letter case, so a folder's name or a
  /// longer model name never passes.
  bool CheckHexModel(const HexFileReader &hex) {
    const int32_t model = device_->GetModelType();
    if (HexFileFits(hex.FileName(), HexFileSearchWord(model)))
      return true;
    // A model outside the table, or one without an entry, is shown with an empty name in the
    // question.
    const char *name = model >= 0 && model < kHwCoreCodes && HwCoreNames[static_cast<size_t>(model)]
                           ? HwCoreNames[static_cast<size_t>(model)]
                           : "";
    hexMessage_ = Printed("The HEX file does not correspond to the device model(%s)", name);
    const std::string question =
        Printed("%s\r\n Continue Dev(%d) flashing with (%s)?", hexMessage_.c_str(), device_->GetAddress(), hex.FileName());
    // Answer 0 alone lets the flash go ahead; every other answer counts as a refusal.
    return YesNoCancelDialog(kIconFailed, "Device Hex miss-match", question.c_str(), this, kQuestionFontSize) == 0;
  }

  void SetClock() { RunDateTimeForm(this, *rt_, std::vector<Cord>{DeviceCord()}); }

  void SetBaudRate() { RunSetBaudRate(this, *rt_, DeviceCord()); }

  void Unlink() {
    if (!device_->IsCopy())
      return;
    // Works on an expanded clone, so the early returns below leave the project as it was.
    RefHolder<DeviceDef> standalone = DeviceDefCloneExpanded(*device_);
    if (!standalone)
      return;
    standalone->Changed(2);
    const int32_t index = comm_->FindDeviceIndex(device_->GetAddress());
    if (index < 0)
      return;
    comm_->ReplaceDevice(standalone, index);
    // The comm now holds the clone, and the old definition may be released with the replacement.
    // The page is pointed at the clone before the refresh, so setdefcord sees the same device and
    // keeps the previous address.
    device_ = standalone.get();
    if (theMainForm)
      theMainForm->RefreshNode(DeviceCord());
    RefreshOrClear();
  }

  bool linkMonitor_ = false;
  // True from construction until setdefcord has found device, comm and run time together.
  bool inactive_ = true;
  DeviceDef *device_ = nullptr;
  CommDef *comm_ = nullptr;
  ControllerDef *controller_ = nullptr;
  ControllerRT *rt_ = nullptr;
  int32_t reservedAddress_ = -1;
  int32_t ticks_ = 0;
  std::string nameText_;
  std::string addressText_;
  // The address the device is expected to answer at. It differs from the definition's between an
  // address edit and the device taking it.
  int32_t previousAddress_ = 1;
  Form *parent_;
  bool visible_ = false;
  std::string statusText_;
  std::string hexMessage_;
};

} // namespace
} // namespace iodevident

// The caller owns the page; deleting it is left to whoever asked for it.
QNDevPagePlus *CreateIODEVIdent(Form &parent) { return new iodevident::IODEVIdent(parent); }

void SetFlashSettleTime(std::chrono::milliseconds delay) { iodevident::FlashSettleTime() = delay; }
