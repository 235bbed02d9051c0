// Journeys: ESP32-family devices carried on a network controller's comm. A
// node copied onto the comm and renamed there keeps its device node, which
// Delete then removes from the project. Marlo6 devices converted to MARLOE
// on a controller the user simulates, before or after the conversion, are
// simulated with it: Run Mode's upload of one reaches the simulator, and
// the monitors of its program stay through an edit and the upload that
// follows, as a Marlo6's do.
#include "ProgramKit_test.h"

#include "nodepages/ControllerDefIdent.h"
#include "nodepages/EspNodeIdent.h"
#include "nodepages/NodePages.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

class CarriedDevicesJourney : public journey::ProgramJourney {
protected:
  /// Add Device(s) on Plant: an RS485 comm with Marlo6 at 1, 2 and 3. The
  /// comm's path.
  std::vector<std::string> PlantWithThreeMarlo6() {
    std::vector<std::string> comm;
    [&] {
      ASSERT_TRUE(ClickNode({"Plant"})) << TreeText();
      ASSERT_TRUE(AddRs485Comm(false));
      comm = CurrentNodePath();
      ASSERT_EQ(comm.size(), 2u) << TreeText();
      ASSERT_EQ(AddDevices("1,2,3").size(), 3u) << TreeText();
    }();
    return comm;
  }
  /// Simulate on the Plant controller's page.
  void SimulatePlant() {
    ASSERT_TRUE(ClickNode({"Plant"})) << TreeText();
    auto *ident = dynamic_cast<Form *>(NodeEditorTab(window_->controllerPage, 0));
    ASSERT_NE(ident, nullptr);
    ASSERT_TRUE(harness_.press(*ident, netident::kSimulate));
    harness_.settle();
    ASSERT_EQ(harness_.text(*ident, netident::kSimulate), "Simulate Off");
  }
  /// Device > Add Device(s) on the comm shown: MARLOE (the dialog's last
  /// model) at the addresses typed.
  void AddMarloE(const std::string &addresses) {
    harness_.answer(kAddDeviceDialogId, [this, addresses](Form &f) {
      harness_.choose(f, kAddDeviceList, kMarloERow);
      harness_.type(f, kAddDeviceAddresses, addresses);
      harness_.press(f, kAddDeviceAdd);
    });
    ASSERT_TRUE(Menu(kCmdAddDevice));
  }
  static constexpr int kMarloERow = 5;
  /// The path of the comm's device at the address.
  static std::vector<std::string> DeviceAt(std::vector<std::string> comm, int address) {
    char text[8];
    std::snprintf(text, sizeof text, "(%02d)", address);
    comm.emplace_back(text);
    return comm;
  }
  /// Device > Convert to MARLOE on the device's node: the ESP32 node page
  /// shows it.
  void Convert(const std::vector<std::string> &device) {
    ASSERT_TRUE(ClickNode(device)) << TreeText();
    ASSERT_TRUE(Menu(kCmdConvertDevice));
    ASSERT_TRUE(ClickNode(device)) << TreeText();
    ASSERT_TRUE(Shown(window_->espPage)) << "a converted device shows the ESP32 node page";
  }
  /// What Run Mode asks on its way, in order: a question (answered OK, its
  /// text kept) or a progress form (left to end by itself).
  enum class Shows { kQuestion, kProgress };
  /// Run Mode on a device that runs another program or whose controller is
  /// out of step, answering what it shows in turn: the last question holds
  /// the words asked, every progress form ends by itself (no error kept it
  /// open), and the page runs.
  void RunMode(const std::vector<Shows> &shows, const char *lastQuestion = "upload the program") {
    std::string question;
    int progressForms = 0, shown = 0, ended = 0;
    for (Shows what : shows) {
      if (what == Shows::kQuestion) {
        harness_.answer(kOkCancelDialogId, [&](Form &f) {
          question = harness_.text(f, kPromptMessage);
          harness_.press(f, kPromptAffirm);
        });
        continue;
      }
      ++progressForms;
      harness_.answer(kProgressDialogId, [&](Form &f) {
        ++shown;
        if (Until([&] { return !f.isopen(); }, std::chrono::seconds(30)))
          ++ended;
        else
          harness_.closebox(f); // an error stays shown until the user closes it
      });
    }
    ASSERT_TRUE(ToolButton(1)) << "Run Mode";
    ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy() && (Page()->RunMode() || harness_.pending() == 0); }));
    EXPECT_NE(question.find(lastQuestion), std::string::npos) << question;
    ASSERT_EQ(shown, progressForms) << "the upload showed its progress";
    ASSERT_EQ(ended, progressForms) << "the upload ended by itself";
    ASSERT_TRUE(Until([&] { return Page()->RunMode(); }));
    EXPECT_EQ(harness_.pending(), 0u) << "no other question";
    ASSERT_EQ(Canvas()->Mode(), kCanvasLive);
  }
  /// The upload's question and its progress. The controller of a MARLOE
  /// (or any device) uploaded on a simulated comm stays in step: no
  /// synchronisation of it follows.
  static std::vector<Shows> UploadShows() { return {Shows::kQuestion, Shows::kProgress}; }
  /// The blocks whose wires carry the canvas's monitors.
  std::multiset<std::string> MonitoredBlocks() {
    std::multiset<std::string> blocks;
    for (const MonitorRecord &m : Model()->Monitors())
      blocks.insert(m.connection && m.connection->from ? m.connection->from->Name() : "?");
    return blocks;
  }
};

