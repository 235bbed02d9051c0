// The stub run time answers without doing anything.
#include "project/ControllerRTDummy.h"

#include "base/RefHolder.h"
#include "defs/Cord.h"
#include "project/ControllerDef.h"
#include "project/CtrlStatusInfo.h"
#include "project/QNPointDef.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Calls the stub through the ControllerRT interface and checks the answers against two tables of
// lambdas, one of calls that must succeed and one of calls that must answer not implemented. A
// loop runs each table and prints the row's index on a mismatch, so one failure does not hide the
// rest. The two operations that return a bare number are checked separately at the end.
TEST(ControllerRTDummy, AnswersEveryOperationAsListed) {
  std::unique_ptr<ControllerRT> stub(CreateControllerRTDummy());
  ControllerRT &rt = *stub;
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerHosted, false, "Plant");
  const Cord cord;
  // The lambdas capture by reference and run only in the loop below, so the locals they use must
  // outlive the table.
  const std::vector<std::function<StatusResult()>> ok = {
      [&] { return rt.Disconnect(); },
      [&] { return rt.ValidatePassword("any password at all"); },
      [&] { return rt.ValidatePassword(""); },
      [&] { return rt.DevRequestScan(cord); },
      [&] { return rt.DevCancelScan(cord); },
      [&] { return rt.ForceHistSend(nullptr); },
      [&] { return rt.GetHistSendInfo(nullptr, nullptr, nullptr, nullptr); },
      [&] { return rt.DevSaveNV(cord); },
      [&] { return rt.DevClearNV(cord); },
      [&] { return rt.DirtyNV(cord, nullptr, nullptr); },
      [&] { return rt.Ping(); },
  };
  for (size_t i = 0; i < ok.size(); ++i) {
    const StatusResult r = ok[i]();
    EXPECT_TRUE(r.IsOK()) << i;
    EXPECT_STREQ(r.text, "") << i;
  }
  float value = 0;
  // The stub does not override DevGetPreconfig and GetHistData, so those rows check the answer
  // inherited from the base.
  const std::vector<std::function<StatusResult()>> notImplemented = {
      [&] { return rt.SyncDef(*controller, nullptr); },
      [&] { return rt.SetPassword("", "x"); },
      [&] { return rt.Reset(); },
      [&] { return rt.StartRecord(-1, -1, -1, -1); },
      [&] { return rt.SetRecordingRate(10, -1, -1, -1, -1); },
      [&] { return rt.DevGetV(cord, &value); },
      [&] { return rt.DevGetVs({}, nullptr); },
      [&] { return rt.CtrlGetStatus(nullptr); },
      [&] { return rt.DevGetPreconfig(cord, nullptr); },
      [&] { return rt.GetHistData(cord, 0, 1, 60, nullptr, nullptr); },
      [&] { return rt.ClearProgram(); },
  };
  for (size_t i = 0; i < notImplemented.size(); ++i) {
    const StatusResult r = notImplemented[i]();
    EXPECT_EQ(r.code, 101007) << i;
    EXPECT_STREQ(r.text, "Not Implemented Yet") << i;
  }
  EXPECT_EQ(rt.GetLinkState(), 1);
  EXPECT_EQ(rt.GetIdentCode(), -1);
}

} // namespace
