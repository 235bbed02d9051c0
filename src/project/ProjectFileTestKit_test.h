// Test helpers for project files: a temporary folder that also serves as
// the data folder, whole-file reads, a project holding a bit of everything
// (every port kind, every device model, every block type, pages with every
// item kind, users and images) and project records of older versions built
// field by field.
#pragma once

#include "ControllerFixtures_test.h"
#include "RunTimeFixtures_test.h"
#include "base/FileServices.h"
#include "base/ProgramFolders.h"
#include "base/TextHelpers.h"
#include "blocks/BlockFixtures_test.h"
#include "blocks/FncBlkFactory.h"
#include "pages/PageFixtures_test.h"
#include "project/ProjectData.h"
#include "project/ProjectFile.h"
#include "project/ProjectMgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace projectfilekit {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

inline Cord ControllerAt(const char *name) {
  Cord cord;
  cord.Set(name, nullptr, 0, nullptr);
  return cord;
}

inline Bytes FileBytes(const fs::path &path) {
  std::FILE *file = OpenFile(path.c_str(), "rb");
  if (!file)
    return {};
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = ReadWholeFile(file, size);
  std::fclose(file);
  return bytes ? Bytes(bytes.get(), bytes.get() + size) : Bytes();
}

inline void PutFile(const fs::path &path, const Bytes &bytes) {
  ASSERT_TRUE(WriteWholeFile(path.c_str(), bytes.data(), bytes.size()));
}

using controllerfixtures::ProjectImage;

/// A temporary folder that is also the data folder (QUILLON_HOME), recording
/// run-time factories and the stepping stamp clock.
class ProjectFiles : public testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::path(testing::TempDir()) / "prjfileXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    home = dir / "home";
    fs::create_directories(home);
    const char *old = std::getenv("QUILLON_HOME");
    if (old)
      savedHome = old;
    hadHome = old != nullptr;
    ::setenv("QUILLON_HOME", home.c_str(), 1);
  }
  void TearDown() override {
    SetDeviceControllerIntf(nullptr);
    if (hadHome)
      ::setenv("QUILLON_HOME", savedHome.c_str(), 1);
    else
      ::unsetenv("QUILLON_HOME");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  fs::path dir;
  fs::path home;
  std::string savedHome;
  bool hadHome = false;
  runtimefixtures::RunTimeRecorder runTimes;
  controllerfixtures::SteppingClock clock;
};

/// A controller with a device of every model on one comm (the ESP32 family
/// carrying their own controllers) and a device holding every block type.
inline RefHolder<ControllerDef> EveryModelController() {
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Models");
  RefHolder<CommDef> comm = CreateCommDef(0, false, "line");
  controller->InsertComm(comm, -1);
  for (int32_t model = 0; model < kDeviceModelCount; ++model) {
    const std::string name = "Dev" + std::to_string(model);
    comm->InsertDevice(IsKelvarDeviceType(model) ? CreateDeviceWithController(model, false, name.c_str(), model + 1)
                                                 : CreateDeviceDef(model, name.c_str(), model + 1, 0),
                       -1);
  }
  RefHolder<DeviceDef> blocks = CreateDeviceDef(kModelMBDev, "Blocks", 100, 0);
  for (int32_t code = 1; code <= 41; ++code)
    blocks->AddBlock(RefHolder<FncBlkDef>(blockfixtures::BlockOfType(code, ("Blk" + std::to_string(code)).c_str())));
  comm->InsertDevice(blocks, -1);
  return controller;
}

/// Everything a project holds.
inline void FillProject(ProjectMgr &project) {
  project.AddController(controllerfixtures::RichController("Plant"));
  project.AddController(EveryModelController());
  PageDef *main = project.NewPage("Main");
  for (int32_t kind = 1; kind <= 22; ++kind)
    main->InsertItem(pagefixtures::BusyItem(main, kind), -1);
  main->SetBackgroundImage("back.png", "\x89PNG", 4, 1);
  project.NewPage("Second");
  project.AddUser("admin", "pw", "Main.htm");
  project.AddUser("guest", "", "Second.htm");
  project.SetHomePage("Main.htm");
  project.SetBlob("ABCDEF.png", CreateBlobCopy("png bytes", 9));
  project.SetBlob("off.png", CreateBlobCopy("off", 3));
  project.SetBlob("on.gif", CreateBlobCopy("on", 2));
}

/// A project record of any type and version whose body fill writes.
inline Bytes Record(uint32_t type, uint32_t version, const std::function<void(pStreamW &)> &fill) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter top(s.get(), type, version);
    fill(top);
  }
  return {s->Data(), s->Data() + s->Size()};
}

/// The body of a project record of an older version, written field by field
/// as that version had them; pages writes the page count and pages.
inline std::function<void(pStreamW &)> OldBody(uint32_t version, const char *savedBy,
                                                const std::function<void(pStreamW &)> &pages,
                                                const std::vector<UserRec> &users = {}, const char *home = "") {
  return [=](pStreamW &top) {
    if (version >= 5303)
      top.PutString(savedBy);
    top.PutInt32(0); // no controllers
    if (version >= 5002)
      pages(top);
    if (version >= 5405) {
      top.PutInt32(static_cast<int32_t>(users.size()));
      for (const UserRec &user : users)
        top.Write(&user, sizeof user);
      top.PutString(home);
    }
    if (version >= 5607)
      top.PutInt32(0);
  };
}

inline std::function<void(pStreamW &)> NoPages() {
  return [](pStreamW &top) { top.PutInt32(0); };
}

} // namespace projectfilekit
