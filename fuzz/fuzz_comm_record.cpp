// Reads arbitrary bytes as a controller-like parent record holding comm
// records (records 3000 and 3002 with their devices and port settings),
// exercises each comm, and checks that what was written once reads and
// writes again to the same bytes.
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "project/CommDef.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> Stored(CommDef &comm) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter parent(s.get(), 3003, 5018);
    comm.Write(parent, true);
  }
  return {s->Data(), s->Data() + s->Size()};
}

RefHolder<CommDef> ReadBack(const std::vector<uint8_t> &bytes) {
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadCommDef(parent);
}

void Exercise(CommDef &comm) {
  Cord cord;
  comm.GetCommCord(cord);
  (void)comm.CordText(cord);
  for (int32_t i = 0; i < comm.DeviceCount(); ++i) {
    DeviceDef *device = comm.GetDevice(i);
    device->GetDeviceCord(cord);
    (void)comm.CordText(cord);
    (void)comm.CountDependents(device->GetAddress());
  }
  (void)comm.SumDeviceStamps();
  (void)comm.NextFreeAddress(1);
  (void)comm.GetPortMode();
  DeviceInternalRefSet internals;
  comm.CollectInternalRefs(internals);
  COMMPortDef *port = comm.GetPortSettings();
  (void)port->GetSerial()->GetPortName();
  (void)port->GetServerGateway()->GetPassword();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20))
    return 0;
  pStreamReader parent(data, static_cast<int32_t>(size));
  for (int i = 0; i < 4 && parent.Remaining() > 0; ++i) {
    RefHolder<CommDef> comm = ReadCommDef(parent);
    if (!comm)
      std::abort(); // the reader never fails
    Exercise(*comm);
    const std::vector<uint8_t> once = Stored(*comm);
    RefHolder<CommDef> again = ReadBack(once);
    if (Stored(*again) != once)
      std::abort();
  }
  return 0;
}
