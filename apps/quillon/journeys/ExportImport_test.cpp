// Journey: a device's block table out of the program and back. The user
// exports the Boiler's blocks (Device > Export Device Blocks), changes the
// Modbus register of one block in the CSV file with another program, imports
// the file (Device > Import Device), confirms the summary, and exports
// again: the new register is in the project, the other rows as they were.
#include "JourneyKit_test.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kBlockNameColumn = 4;
constexpr int kModbusRegColumn = 9;
constexpr int32_t kSummaryOk = 1112;

/// The fields of one CSV line (a quoted field keeps its quotes).
std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    if (c == ',' && !quoted)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

std::string Joined(const std::vector<std::string> &fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i)
    line += (i ? "," : "") + fields[i];
  return line;
}

/// The file's lines without their CR LF ends.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

/// The index of the row whose block is name; -1 when none is.
int RowOf(const std::vector<std::string> &lines, const std::string &name) {
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = Fields(lines[i]);
    if (f.size() > kBlockNameColumn && (f[kBlockNameColumn] == name || f[kBlockNameColumn] == '"' + name + '"'))
      return static_cast<int>(i);
  }
  return -1;
}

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
  std::vector<std::string> fields = Fields(edited[static_cast<size_t>(setpoint)]);
  ASSERT_GT(fields.size(), static_cast<size_t>(kModbusRegColumn));
  const std::string newRegister = fields[kModbusRegColumn] == "123" ? "124" : "123";
  fields[kModbusRegColumn] = newRegister;
  edited[static_cast<size_t>(setpoint)] = Joined(fields);
  {
    std::ofstream out(exported, std::ios::binary | std::ios::trunc);
    for (const std::string &line : edited)
      out << line << "\r\n";
  }

  Step("Device > Import Device of the edited file, OK in its summary");
  std::string summary;
  harness_.answer(kOkCancelDialogId, [&](Form &f) {
    summary = harness_.text(f, kPromptMessage);
    harness_.press(f, kSummaryOk);
  });
  ChooseFile(exported);
  ASSERT_TRUE(Menu(kCmdImportDevice));
  EXPECT_EQ(summary, "1 Blocks Updated");

  Step("export the Boiler's blocks again: the new register, the rest as it was");
  ASSERT_TRUE(ClickNode({"Harbour", "Sim", "Boiler"})) << TreeText();
  const std::string again = DataFolder() + "boiler-again.csv";
  ChooseFile(again);
  ASSERT_TRUE(Menu(kCmdExportDeviceBlocks));
  EXPECT_EQ(Lines(Bytes(again)), edited);

  Step("Exit, the change not saved");
  AnswerSaveOffer(1051);
  ASSERT_TRUE(Menu(kCmdExit));
  EXPECT_FALSE(Running());
  window_ = nullptr;
}

} // namespace
