// ControllerRTESP: the link, and the ControllerRT operations of an ESP32
// controller's run time.
#include "esp32rt/ControllerRTESP.h"

#include "base/AsyncProgressMonitor.h"
#include "base/LogRecord.h"
#include "base/SmpLock.h"
#include "base/SyncMonitor.h"
#include "base/TextHelpers.h"
#include "cloud/ServerHosts.h"
#include "compiler/HwProgBuf.h"
#include "defs/Cord.h"
#include "esp32/KelvarIntf.h"
#include "esp32/KelvarNet.h"
#include "esp32rt/ESP32qnNet.h"
#include "esp32rt/ESPChildDevs.h"
#include "esp32rt/ImageMgr.h"
#include "esp32rt/RelaySenderCheck.h"
#include "net/UDPMulti.h"
#include "net/UDPVNodeCli.h"
#include "net/voUdp.h"
#include "project/CtrlStatusInfo.h"
#include "project/DevIdentInfo.h"
#include "project/QNPointDef.h"
#include "project/RTResultCodes.h"
#include "runtime/qnNet.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

/// The wait of the alive question that proves a new transport.
constexpr int32_t kEspAliveWaitMs = 3000;

// Every failure built here has the same code, kRTAddressError, so only the text tells one from
// another. A null text becomes an empty one.
StatusResult EspFailed(const char *text) { return StatusResult(kRTAddressError, text ? text : ""); }

/// controller, comm, the device address in decimal, block (levels below 4
/// give fewer parts).
QNPointDef EspPointPath(const Cord &cord, int32_t parts) {
  // Room for the longest 32-bit number, "-2147483648", which takes 12 bytes with its end.
  char device[16];
  std::snprintf(device, sizeof device, "%d", cord.GetDevAddr());
  QNPointDef path;
  // For the block Pressure of device 5 on COM2, 4 parts give Ctrl, COM2, 5, Pressure; 3 parts
  // leave the block empty and address the device; 1 part leaves the controller alone.
  path.Set(cord.GetControllerName(), parts >= 2 ? cord.GetCommName() : "", parts >= 3 ? device : "",
           parts >= 4 ? cord.GetBlockName() : "");
  return path;
}

// True for null, an empty text and one of only spaces and tabs; a line break already counts as
// content.
bool Blank(const char *text) {
  if (!text)
    return true;
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t')
      return false;
  return true;
}

} // namespace

// Nothing is sent here: the link is made by the first operation that calls EnsureTransport. Null
// for address or password is taken as an empty text.
ControllerRTESP::ControllerRTESP(const char *address, int32_t port, const char *password, bool viaCloud,
                                 bool hasInternalComm)
    : devIntf_(KelvarIntfFactory()), address_(address ? address : ""), port_(port),
      password_(password ? password : ""), viaCloud_(viaCloud), hasInternalComm_(hasInternalComm) {
  // The order matters: the net is built over devIntf_, and the child devices over the net.
  modbusNet_.reset(CreateESP32qnNet(devIntf_.get()));
  childDevs_.reset(CreateESPChildDevs(modbusNet_.get()));
  imageMgr_.reset(CreateImageMgr());
  stopMonitor_.reset(CreateSyncMonitor());
}

ControllerRTESP::~ControllerRTESP() {
  // Both workers end before anything they use goes; their current command
  // finishes first.
  StopImageThread();
  childDevs_.reset();
}

// ---------------------------------------------------------------- link

bool ControllerRTESP::EnsureTransport() {
  // Once the link is proven, operations pass here without taking the lock.
  if (transportReady_.load())
    return true;
  std::lock_guard<std::mutex> hold(transportLock_);
  // Another thread may have finished connecting while this one waited for the lock; without the
  // second look it would replace a working transport.
  if (transportReady_.load())
    return true;
  // With holdLinkState_ set, a failed attempt leaves the state as it was before; otherwise it
  // reads down from here until the controller has answered.
  if (!holdLinkState_)
    linkState_.store(kEspLinkDown);
  // The transport stays installed when the controller does not answer; the
  // next operation replaces it.
  if (!InstallTransport())
    return false;
  const char *error = nullptr;
  // Creating the UDP endpoint succeeds whether or not a controller is there, so only an answer to
  // this question counts as a link.
  if (!devIntf_->GetEsp32AliveStatus(&error)) {
    SetError("%s", error ? error : "");
    return false;
  }
  // The state is stored before the flag, so a thread that gets through on transportReady_ already
  // finds the link up.
  linkState_.store(kEspLinkUp);
  transportReady_.store(true);
  return true;
}

