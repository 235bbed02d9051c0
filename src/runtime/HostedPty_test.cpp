// End to end: a hosted controller with one RS-485 comm on one end of a socat
// pty pair, function-70 devices answering at the other end.
#include "runtime/ControllerRTLocal.h"

#include "base/TestPeer.h"
#include "net/SerialPorts.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "runtime/CommRTConfigLock.h"
#include "runtime/CommRTFactories.h"
#include "runtime/DevCommands.h"
#include "runtime/DevRTFixtures_test.h"
#include "runtime/QNDevicePty_test.h"
#include "runtime/RunTimeFactories.h"

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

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

// Two threads that sync devices at once (an upload's worker and a device
// dialog, say) both finish while scanner steps hold the lock. Should they wait for each
// other, the process-wide configuration lock stays held for good, so the
// test ends the process at its deadline rather than block the run.
TEST(HostedPty, DeviceSyncsFromTwoThreadsAtOnceAllFinish) {
  serialtest::PtyPair pair;
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  const CommRTFactories saved = GetCommRTFactories();
  InstallRunTimeFactories();
  SetCommPortPath("COM6", pair.A().c_str());

  const std::vector<devrttest::BlockSpec> blocks = {{"Temp", false, 40, FncBlkDef::kValueFloat32}};
  qntest::PtyQNResponder line(pair.B(), std::vector<int>{3, 7});
  ASSERT_TRUE(line.Ok());
  RefHolder<DeviceDef> layout = devrttest::MakeDevice(1, blocks);
  for (int address : {3, 7}) {
    line.At(address).Always(kSubIdentScan, devrttest::IdentReply());
    line.At(address).Always(kSubScan, devrttest::ScanReply(*layout, {{"Temp", 21.5f}}));
  }
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerHosted, false, "Plant");
  RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, "RS485");
  comm->GetPortSettings()->GetSerial()->SetPortName("COM6");
  controller->InsertComm(comm, -1);
  for (int address : {3, 7})
    comm->InsertDevice(devrttest::MakeDevice(address, blocks), -1);
  std::unique_ptr<ControllerRTLocal> rt(CreateControllerRTLocal(*controller, false));
  ASSERT_TRUE(rt);

  // Each round, a sharer stands in for a scanner step: it holds a member of
  // the configuration lock while both syncs start, and lets it go a moment
  // later, so that both are under way while the lock is not free.
  constexpr int kSyncs = 200;
  std::barrier together(3);
  std::thread scanner([&] {
    for (int i = 0; i < kSyncs; ++i) {
      {
        SharedConfigUse step(CommRTConfigLock());
        together.arrive_and_wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      together.arrive_and_wait(); // the round's syncs are over
    }
  });
  std::vector<std::future<int>> done;
  std::vector<std::thread> threads;
  for (int address : {3, 7}) {
    DeviceDef *device = comm->GetDevice(comm->FindDeviceIndex(address));
    Cord cord;
    device->GetDeviceCord(cord);
    std::packaged_task<int()> task([&rt, &together, device, cord] {
      int ok = 0;
      for (int i = 0; i < kSyncs; ++i) {
        together.arrive_and_wait();
        ok += rt->DevSyncDef(cord, *device).IsOK();
        together.arrive_and_wait();
      }
      return ok;
    });
    done.push_back(task.get_future());
    threads.emplace_back(std::move(task));
  }
  for (auto &future : done)
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
      std::fprintf(stderr, "Two threads syncing devices wait for each other for ever.\n");
      std::fflush(nullptr);
      pair.Stop();
      std::_Exit(1);
    }
  scanner.join();
  for (auto &thread : threads)
    thread.join();
  for (auto &future : done)
    EXPECT_EQ(future.get(), kSyncs);

  // The comm scans on.
  Cord temp;
  comm->GetDevice(0)->GetBlockCord(temp, 0);
  float value = 0;
  EXPECT_TRUE(serialtest::WaitUntil([&] { return rt->DevGetV(temp, &value).IsOK() && value == 21.5f; }));
  rt.reset();
  SetCommPortPath("COM6", nullptr);
  SetCommRTFactories(saved);
}

} // namespace
