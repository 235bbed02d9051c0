// The uploads end to end over simulated devices: a controller hosted by this
// program whose simulated comm carries the devices (the simulator answers
// their identity, pre-configuration and uploads), the main window's own
// synchronisation, and the single-device and multi-device uploads.
#include "shell/DeviceUpload.h"
#include "shell/UploadMultiForm.h"

#include "blocks/AVFncBlkDef.h"
#include "forms/DialogFixtures_test.h"
#include "forms/Form.h"
#include "forms/testkit/FormHarness.h"
#include "project/DeviceDef.h"
#include "runtime/ControllerRTLocal.h"
#include "shell/ProgressDialogs.h"
#include "shell/SimulatedHost_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

/// The shared simulated host.
class SimulatedUploadTest : public simulatedhost::SimulatedHostFixture {
protected:
  /// Gives the device more analog values than its model holds.
  static void Overfill(DeviceDef &device) {
    for (int i = 0; i < 80; ++i)
      device.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(("Big" + std::to_string(i)).c_str())));
  }
};

TEST_F(SimulatedUploadTest, ADeviceOnASimulatedCommTakesItsProgramAndAnOverfullOneIsRefused) {
  Overfill(Device(2));
  ControllerRT *rt = RunTime();
  ASSERT_NE(rt, nullptr);
  ASSERT_NE(dynamic_cast<ControllerRTLocal *>(rt), nullptr) << "the hosted controller's run time";

  // The simulator answers every precheck and reports the upload done.
  harness.answer(kProgressDialogId, [&](Form &f) {
    EXPECT_EQ(f.left(0), 400 - f.width(0) / 2);
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
  });
  EXPECT_TRUE(UploadProgramWithPrechecks(nullptr, 400, 300, *rt, Device(1), "", "pw"));
  // The device answers as defined: its identity carries the program's stamp
  // and its address point reads.
  EXPECT_TRUE(window_->VerifyDevice(*rt, rt, Device(1)));

  // A program too big for its device is stopped by the capacity step and
  // shown until the user closes the form.
  harness.answer(kProgressDialogId, [&](Form &f) {
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return harness.visible(f, kProgressErrorText); }));
    EXPECT_EQ(harness.text(f, kProgressErrorText), "Program exceeds device capacity.");
    EXPECT_TRUE(harness.press(f, kProgressCloseButton));
  });
  EXPECT_FALSE(UploadProgramWithPrechecks(nullptr, 400, 300, *rt, Device(2), "", "pw"));
}

TEST_F(SimulatedUploadTest, ThreeSimulatedDevicesOfWhichOneFailsItsPrecheck) {
  Overfill(Device(2));
  ControllerRT *rt = RunTime();
  ASSERT_NE(rt, nullptr);
  DeviceDefList devices;
  for (int32_t address : {1, 2, 3})
    devices.push_back(comm->GetDeviceHolder(comm->FindDeviceIndex(address)));

  struct Owner : UploadsDlgParent {
    void UploadDone(DeviceDef &device) override { done.push_back(device.GetAddress()); }
    std::vector<int32_t> done;
  } owner;
  harness.answer(kUploadMultiDialogId, [&](Form &f) {
    for (int i = 0; i < 400 && f.isopen(); ++i) {
      harness.tick();
      harness.settle();
    }
    EXPECT_FALSE(f.isopen());
  });
  char message[256] = "stale";
  EXPECT_FALSE(RunUploadMultiForm(nullptr, &owner, 20, 30, *rt, devices, "", "", message));
  EXPECT_STREQ(message, "1/3 Failed\nDevice (2) failed to complete uploading ");
  EXPECT_EQ(owner.done, (std::vector<int32_t>{1, 3}));
}

} // namespace
