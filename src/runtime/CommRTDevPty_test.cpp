// A comm run time on a real serial transport: one end of a socat pty pair,
// with function-70 devices answering at the other end.
#include "runtime/CommRTDev.h"

#include "base/TestPeer.h"
#include "net/SerialPorts.h"
#include "project/CommDef.h"
#include "runtime/CommRTFixtures_test.h"
#include "runtime/DevCommands.h"
#include "runtime/DevRTFixtures_test.h"
#include "runtime/QNDevicePty_test.h"
#include "project/RTResultCodes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Temp is a 32-bit float at register 40 and so fills 40 and 41, which makes 42 the first free
// register for Pump.
std::vector<devrttest::BlockSpec> PtyBlocks() {
  return {{"Temp", false, 40, FncBlkDef::kValueFloat32}, {"Pump", true, 42}};
}

TEST(CommRTDevPty, ScansTwoDevicesAndSuspendsASilentOne) {
  serialtest::PtyPair pair;
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  SetCommPortPath("COM8", pair.A().c_str());
  qntest::PtyQNResponder line(pair.B(), std::vector<int>{3, 7});
  ASSERT_TRUE(line.Ok());
  RefHolder<DeviceDef> layout = devrttest::MakeDevice(1, PtyBlocks());
  for (int address : {3, 7}) {
    line.At(address).Always(kSubIdentScan, devrttest::IdentReply());
    // Each address answers a Temp of its own, 23 for device 3 and 27 for device 7, so a reply
    // credited to the wrong device shows up.
    line.At(address).Always(kSubScan,
                            devrttest::ScanReply(*layout, {{"Temp", 20.0f + static_cast<float>(address)}, {"Pump", 1}}));
  }

  RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, "RS485");
  comm->GetPortSettings()->GetSerial()->SetPortName("COM8");
  // Address 9 gets a definition here but no reply above, which makes it the silent device.
  for (int address : {3, 7, 9})
    comm->InsertDevice(devrttest::MakeDevice(address, PtyBlocks()), -1);
  Cord controller;
  controller.SetController("Ctl");
  commrttest::NullRTdata data;
  std::unique_ptr<CommRTDev> rt(CreateCommRTDev(*comm, controller, data, 1.0));

  auto value = [&](int address, float &v) {
    Cord cord;
    cord.Set("Ctl", "RS485", address, "Temp");
    cord.DeviceStamps().SetSecond(kAnyDeviceStamp);
    FILETIME time;
    return rt->DevGetV(cord, v, time);
  };
  float v3 = 0, v7 = 0;
  // Real threads and a real line are at work, so the reads are retried until the first scans have
  // come in.
  ASSERT_TRUE(serialtest::WaitUntil([&] { return value(3, v3).IsOK() && value(7, v7).IsOK(); }));
  EXPECT_EQ(v3, 23.0f);
  EXPECT_EQ(v7, 27.0f);

  // Nobody answers address 9: three identity checks time out, then it is
  // left alone while the others are scanned on.
  ASSERT_TRUE(serialtest::WaitUntil([&] { return line.Unanswered(9) >= 3; }));
  auto scansOf3 = [&] {
    int n = 0;
    for (int key : line.At(3).Keys())
      n += key == kSubScan;
    return n;
  };
  const int scans = scansOf3();
  // Two more scans of device 3 give the scanner time to try 9 again; only after them does a count
  // still at three show that 9 was dropped.
  ASSERT_TRUE(serialtest::WaitUntil([&] { return scansOf3() >= scans + 2; }));
  EXPECT_EQ(line.Unanswered(9), 3);
  bool scanning = true;
  Cord nine;
  nine.Set("Ctl", "RS485", 9, nullptr);
  nine.DeviceStamps().SetSecond(kAnyDeviceStamp);
  ASSERT_EQ(rt->DevGetStatus(nine, scanning).code, kRTOK);
  EXPECT_FALSE(scanning);

  // The scanner goes before the path mapping, since it may use COM8 until it has stopped.
  EXPECT_TRUE(rt->StopScanning());
  rt.reset();
  SetCommPortPath("COM8", nullptr);
}

} // namespace