// Called with transportLock_ held. It puts a new transport into devIntf_ and returns false, with
// the error text set, when no endpoint can be had; devIntf_ then keeps what it had.
bool ControllerRTESP::InstallTransport() {
  const char *error = nullptr;
  KELVARNet *transport = nullptr;
  if (viaCloud_) {
    voUdp *port = GetUDPVNodeCli()->OpenPort(0, 0, &error);
    if (!port) {
      SetError("%s", error ? error : "");
      return false;
    }
    // Only the controller's own node may answer through the relay.
    voUdp *checked = CreateRelaySenderCheck(port, address_.c_str());
    // The sender check sits below the multi-frame layer and so sees the packets before that layer
    // does. port_ is not used on this way: the relay is addressed with kEspCloudPort.
    transport = CreateKELVARNet(address_.c_str(), kEspCloudPort, CreateUDPMulti(checked, 0, 2, "QN:Cld"),
                                password_.c_str(), true);
  } else {
    voUdp *socketEndpoint = CreatevoUdp(0, &error);
    if (!socketEndpoint) {
      SetError("%s", error ? error : "");
      return false;
    }
    transport = CreateKELVARNet(address_.c_str(), port_, CreateUDPMulti(socketEndpoint, 0, 2, "QN:Local"),
                                password_.c_str(), false);
  }
  devIntf_->SetTransport(transport);
  return true;
}

void ControllerRTESP::ReleaseTransport() {
  // The image thread sends through devIntf_, so it has to end before the transport is taken away.
  StopImageThread();
  std::lock_guard<std::mutex> hold(transportLock_);
  devIntf_->SetTransport(nullptr);
  transportReady_.store(false);
}

bool ControllerRTESP::IsChildDevice(const Cord &cord) const {
  // With an internal comm, a Cord on COM2 that reaches down to a device is a child; one on
  // kEspInternalCommName, in upper or lower case, is the ESP32 itself. Without an internal comm no
  // Cord is a child, whatever its comm.
  return hasInternalComm_ && strcasecmp(cord.GetCommName(), kEspInternalCommName) != 0 && cord.GetLevel() > 1;
}

// ---------------------------------------------------------------- controller

StatusResult ControllerRTESP::SetPassword(const char *password, const char *enableText) {
  // The outcome of the connection attempt is not looked at; what the caller gets is decided by the
  // command below. The other operations written this way behave alike.
  EnsureTransport();
  HostNameRecord record;
  SafeStrCopy(record.text, password ? password : "", sizeof record.text);
  // What enableText says does not matter, only that it is not blank: even "0" sets the flag to 1.
  record.flag = Blank(enableText) ? 0 : 1;
  record.valid = 1;
  const char *error = nullptr;
  if (!devIntf_->SetPassword(record, &error))
    return EspFailed(error);
  return kResultOK;
}

// The check is whether the controller answers over a transport made with password_, the password
// given at construction; the argument takes no part. On a first connection the alive question goes
// out twice, once in EnsureTransport and once here.
StatusResult ControllerRTESP::ValidatePassword(const char *) {
  if (!EnsureTransport())
    return EspFailed("connection failed");
  const char *error = nullptr;
  if (!devIntf_->GetEsp32AliveStatus(&error))
    return EspFailed(error);
  return kResultOK;
}

StatusResult ControllerRTESP::ClearProgram() {
  EnsureTransport();
  const char *error = nullptr;
  return devIntf_->ClearProg(&error) ? kResultOK : EspFailed(error);
}

StatusResult ControllerRTESP::Reset() {
  EnsureTransport();
  const char *error = nullptr;
  return devIntf_->ResetDevice("UserReset", &error) ? kResultOK : EspFailed(error);
}

