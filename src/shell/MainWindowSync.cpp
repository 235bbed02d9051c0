// The main window's synchronisation services: resynchronising a controller
// or device whose run time answers out of step (in steps as well, for a page
// that keeps its GUI thread free: a device's definition sent as a copy, a
// controller's history state read before its history question),
// checking a device after an upload (in steps, for a page that reads the
// device off its GUI thread),
// keeping a device's non-volatile values in its definition, and
// keeping the parent controller current after a device upload (in steps as
// well); and the two device prompts.
#include "shell/DeviceCheck.h"
#include "shell/DeviceSync.h"
#include "shell/DeviceUpload.h"
#include "shell/MainWindow.h"
#include "shell/ParentCheck.h"

#include "base/StatusResult.h"
#include "blocks/FncBlkDef.h"
#include "cloud/voCtrlDefSrvClient.h"
#include "forms/CommonDialogs.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/CtrlStatusInfo.h"
#include "project/DevIdentInfo.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "runtime/NonVolatile.h"
#include "shell/ProgressDialogs.h"
#include "shell/ProgressPoll.h"
#include "shellcore/OemConfig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

/// How many resynchronisations in a row of the same answer are tried.
constexpr int32_t kResyncRepeats = 3;
/// Values sent to a device in one bulk write.
constexpr size_t kNVBatch = 25;
constexpr const char kNVInfoName[] = "NVInfo";
constexpr const char kInternalCommName[] = "InternalComm";
constexpr int32_t kParentErrorIcon = 2080;

void PauseBetweenScans() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

Cord CordOfDevice(DeviceDef &device) {
  Cord cord;
  device.GetDeviceCord(cord);
  return cord;
}

bool OnInternalComm(const Cord &cord) {
  return cord.GetCommName() && std::strcmp(cord.GetCommName(), kInternalCommName) == 0;
}

/// The program stamp the device's image carries: an ESP32-family device on
/// its controller's internal comm carries the controller's, any other its
/// own program stamp.
uint64_t ExpectedProgramStamp(DeviceDef &device, const Cord &cord) {
  if (IsKelvarDeviceType(device.GetModelType()) && OnInternalComm(cord))
    return static_cast<uint64_t>(cord.ControllerStamps().First());
  return static_cast<uint64_t>(cord.DeviceStamps().Second());
}

bool DevicePrompt(DeviceDef &device, Form *parent, const char *format) {
  char text[512];
  std::snprintf(text, sizeof text, format, device.CordText(CordOfDevice(device)));
  return OkCancelDialog("Device upload ?", DevicePromptIcon(device.GetModelType()), text, parent, 0, "OK",
                        "Cancel") != 0;
}

} // namespace

int32_t DevicePromptIcon(int32_t model) {
  const int32_t group = DeviceTypeGroup(model);
  if (group == 0 || group == 2)
    return 2082;
  switch (model) {
  case 15:
  case 18:
    return 2093;
  case 8:
    return 2050;
  case 17:
    return 2096;
  case 19:
    return Marlo6Icon;
  default:
    return 2086;
  }
}

bool DeviceSyncPrompt(DeviceDef &device, Form *parent) {
  return DevicePrompt(device, parent, "The device %s definition is not in-sync.\n\nDo you want to sync this device?");
}

bool DeviceProgramPrompt(DeviceDef &device, Form *parent) {
  return DevicePrompt(device, parent,
                      "The device %s is not in sync with the current program definition.\n\nDo you want to upload "
                      "the program to the device?");
}

bool QNMainFormImpl::CountResync(const Cord &cord, const StatusResult &status) {
  if (status.code < kRTNotInSync || status.code > kRTDeviceOutOfSync) {
    resyncRun_ = 0;
    return false;
  }
  // A run time that stays out of step after a synchronisation that
  // succeeded would have every caller repeat its request for ever.
  if (resyncRun_ > 0 && resyncCode_ == status.code && resyncCord_.Equals(cord)) {
    if (resyncRun_ >= kResyncRepeats) {
      resyncRun_ = 0;
      ErrorDialog("Sync Error.", status.text, this, 0);
      return false;
    }
    ++resyncRun_;
  } else {
    resyncCord_ = cord;
    resyncCode_ = status.code;
    resyncRun_ = 1;
  }
  return true;
}

