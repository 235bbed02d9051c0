// RTHistDataSource: history read from a controller's run time.
#include "history/HistDataSource.h"

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "defs/Cord.h"
#include "history/HistDataBlob.h"
#include "project/ControllerRT.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

/// The device text as a decimal number, as atoi reads it: leading blanks
/// and a sign, digits up to the first other character, 0 when there are
/// none; clamped to the 32-bit range.
int32_t DeviceAddressOf(const char *text) {
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

} // namespace

HistData *RTHistDataSource::GetHistory(HistDeviceCord device, HistTime start, HistTime end, int32_t dt,
                                       NameList *names, const char **error) {
  device.Terminate();
  Cord cord;
  cord.SetLevel(3);
  cord.SetControllerName(device.controller);
  cord.SetCommName(device.comm);
  cord.SetDevAddr(DeviceAddressOf(device.device));

  RefHolder<ControllerRT> held;
  ControllerRT *rt = rt_;
  if (runTimeFor_) {
    held = runTimeFor_();
    rt = held.get();
  }
  if (!rt) {
    SetError("DevGetHistData error: no run time for %s", device.controller);
    if (error)
      *error = ErrorText();
    return nullptr;
  }
  Blob *blob = nullptr;
  const StatusResult result = rt->GetHistData(cord, static_cast<FILETIME>(start.Ticks()),
                                               static_cast<FILETIME>(end.Ticks()), dt, names, &blob);
  if (!result.IsOK()) {
    delete blob;
    SetError("DevGetHistData error: %s", result.text);
    if (error)
      *error = ErrorText();
    return nullptr;
  }
  return ReadHistDataBlob(RefHolder<Blob>(blob));
}
