// What the function-70 commands report of a device: its identity from an
// Ident Scan and its PreConfig answer. Plain records, kept beside the
// run-time interface that hands them to the windows.
#pragma once

#include <cstdint>

/// The identity of a device, from an Ident Scan reply.
struct DevIdentInfo {
  uint32_t serialNumber = 0;
  uint8_t modelType = 0;
  uint8_t hardwareRevision = 0;
  uint8_t firmwareMajor = 0;
  uint8_t firmwareMinor = 0;
  uint64_t programId = 0; ///< the program loaded in the device
  char projectName[16] = {};
  char deviceName[16] = {};
  char softwareVersion[8] = {};
  bool flag = false;
  uint8_t extra = 0; ///< data byte 57, or 13 for a reply without it
  uint8_t spare = 0;
};

/// What PreConfig reports of a device.
struct DevPreConfigInfo {
  uint8_t firmwareVersion = 0;
  uint8_t key = 0;
  uint8_t hardwareCore = 0;
  char password[9] = {};
};
