// Mirror devices: a device entry with its own name, address, scan mode and
// stamps that shows everything else of another device of the same comm (its
// source, found by address), and its record (3021).
#pragma once

#include "base/RefHolder.h"
#include "project/DeviceDef.h"

#include <cstdint>

class pStreamReader;

inline constexpr uint32_t kDeviceCopyRecordType = 3021;
inline constexpr uint32_t kDeviceCopyRecordVersion = 100;

/// A mirror of source at ownAddress: the source's name, address (as the
/// source address) and stamps, scan mode 0, no parent.
RefHolder<DeviceDef> CreateDeviceDefCopy(int32_t ownAddress, DeviceDef &source);
/// A mirror read from the parent's next records (3000 and 3021).
RefHolder<DeviceDef> CreateDeviceDefCopy(pStreamReader &parent);
/// The full device that device shows: the device itself, or for a mirror
/// the device it follows (through mirrors of mirrors); null for a mirror
/// whose source cannot be found.
DeviceDef *ShownDevice(DeviceDef &device);
/// True when device is a mirror that follows other, directly or through
/// mirrors of mirrors.
bool FollowsDevice(DeviceDef &device, const DeviceDef &other);
/// The device a mirror shows when its source cannot be found: model 19
/// named "unknown", address 0, made once and kept for the program's life.
DeviceDef &PlaceholderDevice();
