// Test helpers for device definitions: a small comm standing in as the
// devices' parent, a controller service making MarloE devices, and record
// helpers.
#pragma once

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "project/DeviceDef.h"

#include <functional>
#include <string>
#include <vector>

namespace devicefixtures {

using Bytes = std::vector<uint8_t>;

/// A comm holding devices: finds them by address, records the reports.
class FakeComm : public DeviceDefParent {
public:
  struct Report {
    int32_t flags;
    int32_t address;
    std::string name;
  };
  std::vector<RefHolder<DeviceDef>> devices;
  std::vector<Report> reports;
  std::vector<std::pair<int32_t, int32_t>> addressChanges;
  DeviceDef *internal = nullptr;

  void Add(const RefHolder<DeviceDef> &device) {
    device->SetParent(this);
    devices.push_back(device);
  }
  void DeviceDefChanged(int32_t flags, int32_t address, const char *name) override {
    reports.push_back({flags, address, name ? name : ""});
  }
  void GetDeviceCord(Cord &out, DeviceDef *device, const DefStamps &stamps) override {
    out.Set("Ctl", "comm", device->GetAddress(), nullptr);
    out.DeviceStamps() = stamps;
  }
  void CollectReadRefs(DeviceNameRefSet &set) override {
    for (auto &d : devices)
      d->CollectReadRefs(set);
  }
  void CollectRegisterRefs(DeviceRegisterRefSet &set) override {
    for (auto &d : devices)
      d->CollectRegisterRefs(set);
  }
  DeviceDef *FindDevice(int32_t address) override {
    for (auto &d : devices)
      if (d->GetAddress() == address)
        return d.get();
    return nullptr;
  }
  NameList *GetCommNames() override { return nullptr; }
  DeviceDef *GetInternalDevice() override { return internal; }
  void DeviceAddressChanged(int32_t oldAddress, int32_t newAddress) override {
    addressChanges.emplace_back(oldAddress, newAddress);
    for (auto &d : devices)
      d->OnDeviceAddressChanged(oldAddress, newAddress);
  }
};

/// Makes the MarloE device of a new controller as the controller definition
/// does (the controller itself is not modelled).
class FakeControllers : public DeviceControllerIntf {
public:
  ControllerDef *ReadController(pStreamReader &parent) override {
    pStreamReader a(&parent), b(&parent);
    return nullptr;
  }
  void WriteController(pStreamW &, ControllerDef &) override {}
  const char *ControllerName(ControllerDef &) override { return "Owner"; }
  void InsertDevice(ControllerDef &, const RefHolder<DeviceDef> &) override {}
  RefHolder<DeviceDef> CreateDeviceWithController(int32_t model, bool, const char *name, int32_t address) override {
    RefHolder<DeviceDef> device = CreateDeviceDefForController(model, nullptr, address, 1);
    device->QNDef::SetName(name);
    auto *tint = new AIFncBlkDef("Tint", -20, 257);
    tint->Register = 101;
    device->AddBlock(RefHolder<FncBlkDef>(tint));
    device->AddBlock(RefHolder<FncBlkDef>(new DIFncBlkDef("MPB", -31)));
    device->AddBlock(RefHolder<FncBlkDef>(new AIFncBlkDef("PCL", -19, 264)));
    device->AddBlock(RefHolder<FncBlkDef>(new AIFncBlkDef("Hum", -112, 8)));
    return device;
  }
};

/// Installs a service for the life of the guard.
struct ControllersGuard {
  explicit ControllersGuard(DeviceControllerIntf *service) { SetDeviceControllerIntf(service); }
  ~ControllersGuard() { SetDeviceControllerIntf(nullptr); }
};

/// Whatever fill writes, inside a comm-like record of the given version.
inline Bytes InComm(const std::function<void(pStreamW &)> &fill, uint32_t version = 108) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter top(s.get(), 3002, version);
    fill(top);
  }
  return {s->Data(), s->Data() + s->Size()};
}

inline Bytes Stored(DeviceDef &device) {
  return InComm([&](pStreamW &p) { WriteDeviceDef(p, device); });
}

inline RefHolder<DeviceDef> ReadStoredDevice(const Bytes &bytes, bool withKindTag = true) {
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadDeviceDef(top, withKindTag);
}

/// The blocks as "type:name:channel" in block order.
inline std::vector<std::string> BlockList(DeviceDef &device) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < device.BlockCount(63); ++i) {
    auto b = device.GetBlock(i);
    auto *io = dynamic_cast<IOFncBlkDef *>(b.get());
    out.push_back(std::string(BlkTypeShortName(b->GetType())) + ":" + b->GetName() +
                  (io ? ":" + std::to_string(io->Channel) : ""));
  }
  return out;
}

} // namespace devicefixtures
