// Files of the oldest versions open through the project file's entry points.
#include "project/ProjectFile.h"

#include "LegacyFixtures_test.h"
#include "ProjectFileTestKit_test.h"

#include <gtest/gtest.h>

using namespace projectfilekit;

TEST_F(ProjectFiles, OldestVersionsOpenFromFilesWithoutABackup) {
  // Version 706 opens under the project type and under type 0, so each round overwrites the
  // header's first four bytes, low byte first.
  for (uint32_t type : {kProjectRecordType, 0u}) {
    Bytes bytes = legacyfixtures::ListProject(706, {});
    bytes[0] = static_cast<uint8_t>(type);
    bytes[1] = static_cast<uint8_t>(type >> 8);
    bytes[2] = static_cast<uint8_t>(type >> 16);
    bytes[3] = static_cast<uint8_t>(type >> 24);
    const fs::path path = dir / "old.prj";
    PutFile(path, bytes);
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    // The page stands for a project already open; the page count of 0 below shows that opening
    // replaced it.
    project->NewPage("Dropped");
    const char *error = nullptr;
    ASSERT_TRUE(project->OpenProject(path.c_str(), 0, &error)) << error;
    EXPECT_STREQ(project->GetPath(), path.c_str());
    EXPECT_EQ(project->PageCount(), 0);
    EXPECT_FALSE(fs::exists(home / "PrjBck"));
    // Saved again it is a current project file.
    ASSERT_TRUE(project->Save(&error)) << error;
    const Bytes saved = FileBytes(path);
    ASSERT_GE(saved.size(), 8u);
    // The version follows the type, low byte first: 0xE7 | 0x15 << 8 is 5607, no longer 706.
    EXPECT_EQ(saved[4] | saved[5] << 8, 5607);
  }
}
