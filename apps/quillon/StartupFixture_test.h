// The fixture of the tests that start the program in-process: its HTTP port
// moved to a free one and its monitor port to a stand-in monitor's, a form
// harness for the pages it shows, and everything it started ended after
// each test.
#pragma once

#include "QuillonTestKit_test.h"
#include "quillon/AppStartup.h"

#include "cloud/ServerHosts.h"
#include "forms/testkit/FormHarness.h"
#include "net/MonitorStandIn_test.h"

#include <gtest/gtest.h>

namespace quillontest {

class StartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    http_ = FreePortBlock(1);
    ASSERT_NE(http_, 0);
    MoveFixedServerPort(FixedServerPort::kLocalHttpFirst, http_);
    MoveFixedServerPort(FixedServerPort::kMonitor, monitor_.Port());
  }
  void TearDown() override {
    AppExit();
    RestoreFixedServerPorts();
    ResetServerLookups();
  }

  FakeMonitor monitor_;
  FormHarness harness_;
  int http_ = 0;
};

} // namespace quillontest
