// The uploads end to end over simulated devices: a controller hosted by this
// program whose simulated comm carries the devices (the simulator answers
// their identity, pre-configuration and uploads), the main window's own
// synchronisation, the single-device and multi-device uploads, and the
// history send a synchronisation may begin with.
#include "shell/DeviceUpload.h"
#include "shell/ProgressPoll.h"
#include "shell/UploadMultiForm.h"

#include "blocks/AVFncBlkDef.h"
#include "forms/DialogFixtures_test.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"
#include "project/ControllerRTDummy.h"
#include "project/DeviceDef.h"
#include "runtime/ControllerRTLocal.h"
#include "shell/ProgressDialogs.h"
#include "shell/SimulatedHost_test.h"

#include <gtest/gtest.h>

#include <QWidget>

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

// "Send history before syncing?" answered Yes: a run time that keeps no
// history to send ends the send at once as done, and the dialog closes by
// itself with success.
TEST_F(SimulatedUploadTest, AHistorySendWithNothingToSendEndsAtOnceAsDone) {
  ControllerRT *hosted = RunTime();
  ASSERT_NE(dynamic_cast<ControllerRTLocal *>(hosted), nullptr);
  RefHolder<ControllerRT> dummy(CreateControllerRTDummy());
  const struct {
    const char *what;
    ControllerRT *rt;
  } cases[] = {{"the hosted controller", hosted}, {"a controller without a run time", dummy.get()}};
  for (const auto &c : cases) {
    harness.answer(kProgressDialogId, [&](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Force Send History Data") << c.what;
      // Initiated at the first poll, done at the second, reported finished
      // at the third, closed at the fourth step.
      for (int step = 0; step < 4 && f.isopen(); ++step)
        harness.tick(11);
      EXPECT_FALSE(f.isopen()) << c.what << ": still at \"" << harness.text(f, kProgressStatusText) << "\"";
      if (f.isopen())
        harness.key(f, Qt::Key_Escape);
    });
    EXPECT_TRUE(ForceSendHistData(window_.get(), *c.rt)) << c.what;
    EXPECT_EQ(harness.pending(), 0u) << c.what;
  }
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