void QNMainFormImpl::ShowResynced(const Cord &cord) {
  // The comm page or the I/O device page that is shown reads the node it
  // shows again. The resynchronised node may be another one (an upload
  // running over a comm's devices): binding the page to it would have the
  // user edit that node under the shown one's tree item. A hidden page is
  // bound again when it is next shown. The device editor hears of the change.
  const Cord shown = SelectedDefCord().GetCord();
  for (QNDevPage *page : {commPage, ioDevicePage}) {
    if (!page)
      continue;
    if (page == currentPage)
      page->setdefcord(shown);
    if (auto *editor = dynamic_cast<QNDevPagePlus *>(page))
      editor->defevent(cord);
  }
}

bool QNMainFormImpl::RetryAfterResync(Cord cord, ControllerRT &rt, const StatusResult &status) {
  if (!CountResync(cord, status))
    return false;
  if (!Sync(rt, cord, status.code - kRTNotInSync)) {
    resyncRun_ = 0;
    return false;
  }
  ShowResynced(cord);
  return true;
}

bool QNMainFormImpl::BeginResync(Cord cord, ControllerRT &rt, const StatusResult &status, ResyncReads &reads) {
  reads.Reset();
  if (status.code == kRTNotInSync || status.code == kRTCommNotInSync) {
    if (!CountResync(cord, status))
      return false;
    ControllerDef *controller = theProjectMgr ? theProjectMgr->GetControllerByCord(cord) : nullptr;
    const ControllerSyncStart start = controller ? BeginControllerSync(*controller) : ControllerSyncStart::kRefused;
    if (start == ControllerSyncStart::kReadHistory) {
      reads.history = std::make_shared<HistoryRead>(rt, cord);
      return true;
    }
    if (start == ControllerSyncStart::kRefused || !RunSetControllerDef(rt, *controller, 1, this)) {
      resyncRun_ = 0;
      return false;
    }
    ShowResynced(cord);
    return true;
  }
  if (status.code == kRTDeviceOutOfSync) {
    if (!CountResync(cord, status))
      return false;
    if (!BeginUpload(rt, cord, reads.upload)) {
      resyncRun_ = 0;
      return false;
    }
    reads.upload->resync = true;
    return true;
  }
  if (status.code != kRTDeviceNotInSync)
    return RetryAfterResync(cord, rt, status);
  if (!CountResync(cord, status))
    return false;
  reads.send = PrepareDeviceSync(rt, cord);
  if (!reads.send) {
    resyncRun_ = 0;
    return false;
  }
  return true;
}

bool QNMainFormImpl::EndResync(const DefinitionSend &send) {
  if (send.Result().IsError()) {
    resyncRun_ = 0;
    ErrorDialog("Sync Error.", send.Result().text, this, 0);
    return false;
  }
  ShowResynced(send.GetCord());
  return true;
}

bool QNMainFormImpl::BeginUpload(ControllerRT &rt, Cord cord, std::shared_ptr<UploadPrecheckReads> &reads) {
  reads.reset();
  DeviceDef *device = theProjectMgr ? theProjectMgr->GetDeviceByCord(cord) : nullptr;
  if (!device || !DeviceProgramPrompt(*device, this) || !ConfirmFormulasForUpload(this, *device))
    return false;
  const char *password = device->GetPassword();
  reads = std::make_shared<UploadPrecheckReads>(rt, *device, password, password);
  return true;
}

bool QNMainFormImpl::EndUpload(UploadPrecheckReads &reads) {
  const bool uploaded = FinishProgramUpload(this, left(0) + width(0) / 2, top(0) + height(0) / 2, reads);
  if (reads.resync) {
    if (uploaded)
      ShowResynced(reads.GetCord());
    else
      resyncRun_ = 0;
  }
  return uploaded;
}

bool QNMainFormImpl::EndHistoryResync(const HistoryRead &history) {
  // Found again: the controller may have gone while its run time answered.
  ControllerDef *controller = theProjectMgr ? theProjectMgr->GetControllerByCord(history.GetCord()) : nullptr;
  if (!controller || !FinishControllerSync(history.Rt(), *controller, history.Recording())) {
    resyncRun_ = 0;
    return false;
  }
  ShowResynced(history.GetCord());
  return true;
}