// The four numbers are not used: what is recorded, and at which rate, goes to the controller
// through SetRecordingSettings.
StatusResult ControllerRTESP::StartRecord(int32_t, int32_t, int32_t, int32_t) {
  EnsureTransport();
  const char *error = nullptr;
  return devIntf_->StartRecord(&error) ? kResultOK : EspFailed("StartRecord Err");
}

StatusResult ControllerRTESP::StopRecord(int32_t, int32_t, int32_t, int32_t) {
  EnsureTransport();
  const char *error = nullptr;
  return devIntf_->StopRecord(&error) ? kResultOK : EspFailed(error);
}

StatusResult ControllerRTESP::SetRecordingSettings(const std::vector<Cord> &devices, int32_t rate, const char *name1,
                                                   const char *name2, int64_t listId) {
  // Keeps the two commands below together against the other operations that take this lock.
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  std::vector<QNPointDef> paths;
  paths.reserve(devices.size());
  for (const Cord &cord : devices)
    paths.push_back(EspPointPath(cord, 4));
  RecordingSettings settings;
  SafeStrCopy(settings.cloudHistName, name1 ? name1 : "", sizeof settings.cloudHistName);
  SafeStrCopy(settings.cloudHistText, name2 ? name2 : "", sizeof settings.cloudHistText);
  settings.rate = rate;
  // A blank name2 sends the flag as 0; GetRecInfo hands the same field back as recording.
  settings.flag = Blank(name2) ? 0 : 1;
  const char *error = nullptr;
  // The settings go before the list. If the list then fails, the caller gets the error, but the
  // settings already sent are not taken back.
  if (!devIntf_->SetRecordingSettings(settings, &error))
    return EspFailed(error);
  if (!devIntf_->SetRecList(paths, listId, &error))
    return EspFailed(error);
  return kResultOK;
}

StatusResult ControllerRTESP::GetRecList(std::vector<Cord> *points, int64_t *) {
  EnsureTransport();
  const char *error = nullptr;
  const std::vector<QNPointDef> paths = devIntf_->GetRecList(&error);
  // An empty list without an error text is a valid answer: nothing is recorded.
  if (paths.empty() && error)
    return EspFailed(error);
  // Points are added behind whatever the caller's vector already holds.
  if (points)
    for (const QNPointDef &path : paths)
      points->push_back(Cord::FromPointPath(4, path.Controller(), path.Comm(), path.Device(), path.Point()));
  return kResultOK;
}

// Both questions are answered before info is touched, so a failure leaves it as it was. The list
// id that SetRecordingSettings sent comes back as recListTime.
StatusResult ControllerRTESP::GetRecInfo(RecInfo *info) {
  EnsureTransport();
  const char *error = nullptr;
  RecordingSettings settings;
  if (!devIntf_->GetRecordingSettings(settings, &error))
    return EspFailed(error);
  int64_t listId = 0;
  if (!devIntf_->GetRecListId(listId, &error))
    return EspFailed(error);
  if (info) {
    info->recListTime = static_cast<FILETIME>(listId);
    SafeStrCopy(info->accountName, settings.cloudHistName, sizeof info->accountName);
    SafeStrCopy(info->historyName, settings.cloudHistText, sizeof info->historyName);
    info->recordRate = settings.rate;
    info->recording = settings.flag;
  }
  return kResultOK;
}

// ---------------------------------------------------------------- devices

StatusResult ControllerRTESP::DevGetPreconfig(const Cord &device, DevPreConfigInfo *info) {
  DevPreConfigInfo local;
  DevPreConfigInfo &out = info ? *info : local;
  // Cleared up front because for the ESP32 itself nothing below fills the password, and the caller
  // would otherwise see old bytes.
  std::memset(out.password, 0, sizeof out.password);
  EnsureTransport();
  const char *error = nullptr;
  if (IsChildDevice(device))
    return childDevs_->GetPreConfig(device.GetDevAddr(), out, &error) ? kResultOK : EspFailed(error);
  DevIdRecord *id = devIntf_->GetDevId(&error);
  if (!id)
    return EspFailed(error);
  // Taken by value here, so nothing after the next question depends on the record that devIntf_
  // lent out.
  const bool identified = id->value != 0;
  const int32_t version = devIntf_->GetKelvarConfigVer(&error);
  // Only the low 8 bits fit: a version of 259 would show as 3.
  out.firmwareVersion = static_cast<uint8_t>(version);
  out.hardwareCore = identified ? 255 : 127;
  return kResultOK;
}

