// Wiring: a project with an ESP32 controller of each link form of this
// library, opened with the ESP32 entries in the run-time factory table,
// gets run times of this library; without the entries it gets none.
#include "esp32rt/EspRTFactories.h"

#include "base/TestPeer.h"
#include "defs/Cord.h"
#include "esp32rt/ControllerRTESP.h"
#include "esp32rt/ControllerRTESPForms.h"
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
  // Keeps the whole table before changing a copy of it, so the destructor can put back each entry,
  // including those the ESP32 library does not set.
  explicit EspFactoriesInstalled(bool withEsp) : before_(GetControllerRTFactories()) {
    ControllerRTFactories table = before_;
    // Without the ESP32 entries the table goes back in as it was found. The test that expects no
    // run times therefore relies on no other code of the process having added them.
    if (withEsp)
      AddEspRTFactories(table);
    SetControllerRTFactories(table);
  }
  ~EspFactoriesInstalled() { SetControllerRTFactories(before_); }

private:
  ControllerRTFactories before_;
};

/// The link forms: which connection setting chooses each.
enum class EspLink { kDirect, kCloud, kBackplate, kJack, kCommandPort, kBluetooth };

struct EspLinkCase {
  const char *name;
  EspLink link;
};

// The name is both the controller's name in the saved project and the key by which the tests find
// it again, so names must differ.
constexpr EspLinkCase kEspLinkCases[] = {
    {"Plant", EspLink::kDirect},   {"Annex", EspLink::kCloud},         {"Plate", EspLink::kBackplate},
    {"Jack", EspLink::kJack},      {"Port", EspLink::kCommandPort},    {"Blue", EspLink::kBluetooth},
};

// Builds a project with one ESP32 controller for each link form and returns its saved bytes. The
// tests open these bytes in a second project, so the connection settings also have to survive
// saving and loading.
std::vector<uint8_t> EspProjectImage() {
  RefHolder<ProjectMgr> source(CreateProjectMgr());
  for (const EspLinkCase &c : kEspLinkCases) {
    RefHolder<ControllerDef> controller(CreateControllerDef(kControllerESP, false, c.name));
    ControllerConnection connection = controller->GetConnection();
    // Host, port and Text are the same for all the cases; the flags and the connect name below are
    // what tell the link forms apart.
    std::strcpy(connection.Host, "127.0.0.1");
    connection.Port = 9;
    connection.CloudConnect = c.link == EspLink::kCloud ? 1 : 0;
    std::strcpy(connection.ConnectName, c.link == EspLink::kCloud ? "annex-7" : "");
    // At most one of these flags is set for a case. Direct sets none of them, nor CloudConnect, so
    // it is the form left when nothing else is chosen.
    connection.Options[0] = c.link == EspLink::kBackplate ? 1 : 0;
    connection.Options[1] = c.link == EspLink::kJack ? 1 : 0;
    connection.Options[2] = c.link == EspLink::kCommandPort ? 1 : 0;
    connection.Option = c.link == EspLink::kBluetooth ? 1 : 0;
    std::strcpy(connection.Text, "KELVAR-BT");
    controller->SetConnection(connection);
    source->AddController(controller);
  }
  uint8_t *data = nullptr;
  int32_t length = 0;
  source->SaveToMemory(&data, &length);
  // The saved buffer belongs to the caller: it is copied into the vector before delete[] frees it.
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
  // Must stay above homeVariable, whose initializer uses the folder's path; members are
  // initialized in the order they are declared.
  TempFolder home;
  ScopedEnv homeVariable{"QUILLON_HOME", home.Path()};
};

TEST_F(EspWiring, OpenedProjectGetsEspRunTimesOfEachLinkForm) {
  const std::vector<uint8_t> image = EspProjectImage();
  // The entries are installed before the project is opened and stay until the test ends, so they
  // are there whenever the project asks for a run time.
  EspFactoriesInstalled factories(true);
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  const char *error = nullptr;
  ASSERT_TRUE(project->OpenFromMemory(image.data(), static_cast<int32_t>(image.size()), &error)) << error;
  for (const EspLinkCase &c : kEspLinkCases) {
    SCOPED_TRACE(c.name);
    ControllerRT *made = project->GetControllerRT(EspControllerCord(c.name));
    // The cast gives null both for a missing run time and for one of another class, so the one
    // check below covers both.
    auto *rt = dynamic_cast<ControllerRTESP *>(made);
    ASSERT_NE(nullptr, rt);
    EXPECT_EQ(c.link == EspLink::kCloud, rt->ViaCloud());
    EXPECT_EQ(kEspLinkNotTried, rt->GetLinkState()) << "nothing is sent on opening";
    Cord child;
    child.Set(c.name, "COM2", 5, nullptr);
    // A cast across to a second interface of the same object: null means that this run time's
    // class does not offer it.
    auto *parentInfo = dynamic_cast<voUDPRS485ParentInfo *>(made);
    switch (c.link) {
    case EspLink::kDirect:
    case EspLink::kCloud:
      // The controller's first device is on its InternalComm: other comms
      // route to child devices.
      EXPECT_TRUE(rt->IsChildDevice(child));
      EXPECT_EQ(nullptr, parentInfo);
      // Goes on with the next case of the loop and skips the checks after the switch, which hold
      // for the other forms only; a break would run them.
      continue;
    case EspLink::kBackplate:
      EXPECT_NE(nullptr, dynamic_cast<ControllerRTESPRS485Backplate *>(made));
      break;
    // The jack and the command port share one run-time class, so this check does not tell the two
    // apart.
    case EspLink::kJack:
    case EspLink::kCommandPort:
      EXPECT_NE(nullptr, dynamic_cast<ControllerRTESPRS485CMDPORT *>(made));
      break;
    case EspLink::kBluetooth:
      EXPECT_NE(nullptr, dynamic_cast<ControllerRTBTESP *>(made));
      break;
    }
    // The other forms never route, and answer their first device's address
    // on the bus (Bluetooth has none).
    EXPECT_FALSE(rt->IsChildDevice(child));
    // Has to end the test on failure, because the pointer is used just below.
    ASSERT_NE(nullptr, parentInfo);
    Cord first;
    // The expected address is read from the opened project's first device on its first comm, so no
    // default address is written into the test.
    project->GetController(project->FindController(c.name))->GetComm(0)->GetDevice(0)->GetDeviceCord(first);
    EXPECT_EQ(c.link == EspLink::kBluetooth ? -1 : first.GetDevAddr(), parentInfo->GetAddress());
  }
}

// Opening still succeeds without the entries; the lack of a factory shows only when a run time is
// asked for, as null.
TEST_F(EspWiring, WithoutTheEntriesTheProjectGetsNone) {
  const std::vector<uint8_t> image = EspProjectImage();
  EspFactoriesInstalled factories(false);
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  const char *error = nullptr;
  ASSERT_TRUE(project->OpenFromMemory(image.data(), static_cast<int32_t>(image.size()), &error)) << error;
  for (const EspLinkCase &c : kEspLinkCases)
    EXPECT_EQ(nullptr, project->GetControllerRT(EspControllerCord(c.name))) << c.name;
}

} // namespace