std::shared_ptr<DefinitionSend> QNMainFormImpl::PrepareDeviceSync(ControllerRT &rt, const Cord &cord) {
  ControllerDef *controller = theProjectMgr ? theProjectMgr->GetControllerByCord(cord) : nullptr;
  DeviceDef *device = theProjectMgr ? theProjectMgr->GetDeviceByCord(cord) : nullptr;
  if (!controller || !device)
    return nullptr;
  if (std::strcmp(controller->GetName(), "DefaultController") != 0 && !DeviceSyncPrompt(*device, this))
    return nullptr;
  return std::make_shared<DefinitionSend>(rt, cord, *device);
}

QNMainFormImpl::ControllerSyncStart QNMainFormImpl::BeginControllerSync(ControllerDef &controller) {
  if (std::strcmp(controller.GetName(), "DefaultController") == 0)
    return ControllerSyncStart::kSend;
  if (!AskSyncController(controller))
    return ControllerSyncStart::kRefused;
  return controller.CountRecordedPoints() > 0 ? ControllerSyncStart::kReadHistory : ControllerSyncStart::kSend;
}

bool QNMainFormImpl::FinishControllerSync(ControllerRT &rt, ControllerDef &controller, bool recording) {
  if (recording) {
    const int32_t answer = AskSendHistory();
    if (answer == 2)
      return false;
    // The user asked to keep the history: without it sent nothing is
    // overwritten.
    if (answer == 0 && !ForceSendHistData(this, rt))
      return false;
  }
  return RunSetControllerDef(rt, controller, 1, this);
}

bool QNMainFormImpl::Sync(ControllerRT &rt, Cord cord, int32_t kind) {
  if (!theProjectMgr)
    return false;
  ControllerDef *controller = theProjectMgr->GetControllerByCord(cord);
  if (!controller)
    return false;

  if (kind == 0 || kind == 1) {
    switch (BeginControllerSync(*controller)) {
    case ControllerSyncStart::kRefused:
      return false;
    case ControllerSyncStart::kSend:
      return RunSetControllerDef(rt, *controller, 1, this);
    case ControllerSyncStart::kReadHistory: {
      HistoryRead history(rt, cord);
      history.Read();
      return FinishControllerSync(rt, *controller, history.Recording());
    }
    }
    return false;
  }

  DeviceDef *device = theProjectMgr->GetDeviceByCord(cord);
  if (!device)
    return false;
  StatusResult status;
  if (kind == 2) {
    // The copy is sent, as a page sends it from its worker.
    std::shared_ptr<DefinitionSend> send = PrepareDeviceSync(rt, cord);
    if (!send)
      return false;
    send->Send();
    status = send->Result();
  } else if (kind == 3) {
    if (!DeviceProgramPrompt(*device, this))
      return false;
    const char *password = device->GetPassword();
    if (!UploadProgramWithPrechecks(this, left(0) + width(0) / 2, top(0) + height(0) / 2, rt, *device, password,
                                    password))
      return false;
  } else {
    return false;
  }
  if (status.IsError()) {
    ErrorDialog("Sync Error.", status.text, this, 0);
    return false;
  }
  return true;
}

// ---- the definition sent off the GUI thread ----

DefinitionSend::DefinitionSend(ControllerRT &rt, const Cord &cord, DeviceDef &device) : rt_(rt), cord_(cord) {
  // The device is found in the copy of its controller by its comm and
  // address; a device outside any controller is copied alone.
  if (ControllerDef *holder = device.GetController()) {
    Cord own;
    device.GetDeviceCord(own);
    controller_ = ControllerDefClone(*holder);
    const int32_t index = controller_ && own.GetCommName() ? controller_->FindCommIndex(own.GetCommName()) : -1;
    CommDef *comm = index >= 0 ? controller_->GetComm(index) : nullptr;
    copy_ = comm ? comm->FindDevice(device.GetAddress()) : nullptr;
  }
  if (!copy_) {
    controller_ = {};
    device_ = DeviceDefClone(device);
    copy_ = device_.get();
  }
}