StatusResult ControllerRTESP::DevInitUpload(const Cord &device, AsyncProgressMonitor *progress,
                                           const HwProgBuf &image) {
  // Shared with DevInitFlash, so that two uploads or flashes cannot be set up at the same time.
  std::lock_guard<std::mutex> hold(uploadLock_);
  // An upload may be the first operation of the run time.
  EnsureTransport();
  const char *error = nullptr;
  if (IsChildDevice(device)) {
    uploadProgress_.store(progress);
    // Scanning of the child is switched off before the first page goes out. If that fails, no
    // upload is started.
    if (!devIntf_->DevSetScan(EspPointPath(device, 3), false, &error))
      return EspFailed(error);
    return childDevs_->StartUpload(device.GetDevAddr(), progress, image, &error) ? kResultOK : EspFailed(error);
  }
  // A running upload ends before the image manager is loaded again.
  StopImageThread();
  uploadProgress_.store(progress);
  imageProgress_.store(progress);
  // Loading comes before starting, and either failure returns before a thread exists.
  if (!imageMgr_->Load(image.Data(), image.Size()))
    return EspFailed("Failed to SetImage");
  if (!imageMgr_->Start(devIntf_.get(), &error))
    return EspFailed(error);
  // All that the new thread works with is set before StartThread; set afterwards, it would race
  // with the running thread.
  imageState_.store(kSendFrames);
  waitCount_ = 0;
  stopMonitor_->Reset();
  imageThreadRunning_.store(true);
  StartThread("ControllerRTESP image", 0);
  return kResultOK;
}

StatusResult ControllerRTESP::DevChangeAddress(const Cord &device, int32_t newAddress) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  // Only a child can be given another address. The path below carries the present address,
  // newAddress goes beside it.
  if (!IsChildDevice(device))
    return EspFailed("Wrong Device Type");
  const char *error = nullptr;
  return childDevs_->ChangeAddress(EspPointPath(device, 3), newAddress, &error) ? kResultOK : EspFailed(error);
}

StatusResult ControllerRTESP::SetScanMode(const Cord &device, int32_t mode, int32_t, int32_t, int32_t, int32_t) {
  const char *error = nullptr;
  // Mode 2 switches scanning off and every other value switches it on; the four further numbers
  // are not used.
  return devIntf_->DevSetScan(EspPointPath(device, 3), mode != 2, &error) ? kResultOK : EspFailed(error);
}

StatusResult ControllerRTESP::DevReadRTC(const Cord &device, SYSTEMTIME *time) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  SYSTEMTIME local{};
  SYSTEMTIME &out = time ? *time : local;
  const char *error = nullptr;
  if (IsChildDevice(device))
    return childDevs_->ReadClock(device.GetDevAddr(), out, &error) ? kResultOK : EspFailed(error);
  const uint64_t clock = devIntf_->GetRtc(&error);
  // A time at or below the limit means that the clock was never set. An error text left by GetRtc
  // is added to the message, so a failed read that gives 0 is reported here too.
  if (clock <= kEspClockSetLimit) {
    // FILETIME counts from the year 1601, so a clock value of 0 shows as 1601-01-01 00:00:00.
    SYSTEMTIME shown{};
    FileTimeToSystemTime(clock, shown);
    // As large as the text in StatusResult; snprintf cuts what does not fit.
    char text[StatusResult::kTextSize];
    std::snprintf(text, sizeof text, "Esp32 clock not set: %04d-%02d-%02d %02d:%02d:%02d UTC%s%s", shown.wYear,
                  shown.wMonth, shown.wDay, shown.wHour, shown.wMinute, shown.wSecond, error ? " " : "",
                  error ? error : "");
    return EspFailed(text);
  }
  FileTimeToSystemTime(clock, out);
  return kResultOK;
}

