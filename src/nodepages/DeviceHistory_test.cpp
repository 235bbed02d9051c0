// The device history page over a scripted trend-parameter manager, a
// stand-in trend control and the harness clock: the point list and the
// stored selection, when history is asked for and handed to the trend, and
// the collapsible point panel; then the real trend control, whose buttons
// are pressed and touched through the window system.
#include "nodepages/NodePages.h"

#include "base/ProgramFolders.h"
#include "base/RefHolder.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/ControlWidgets.h"
#include "forms/Formintl.h"
#include "graphics/GrHistItem.h"
#include "graphics/GrTrendButtons.h"
#include "history/HistParmMgr.h"
#include "nodepages/NodePageFixtures_test.h"
#include "nodepagescore/DevicePageRecords.h"
#include "pageeditor/DevHistqn.h"
#include "platform/ResourceSet.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/COMMPortDef.h"
#include "project/RTResultCodes.h"
#include "history/HistDeviceCord.h"
#include "base/Blob.h"
#include "history/HistDataBlob.h"
#include "runtime/HistRecorder.h"
#include "runtime/RTClock.h"
#include "runtime/RunTimeFactories.h"
#include "shell/ProjectTree_test.h"
#include "shell/UploadFixtures_test.h"
#include "shellcore/OemConfig.h"
#include "simulator/SimFixtures_test.h"
#include "simulator/SimHostedFixtures_test.h"
#include "simulator/SimNVFile.h"
#include "simulator/SimulatorFactories.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointingDevice>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace devicehistory {

using projecttree::CordOf;

enum : int32_t {
  kPointList = 1027,
  kCaption = 1023,
  kCollapse = 1052,
  kPanel = 1053,
  kTrendFrame = 1054,
  kStrip = 1055,
  kExpand = 1058,
  kTrend = 1928,
};

constexpr FILETIME kSecond = 10000000;
constexpr FILETIME kStart = 133540000000000000; // 2024-03-07 around noon UTC

using Names = std::vector<std::string>;

/// The trend control as the page sees it: writes down what it is told.
class FakeTrend : public Cctrl, public DevHistqn {
public:
  explicit FakeTrend(CctrlWidget *window) : Cctrl(window) {}

  FormControl *getcontrol(FormControlParent *parent) override {
    owner = dynamic_cast<DevHistqnParent *>(parent);
    return this;
  }
  void SetTimeWindow(HistTimeWindow w) override {
    window = w;
    log.push_back("Window");
  }
  void SetTrendParms(std::vector<HistqnParm *> parameters) override {
    parms = parameters;
    std::string line = "Parms";
    for (HistqnParm *p : parameters)
      line += std::string(" ") + p->Name();
    log.push_back(line);
  }
  void RefreshCurves() override { log.push_back("Refresh"); }
  void Update() override { ++updates; }
  void UpdateNow() override { ++updates; }
  uint32_t Pending() const override { return 0; }
  GrHistItem *GetItem() const override { return nullptr; }
  SizedDrawingTools *GetTools() const override { return nullptr; }
  const HistTimeWindow &GetTimeWindow() const override { return window; }
  bool Dragging() const override { return false; }
  bool Capturing() const override { return false; }

  DevHistqnParent *owner = nullptr;
  std::vector<HistqnParm *> parms;
  HistTimeWindow window;
  std::vector<std::string> log;
  int updates = 0;
};

class FakeTrendFactory : public CctrlFactory {
public:
  /// While set, the control is left to the next factory (the real one).
  static inline bool real = false;
  Cctrl *create(int32_t id, CctrlWidget *window, intptr_t) override {
    return id == kTrend && !real ? new FakeTrend(window) : nullptr;
  }
};

/// A parameter named after its block.
class NamedParm : public HistqnParm {
public:
  NamedParm(const Cord &point, int32_t index) : point_(point), index_(index) {}
  void GetCord(Cord &out) const override { out = point_; }
  const char *Name() const override { return point_.GetBlockName(); }
  int32_t Index() const override { return index_; }
  HistqnScale *Scale() const override { return nullptr; }
  ParmHistData *GetData(HistTime, HistTime, int32_t) const override { return nullptr; }

private:
  Cord point_;
  int32_t index_;
};

/// The manager as the page uses it: one parameter per point in the order
/// given; requests are written down and taken unless told otherwise.
class ScriptedParms : public HistParmMgr {
public:
  explicit ScriptedParms(const std::vector<Cord> &points) {
    for (const Cord &point : points)
      parms.push_back(std::make_unique<NamedParm>(point, static_cast<int32_t>(parms.size())));
  }
  ParmNamelist *AllParms() override {
    std::vector<HistqnParm *> all;
    for (auto &p : parms)
      all.push_back(p.get());
    return new ParmNamelist(all);
  }
  ParmNamelist *SelectedParms() override { return new ParmNamelist(selection); }
  void ClearSelection() override { selection.clear(); }
  void SelectAll() override {}
  void SelectParm(int32_t index) override {
    if (index >= 0 && index < static_cast<int32_t>(parms.size()))
      selection.push_back(parms[static_cast<size_t>(index)].get());
  }
  std::vector<HistqnParm *> &GetSelection(std::vector<HistqnParm *> &out) override {
    out = selection;
    return out;
  }
  bool RequestScan(HistTime start, HistTime end, std::atomic<bool> *flag) override {
    requests.push_back({static_cast<FILETIME>(start.Ticks()), static_cast<FILETIME>(end.Ticks())});
    if (!takes)
      return false;
    ready = flag;
    return true;
  }
  void Poll() override { ++polls; }

