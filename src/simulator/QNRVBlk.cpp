// The remote value read and write blocks.
#include "simulator/QNRVBlk.h"

#include "base/ClampedInt.h"
#include "base/ModbusValues.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/ValueFormat.h"
#include "blocks/WRVFncBlkDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "runtime/RTClock.h"
#include "runtime/RTdata.h"
#include "simulator/SimBlkSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Simulates blocks that read a value from another device or write one to it, through RTdata.
// RemoteSimBlkBase works out at construction whether the source is reached as a target on the same
// controller or as a Modbus item; a block left unresolved exchanges nothing. The read block
// accepts values with a new time stamp and falls back to its default when they grow too old. The
// write block sends its input when it has moved far enough and the rate time has passed. Modbus
// items are registered in the constructors and removed in the destructors, so the RTdata must
// outlive the blocks.
constexpr float kRemoteTimeoutLimit = 200000000.0f;
// The time-out of a read block whose time-out input cannot be read.
constexpr float kRemoteUnreadableTimeoutHours = 1e10f;
// After "Scan On" went off, the last write lies this far in the past.
constexpr int32_t kRemoteScanOffBackdate = 6000;

FILETIME RemoteNow() { return static_cast<FILETIME>(GetRTClock().UtcNow()); }

// Seconds from a to b, rounded half away from zero, within the int32 range.
int32_t RemoteAgeSeconds(FILETIME from, FILETIME to) {
  // The difference is taken as signed, so a time stamp that lies ahead gives a negative age and
  // not a huge one. A gap of 2.5 s counts as 3.
  const double seconds =
      static_cast<double>(static_cast<int64_t>(to - from)) / static_cast<double>(kFileTimeTicksPerSecond);
  const double rounded = std::round(seconds);
  if (rounded >= 2147483647.0)
    return std::numeric_limits<int32_t>::max();
  if (rounded <= -2147483648.0)
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

const RemoteSource &RemoteSourceNone() {
  // Static because a reference to it is returned. It lets the base constructor read source fields
  // even when the block has neither definition.
  static const RemoteSource none;
  return none;
}

// The device a source names: the one at the source's address on the comm of
// the source's name, a comm of the controller that holds the block's device
// (names compared exactly, as the run time finds its comms). Null when there
// is none, with the reason in why.
DeviceDef *NamedDevice(DeviceDef &device, const RemoteSource &source, std::string &why) {
  Cord own;
  device.GetDeviceCord(own);
  DeviceDef *found = nullptr;
  if (std::strcmp(own.GetCommName(), source.Comm) == 0) {
    found = device.FindDevice(source.DevAddr);
  } else {
    // A device without a controller has no other comm to search, and that is reported as a comm
    // name not found.
    ControllerDef *controller = device.GetController();
    CommDef *comm = controller ? controller->GetComm(controller->FindCommIndex(source.Comm)) : nullptr;
    if (!comm) {
      why = "Comm name (" + std::string(source.Comm) + ") not found";
      return nullptr;
    }
    found = comm->GetDevice(comm->FindDeviceIndex(source.DevAddr));
  }
  if (!found)
    why = "Device(" + std::to_string(source.DevAddr) + ") not found on " + source.Comm;
  return found;
}

} // namespace

// Transport 0 uses the block name, 1 the function code and register, and any other value just the
// comm and address. Text beyond 255 characters is cut.
std::string RemoteSourceText(int32_t transport, const char *comm, int32_t address, const char *block,
                             int32_t functionCode, int32_t reg) {
  char text[256];
  if (transport == 0)
    std::snprintf(text, sizeof text, "QN-NetParam(%s,Dev(%d),%s)", comm, address, block);
  else if (transport == 1)
    std::snprintf(text, sizeof text, "MB-NetParam(%s,Dev(%d),MBFnuc(%d) Reg(%d))", comm, address, functionCode, reg);
  else
    std::snprintf(text, sizeof text, "UDEF-NetParam(%s,Dev(%d))", comm, address);
  return text;
}

