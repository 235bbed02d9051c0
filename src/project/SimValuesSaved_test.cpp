// The values files of a project's simulated devices through saves that fail
// or are cut short, and through a second program on the same project: the
// project file on disk, whoever wrote it and however far a save got, opens
// with every device's values, and nothing it can ask for is deleted. A
// values file here is any bytes under the device's key; a device "opens
// with its values" when the file its key names after the opening holds them.
#include "ProjectFileTestKit_test.h"
#include "base/RecordFiles.h"
#include "project/SimNVStore.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace simvaluessaved {

using namespace projectfilekit;

/// Sees every file the program puts in place by renaming a temporary file
/// over it, on the thread it was set for, right after the rename.
struct RenameWatch {
  std::thread::id thread = std::this_thread::get_id();
  std::function<void(const char *to)> seen;
};
std::atomic<RenameWatch *> theRenameWatch{nullptr};

} // namespace simvaluessaved

// Every rename of the program goes through here: a test can look at the
// files as a program ended right after that rename would leave them.
extern "C" int rename(const char *from, const char *to) noexcept {
  using Rename = int (*)(const char *, const char *);
  static const auto next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const int done = next ? next(from, to) : -1;
  simvaluessaved::RenameWatch *watch = simvaluessaved::theRenameWatch.load();
  if (done == 0 && watch && watch->thread == std::this_thread::get_id())
    watch->seen(to);
  return done;
}

namespace simvaluessaved {

constexpr const char kController[] = "Plant";
constexpr const char kComm[] = "sim";

class SimValuesSaved : public ProjectFiles {
protected:
  void SetUp() override {
    ProjectFiles::SetUp();
    path = dir / "site.prj";
  }

  /// The site as a user saved it: rooms at the addresses.
  void SaveSite(const std::vector<int32_t> &addresses) {
    RefHolder<ProjectMgr> made(CreateProjectMgr());
    RefHolder<ControllerDef> plant = CreateControllerDef(kControllerHosted, false, kController);
    plant->InsertComm(CreateCommDef(kPortSimulated, false, kComm), -1);
    made->AddController(plant);
    for (const int32_t address : addresses)
      AddRoom(*made, address);
    const char *error = nullptr;
    ASSERT_TRUE(made->SaveAs(path.c_str(), &error)) << error;
  }
  RefHolder<ProjectMgr> Opened() {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    const char *error = nullptr;
    EXPECT_TRUE(project->OpenProject(path.c_str(), 0, &error)) << error;
    return project;
  }
  static std::shared_ptr<SimNVStore> Store(ProjectMgr &project) {
    return project.GetController(project.FindController(kController))->GetParent()->GetSimNVStore();
  }
  static CommDef *Sim(ProjectMgr &project) {
    ControllerDef *plant = project.GetController(project.FindController(kController));
    return plant ? plant->GetComm(plant->FindCommIndex(kComm)) : nullptr;
  }
  static void AddRoom(ProjectMgr &project, int32_t address) {
    CommDef *comm = Sim(project);
    ASSERT_NE(comm, nullptr);
    comm->InsertDevice(CreateDeviceDef(kModelRerov5A, "Room", address, 0), -1);
  }
  static DeviceDef *Room(ProjectMgr &project, int32_t address) {
    CommDef *comm = Sim(project);
    return comm ? comm->GetDevice(comm->FindDeviceIndex(address)) : nullptr;
  }
  /// The values file of the room at the address.
  static std::string ValuesFile(ProjectMgr &project, int32_t address) {
    DeviceDef *room = Room(project, address);
    EXPECT_NE(room, nullptr) << address;
    const std::shared_ptr<SimNVStore> store = Store(project);
    const std::lock_guard<std::mutex> hold(store->Lock());
    return room ? store->FileName(room->SimNVKey()) : std::string();
  }
  /// What the room's plant wrote last ("" when nothing is kept for it).
  static std::string Values(ProjectMgr &project, int32_t address) {
    const std::string file = ValuesFile(project, address);
    char bytes[64] = {};
    const int64_t read = ReadRecFile(file.c_str(), bytes, sizeof bytes - 1, nullptr);
    return read > 0 ? std::string(bytes, static_cast<size_t>(read)) : std::string();
  }
  /// As the room's plant writes its values.
  static void Write(ProjectMgr &project, int32_t address, const std::string &values) {
    const std::string file = ValuesFile(project, address);
    ASSERT_TRUE(WriteRecFile(file.c_str(), values.data(), static_cast<int64_t>(values.size()), nullptr));
  }
  /// The store's files (the map and the values files) and the project file,
  /// as bytes by name.
  std::map<std::string, Bytes> Disk() {
    std::map<std::string, Bytes> files;
    for (const auto &entry : fs::directory_iterator(home))
      if (entry.path().filename().string().rfind("SimNV.", 0) == 0)
        files[entry.path().string()] = FileBytes(entry.path());
    files[path.string()] = FileBytes(path);
    return files;
  }
  /// The disk as it was: the store's files and the project file.
  void PutBack(const std::map<std::string, Bytes> &files) {
    for (const auto &entry : fs::directory_iterator(home))
      if (entry.path().filename().string().rfind("SimNV.", 0) == 0)
        fs::remove(entry.path());
    for (const auto &[name, bytes] : files)
      PutFile(name, bytes);
  }