DefinitionSend::~DefinitionSend() = default;

void DefinitionSend::Send() { result_ = rt_.DevSyncDef(cord_, *copy_); }

void HistoryRead::Read() {
  RecInfo info;
  recording_ = rt_.GetRecInfo(&info).IsOK() && info.recording;
}

// ---- the device check ----

DeviceCheck::DeviceCheck(ControllerRT &rt, ControllerRT *ownerRt, DeviceDef &device)
    : rt_(rt), ownerRt_(ownerRt), cord_(CordOfDevice(device)), address_(device.GetAddress()) {
  expectedStamp_ = ExpectedProgramStamp(device, cord_);
}

void DeviceCheck::Read() {
  if (stage_ == Stage::kSend) {
    resync_.send->Send();
    return;
  }
  if (stage_ == Stage::kHistory) {
    resync_.history->Read();
    return;
  }
  if (stage_ == Stage::kUpload) {
    upload_->Read();
    return;
  }
  if (stage_ == Stage::kAddPoint) {
    Cord point = cord_;
    point.SetBlockName("ADD");
    point.SetLevel(kDefBlock);
    float value = 0;
    status_ = rt_.DevGetV(point, &value);
    return;
  }
  if (stage_ != Stage::kScan)
    return;
  // A frame error is scanned again at once, without a question.
  for (;;) {
    if (scans_ > 0)
      PauseBetweenScans();
    status_ = rt_.CommScanIdent(cord_, address_, &ident_);
    ++scans_;
    if (status_.code == kRTFrameError && scans_ < kResyncRepeats)
      continue;
    break;
  }
  reported_ = status_.IsError() && ownerRt_ ? ownerRt_->GetIdentCode() : -1;
}

bool DeviceCheck::Resync(QNMainForm &mainForm) {
  resync_.Reset();
  if (!mainForm.BeginResync(cord_, rt_, status_, resync_))
    return false;
  if (resync_.upload) {
    // The device runs another program: its upload's prechecks are read
    // next; the stage's read follows when it was uploaded.
    upload_ = std::move(resync_.upload);
    resync_.Reset();
    uploadOf_ = stage_;
    stage_ = Stage::kUpload;
  } else if (!resync_.Empty()) {
    // The definition goes first, or the history is read first, as the next
    // step; the stage's read follows when the resynchronisation was made.
    resyncOf_ = stage_;
    stage_ = resync_.send ? Stage::kSend : Stage::kHistory;
  }
  return true;
}

DeviceCheck::Next DeviceCheck::AfterScan(QNMainForm &mainForm, Form *parent) {
  if (status_.IsError()) {
    stage_ = Stage::kDone;
    if (reported_ != -1 && reported_ != address_) {
      char text[512];
      std::snprintf(text, sizeof text,
                    "The device reports its address is (%d), but the project definition uses address (%d). \n\n %s",
                    reported_, address_, status_.text);
      ErrorDialog("Device address mismatch.", text, parent, 0);
    } else {
      ErrorDialog("Error.", status_.text, parent, 0);
    }
    return Next::kFailed;
  }
  if (ident_.programId == expectedStamp_) {
    stage_ = Stage::kAddPoint;
    return Next::kRead;
  }
  // Another program: the user is offered its upload, whose prechecks are
  // read next.
  stage_ = Stage::kDone;
  if (!mainForm.BeginUpload(ownerRt_ ? *ownerRt_ : rt_, cord_, upload_))
    return Next::kFailed;
  if (!upload_)
    return AfterOwnUpload(); // uploaded at once
  uploadOf_ = Stage::kDone;
  stage_ = Stage::kUpload;
  return Next::kRead;
}

