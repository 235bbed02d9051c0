// The precheck pipeline, the upload start and the single-device upload
// under its progress form.
#include "shell/DeviceUpload.h"
#include "shell/DeviceCheck.h"

#include "base/StatusResult.h"
#include "base/TextHelpers.h"
#include "blocks/FXFncBlkDef.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/qnProgParent.h"
#include "defs/Cord.h"
#include "esp32rt/EspControllerRT.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "shell/ProgressDialogs.h"
#include "shell/QNMainForm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

/// Writes the formatted failure text, cut to the buffer, and answers false.
__attribute__((format(printf, 3, 4))) bool UploadFailure(char *errorText, int32_t errorSize, const char *format,
                                                         ...) {
  if (errorText && errorSize > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(errorText, static_cast<size_t>(errorSize), format, args);
    va_end(args);
  }
  return false;
}

/// Makes the request, and again while the main window resynchronises after
/// an out-of-step answer (on the GUI thread, whichever thread asks).
template <typename Request> StatusResult RequestWithResync(const Cord &device, ControllerRT &rt, Request request) {
  StatusResult result;
  do
    result = request();
  while (RetryAfterResync(device, rt, result));
  return result;
}

UploadImageBuilder &ImageBuilderSlot() {
  static UploadImageBuilder builder;
  return builder;
}

Cord UploadDeviceCord(DeviceDef &device) {
  Cord cord;
  device.GetDeviceCord(cord);
  return cord;
}

/// Step 3 of the prechecks: a device with a password takes the known one or
/// the defined one.
bool PasswordAccepted(const DevPreConfigInfo &record, const char *knownPassword, const char *defined) {
  char devicePassword[sizeof record.password];
  std::memcpy(devicePassword, record.password, sizeof devicePassword);
  devicePassword[sizeof devicePassword - 1] = '\0';
  if (IsBlankText(devicePassword))
    return true;
  const bool known = knownPassword && std::strcmp(devicePassword, knownPassword) == 0;
  const bool asDefined = defined && std::strcmp(devicePassword, defined) == 0;
  return known || asDefined;
}

bool OutOfStepAnswer(const StatusResult &answer) {
  return answer.code >= kRTNotInSync && answer.code <= kRTDeviceOutOfSync;
}

/// Steps 7 to 9 of the prechecks, on the GUI thread: the image compiled for
/// the version the device reported, its capacity, the new password in it.
bool BuildUploadImage(DeviceDef &device, const Cord &cord, int32_t version, const char *cloudName,
                      const char *newPassword, RefHolder<qnHwProg> &image, char *errorText, int32_t errorSize) {
  // 7. Compile for the version the device reported.
  const char *projectName = theMainForm ? theMainForm->ProjectFileName() : "";
  if (!projectName)
    projectName = "";
  if (const UploadImageBuilder &builder = ImageBuilderSlot()) {
    image.reset(builder(projectName, device, version, cloudName));
  } else {
    qnProgParentImpl compileParent(theProjectMgr);
    image.reset(CompileDeviceProgram(projectName, &device, version, &compileParent, cloudName, false));
  }
  if (!image)
    return UploadFailure(errorText, errorSize, "HW Device %s version(%d) not supported.", device.CordText(cord),
                         version);

  // 8. Capacity.
  ResourceUsageRecord usage;
  image->ResourceUsage(usage);
  if (ExceedsDeviceCapacity(usage))
    return UploadFailure(errorText, errorSize, "%s", kProgramTooLargeText);

  // 9. The new password goes into the image.
  image->SetPassword(newPassword ? newPassword : "");
  return true;
}

} // namespace

void SetUploadImageBuilder(UploadImageBuilder builder) { ImageBuilderSlot() = std::move(builder); }

int32_t UploadModelOf(int32_t model) {
  switch (model) {
  case 12:
    return 8;
  case 11:
    return 6;
  case 29:
    return 28;
  default:
    return model;
  }
}

