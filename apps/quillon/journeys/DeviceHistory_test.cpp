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
#include "graphics/GrHistItem.h"
#include "nodepages/ControllerDefIdent.h"
#include "resources/quillon/devicepages_ids.h"

#include <QListWidget>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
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

namespace {

class RecordedHistoryJourney : public DeviceHistoryJourney {
protected:
  /// The pixels of the plot where the trend drew its first curve.
  int CurvePixels() {
    DevHistqn *trend = Trend();
    GrHistItem *item = trend ? trend->GetItem() : nullptr;
    if (!item)
      return 0;
    const GrRect plot = item->GetPlot();
    int pixels = 0;
    for (int32_t y = plot.top; y < plot.bottom; ++y)
      for (int32_t x = plot.left; x < plot.right; ++x)
        pixels += item->HitCode(x, y) == TrendCurveCode(0) ? 1 : 0;
    return pixels;
  }
  /// How many seconds the right end of the first curve lies behind the right
  /// end of the plot (1e9 when no curve is drawn).
  double CurveBehind() {
    DevHistqn *trend = Trend();
    GrHistItem *item = trend ? trend->GetItem() : nullptr;
    if (!item)
      return 1e9;
    const GrRect plot = item->GetPlot();
    const HistTimeWindow &window = trend->GetTimeWindow();
    const double span = static_cast<double>(static_cast<int64_t>(window.EndTime()) -
                                            static_cast<int64_t>(window.StartTime())) /
                        kSecond;
    for (int32_t x = plot.right - 1; x >= plot.left; --x)
      for (int32_t y = plot.top; y < plot.bottom; ++y)
        if (item->HitCode(x, y) == TrendCurveCode(0))
          return span * (plot.right - 1 - x) / std::max(1, plot.right - plot.left);
    return 1e9;
  }
  /// Chooses the point in the history tab's list.
  void ChoosePoint(const std::string &name) {
    auto *page = dynamic_cast<Form *>(IODevPageTab(window_->ioDevicePage, kHistoryTab));
    ASSERT_NE(page, nullptr);
    auto *list = qobject_cast<QListWidget *>(harness_.widget(*page, devicepages::kPointList));
    ASSERT_NE(list, nullptr);
    int row = -1;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text().toStdString().find(name) != std::string::npos)
        row = i;
    ASSERT_GE(row, 0) << name << " among the points";
    ASSERT_TRUE(ClickRow(*page, devicepages::kPointList, row));
  }
  /// The rows of the history tab's point list that are selected.
  std::vector<std::string> SelectedPoints() {
    std::vector<std::string> selected;
    auto *page = dynamic_cast<Form *>(IODevPageTab(window_->ioDevicePage, kHistoryTab));
    auto *list = page ? qobject_cast<QListWidget *>(harness_.widget(*page, devicepages::kPointList)) : nullptr;
    for (int i = 0; list && i < list->count(); ++i)
      if (list->item(i)->isSelected())
        selected.push_back(list->item(i)->text().toStdString());
    return selected;
  }
};

TEST_F(RecordedHistoryJourney, RecordingStartedTheChosenPointShowsAndComesBackWithTheProject) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);

  Step("start the program on the site");
  ASSERT_NE(Start(site), nullptr);

  Step("the Harbour controller's page: Start Recording");
  ASSERT_TRUE(ClickNode({"Harbour"})) << TreeText();
  auto *ident = dynamic_cast<Form *>(NodeEditorTab(window_->controllerPage, 0));
  ASSERT_NE(ident, nullptr) << "the controller's identification";
  ASSERT_TRUE(harness_.enabled(*ident, netident::kStartRecording));
  ASSERT_TRUE(harness_.press(*ident, netident::kStartRecording));
  harness_.settle();
  EXPECT_FALSE(harness_.enabled(*ident, netident::kStartRecording));
  EXPECT_TRUE(harness_.enabled(*ident, netident::kStopRecording));

  Step("the boiler's history tab: choose Setpoint; its curve shows");
  OpenHistoryTab({"Harbour", "Sim", "Boiler"});
  if (HasFatalFailure())
    return;
  ChoosePoint("Setpoint");
  if (HasFatalFailure())
    return;
  EXPECT_EQ(SelectedPoints().size(), 1u);
  EXPECT_TRUE(Until([&] { return CurvePixels() > 0; }, std::chrono::seconds(15)))
      << "the recorded Setpoint is drawn";

  Step("Project > Save, Project > Open of the site, the boiler's history tab again");
  ASSERT_TRUE(Menu(kCmdSaveProject));
  ChooseFile(site);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  OpenHistoryTab({"Harbour", "Sim", "Boiler"});
  if (HasFatalFailure())
    return;
  const std::vector<std::string> chosen = SelectedPoints();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_NE(chosen[0].find("Setpoint"), std::string::npos) << chosen[0];

  Step("the recording goes on: the Harbour's page says so and the curve shows");
  EXPECT_TRUE(Until([&] { return CurvePixels() > 0; }, std::chrono::seconds(15)))
      << "the history recorded before and after the reopen is drawn";
  ASSERT_TRUE(ClickNode({"Harbour"})) << TreeText();
  ident = dynamic_cast<Form *>(NodeEditorTab(window_->controllerPage, 0));
  ASSERT_NE(ident, nullptr);
  EXPECT_TRUE(harness_.enabled(*ident, netident::kStopRecording)) << "the recording was saved with the project";
}

} // namespace