DeviceCheck::Next DeviceCheck::AfterUploadReads(QNMainForm &mainForm, Form *parent) {
  if (upload_->OutOfStep()) {
    // Resynchronised as the upload's own requests are, then read on from
    // the step that answered.
    resync_.Reset();
    const StatusResult answer = upload_->Status();
    if (answer.code == kRTDeviceOutOfSync) {
      // Another upload within this one: the main window makes it at once.
      if (mainForm.RetryAfterResync(upload_->GetCord(), upload_->Rt(), answer))
        return Next::kRead;
    } else if (mainForm.BeginResync(upload_->GetCord(), upload_->Rt(), answer, resync_)) {
      if (!resync_.Empty()) {
        resyncOf_ = Stage::kUpload;
        stage_ = resync_.send ? Stage::kSend : Stage::kHistory;
      }
      return Next::kRead;
    }
    upload_->ResyncRefused();
  }
  const std::shared_ptr<UploadPrecheckReads> reads = std::move(upload_);
  upload_.reset();
  stage_ = uploadOf_;
  const bool uploaded = mainForm.EndUpload(*reads);
  if (stage_ == Stage::kDone)
    return uploaded ? AfterOwnUpload() : Next::kFailed;
  // A resynchronisation's upload: the stage's read again, or its answer
  // stands.
  return uploaded ? Next::kRead : ResyncNotMade(mainForm, parent);
}

DeviceCheck::Next DeviceCheck::AfterOwnUpload() {
  // The device runs the project's program now; whether its run time holds
  // the device's definition as the project does is the "ADD" read's to
  // tell, as after a scan that found the program, and an out-of-step answer
  // is resynchronised there. Read with the device's Cord as the project has
  // it now: the upload went by the definition of now.
  if (DeviceDef *device = theProjectMgr ? theProjectMgr->GetDeviceByCord(cord_) : nullptr)
    cord_ = CordOfDevice(*device);
  stage_ = Stage::kAddPoint;
  return Next::kRead;
}

DeviceCheck::Next DeviceCheck::ResyncNotMade(QNMainForm &mainForm, Form *parent) {
  switch (stage_) {
  case Stage::kScan:
    return AfterScan(mainForm, parent);
  case Stage::kAddPoint:
    return AfterAddPoint(parent);
  case Stage::kUpload:
    // The upload's step that answered out of step fails with its answer.
    upload_->ResyncRefused();
    return AfterUploadReads(mainForm, parent);
  default:
    stage_ = Stage::kDone;
    return Next::kFailed;
  }
}

DeviceCheck::Next DeviceCheck::AfterAddPoint(Form *parent) {
  stage_ = Stage::kDone;
  if (status_.IsError() && status_.code != kRTBusy) {
    ErrorDialog("Error.", status_.text, parent, 0);
    return Next::kFailed;
  }
  return Next::kPassed;
}

DeviceCheck::Next DeviceCheck::Answer(QNMainForm &mainForm, Form *parent) {
  switch (stage_) {
  case Stage::kScan:
    return Resync(mainForm) ? Next::kRead : AfterScan(mainForm, parent);
  case Stage::kAddPoint:
    return Resync(mainForm) ? Next::kRead : AfterAddPoint(parent);
  case Stage::kSend:
  case Stage::kHistory: {
    // The copy goes here, on the GUI thread that made it.
    const ResyncReads done = std::move(resync_);
    resync_.Reset();
    stage_ = resyncOf_;
    if (done.send ? mainForm.EndResync(*done.send) : mainForm.EndHistoryResync(*done.history))
      return Next::kRead;
    // Not resynchronised: the answer that asked for it stands.
    return ResyncNotMade(mainForm, parent);
  }
  case Stage::kUpload:
    return AfterUploadReads(mainForm, parent);
  case Stage::kDone:
    break;
  }
  return Next::kFailed;
}

bool QNMainFormImpl::VerifyDevice(ControllerRT &rt, ControllerRT *ownerRt, DeviceDef &device) {
  DeviceCheck check(rt, ownerRt, device);
  for (;;) {
    check.Read();
    switch (check.Answer(*this, this)) {
    case DeviceCheck::Next::kRead:
      continue;
    case DeviceCheck::Next::kPassed:
      return true;
    case DeviceCheck::Next::kFailed:
      return false;
    }
  }
}