ControllerRT *ControllerRTForCord(const Cord &cord) {
  if (!theProjectMgr)
    return nullptr;
  // A device that carries its own controller (an ESP32-family device on
  // another controller's comm) is that controller's, not the carrier's.
  if (cord.GetLevel() >= kDefDevice)
    if (DeviceDef *device = theProjectMgr->GetDeviceByCord(Cord::Truncate(cord, kDefDevice)))
      if (ControllerDef *owner = device->GetOwnerController()) {
        Cord own;
        owner->GetControllerCord(own);
        return theProjectMgr->GetControllerRT(own);
      }
  return theProjectMgr->GetControllerRT(Cord::Truncate(cord, 1));
}

bool RunUploadPrechecks(ControllerRT &rt, DeviceDef &device, const char *knownPassword, const char *newPassword,
                        RefHolder<qnHwProg> &image, DevPreConfigInfo &record, char *errorText, int32_t errorSize) {
  if (errorText && errorSize > 0)
    errorText[0] = '\0';
  const Cord cord = UploadDeviceCord(device);

  // 1. A device whose definition is out of step is resynchronised first;
  // any other answer of the status request is no failure here.
  bool scanning = false;
  if (rt.DevGetStatus(cord, &scanning).code == kRTDeviceNotInSync) {
    const StatusResult synced = RequestWithResync(cord, rt, [&] { return rt.DevSyncDef(cord, device); });
    if (synced.IsError())
      return UploadFailure(errorText, errorSize, "Error %s", synced.text);
  }

  // 2. The pre-configuration: the version byte and the device's password.
  record = DevPreConfigInfo();
  const StatusResult preconfig = RequestWithResync(cord, rt, [&] { return rt.DevGetPreconfig(cord, &record); });
  if (preconfig.IsError())
    return UploadFailure(errorText, errorSize, "%s", preconfig.text);

  // 3. A device with a password takes the known one or the defined one.
  if (!PasswordAccepted(record, knownPassword, device.GetPassword()))
    return UploadFailure(errorText, errorSize, "Device is password protected.");

  // 4. The identity on the wire.
  DevIdentInfo ident;
  const StatusResult scanned =
      RequestWithResync(cord, rt, [&] { return rt.CommScanIdent(cord, device.GetAddress(), &ident); });
  if (scanned.IsError())
    return UploadFailure(errorText, errorSize, "Error %s", scanned.text);

  // 5. The model the definition expects.
  if (UploadModelOf(device.GetModelType()) != DeviceTypeFromIdent(ident.modelType))
    return UploadFailure(errorText, errorSize, "Device HW model miss-match");

  // 6. The ESP32 family builds the controller's cloud name into its image.
  char cloudName[256] = {};
  if (IsKelvarDeviceType(device.GetModelType())) {
    if (auto *esp = dynamic_cast<EspControllerRT *>(&rt)) {
      const char *error = nullptr;
      if (!esp->GetCloudName(cloudName, sizeof cloudName, &error))
        return UploadFailure(errorText, errorSize, "%s", error ? error : "");
    }
  }

  return BuildUploadImage(device, cord, record.firmwareVersion, cloudName, newPassword, image, errorText, errorSize);
}

bool StartProgramUpload(ControllerRT &rt, DeviceDef &device, const qnHwProg &image, AsyncProgressMonitor *monitor,
                        char *errorText, int32_t errorSize) {
  if (errorText && errorSize > 0)
    errorText[0] = '\0';
  const Cord cord = UploadDeviceCord(device);
  const StatusResult started = RequestWithResync(cord, rt, [&] { return rt.DevInitUpload(cord, monitor, image); });
  if (started.IsError())
    return UploadFailure(errorText, errorSize, "%s", started.text);
  return true;
}