StatusResult ControllerRTESP::DevWriteRTC(const Cord &device, SYSTEMTIME time) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  FILETIME utc = 0;
  SystemTimeToFileTime(time, utc);
  const char *error = nullptr;
  if (IsChildDevice(device))
    return childDevs_->WriteClock(device.GetDevAddr(), time, &error) ? kResultOK : EspFailed(error);
  // The ESP32 takes the time as a FILETIME, a child the SYSTEMTIME as given.
  return devIntf_->SetRtc(utc, &error) ? kResultOK : EspFailed(error);
}

StatusResult ControllerRTESP::DevInitFlash(const Cord &device, AsyncProgressMonitor *progress, const uint8_t *image,
                                          int32_t length) {
  std::lock_guard<std::mutex> hold(uploadLock_);
  uploadProgress_.store(progress);
  // Decided before EnsureTransport, so refusing the ESP32 itself costs no connection.
  if (!IsChildDevice(device))
    return kResultNotImplemented;
  // A flash may be the first operation of the run time.
  EnsureTransport();
  const char *error = nullptr;
  return childDevs_->StartFlash(device.GetDevAddr(), progress, image, length, &error) ? kResultOK
                                                                                       : EspFailed(error);
}

StatusResult ControllerRTESP::CtrlGetStatus(CtrlStatusInfo *status) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  const char *error = nullptr;
  const char *name = devIntf_->GetCloudName(&error);
  if (!name)
    return EspFailed(error);
  if (status)
    SafeStrCopy(status->cloudName, name, sizeof status->cloudName);
  // Only cloudName is filled in, and the result is kResultNotImplemented even then; a failed read
  // shows as the kRTAddressError of EspFailed.
  return kResultNotImplemented;
}

StatusResult ControllerRTESP::DevGetStatus(const Cord &device, bool *scanning) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  bool local = false;
  bool &flag = scanning ? *scanning : local;
  // Set first, so that every early return reports the device as not scanning.
  flag = false;
  bool on = false;
  int64_t stamp = 0;
  const char *error = nullptr;
  if (!devIntf_->DevIsScanOn(EspPointPath(device, 3), on, stamp, &error))
    return EspFailed(error);
  flag = on;
  if (IsChildDevice(device)) {
    // A child whose stamp differs from the project's is reported as not scanning, yet with an OK
    // result: on with stamp 10 against 12 gives false. A stamp of -1 is not compared, and the flag
    // stays as read.
    if (stamp != -1 && stamp != device.DeviceStamps().Second())
      flag = false;
    return kResultOK;
  }
  ImageInfo *image = devIntf_->GetImageInfo(&error);
  if (!image) {
    flag = false;
    return EspFailed(error);
  }
  // For the ESP32 itself the program's value must equal the controller's first stamp. A difference
  // has a code of its own, kRTNotInSync, unlike the child's case above.
  if (image->value == device.ControllerStamps().First())
    return kResultOK;
  flag = false;
  return StatusResult(kRTNotInSync, "Esp32 Device not insycn");
}

StatusResult ControllerRTESP::CommMBTransaction(const Cord &comm, int32_t address, const uint8_t *request,
                                               int32_t length, MBResult **result, uint8_t expectReply,
                                               int32_t timeoutMs) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  if (!IsChildDevice(comm))
    return EspFailed("Wrong Device Type");
  const char *error = nullptr;
  // The outcome of the exchange lies in *result and not in the code returned, so a silent child
  // still gives OK.
  childDevs_->Transaction(EspPointPath(comm, 3), address, request, length, result, expectReply, timeoutMs, &error);
  return kResultOK;
}