  std::vector<std::unique_ptr<NamedParm>> parms;
  std::vector<HistqnParm *> selection;
  std::vector<std::pair<FILETIME, FILETIME>> requests;
  std::atomic<bool> *ready = nullptr;
  bool takes = true;
  int polls = 0;
};

class HistoryRT : public uploads::ScriptedUploadRT {
public:
  int32_t linkState = 1;
  /// The second device stamp of the last status asked.
  int64_t statusStamp = 0;
  int32_t GetLinkState() override { return linkState; }
  StatusResult DevGetStatus(const Cord &device, bool *scanning) override {
    statusStamp = device.DeviceStamps().Second();
    return ScriptedUploadRT::DevGetStatus(device, scanning);
  }
  /// Asked on the parameter history's reader thread; no records.
  StatusResult GetHistData(const Cord &device, FILETIME, FILETIME, int32_t, NameList *, Blob **) override {
    return Answer("GetHistData", device);
  }
};

class DeviceHistoryTest : public nodepages::NodePageTest {
protected:
  DeviceHistoryTest() {
    static FakeTrendFactory factory;
    static bool registered = false;
    if (!registered)
      RegisterCctrlFactory(&factory, kTrend);
    registered = true;
    RestoreOemDefaults();
    std::string detail;
    EXPECT_TRUE(ReadOemConfig(detail, ProgramResources())) << detail;
    ControllerRTFactories factories;
    factories.ControllerRTRemoteDirectFactory = [](const char *, int32_t, const char *) -> ControllerRT * {
      return new HistoryRT;
    };
    SetControllerRTFactories(factories);
    IODEVHistorySources sources;
    sources.makeParms = [this](const std::vector<Cord> &points) {
      auto *made = new ScriptedParms(points);
      managers.push_back(made);
      return made;
    };
    sources.now = [this] { return now; };
    SetIODEVHistorySources(sources);
    project = std::make_unique<projecttree::ScopedProject>();
    projecttree::AddPlant(**project);
    for (const char *name : {"Supply", "Return", "Fan"})
      Device("radio", 10).AddBlock(RefHolder<FncBlkDef>(CreateFncBlkDef(kBlkAV, name, 0)));
    Device("bus", 5).AddBlock(RefHolder<FncBlkDef>(CreateFncBlkDef(kBlkAV, "Damper", 0)));
    page.reset(CreateIODEVHistory(*host));
    form = dynamic_cast<Form *>(page.get());
    trend = dynamic_cast<FakeTrend *>(dynamic_cast<CctrlWidget *>(harness.widget(*form, kTrend))->control());
  }
  void TearDown() override {
    page.reset();
    harness.settle();
    project.reset();
    SetIODEVHistorySources({});
    SetControllerRTFactories(ControllerRTFactories());
    RestoreOemDefaults();
    NodePageTest::TearDown();
  }

  DeviceDef &Device(const char *comm, int32_t address) {
    return *theProjectMgr->GetDeviceByCord(CordOf("Plant", comm, address));
  }
  HistoryRT &RT() { return *dynamic_cast<HistoryRT *>(theProjectMgr->GetControllerRT(CordOf("Plant"))); }
  ScriptedParms &Manager() { return *managers.back(); }
  void Show(const Cord &cord) {
    page->setdefcord(cord);
    page->place(0, 0, 760, 560);
  }
  FormListBox *List() { return dynamic_cast<FormListBox *>(harness.widget(*form, kPointList)); }
  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    for (int r = 0; List() && r < List()->count(); ++r)
      if (List()->item(r)->isSelected())
        rows.push_back(r);
    return rows;
  }
  Names Entries() {
    Names names;
    for (int r = 0; List() && r < List()->count(); ++r)
      names.push_back(List()->item(r)->text().toStdString());
    return names;
  }
  /// The names of the device's blocks, in the device's order.
  Names BlockNames(DeviceDef &device) {
    Names names;
    for (int32_t i = 0; i < device.BlockCount(63); ++i) {
      Cord cord;
      device.GetBlockCord(cord, i);
      names.push_back(cord.GetBlockName());
    }
    return names;
  }
  int Row(const char *name) {
    const Names names = Entries();
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
  }
  Names SelectedNames() {
    Names names;
    for (HistqnParm *p : Manager().selection)
      names.push_back(p->Name());
    return names;
  }
  Names Stored(DeviceDef &device) {
    int32_t length = 0;
    const uint8_t *bytes = device.GetAuxValue(kHistSelectionName, length);
    return bytes ? ReadHistSelection(bytes, length) : Names{"(none)"};
  }
  void Store(DeviceDef &device, const Names &names) {
    std::unique_ptr<MutableNameList> list(CreateMutableNameList());
    for (const std::string &n : names)
      list->Add(n.c_str());
    const std::vector<uint8_t> value = HistSelectionValue(*list);
    device.SetAuxValue(kHistSelectionName, value.data(), static_cast<int32_t>(value.size()), 0);
  }
  /// Saves the project to a scratch file, which leaves it unchanged.
  void SaveProject(const std::string &path) {
    const char *error = nullptr;
    ASSERT_TRUE(theProjectMgr->SaveAs(path.c_str(), &error)) << (error ? error : "");
    ASSERT_FALSE(theProjectMgr->IsChanged());
  }

  FILETIME now = kStart;
  std::vector<ScriptedParms *> managers;
  uploads::RecordingMainService main;
  std::unique_ptr<projecttree::ScopedProject> project;
  std::unique_ptr<QNDevPage> page;
  Form *form = nullptr;
  FakeTrend *trend = nullptr;
};

