// End to end: a hosted controller with one RS-485 comm on one end of a socat
// pty pair, function-70 devices answering at the other end.
#include "runtime/ControllerRTLocal.h"

#include "base/TestPeer.h"
#include "net/SerialPorts.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "runtime/CommRTFactories.h"
#include "runtime/DevCommands.h"
#include "runtime/DevRTFixtures_test.h"
#include "runtime/QNDevicePty_test.h"
#include "runtime/RunTimeFactories.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(HostedPty, ControllerScansTwoDevicesOverASerialLine) {
  serialtest::PtyPair pair;
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  const CommRTFactories saved = GetCommRTFactories();
  InstallRunTimeFactories();
  SetCommPortPath("COM6", pair.A().c_str());

  const std::vector<devrttest::BlockSpec> blocks = {{"Temp", false, 40, FncBlkDef::kValueFloat32},
                                                    {"Pump", true, 42}};
  qntest::PtyQNResponder line(pair.B(), std::vector<int>{3, 7});
  ASSERT_TRUE(line.Ok());
  RefHolder<DeviceDef> layout = devrttest::MakeDevice(1, blocks);
  for (int address : {3, 7}) {
    line.At(address).Always(kSubIdentScan, devrttest::IdentReply());
    line.At(address).Always(kSubScan, devrttest::ScanReply(*layout, {{"Temp", 40.0f + static_cast<float>(address)}}));
  }

  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerHosted, false, "Plant");
  RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, "RS485");
  comm->GetPortSettings()->GetSerial()->SetPortName("COM6");
  controller->InsertComm(comm, -1);
  for (int address : {3, 7, 9})
    comm->InsertDevice(devrttest::MakeDevice(address, blocks), -1);
  std::unique_ptr<ControllerRTLocal> rt(CreateControllerRTLocal(*controller, false));
  ASSERT_TRUE(rt);

  auto blockOf = [&](int address) {
    Cord cord;
    DeviceDef *device = comm->GetDevice(comm->FindDeviceIndex(address));
    device->GetBlockCord(cord, device->FindBlockIndex("Temp"));
    return cord;
  };
  float v3 = 0, v7 = 0;
  ASSERT_TRUE(serialtest::WaitUntil(
      [&] { return rt->DevGetV(blockOf(3), &v3).IsOK() && rt->DevGetV(blockOf(7), &v7).IsOK(); }));
  EXPECT_EQ(v3, 43.0f);
  EXPECT_EQ(v7, 47.0f);

  // Nobody answers 9: after three failed identity checks it is left alone
  // while the others are scanned on.
  ASSERT_TRUE(serialtest::WaitUntil([&] { return line.Unanswered(9) >= 3; }));
  auto scansOf7 = [&] {
    int n = 0;
    for (int key : line.At(7).Keys())
      n += key == kSubScan;
    return n;
  };
  const int scans = scansOf7();
  ASSERT_TRUE(serialtest::WaitUntil([&] { return scansOf7() >= scans + 2; }));
  EXPECT_EQ(line.Unanswered(9), 3);

  // Reset ends the comm and its scanner before it returns.
  ASSERT_TRUE(rt->Reset().IsOK());
  float v = 0;
  EXPECT_EQ(rt->DevGetV(blockOf(3), &v).code, 101008);
  rt.reset();
  SetCommPortPath("COM6", nullptr);
  SetCommRTFactories(saved);
}

} // namespace