StatusResult ControllerRTESP::CommScanIdent(const Cord &comm, int32_t address, DevIdentInfo *info) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  DevIdentInfo local;
  DevIdentInfo &out = info ? *info : local;
  const char *error = nullptr;
  if (IsChildDevice(comm))
    return childDevs_->IdentScan(EspPointPath(comm, 3), address, out, &error) ? kResultOK : EspFailed(error);
  DevIdRecord *idRecord = devIntf_->GetDevId(&error);
  if (!idRecord)
    return EspFailed(error);
  // Copied before GetImageInfo is asked, so the fields used below no longer depend on the lent
  // record.
  const DevIdRecord id = *idRecord;
  ImageInfo *imageRecord = devIntf_->GetImageInfo(&error);
  if (!imageRecord)
    return EspFailed(error);
  const ImageInfo image = *imageRecord;
  // Reached only when both questions were answered, so a failure leaves the caller's info alone.
  // Starting from a fresh DevIdentInfo keeps old values out of fields not set below.
  out = DevIdentInfo();
  out.serialNumber = static_cast<uint32_t>(id.serialNumber);
  out.modelType = static_cast<uint8_t>(id.modelType & 0xFF);
  out.hardwareRevision = static_cast<uint8_t>(id.hardwareRevision & 0xFF);
  out.programId = static_cast<uint64_t>(image.value);
  SafeStrCopy(out.projectName, image.projectFile, sizeof out.projectName);
  SafeStrCopy(out.deviceName, image.programName, sizeof out.deviceName);
  SafeStrCopy(out.softwareVersion, image.compilerVersion, sizeof out.softwareVersion);
  out.flag = image.flag != 0;
  out.extra = image.raw;
  out.spare = image.flag2;
  return kResultOK;
}

StatusResult ControllerRTESP::CommSendReset(const Cord &comm, int32_t address) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  if (!IsChildDevice(comm))
    return EspFailed("Wrong Device Type");
  const char *error = nullptr;
  return childDevs_->Reset(EspPointPath(comm, 3), address, &error) ? kResultOK : EspFailed(error);
}

StatusResult ControllerRTESP::DevGetV(const Cord &block, float *value) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  float local = 0;
  const char *error = nullptr;
  return devIntf_->GetValue(EspPointPath(block, 4), value ? *value : local, &error) ? kResultOK : EspFailed(error);
}

StatusResult ControllerRTESP::DevSetV(const Cord &block, float value) {
  EnsureTransport();
  const char *error = nullptr;
  return devIntf_->SetValue(EspPointPath(block, 4), value, &error) ? kResultOK : EspFailed(error);
}

StatusResult ControllerRTESP::DevGetVs(const std::vector<Cord> &blocks, float *values) {
  SmpLockGuard hold(TransactionLock());
  // No blocks means nothing to ask, so this succeeds even without a link.
  if (blocks.empty())
    return kResultOK;
  EnsureTransport();
  std::vector<QNPointDef> paths;
  paths.reserve(blocks.size());
  for (const Cord &cord : blocks)
    paths.push_back(EspPointPath(cord, 4));
  // Read into a buffer of its own, so the caller's array never holds a half-finished answer.
  std::vector<float> read(blocks.size(), 0.0f);
  const char *error = nullptr;
  const bool ok = devIntf_->GetVs(paths, read.data(), &error);
  // On failure each of the caller's values is overwritten: three blocks give three times -1e37,
  // and none keeps an earlier reading that could pass for a new one.
  if (!ok)
    std::fill(read.begin(), read.end(), -1e37f);
  if (values)
    std::copy(read.begin(), read.end(), values);
  return ok ? kResultOK : EspFailed(error);
}

StatusResult ControllerRTESP::DevGetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t *count,
                                         float *values) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  // Set before the read, so the caller gets the count even when the read fails.
  if (count)
    *count = static_cast<int32_t>(indexes.size());
  std::vector<float> read(indexes.size(), 0.0f);
  const char *error = nullptr;
  const bool ok = devIntf_->GetNValuesIxs(EspPointPath(device, 3), indexes, read.data(), &error);
  // Unlike DevGetVs, a failure leaves the caller's values as they were.
  if (ok && values)
    std::copy(read.begin(), read.end(), values);
  return ok ? kResultOK : EspFailed(error);
}

StatusResult ControllerRTESP::DevSetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t count,
                                         const float *values) {
  if (!IsChildDevice(device))
    return EspFailed("Not A Child Dev");
  // Two indexes with a count of 3 would read past the end of the list and are refused; a smaller
  // count ignores the remaining indexes. Null values pass only with a count of 0.
  if (count < 0 || static_cast<size_t>(count) > indexes.size() || (count > 0 && !values))
    return EspFailed("More values than block indexes");
  const char *error = nullptr;
  // One command per value, in order, ending at the first failure. Values sent before it stay set
  // in the child.
  for (int32_t i = 0; i < count; ++i)
    if (!childDevs_->SetValue(device.GetDevAddr(), indexes[static_cast<size_t>(i)], values[i], &error))
      return EspFailed(error);
  return kResultOK;
}

