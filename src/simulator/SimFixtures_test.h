// Test helpers of the simulator: device definitions with chosen blocks by
// type code, Cords that address them by name or by index, a manual run-time
// clock, and a device maker that logs every pass of the devices it makes.
#pragma once

#include "base/RecordFiles.h"
#include "base/RefHolder.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "defs/Cord.h"
#include "project/DeviceDef.h"
#include "runtime/RTClock.h"
#include "simulator/CommRTSim.h"
#include "simulator/DevSimRT.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace simtest {

/// The second stamp of the test devices.
inline constexpr int64_t kSimStamp = 0x0102030405060708;
/// A Cord's device stamp that matches any device.
inline constexpr int64_t kAnyStamp = -1;
/// 2024-01-01 as a FILETIME.
inline constexpr int64_t kStartUtc = 133485408000000000;

struct SimBlockCase {
  int32_t code = kBlkAV;
  std::string name;
  int32_t reg = FncBlkDef::kNoRegister;
  int32_t valueType = FncBlkDef::kValueInt16;
  int32_t decimals = 0;
  bool readOnly1 = false;
};

/// A block of the type code (DI made directly, as the factory leaves the
/// channel-bound types to the device).
inline FncBlkDef *MakeSimBlockDef(const SimBlockCase &blockCase) {
  FncBlkDef *block = blockCase.code == kBlkDI ? new DIFncBlkDef(blockCase.name.c_str(), 1)
                                         : CreateFncBlkDef(blockCase.code, blockCase.name.c_str(), 0);
  if (!block)
    return nullptr;
  block->Name = blockCase.name.c_str();
  block->Register = blockCase.reg;
  block->ValueType = blockCase.valueType;
  block->Format.SetFormatIndex(blockCase.decimals);
  block->ReadOnly1 = blockCase.readOnly1 ? 1 : 0;
  return block;
}

/// A device of model 0 at address with exactly these blocks (the device
/// orders them by type and name: find them with FindBlockIndex).
inline RefHolder<DeviceDef> MakeSimDevice(int32_t address, const std::vector<SimBlockCase> &blocks,
                                          int32_t scanMode = 1, int64_t stamp = kSimStamp) {
  RefHolder<DeviceDef> device = CreateDeviceDef(0, "Dev", address, 0);
  while (device->BlockCount(63) > 0)
    device->RemoveBlock(0);
  for (const SimBlockCase &blockCase : blocks)
    if (FncBlkDef *block = MakeSimBlockDef(blockCase))
      device->AddBlock(RefHolder<FncBlkDef>(block));
  device->InitScanMode(scanMode);
  device->SetStamps(DefStamps(0x11, stamp));
  return device;
}

/// The comm Cord (level 2) of the test devices.
inline Cord SimCommCord(const char *controller = "Plant", const char *comm = "Sim") {
  Cord cord;
  cord.Set(controller, comm, 0, nullptr);
  return cord;
}

/// The block by name: any device stamp, block index -1.
inline Cord ByName(int32_t address, const char *block, const char *comm = "Sim") {
  Cord cord;
  cord.Set("Plant", comm, address, block);
  cord.DeviceStamps() = DefStamps(0x11, kAnyStamp);
  return cord;
}

/// The block by index with the device's stamps (stamp given).
inline Cord ByIndex(int32_t address, int32_t index, int64_t stamp = kSimStamp, const char *comm = "Sim") {
  Cord cord;
  cord.Set("Plant", comm, address, "x");
  cord.SetBlockIndex(index);
  cord.DeviceStamps() = DefStamps(0x11, stamp);
  return cord;
}

/// The device (level 3) with its stamps.
inline Cord DeviceCordOf(int32_t address, int64_t stamp = kSimStamp, const char *comm = "Sim") {
  Cord cord;
  cord.Set("Plant", comm, address, nullptr);
  cord.DeviceStamps() = DefStamps(0x11, stamp);
  return cord;
}