// ---- the point list and the stored selection ----

TEST_F(DeviceHistoryTest, SelectedRowsAreStoredAtOnceAndComeBackWithTheDevice) {
  ASSERT_NE(trend, nullptr);
  EXPECT_EQ(trend->owner, dynamic_cast<DevHistqnParent *>(page.get()));
  Show(CordOf("Plant", "radio", 10));
  EXPECT_EQ(Entries(), BlockNames(Device("radio", 10)));
  const int supply = Row("Supply"), fan = Row("Fan");
  ASSERT_LT(supply, fan) << "blocks in the device's order";
  ASSERT_LT(fan, static_cast<int>(Entries().size()));
  EXPECT_EQ(Stored(Device("radio", 10)), Names{"(none)"});
  EXPECT_TRUE(harness.enabled(*form, kPointList));

  const std::string path = DataFolder() + "HistorySelection.prj";
  SaveProject(path);
  ASSERT_TRUE(harness.choose(*form, kPointList, supply));
  ASSERT_TRUE(harness.choose(*form, kPointList, fan, Qt::ControlModifier));
  EXPECT_EQ(Stored(Device("radio", 10)), (Names{"Supply", "Fan"}));
  EXPECT_EQ(SelectedNames(), (Names{"Supply", "Fan"}));
  EXPECT_EQ(trend->log.back(), "Parms Supply Fan");
  EXPECT_TRUE(theProjectMgr->IsChanged());
  // The same rows again store nothing new.
  SaveProject(path);
  SelectListValue same(std::vector<int32_t>{supply, fan});
  form->newvalue(kPointList, &same, 2);
  EXPECT_FALSE(theProjectMgr->IsChanged());
  EXPECT_TRUE(FormHarness::render(*form, ReviewPath("device_history")));

  // Another device and back: the rows come back from the definition, in a
  // new manager.
  page->setdefcord(CordOf("Plant", "bus", 5));
  EXPECT_EQ(Entries(), BlockNames(Device("bus", 5)));
  EXPECT_EQ(SelectedRows(), std::vector<int>{});
  page->setdefcord(CordOf("Plant", "radio", 10));
  EXPECT_EQ(SelectedRows(), (std::vector<int>{supply, fan}));
  EXPECT_EQ(SelectedNames(), (Names{"Supply", "Fan"}));
  EXPECT_EQ(trend->log.back(), "Parms Supply Fan");

  // Saved and opened again, the project keeps the selection.
  SaveProject(path);
  page->setdefcord(Cord());
  {
    RefHolder<ProjectMgr> reopened(CreateProjectMgr());
    const char *error = nullptr;
    ASSERT_TRUE(reopened->OpenProject(path.c_str(), 0, &error)) << (error ? error : "");
    theProjectMgr = reopened;
  }
  std::remove(path.c_str());
  page->setdefcord(CordOf("Plant", "radio", 10));
  EXPECT_EQ(SelectedRows(), (std::vector<int>{supply, fan}));
  EXPECT_EQ(Stored(Device("radio", 10)), (Names{"Supply", "Fan"}));
}

TEST_F(DeviceHistoryTest, StoredNamesThatAreNoLongerPointsAndBadRecordsAreLeftOut) {
  Store(Device("radio", 10), {"Gone", "Fan", "Supply"});
  Show(CordOf("Plant", "radio", 10));
  EXPECT_EQ(SelectedNames(), (Names{"Fan", "Supply"})) << "in stored order";
  EXPECT_EQ(SelectedRows(), (std::vector<int>{Row("Supply"), Row("Fan")}));

  const uint8_t bad[] = {0xD7, 0x07, 0, 0, 101, 0, 0, 0, 0x40, 0, 0, 0, 1, 2};
  Device("radio", 10).SetAuxValue(kHistSelectionName, bad, sizeof bad, 0);
  page->show();
  EXPECT_EQ(SelectedNames(), Names{});
  EXPECT_EQ(SelectedRows(), std::vector<int>{});

  // A linked copy shows its source's selection in a locked list.
  Store(Device("bus", 5), {"Damper"});
  page->setdefcord(CordOf("Plant", "bus", 6));
  EXPECT_EQ(Entries(), BlockNames(Device("bus", 5)));
  EXPECT_EQ(SelectedRows(), std::vector<int>{Row("Damper")});
  EXPECT_FALSE(harness.enabled(*form, kPointList));
  page->setdefcord(CordOf("Plant", "bus", 5));
  EXPECT_TRUE(harness.enabled(*form, kPointList));

  // A controller's node shows its own device: the first of its first comm.
  page->setdefcord(CordOf("Plant"));
  EXPECT_EQ(Entries(), BlockNames(Device("bus", 5)));
  ASSERT_FALSE(Manager().parms.empty());
  Cord point;
  Manager().parms[0]->GetCord(point);
  EXPECT_EQ(point.GetDevAddr(), 5);
}

// ---- asking for history ----

