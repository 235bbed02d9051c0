// The internal network-controller comm.
#include "simulator/CommRTNCInt.h"

#include "compiler/HwProgBuf.h"
#include "project/CommDef.h"
#include "project/DevIdentInfo.h"
#include "project/RTResultCodes.h"
#include "runtime/AsyncProgressMonitor.h"
#include "runtime/CommRT.h"
#include "runtime/CommRTFixtures_test.h"
#include "simulator/SimFixtures_test.h"
#include "simulator/SimNVFile.h"

#include <gtest/gtest.h>

#include <memory>

namespace commrtncinttests {

using simtest::MakeSimDevice;

/// Records whether Done came before the call returned.
class DoneMonitor final : public AsyncProgressMonitor {
public:
  void Progress(int32_t, int32_t) override {}
  void Error(const char *, int32_t, int32_t) override {}
  void Done() override { done = true; }
  // A plain bool is enough, as Done is expected on the calling thread before the call returns.
  bool done = false;
};

// Runs a real comm thread against a manual clock: passes happen when a test steps the clock, so
// the tests can count them exactly.
class Internal : public ::testing::Test {
protected:
  Internal() : clock(true, simtest::kStartUtc) {}

  void Make(int32_t scanMode = 1) {
    comm = CreateCommDef(0, false, "InternalComm");
    device = MakeSimDevice(248, {{kBlkAV, "Temp", 10}, {kBlkDV, "Flag"}}, scanMode);
    // Removes a file left by an earlier run; the new device would otherwise start with its saved
    // values.
    simtest::ForgetRecFile(SimNVFileName("Plant", "InternalComm", 248));
    commCord.Set("Plant", "InternalComm", 0, nullptr);
    // The 3 and 4 that the stamp sums in the tests are built from.
    commCord.CommStamps() = DefStamps(3, 4);
    run.reset(CreateCommRTNCInt(*comm, *device, commCord, data, 1.0, record.Maker()));
    // Lets the thread reach its first wait, so that a later Step finds a wait to end.
    ASSERT_TRUE(clock.WaitForWaitsBegun(0));
  }
  Cord Block(const char *name) { return simtest::ByIndex(248, device->FindBlockIndex(name), simtest::kSimStamp,
                                                         "InternalComm"); }
  // A failed read is recorded as a test failure and gives 0, without ending the test.
  float Get(const char *name) {
    float value = 0;
    FILETIME time = 0;
    EXPECT_TRUE(run->DevGetV(Block(name), value, time).IsOK());
    return value;
  }