bool QNMainFormImpl::SaveNVInfo(ControllerRT &rt, DeviceDef &device, StatusResult &out) {
  const Cord cord = CordOfDevice(device);
  std::vector<int32_t> indexes;
  std::vector<RefHolder<FncBlkDef>> blocks;
  const int32_t count = device.BlockCount(63);
  for (int32_t i = 0; i < count; ++i) {
    RefHolder<FncBlkDef> block = device.GetBlock(i);
    if (block && block->IsNonVolatile()) {
      indexes.push_back(i);
      blocks.push_back(block);
    }
  }
  std::vector<float> values(indexes.size());
  int32_t read = static_cast<int32_t>(indexes.size());
  out = rt.DevGetBulkV(cord, indexes, &read, values.data());
  if (out.code == kRTBusy && WaitForDeviceScan(this, device, rt) == 1) {
    read = static_cast<int32_t>(indexes.size());
    out = rt.DevGetBulkV(cord, indexes, &read, values.data());
  }
  if (out.IsError())
    return false;
  // A run time may answer success with fewer values than asked (the first
  // ones of the list). Storing the rest would write values never read to the
  // device on the next restore: the short read fails, the stored values stay.
  const size_t got = static_cast<size_t>(std::max(read, 0));
  if (got < indexes.size()) {
    std::string missing;
    for (size_t k = got; k < blocks.size(); ++k)
      missing += (k > got ? ", " : "") + std::string(blocks[k]->GetName());
    out.Printf(kRTDeviceError, "Read %zu of %zu non-volatile values, not read: %s", got, indexes.size(),
               missing.c_str());
    return false;
  }

  std::unique_ptr<NonVolatileWriter> writer(CreateNonVolatileWriter());
  for (size_t k = 0; k < blocks.size(); ++k)
    writer->Add(blocks[k]->GetName(), values[k]);
  int32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes(writer->ToBlob(size));
  // Stored without new stamps: the values are not part of the program.
  device.SetAuxValue(kNVInfoName, bytes.get(), size, 0);
  return true;
}

bool QNMainFormImpl::RestoreNVInfo(ControllerRT &rt, DeviceDef &device, StatusResult &out) {
  const Cord cord = CordOfDevice(device);
  int32_t length = 0;
  const uint8_t *blob = device.GetAuxValue(kNVInfoName, length);
  std::unique_ptr<NonVolatileReader> reader(CreateNonVolatileReader(blob, blob ? length : 0));
  out = kResultOK;
  std::vector<int32_t> indexes;
  std::vector<float> values;
  auto send = [&] {
    do
      out = rt.DevSetBulkV(cord, indexes, static_cast<int32_t>(indexes.size()), values.data());
    while (RetryAfterResync(cord, rt, out));
    indexes.clear();
    values.clear();
    return out.IsOK();
  };
  for (int32_t i = 0; i < reader->GetCount(); ++i) {
    const NonVolatileRecord *record = reader->GetRecord(i);
    char name[kNonVolatileTextSize + 1] = {};
    std::memcpy(name, record->name, kNonVolatileTextSize);
    const int32_t index = device.FindBlockIndex(name);
    if (index < 0)
      continue;
    indexes.push_back(index);
    values.push_back(reader->GetValue(i));
    if (indexes.size() == kNVBatch && !send())
      return false;
  }
  if (!indexes.empty() && !send())
    return false;
  return true;
}

bool QNMainFormImpl::ClearNV(ControllerRT &rt, DeviceDef &device, StatusResult &out) {
  const Cord cord = CordOfDevice(device);
  do
    out = rt.DevClearNV(cord);
  while (RetryAfterResync(cord, rt, out));
  return out.IsOK();
}

bool ControllerInSync(ControllerDef &controller, const CtrlStatusInfo &status) {
  const DefStamps own = controller.GetStamps();
  const uint64_t ownSum = static_cast<uint64_t>(own.First()) + static_cast<uint64_t>(own.Second());
  uint64_t sum = ownSum;
  for (int32_t i = 0; i < controller.CommCount(); ++i) {
    CommDef *comm = controller.GetComm(i);
    if (!comm)
      continue;
    const DefStamps stamps = comm->GetStamps();
    sum += static_cast<uint64_t>(comm->SumDeviceStamps()) + static_cast<uint64_t>(stamps.First()) +
           static_cast<uint64_t>(stamps.Second());
  }
  if (controller.GetRunMode() == 1)
    return sum == status.defStampSum;
  return sum == status.defStampSum && ownSum == status.controllerStampSum;
}

