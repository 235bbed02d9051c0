#include "webviewer/VSRT.h"

#include "VSFixtures_test.h"
#include "base/NameList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using vstest::Point;
using vstest::RunTimeLog;
using vstest::VSTestProject;

std::vector<QNPointDef> Points(const char *prefix, int count) {
  std::vector<QNPointDef> points;
  for (int i = 0; i < count; ++i)
    points.push_back(Point((std::string(prefix) + std::to_string(i)).c_str()));
  return points;
}

TEST(VSRT, ValuesAreReadTenPointsPerCall) {
  VSTestProject project({"Plant"});
  for (int i = 0; i < 25; ++i)
    project.log.SetValue("Plant.COM1.1.P" + std::to_string(i), 100.0f + i);
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  VSRT *reader = readers->GetVSRT("Plant", nullptr);
  ASSERT_TRUE(reader);

  std::vector<float> values(25, -5.0f);
  VSStatus status;
  ASSERT_TRUE(reader->ReadValues(status, Points("Plant.COM1.1.P", 25), values.data()).ok) << status.text;
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(values[static_cast<size_t>(i)], 100.0f + i) << i;
  const auto calls = project.log.Calls("DevGetVs");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].cords.size(), 10u);
  EXPECT_EQ(calls[1].cords.size(), 10u);
  EXPECT_EQ(calls[2].cords.size(), 5u);
  EXPECT_STREQ(calls[1].cords[0].GetBlockName(), "P10");
  EXPECT_STREQ(calls[2].cords[4].GetBlockName(), "P24");
}

TEST(VSRT, AFailingBatchEndsTheReadWithItsTextAndKeepsTheEarlierValues) {
  VSTestProject project({"Plant"});
  for (int i = 0; i < 25; ++i)
    project.log.SetValue("Plant.COM1.1.P" + std::to_string(i), 100.0f + i);
  project.log.Fail("Plant", "DevGetVs", 2, "Device(1) not found");
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  std::vector<float> values(25, -5.0f);
  VSStatus status;
  readers->GetVSRT("Plant", nullptr)->ReadValues(status, Points("Plant.COM1.1.P", 25), values.data());
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.text, "Device(1) not found");
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(values[static_cast<size_t>(i)], 100.0f + i);
  for (int i = 20; i < 25; ++i)
    EXPECT_EQ(values[static_cast<size_t>(i)], -5.0f) << "no call after the failing one";
  EXPECT_EQ(project.log.Calls("DevGetVs").size(), 2u);
}

TEST(VSRT, PointAndDeviceAddresses) {
  const Cord point = VSPointCord(Point("Plant.COM2.12.Setpoint"));
  EXPECT_EQ(point.GetLevel(), 4);
  EXPECT_STREQ(point.GetControllerName(), "Plant");
  EXPECT_STREQ(point.GetCommName(), "COM2");
  EXPECT_EQ(point.GetDevAddr(), 12);
  EXPECT_STREQ(point.GetBlockName(), "Setpoint");
  EXPECT_EQ(point.GetBlockIndex(), -1);
  EXPECT_EQ(point.DeviceStamps().Second(), -1);
  EXPECT_EQ(point.DeviceStamps().First(), 0);

  const Cord device = VSDeviceCord(Point("Plant.COM2.12.Setpoint"));
  EXPECT_EQ(device.GetLevel(), 3);
  EXPECT_STREQ(device.GetControllerName(), "Plant");
  EXPECT_STREQ(device.GetCommName(), "COM2");
  EXPECT_EQ(device.GetDevAddr(), 12);
  EXPECT_STREQ(device.GetBlockName(), "");
  EXPECT_EQ(device.DeviceStamps().Second(), 0);
}

TEST(VSRT, WritesPassTheRunTimesAnswer) {
  VSTestProject project({"Plant"});
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  VSRT *reader = readers->GetVSRT("Plant", nullptr);
  VSStatus status;
  EXPECT_TRUE(reader->SetValue(status, Point("Plant.COM1.3.Setpoint"), 21.5f).ok);
  project.log.Fail("Plant", "DevSetV", 2, "Device(3) not found: %s %d");
  EXPECT_FALSE(reader->SetValue(status, Point("Plant.COM1.3.Setpoint"), 22.0f).ok);
  EXPECT_EQ(status.text, "Device(3) not found: %s %d");
  const auto calls = project.log.Calls("DevSetV");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].value, 21.5f);
  EXPECT_EQ(vstest::CordKey(calls[0].cords[0]), "Plant.COM1.3.Setpoint");
  EXPECT_EQ(calls[0].cords[0].GetLevel(), 4);
  EXPECT_EQ(calls[0].cords[0].DeviceStamps().Second(), -1);
}

