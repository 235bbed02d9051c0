// Reads arbitrary bytes as a comm-like parent record holding device records
// (full devices, mirrors, devices stored with their controller), writes each
// device back and checks that what was written once reads and writes again
// to the same bytes.
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "project/DeviceDef.h"
#include "project/DisplayParmList.h"
#include "project/MarloEDisplayDef.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kTaggedCommVersion = 108;

std::vector<uint8_t> Stored(DeviceDef &device) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter parent(s.get(), 3002, kTaggedCommVersion);
    WriteDeviceDef(parent, device);
  }
  return {s->Data(), s->Data() + s->Size()};
}

RefHolder<DeviceDef> ReadBack(const std::vector<uint8_t> &bytes) {
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadDeviceDef(parent, true);
}

void Exercise(DeviceDef &device) {
  Cord cord;
  device.GetBlockCord(cord, 0);
  (void)device.CordText(cord);
  (void)device.FindRegisterConflict();
  DeviceNameRefSet names;
  device.CollectReadRefs(names);
  device.CollectWriteRefs(names);
  DeviceRegisterRefSet registers;
  device.CollectRegisterRefs(registers);
  DeviceInternalRefSet internals;
  device.CollectInternalRefs(internals);
  int32_t length = 0;
  (void)device.GetAuxValue("Notes", length);
  (void)device.GetDisplayParmList().Count();
  (void)device.GetMarloEDisplayDef().Count();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20))
    return 0;
  pStreamReader parent(data, static_cast<int32_t>(size));
  const bool tagged = parent.Version() >= kTaggedCommVersion;
  for (int i = 0; i < 8 && parent.Remaining() > 0; ++i) {
    RefHolder<DeviceDef> device = ReadDeviceDef(parent, tagged);
    if (!device)
      std::abort(); // the reader never fails
    Exercise(*device);
    const std::vector<uint8_t> once = Stored(*device);
    RefHolder<DeviceDef> again = ReadBack(once);
    if (Stored(*again) != once)
      std::abort();
  }
  return 0;
}