  fs::path path;
};

// Two programs open the site from one data folder; the first adds a room,
// its plant writes 55 and the site is saved; the second is closed with
// nothing changed. The first opens the site again: the room has its 55.
TEST_F(SimValuesSaved, ASecondProgramClosingLeavesTheValuesTheFirstSaved) {
  SaveSite({3});
  if (HasFatalFailure())
    return;
  RefHolder<ProjectMgr> first = Opened();
  RefHolder<ProjectMgr> second = Opened();
  AddRoom(*first, 9);
  Write(*first, 9, "55");
  const char *error = nullptr;
  ASSERT_TRUE(first->Save(&error)) << error;
  ASSERT_FALSE(second->IsChanged());
  second = {};
  first = {};
  EXPECT_EQ(Values(*Opened(), 9), "55");
}

// The site saved with its room's 71; a room added, and the save cannot write
// the map of the values (a folder in its way, as a read-only data folder
// leaves it): the save fails in words and the site's file is as it was. The
// map writable again, the site closed without saving and opened, twice: the
// room opens with its 71, and the close deleted nothing.
TEST_F(SimValuesSaved, ASaveThatCannotWriteTheMapLeavesTheFileAndItsValues) {
  SaveSite({3});
  if (HasFatalFailure())
    return;
  RefHolder<ProjectMgr> project = Opened();
  Write(*project, 3, "71");
  const char *error = nullptr;
  ASSERT_TRUE(project->Save(&error)) << error;
  AddRoom(*project, 9);
  const Bytes before = FileBytes(path);
  std::string map;
  {
    const std::shared_ptr<SimNVStore> store = Store(*project);
    const std::lock_guard<std::mutex> hold(store->Lock());
    map = (home / (store->FileName("map") + ".bin")).string();
  }
  const Bytes mapBytes = FileBytes(map);
  ASSERT_FALSE(mapBytes.empty());
  ASSERT_TRUE(fs::remove(map));
  ASSERT_TRUE(fs::create_directories(fs::path(map) / "kept"));

  EXPECT_FALSE(project->Save(&error));
  EXPECT_NE(std::string(error ? error : "").find("Saving the simulated values of Project file"), std::string::npos)
      << (error ? error : "");
  EXPECT_TRUE(project->IsChanged());
  EXPECT_EQ(FileBytes(path), before) << "the site's file was rewritten";

  fs::remove_all(map);
  PutFile(map, mapBytes);
  project = {};
  for (int opening = 1; opening <= 2; ++opening) {
    project = Opened();
    EXPECT_EQ(Room(*project, 9), nullptr) << opening;
    EXPECT_EQ(Values(*project, 3), "71") << "opening " << opening;
    project = {};
  }
}

// The site with rooms at 3 (71) and 5 (50); the room at 5 deleted, one added
// at 9 (55), and the site saved. The program ends after any one of the
// files the save puts in place: the site opens as it was (3 and 5 with
// their values) or as saved (3 and 9 with theirs), and again so after that
// opening is closed.
TEST_F(SimValuesSaved, AProgramEndedDuringASaveLeavesTheSiteAsItWasOrAsSaved) {
  SaveSite({3, 5});
  if (HasFatalFailure())
    return;
  RefHolder<ProjectMgr> project = Opened();
  Write(*project, 3, "71");
  Write(*project, 5, "50");
  const char *error = nullptr;
  ASSERT_TRUE(project->Save(&error)) << error;
  Cord five;
  Room(*project, 5)->GetDeviceCord(five);
  ASSERT_EQ(project->DeleteByCord(five), kDefDevice);
  AddRoom(*project, 9);
  Write(*project, 9, "55");

  std::vector<std::pair<std::string, std::map<std::string, Bytes>>> ends;
  RenameWatch watch;
  watch.seen = [&](const char *to) { ends.emplace_back(fs::path(to).filename().string(), Disk()); };
  theRenameWatch.store(&watch);
  const bool saved = project->Save(&error);
  theRenameWatch.store(nullptr);
  ASSERT_TRUE(saved) << error;
  ASSERT_GE(ends.size(), 2u) << "the project file and the map";
  project = {};

  for (const auto &[after, disk] : ends) {
    PutBack(disk);
    for (int opening = 1; opening <= 2; ++opening) {
      SCOPED_TRACE("ended after " + after + ", opening " + std::to_string(opening));
      project = Opened();
      EXPECT_EQ(Values(*project, 3), "71");
      if (Room(*project, 5))
        EXPECT_EQ(Values(*project, 5), "50") << "as it was";
      else
        EXPECT_EQ(Values(*project, 9), "55") << "as saved";
      project = {};
    }
  }
}

} // namespace simvaluessaved
