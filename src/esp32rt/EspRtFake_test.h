// Test helper of the run-time side: the stand-in ESP32 controller started
// for one test, with a device interface on its direct link.
#pragma once

#include "esp32/KelvarFake_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

class EspRtAgainstFake : public ::testing::Test {
protected:
  /// script: the fake's scripted answers (JSON, may be empty); options:
  /// further serve options, already quoted for the shell.
  void Start(const std::string &script = "", const std::string &options = "") {
    // Each start logs afresh.
    log = folder.Path() + "/requests.jsonl";
    fake = StartFakeEsp32(log, script, options);
    ASSERT_NE(0, fake->Port());
    intf.reset(ConnectToFake(fake->Port(), ""));
    ASSERT_TRUE(intf);
  }

  TempFolder folder;
  std::string log;
  std::unique_ptr<FakeEsp32> fake;
  std::unique_ptr<KelvarIntf> intf;
};
