// Feeds arbitrary replies to the wireless radio coordinator's operations and
// to the comm page's scan of one device row: a reply is never read past its
// end, nothing crashes, and a row's text stays within its fields.
#include "nodepagescore/CommDevices.h"
#include "nodepagescore/WendalRadio.h"

#include "net/MBResult.h"
#include "project/CommDef.h"
#include "project/ControllerRTDummy.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

/// The input read piece by piece; once spent, every piece is empty.
struct Input {
  // Both fields move together, so data + size stays the end of the input.
  const uint8_t *data;
  size_t size;
  uint8_t Byte() {
    if (!size)
      return 0;
    --size;
    return *data++;
  }
  std::vector<uint8_t> Bytes(size_t n) {
    // Clamping to what is left means a length byte may promise more than the input holds; the
    // caller then gets a shorter piece.
    n = n < size ? n : size;
    std::vector<uint8_t> out(data, data + n);
    data += n;
    size -= n;
    return out;
  }
  /// A reply: a status byte (1 complete), a length byte, then the PDU.
  MBResult *Reply() {
    // The bytes 05 02 AA BB give a complete reply, as 5 % 4 is 1, with the PDU AA BB. Spent input
    // reads as status 0, so from then on every reply is an error.
    const uint8_t status = Byte();
    const std::vector<uint8_t> pdu = Bytes(Byte());
    if (status % 4 != 1)
      return CreateMBResultError("failed", status % 4);
    return CreateMBResultComplete(pdu.data(), static_cast<int32_t>(pdu.size()), 240, 0,
                                  static_cast<int32_t>(pdu.size()));
  }
};

class FuzzNet : public qnNet {
public:
  explicit FuzzNet(Input &in) : in_(in) {}
  MBResult *MBTransaction(int, const uint8_t *, int, uint8_t, int) override { return in_.Reply(); }
  const uint8_t *GetLastTx(int &length) override { return length = 0, nullptr; }
  const uint8_t *GetLastRx(int &length) override { return length = 0, nullptr; }
  void Close() override {}
  void Lock() override {}
  void Unlock() override {}
  const char *GetName() override { return "fuzz"; }

private:
  // A reference, so replies and the fuzz target's own reads advance one shared position.
  Input &in_;
};

class FuzzRT : public ControllerRTDummy {
public:
  explicit FuzzRT(Input &in) : in_(in) {}
  StatusResult CommMBTransaction(const Cord &, int32_t, const uint8_t *, int32_t, MBResult **result, uint8_t,
                                 int32_t) override {
    *result = in_.Reply();
    // Drawn after the reply and independent of it: a failed status can come with a complete
    // result, and a good one with an error result.
    return Code();
  }
  StatusResult CommScanIdent(const Cord &, int32_t, DevIdentInfo *info) override {
    // May come back shorter than asked, hence the length test before each use below.
    const std::vector<uint8_t> raw = in_.Bytes(sizeof(DevIdentInfo));
    info->modelType = raw.size() > 0 ? raw[0] : 0;
    info->firmwareMajor = raw.size() > 1 ? raw[1] : 0;
    info->firmwareMinor = raw.size() > 2 ? raw[2] : 0;
    // The first eight bytes enter most significant first, and the first three of them also served
    // as model and firmware above.
    for (size_t i = 0; i < raw.size() && i < 8; ++i)
      info->programId = info->programId << 8 | raw[i];
    // Bytes from 8 and from 24 fill the names, with letters where the input ends. No terminating
    // zero is added, so a name can fill its field to the last byte.
    for (size_t i = 0; i < sizeof info->projectName; ++i) {
      info->projectName[i] = static_cast<char>(raw.size() > 8 + i ? raw[8 + i] : 'p');
      info->deviceName[i] = static_cast<char>(raw.size() > 24 + i ? raw[24 + i] : 'd');
    }
    return Code();
  }
  StatusResult DevGetStatus(const Cord &, bool *scanning) override {
    *scanning = in_.Byte() & 1;
    return Code();
  }

private:
  StatusResult Code() {
    // Values below 200, including the 0 of spent input, succeed. The rest give codes 101001 to
    // 101016; 200, for instance, gives 101009, as 200 % 16 is 8.
    const uint8_t b = in_.Byte();
    return b < 200 ? kResultOK : StatusResult(101001 + b % 16, "failed");
  }
  Input &in_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qnNet::SetTransactPause(0);
  Input in{data, size};
  const uint8_t what = in.Byte();
  // An even first byte exercises the radio operations, an odd one the device row scan.
  if (what % 2 == 0) {
    FuzzNet net(in);
    std::string error;
    std::vector<int> devices;
    // Ranges from 0 to 49, so an empty device list is tried too.
    const int count = in.Byte() % 50;
    for (int d = 1; d <= count; ++d)
      devices.push_back(d);
    // Read in its own statement because the operands of | have no fixed evaluation order; 0x12
    // then 0x34 must always give 0x1234 for an input to be reproducible.
    const int high = in.Byte();
    const int radio = high << 8 | in.Byte();
    if (!WendalWriteMappings(net, radio, devices, error) && error.empty())
      std::abort();
    // Runs even if writing the mappings failed, on whatever input that left.
    if (!WendalClearMappings(net, error) && error.empty())
      std::abort();
    const int state = WendalRadioStatus(net, radio);
    if (state < kWendalReadFailed || state > kWendalLinked)
      std::abort();
    return 0;
  }
  RefHolder<CommDef> comm = CreateCommDef(0, false, "bus");
  RefHolder<DeviceDef> device = CreateDeviceDef(in.Byte() % 32, "Dev", 4, 0);
  comm->InsertDevice(device, -1);
  FuzzRT rt(in);
  Cord cord;
  cord.Set("C", "bus", 0, nullptr);
  // Two rows but only one device inserted, so at least one row is scanned without a definition
  // behind it.
  std::vector<CommDevRow> rows = CommRowsForAddresses(comm.get(), {4, 9});
  for (CommDevRow &row : rows) {
    ScanCommRow(rt, cord, comm.get(), row, nullptr, nullptr);
    if (row.status < kRowNotScanned || row.status > kRowOnScan)
      std::abort();
    // Seven columns of at most: address 6, model 19, two names of 16,
    // status 7, firmware 7, the set's name 39, with their blanks and tabs.
    if (CommRowText(row).size() > 6 + 20 + 17 + 17 + 8 + 8 + 39 + 6)
      std::abort();
    const int32_t icon = CommRowIcon(row);
    if (icon < 0 || icon > 24)
      std::abort();
  }
  return 0;
}