TEST_F(DeviceHistoryTest, HistoryIsAskedOnlyWhileShownAndOnLine) {
  page->setdefcord(CordOf("Plant", "radio", 10));
  harness.tick(5);
  EXPECT_TRUE(managers.empty()) << "hidden, the page builds nothing";
  RT().linkState = 0;
  page->place(0, 0, 760, 560);
  harness.tick(5);
  EXPECT_TRUE(Manager().requests.empty()) << "the run time is not linked";
  RT().linkState = 1;
  RT().script["DevGetStatus"] = [](int) { return StatusResult(kRTDeviceError, "no reply"); };
  page->show();
  harness.tick(5);
  EXPECT_TRUE(Manager().requests.empty()) << "the device did not answer";
  RT().script.erase("DevGetStatus");
  page->show();
  harness.tick(1);
  ASSERT_EQ(Manager().requests.size(), 1u);
  page->hide();
  now += 600 * kSecond;
  harness.tick(5);
  EXPECT_EQ(Manager().requests.size(), 1u);
}

// The run time records a device under its address whatever the state of its
// definition, so the page asks for the device by address (any stamp): a
// device it has is asked for its history also when out of step; one it
// does not have (on a device comm that is "not synced" by address alone) or
// that does not answer is not.
TEST_F(DeviceHistoryTest, ADeviceTheRunTimeHasIsAskedWhateverTheStateOfItsDefinition) {
  const struct {
    int32_t code;
    bool asked;
  } answers[] = {
      {kRTNotInSync, true},      {kRTDeviceOutOfSync, true}, {kRTNoDevice, false},
      {kRTCommNotInSync, false}, {kRTDeviceNotInSync, false}, {kRTDeviceError, false},
  };
  for (const auto &a : answers) {
    RT().script["DevGetStatus"] = [&a](int) { return StatusResult(a.code, "answer"); };
    Show(CordOf("Plant", "radio", 10));
    harness.tick(2);
    EXPECT_EQ(Manager().requests.size(), a.asked ? 1u : 0u) << a.code;
    EXPECT_EQ(RT().statusStamp, -1) << a.code;
  }
}

// The trend's time axis and clock run whether or not the device answers: a
// page shown long after it was made ends its window now, and keeps up.
TEST_F(DeviceHistoryTest, ATrailingWindowFollowsTheClockAlsoForADeviceThatDoesNotAnswer) {
  for (const bool linked : {false, true}) {
    RT().linkState = linked ? 1 : 0;
    RT().script["DevGetStatus"] = [](int) { return StatusResult(kRTDeviceError, "no reply"); };
    now += 600 * kSecond;
    Show(CordOf("Plant", "radio", 10));
    harness.tick(1);
    EXPECT_EQ(trend->window.EndTime(), now) << linked;
    now += 5 * kSecond;
    harness.tick(1);
    EXPECT_EQ(trend->window.EndTime(), now) << linked;
    now += kSecond / 2;
    harness.tick(1);
    EXPECT_EQ(trend->window.EndTime(), now - kSecond / 2) << "in steps of more than a second";
    EXPECT_TRUE(Manager().requests.empty()) << "nothing is asked of a device that does not answer";
    // Hidden, it stands; shown again, it ends now.
    page->hide();
    now += 60 * kSecond;
    harness.tick(1);
    EXPECT_EQ(trend->window.EndTime(), now - 60 * kSecond - kSecond / 2);
  }
}

TEST_F(DeviceHistoryTest, ATrailingWindowFollowsTheClockAndArrivedDataIsHandedOverOnce) {
  Show(CordOf("Plant", "radio", 10));
  ASSERT_TRUE(harness.choose(*form, kPointList, 1));
  trend->log.clear();
  // The first step asks for the window as it stands (the last minute).
  harness.tick(1);
  ASSERT_EQ(Manager().requests.size(), 1u);
  EXPECT_EQ(Manager().requests[0], std::make_pair(kStart - 60 * kSecond, kStart));
  ASSERT_NE(Manager().ready, nullptr);
  harness.tick(10);
  EXPECT_EQ(Manager().requests.size(), 1u) << "nothing more while the data is on its way";
  EXPECT_EQ(trend->log, Names{});
  Manager().ready->store(true);
  const int updates = trend->updates;
  harness.tick(1);
  EXPECT_EQ(trend->log, Names{"Refresh"});
  EXPECT_EQ(trend->updates, updates + 1);
  harness.tick(5);
  EXPECT_EQ(trend->log, Names{"Refresh"}) << "once";
  EXPECT_EQ(Manager().requests.size(), 1u);

  // The window follows now once now is more than a second past its end.
  now += kSecond;
  harness.tick(1);
  EXPECT_EQ(trend->window.EndTime(), kStart);
  now += kSecond / 2;
  harness.tick(1);
  EXPECT_EQ(trend->window.EndTime(), kStart + 3 * kSecond / 2);
  // The next step asks for the minute up to now.
  harness.tick(1);
  ASSERT_EQ(Manager().requests.size(), 2u);
  EXPECT_EQ(Manager().requests[1].second, kStart + 3 * kSecond / 2);

  // An hour's window moves on without asking until its end is 37 s on.
  Manager().ready->store(true);
  harness.tick(1);
  HistTimeWindow hour(HistTimeWindow::kModeEnding, now, 3600);
  trend->owner->TimeWindowChanged(&hour);
  harness.tick(1);
  ASSERT_EQ(Manager().requests.size(), 3u) << "a new span";
  EXPECT_EQ(Manager().requests[2], std::make_pair(now - 3600 * kSecond, now));
  Manager().ready->store(true);
  harness.tick(1);
  const FILETIME asked = now;
  for (int s = 0; s < 36; s += 2) {
    now += 2 * kSecond;
    harness.tick(2);
  }
  EXPECT_EQ(Manager().requests.size(), 3u) << "36 s on";
  now += 2 * kSecond;
  harness.tick(2);
  ASSERT_EQ(Manager().requests.size(), 4u);
  EXPECT_EQ(Manager().requests[3].second, asked + 38 * kSecond);
}

