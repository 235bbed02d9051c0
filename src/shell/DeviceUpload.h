// DeviceUpload: the one road by which a device's program reaches the device
// from the main program's windows. The precheck pipeline checks that the
// device on the wire is the device of the project and can take the program,
// compiles the image and writes the new password into it; the upload start
// hands the image to the controller run time; UploadProgramWithPrechecks
// runs both under the upload progress form and then lets the main window
// bring the parent controller up to date. GUI thread only, but for
// UploadPrecheckReads::Read: the prechecks' run-time steps, which a page makes
// off its GUI thread before FinishProgramUpload.
#pragma once

#include "base/RefHolder.h"
#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "compiler/qnHwProg.h"
#include "project/DevIdentInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AsyncProgressMonitor;
class ControllerRT;
class DefinitionSend;
class DeviceDef;
class Form;

/// The size of the error-text buffers of the pipeline.
inline constexpr int32_t kUploadErrorTextSize = 256;

/// The run time of the controller that owns the definition at the Cord (the
/// device's own controller for a device Cord); null when the project has
/// none.
ControllerRT *ControllerRTForCord(const Cord &cord);

/// The prechecks in order: device status (101015 resynchronises the
/// device), pre-configuration, password, identity, model, the ESP32 cloud
/// name, compile, capacity, the new password into the image. The first
/// failing step answers false with its text in errorText (always
/// terminated, cut to errorSize); on success image holds the program and
/// record the pre-configuration. Every run-time request is repeated while
/// the main window resynchronises after an out-of-step answer.
bool RunUploadPrechecks(ControllerRT &rt, DeviceDef &device, const char *knownPassword, const char *newPassword,
                        RefHolder<qnHwProg> &image, DevPreConfigInfo &record, char *errorText, int32_t errorSize);

/// Asks the run time to start the upload with monitor as its progress
/// monitor: true when it took the job; else the run time's text.
bool StartProgramUpload(ControllerRT &rt, DeviceDef &device, const qnHwProg &image, AsyncProgressMonitor *monitor,
                        char *errorText, int32_t errorSize);

/// Names the device's formula blocks whose formula does not compile and
/// asks whether to send the program all the same; true without asking when
/// every formula compiles.
bool ConfirmFormulasForUpload(Form *parent, DeviceDef &device);

/// The run-time steps of the prechecks (device status, the definition sent
/// when out of step, pre-configuration, password, identity, model, the
/// ESP32 cloud name), for a page that keeps its GUI thread free. Made on the
/// GUI thread from the device's definition: it takes its Cord, address,
/// model and passwords and a copy of the definition to send, and keeps no
/// reference to the project. Read makes the steps on any thread, from where
/// they stand, until all passed, one failed, or a run time answered out of
/// step; then, on the GUI thread, the main window resynchronises (Read goes
/// on with the step that answered) or ResyncRefused fails that step, and
/// FinishProgramUpload compiles and uploads.
class UploadPrecheckReads {
public:
  UploadPrecheckReads(ControllerRT &rt, DeviceDef &device, const char *knownPassword, const char *newPassword);
  ~UploadPrecheckReads();
  UploadPrecheckReads(const UploadPrecheckReads &) = delete;
  UploadPrecheckReads &operator=(const UploadPrecheckReads &) = delete;

  /// On any thread: the steps from where they stand.
  void Read();
  /// A run time answered out of step: Status is its answer.
  bool OutOfStep() const { return outOfStep_; }
  const StatusResult &Status() const { return status_; }
  /// The resynchronisation of the out-of-step answer was refused or failed:
  /// the step fails with the answer's text.
  void ResyncRefused();
  bool Failed() const { return failed_; }
  const char *ErrorText() const { return errorText_.c_str(); }
  /// Every step passed.
  bool Passed() const { return step_ == Step::kDone; }

  ControllerRT &Rt() const { return rt_; }
  const Cord &GetCord() const { return cord_; }
  const DevPreConfigInfo &Record() const { return record_; }
  const char *CloudName() const { return cloudName_; }
  const char *NewPassword() const { return newPassword_.c_str(); }

  /// The upload resynchronises an out-of-step answer: the pages show the
  /// definitions again after it.
  bool resync = false;

private:
  enum class Step { kStatus, kSyncDef, kPreconfig, kIdent, kCloudName, kDone };
  /// The answer of a request: true when the steps go on.
  bool Answered(const StatusResult &answer, const char *format);
  void Fail(const char *format, const char *text);

  ControllerRT &rt_;
  Cord cord_;
  int32_t address_ = 0;
  int32_t model_ = 0;
  std::string knownPassword_;
  std::string definedPassword_;
  bool hasKnownPassword_ = false;
  bool hasDefinedPassword_ = false;
  std::string newPassword_;
  std::unique_ptr<DefinitionSend> definition_;
  Step step_ = Step::kStatus;
  StatusResult status_;
  bool outOfStep_ = false;
  /// The failure text's format for the out-of-step answer's step.
  const char *format_ = "%s";
  bool failed_ = false;
  std::string errorText_;
  DevPreConfigInfo record_;
  char cloudName_[256] = {};
};

/// UploadProgramWithPrechecks after the reads, on the GUI thread: the upload
/// form centred on (x, y) with the reads' failure, or the compile, capacity
/// and password steps and the upload, then the main window's
/// SyncParentController. False as well when the device has gone from the
/// project meanwhile.
bool FinishProgramUpload(Form *parent, int32_t x, int32_t y, UploadPrecheckReads &reads);

/// Asks first when a formula does not compile (ConfirmFormulasForUpload;
/// false when the user declines), then runs the prechecks and the upload
/// under the upload form centred on (x, y), then the main window's SyncParentController: true when the upload
/// finished and the parent controller is up to date. A failure is shown in
/// the form, which waits for the user to close it. *taken (when given)
/// tells whether the device took the image (and with it the new password),
/// which it may have done though the parent controller's step failed.
bool UploadProgramWithPrechecks(Form *parent, int32_t x, int32_t y, ControllerRT &rt, DeviceDef &device,
                                const char *knownPassword, const char *newPassword, bool *taken = nullptr);

/// The compile step's builder: the project name, the device, the version
/// byte the device reported and the cloud name of the ESP32 step; a new
/// image owned by the caller, or null when the model has none for the
/// version.
using UploadImageBuilder =
    std::function<qnHwProg *(const char *projectName, DeviceDef &device, int32_t version, const char *cloudName)>;
/// Replaces CompileDeviceProgram in the compile step (tests); an empty
/// builder puts it back.
void SetUploadImageBuilder(UploadImageBuilder builder);

/// The model a device definition must find on the wire: Dornel (12) counts
/// as Rerov5E (8), 11 as 6, 29 as 28; every other model as itself.
int32_t UploadModelOf(int32_t model);