StatusResult ControllerRTESP::DevSetBlkAutoManV(const Cord &block, bool manual) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  const char *error = nullptr;
  return devIntf_->SetAutoMan(EspPointPath(block, 4), manual, &error) ? kResultOK : EspFailed(error);
}

StatusResult ControllerRTESP::DevGetBlukAutoManV(const Cord &device, int32_t *count, std::vector<uint8_t> *flags) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  uint8_t bits[kEspAutoManFlags / 8] = {};
  uint32_t reported = 0;
  const char *error = nullptr;
  if (!devIntf_->GetAutoMan(EspPointPath(device, 3), BitSpan{bits, kEspAutoManFlags}, reported, &error))
    return EspFailed(error);
  // The controller may report more flags than the buffer holds; the smaller number keeps the loop
  // below inside bits.
  const uint32_t n = std::min(reported, kEspAutoManFlags);
  if (flags) {
    flags->assign(n, 0);
    // Flags are packed eight to a byte, lowest bit first: flag 10 is bit 2 of byte 1.
    for (uint32_t i = 0; i < n; ++i)
      (*flags)[i] = (bits[i / 8] >> (i % 8)) & 1;
  }
  if (count)
    *count = static_cast<int32_t>(n);
  return kResultOK;
}

StatusResult ControllerRTESP::ForceHistSend(int32_t *) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  const char *error = nullptr;
  return devIntf_->SendHistoryNow(&error) ? kResultOK : EspFailed(error);
}

StatusResult ControllerRTESP::GetHistSendInfo(int32_t *a, int32_t *b, int32_t *c, int32_t *d) {
  return HistSendFinished(a, b, c, d);
}

StatusResult ControllerRTESP::DevClearNV(const Cord &device) {
  SmpLockGuard hold(TransactionLock());
  EnsureTransport();
  const char *error = nullptr;
  if (IsChildDevice(device))
    return childDevs_->ClearNV(device.GetDevAddr(), &error) ? kResultOK : EspFailed(error);
  return devIntf_->ClearNV(&error) ? kResultOK : EspFailed(error);
}

// ---------------------------------------------------------------- history

StatusResult ControllerRTESP::GetCloudHistDataName() {
  RecordingSettings settings;
  const char *error = nullptr;
  if (!devIntf_->GetRecordingSettings(settings, &error))
    return EspFailed(error);
  SetCloudHistNames(settings.cloudHistName, settings.cloudHistText, GetCloudHistHost());
  // A controller that gives no host name is no failure: the names set above stay, with the host
  // known so far.
  if (HostNameRecord *host = devIntf_->GetUdpCloudHistHostName(&error))
    SetCloudHistNames(nullptr, nullptr, host->text);
  return kResultOK;
}

Blob *ControllerRTESP::DevGetHistData(const Cord &device, FILETIME start, FILETIME end, int32_t option,
                                      NameList *points) {
  Blob *history = nullptr;
  const char *error = nullptr;
  // The return type has no room for an error text, so it goes to the log and the caller sees only
  // null.
  if (!devIntf_->GetHistData(start, end, option, EspPointPath(device, 3), points, &history, &error)) {
    Msg(kLogErr, "_devinft->GetHistData Error  ::  %s\n", error ? error : "");
    return nullptr;
  }
  return history;
}

// ---------------------------------------------------------------- factories

ControllerRT *ControllerRTESPFactory(const char *host, int32_t port, const char *password, bool hasInternalComm) {
  // The nothrow form gives null when there is no memory, so callers have to check the result.
  return new (std::nothrow) ControllerRTESP(host, port, password, false, hasInternalComm);
}

ControllerRT *ControllerRTESPFactory2(const char *connectName, int32_t port, const char *password,
                                      bool hasInternalComm) {
  // viaCloud is true here, so connectName is the name of the controller's node at the relay; port
  // is stored, but InstallTransport does not use it on this way.
  return new (std::nothrow) ControllerRTESP(connectName, port, password, true, hasInternalComm);
}