bool ConfirmFormulasForUpload(Form *parent, DeviceDef &device) {
  const std::vector<std::string> bad = BlocksWithBadFormulas(device);
  if (bad.empty())
    return true;
  // The image would hold each such formula only up to its error. Each block
  // is named with what is wrong, in the words of its editor; Enter sends
  // nothing.
  constexpr size_t kNamesShown = 10;
  std::string text;
  for (size_t i = 0; i < bad.size() && i < kNamesShown; ++i) {
    std::string cause;
    RefHolder<FncBlkDef> block = device.FindBlock(bad[i].c_str());
    if (const auto *formula = dynamic_cast<const FormulaFncBlkDef *>(block.get()))
      FormulaFitsDevice(device, formula->GetFormula(), &cause);
    text += "Syntax error in the formula of " + bad[i] + (cause.empty() ? "" : ": " + cause) + ".\n";
  }
  if (bad.size() > kNamesShown)
    text += "...\n";
  text += "\nThe device would compute such a formula only up to the error. Send the program anyway?";
  return CancelDefaultDialog("Syntax error", kIconError, text.c_str(), parent, 0, "Send", "Cancel") != 0;
}

namespace {

/// The upload form centred on (x, y) over the prechecks that prepare runs in
/// it (their failure shown in the form, which waits for the user to close
/// it), the upload, then the main window's SyncParentController. *taken
/// (when given) tells whether the device took the image, whatever the
/// parent controller's step answers.
bool RunUploadForm(Form *parent, int32_t x, int32_t y, ControllerRT &rt, DeviceDef &device,
                   const std::function<bool(RefHolder<qnHwProg> &, char *, int32_t)> &prepare,
                   bool *taken = nullptr) {
  if (taken)
    *taken = false;
  const Cord cord = UploadDeviceCord(device);
  char title[512];
  std::snprintf(title, sizeof title, "Uploading program to %s ...", device.CordText(cord));
  std::unique_ptr<UploadForm> form = NewUploadForm(parent, title, false);
  form->moveto(x - form->formwidth() / 2, y - form->formheight() / 2);
  form->Progress(0, 0);
  form->showform();

  // The image lives until the job has reported its end, which the form's
  // modal loop waits for.
  RefHolder<qnHwProg> image;
  char errorText[kUploadErrorTextSize];
  if (!prepare(image, errorText, sizeof errorText) ||
      !StartProgramUpload(rt, device, *image, form.get(), errorText, sizeof errorText)) {
    form->Error(errorText, 0, 0);
    form->runmodal();
    return false;
  }
  form->runmodal();
  if (!form->ok())
    return false;
  if (taken)
    *taken = true;
  if (!theMainForm)
    return true;
  char syncError[kUploadErrorTextSize] = {};
  return theMainForm->SyncParentController(rt, cord, syncError);
}

} // namespace

bool UploadProgramWithPrechecks(Form *parent, int32_t x, int32_t y, ControllerRT &rt, DeviceDef &device,
                                const char *knownPassword, const char *newPassword, bool *taken) {
  if (taken)
    *taken = false;
  if (!ConfirmFormulasForUpload(parent, device))
    return false;
  DevPreConfigInfo record;
  return RunUploadForm(
      parent, x, y, rt, device,
      [&](RefHolder<qnHwProg> &image, char *errorText, int32_t size) {
        return RunUploadPrechecks(rt, device, knownPassword, newPassword, image, record, errorText, size);
      },
      taken);
}

// ---- the prechecks' run-time steps off the GUI thread ----

UploadPrecheckReads::UploadPrecheckReads(ControllerRT &rt, DeviceDef &device, const char *knownPassword,
                                         const char *newPassword)
    : rt_(rt), cord_(UploadDeviceCord(device)), address_(device.GetAddress()), model_(device.GetModelType()),
      knownPassword_(knownPassword ? knownPassword : ""), definedPassword_(device.GetPassword() ? device.GetPassword() : ""),
      newPassword_(newPassword ? newPassword : ""),
      definition_(std::make_unique<DefinitionSend>(rt, cord_, device)) {
  hasKnownPassword_ = knownPassword != nullptr;
  hasDefinedPassword_ = device.GetPassword() != nullptr;
}