TEST_F(CarriedDevicesJourney, AnEsp32NodePastedOnAControllersCommAndRenamedIsDeletedWithItsNode) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);

  Step("start the program on the site; the ESP32 node Quay, Edit > Copy");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode({"Quay"})) << TreeText();
  ASSERT_TRUE(Menu(kCmdCopyDevice));

  Step("Add Device(s) on Plant: an RS485 comm; Edit > Paste on it");
  ASSERT_TRUE(ClickNode({"Plant"})) << TreeText();
  ASSERT_TRUE(AddRs485Comm(false));
  const std::vector<std::string> comm = CurrentNodePath();
  ASSERT_EQ(comm.size(), 2u) << TreeText();
  ASSERT_TRUE(Menu(kCmdPasteDevice));
  const std::vector<std::string> pasted = CurrentNodePath();
  ASSERT_EQ(pasted.size(), 3u) << "the carried device's node is selected\n" << TreeText();
  ASSERT_TRUE(Shown(window_->espPage));

  Step("the node renamed Pier on its identity page");
  auto *ident = dynamic_cast<Form *>(NodeEditorTab(window_->espPage, 0));
  ASSERT_NE(ident, nullptr);
  ASSERT_TRUE(Retype(*ident, espident::kName, "Pier", espident::kHost));
  const std::vector<std::string> pier{comm[0], comm[1], "Pier("};
  ASSERT_NE(Node(pier), nullptr) << TreeText();
  EXPECT_EQ(CurrentNodePath().size(), 3u) << "still the device's node";
  EXPECT_TRUE(Shown(window_->espPage));

  Step("Edit > Delete: the node goes, nothing is asked");
  ASSERT_TRUE(ClickNode(pier)) << TreeText();
  ASSERT_TRUE(Menu(kCmdDeleteDevice));
  EXPECT_EQ(Node(pier), nullptr) << TreeText();
  EXPECT_EQ(harness_.pending(), 0u) << "no question about the deletion";

  Step("Project > Save, Project > Open of it: Pier is not there");
  ASSERT_TRUE(Menu(kCmdSaveProject));
  ChooseFile(site);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  ASSERT_NE(Node(comm), nullptr) << TreeText();
  EXPECT_EQ(Node(pier), nullptr) << TreeText();
  EXPECT_EQ(Node(comm)->childCount(), 0) << TreeText();

  Step("Exit");
  ASSERT_TRUE(Menu(kCmdExit));
  EXPECT_FALSE(Running());
  window_ = nullptr;
}

