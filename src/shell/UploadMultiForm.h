// UploadMultiForm: uploads the programs of a list of devices one after
// another in one dialog ("Device Program Upload", 555). A 50-ms tick moves
// the device cycle on one step at a time (prechecks, start of the upload,
// the upload, the next device); the upload jobs report through monitors of
// their own, which outlive the dialog until their job has ended.
#pragma once

#include "project/CommDef.h"
// The dialog's and controls' ids, named in the script.
#include "resources/quillon/devupload_ids.h"

#include <cstdint>
#include <string>
#include <vector>

class ControllerRT;
class DeviceDef;
class Form;

/// The owner of a multi-device upload (a node editor page).
class UploadsDlgParent {
public:
  /// A device's upload finished.
  virtual void UploadDone(DeviceDef &device) = 0;

protected:
  ~UploadsDlgParent() = default;
};

/// Runs the dialog modally with its top-left corner at (x, y) over the
/// devices (which outlive it): true unless a device failed; message (256
/// characters) receives the failure report, empty when none failed. The
/// owner, when given, hears of every device whose upload finished.
bool RunUploadMultiForm(Form *parent, UploadsDlgParent *owner, int32_t x, int32_t y, ControllerRT &rt,
                        const DeviceDefList &devices, const char *knownPassword, const char *newPassword,
                        char *message);

/// The failure report for the failed addresses out of count devices:
/// "1/3 Failed\nDevice (5) failed to complete uploading ". Up to twelve
/// addresses are listed; of more, the first twelve, " ... " and the last.
std::string FailedUploadsMessage(const std::vector<int32_t> &failed, size_t count);