namespace {

/// The parent controller's check of one device, resolved through the project
/// on the GUI thread: the Marlo E under a network controller (run modes 0
/// and 1) reads the controller's status, a device on an ESP32 node's
/// internal comm its own ident (the node's cloud name), a device on one of
/// the node's buses the node's ident, then sets the node's scan mode. Answer
/// finds the definitions again by the device's Cord: what was resolved at
/// the start may have gone while the reads ran.
class ParentControllerCheckImpl : public ParentCheck {
public:
  enum class Path { kNone, kMissing, kControllerStatus, kCloudName, kNodeProgram };

  ParentControllerCheckImpl(ControllerRT &rt, const Cord &deviceCord) : rt_(rt), deviceCord_(deviceCord) {
    if (!theProjectMgr) {
      path_ = Path::kMissing;
      return;
    }
    ControllerDef *controller = theProjectMgr->GetControllerByCord(deviceCord);
    DeviceDef *device = theProjectMgr->GetDeviceByCord(deviceCord);
    if (!controller || !device) {
      path_ = Path::kMissing;
      return;
    }
    // Held: a page reads on its worker, while the project may replace the
    // run time.
    controllerRt_ = theProjectMgr->HoldControllerRT(deviceCord.GetControllerName());
    address_ = device->GetAddress();
    const int32_t runMode = controller->GetRunMode();
    const bool internal = OnInternalComm(deviceCord);
    if (device->GetModelType() == kModelMarloE && (runMode == 0 || runMode == 1))
      path_ = Path::kControllerStatus;
    else if (runMode == 2 && internal)
      path_ = Path::kCloudName;
    else if (runMode == 2)
      // An ESP32 node controller and a device on one of its buses: the
      // controller's own device must run the current program too.
      path_ = controllerRt_ ? Path::kNodeProgram : Path::kMissing;
  }

  void Read() override {
    switch (path_) {
    case Path::kControllerStatus:
      status_ = controllerRt_ ? controllerRt_->CtrlGetStatus(&controllerStatus_)
                              : StatusResult(kRTNotSupported, "No controller run time.");
      return;
    case Path::kCloudName:
      if (cloud_ == Cloud::kUpload) {
        // The definitions were written on the GUI thread; only their bytes
        // travel from here.
        const char *error = nullptr;
        cloudSent_ = UploadStoredControllerDef(cloudName_.c_str(), *cloudDef_, cloudStamp_, &error);
        cloudError_ = cloudSent_ || !error ? "" : error;
        cloudDef_.reset();
        cloud_ = Cloud::kUploaded;
        return;
      }
      status_ = rt_.CommScanIdent(deviceCord_, address_, &ident_);
      return;
    case Path::kNodeProgram:
      if (uploaded_) {
        // The node runs the program now: it scans its bus again.
        controllerRt_->SetScanMode(deviceCord_, 0, -1, -1, -1, -1);
        return;
      }
      status_ = controllerRt_->CommScanIdent(Cord::Truncate(deviceCord_, kDefController), 0, &ident_);
      if (status_.IsError())
        return;
      if (ident_.programId == static_cast<uint64_t>(deviceCord_.ControllerStamps().First()))
        controllerRt_->SetScanMode(deviceCord_, 0, -1, -1, -1, -1);
      else
        PauseBetweenScans(); // before the upload the answer offers
      return;
    case Path::kNone:
    case Path::kMissing:
      return;
    }
  }

