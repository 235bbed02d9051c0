// The fixture of the ESP32 dialog tests: the harness, the owner window the
// dialogs open over, and the checks that every dialog was answered and closed.
#pragma once

#include "forms/DialogFixtures_test.h"
#include "forms/Form.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

class EspDialogsTest : public ::testing::Test {
protected:
  void TearDown() override {
    owner.close();
    EXPECT_EQ(theOpenDialogList.count(), 0);
    EXPECT_EQ(harness.pending(), 0u);
    for (const std::string &failure : harness.failures())
      ADD_FAILURE() << failure;
  }

  /// Lets the GUI thread deliver what the worker posts until done answers true.
  bool SettleUntil(const std::function<bool()> &done) { return dialogfixtures::SettleUntil(harness, done); }

  FormHarness harness;
  Form owner{101, nullptr, nullptr};
};