TEST_F(CarriedDevicesJourney, ConvertedDevicesOnAControllerSimulatedAfterwardsTakeTheirUploadFromTheSimulator) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);

  Step("start the program on the site; on Plant an RS485 comm with Marlo6 at 1, 2 and 3");
  ASSERT_NE(Start(site), nullptr);
  const std::vector<std::string> comm = PlantWithThreeMarlo6();
  if (HasFatalFailure())
    return;

  Step("Device > Convert to MARLOE on the devices at 2 and 3");
  Convert(DeviceAt(comm, 2));
  if (HasFatalFailure())
    return;
  Convert(DeviceAt(comm, 3));
  if (HasFatalFailure())
    return;

  Step("Simulate on the Plant controller's page");
  SimulatePlant();
  if (HasFatalFailure())
    return;

  Step("the program tab of the converted device at 3: an AV placed in Edit Mode");
  OpenProgramTab(DeviceAt(comm, 3));
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy(); }));
  if (Page()->RunMode())
    ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  ASSERT_FALSE(Place(journey::kAddAVButton, QPoint(160, 260)).empty());

  Step("Run Mode, OK to the upload: the simulated device takes it");
  const auto started = std::chrono::steady_clock::now();
  RunMode(UploadShows());
  if (HasFatalFailure())
    return;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

  Step("its identity tab: the simulator runs it; no address of its own and no error");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  ASSERT_TRUE(ClickTab(*dynamic_cast<Form *>(window_->espPage), journey::kDeviceEditorTabs, 0));
  auto *ident = dynamic_cast<Form *>(NodeEditorTab(window_->espPage, 0));
  ASSERT_NE(ident, nullptr);
  EXPECT_EQ(harness_.text(*ident, espident::kStatusText), "MARLOE, Simulated by Plant\r\n");
  EXPECT_TRUE(harness_.visible(*ident, espident::kSimIcon));
  EXPECT_FALSE(harness_.visible(*ident, espident::kHost));

  Step("Exit without saving");
  ExitWithoutSaving();
}

TEST_F(CarriedDevicesJourney, MarloEDevicesAddedWhileThePlantSimulatesTakeTheirProgramAtOnce) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);

  Step("start the program on the site; Simulate on Plant, then an RS485 comm with Marlo6 at 1 to 6 on it");
  ASSERT_NE(Start(site), nullptr);
  SimulatePlant();
  if (HasFatalFailure())
    return;
  std::vector<std::string> comm;
  [&] {
    ASSERT_TRUE(ClickNode({"Plant"})) << TreeText();
    ASSERT_TRUE(AddRs485Comm(false));
    comm = CurrentNodePath();
    ASSERT_EQ(comm.size(), 2u) << TreeText();
    ASSERT_EQ(AddDevices("1,2,3,4,5,6").size(), 3u) << TreeText();
  }();
  if (HasFatalFailure())
    return;

  Step("Add Device(s) on the comm: a MARLOE at 7, then one at 8");
  for (const char *address : {"7", "8"}) {
    ASSERT_TRUE(ClickNode(comm)) << TreeText();
    AddMarloE(address);
    if (HasFatalFailure())
      return;
  }
  ASSERT_NE(Node(DeviceAt(comm, 8)), nullptr) << TreeText();

  // The Marlo6 at 1 first: the controller, changed since Simulate, is
  // synchronised on its first upload; then each MARLOE as the Marlo6.
  const struct {
    int address;
    const char *question;
  } devices[] = {{1, "is not in-sync"}, {8, "upload the program"}, {7, "upload the program"}};
  for (const auto &[address, question] : devices) {
    Step("the program tab of the device at " + std::to_string(address) + ": an AV placed in Edit Mode");
    InEditMode(DeviceAt(comm, address));
    if (HasFatalFailure())
      return;
    ASSERT_FALSE(Place(journey::kAddAVButton, QPoint(160, 260)).empty());

    Step("Run Mode, OK to what it asks: the simulated device takes the program");
    const auto started = std::chrono::steady_clock::now();
    RunMode(UploadShows(), question);
    if (HasFatalFailure())
      return;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  }

  Step("the identity tab of the MARLOE at 8: Send Program to Device, No to saving; the upload ends by itself");
  ASSERT_TRUE(ClickNode(DeviceAt(comm, 8))) << TreeText();
  ASSERT_TRUE(ClickTab(*dynamic_cast<Form *>(window_->espPage), journey::kDeviceEditorTabs, 0));
  auto *ident = dynamic_cast<Form *>(NodeEditorTab(window_->espPage, 0));
  ASSERT_NE(ident, nullptr);
  ASSERT_TRUE(harness_.enabled(*ident, espident::kSendProgram));
  AnswerSaveOffer(1051);
  int shown = 0, ended = 0;
  harness_.answer(kProgressDialogId, [&](Form &f) {
    ++shown;
    if (Until([&] { return !f.isopen(); }, std::chrono::seconds(30)))
      ++ended;
    else
      harness_.closebox(f); // an error stays shown until the user closes it
  });
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(harness_.press(*ident, espident::kSendProgram));
  harness_.settle();
  EXPECT_EQ(shown, 1) << "the upload showed its progress";
  EXPECT_EQ(ended, 1) << "the upload ended by itself";
  EXPECT_EQ(harness_.pending(), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  Step("Exit without saving");
  ExitWithoutSaving();
}

