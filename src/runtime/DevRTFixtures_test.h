// Test fixtures of the device and comm run times: device definitions with
// chosen blocks, the identity and scan replies a function-70 device gives for
// them, and a comm stand-in that records what its device run times ask.
#pragma once

#include "base/RefHolder.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/FncBlkDef.h"
#include "project/DeviceDef.h"
#include "runtime/DevRT.h"
#include "runtime/QNDeviceFixtures_test.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace devrttest {

/// One block of a test device.
struct BlockSpec {
  std::string name;
  bool digital = false;
  int32_t reg = FncBlkDef::kNoRegister;
  int32_t valueType = FncBlkDef::kValueInt16;
  int32_t decimals = 0;
  bool manual = false;
  bool readOnly1 = false;
};

/// The sub-command of a scan (4); its continuations are 19 and on.
inline constexpr int kSubScanChunkKey = 4;

/// The program stamp test devices carry (the second half of their stamps).
inline constexpr int64_t kProgramStamp = 0x0102030405060708;

/// A device of model 0 with exactly these blocks (in the device's block
/// order, which sorts by type and name) and the given stamps' second half.
inline RefHolder<DeviceDef> MakeDevice(int32_t address, const std::vector<BlockSpec> &blocks,
                                       int32_t scanMode = kScanOn, int32_t model = 0,
                                       int64_t stamp = kProgramStamp) {
  RefHolder<DeviceDef> device = CreateDeviceDef(model, "Dev", address, 0);
  while (device->BlockCount(63) > 0)
    device->RemoveBlock(0);
  for (const BlockSpec &wanted : blocks) {
    FncBlkDef *block = wanted.digital ? static_cast<FncBlkDef *>(new DVFncBlkDef(wanted.name.c_str()))
                                    : static_cast<FncBlkDef *>(new AVFncBlkDef(wanted.name.c_str()));
    block->Register = wanted.reg;
    block->ValueType = wanted.valueType;
    block->Format.Set("", wanted.decimals, 0, 100);
    block->ManualOverride = wanted.manual ? 1 : 0;
    block->ReadOnly1 = wanted.readOnly1 ? 1 : 0;
    device->AddBlock(RefHolder<FncBlkDef>(block));
  }
  device->InitScanMode(scanMode);
  device->SetStamps(DefStamps(0x11, stamp));
  return device;
}

/// The identity reply of a device carrying the program stamp.
inline qntest::DevAnswer IdentReply(int64_t stamp = kProgramStamp) {
  qntest::Bytes data(58, 0);
  for (int i = 0; i < 8; ++i)
    data[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(static_cast<uint64_t>(stamp) >> (8 * i));
  return qntest::CmdReply('C', data);
}

/// The scan reply of the device: one bit per digital block and one float per
/// analog block, in block order, from the values by block name (0 when
/// absent).
inline qntest::DevAnswer ScanReply(DeviceDef &device, const std::map<std::string, float> &values) {
  std::vector<bool> bits;
  std::vector<float> floats;
  for (int32_t i = 0; i < device.BlockCount(63); ++i) {
    RefHolder<FncBlkDef> block = device.GetBlock(i);
    auto it = values.find(block->GetName());
    const float v = it == values.end() ? 0.0f : it->second;
    if (block->IsDigital())
      bits.push_back(v != 0.0f);
    else
      floats.push_back(v);
  }
  qntest::Bytes data(4 * ((bits.size() + 31) / 32), 0);
  for (size_t k = 0; k < bits.size(); ++k)
    if (bits[k])
      data[k / 8] = static_cast<uint8_t>(data[k / 8] | 1u << (k % 8));
  for (float f : floats) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    data.insert(data.end(), b, b + 4);
  }
  return qntest::CmdReply('D', data);
}

/// Stands the device's scan replies on fake: the reply of ScanReply cut into
/// a first reply (the digital words and up to 112 bytes of values) and
/// continuations of 112 bytes, as a device with many blocks sends them.
inline void AnswerScanInChunks(qntest::FakeQNDevice &fake, DeviceDef &device,
                               const std::map<std::string, float> &values) {
  qntest::DevAnswer whole = ScanReply(device, values);
  const qntest::Bytes data(whole.pdu.begin() + 2, whole.pdu.end());
  int digital = 0;
  for (int32_t i = 0; i < device.BlockCount(63); ++i)
    digital += device.GetBlock(i)->IsDigital();
  const size_t header = static_cast<size_t>(4 * ((digital + 31) / 32));
  constexpr size_t kChunk = 112;
  size_t at = std::min(data.size(), header + kChunk);
  fake.Always(kSubScanChunkKey, qntest::CmdReply('D', qntest::Bytes(data.begin(), data.begin() + static_cast<long>(at))));
  for (int i = 0; at < data.size(); ++i) {
    const size_t end = std::min(data.size(), at + kChunk);
    fake.Always(kSubScanChunkKey + 15 + i,
                qntest::CmdReply(static_cast<uint8_t>(70 + i),
                                 qntest::Bytes(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(end))));
    at = end;
  }
}

/// The float a set-value request carries (sub-command 5: index, value).
inline float SetValueOf(const qntest::SeenRequest &request) {
  float v = 0;
  if (request.pdu.size() >= 7)
    std::memcpy(&v, request.pdu.data() + 3, 4);
  return v;
}

/// A comm that records what its devices ask of it.
class RecordingParent : public DevRTParent {
public:
  void AddScanRequests(ScanRequester owner, const DeviceNameRefSet &sources) override {
    Note("AddScanRequests", owner, sources.size());
  }
  void RemoveScanRequests(ScanRequester owner, const DeviceNameRefSet &sources) override {
    Note("RemoveScanRequests", owner, sources.size());
  }
  void AddModbusItems(ScanRequester owner, const ModbusPointList &items) override {
    Note("AddModbusItems", owner, items.size());
  }
  void RemoveModbusItems(ScanRequester owner) override { Note("RemoveModbusItems", owner, 0); }
  void AddPushItems(ScanRequester owner, const DeviceInternalRefSet &items) override {
    Note("AddPushItems", owner, items.size());
  }
  void RemovePushItems(ScanRequester owner) override { Note("RemovePushItems", owner, 0); }
  void SuspendAll() override { Note("SuspendAll", nullptr, 0); }

  int Count(const std::string &call) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const auto &c : calls_)
      n += c == call;
    return n;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
  }

private:
  void Note(const char *call, ScanRequester, size_t) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(call);
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

} // namespace devrttest