namespace {

/// The progress dialog of a controller's definition sent to its run time,
/// its error text and its button.
constexpr int32_t kDefinitionSentDialogId = 258;
constexpr int32_t kDefinitionSentError = 1437;
constexpr int32_t kDefinitionSentClose = 1025;
/// The reboot question's "Skip".
constexpr int32_t kSkipReboot = 1168;

// Journey: the history that the project's opening records goes on after the
// user sends the project to the Harbour controller this program runs and
// skips the recommended reboot. The boiler's history tab keeps filling: its
// curve follows the clock, before the sync and after it.
TEST_F(RecordedHistoryJourney, TheHistoryGoesOnFillingAfterSendProjectToServerWithoutAReboot) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);

  Step("start the program on the site; the boiler's history tab: choose Setpoint; its curve follows the clock");
  ASSERT_NE(Start(site), nullptr);
  OpenHistoryTab({"Harbour", "Sim", "Boiler"});
  if (HasFatalFailure())
    return;
  ChoosePoint("Setpoint");
  if (HasFatalFailure())
    return;
  EXPECT_TRUE(Until([&] { return CurveBehind() < 3; }, std::chrono::seconds(15)))
      << "the recorded Setpoint is drawn up to now: " << CurveBehind() << " s behind";

  Step("the Harbour controller's page: Send Project To Server, Skip the reboot");
  ASSERT_TRUE(ClickNode({"Harbour"})) << TreeText();
  auto *ident = dynamic_cast<Form *>(NodeEditorTab(window_->controllerPage, 0));
  ASSERT_NE(ident, nullptr) << "the controller's identification";
  // The point chosen is a change of the project: No to saving it first.
  AnswerSaveOffer(1051);
  std::string error = "not sent";
  harness_.answer(kDefinitionSentDialogId, [this, &error](Form &f) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (f.isopen() && !harness_.visible(f, kDefinitionSentError) && std::chrono::steady_clock::now() < limit) {
      harness_.settle();
      harness_.tick(1);
      std::this_thread::yield();
    }
    error = harness_.visible(f, kDefinitionSentError) ? harness_.text(f, kDefinitionSentError) : std::string();
    if (f.isopen())
      harness_.press(f, kDefinitionSentClose);
  });
  bool asked = false;
  harness_.answer(kOkRebootDialogId, [this, &asked](Form &f) {
    asked = true;
    harness_.press(f, kSkipReboot);
  });
  ASSERT_TRUE(harness_.press(*ident, netident::kSendProject));
  harness_.settle();
  EXPECT_EQ(error, "") << "the project was sent";
  EXPECT_TRUE(asked) << "a reboot was recommended";
  EXPECT_EQ(harness_.pending(), 0u);

  Step("the boiler's history tab again: Setpoint's curve goes on following the clock");
  OpenHistoryTab({"Harbour", "Sim", "Boiler"});
  if (HasFatalFailure())
    return;
  if (SelectedPoints().empty())
    ChoosePoint("Setpoint");
  if (HasFatalFailure())
    return;
  // Long enough for a recording that stopped at the sync to fall behind.
  Until([] { return false; }, std::chrono::seconds(5));
  EXPECT_TRUE(Until([&] { return CurveBehind() < 3; }, std::chrono::seconds(5)))
      << "records after the sync: the curve ends " << CurveBehind() << " s behind now";
}

} // namespace
