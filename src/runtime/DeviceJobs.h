// The long device jobs of a comm with a transport: the upload of a device's
// program image in 64-byte pages and the flash of its firmware from an
// Intel-hex image in 128-byte pages. A caller only queues a job and gets an
// answer at once; the comm's scanner carries the job out in its upload and
// flash phases, at most 20 pages a pass, and reports progress and the end
// to the caller's progress monitor. While a job runs its device is blocked:
// every other transaction to it fails as busy.
#pragma once

#include "base/StatusResult.h"

#include <cstdint>
#include <functional>

class AsyncProgressMonitor;
class CommScanStep;
class HwProgBuf;
class SyncMonitor;
class qnNet;

/// The pages of a program upload.
class DeviceUploadMgr {
public:
  virtual ~DeviceUploadMgr() = default;
  /// Keeps the address, the image's program stamp and a copy of its bytes;
  /// pageCount = (size + 63) / 64. An image of more than 255 pages is
  /// refused (the device numbers pages in one byte).
  virtual StatusResult Start(int32_t address, const HwProgBuf &image, int32_t &pageCount) = 0;
  /// The program-page command for the page.
  virtual StatusResult WritePage(qnNet &transport, int32_t page) = 0;
  /// The short identity check of the device.
  virtual StatusResult Finish(qnNet &transport) = 0;
  virtual int32_t Address() const = 0;
  virtual uint64_t ProgramStamp() const = 0;
};

/// The pages of a firmware flash.
class DeviceFlashMgr {
public:
  /// The pause after the erase.
  static constexpr int32_t kEraseWaitMs = 3000;

  virtual ~DeviceFlashMgr() = default;
  /// Keeps the address and the hex image rebuilt from its stream record
  /// (bytes); pageCount = the image's page count. A record that does not
  /// read is refused.
  virtual StatusResult Start(int32_t address, const uint8_t *bytes, int32_t length, int32_t &pageCount) = 0;
  /// Page 0 first enters ISP mode (kind 2), erases and waits 3000 ms; a page
  /// below the page count is written; a page at or past it only ends ISP
  /// mode. Failures answer 101005 with the ISP text.
  virtual StatusResult Step(qnNet &transport, int32_t page) = 0;
  virtual int32_t Address() const = 0;
};

DeviceUploadMgr *CreateDeviceUploadMgr();
/// stop (may be null) ends the erase wait early: the comm is closing.
DeviceFlashMgr *CreateDeviceFlashMgr(SyncMonitor *stop);

/// The upload and flash jobs of one comm: at most one job at a time.
class DeviceJobQueue {
public:
  /// After an upload has completed, with the device's address and the
  /// image's program stamp (on the scanner thread, in the upload step).
  using UploadedFn = std::function<void(int32_t address, uint64_t programStamp)>;

  virtual ~DeviceJobQueue() = default;
  /// Queues an upload; 101012 "Device upload already in progress." while a
  /// job is pending, the failure of DeviceUploadMgr::Start otherwise.
  virtual StatusResult InitUpload(int32_t address, AsyncProgressMonitor *progress, const HwProgBuf &image) = 0;
  /// Queues a flash of the hex image record; 101012 "Device flashing
  /// already in progress." while a job is pending.
  virtual StatusResult InitFlash(int32_t address, AsyncProgressMonitor *progress, const uint8_t *bytes,
                                 int32_t length) = 0;
  /// Drops the pending job at its next step, reporting nothing; without a
  /// pending job it does nothing.
  virtual StatusResult Cancel() = 0;
  /// The steps of the scanner's upload and flash phases. The transport they
  /// are given is the comm's blocking wrapper (qnCommNet); the flash writes
  /// through the transport beneath it.
  virtual CommScanStep &UploadStep() = 0;
  virtual CommScanStep &FlashStep() = 0;
};

/// stop is the comm's scanner stop request (may be null).
DeviceJobQueue *CreateDeviceJobQueue(DeviceJobQueue::UploadedFn uploaded, SyncMonitor *stop);
