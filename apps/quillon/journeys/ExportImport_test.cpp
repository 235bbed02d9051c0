// Journey: a device's block table out of the program and back. The user
// exports the Boiler's blocks (Device > Export Device Blocks), changes the
// Modbus register of one block in the CSV file with another program, imports
// the file (Device > Import Device), confirms the summary, and exports
// again: the new register is in the project, the other rows as they were.
#include "BlockTableCsv_test.h"
#include "JourneyKit_test.h"

#include "nodepages/ControllerDefIdent.h"
#include "nodepages/NodePages.h"

#include <string>
#include <vector>

namespace {

using namespace journey;

/// The comm page's "Simulated" link.
constexpr int32_t kCommRadioSimulated = 1112;

class ExportImportJourney : public journey::JourneyTest {
protected:
  void TearDown() override {
    SetDesktopOpener(nullptr);
    JourneyTest::TearDown();
  }
};

TEST_F(ExportImportJourney, DeviceBlocksExportedEditedInTheCsvAndImportedBack) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);
  std::vector<std::string> opened;
  SetDesktopOpener([&](const std::string &path) {
    opened.push_back(path);
    return true;
  });

  Step("start the program on the site");
  ASSERT_NE(Start(site), nullptr);

  Step("Device > Export Device Blocks of the Boiler");
  ASSERT_TRUE(ClickNode({"Harbour", "Sim", "Boiler"})) << TreeText();
  const std::string exported = DataFolder() + "boiler.csv";
  ChooseFile(exported);
  ASSERT_TRUE(Menu(kCmdExportDeviceBlocks));
  const std::vector<std::string> before = Lines(Bytes(exported));
  ASSERT_GE(before.size(), 3u) << "the header and the Boiler's two blocks";
  EXPECT_EQ(opened, std::vector<std::string>{exported}) << "the table is shown where the desktop opens CSV files";
  EXPECT_EQ(Fields(before[0]).at(kModbusRegColumn), "MODBUS_REG");
  const int setpoint = RowOf(before, "Setpoint");
  ASSERT_GT(setpoint, 0) << Bytes(exported);

  Step("change the Setpoint's Modbus register in the CSV file");
  std::vector<std::string> edited = before;
  const std::vector<std::string> fields = Fields(edited[static_cast<size_t>(setpoint)]);
  ASSERT_GT(fields.size(), static_cast<size_t>(kModbusRegColumn));
  ASSERT_TRUE(SetRegister(edited, "Setpoint", fields[kModbusRegColumn] == "123" ? "124" : "123"));
  WriteLines(exported, edited);

  Step("Device > Import Device of the edited file, OK in its summary");
  EXPECT_EQ(ImportWithOk(exported), "1 Blocks Updated");

  Step("export the Boiler's blocks again: the new register, the rest as it was");
  ASSERT_TRUE(ClickNode({"Harbour", "Sim", "Boiler"})) << TreeText();
  const std::string again = DataFolder() + "boiler-again.csv";
  ChooseFile(again);
  ASSERT_TRUE(Menu(kCmdExportDeviceBlocks));
  EXPECT_EQ(Lines(Bytes(again)), edited);

  Step("Exit, the change not saved");
  ExitWithoutSaving();
}

// The session's Simulate on a network controller outlives an import: the
// user simulates Plant, adds an RS485 comm with two Marlo6, exports the
// second one's blocks, changes a Modbus register and imports the file. Plant
// still simulates afterwards: its page offers "Simulate Off" and the comm
// shows the simulated port, without a word to the user.
TEST_F(ExportImportJourney, AnImportIntoASimulatedControllerKeepsItSimulating) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);
  SetDesktopOpener([](const std::string &) { return true; });

  Step("start the program on the site; Simulate on the Plant controller's page");
  ASSERT_NE(Start(site), nullptr);
  ASSERT_TRUE(ClickNode({"Plant"})) << TreeText();
  auto *ident = dynamic_cast<Form *>(NodeEditorTab(window_->controllerPage, 0));
  ASSERT_NE(ident, nullptr);
  ASSERT_TRUE(harness_.press(*ident, netident::kSimulate));
  harness_.settle();
  ASSERT_EQ(harness_.text(*ident, netident::kSimulate), "Simulate Off");

  Step("Add Device(s) on Plant: an RS485 comm, on it Marlo6 at 1 and 2");
  ASSERT_TRUE(AddRs485Comm(false));
  const std::vector<std::string> comm = CurrentNodePath();
  ASSERT_EQ(comm.size(), 2u) << TreeText();
  const std::vector<std::string> device = AddDevices("1,2");
  ASSERT_EQ(device.size(), 3u) << TreeText();
  ASSERT_TRUE(ClickNode(comm)) << TreeText();
  auto *commPage = dynamic_cast<Form *>(window_->commPage);
  ASSERT_NE(commPage, nullptr);
  ASSERT_TRUE(harness_.checked(*commPage, kCommRadioSimulated)) << "a simulating controller's comm";

  Step("Device > Export Device Blocks of the second Marlo6, its Tint's Modbus register changed");
  ASSERT_TRUE(ClickNode(device)) << TreeText();
  const std::string exported = DataFolder() + "io2.csv";
  ChooseFile(exported);
  ASSERT_TRUE(Menu(kCmdExportDeviceBlocks));
  std::vector<std::string> lines = Lines(Bytes(exported));
  ASSERT_TRUE(SetRegister(lines, "Tint", "201")) << Bytes(exported);
  WriteLines(exported, lines);

  Step("Device > Import Device of the file, OK in its summary: nothing else is asked");
  EXPECT_EQ(ImportWithOk(exported), "1 Blocks Updated");

  Step("Plant still simulates: its page offers Simulate Off, its comm the simulated port");
  ASSERT_TRUE(ClickNode({"Plant"})) << TreeText();
  ident = dynamic_cast<Form *>(NodeEditorTab(window_->controllerPage, 0));
  ASSERT_NE(ident, nullptr);
  EXPECT_EQ(harness_.text(*ident, netident::kSimulate), "Simulate Off");
  ASSERT_TRUE(ClickNode(comm)) << TreeText();
  commPage = dynamic_cast<Form *>(window_->commPage);
  ASSERT_NE(commPage, nullptr);
  EXPECT_TRUE(harness_.checked(*commPage, kCommRadioSimulated));

  Step("Exit, the changes not saved");
  ExitWithoutSaving();
}

} // namespace