  Next Answer(Form *parent) override {
    if (path_ == Path::kNone)
      return Next::kPassed;
    ControllerDef *controller = theProjectMgr ? theProjectMgr->GetControllerByCord(deviceCord_) : nullptr;
    DeviceDef *device = theProjectMgr ? theProjectMgr->GetDeviceByCord(deviceCord_) : nullptr;
    if (path_ == Path::kMissing || !controller || !device)
      return Next::kFailed;
    switch (path_) {
    case Path::kControllerStatus:
      if (status_.IsError()) {
        char text[512];
        std::snprintf(text, sizeof text, "Can not sycn parent controller (%s).", status_.text);
        OkCancelDialog("Error", kParentErrorIcon, text, parent, 0, "OK", "Cancel");
        return Next::kFailed;
      }
      if (!ControllerInSync(*controller, controllerStatus_))
        RunSetControllerDef(*controllerRt_, *controller, 0, parent);
      return Next::kPassed;
    case Path::kCloudName: {
      auto failed = [&](const char *why) {
        char text[512];
        std::snprintf(text, sizeof text, "can not sent to cloud (%s).", why ? why : "");
        OkCancelDialog("Error", kParentErrorIcon, text, parent, 0, "OK", "Cancel");
        return Next::kFailed;
      };
      if (cloud_ == Cloud::kUploaded)
        return cloudSent_ ? Next::kPassed : failed(cloudError_.c_str());
      if (status_.IsError())
        return failed(status_.text);
      const char *shortName = DeviceModelShortName(DeviceTypeFromIdent(ident_.modelType));
      char cloudName[256];
      std::snprintf(cloudName, sizeof cloudName, "%s%d", shortName ? shortName : "",
                    static_cast<int>(ident_.serialNumber));
      if (theCloudSaveFlag) {
        // Written here, where the definitions are edited, and sent as the
        // next read.
        cloudName_ = cloudName;
        cloudDef_ = WriteStoredControllerDef(*controller);
        cloudStamp_ = static_cast<int64_t>(ExpectedProgramStamp(*device, deviceCord_));
        cloud_ = Cloud::kUpload;
        return Next::kRead;
      }
      return Next::kPassed;
    }
    case Path::kNodeProgram: {
      if (uploaded_)
        return Next::kPassed;
      if (status_.IsError()) {
        ErrorDialog("Error.", status_.text, parent, 0);
        return Next::kFailed;
      }
      if (ident_.programId == static_cast<uint64_t>(deviceCord_.ControllerStamps().First()))
        return Next::kPassed;
      CommDef *ownComm = controller->GetComm(0);
      DeviceDef *own = ownComm ? ownComm->GetDevice(0) : nullptr;
      if (!own)
        return Next::kFailed;
      const char *password = own->GetPassword();
      const int32_t x = parent ? parent->left(0) + parent->width(0) / 2 : 0;
      const int32_t y = parent ? parent->top(0) + parent->height(0) / 2 : 0;
      if (!UploadProgramWithPrechecks(parent, x, y, *controllerRt_, *own, password, password))
        return Next::kFailed;
      uploaded_ = true;
      return Next::kRead;
    }
    case Path::kNone:
    case Path::kMissing:
      break;
    }
    return Next::kFailed;
  }

private:
  ControllerRT &rt_;
  RefHolder<ControllerRT> controllerRt_;
  Cord deviceCord_;
  int32_t address_ = 0;
  Path path_ = Path::kNone;
  StatusResult status_;
  CtrlStatusInfo controllerStatus_;
  DevIdentInfo ident_;
  bool uploaded_ = false;
  /// The cloud copy of an ESP32 node's definitions: the ident read, then
  /// the upload of the bytes written for it.
  enum class Cloud { kIdent, kUpload, kUploaded };
  Cloud cloud_ = Cloud::kIdent;
  std::string cloudName_;
  std::unique_ptr<bStreamPlus> cloudDef_;
  int64_t cloudStamp_ = 0;
  bool cloudSent_ = false;
  std::string cloudError_;
};

} // namespace

std::shared_ptr<ParentCheck> QNMainFormImpl::ParentControllerCheck(ControllerRT &rt, Cord deviceCord) {
  return std::make_shared<ParentControllerCheckImpl>(rt, deviceCord);
}

bool QNMainFormImpl::SyncParentController(ControllerRT &rt, Cord deviceCord, char *errorText) {
  if (errorText)
    errorText[0] = '\0';
  ParentControllerCheckImpl check(rt, deviceCord);
  for (;;) {
    check.Read();
    switch (check.Answer(this)) {
    case ParentCheck::Next::kRead:
      continue;
    case ParentCheck::Next::kPassed:
      return true;
    case ParentCheck::Next::kFailed:
      return false;
    }
  }
}