// Hours and minutes are converted and capped at 200000000 s; any other unit is taken as seconds
// and limited by the int32 range alone. So 3e9 gives 200000000 in minutes but 2147483647 in
// seconds. The limits are tested before the cast because converting a float outside the int32
// range is undefined.
int32_t RemoteTimeoutSeconds(float value, int32_t unit) {
  float seconds = value;
  if (unit == BlkTimeInput::kHours || unit == BlkTimeInput::kMinutes)
    seconds = std::fmin(SimTimeSeconds(value, unit), kRemoteTimeoutLimit);
  // Reached by a NaN in a unit that is not converted; std::fmin above returns the cap when its
  // other operand is NaN.
  if (std::isnan(seconds))
    return 0;
  if (seconds >= 2147483647.0f)
    return std::numeric_limits<int32_t>::max();
  if (seconds <= -2147483648.0f)
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(seconds);
}

// --- the target ----------------------------------------------------------------

RemoteSimBlkBase::RemoteSimBlkBase(DeviceDef &device, int32_t index, RTdata *data, bool writer)
    : SimBlkImpl(device, index), rtData(data) {
  const RemoteSource *found = nullptr;
  int32_t typeFlags = 0;
  if (const RVFncBlkDef *def = DefinitionAs<RVFncBlkDef>()) {
    found = &def->Source;
    typeFlags = def->TypeFlags();
    item.scaleIndex = def->Format.GetDecimals();
  } else if (const WRVFncBlkDef *def = DefinitionAs<WRVFncBlkDef>()) {
    found = &def->Source;
    typeFlags = def->TypeFlags();
    item.scaleIndex = def->Format.GetDecimals();
  }
  const RemoteSource &source = found ? *found : RemoteSourceNone();
  sameController = source.Transport == RemoteSource::kQuillonRS485;
  digital = (typeFlags & kBlkDigital) != 0;
  // Leaves without a reason text, so ReportUnresolved stays silent for such a block.
  if (!found || !rtData)
    return; // inert

  // In these cases no device is looked up. The target carries the source's comm, address and block
  // name with index -1, and counts as resolved at once.
  if (std::strcmp(source.Comm, kInternalCommName) == 0 || device.GetModelType() == kModelNetDevPC) {
    target.Set("", source.Comm, source.DevAddr, source.Name.Text());
    target.SetLevel(4);
    target.SetBlockIndex(-1);
    target.DeviceStamps() = DefStamps(-1, -1);
    resolved = true;
  } else if (DeviceDef *other = NamedDevice(device, source, unresolvedReason)) {
    const int32_t block = other->FindBlockIndex(source.Name.Text());
    if (block >= 0) {
      other->GetBlockCord(target, block);
      resolved = true;
    } else {
      unresolvedReason = "Block (" + std::string(source.Name.Text()) + ") not found on Device(" +
                         std::to_string(source.DevAddr) + ") of " + source.Comm;
    }
  }
  if (sameController)
    return;
  // A Modbus item needs just the address and register, so a device or block that was not found
  // above does not matter, and the reason is dropped.
  unresolvedReason.clear();
  item.deviceAddress = source.DevAddr;
  // In Modbus, function 5 writes a single coil and function 6 a single register, so a digital
  // write takes the coil.
  item.functionCode = writer ? (digital ? 5 : 6) : source.ReadFunctionCode(typeFlags);
  item.registerNumber = source.Register;
  std::snprintf(item.commName, sizeof item.commName, "%s", source.Comm);
  item.stopOnCommError = writer ? 0 : source.DropScanOnError;
  resolved = true;
}

void RemoteSimBlkBase::ReportUnresolved(const std::string &source) {
  if (!resolved && !unresolvedReason.empty())
    Msg(kLogW, "%s %s: the block stays without its source", source.c_str(), unresolvedReason.c_str());
}

// --- read block ----------------------------------------------------------------