/// Removes a record file that an earlier test may have left.
inline void ForgetRecFile(const std::string &name) { DeleteRecFile(name.c_str(), nullptr); }

/// A simulated device that logs "<address>" for every pass before running
/// the real device's pass; after runs ahead of nothing.
class LoggedDevSim final : public DevSimRT {
public:
  using PassLog = std::function<void(DevSimRT &self)>;
  LoggedDevSim(DevSimRT *inner, PassLog log) : inner_(inner), log_(std::move(log)) {}

  void CollectInfo(std::vector<Cord> &cords) override { inner_->CollectInfo(cords); }
  void Run(bool setClock) override {
    log_(*this);
    inner_->Run(setClock);
  }
  StatusResult SetBlkAutoManV(const Cord &b, bool m) override { return inner_->SetBlkAutoManV(b, m); }
  StatusResult GetBlkAutoManV(const Cord &d, int32_t &c, std::vector<uint8_t> &f) override {
    return inner_->GetBlkAutoManV(d, c, f);
  }
  StatusResult GetV(const Cord &b, float &v, FILETIME &t) override { return inner_->GetV(b, v, t); }
  StatusResult SetV(const Cord &b, float v) override { return inner_->SetV(b, v); }
  StatusResult GetRegV(int32_t r, uint16_t &v) override { return inner_->GetRegV(r, v); }
  StatusResult SetRegV(int32_t r, uint16_t v) override { return inner_->SetRegV(r, v); }
  StatusResult SaveNV() override { return inner_->SaveNV(); }
  StatusResult SaveNVDroppingOthers() override { return inner_->SaveNVDroppingOthers(); }
  std::vector<SimKeptNV> KeptNVs() override { return inner_->KeptNVs(); }
  void TakeKeptNVs(const std::vector<SimKeptNV> &kept) override { inner_->TakeKeptNVs(kept); }
  StatusResult ClearNV() override { return inner_->ClearNV(); }
  StatusResult DirtyNV(uint8_t &d, FILETIME &s) override { return inner_->DirtyNV(d, s); }
  int32_t FindBlock(const char *n) override { return inner_->FindBlock(n); }
  int32_t GetScanTime() override { return inner_->GetScanTime(); }
  int32_t GetAddress() const override { return inner_->GetAddress(); }
  bool IsScanOn() const override { return inner_->IsScanOn(); }
  void SetScanOn(bool on) override { inner_->SetScanOn(on); }
  uint8_t GetIdentCode() const override { return inner_->GetIdentCode(); }
  DefStamps GetDefStamps() const override { return inner_->GetDefStamps(); }
  std::string GetNVName() const override { return inner_->GetNVName(); }
  const std::string &GetNVKey() const override { return inner_->GetNVKey(); }
  void Rename(const Cord &commCord) override { inner_->Rename(commCord); }

private:
  RefHolder<DevSimRT> inner_;
  PassLog log_;
};

/// What a logging maker saw: the devices made and the passes run, as
/// "<address>" texts in order.
struct PassRecord {
  std::mutex mutex;
  std::vector<std::string> made;
  std::vector<int32_t> passes;

  std::vector<int32_t> Passes() {
    std::lock_guard<std::mutex> hold(mutex);
    return passes;
  }
  std::vector<std::string> Made() {
    std::lock_guard<std::mutex> hold(mutex);
    return made;
  }
  /// A maker of real devices whose passes go into this record.
  DevSimMaker Maker() {
    return [this](DeviceDef &device, RTdata *data, const Cord &commCord, double factor) -> DevSimRT * {
      {
        std::lock_guard<std::mutex> hold(mutex);
        made.push_back(std::to_string(device.GetAddress()));
      }
      return new LoggedDevSim(CreateDevSimRT(device, data, commCord, factor), [this](DevSimRT &self) {
        std::lock_guard<std::mutex> hold(mutex);
        passes.push_back(self.GetAddress());
      });
    };
  }
};

} // namespace simtest
