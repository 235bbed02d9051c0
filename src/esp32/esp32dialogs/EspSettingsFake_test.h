// The stand-in ESP32 controller of testdata/esp32 with a controller run time
// on its direct link, for the settings dialogs that talk to a controller.
#pragma once

#include "base/TestPeer.h"
#include "esp32/KelvarFake_test.h"
#include "esp32rt/ControllerRTESP.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class EspSettingsFake {
public:
  /// A new stand-in (script: its scripted answers as JSON, options: further
  /// serve options, already quoted) and a run time on its direct link.
  void Start(const std::string &script = "", const std::string &options = "") {
    rt.reset();
    fake.reset();
    log = folder.Path() + "requests.jsonl";
    fake = StartFakeEsp32(log, script, options);
    ASSERT_NE(0, fake->Port());
    rt = std::make_unique<ControllerRTESP>("127.0.0.1", fake->Port(), "", false, false);
  }

  /// The requests of that command id the stand-in logged, as JSON texts.
  std::vector<std::string> Requests(uint32_t id) {
    std::vector<std::string> found;
    for (const auto &[logged, line] : FakeLogIds(log))
      if (logged == id)
        found.push_back(line);
    return found;
  }

  TempFolder folder;
  std::string log;
  std::unique_ptr<FakeEsp32> fake;
  std::unique_ptr<ControllerRTESP> rt;
};

#define SKIP_WITHOUT_FAKE_ESP32() SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3 with the cryptography module")
