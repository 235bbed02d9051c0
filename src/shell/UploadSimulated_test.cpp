// The uploads end to end over simulated devices: a controller hosted by this
// program whose simulated comm carries the devices (the simulator answers
// their identity, pre-configuration and uploads), the main window's own
// synchronisation, and the single-device and multi-device uploads.
#include "shell/DeviceUpload.h"
#include "shell/UploadMultiForm.h"

#include "blocks/AVFncBlkDef.h"
#include "forms/DialogFixtures_test.h"
#include "forms/Form.h"
#include "forms/FormHarness.h"
#include "forms/ProgressDialogs.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "runtime/CommRTFactories.h"
#include "runtime/ControllerRTLocal.h"
#include "shell/MainWindowFixtures_test.h"
#include "simulator/SimulatorFactories.h"
#include "simulator/UDPMyIP.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

/// The hosted controller "Works": its internal comm and the simulated comm
/// "Sim" with the Rerov5A devices "Dev1" to "Dev3" at 1, 2 and 3, the
/// project's run time made by the run-time and simulator factories, and the
/// main window with its own synchronisation.
class SimulatedUploadTest : public mainwindow::MainWindowFixture {
protected:
  SimulatedUploadTest() {
    ClearUDPMyIP();
    InstallSimulatorFactories();
    ControllerRTFactories factories;
    factories.CreateControllerRTLocal = [](ControllerDef &controller, int32_t) -> ControllerRT * {
      return CreateControllerRTLocal(controller, false);
    };
    SetControllerRTFactories(factories);
    window_ = std::make_unique<QNMainFormImpl>("");
    RefHolder<ControllerDef> works = CreateControllerDef(kControllerHosted, false, "Works");
    RefHolder<CommDef> sim = CreateCommDef(kPortSimulated, false, "Sim");
    works->InsertComm(sim, -1);
    for (int32_t address : {1, 2, 3})
      projecttree::AddDevice(*sim, kModelRerov5A, ("Dev" + std::to_string(address)).c_str(), address);
    comm = sim.get();
    theProjectMgr->AddController(works);
  }
  ~SimulatedUploadTest() override {
    window_.reset();
    // The hosted run time and its comm threads end with the project.
    theProjectMgr.reset();
    SetControllerRTFactories(ControllerRTFactories());
    SetCommRTFactories(savedComms_);
  }

  /// Gives the device more analog values than its model holds.
  static void Overfill(DeviceDef &device) {
    for (int i = 0; i < 80; ++i)
      device.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(("Big" + std::to_string(i)).c_str())));
  }
  /// Makes the controller's run time (after the definitions are complete).
  ControllerRT *RunTime() {
    theProjectMgr->RecreateControllerRT(projecttree::CordOf("Works"));
    return theProjectMgr->GetControllerRT(projecttree::CordOf("Works"));
  }
  DeviceDef &Device(int32_t address) { return *comm->FindDevice(address); }

  CommRTFactories savedComms_ = GetCommRTFactories();
  std::unique_ptr<QNMainFormImpl> window_;
  CommDef *comm = nullptr;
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
