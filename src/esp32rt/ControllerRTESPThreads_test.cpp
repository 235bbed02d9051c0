// Several callers on one ESP32 run time while its image thread uploads the
// controller's program and its child worker flashes a child device through
// the controller's bus: each caller gets its own answer, both jobs end.
#include "esp32rt/ControllerRTESP.h"

#include "compiler/HwProgBuf.h"
#include "esp32rt/EspRtRunTime_test.h"
#include "project/CtrlStatusInfo.h"
#include "project/RTResultCodes.h"
#include "runtime/DevCommands.h"
#include "runtime/HexFileReader.h"
#include "runtime/JobFixtures_test.h"
#include "runtime/QNDevicePty_test.h"
#include "base/RecordBytes_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using esprttest::EspBlock;

// Runs one ESP32 run time from several threads at once. A test starts an image upload and a child
// flash, then lets three callers read values, status and identity through the same rt while those
// jobs may still be working. The pty pair joins the controller's bus to a responder that plays the
// child, so both have to be ready before the flash begins. Callers count mismatches in a shared
// atomic, which is read after they are joined, and only then does the test wait for the two jobs.
class EspRunTimeThreads : public esprttest::EspRunTimeTest {
protected:
  serialtest::PtyPair pair;
};

TEST_F(EspRunTimeThreads, CallersUploadAndFlashShareTheRunTime) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  StartFake("", "--max-frame 512 --bus '" + pair.A() + "'", true);
  qntest::PtyQNResponder line(pair.B(), 5);
  ASSERT_TRUE(line.Ok());
  line.device.Always(kSubSetIspMode, qntest::Ack());
  line.device.Always(qntest::kFunctionKey + 6, qntest::Reply({6, 0, 16, 0, 0}));
  line.device.Always(qntest::kFunctionKey + 16, qntest::Reply({16, 0, 0, 0, 128}));

  std::vector<uint8_t> bytes(2500, 0x42);
  std::unique_ptr<HwProgBuf> image(CreateHwProgBufFromBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
  jobtest::ProgressRecorder upload, flash;
  ASSERT_EQ(kRTOK, rt->DevInitUpload(EspBlock("Ctrl", "InternalComm", 1, nullptr), &upload, *image).code);
  const std::vector<uint8_t> firmware = esprttest::EspChildFirmware(3);
  // COM2 sends this job to the child on the bus, while the InternalComm Cord above names the
  // controller itself. Each job gets its own recorder so that their events can be told apart.
  ASSERT_EQ(kRTOK, rt->DevInitFlash(EspBlock("Ctrl", "COM2", 5, nullptr), &flash, firmware.data(),
                                    static_cast<int32_t>(firmware.size()))
                       .code);

  // Each caller reads a block whose name has a length of its own: the
  // stand-in answers the length + 0.5.
  const std::vector<std::string> names = {"A", "BB", "CCC"};
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (const std::string &name : names)
    callers.emplace_back([&, name] {
      const Cord block = EspBlock("Ctrl", "Comm", 12, name.c_str());
      // Gives 1.5, 2.5 and 3.5 for the three names, so an answer handed to the wrong caller shows
      // up as a mismatch.
      const float expected = static_cast<float>(name.size()) + 0.5f;
      for (int round = 0; round < 4; ++round) {
        float value = 0;
        if (rt->DevGetV(block, &value).code != kRTOK || value != expected)
          ++wrong;
        float values[2] = {};
        // The second value is 2.0 for all callers, so this finds a failed or unfilled read, not a
        // swapped one.
        if (rt->DevGetVs({block, block}, values).code != kRTOK || values[1] != 2.0f)
          ++wrong;
        CtrlStatusInfo status;
        // The result code is left unchecked because this call answers 101007 even when it has
        // filled in the cloud name.
        rt->CtrlGetStatus(&status);
        if (std::string(status.cloudName) != "kelvar-7")
          ++wrong;
        DevIdRecord id;
        const char *error = nullptr;
        if (!rt->GetDevId(id, &error))
          ++wrong;
      }
    });
  for (std::thread &caller : callers)
    caller.join();
  EXPECT_EQ(0, wrong.load());
  ASSERT_TRUE(upload.WaitEnded(120000));
  ASSERT_TRUE(flash.WaitEnded(120000));
  EXPECT_EQ("Done", upload.Events().back());
  EXPECT_EQ("Done", flash.Events().back());
  EXPECT_EQ(0, flash.Count("Status(")) << "the image thread reports to its own monitor";
}

} // namespace
