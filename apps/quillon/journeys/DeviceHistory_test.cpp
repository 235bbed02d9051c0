// Journey: the device history tab opened a while after the program started,
// for a device that does not answer and for the site's simulated boiler.
// Its trend shows a trailing window that ends now: the time axis and the
// clock under it run with the clock whether or not the device answers, from
// the moment the tab shows.
#include "JourneyKit_test.h"

#include "base/FileTime.h"
#include "nodepages/NodePages.h"
#include "pageeditor/DevHistqn.h"
#include "pages/HistTimeWindow.h"
#include "forms/CctrlWidget.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int32_t kEditorTabs = 1050;
constexpr int32_t kHistoryTab = 3;
constexpr int32_t kTrend = 1928;
constexpr int64_t kSecond = 10000000;

class DeviceHistoryJourney : public journey::JourneyTest {
protected:
  /// The trend of the device editor's history tab, as it draws itself.
  DevHistqn *Trend() {
    auto *page = dynamic_cast<Form *>(IODevPageTab(window_->ioDevicePage, kHistoryTab));
    auto *widget = page ? dynamic_cast<CctrlWidget *>(harness_.widget(*page, kTrend)) : nullptr;
    return widget ? dynamic_cast<DevHistqn *>(widget->control()) : nullptr;
  }
  /// How far the end of the trend's time axis lies behind the clock, in seconds.
  double Behind() {
    DevHistqn *trend = Trend();
    if (!trend)
      return 1e9;
    return static_cast<double>(static_cast<int64_t>(UtcFileTimeNow()) -
                               static_cast<int64_t>(trend->GetTimeWindow().EndTime())) /
           kSecond;
  }
  void OpenHistoryTab(const std::vector<std::string> &device) {
    ASSERT_TRUE(ClickNode(device)) << TreeText();
    auto *editor = dynamic_cast<Form *>(window_->ioDevicePage);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(ClickTab(*editor, kEditorTabs, kHistoryTab));
    ASSERT_TRUE(Shown(IODevPageTab(window_->ioDevicePage, kHistoryTab)));
    ASSERT_NE(Trend(), nullptr);
  }
};

TEST_F(DeviceHistoryJourney, TheTrendsClockRunsWhenTheTabIsOpenedLater) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);
  {
    // The site with a device the program cannot reach: "IO" (1) on a comm of
    // the network controller "Plant", which this program does not host.
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    const char *error = nullptr;
    ASSERT_TRUE(project->OpenProject(site.c_str(), 0, &error)) << (error ? error : "");
    ControllerDef *plant = project->GetController(project->FindController("Plant"));
    ASSERT_NE(plant, nullptr);
    RefHolder<CommDef> bus = CreateCommDef(kPortSerial, false, "bus");
    bus->InsertDevice(CreateDeviceDef(kModelMarlo6, "IO", 1, 0), -1);
    plant->InsertComm(bus, -1);
    ASSERT_TRUE(project->Save(&error)) << (error ? error : "");
  }

  Step("start the program on the site and wait a few seconds");
  ASSERT_NE(Start(site), nullptr);
  Until([] { return false; }, std::chrono::milliseconds(3500));

  Step("the history tab of a device that does not answer: the axis ends now and runs on");
  OpenHistoryTab({"Plant", "bus", "IO"});
  if (HasFatalFailure())
    return;
  harness_.tick(2);
  EXPECT_LT(Behind(), 1.5) << "the axis ends at the program's start";
  Until([] { return false; }, std::chrono::milliseconds(2500));
  EXPECT_LT(Behind(), 1.5) << "the axis stands still";

  Step("the boiler's history tab: its time axis ends now and runs on");
  OpenHistoryTab({"Harbour", "Sim", "Boiler"});
  if (HasFatalFailure())
    return;
  harness_.tick(2);
  EXPECT_LT(Behind(), 1.5);
  Until([] { return false; }, std::chrono::milliseconds(2500));
  EXPECT_LT(Behind(), 1.5) << "the axis stands still";
}

} // namespace