TEST(VSRT, HistoryIntervalForTheSampleCount) {
  constexpr int64_t kSecond = 10000000, kT = 133500000000000000;
  struct Case {
    const char *what;
    int64_t start, end;
    int32_t samples;
    int32_t interval;
  };
  const Case cases[] = {
      {"no count over one hour: 3849 / 250", kT, kT + 3600 * kSecond, 0, 15},
      {"100 s at 250 samples", kT, kT + 100 * kSecond, 250, 1},
      {"end before start", kT, kT - 3600 * kSecond, 250, 1},
      {"a negative count counts as 250", kT, kT + 3600 * kSecond, -3, 15},
      {"one day at 1440 samples", kT, kT + 86400 * kSecond, 1440, 60},
      {"rounded up", kT, kT + 61 * kSecond, 60, 2},
      {"parts of a second are dropped", kT, kT + 60 * kSecond + kSecond - 1, 60, 1},
      {"a span beyond the range", INT64_MIN, INT64_MAX, 1, INT32_MAX},
      {"a span below the range", INT64_MAX, INT64_MIN, 1, 1},
  };
  VSTestProject project({"Plant"});
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  VSRT *reader = readers->GetVSRT("Plant", nullptr);
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  names->Add("Tint");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VSHistInterval(c.start, c.end, c.samples), c.interval);
    project.log.ClearCalls();
    Blob *history = nullptr;
    VSStatus status;
    ASSERT_TRUE(reader->GetHist(status, Point("Plant.COM1.7.Tint"), names.get(), c.start, c.end, c.samples, &history)
                    .ok);
    delete history;
    const auto calls = project.log.Calls("GetHistData");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].dt, c.interval);
    EXPECT_EQ(calls[0].from, c.start);
    EXPECT_EQ(calls[0].to, c.end);
    EXPECT_EQ(calls[0].cords[0].GetLevel(), 3);
    EXPECT_EQ(vstest::CordKey(calls[0].cords[0]), "Plant.COM1.7");
    EXPECT_EQ(calls[0].names, std::vector<std::string>{"Tint"});
  }
}

TEST(VSRT, ARunTimeWithoutHistoryFailsCleanly) {
  std::unique_ptr<ControllerRT> runTime(CreateControllerRTDummy());
  std::unique_ptr<VSRT> reader(CreateVSRT(runTime.get()));
  Blob *history = nullptr;
  VSStatus status;
  reader->GetHist(status, Point("Plant.COM1.7.Tint"), nullptr, 0, 0, 0, &history);
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.text, "Not Implemented Yet");
  EXPECT_EQ(history, nullptr);
}

TEST(VSRTmgr, OneReaderPerControllerNameWhileTheProjectHoldsItsRunTime) {
  VSTestProject project({"Plant", "plant"});
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  const char *error = nullptr;
  VSRT *plant = readers->GetVSRT("Plant", &error);
  ASSERT_TRUE(plant);
  EXPECT_EQ(readers->GetVSRT("Plant", &error), plant);
  VSRT *lower = readers->GetVSRT("plant", &error);
  ASSERT_TRUE(lower);
  EXPECT_NE(lower, plant);

  // Each reader talks to its own controller's run time.
  VSStatus status;
  float value = 0;
  lower->ReadValues(status, {Point("plant.C.1.X")}, &value);
  ASSERT_EQ(project.log.Calls("DevGetVs").size(), 1u);
  EXPECT_EQ(project.log.Calls("DevGetVs")[0].controller, "plant");

  // An unknown name is not cached: once the project has it, it is found.
  EXPECT_EQ(readers->GetVSRT("Boiler", &error), nullptr);
  EXPECT_STREQ(error, "Controller name not found");
  theProjectMgr->AddController(CreateControllerDef(kControllerHosted, false, "Boiler"));
  EXPECT_TRUE(readers->GetVSRT("Boiler", &error));
}

TEST(VSRTmgr, AReaderNeverOutlivesItsRunTime) {
  VSTestProject project({"Plant", "Boiler"});
  std::unique_ptr<VSRTmgr> readers(CreateLocalVSRTMgr());
  VSRT *boiler = readers->GetVSRT("Boiler", nullptr);
  ASSERT_TRUE(boiler);

  // The controller goes: its reader goes with it.
  theProjectMgr->DeleteController(theProjectMgr->FindController("Boiler"));
  const char *error = nullptr;
  EXPECT_EQ(readers->GetVSRT("Boiler", &error), nullptr);
  EXPECT_STREQ(error, "Controller name not found");

  // Another project is opened: the same name reads the new run time.
  ASSERT_TRUE(readers->GetVSRT("Plant", nullptr));
  theProjectMgr.reset(CreateProjectMgr());
  theProjectMgr->AddController(CreateControllerDef(kControllerHosted, false, "Plant"));
  VSRT *plant = readers->GetVSRT("Plant", nullptr);
  ASSERT_TRUE(plant);
  VSStatus status;
  EXPECT_TRUE(plant->SetValue(status, Point("Plant.COM1.1.X"), 1.0f).ok);
  EXPECT_EQ(project.log.Calls("DevSetV").size(), 1u);

  // No project open at all.
  theProjectMgr.reset();
  EXPECT_EQ(readers->GetVSRT("Plant", &error), nullptr);
  EXPECT_STREQ(error, "Controller name not found");
}

} // namespace
