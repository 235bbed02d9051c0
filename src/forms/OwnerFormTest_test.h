// A test fixture of the dialog tests: a form harness and an owner form
// (id 101) for the dialogs a test opens.
#pragma once

#include "forms/Form.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

/// At the end of each test the owner closes, and then no dialog may stay
/// open, no scripted answer unused and no harness check failed. A derived
/// TearDown undoes its own set-up first, then calls this one.
class OwnerFormTest : public ::testing::Test {
protected:
  void TearDown() override {
    owner.close();
    EXPECT_EQ(theOpenDialogList.count(), 0);
    EXPECT_EQ(harness.pending(), 0u);
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }

  FormHarness harness;
  Form owner{101, nullptr, nullptr};
};
