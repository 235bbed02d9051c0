// Journey: the field uploader's scan on a serial port that is not there.
// The program starts as it starts (its main form runs until closed), its
// "COM1" mapped to a device file that does not exist; the user scans: the
// log box says the port could not be used, nothing ends, a second scan says
// it again, and the close box leaves as usual.
#include "ferrantwin/FerrantDeviceJobs.h"
#include "ferrantwin/FerrantMainForm.h"

#include "base/TestPeer.h"
#include "forms/Form.h"
#include "forms/testkit/FormHarness.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "runtime/qnNet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(FerrantMissingPortJourney, ScanOnAMissingSerialPortSaysSoAndGoesOn) {
  TempFolder folder;
  ScopedEnv home("QUILLON_HOME", folder.Path());
  ScopedEnv ports("QUILLON_SERIAL_PORTS", "COM1=" + folder.Path() + "no-such-tty");
  qnNet::SetTransactPause(0);
  FormHarness harness;
  std::string first, second;
  bool shown = false;
  harness.answer(kFerrantMainDialog, [&](Form &f) {
    shown = true;
    std::fprintf(stderr, "[journey] step: the devices 1 and 2 to scan\n");
    f.settext(kIdAddresses, "");
    EXPECT_TRUE(harness.type(f, kIdAddresses, "1-2\t"));
    // The scanning dialog goes through the addresses on its ticks and closes.
    auto scanned = [&] {
      harness.answer(kFerrantScanDialog, [&](Form &scan) {
        for (int i = 0; i < 400 && scan.isopen(); ++i)
          harness.tick();
        EXPECT_FALSE(scan.isopen()) << "the scan ends";
      });
    };
    std::fprintf(stderr, "[journey] step: scan on COM1, which leads nowhere\n");
    scanned();
    EXPECT_TRUE(harness.press(f, kIdScan));
    harness.settle();
    first = harness.text(f, kIdLog);
    std::fprintf(stderr, "[journey] step: scan again\n");
    scanned();
    EXPECT_TRUE(harness.press(f, kIdScan));
    harness.settle();
    second = harness.text(f, kIdLog);
    std::fprintf(stderr, "[journey] step: close the window\n");
    harness.closebox(f);
  });
  std::fprintf(stderr, "[journey] step: start the uploader as the program starts it\n");
  ASSERT_TRUE(FerrantAppInit(""));
  harness.settle();
  qnNet::SetTransactPause(qnNet::kTransactPauseMs);
  EXPECT_TRUE(shown);
  for (const std::string &log : {first, second}) {
    EXPECT_NE(log.find("Device(1) "), std::string::npos) << log;
    EXPECT_NE(log.find("Device(2) "), std::string::npos) << log;
    EXPECT_EQ(log.find("S/N:"), std::string::npos) << "no device answers on a missing port: " << log;
  }
  std::fprintf(stderr, "[journey] the log box said:\n%s\n", second.c_str());
  EXPECT_EQ(theOpenDialogList.count(), 0);
  for (const std::string &failure : harness.failures())
    ADD_FAILURE() << failure;
}

} // namespace