namespace {
// The returned pointer stays valid as long as hold keeps the block. An index out of range leaves
// hold untouched, and the cast of an empty holder gives null.
const RVFncBlkDef *RemoteReadDef(DeviceDef &device, int32_t index, RefHolder<FncBlkDef> &hold) {
  if (index >= 0 && index < device.BlockCount(63))
    hold = device.GetBlock(index);
  return dynamic_cast<const RVFncBlkDef *>(hold.get());
}
} // namespace

// A linked time-out can change between passes, so that kind is marked for reading again in
// Execute.
QNRVBlkImpl::QNRVBlkImpl(DeviceDef &device, int32_t index, RTdata *data)
    : RemoteSimBlkBase(device, index, data, false),
      timeOut(device, SimParam(DefinitionAs<RVFncBlkDef>(), &RVFncBlkDef::TimeOut)),
      timeOutUnit(SimParam(DefinitionAs<RVFncBlkDef>(), &RVFncBlkDef::TimeOut).Unit),
      defaultInput(device, SimParam(DefinitionAs<RVFncBlkDef>(), &RVFncBlkDef::Default)),
      timeOutDynamic(timeOut.GetKind() == SimInput::kLinked), startTime(RemoteNow()) {
  RefHolder<FncBlkDef> hold;
  if (const RVFncBlkDef *def = RemoteReadDef(device, index, hold)) {
    const RemoteSource &s = def->Source;
    label = RemoteSourceText(s.Transport, s.Comm, s.DevAddr, s.Name.Text(), s.FuncCode, s.Register);
  }
  ReportUnresolved(label);
  if (resolved && !sameController)
    rtData->MBScanAddItem(this, item);
}

QNRVBlkImpl::~QNRVBlkImpl() {
  // The same condition as in the constructor, so exactly the items that were added are removed and
  // the scan keeps no pointer to a destroyed block.
  if (resolved && !sameController)
    rtData->MBScanRemoveOwner(this, item);
}

int32_t QNRVBlkImpl::MaxAge() {
  std::lock_guard<std::mutex> hold(lock);
  // -1 until a pass has read the time-out.
  return maxAge.value_or(-1);
}

bool QNRVBlkImpl::IsWaitingForFresh() {
  std::lock_guard<std::mutex> hold(lock);
  return waitingForFresh;
}

bool QNRVBlkImpl::Execute(SimValues values) {
  // Held for the whole pass, including Apply, which takes no lock itself. SetValue locks the same
  // mutex, so it must not be called from here.
  std::lock_guard<std::mutex> hold(lock);
  if (ExecuteManual(values))
    return false;
  if (!resolved)
    return false;
  // A time-out that is not linked is read once and then kept. An unreadable one becomes 1e10
  // hours, capped at 200000000 s or over six years, so in practice the default is not used.
  if (!maxAge || timeOutDynamic) {
    const std::optional<float> v = timeOut.Read(values);
    maxAge = v ? RemoteTimeoutSeconds(*v, timeOutUnit)
               : RemoteTimeoutSeconds(kRemoteUnreadableTimeoutHours, BlkTimeInput::kHours);
  }

  float value = 0.0f;
  FILETIME time = 0;
  StatusResult result;
  if (sameController) {
    result = rtData->DevGetV(value, time, target);
  } else {
    float raw = 0.0f;
    result = rtData->MBScanGetValue(raw, time, item);
    // The comm hands the register over as a float, in which the ends of the
    // int range round beyond it.
    if (result.code == 0)
      value = static_cast<float>(
          ScaleFromInt16(static_cast<float>(ValueFormat::ScaleOf(item.scaleIndex)), ClampedInt32(raw)));
  }
  const bool ok = result.code == 0;
  // With the old stamp the age keeps growing from the last value that was applied, and Apply finds
  // nothing new.
  if (!ok)
    time = lastApplied; // nothing new

  const FILETIME now = RemoteNow();
  // While a set value waits for the remote side, its age counts from the moment it was set.
  const int32_t age = RemoteAgeSeconds(waitingForFresh ? startTime : time, now);
  if (age > *maxAge)
    if (const std::optional<float> fallback = defaultInput.Read(values)) {
      // Replaces value as well as output: if the time stamp is new but already too old, Apply then
      // writes the default and not the stale reading. An age equal to the limit is still accepted.
      value = *fallback;
      output = *fallback;
      SimBlkImpl::Execute(values);
    }

  // Limits the log under a lasting error. The first failure after a success finds 10, logs and
  // sets 0; the next ten count back up to 10 in silence, and the one after that logs again.
  if (ok) {
    errorCountdown = 10;
  } else if (errorCountdown > 9) {
    Msg(kLogRW, "%s %s  age:%d", label.c_str(), result.text, age);
    errorCountdown = 0;
  } else {
    ++errorCountdown;
  }
  if (age > *maxAge) {
    // The fresh flag makes this message appear once for each time the value goes stale, not on
    // every pass.
    if (fresh) {
      Msg(kLogRW, "%s Set to default Age:%d MaxAge:%d", label.c_str(), age, *maxAge);
      fresh = false;
    }
  } else {
    fresh = true;
  }
  return Apply(values, value, time);
}