TEST_F(DeviceHistoryTest, ACentredWindowAsksOnlyUpToNow) {
  Show(CordOf("Plant", "radio", 10));
  harness.tick(1);
  Manager().ready->store(true);
  harness.tick(1);
  // A centred hour around now ends half an hour in the future.
  HistTimeWindow centred(HistTimeWindow::kModeCentred, now, 3600);
  trend->owner->TimeWindowChanged(&centred);
  harness.tick(1);
  ASSERT_EQ(Manager().requests.size(), 2u);
  EXPECT_EQ(Manager().requests[1], std::make_pair(now - 1800 * kSecond, now));
  // It does not follow the clock, and asks again only when the end up to
  // now has moved on by more than 1 % of the span.
  trend->log.clear();
  Manager().ready->store(true);
  now += 10 * kSecond;
  harness.tick(3);
  EXPECT_EQ(trend->log, Names{"Refresh"});
  EXPECT_EQ(Manager().requests.size(), 2u) << "1810 s against 1800 s";
  now += 9 * kSecond;
  harness.tick(1);
  ASSERT_EQ(Manager().requests.size(), 3u);
  EXPECT_EQ(Manager().requests[2].second, now);
}

TEST_F(DeviceHistoryTest, ARefusedRequestIsAskedAgainAndAReloadNeverWaitsForAnOldOne) {
  Show(CordOf("Plant", "radio", 10));
  Manager().takes = false;
  harness.tick(1);
  harness.tick(1);
  EXPECT_EQ(Manager().requests.size(), 2u) << "not left pending";
  Manager().takes = true;
  harness.tick(1);
  EXPECT_EQ(Manager().requests.size(), 3u);
  ScriptedParms *first = &Manager();
  // Rebinding while the request is out: a new manager, asked afresh.
  page->setdefcord(CordOf("Plant", "radio", 10));
  ASSERT_NE(&Manager(), first);
  harness.tick(1);
  EXPECT_EQ(Manager().requests.size(), 1u);
  EXPECT_GT(Manager().polls, 0);
}

