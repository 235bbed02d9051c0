// A project and the files saved from it, reached through symbolic links:
// every save writes the file behind the link and keeps the link, and a
// project opened through a link finds its simulated devices' values again
// after a save.
#include "ProjectFileTestKit_test.h"
#include "base/RecordFiles.h"
#include "base/TestPeer.h"
#include "project/ProjectData.h"
#include "project/SimNVStore.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

using namespace projectfilekit;

namespace {

// The names of the project's users, in order.
std::vector<std::string> UserNames(ProjectMgr &project) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < project.UserCount(); ++i)
    names.emplace_back(project.GetUser(i)->Name);
  return names;
}

// The project file at path opened anew; null (with a failure) when it
// cannot be.
RefHolder<ProjectMgr> Reopened(const fs::path &path) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  const char *error = nullptr;
  EXPECT_TRUE(project->OpenProject(path.c_str(), 0, &error)) << error;
  return project;
}

// The values file of the first device of the project's first comm.
std::string ValuesFileOfFirstDevice(ProjectMgr &project) {
  ControllerDef *controller = project.GetController(0);
  return controller->GetParent()->GetSimNVStore()->FileName(controller->GetComm(0)->GetDevice(0)->SimNVKey());
}

TEST_F(ProjectFiles, EveryFileSavedThroughALinkKeepsTheLink) {
  struct Save {
    const char *what;
    const char *name;    // the file behind the link, in real/
    bool exists;         // it is there before the save
    std::function<void(ProjectMgr &, const fs::path &)> save; // through the link
    std::function<void(const fs::path &)> check;              // what the link now leads to
  };
  const Save saves[] = {
      {"project opened and saved", "P.prj", true,
       [this](ProjectMgr &project, const fs::path &link) {
         const char *error = nullptr;
         ASSERT_TRUE(project.SaveAs((dir / "real/P.prj").c_str(), &error)) << error;
         ASSERT_TRUE(project.OpenProject(link.c_str(), 0, &error)) << error;
         project.AddUser("late", "", "");
         ASSERT_TRUE(project.Save(&error)) << error;
         EXPECT_STREQ(project.GetPath(), link.c_str());
       },
       [](const fs::path &link) {
         EXPECT_EQ(UserNames(*Reopened(link)), (std::vector<std::string>{"admin", "guest", "late"}));
       }},
      {"project saved as a link to a missing file", "New.prj", false,
       [](ProjectMgr &project, const fs::path &link) {
         const char *error = nullptr;
         ASSERT_TRUE(project.SaveAs(link.c_str(), &error)) << error;
         EXPECT_STREQ(project.GetPath(), link.c_str());
       },
       [](const fs::path &link) {
         EXPECT_EQ(UserNames(*Reopened(link)), (std::vector<std::string>{"admin", "guest"}));
       }},
      {"page file", "Main.vpg", true,
       [](ProjectMgr &project, const fs::path &link) {
         const char *error = nullptr;
         ASSERT_TRUE(project.SavePageFile(link.c_str(), project.FindPage("Main"), &error)) << error;
       },
       [](const fs::path &link) {
         RefHolder<ProjectMgr> project(CreateProjectMgr());
         const char *error = nullptr;
         PageDef *page = project->ImportPageFile(link.c_str(), &error);
         ASSERT_NE(page, nullptr) << error;
         EXPECT_EQ(page->ItemCount(), 22);
       }},
      {"viewer file", "site.prv", true,
       [](ProjectMgr &project, const fs::path &link) {
         const char *error = nullptr;
         ASSERT_TRUE(project.SaveViewerFile(link.c_str(), "Main.htm", 5, 1, &error)) << error;
       },
       [](const fs::path &link) {
         RefHolder<ProjectMgr> project(CreateProjectMgr());
         const char *error = nullptr;
         char home[256] = {};
         uint64_t value = 0;
         uint8_t flag = 0;
         ASSERT_TRUE(project->LoadViewerFile(link.c_str(), home, &value, &flag, &error)) << error;
         EXPECT_STREQ(home, "Main.htm");
         EXPECT_EQ(UserNames(*project), (std::vector<std::string>{"admin", "guest"}));
       }},
  };
  for (const Save &s : saves) {
    SCOPED_TRACE(s.what);
    const fs::path links = dir / "links", real = dir / "real";
    fs::remove_all(links);
    fs::remove_all(real);
    fs::create_directories(links);
    fs::create_directories(real);
    if (s.exists)
      PutFile(real / s.name, Bytes{'o', 'l', 'd'});
    const fs::path link = links / s.name;
    const std::string text = std::string("../real/") + s.name;
    ASSERT_EQ(symlink(text.c_str(), link.c_str()), 0);
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    FillProject(*project);

    s.save(*project, link);

    EXPECT_EQ(LinkText(link), text);
    EXPECT_EQ(FolderEntries(links.string()), std::vector<std::string>{s.name}) << "no temporary file";
    EXPECT_EQ(FolderEntries(real.string()), std::vector<std::string>{s.name});
    s.check(link);
  }
}

// As a user meets it: a project opened through a link, a simulated value
// written, the project saved, and opened through the link again.
TEST_F(ProjectFiles, AProjectSavedThroughALinkFindsItsSimulatedValuesAgain) {
  fs::create_directories(dir / "real");
  const fs::path link = dir / "link.prj";
  ASSERT_EQ(symlink("real/P.prj", link.c_str()), 0);
  const char *error = nullptr;
  {
    RefHolder<ProjectMgr> made(CreateProjectMgr());
    made->AddController(controllerfixtures::RichController("Plant"));
    ASSERT_TRUE(made->SaveAs((dir / "real/P.prj").c_str(), &error)) << error;
  }

  std::string valuesFile;
  {
    RefHolder<ProjectMgr> project = Reopened(link);
    valuesFile = ValuesFileOfFirstDevice(*project);
    ASSERT_TRUE(WriteRecFile(valuesFile.c_str(), "33", 2, &error)) << error;
    project->AddUser("operator", "", "");
    ASSERT_TRUE(project->Save(&error)) << error;
  }
  EXPECT_EQ(LinkText(link), "real/P.prj");
  EXPECT_EQ(UserNames(*Reopened(dir / "real/P.prj")), std::vector<std::string>{"operator"});

  RefHolder<ProjectMgr> again = Reopened(link);
  const std::string found = ValuesFileOfFirstDevice(*again);
  EXPECT_EQ(found, valuesFile) << "the same store, the same key";
  char value[4] = {};
  EXPECT_EQ(ReadRecFile(found.c_str(), value, sizeof value, &error), 2) << error;
  EXPECT_STREQ(value, "33");
}

} // namespace
