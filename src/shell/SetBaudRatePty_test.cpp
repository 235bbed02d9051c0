// End to end: the baud-rate dialog over a hosted controller whose serial comm
// is one end of a socat pty pair, with a device written in Python at the
// other end that checks the three requests and answers them.
#include "shell/DeviceSettingDialogs.h"

#include "base/TestPeer.h"
#include "defs/Cord.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/testkit/FormHarness.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "runtime/CommRTFactories.h"
#include "runtime/ControllerRTLocal.h"
#include "runtime/RunTimeFactories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

// Runs the dialog twice against one run time, first with a device that accepts the change and then
// with one that refuses it. In each case a thread runs the device script, and the dialog's answers
// are scripted before the modal call starts. Acceptance must close the dialog and remember the
// chosen rate; refusal must show an error, leave the dialog open and keep the remembered rate.
TEST(SetBaudRatePty, TheDeviceGetsModeRateAndResetOverTheSerialLine) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  struct Case {
    const char *mode;
    bool succeeds;
  };
  serialtest::PtyPair pair;
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  // Process-wide state: the factories installed next are swapped back for these at the end of the
  // test.
  const CommRTFactories saved = GetCommRTFactories();
  InstallRunTimeFactories();
  // The controller's COM7 is end A of the pair; the device script is given end B.
  SetCommPortPath("COM7", pair.A().c_str());
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerHosted, false, "Plant");
  RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, "RS485");
  comm->GetPortSettings()->GetSerial()->SetPortName("COM7");
  controller->InsertComm(comm, -1);
  std::unique_ptr<ControllerRTLocal> rt(CreateControllerRTLocal(*controller, false));
  ASSERT_TRUE(rt);
  for (const Case c : {Case{"accept", true}, Case{"refuse", false}}) {
    TempFolder scratch;
    const std::string ready = scratch / "ready";
    std::optional<std::string> answer;
    // COM2 at "57600": register 13, code 4.
    std::thread device([&] {
      answer = RunPeer("python3 '" + std::string(QUILLON_TESTDATA_DIR) + "/shell/baud_rate_device.py' '" + pair.B() +
                       "' 7 13 4 " + c.mode + " '" + ready + "'");
    });
    // The dialog must not send before the device has opened its end. On a timeout the thread is
    // still joined first, because destroying a joinable thread ends the program and the message
    // reads what it wrote.
    if (!serialtest::WaitUntil([&] { return std::filesystem::exists(ready); })) {
      device.join();
      ADD_FAILURE() << c.mode << ": the device did not open its end: " << answer.value_or("python3 failed");
      continue;
    }

    Cord cord;
    comm->GetCommCord(cord);
    cord.SetLevel(3);
    // Must match the 7 passed to the device script.
    cord.SetDevAddr(7);
    const int32_t remembered = RememberedBaudRateIndex();
    FormHarness harness;
    std::string error;
    bool openAfter = false;
    // Registered ahead of RunSetBaudRate, which blocks until the dialog closes. The nested answer
    // likewise precedes the press that opens its prompt.
    harness.answer(kSetBaudRateDialogId, [&](Form &f) {
      harness.press(f, kBaudCom2);
      harness.choose(f, kBaudList, 3);
      if (c.succeeds)
        harness.answer(kOkCancelDialogId, [&](Form &s) { harness.press(s, kPromptAffirm); });
      else
        harness.answer(kErrorDialogId, [&](Form &e) {
          error = harness.text(e, kPromptMessage);
          harness.press(e, kPromptAffirm);
        });
      harness.press(f, kBaudSet);
      openAfter = f.isopen();
      // After a refusal the dialog would otherwise stay open and the modal call would not return.
      if (openAfter)
        harness.press(f, 2);
    });
    RunSetBaudRate(nullptr, *rt, cord);
    // Joining makes the thread's write to answer visible before it is read.
    device.join();
    EXPECT_TRUE(harness.failures().empty()) << c.mode;
    EXPECT_EQ(answer.value_or("python3 failed"), "ok\n") << c.mode;
    EXPECT_EQ(openAfter, !c.succeeds) << c.mode;
    EXPECT_EQ(RememberedBaudRateIndex(), c.succeeds ? 3 : remembered) << c.mode;
    if (!c.succeeds)
      EXPECT_EQ(error, "Device Reset not accepted") << c.mode;
  }
  // The run time goes before the port mapping and factories it was made with.
  rt.reset();
  SetCommPortPath("COM7", nullptr);
  SetCommRTFactories(saved);
}

} // namespace