  // Members are destroyed in reverse order, so run goes first and its thread is stopped while the
  // clock, the data and the recorder still exist.
  ManualRTClock clock;
  commrttest::NullRTdata data;
  simtest::PassRecord record;
  RefHolder<CommDef> comm;
  RefHolder<DeviceDef> device;
  Cord commCord;
  std::unique_ptr<CommRT> run;
};

TEST_F(Internal, AnswersAsItsTableSays) {
  Make();
  EXPECT_EQ(run->GetKind(), kCommRTInternal);
  EXPECT_STREQ(run->GetName(), "InternalComm");
  EXPECT_FALSE(run->HasDevice(248));
  EXPECT_EQ(run->GetDefVersion().Second(), 4);
  EXPECT_EQ(run->GetDefStamp(), 3 + 4 + simtest::kSimStamp);
  EXPECT_TRUE(run->UpdateDefStamp(4, 9));
  // The second stamp is 9 by now, so an update from 4 is refused and the sum below stays 3 + 9
  // plus the device's stamp.
  EXPECT_FALSE(run->UpdateDefStamp(4, 10));
  EXPECT_EQ(run->GetDefStamp(), 3 + 9 + simtest::kSimStamp);

  DevIdentInfo ident;
  ASSERT_TRUE(run->CommScanIdent(1, ident).IsOK());
  EXPECT_STREQ(ident.deviceName, "iIO");
  EXPECT_EQ(ident.programId, static_cast<uint64_t>(simtest::kSimStamp));
  EXPECT_TRUE(ident.flag);

  DevPreConfigInfo pre;
  ASSERT_TRUE(run->DevGetPreconfig(1, pre).IsOK());
  EXPECT_EQ(std::vector<int>({pre.firmwareVersion, pre.key, pre.hardwareCore, pre.password[0]}),
            std::vector<int>({14, 1, 127, 0}));

  const uint8_t bytes[2] = {};
  std::unique_ptr<HwProgBuf> image(CreateHwProgBufFromBytes(bytes, 2));
  DoneMonitor upload;
  EXPECT_TRUE(run->DevInitUpload(248, &upload, *image).IsOK());
  // No clock step was made since Make, so Done cannot have waited for a pass.
  EXPECT_TRUE(upload.done);
  DoneMonitor flash;
  EXPECT_TRUE(run->DevInitFlash(248, &flash, bytes, 2).IsOK());
  EXPECT_TRUE(flash.done);

  const CommScanTimes times = run->GetScanTimes();
  // 2 * 12 + 50 is 74, expected both as longest and as total because the comm has one device.
  EXPECT_EQ(times.longest, 2 * 12 + 50);
  EXPECT_EQ(times.total, 2 * 12 + 50);
}

TEST_F(Internal, DevGetStatusChecksTheDeviceStamp) {
  Make();
  // Starts as the opposite of the expected answer, so the check below proves that the call wrote
  // it.
  bool scanning = false;
  ASSERT_TRUE(run->DevGetStatus(simtest::DeviceCordOf(248, simtest::kAnyStamp, "InternalComm"), scanning).IsOK());
  EXPECT_TRUE(scanning);
  ASSERT_TRUE(run->DevGetStatus(simtest::DeviceCordOf(248, simtest::kSimStamp, "InternalComm"), scanning).IsOK());
  // 0x66 is neither the device's own stamp nor the one that matches any device.
  const StatusResult stale = run->DevGetStatus(simtest::DeviceCordOf(248, 0x66, "InternalComm"), scanning);
  EXPECT_EQ(stale.code, kRTDeviceNotInSync);
  EXPECT_STREQ(stale.text, "NC Device not synced");
}

TEST_F(Internal, TheDeviceRunsOncePerStepAndRegistersReachIt) {
  Make();
  // Each step is as long as the thread's wait and so ends one wait and lets one pass run: three
  // steps, three entries of address 248.
  for (int step = 0; step < 3; ++step)
    ASSERT_TRUE(clock.Step(500));
  EXPECT_EQ(record.Passes(), (std::vector<int32_t>{248, 248, 248}));
  // Register 10 is the one given to Temp in Make, so the 12 written here reads back as 12.0
  // through the block and as 12 through the register.
  ASSERT_TRUE(run->DevSetRegV(0, 10, 12).IsOK());
  EXPECT_EQ(Get("Temp"), 12.0f);
  uint16_t reg = 0;
  ASSERT_TRUE(run->DevGetRegV(0, 10, reg).IsOK());
  EXPECT_EQ(reg, 12);
}

TEST_F(Internal, ScanModeTwoStepsWithoutExecuting) {
  Make(2);
  // Counted after Make, so the thread's first wait is left out; each step then ends one wait and
  // begins the next, which gives 3.
  const int64_t before = clock.WaitsBegun();
  for (int step = 0; step < 3; ++step)
    ASSERT_TRUE(clock.Step(500));
  EXPECT_EQ(clock.WaitsBegun() - before, 3);        // the thread steps
  EXPECT_EQ(record.Passes().size(), 3u);            // and calls the pass,
  uint16_t reg = 0;
  ASSERT_TRUE(run->DevGetRegV(0, 10, reg).IsOK());  // which executes nothing:
  EXPECT_EQ(reg, 0x8000);                           // the value is still -1e37
}

TEST_F(Internal, ClosingWritesTheValuesAndStopScanningStopsTheSteps) {
  Make();
  // Setting a value is what makes the device dirty; no save follows in this test, so the 7.5 can
  // reach the file only when the comm is destroyed.
  ASSERT_TRUE(run->DevSetV(Block("Temp"), 7.5f).IsOK());
  uint8_t dirty = 0;
  FILETIME saved = 0;
  ASSERT_TRUE(run->DirtyNV(Block("Temp"), dirty, saved).IsOK());
  EXPECT_EQ(dirty, 1);
  EXPECT_TRUE(run->StopScanning());
  bool scanning = true;
  ASSERT_TRUE(run->DevGetStatus(simtest::DeviceCordOf(248, simtest::kAnyStamp, "InternalComm"), scanning).IsOK());
  EXPECT_FALSE(scanning);
  // The destructor writes the file, so it must run before the second device is created and loads
  // it.
  run.reset();

  const std::string file = SimNVFileName("Plant", "InternalComm", 248);
  // The same commCord and device definition lead to the same file name, which is how the new
  // device finds the value.
  std::unique_ptr<DevSimRT> reloaded(CreateDevSimRT(*device, nullptr, commCord, 1.0));
  EXPECT_EQ(reloaded->GetNVName(), file);
  float value = 0;
  FILETIME time = 0;
  ASSERT_TRUE(reloaded->GetV(Block("Temp"), value, time).IsOK());
  EXPECT_EQ(value, 7.5f);
}

TEST_F(Internal, SaveAndClearGoToTheDevice) {
  Make();
  ASSERT_TRUE(run->DevSetV(Block("Temp"), 1.5f).IsOK());
  ASSERT_TRUE(run->DevSaveNV(Block("Temp")).IsOK());
  // Make removed any older file, so its presence here comes from the save just made.
  EXPECT_TRUE(RecFileExists(SimNVFileName("Plant", "InternalComm", 248).c_str()));
  ASSERT_TRUE(run->DevClearNV(Block("Temp")).IsOK());
  // Clearing also resets the running value, from 1.5 to 0, with no pass in between.
  EXPECT_EQ(Get("Temp"), 0.0f);
}

} // namespace commrtncinttests