// Called with the lock held. A value counts as new when its time stamp differs from the last one,
// even if the number is the same.
bool QNRVBlkImpl::Apply(SimValues values, float value, FILETIME time) {
  if (time == lastApplied)
    return false;
  lastApplied = time;
  if (waitingForFresh) {
    // A stamp no later than the set may still carry the value from before it, so the wait goes on.
    if (time > startTime)
      waitingForFresh = false;
    return false; // this value only ends the wait
  }
  // Compared before the base Execute call below, while the entry still holds its earlier content.
  const bool changed = settable && SimEntry(values, valueIndex) != value;
  output = value;
  SimBlkImpl::Execute(values);
  return changed;
}

void QNRVBlkImpl::SetValue(float value) {
  std::lock_guard<std::mutex> hold(lock);
  // Until a fresh value has ended the wait, a second set is dropped and the first one stands.
  if (waitingForFresh)
    return;
  Msg(kLogMsg, "rvSETV %f", static_cast<double>(value));
  output = value;
  waitingForFresh = true;
  // Restarts the age, so the set value gets the full time-out before the default replaces it.
  startTime = RemoteNow();
}

// --- write block ---------------------------------------------------------------

QNWRVblkImpl::QNWRVblkImpl(DeviceDef &device, int32_t index, RTdata *data)
    : RemoteSimBlkBase(device, index, data, true),
      input(device, SimParam(DefinitionAs<WRVFncBlkDef>(), &WRVFncBlkDef::Input)),
      threshold(device, SimParam(DefinitionAs<WRVFncBlkDef>(), &WRVFncBlkDef::Threshold)),
      rate(device, SimParam(DefinitionAs<WRVFncBlkDef>(), &WRVFncBlkDef::Rate)),
      rateUnit(SimParam(DefinitionAs<WRVFncBlkDef>(), &WRVFncBlkDef::Rate).Unit),
      scanOn(device, SimParam(DefinitionAs<WRVFncBlkDef>(), &WRVFncBlkDef::ScanOn)), scaleIndex(item.scaleIndex),
      writeTime(RemoteNow()) {
  // Shows no value until a write has gone through.
  output = kSimNoValue;
  if (resolved && !sameController) {
    label = "MB-WRV " + std::string(item.commName) + ".(" + std::to_string(item.deviceAddress) + ").(" +
            std::to_string(item.registerNumber) + ")";
    rtData->MBWriteAddItem(this, item);
  } else {
    label = "QN-WRV " + std::string(target.GetCommName()) + ".(" + std::to_string(target.GetDevAddr()) + ").(" +
            std::to_string(target.GetBlockIndex()) + ")";
  }
  if (const WRVFncBlkDef *def = DefinitionAs<WRVFncBlkDef>()) {
    const RemoteSource &s = def->Source;
    ReportUnresolved(RemoteSourceText(s.Transport, s.Comm, s.DevAddr, s.Name.Text(), s.FuncCode, s.Register));
  }
}