TEST_F(DeviceHistoryTest, TheRealManagersReaderHandsItsDataOverThroughTheFlag) {
  // The page's own manager: the parameters of the device's blocks, history
  // read on the manager's thread from the controller's run time.
  SetIODEVHistorySources({});
  page.reset(CreateIODEVHistory(*host));
  form = dynamic_cast<Form *>(page.get());
  trend = dynamic_cast<FakeTrend *>(dynamic_cast<CctrlWidget *>(harness.widget(*form, kTrend))->control());
  Show(CordOf("Plant", "radio", 10));
  ASSERT_GT(List()->count(), 3);
  ASSERT_TRUE(harness.choose(*form, kPointList, Row("Supply")));
  EXPECT_EQ(trend->log.back(), "Parms Supply");
  trend->log.clear();
  auto refreshed = [&] { return std::count(trend->log.begin(), trend->log.end(), "Refresh"); };
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (refreshed() == 0 && std::chrono::steady_clock::now() < limit) {
    harness.tick(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(refreshed(), 1);
  const std::vector<std::string> calls = RT().Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GetHistData 10"), calls.end());
  // Bound again while its reader may still run, and gone with the page.
  page->setdefcord(CordOf("Plant", "radio", 10));
  harness.tick(3);
  page.reset();
}

// ---- the point panel ----

TEST_F(DeviceHistoryTest, CollapsingThePanelWidensTheTrendByThePanelsWidth) {
  Show(CordOf("Plant", "radio", 10));
  const int32_t d = form->width(kPanel) - form->width(kStrip);
  ASSERT_GT(d, 0);
  const int32_t frameLeft = form->left(kTrendFrame), frameWidth = form->width(kTrendFrame);
  const int32_t trendLeft = form->left(kTrend), trendWidth = form->width(kTrend), trendTop = form->top(kTrend);
  ASSERT_TRUE(harness.press(*form, kCollapse));
  for (int32_t id : {kPanel, kPointList, kCaption, kCollapse})
    EXPECT_FALSE(harness.visible(*form, id)) << id;
  for (int32_t id : {kStrip, kExpand})
    EXPECT_TRUE(harness.visible(*form, id)) << id;
  EXPECT_EQ(form->left(kTrendFrame), frameLeft - d);
  EXPECT_EQ(form->width(kTrendFrame), frameWidth + d);
  EXPECT_EQ(form->left(kTrend), trendLeft - d);
  EXPECT_EQ(form->width(kTrend), trendWidth + d);
  EXPECT_EQ(form->top(kTrend), trendTop);
  EXPECT_TRUE(FormHarness::render(*form, ReviewPath("device_history_collapsed")));
  ASSERT_TRUE(harness.press(*form, kExpand));
  EXPECT_TRUE(harness.visible(*form, kPointList));
  EXPECT_FALSE(harness.visible(*form, kExpand));
  EXPECT_EQ(form->left(kTrend), trendLeft);
  EXPECT_EQ(form->width(kTrend), trendWidth);
}

// ---- the real trend on the page, pressed through the window system ----

/// The History tab with the real trend control, a point selected and the
/// trailing window following the clock.
class TrendPressTest : public DeviceHistoryTest {
protected:
  TrendPressTest() {
    FakeTrendFactory::real = true;
    RegisterDevHistqnFactory(kTrend);
  }
  void TearDown() override {
    page.reset();
    FakeTrendFactory::real = false;
    DeviceHistoryTest::TearDown();
  }

  /// A page made afresh, its trend live after a step of the clock; the
  /// pointer has not been over the trend.
  void ShowLive() {
    page.reset(CreateIODEVHistory(*host));
    form = dynamic_cast<Form *>(page.get());
    Show(CordOf("Plant", "radio", 10));
    ASSERT_TRUE(harness.choose(*form, kPointList, Row("Supply")));
    now += 5 * kSecond;
    harness.tick(2);
    ASSERT_NE(Item(), nullptr);
    ASSERT_EQ(Item()->GetCurveOrder().size(), 1u);
    ASSERT_EQ(Control()->GetTimeWindow().GetMode(), HistTimeWindow::kModeEnding);
    ASSERT_EQ(Control()->GetTimeWindow().EndTime(), now) << "the window follows the clock";
  }
  CctrlWidget *TrendWindow() { return dynamic_cast<CctrlWidget *>(harness.widget(*form, kTrend)); }
  DevHistqn *Control() { return dynamic_cast<DevHistqn *>(TrendWindow()->control()); }
  GrHistItem *Item() { return Control() ? Control()->GetItem() : nullptr; }
  QPoint ButtonCentre(int32_t button) {
    const GrRect r = Item()->GetButtonRect(button);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  /// What the trend shows after the press and a further step of the clock.
  std::string Seen() {
    now += 2 * kSecond;
    harness.tick(2);
    const HistTimeWindow &w = Control()->GetTimeWindow();
    std::string seen = std::to_string(static_cast<int64_t>(w.SpanSeconds())) + " s";
    seen += w.GetMode() == HistTimeWindow::kModeEnding ? ", live" : ", centred";
    seen += Item()->GetShowHiLo() ? ", band" : ", no band";
    const std::string path = Item()->GetExportPath();
    seen += !path.empty() && QFile::exists(QString::fromStdString(path)) ? ", file" : ", no file";
    if (!path.empty())
      std::remove(path.c_str());
    return seen;
  }
};

// A press on a button of a live trend acts on the button under it, with no
// move of the pointer over the trend before it (the pointer jumps in, or a
// finger taps), and two quick clicks are two presses.
TEST_F(TrendPressTest, APressOnALiveTrendsButtonActsWithoutAHoverBeforeIt) {
  enum How { kClick, kTwice, kTouch };
  const struct {
    const char *what;
    int32_t button;
    How how;
    const char *seen;
  } rows[] = {
      {"1Hr", kTrendPresetFirst, kClick, "3600 s, live, band, no file"},
      {"1Day", kTrendPresetFirst + 1, kClick, "72000 s, live, band, no file"},
      {"zoom out", kTrendZoomOut, kClick, "120 s, live, band, no file"},
      {"zoom out twice", kTrendZoomOut, kTwice, "180 s, live, band, no file"},
      {"hi/lo", kTrendHiLo, kClick, "60 s, live, no band, no file"},
      {"CSV", kTrendExport, kClick, "60 s, live, band, file"},
      {"live", kTrendLive, kClick, "60 s, centred, band, no file"},
      {"1Hr touched", kTrendPresetFirst, kTouch, "3600 s, live, band, no file"},
      {"CSV touched", kTrendExport, kTouch, "60 s, live, band, file"},
  };
  std::unique_ptr<QPointingDevice> finger(QTest::createTouchDevice());
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    ShowLive();
    if (HasFatalFailure())
      return;
    ASSERT_EQ(Seen(), "60 s, live, band, no file");
    const QPoint at = ButtonCentre(row.button);
    QWidget *top = TrendWindow()->window();
    const QPoint in = TrendWindow()->mapTo(top, at);
    switch (row.how) {
    case kClick: ASSERT_TRUE(harness.systemclick(*form, kTrend, at)); break;
    case kTwice: ASSERT_TRUE(harness.systemdoubleclick(*form, kTrend, at)); break;
    case kTouch:
      QTest::touchEvent(top->windowHandle(), finger.get()).press(0, in);
      QTest::touchEvent(top->windowHandle(), finger.get()).release(0, in);
      harness.settle();
      break;
    }
    EXPECT_EQ(Seen(), row.seen);
    EXPECT_FALSE(Control()->Capturing()) << "the release ended the press";
  }
}

// ---- over a recording hosted controller ----

/// A hosted controller "Works" with a simulated comm whose device "Room" at 1
/// carries the AV "Temp", recorded once a second by the process's history
/// recorder on the manual run-time clock.
class RecordedHistoryTest : public nodepages::NodePageTest {
protected:
  RecordedHistoryTest() : clock(true, simtest::kStartUtc) {
    static FakeTrendFactory factory;
    static bool registered = false;
    if (!registered)
      RegisterCctrlFactory(&factory, kTrend);
    registered = true;
    InstallRunTimeFactories();
    InstallSimulatorFactories();
    simtest::ForgetRecFile(SimNVFileName("Works", "Sim", 1));
    CreateHistRecorder();
    IODEVHistorySources sources;
    sources.now = [this] { return static_cast<FILETIME>(clock.UtcNow()); };
    SetIODEVHistorySources(sources);
    project = std::make_unique<projecttree::ScopedProject>();
    RefHolder<ControllerDef> controller = CreateControllerDef(kControllerHosted, false, "Works");
    RefHolder<CommDef> comm = CreateCommDef(kPortSimulated, false, "Sim");
    controller->InsertComm(comm, -1);
    RefHolder<DeviceDef> room = CreateDeviceDef(kModelRerov5A, "Room", 1, 0);
    room->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Temp")));
    comm->InsertDevice(room, -1);
    added = (*project)->AddController(controller);
  }
  ~RecordedHistoryTest() override {
    page.reset();
    harness.settle();
    project.reset();
    SetIODEVHistorySources({});
    ReleaseHistRecorder();
    SetControllerRTFactories(savedRunTimes);
    simtest::ForgetRecFile(SimNVFileName("Works", "Sim", 1));
  }

  ControllerRT *RT() { return theProjectMgr->GetControllerRT(CordOf("Works")); }
  DeviceDef &Room() { return *theProjectMgr->GetDeviceByCord(CordOf("Works", "Sim", 1)); }

  /// The run time made from the definition, recording once a second (as the
  /// controller's history settings would have it) with "Temp" held at 21.5,
  /// for a minute of the run-time clock.
  void RecordAMinute() {
    ControllerRT *rt = RT();
    ASSERT_NE(rt, nullptr);
    ASSERT_TRUE(rt->SyncDef(*added, nullptr).IsOK());
    GetHistRecorder()->Start(1, 1);
    Cord temp;
    Room().GetBlockCord(temp, Room().FindBlockIndex("Temp"));
    ASSERT_TRUE(rt->DevSetV(temp, 21.5f).IsOK());
    RecordUntil(60);
  }
  /// Runs the run-time clock a second at a time until the recorder spans
  /// seconds; each second the recorder and the run time's two threads run
  /// once and are back in their waits before the next.
  void RecordUntil(double seconds) {
    HistTimeInterval span;
    int32_t bytes = 0;
    for (int step = 0; step < 3 * seconds && span.Seconds() < seconds; ++step) {
      const int64_t waits = clock.WaitsBegun();
      clock.Advance(1000);
      ASSERT_TRUE(clock.WaitForWaitsBegun(waits + 2)) << "a thread hangs at second " << step;
      GetHistRecorder()->GetRecordingInfo(span, bytes);
    }
    HistDeviceCord key;
    key.Set("Works", "Sim", 1);
    ASSERT_GE(span.Seconds(), seconds) << "file " << GetHistRecorder()->GetDevFileAddress(key) << " points "
                                       << GetHistRecorder()->GetPointCount() << " recording "
                                       << int(GetHistRecorder()->IsRecording());
  }

  /// The History tab of the room with the named points selected in its
  /// list, once their history has reached the trend; null (the failure
  /// reported) when it does not.
  FakeTrend *ShowSelected(const Names &names) {
    page.reset(CreateIODEVHistory(*host));
    auto &form = dynamic_cast<Form &>(*page);
    auto *trend = dynamic_cast<FakeTrend *>(dynamic_cast<CctrlWidget *>(harness.widget(form, kTrend))->control());
    page->setdefcord(CordOf("Works", "Sim", 1));
    page->place(0, 0, 760, 560);
    auto *list = dynamic_cast<FormListBox *>(harness.widget(form, kPointList));
    if (!trend || !list) {
      ADD_FAILURE() << "no trend or point list";
      return nullptr;
    }
    for (const std::string &name : names) {
      const QList<QListWidgetItem *> rows = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
      if (rows.size() != 1 || !harness.choose(form, kPointList, list->row(rows.front()),
                                              name == names.front() ? 0 : int(Qt::ControlModifier))) {
        ADD_FAILURE() << name << " is not a row of the list";
        return nullptr;
      }
    }
    if (trend->parms.size() != names.size()) {
      ADD_FAILURE() << trend->parms.size() << " parameters in the trend";
      return nullptr;
    }
    trend->log.clear();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto refreshed = [&] { return std::count(trend->log.begin(), trend->log.end(), "Refresh"); };
    while (refreshed() == 0 && std::chrono::steady_clock::now() < until) {
      harness.tick(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (refreshed() != 1) {
      ADD_FAILURE() << "the history reached the trend " << refreshed() << " times in 30 s";
      return nullptr;
    }
    return trend;
  }
  /// The records of the trend's parameter name over the last minute.
  std::vector<ParmHistRecord> Records(FakeTrend &trend, const char *name) {
    const HistTime now(static_cast<int64_t>(clock.UtcNow()));
    std::vector<ParmHistRecord> records;
    for (HistqnParm *parm : trend.parms) {
      if (std::string(parm->Name()) != name)
        continue;
      const HistTime start(now.Ticks() - 60 * HistTime::kTicksPerSecond);
      std::unique_ptr<ParmHistData> data(parm->GetData(start, now, 60));
      for (int32_t seg = 0; data && seg < data->SegmentCount(); ++seg)
        for (int32_t r = 0; r < data->RecordCount(seg); ++r)
          records.push_back(*data->Record(seg, r));
    }
    return records;
  }
  /// The lines of the file the trend's CSV button writes for its window.
  Names ExportedLines(FakeTrend &trend) {
    std::string path, error;
    if (!ExportTrendCsv(trend.window, trend.parms, &path, &error)) {
      ADD_FAILURE() << error;
      return {};
    }
    Names lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    in.close();
    std::remove(path.c_str());
    return lines;
  }
  /// How many records hold 21.5.
  static int Held(const std::vector<ParmHistRecord> &records) {
    return static_cast<int>(
        std::count_if(records.begin(), records.end(), [](const ParmHistRecord &r) { return r.value.value == 21.5f; }));
  }
  static int Count(const Names &lines, const std::string &part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
      return line.size() >= part.size() && line.compare(line.size() - part.size(), part.size(), part) == 0;
    }));
  }
  /// The times of the room's records the recorder holds.
  std::vector<HistTime> Recorded() {
    HistDeviceCord key;
    key.Set("Works", "Sim", 1);
    HistTimeInterval window(HistTime(0), HistTime(INT64_MAX));
    RefHolder<Blob> blob(GetHistRecorder()->GetHistData(key, window, 1, nullptr));
    RefHolder<HistData> history(ReadHistDataBlob(blob));
    std::vector<HistTime> times;
    for (int32_t seg = 0; history && seg < history->SegmentCount(); ++seg)
      for (int32_t r = 0; r < history->RecordCount(seg); ++r)
        times.push_back(history->RecordTime(seg, r));
    return times;
  }
  /// How many of times lie in the trend's window.
  static int InWindow(const std::vector<HistTime> &times, const FakeTrend &trend) {
    const HistTime start(static_cast<int64_t>(trend.window.StartTime()));
    const HistTime end(static_cast<int64_t>(trend.window.EndTime()));
    return static_cast<int>(
        std::count_if(times.begin(), times.end(), [&](HistTime t) { return !(t < start) && !(end < t); }));
  }

  ControllerRTFactories savedRunTimes = GetControllerRTFactories();
  simtest::CommFactoriesScope comms;
  ManualRTClock clock;
  std::unique_ptr<projecttree::ScopedProject> project;
  ControllerDef *added = nullptr;
  std::unique_ptr<QNDevPage> page;
};

TEST_F(RecordedHistoryTest, RecordsOfTheRunTimeReachTheTrendsParameters) {
  RecordAMinute();
  FakeTrend *trend = ShowSelected({"Temp"});
  ASSERT_NE(trend, nullptr);
  // The parameter the trend plots holds the recorded values.
  EXPECT_GT(Held(Records(*trend, "Temp")), 0);
}

// An edit not yet sent puts the device's definition out of step with the
// run time, which goes on recording the device under its address: the tab
// shows and exports every record of the window all the same.
TEST_F(RecordedHistoryTest, ADeviceWithAnUnsentEditShowsAndExportsItsRecords) {
  RecordAMinute();
  const std::vector<HistTime> recorded = Recorded();
  Room().AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Spare")));
  Cord room;
  Room().GetDeviceCord(room);
  bool scanning = false;
  ASSERT_EQ(RT()->DevGetStatus(room, &scanning).code, kRTDeviceNotInSync) << "the edit is not sent";

  FakeTrend *trend = ShowSelected({"Temp"});
  ASSERT_NE(trend, nullptr);
  EXPECT_GT(Held(Records(*trend, "Temp")), 0);
  ASSERT_GE(InWindow(recorded, *trend), 15);
  EXPECT_EQ(Count(ExportedLines(*trend), ",21.500000,21.500000,21.500000"), InWindow(recorded, *trend))
      << "a row for every record of the window";
}

// A block added and sent makes the device anew with one point more: the
// earlier records of the points it had stay, and the new point holds no
// value before the send, in the trend and in the CSV file alike.
TEST_F(RecordedHistoryTest, ABlockAddedAndSentKeepsTheRecordsOfThePointsThatRemain) {
  RecordAMinute();
  const std::vector<HistTime> earlier = Recorded();
  Room().AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Spare")));
  Cord room;
  Room().GetDeviceCord(room);
  ASSERT_TRUE(RT()->DevSyncDef(room, Room()).IsOK());
  const HistTime sent(static_cast<int64_t>(clock.UtcNow()));
  RecordUntil(70);

  FakeTrend *trend = ShowSelected({"Spare", "Temp"});
  ASSERT_NE(trend, nullptr);
  int before = 0, after = 0;
  for (const ParmHistRecord &r : Records(*trend, "Temp"))
    (r.time > sent ? after : before) += r.value.value == 21.5f;
  EXPECT_GT(before, 0) << "the records before the send";
  EXPECT_GT(after, 0);
  int unset = 0, valued = 0;
  for (const ParmHistRecord &r : Records(*trend, "Spare")) {
    EXPECT_EQ(r.time <= sent, r.value.value == HistValue::kUnset) << "at " << r.time.Ticks() - sent.Ticks();
    (r.value.value == HistValue::kUnset ? unset : valued) += 1;
  }
  EXPECT_EQ(unset, before);
  EXPECT_GT(valued, 0);
  // Each record before the send is a row with Spare's cells empty.
  ASSERT_GE(InWindow(earlier, *trend), 12);
  EXPECT_EQ(Count(ExportedLines(*trend), ",,,,21.500000,21.500000,21.500000"), InWindow(earlier, *trend));
}

} // namespace devicehistory
