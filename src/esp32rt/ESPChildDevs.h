// ESPChildDevs: the devices on an ESP32 controller's own RS-485 comms (its
// child devices), reached with the function-70 device commands whose Modbus
// transactions travel through the controller (ESP32qnNet). Besides the
// single commands it runs one long job at a time on a worker thread: a
// program upload page by page, or a firmware flash step by step.
#pragma once

#include "base/FileTime.h"

#include <cstdint>

class AsyncProgressMonitor;
class HwProgBuf;
class MBResult;
class qnNet;
struct DevIdentInfo;
struct DevPreConfigInfo;
struct QNPointDef;

class ESPChildDevs {
public:
  /// Every operation answers true on success. On failure *error (when
  /// given) points at the object's one error text, valid until the next
  /// failure.
  virtual ~ESPChildDevs() = default;
  virtual bool SetValue(int32_t address, int32_t index, float value, const char **error) = 0;
  virtual bool IdentScan(const QNPointDef &path, int32_t address, DevIdentInfo &info, const char **error) = 0;
  /// A raw Modbus transaction; always true, *result (owned by the caller)
  /// carries the outcome, a silent device included.
  virtual bool Transaction(const QNPointDef &path, int32_t address, const uint8_t *request, int32_t length,
                           MBResult **result, uint8_t expectReply, int32_t timeoutMs, const char **error) = 0;
  virtual bool Reset(const QNPointDef &path, int32_t address, const char **error) = 0;
  virtual bool ReadClock(int32_t address, SYSTEMTIME &time, const char **error) = 0;
  virtual bool WriteClock(int32_t address, const SYSTEMTIME &time, const char **error) = 0;
  virtual bool ClearNV(int32_t address, const char **error) = 0;
  /// From the address of the path's device part (decimal) to newAddress.
  virtual bool ChangeAddress(const QNPointDef &path, int32_t newAddress, const char **error) = 0;
  virtual bool GetPreConfig(int32_t address, DevPreConfigInfo &info, const char **error) = 0;
  /// Starts uploading the image page by page, reporting to progress (which
  /// must live until the job reports its end). A running job is stopped
  /// first.
  virtual bool StartUpload(int32_t address, AsyncProgressMonitor *progress, const HwProgBuf &image,
                           const char **error) = 0;
  /// Starts flashing the firmware record (bytes) step by step; a running job
  /// is stopped first.
  virtual bool StartFlash(int32_t address, AsyncProgressMonitor *progress, const uint8_t *bytes, int32_t length,
                          const char **error) = 0;
};

/// The child devices behind net (not owned; it must outlive the object).
/// Destruction stops the running job and waits for its current command.
ESPChildDevs *CreateESPChildDevs(qnNet *net);
