// The remote value blocks in a simulated device or the controller's internal
// device: the read blocks (RAV, RDV) follow a value of another device, the
// write blocks (WAV, WDV) write one to another device. Both reach the other
// device through the hosting controller (RTdata): a block of a device of the
// same controller by block reference (transport 0), anything else as a
// Modbus point that the comm owning the device polls or writes.
//
// A read block follows the source's own time stamps: a value is applied
// only when its time is new, and after the block was set (or made) it waits
// for a source value newer than that. A source older than the time-out
// (MaxAge) gives way to the default input. A write block writes when its
// input moved by the threshold and the rate allows, and at once whenever
// "Scan On" comes back.
#pragma once

#include "base/FileTime.h"
#include "defs/Cord.h"
#include "runtime/ModbusPointSpec.h"
#include "simulator/SimBlk.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class RTdata;

/// The text of a remote source for logs: "QN-NetParam(comm,Dev(n),block)"
/// for transport 0, "MB-NetParam(comm,Dev(n),MBFnuc(f) Reg(r))" for 1,
/// "UDEF-NetParam(comm,Dev(n))" for any other.
std::string RemoteSourceText(int32_t transport, const char *comm, int32_t address, const char *block,
                             int32_t functionCode, int32_t reg);

/// Time-out seconds from a value and its unit (0 hours, 1 minutes, other
/// seconds); hours and minutes are limited to 200,000,000 s. The result is
/// held within the int32 range.
int32_t RemoteTimeoutSeconds(float value, int32_t unit);

/// The base both remote blocks share: the target, found once at creation.
class RemoteSimBlkBase : public SimBlkImpl {
public:
  bool IsResolved() const { return resolved; }
  bool IsSameController() const { return sameController; }
  const Cord &Target() const { return target; }
  const ModbusPointSpec &Item() const { return item; }

  /// Why a block of the controller's devices could not be found (empty when
  /// it was, or the source is no such block).
  const std::string &UnresolvedReason() const { return unresolvedReason; }

protected:
  /// The target is the block the source names: on the controller's own
  /// channel or from a PC-hosted device by its address as given; otherwise
  /// the block of that name of the device at the source's address on the
  /// comm of the source's name.
  RemoteSimBlkBase(DeviceDef &device, int32_t index, RTdata *data, bool writer);
  /// Logs once that the block found no target, naming the source text.
  void ReportUnresolved(const std::string &source);

  RTdata *rtData;
  bool resolved = false;
  bool sameController = false;
  bool digital = false;
  Cord target;
  ModbusPointSpec item;
  std::string unresolvedReason;
  std::mutex lock;
};

class QNRVBlkImpl final : public RemoteSimBlkBase {
public:
  QNRVBlkImpl(DeviceDef &device, int32_t index, RTdata *data);
  ~QNRVBlkImpl() override;
  bool Execute(SimValues values) override;
  void SetValue(float value) override;

  /// The time-out in seconds as last computed; -1 before the first pass.
  int32_t MaxAge();
  bool IsWaitingForFresh();
  const char *Label() const { return label.c_str(); }

private:
  bool Apply(SimValues values, float value, FILETIME time);

  SimInput timeOut;
  int32_t timeOutUnit;
  SimInput defaultInput;
  bool timeOutDynamic;
  bool waitingForFresh = true;
  FILETIME startTime;
  std::optional<int32_t> maxAge;
  int32_t errorCountdown = 10;
  std::string label;
  bool fresh = true;
  FILETIME lastApplied = 0;
};

class QNWRVblkImpl final : public RemoteSimBlkBase {
public:
  QNWRVblkImpl(DeviceDef &device, int32_t index, RTdata *data);
  ~QNWRVblkImpl() override;
  bool Execute(SimValues values) override;

  const char *Label() const { return label.c_str(); }

private:
  SimInput input;
  SimInput threshold;
  SimInput rate;
  int32_t rateUnit;
  SimInput scanOn;
  int32_t scaleIndex = 0;
  bool firstWritePending = true;
  std::string label;
  float lastWritten = kSimNoValue;
  FILETIME writeTime;
  uint8_t written = 0;
};

/// The read block at index of device, reaching other devices through data
/// (which must outlive it); owned by the caller.
SimBlkImpl *CreateQNRVBlk(DeviceDef &device, int32_t index, RTdata *data);
/// The write block, the same way.
SimBlkImpl *CreateQNWRVBlk(DeviceDef &device, int32_t index, RTdata *data);
