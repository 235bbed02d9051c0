// The records a controller run time fills for the network-node page: the
// controller status (CtrlStatusInfo) and the recording information
// (RecInfo). Every kind of run time fills the fields its controller has and
// leaves the others as the caller made them.
#pragma once

#include "base/FileTime.h"

#include <cstdint>
#include <vector>

/// Bits of CtrlStatusInfo::flags.
enum CtrlStatusFlag : uint32_t {
  kCtrlOnLine = 0x20,
  kCtrlScanning = 0x40,
  kCtrlRecording = 0x80,
  kCtrlCloudConnected = 0x200,
};

struct CtrlStatusInfo {
  uint32_t flags = 0;
  /// The sum of the change stamps of the definitions the controller holds.
  uint64_t defStampSum = 0;
  /// The controller definition's two stamps added.
  uint64_t controllerStampSum = 0;
  int32_t connections = 0;
  int32_t connectionLimit = 1;
  char version[256] = {};
  char secondText[256] = {};
  char authorization[256] = {};
  /// The controller's date and time (UTC FILETIME).
  FILETIME time = 0;
  FILETIME secondTime = 0;
  /// The task that ran lowest on memory: its name, id and lowest free bytes.
  char taskName[64] = {};
  int32_t taskId = 0;
  int32_t taskFreeMemory = 0;
  /// The controller holds non-volatile values not yet saved.
  uint8_t nvDirty = 0;
  /// The durations of the comms' last passes in ms (for a hosted controller).
  std::vector<int32_t> values;
  int32_t count = 10;
  /// The address the controller sees the program at.
  char remoteAddress[32] = {};
  char cloudRecordingName[128] = {};
  char thirdText[128] = {};
  char cloudName[128] = {};
  int32_t firmwareVersion = 0;
  /// The hardware revision.
  int32_t revision = 0;
  int32_t serialNumber = 0;
  FILETIME lastHistorySent = 0;
  int32_t secondsSinceReboot = 0;
  FILETIME lastNvSave = 0;
};

/// The recording state of a controller.
struct RecInfo {
  /// Changes whenever the controller's recording list changes.
  FILETIME recListTime = 0;
  /// Seconds between records.
  int32_t recordRate = 0;
  uint8_t recording = 0;
  char accountName[64] = {};
  char historyName[64] = {};
};
