// Wiring: a project with an ESP32 controller of each link form of this
// library, opened with the ESP32 entries in the run-time factory table,
// gets run times of this library; without the entries it gets none.
#include "esp32rt/EspRTFactories.h"

#include "base/TestPeer.h"
#include "defs/Cord.h"
#include "esp32rt/ControllerRTESP.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/ProjectMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

/// Installs a copy of the table with the ESP32 entries (or without any) for
/// its lifetime.
class EspFactoriesInstalled {
public:
  explicit EspFactoriesInstalled(bool withEsp) : before_(GetControllerRTFactories()) {
    ControllerRTFactories table = before_;
    if (withEsp)
      AddEspRTFactories(table);
    SetControllerRTFactories(table);
  }
  ~EspFactoriesInstalled() { SetControllerRTFactories(before_); }

private:
  ControllerRTFactories before_;
};

std::vector<uint8_t> EspProjectImage() {
  RefHolder<ProjectMgr> source(CreateProjectMgr());
  for (bool viaCloud : {false, true}) {
    RefHolder<ControllerDef> controller(CreateControllerDef(kControllerESP, false, viaCloud ? "Annex" : "Plant"));
    ControllerConnection connection = controller->GetConnection();
    std::strcpy(connection.Host, "127.0.0.1");
    connection.Port = 9;
    connection.CloudConnect = viaCloud ? 1 : 0;
    std::strcpy(connection.ConnectName, viaCloud ? "annex-7" : "");
    controller->SetConnection(connection);
    source->AddController(controller);
  }
  uint8_t *data = nullptr;
  int32_t length = 0;
  source->SaveToMemory(&data, &length);
  std::vector<uint8_t> image(data, data + length);
  delete[] data;
  return image;
}

Cord EspControllerCord(const char *name) {
  Cord cord;
  cord.SetController(name);
  return cord;
}

class EspWiring : public ::testing::Test {
protected:
  TempFolder home;
  ScopedEnv homeVariable{"QUILLON_HOME", home.Path()};
};

TEST_F(EspWiring, OpenedProjectGetsEspRunTimesOfEachLinkForm) {
  const std::vector<uint8_t> image = EspProjectImage();
  EspFactoriesInstalled factories(true);
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  const char *error = nullptr;
  ASSERT_TRUE(project->OpenFromMemory(image.data(), static_cast<int32_t>(image.size()), &error)) << error;
  for (const char *name : {"Plant", "Annex"}) {
    SCOPED_TRACE(name);
    auto *rt = dynamic_cast<ControllerRTESP *>(project->GetControllerRT(EspControllerCord(name)));
    ASSERT_NE(nullptr, rt);
    EXPECT_EQ(std::strcmp(name, "Annex") == 0, rt->ViaCloud());
    EXPECT_EQ(kEspLinkNotTried, rt->GetLinkState()) << "nothing is sent on opening";
    // The controller's first device is on its InternalComm: other comms
    // route to child devices.
    Cord child;
    child.Set(name, "COM2", 5, nullptr);
    EXPECT_TRUE(rt->IsChildDevice(child));
  }
}

TEST_F(EspWiring, WithoutTheEntriesTheProjectGetsNone) {
  const std::vector<uint8_t> image = EspProjectImage();
  EspFactoriesInstalled factories(false);
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  const char *error = nullptr;
  ASSERT_TRUE(project->OpenFromMemory(image.data(), static_cast<int32_t>(image.size()), &error)) << error;
  for (const char *name : {"Plant", "Annex"})
    EXPECT_EQ(nullptr, project->GetControllerRT(EspControllerCord(name))) << name;
}

} // namespace
