// The two firmware uploaders of an ESP32 controller: the ESP32 application
// image sent frame by frame ("OTA Frame Write"), and the PIC co-processor's
// Intel-hex firmware sent page by page ("OTA PIC Page Write"), each with
// its retries; and their asynchronous wrappers, which run one upload on a
// thread of their own and report its end to the monitor.
//
// Upload runs on the caller's thread (the update sequence's worker); Abort
// may come from any thread and takes effect before the next frame or page.
// An uploader serves one file, one controller and one upload.
#pragma once

#include <cstdint>

class AsyncProgressMonitor;
class KelvarIntf;

class ESPFirmwareUploadUtill {
public:
  virtual ~ESPFirmwareUploadUtill() = default;
  /// Sends the whole image: true when the controller took it and
  /// acknowledged "OTA Complete"; else false with *error (valid until the
  /// uploader is used again). The monitor gets the statuses and progress.
  virtual bool Upload(AsyncProgressMonitor *progress, const char **error) = 0;
  virtual void Abort() = 0;
};

class PICFirmwareUploadUtill {
public:
  virtual ~PICFirmwareUploadUtill() = default;
  /// Sends every page that is not blank, then completes and boots the PIC:
  /// true when both passed. An aborted upload sends neither.
  virtual bool Upload(AsyncProgressMonitor *progress, const char **error) = 0;
  virtual void Abort() = 0;
};

/// The texts the uploaders show and answer.
inline constexpr const char *kFwInitFileText = "Initializing firmware file...";
inline constexpr const char *kFwInitUploadText = "Initializing firmware upload...";
inline constexpr const char *kFwUploadingText = "Uploading...";
inline constexpr const char *kFwCompletingText = "Completing Upload...";
inline constexpr const char *kFwAbortedText = "Firmware Upload Aborted";

/// Uploaders over the file at path to the controller behind intf (not
/// owned; it must outlive the uploader). The caller owns the result.
ESPFirmwareUploadUtill *CreateESPFirmwareUpload(const char *path, KelvarIntf *intf);
PICFirmwareUploadUtill *CreatePICFirmwareUpload(const char *path, KelvarIntf *intf);
/// The same run on a thread of their own: Upload answers true at once; the
/// thread reports Done, or Error(text, 0, 0), when the upload ends.
/// Destroying one aborts a running upload and waits for its thread.
ESPFirmwareUploadUtill *CreateESPFirmwareUploadAsync(const char *path, KelvarIntf *intf);
PICFirmwareUploadUtill *CreatePICFirmwareUploadAsync(const char *path, KelvarIntf *intf);