QNWRVblkImpl::~QNWRVblkImpl() {
  if (resolved && !sameController)
    rtData->MBWriteRemoveOwner(this, item);
}

// Returns false on every path, so this block never reports a changed value.
bool QNWRVblkImpl::Execute(SimValues values) {
  if (!resolved)
    return false;
  const std::optional<float> on = scanOn.Read(values);
  // A readable 0 switches the block off. If the input cannot be read, the block is not reset, but
  // the check further down lets nothing be written either.
  if (on && *on == 0.0f) {
    output = kSimNoValue;
    // Forgetting the last value and marking the first write as pending makes the block write at
    // once when it is switched on again, even if the input has not moved.
    lastWritten = kSimNoValue;
    SimBlkImpl::Execute(values);
    written = 0;
    firstWritePending = true;
    writeTime = FileTimeSubSeconds(RemoteNow(), kRemoteScanOffBackdate);
    return false;
  }
  const std::optional<float> limit = threshold.Read(values);
  const std::optional<float> x = input.Read(values);
  const std::optional<float> r = rate.Read(values);
  // A write needs all four inputs; if one cannot be read, the pass just hands on the present
  // output.
  if (limit && x && r && on) {
    const auto rateSeconds = static_cast<double>(
        rateUnit == BlkTimeInput::kHours || rateUnit == BlkTimeInput::kMinutes
            ? std::fmin(SimTimeSeconds(*r, rateUnit), kRemoteTimeoutLimit)
            : *r);
    StatusResult result;
    result.code = 0;
    const FILETIME now = RemoteNow();
    if (!firstWritePending) {
      // A Modbus write is confirmed in a later pass. Until the status reports it as written,
      // output keeps the earlier value; then it takes the value that was sent, and writeTime the
      // time of the write.
      if (!sameController && written == 0) {
        result = rtData->MBWriteGetStatus(written, writeTime, item);
        if (written) {
          output = lastWritten;
          SimBlkImpl::Execute(values);
        }
      }
      // With a threshold of 0.5 and an output of 20, an input of 20.4 gives 40 < 50 and is held
      // back, while 20.5 gives 50 and goes on. A threshold of 0 holds nothing back here.
      if (std::fabs(output * 100.0f - *x * 100.0f) < *limit * 100.0f)
        return false;
      if (static_cast<double>(static_cast<int64_t>(now - writeTime)) / static_cast<double>(kFileTimeTicksPerSecond) <
          rateSeconds)
        return false;
    }
    if (!sameController) {
      // A value already handed over is not sent again. Clearing written makes the following passes
      // ask for the status of the new one.
      if (*x != lastWritten) {
        lastWritten = *x;
        written = 0;
        result = rtData->MBWriteSetValue(
            static_cast<float>(ScaleToInt16(*x, static_cast<float>(ValueFormat::ScaleOf(scaleIndex)))), item);
      }
    } else {
      result = rtData->DevSetV(*x, target);
      // Here the result is known at once, so output and time are set directly, without the status
      // step that Modbus needs.
      if (result.code == 0) {
        writeTime = now;
        output = *x;
      }
    }
    if (result.code != 0) {
      // The array shows the no-value marker for the failed write, while output gets its value back
      // for the next threshold comparison. A first write that failed stays pending, so the next
      // pass skips the threshold and rate checks again.
      const float keep = output;
      output = kSimNoValue;
      SimBlkImpl::Execute(values);
      output = keep;
      Msg(kLogRW, "%s %s", label.c_str(), result.text);
      return false;
    }
    firstWritePending = false;
  }
  SimBlkImpl::Execute(values);
  return false;
}

SimBlkImpl *CreateQNRVBlk(DeviceDef &device, int32_t index, RTdata *data) { return new QNRVBlkImpl(device, index, data); }
SimBlkImpl *CreateQNWRVBlk(DeviceDef &device, int32_t index, RTdata *data) {
  return new QNWRVblkImpl(device, index, data);
}
