// Test helpers of the ESP32 controller run time: Cords of a controller's
// blocks, and a fixture that starts the stand-in controller and a run time
// on its direct link.
#pragma once

#include "base/RecordBytes_test.h"
#include "base/TestPeer.h"
#include "defs/Cord.h"
#include "esp32/KelvarFake_test.h"
#include "esp32rt/ControllerRTESP.h"
#include "runtime/HexFileReader.h"
#include "runtime/JobFixtures_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace esprttest {

/// The stream record of a hex image of pages pages, none of them blank: the
/// firmware of a child device's flash.
inline std::vector<uint8_t> EspChildFirmware(int pages) {
  std::string text;
  for (int p = 0; p < pages; ++p)
    text += jobtest::HexRecordLine(0, p * 128 + 127, {static_cast<uint8_t>(p)}) + "\n";
  std::unique_ptr<HexFileReader> reader(CreateHexFileReaderFromText(text.data(), text.size(), "fw.hex"));
  EXPECT_TRUE(reader->IsValid(nullptr));
  return RecordBytes([&](pStreamWriter &w) { reader->Write(w); });
}

/// controller.comm.address.block (a null block gives a device Cord).
inline Cord EspBlock(const char *controller, const char *comm, int32_t address, const char *block) {
  Cord cord;
  cord.Set(controller, comm, address, block);
  return cord;
}

/// Sets the controller's clock settings to three texts of length
/// characters and reads them back: long texts make messages of several
/// frames both ways (the stand-in answers what it was sent; the run time
/// keeps 63 characters of each).
inline void ExpectClockTextsRoundTrip(EspControllerRT &rt, size_t length) {
  const std::string region(length, 'r'), zone(length, 'z'), rule(length, 'p');
  const char *error = nullptr;
  ASSERT_TRUE(rt.SetClock(region.c_str(), zone.c_str(), rule.c_str(), 1, &error)) << error;
  char got[3][256] = {};
  uint8_t flag = 0;
  ASSERT_TRUE(rt.GetClock(got[0], got[1], got[2], 256, flag, &error)) << error;
  const size_t kept = std::min<size_t>(length, 63);
  EXPECT_EQ(region.substr(0, kept), std::string(got[0]).substr(0, kept));
  EXPECT_EQ(zone.substr(0, kept), std::string(got[1]).substr(0, kept));
  EXPECT_EQ(rule.substr(0, kept), std::string(got[2]).substr(0, kept));
  EXPECT_EQ(1, flag);
}

class EspRunTimeTest : public ::testing::Test {
protected:
  /// A new stand-in (script: its scripted answers, options: further serve
  /// options already quoted) and a new run time on its direct link; routing
  /// to child devices when onInternalComm.
  void StartFake(const std::string &script = "", const std::string &options = "", bool onInternalComm = false) {
    rt.reset();
    fake.reset();
    log = folder.Path() + "/requests.jsonl";
    fake = StartFakeEsp32(log, script, options);
    ASSERT_NE(0, fake->Port());
    rt = std::make_unique<ControllerRTESP>("127.0.0.1", fake->Port(), "", false, onInternalComm);
  }
  /// The running stand-in as a new device with another script, its log
  /// emptied, and a new run time (started once with StartFake).
  void RenewFake(const std::string &script, bool onInternalComm = false) {
    rt.reset();
    std::remove(log.c_str());
    ASSERT_TRUE(fake->Reset(script));
    rt = std::make_unique<ControllerRTESP>("127.0.0.1", fake->Port(), "", false, onInternalComm);
  }

  /// The command ids the stand-in decoded, in order.
  std::vector<uint32_t> Ids() {
    std::vector<uint32_t> ids;
    for (const auto &[id, line] : FakeLogIds(log))
      ids.push_back(id);
    return ids;
  }

  TempFolder folder;
  std::string log;
  std::unique_ptr<FakeEsp32> fake;
  std::unique_ptr<ControllerRTESP> rt;
};

} // namespace esprttest
