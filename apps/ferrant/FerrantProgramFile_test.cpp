// The exported program file: the record around the project, the devices it
// offers with their labels, and the reasons a file is refused.
#include "ferrant/FerrantProgramFile.h"

#include "base/FileServices.h"
#include "base/TestPeer.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One device to create. Those with flag 0 should be offered, and the tests use flag 1 for a device
// that must stay out of the list.
struct ProgramTestDevice {
  const char *name;
  int32_t address;
  uint8_t flag;
};

// Puts all the devices on one new comm of the controller. The index -1 appends, so the project
// keeps the order of the list, which the expected labels rely on.
void AddProgramTestController(ProjectMgr &project, ControllerDef *controller,
                              const std::vector<ProgramTestDevice> &devices) {
  RefHolder<CommDef> comm = CreateCommDef(0, false, "bus");
  controller->InsertComm(comm, -1);
  for (const ProgramTestDevice &d : devices)
    comm->InsertDevice(CreateDeviceDef(kModelRerov5A, d.name, d.address, d.flag), -1);
  (void)project;
}

/// A program file of a project with "DefaultController" (and maybe "Plant").
std::vector<uint8_t> ProgramTestFile(const std::vector<ProgramTestDevice> &defaults,
                                     const std::vector<ProgramTestDevice> &plant) {
  std::unique_ptr<ProjectMgr> project(CreateProjectMgr());
  AddProgramTestController(*project, project->GetDefaultController(), defaults);
  if (!plant.empty()) {
    ControllerDef *added = project->AddController(CreateControllerDef(kControllerNetwork, false, "Plant"));
    AddProgramTestController(*project, added, plant);
  }
  // SaveToMemory hands over a buffer that the caller must release with delete[], so the bytes are
  // copied into the vector first.
  uint8_t *data = nullptr;
  int32_t length = 0;
  project->SaveToMemory(&data, &length);
  std::vector<uint8_t> blob(data, data + length);
  delete[] data;
  return ProgramFileBytes(blob);
}

// EXPECT_TRUE is used because the fatal ASSERT macros can only stand in a function returning void.
// After a failed write the path is still returned and the calling test goes on.
std::string WriteProgramTestFile(const TempFolder &folder, const char *name, const std::vector<uint8_t> &bytes) {
  const std::string path = folder / name;
  EXPECT_TRUE(WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), nullptr));
  return path;
}

// Covers the label rules together: shared names, a blank name, a unique name, a device with a
// nonzero flag, and a second controller whose name becomes a prefix.
TEST(FerrantProgramFile, LoadsAndLabelsTheOfferedDevices) {
  TempFolder folder;
  const std::string path = WriteProgramTestFile(
      folder, "plant.BIN",
      ProgramTestFile({{"Room", 1, 0}, {"Room", 2, 0}, {"", 3, 0}, {"AHU", 4, 0}, {"Hidden", 5, 1}},
                      {{"Pump", 7, 0}, {"Pump", 8, 0}, {"Fan", 9, 0}}));
  std::unique_ptr<ProjectMgr> project(CreateProjectMgr());
  std::string error;
  ASSERT_TRUE(LoadProgramFile(path, *project, error)) << error;
  std::vector<std::string> labels;
  for (const ProgramDevice &device : ProgramFileDevices(*project))
    labels.push_back(device.label);
  // "Hidden" is missing because its flag is 1. "AHU" and "Fan" are unique within their controllers
  // and carry no address, while both devices of each shared name do.
  EXPECT_EQ(labels, (std::vector<std::string>{"Room(1)", "Room(2)", "(3)", "AHU", "Plant/Pump(7)", "Plant/Pump(8)",
                                              "Plant/Fan"}));
  const std::vector<ProgramDevice> devices = ProgramFileDevices(*project);
  // Entry 3 is "AHU", created with address 4. Finding it again by its cord shows that the cord
  // alone leads back to the right device.
  DeviceDef *found = project->GetDeviceByCord(devices[3].cord);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetAddress(), 4);
  EXPECT_TRUE(CheckProgramFile(path, *project, error)) << error;
}

// The first three broken files each change one part of a good file, so each reason can be traced
// to a single check. The load and the chooser's check run on the same bytes because their texts
// differ.
TEST(FerrantProgramFile, RefusedFilesSayWhy) {
  TempFolder folder;
  std::vector<uint8_t> good = ProgramTestFile({{"Room", 1, 0}}, {});
  std::vector<uint8_t> otherType = good;
  // 3025 is 0x0BD1 and its low byte is stored first, so 0xD0 in byte 0 makes 3024.
  otherType[0] = 0xD0; // 3024
  std::vector<uint8_t> otherVersion = good;
  otherVersion[4] = 101;
  std::vector<uint8_t> longBlob = good;
  // The record header takes 12 bytes, so the body's leading blob length starts at byte 12. With
  // its two low bytes set to 0xFF the length is at least 65535, more than this small record holds.
  longBlob[12] = 0xFF;
  longBlob[13] = 0xFF;
  // The record itself is valid here, so the five bytes get past the record checks and are refused
  // by the project load.
  const std::vector<uint8_t> garbage = ProgramFileBytes({1, 2, 3, 4, 5});
  // "Pump" has flag 0 but belongs to "Plant", and the only device of the default controller has
  // flag 1. The file therefore loads, yet fails the chooser's check.
  const std::vector<uint8_t> noCompatible = ProgramTestFile({{"Hidden", 5, 1}}, {{"Pump", 7, 0}});
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *loadReason; ///< null: loads
    const char *checkReason;
  };
  const Case cases[] = {
      {"type 3024", otherType, "invalid file def", "Cannot open file, Invalid file def"},
      {"version 101", otherVersion, "invalid file ver", "Cannot open file, Invalid file ver"},
      {"a blob longer than the record", longBlob, "invalid file data", "Cannot open file, Invalid file data"},
      {"empty file", {}, "invalid file def", "Cannot open file, Invalid file def"},
      {"no device of DefaultController", noCompatible, nullptr,
       "The project does not contain any compatible devices"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteProgramTestFile(folder, "file.BIN", c.bytes);
    // A new project for each case keeps one case's contents from making the next one pass.
    std::unique_ptr<ProjectMgr> project(CreateProjectMgr());
    std::string error;
    EXPECT_EQ(LoadProgramFile(path, *project, error), c.loadReason == nullptr);
    if (c.loadReason)
      EXPECT_EQ(error, c.loadReason);
    // Cleared so that the text compared below can only come from the check.
    error.clear();
    EXPECT_FALSE(CheckProgramFile(path, *project, error));
    EXPECT_EQ(error, c.checkReason);
  }
  // A record whose blob is no project: the project manager's text.
  const std::string path = WriteProgramTestFile(folder, "garbage.BIN", garbage);
  std::unique_ptr<ProjectMgr> project(CreateProjectMgr());
  std::string error;
  EXPECT_FALSE(LoadProgramFile(path, *project, error));
  // Only the presence of a text is tested, since its wording belongs to the project manager.
  EXPECT_FALSE(error.empty());
  std::string missing;
  EXPECT_FALSE(LoadProgramFile(folder / "none.BIN", *project, missing));
}

} // namespace