TEST_F(CarriedDevicesJourney, MonitorsStayThroughAnEditAndItsUploadOnAConvertedDeviceAsOnAMarlo6) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);

  Step("start the program on the site; Simulate on Plant, then an RS485 comm with Marlo6 at 1, 2 and 3 on it");
  ASSERT_NE(Start(site), nullptr);
  SimulatePlant();
  if (HasFatalFailure())
    return;
  const std::vector<std::string> comm = PlantWithThreeMarlo6();
  if (HasFatalFailure())
    return;

  Step("Device > Convert to MARLOE on the device at 2; the program tab of the page it shows");
  ASSERT_TRUE(ClickNode(DeviceAt(comm, 2))) << TreeText();
  ASSERT_TRUE(Menu(kCmdConvertDevice));
  ASSERT_TRUE(Shown(window_->espPage)) << "a converted device shows the ESP32 node page";
  ASSERT_TRUE(ClickTab(*dynamic_cast<Form *>(window_->espPage), journey::kDeviceEditorTabs, journey::kProgramTab));
  ASSERT_NE(Page(), nullptr);
  ASSERT_TRUE(Shown(static_cast<QNDevPage *>(Page())));

  // The converted device first, on the page as the conversion left it; then
  // the Marlo6 at 1 through the same steps.
  const struct {
    const char *what;
    int address;
    bool marloE;
    std::vector<Shows> firstRun;
    const char *firstQuestion;
  } devices[] = {
      // The controller, changed since Simulate, is synchronised first: the
      // simulated device then runs the program.
      {"the MARLOE at 2", 2, true, {Shows::kQuestion, Shows::kProgress}, "is not in-sync"},
      {"the Marlo6 at 1", 1, false, UploadShows(), "upload the program"},
  };
  for (const auto &device : devices) {
    Step(std::string(device.what) + ": an AV placed in Edit Mode; Run Mode");
    if (!device.marloE) {
      OpenProgramTab(DeviceAt(comm, device.address));
      if (HasFatalFailure())
        return;
    }
    ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy(); }));
    if (Page()->RunMode())
      ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
    const std::string first = Place(journey::kAddAVButton, QPoint(160, 260));
    ASSERT_FALSE(first.empty());
    RunMode(device.firstRun, device.firstQuestion);
    if (HasFatalFailure())
      return;

    Step(std::string(device.what) + ": a monitor on the AV's wire");
    PlaceMonitorOn(first);
    if (HasFatalFailure())
      return;
    ASSERT_EQ(MonitoredBlocks(), std::multiset<std::string>{first});

    Step(std::string(device.what) + ": Edit Mode, a second AV; Run Mode with its upload: the monitor stays");
    ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
    ASSERT_FALSE(Place(journey::kAddAVButton, QPoint(160, 420)).empty());
    RunMode(UploadShows());
    if (HasFatalFailure())
      return;
    EXPECT_EQ(MonitoredBlocks(), std::multiset<std::string>{first}) << device.what;
    EXPECT_EQ(Canvas()->MonitorCount(), 1) << device.what;
    ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  }

  Step("Exit without saving");
  ExitWithoutSaving();
}

} // namespace