UploadPrecheckReads::~UploadPrecheckReads() = default;

void UploadPrecheckReads::Fail(const char *format, const char *text) {
  char buffer[kUploadErrorTextSize];
  UploadFailure(buffer, sizeof buffer, format, text ? text : "");
  errorText_ = buffer;
  failed_ = true;
}

bool UploadPrecheckReads::Answered(const StatusResult &answer, const char *format) {
  status_ = answer;
  if (OutOfStepAnswer(answer)) {
    outOfStep_ = true;
    format_ = format;
    return false;
  }
  if (answer.IsError()) {
    Fail(format, answer.text);
    return false;
  }
  return true;
}

void UploadPrecheckReads::ResyncRefused() {
  if (!outOfStep_)
    return;
  outOfStep_ = false;
  Fail(format_, status_.text);
}

void UploadPrecheckReads::Read() {
  outOfStep_ = false;
  while (!failed_ && step_ != Step::kDone) {
    switch (step_) {
    case Step::kStatus: {
      // Any other answer of the status request is no failure here.
      bool scanning = false;
      step_ = rt_.DevGetStatus(cord_, &scanning).code == kRTDeviceNotInSync ? Step::kSyncDef : Step::kPreconfig;
      break;
    }
    case Step::kSyncDef:
      // The copy taken on the GUI thread is sent.
      if (!Answered(rt_.DevSyncDef(cord_, definition_->Copy()), "Error %s"))
        return;
      step_ = Step::kPreconfig;
      break;
    case Step::kPreconfig:
      record_ = DevPreConfigInfo();
      if (!Answered(rt_.DevGetPreconfig(cord_, &record_), "%s"))
        return;
      if (!PasswordAccepted(record_, hasKnownPassword_ ? knownPassword_.c_str() : nullptr,
                            hasDefinedPassword_ ? definedPassword_.c_str() : nullptr)) {
        Fail("%s", "Device is password protected.");
        return;
      }
      step_ = Step::kIdent;
      break;
    case Step::kIdent: {
      DevIdentInfo ident;
      if (!Answered(rt_.CommScanIdent(cord_, address_, &ident), "Error %s"))
        return;
      if (UploadModelOf(model_) != DeviceTypeFromIdent(ident.modelType)) {
        Fail("%s", "Device HW model miss-match");
        return;
      }
      step_ = Step::kCloudName;
      break;
    }
    case Step::kCloudName:
      if (IsKelvarDeviceType(model_)) {
        if (auto *esp = dynamic_cast<EspControllerRT *>(&rt_)) {
          const char *error = nullptr;
          if (!esp->GetCloudName(cloudName_, sizeof cloudName_, &error)) {
            Fail("%s", error);
            return;
          }
        }
      }
      step_ = Step::kDone;
      break;
    case Step::kDone:
      return;
    }
  }
}

bool FinishProgramUpload(Form *parent, int32_t x, int32_t y, UploadPrecheckReads &reads) {
  // Found again: the device may have gone while its run time answered.
  DeviceDef *device = theProjectMgr ? theProjectMgr->GetDeviceByCord(reads.GetCord()) : nullptr;
  if (!device)
    return false;
  return RunUploadForm(parent, x, y, reads.Rt(), *device,
                       [&](RefHolder<qnHwProg> &image, char *errorText, int32_t size) {
                         if (!reads.Passed())
                           return UploadFailure(errorText, size, "%s",
                                                reads.Failed() ? reads.ErrorText() : "Device not checked.");
                         if (errorText && size > 0)
                           errorText[0] = '\0';
                         return BuildUploadImage(*device, reads.GetCord(), reads.Record().firmwareVersion,
                                                 reads.CloudName(), reads.NewPassword(), image, errorText, size);
                       });
}
