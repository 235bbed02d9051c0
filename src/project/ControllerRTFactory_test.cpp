#include "project/ControllerRTFactory.h"

#include "ControllerFixtures_test.h"
#include "RunTimeFixtures_test.h"
#include "base/RegKey.h"
#include "base/TestPeer.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/DeviceDef.h"
#include "project/ProjectFile.h"
#include "project/ProjectMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace controllerfixtures;
using namespace runtimefixtures;

namespace {

using Log = std::vector<std::string>;

/// A hosted controller's run time made: set to record at the rate, and
/// resumed, which starts the recorder as the run time asks it together with
/// the others. The project does not start the recorder past their asks.
Log kHosted(const char *name, int rate = 10) {
  const std::string r = std::to_string(rate);
  return {"Local(" + std::string(name) + ", 0)", "SetRecordingRate(" + r + ", -1, -1, -1, -1)", "ResumeRecord()"};
}

Cord At(const char *controller, const char *comm = nullptr, int32_t address = 0) {
  Cord cord;
  cord.Set(controller, comm, address, nullptr);
  return cord;
}

struct Flags {
  uint8_t cloud = 0;
  uint8_t backplate = 0;
  uint8_t commandPort1 = 0;
  uint8_t commandPort0 = 0;
  uint8_t bluetooth = 0;
};

void Connect(ControllerDef &controller, const Flags &flags, const char *host = "10.0.0.7") {
  ControllerConnection connection = controller.GetConnection();
  std::strcpy(connection.Host, host);
  connection.Port = 8155;
  std::strcpy(connection.Password, "pw");
  std::strcpy(connection.ConnectName, "plant-7");
  std::strcpy(connection.SerialPort, "COM4");
  std::strcpy(connection.Text, "bt-plant");
  connection.CloudConnect = flags.cloud;
  connection.Options[0] = flags.backplate;
  connection.Options[1] = flags.commandPort1;
  connection.Options[2] = flags.commandPort0;
  connection.Option = flags.bluetooth;
  controller.SetConnection(connection);
}

bool Open(ProjectMgr &project, const Bytes &image) {
  const char *error = nullptr;
  return project.OpenFromMemory(image.data(), static_cast<int32_t>(image.size()), &error);
}

/// The controller a new ESP32 device carries, the device put on the comm.
ControllerDef *CarriedController(CommDef &comm, const char *name, int32_t address) {
  RefHolder<DeviceDef> device = CreateDeviceWithController(kModelMarloE, true, name, address);
  comm.InsertDevice(device, -1);
  return device->GetOwnerController();
}

class RunTimes : public testing::Test {
protected:
  void SetUp() override { ResetRecordRate(); }
  void TearDown() override {
    ResetRecordRate();
    SetDeviceControllerIntf(nullptr);
  }

  void SetRecRate(const char *text) {
    RegKey key(RegKey::kLocalMachine, "SOFTWARE\\Talvora\\Quillon\\RecRate");
    key.PutString("RecRate", text);
  }

  // The registry and the site environment variables of a folder of the test's own.
  TempFolder home;
  ScopedEnv homeVariable{"QUILLON_HOME", home.Path()};
  RunTimeRecorder recorder;
  SteppingClock clock;
};

} // namespace

TEST_F(RunTimes, ChosenByRunModeAndConnection) {
  struct Case {
    const char *what;
    int32_t kind;
    bool simulating;
    Flags flags;
    Log expected;
  };
  const char *const kDevice = "Ctl.InternalComm.DevAddr(247)";
  const Case cases[] = {
      {"remote, direct", kControllerNetwork, false, {}, {"RemoteDirect(10.0.0.7, 8155, pw)"}},
      {"remote, cloud", kControllerNetwork, false, {.cloud = 1}, {"RemoteViaCloud(plant-7, pw)"}},
      {"remote, ESP32 flags mean nothing", kControllerNetwork, false, {.backplate = 1, .bluetooth = 1},
       {"RemoteDirect(10.0.0.7, 8155, pw)"}},
      {"ESP32, no flag", kControllerESP, false, {}, {"ESP(10.0.0.7, 8155, pw, internal)"}},
      {"ESP32, cloud and Bluetooth", kControllerESP, false, {.cloud = 1, .bluetooth = 1},
       {"ESP2(plant-7, 8155, pw, internal)"}},
      {"ESP32, every flag", kControllerESP, false, {1, 1, 1, 1, 1}, {"ESP2(plant-7, 8155, pw, internal)"}},
      {"ESP32, backplate before command port", kControllerESP, false, {.backplate = 1, .commandPort1 = 1},
       {std::string("Backplate(none, ") + kDevice + ", pw)"}},
      {"ESP32, command port mode 1 before mode 0", kControllerESP, false, {.commandPort1 = 1, .commandPort0 = 1},
       {std::string("CmdPort(") + kDevice + ", pw, COM4, internal, 1)"}},
      {"ESP32, command port mode 0 before Bluetooth", kControllerESP, false, {.commandPort0 = 1, .bluetooth = 1},
       {std::string("CmdPort(") + kDevice + ", pw, COM4, internal, 0)"}},
      {"ESP32, Bluetooth", kControllerESP, false, {.bluetooth = 1}, {"Bluetooth(bt-plant, pw)"}},
      {"hosted", kControllerHosted, false, {.cloud = 1}, kHosted("Ctl")},
      {"remote while simulated", kControllerNetwork, true, {.cloud = 1}, kHosted("Ctl")},
      {"ESP32 while simulated", kControllerESP, true, {.cloud = 1, .bluetooth = 1}, kHosted("Ctl")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    recorder.log.clear();
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    RefHolder<ControllerDef> controller = CreateControllerDef(c.kind, false, "Ctl");
    Connect(*controller, c.flags);
    controller->SetSimulating(c.simulating);
    project->AddController(controller);
    EXPECT_EQ(recorder.log, c.expected);
    const RecordingControllerRT *runTime = Recorded(project->GetControllerRT(At("Ctl")));
    ASSERT_NE(runTime, nullptr);
    EXPECT_EQ(runTime->call, c.kind == kControllerHosted || c.simulating ? "Local(Ctl, 0)" : c.expected[0]);
  }

  // With the simulating flag cleared, a new run time follows the kind again.
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  RefHolder<ControllerDef> esp = CreateControllerDef(kControllerESP, false, "Ctl");
  Connect(*esp, {.bluetooth = 1});
  esp->SetSimulating(true);
  project->AddController(esp);
  esp->SetSimulating(false);
  project->RecreateControllerRT(At("Ctl"));
  EXPECT_EQ(Recorded(project->GetControllerRT(At("Ctl")))->call, "Bluetooth(bt-plant, pw)");
  EXPECT_EQ(recorder.alive, 1); // the simulated one went
}

TEST_F(RunTimes, ESP32ControllersOnAnotherControllersComms) {
  RefHolder<ProjectMgr> source(CreateProjectMgr());
  RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
  Connect(*plant, {});
  RefHolder<CommDef> bus = CreateCommDef(0, false, "bus");
  plant->InsertComm(bus, -1);
  Connect(*CarriedController(*bus, "OnBus", 40), {}, "10.0.0.40");
  Connect(*CarriedController(*plant->GetComm(0), "OnInternal", 41), {.commandPort1 = 1});
  Connect(*CarriedController(*bus, "OnBackplate", 42), {.backplate = 1, .bluetooth = 1});
  source->AddController(plant);

  RefHolder<ProjectMgr> project(CreateProjectMgr());
  recorder.log.clear();
  ASSERT_TRUE(Open(*project, ProjectImage(*source)));
  EXPECT_EQ(recorder.FactoryCalls(),
            (Log{"RemoteDirect(10.0.0.7, 8155, pw)", "CmdPort(Plant.InternalComm.DevAddr(41), pw, COM4, internal, 1)",
                 "ESP(10.0.0.40, 8155, pw, external)",
                 "Backplate([RemoteDirect(10.0.0.7, 8155, pw)], Plant.bus.DevAddr(42), pw)"}));

  // The backplate run time holds the run time of the controller carrying it.
  ControllerRT *plantRT = project->GetControllerRT(At("Plant"));
  const RecordingControllerRT *backplate = Recorded(project->GetControllerRT(At("OnBackplate")));
  ASSERT_NE(backplate, nullptr);
  EXPECT_EQ(backplate->parent.get(), plantRT);
  // Replacing the carrier's run time makes the carried ones again with it:
  // none keeps talking through the old one, which goes.
  const int alive = recorder.alive;
  recorder.log.clear();
  project->RecreateControllerRT(At("Plant"));
  EXPECT_NE(project->GetControllerRT(At("Plant")), plantRT);
  EXPECT_EQ(recorder.FactoryCalls(),
            (Log{"RemoteDirect(10.0.0.7, 8155, pw)", "CmdPort(Plant.InternalComm.DevAddr(41), pw, COM4, internal, 1)",
                 "ESP(10.0.0.40, 8155, pw, external)",
                 "Backplate([RemoteDirect(10.0.0.7, 8155, pw)], Plant.bus.DevAddr(42), pw)"}));
  EXPECT_EQ(recorder.alive, alive);
  EXPECT_EQ(Recorded(project->GetControllerRT(At("OnBackplate")))->parent.get(),
            project->GetControllerRT(At("Plant")));
  // Recreating a carried one leaves its carrier as it is.
  ControllerRT *carrier = project->GetControllerRT(At("Plant"));
  project->RecreateControllerRT(At("OnBackplate"));
  EXPECT_EQ(project->GetControllerRT(At("Plant")), carrier);
  EXPECT_EQ(recorder.alive, alive);
}

TEST_F(RunTimes, ControllersCarriedOnASimulatedCommShareTheirCarriersRunTime) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
  Connect(*plant, {});
  RefHolder<CommDef> bus = CreateCommDef(0, false, "bus");
  plant->InsertComm(bus, -1);
  project->AddController(plant);
  ControllerDef &wifi = *CarriedController(*bus, "OnWifi", 40);
  Connect(wifi, {}, "localhost");
  project->AddControllerRT(&wifi);
  ControllerDef &backplate = *CarriedController(*bus, "OnBackplate", 42);
  Connect(backplate, {.backplate = 1});
  project->AddControllerRT(&backplate);
  ASSERT_EQ(Recorded(project->GetControllerRT(At("OnWifi")))->call, "ESP(localhost, 8155, pw, external)");

  struct Step {
    const char *what;
    std::function<void()> change;
    std::string plant, wifi, backplate;
  };
  const std::string local = "Local(Plant, 0)";
  const std::string remote = "RemoteDirect(10.0.0.7, 8155, pw)";
  const Step steps[] = {
      {"Simulate on the carrier", [&] { plant->SetSimulating(true); }, local, local, local},
      {"Simulate off", [&] { plant->SetSimulating(false); }, remote, "ESP(localhost, 8155, pw, external)",
       "Backplate([" + remote + "], Plant.bus.DevAddr(42), pw)"},
      {"a simulated port on the comm of a controller that does not simulate",
       [&] {
         RefHolder<COMMPortDef> port = CreateCommPortDef(kPortSimulated, nullptr);
         bus->SetPortSettings(port.get());
       },
       remote, remote, remote},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    project->RecreateControllerRT(At("Plant"));
    ControllerRT *carrier = project->GetControllerRT(At("Plant"));
    EXPECT_EQ(Recorded(carrier)->call, step.plant);
    for (const auto &[name, expected] : {std::pair{"OnWifi", step.wifi}, std::pair{"OnBackplate", step.backplate}}) {
      ControllerRT *carried = project->GetControllerRT(At(name));
      EXPECT_EQ(Recorded(carried)->call, expected) << name;
      EXPECT_EQ(carried == carrier, expected == step.plant) << name << ": the carrier's own run time";
    }
  }
  // Only the carrier's run times and the carried ones made last are alive.
  EXPECT_EQ(recorder.alive, 1);
}

TEST_F(RunTimes, OpeningMakesOneRunTimePerController) {
  RefHolder<ProjectMgr> source(CreateProjectMgr());
  RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
  Connect(*plant, {});
  Connect(*CarriedController(*plant->GetComm(0), "Esp1", 40), {.cloud = 1});
  source->AddController(plant);
  // A top-level ESP32 controller: its own device stands for it once opened.
  RefHolder<ControllerDef> top = CreateControllerDef(kControllerESP, false, "Top");
  Connect(*top, {});
  source->AddController(top);
  source->GetDefaultController();
  const Bytes image = ProjectImage(*source);

  RefHolder<ProjectMgr> project(CreateProjectMgr());
  recorder.log.clear();
  const int madeBefore = recorder.made;
  ASSERT_TRUE(Open(*project, image));
  ASSERT_EQ(project->GetDeviceByCord(At("Top", "InternalComm", 247))->GetOwnerController(),
            project->GetController(1));
  Log expected = {"RemoteDirect(10.0.0.7, 8155, pw)", "ESP(10.0.0.7, 8155, pw, internal)"};
  for (const std::string &entry : kHosted("DefaultController"))
    expected.push_back(entry);
  expected.push_back("ESP2(plant-7, 8155, pw, internal)");
  EXPECT_EQ(recorder.log, expected);
  EXPECT_EQ(recorder.made - madeBefore, 4);
  for (const char *name : {"Plant", "Top", "DefaultController", "Esp1"})
    EXPECT_NE(project->GetControllerRT(At(name)), nullptr) << name;

  // Opening again replaces every run time; the old ones are deleted.
  const int alive = recorder.alive;
  ASSERT_TRUE(Open(*project, image));
  EXPECT_EQ(recorder.alive, alive);
  EXPECT_EQ(recorder.made - madeBefore, 8);
  // Loading alone does the same: the run times of the replaced controllers
  // go, and each loaded controller gets one.
  const char *error = nullptr;
  ASSERT_TRUE(project->LoadFromMemory(image.data(), static_cast<int32_t>(image.size()), &error));
  EXPECT_EQ(recorder.alive, alive);
  EXPECT_EQ(recorder.made - madeBefore, 12);
  EXPECT_NE(project->GetControllerRT(At("Esp1")), nullptr);
  project.reset();
  source.reset();
  EXPECT_EQ(recorder.alive, 0);
}

TEST_F(RunTimes, RecordRateComesFromTheRegistryOncePerProcess) {
  struct Case {
    const char *value; // null: no value
    int32_t rate;
  };
  const Case cases[] = {
      {nullptr, 10}, {"25", 25},  {" \t+7s", 7}, {"abc", 10}, {"", 10},
      {"0", 10},     {"-5", 10},  {"99999999999", 10},        {"3600", 3600},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    {
      RegKey key(RegKey::kLocalMachine, "SOFTWARE\\Talvora\\Quillon\\RecRate");
      if (c.value)
        key.PutString("RecRate", c.value);
      else
        key.DeleteValue("RecRate");
    }
    ResetRecordRate();
    EXPECT_EQ(GetRecordRate(), c.rate);
  }

  // The hosted controller's run time records at the rate; later changes to
  // the registry are not seen until the cache is reset.
  SetRecRate("25");
  ResetRecordRate();
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  recorder.log.clear();
  project->GetDefaultController();
  EXPECT_EQ(recorder.log, kHosted("DefaultController", 25));
  SetRecRate("40");
  EXPECT_EQ(GetRecordRate(), 25);
  ResetRecordRate();
  EXPECT_EQ(GetRecordRate(), 40);

  // A store that cannot be read at all: the default.
  std::filesystem::remove(home / "registry.ini");
  std::filesystem::create_directory(home / "registry.ini");
  EXPECT_THROW(
      {
        RegKey key(RegKey::kLocalMachine, "SOFTWARE\\Talvora\\Quillon\\RecRate");
        std::string text;
        key.GetString("RecRate", text);
      },
      RegistryError);
  ResetRecordRate();
  EXPECT_EQ(GetRecordRate(), 10);
}

TEST_F(RunTimes, HostsAreExpandedWithTheSiteVariablesReadOncePerOpen) {
  RefHolder<ProjectMgr> source(CreateProjectMgr());
  for (const char *name : {"A", "B"}) {
    RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, name);
    Connect(*controller, {}, "${PLANT_IP}");
    source->AddController(controller);
  }
  const Bytes image = ProjectImage(*source);

  // No variables file: the host as it stands.
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  recorder.log.clear();
  ASSERT_TRUE(Open(*project, image));
  EXPECT_EQ(recorder.FactoryCalls(), (Log{"RemoteDirect(${PLANT_IP}, 8155, pw)", "RemoteDirect(${PLANT_IP}, 8155, pw)"}));

  // The file is read once for the whole project: a change made while the
  // run times are made shows at the next creation.
  home.Write("Site_Environment_Variables.txt", "PLANT_IP,10.1.2.3\n");
  recorder.onFactoryCall = [&] { home.Write("Site_Environment_Variables.txt", "PLANT_IP,10.9.9.9\n"); };
  recorder.log.clear();
  ASSERT_TRUE(Open(*project, image));
  EXPECT_EQ(recorder.FactoryCalls(), (Log{"RemoteDirect(10.1.2.3, 8155, pw)", "RemoteDirect(10.1.2.3, 8155, pw)"}));
  recorder.onFactoryCall = nullptr;
  recorder.log.clear();
  project->RecreateControllerRT(At("B"));
  EXPECT_EQ(recorder.FactoryCalls(), (Log{"RemoteDirect(10.9.9.9, 8155, pw)"}));
  // The controller keeps the text with the variable.
  EXPECT_STREQ(project->GetController(1)->GetConnection().Host, "${PLANT_IP}");

  // An expansion longer than the host field is cut to 255 characters.
  home.Write("Site_Environment_Variables.txt", "PLANT_IP," + std::string(300, 'h') + "\n");
  recorder.log.clear();
  project->RecreateControllerRT(At("A"));
  EXPECT_EQ(recorder.FactoryCalls(), (Log{"RemoteDirect(" + std::string(255, 'h') + ", 8155, pw)"}));
}

TEST_F(RunTimes, FollowTheControllersOfTheProject) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  project->AddController(CreateControllerDef(kControllerNetwork, false, "A"));
  project->InsertController(CreateControllerDef(kControllerNetwork, false, "B"), 0);
  ControllerRT *a = project->GetControllerRT(At("A"));
  ControllerRT *b = project->GetControllerRT(At("B"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(recorder.alive, 2);

  // Adding under a taken name replaces (and deletes) the run time there.
  RefHolder<ControllerDef> spare = CreateControllerDef(kControllerNetwork, false, "B");
  project->AddControllerRT(spare.get());
  EXPECT_EQ(spare->GetParent(), project->GetController(0)->GetParent());
  EXPECT_EQ(project->ControllerCount(), 2);
  EXPECT_NE(project->GetControllerRT(At("B")), b);
  EXPECT_EQ(recorder.alive, 2);
  spare->SetParent(nullptr);

  // A rename moves the run time; nothing is made or deleted.
  recorder.log.clear();
  project->GetController(project->FindController("A"))->SetName("A2");
  project->UpdateRefs(At("A"), At("A2"));
  EXPECT_EQ(project->GetControllerRT(At("A2")), a);
  EXPECT_EQ(project->GetControllerRT(At("A")), nullptr);
  // A Cord of another level of the same controller moves nothing.
  project->UpdateRefs(At("A2", "InternalComm"), At("A2", "Other"));
  EXPECT_EQ(project->GetControllerRT(At("A2")), a);
  // Recreating for a controller that does not exist changes nothing.
  project->RecreateControllerRT(At("Nobody"));
  project->RecreateControllerRT(At("A")); // the old name
  EXPECT_EQ(project->GetControllerRT(At("A2")), a);
  EXPECT_EQ(recorder.log, Log{});

  // Failed opens leave the run times as they were.
  const Bytes tooNew = [] {
    RefHolder<bStreamPlus> s(CreatebStreamPlus(64));
    {
      pStreamWriter top(s.get(), kProjectRecordType, 5707);
      top.PutString("V636");
      top.PutInt32(0);
    }
    return Bytes(s->Data(), s->Data() + s->Size());
  }();
  EXPECT_FALSE(Open(*project, tooNew));
  const char *error = nullptr;
  EXPECT_FALSE(project->OpenProject((home / "missing.prj").c_str(), 0, &error));
  EXPECT_EQ(project->GetControllerRT(At("A2")), a);
  EXPECT_EQ(recorder.log, Log{});

  // Deleting drops the run time.
  project->DeleteController(project->FindController("B"));
  EXPECT_EQ(project->GetControllerRT(At("B")), nullptr);
  EXPECT_EQ(recorder.log,
            (Log{"Shutdown(RemoteDirect(localhost, 8150, ))", "Deleted(RemoteDirect(localhost, 8150, ))"}));

  // A factory that gives none leaves no run time to find.
  recorder.giveNone = true;
  project->RecreateControllerRT(At("A2"));
  EXPECT_EQ(project->GetControllerRT(At("A2")), nullptr);
  EXPECT_EQ(recorder.alive, 0);
}

// A run time the project lets go is shut down then, once, whoever still
// holds it (a preview's reader, a page): made anew (Simulate off and on)
// before its successor is made, and with the whole project when another is
// loaded into it or the project is closed while another thread holds it. One
// the map still holds under another name runs on: a controller carried on a
// simulated comm shares its carrier's.
TEST_F(RunTimes, ARunTimeIsShutDownAsTheProjectLetsItGoWhoeverHoldsIt) {
  struct Close {
    ~Close() { ReplaceOpenProject({}); }
  } close;
  RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
  Connect(*plant, {});
  RefHolder<CommDef> bus = CreateCommDef(kPortSimulated, false, "bus");
  plant->InsertComm(bus, -1);
  ControllerDef &kel = *CarriedController(*bus, "Kel", 40);
  Connect(kel, {});
  plant->SetSimulating(true);
  ReplaceOpenProject(RefHolder<ProjectMgr>(CreateProjectMgr()));
  theProjectMgr->AddController(plant);
  theProjectMgr->AddControllerRT(&kel);
  RefHolder<ControllerRT> held = theProjectMgr->HoldControllerRT("Plant");
  ASSERT_TRUE(held);
  ASSERT_EQ(theProjectMgr->HoldControllerRT("Kel").get(), held.get()) << "Kel shares the plant's";
  const std::string local = "Local(Plant, 0)";
  const std::string remote = "RemoteDirect(10.0.0.7, 8155, pw)";

  recorder.log.clear();
  theProjectMgr->RecreateControllerRT(At("Kel"));
  EXPECT_EQ(recorder.log, Log{}) << "the plant's entry still holds it";

  plant->SetSimulating(false);
  theProjectMgr->RecreateControllerRT(At("Plant"));
  EXPECT_EQ(recorder.log, (Log{"Shutdown(" + local + ")", remote})) << "Simulate off";

  recorder.log.clear();
  plant->SetSimulating(true);
  theProjectMgr->RecreateControllerRT(At("Plant"));
  Log on{"Shutdown(" + remote + ")"};
  for (const std::string &entry : kHosted("Plant"))
    on.push_back(entry);
  on.push_back("Deleted(" + remote + ")");
  EXPECT_EQ(recorder.log, on) << "Simulate on";

  recorder.log.clear();
  ASSERT_TRUE(Open(*theProjectMgr, ProjectImage(*theProjectMgr)));
  EXPECT_EQ(recorder.log, (Log{"Shutdown(" + local + ")", "Deleted(" + local + ")", remote})) << "opened";

  recorder.log.clear();
  const RefHolder<ProjectMgr> closed = HoldOpenProject();
  ReplaceOpenProject(RefHolder<ProjectMgr>(CreateProjectMgr()));
  EXPECT_EQ(recorder.log, (Log{"Shutdown(" + remote + ")", "Deleted(" + remote + ")"})) << "closed";
  EXPECT_FALSE(closed->HoldControllerRT("Plant"));

  recorder.log.clear();
  held.reset();
  EXPECT_EQ(recorder.log, Log{"Deleted(" + local + ")"}) << "the first one was shut down once";
}

TEST_F(RunTimes, ControllersCarriedByDevicesLeaveWithThem) {
  RefHolder<ProjectMgr> source(CreateProjectMgr());
  RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
  RefHolder<CommDef> bus = CreateCommDef(0, false, "bus");
  plant->InsertComm(bus, -1);
  CarriedController(*bus, "OnBus1", 40);
  CarriedController(*bus, "OnBus2", 41);
  CarriedController(*plant->GetComm(0), "OnInternal", 42);
  source->AddController(plant);
  RefHolder<ControllerDef> top = CreateControllerDef(kControllerESP, false, "Top");
  source->AddController(top);
  const Bytes image = ProjectImage(*source);
  source.reset();
  plant.reset();
  bus.reset();
  top.reset();

  RefHolder<ProjectMgr> project(CreateProjectMgr());
  ASSERT_TRUE(Open(*project, image));
  EXPECT_EQ(recorder.alive, 5);
  auto present = [&] {
    std::string names;
    for (const char *name : {"Plant", "OnBus1", "OnBus2", "OnInternal", "Top"})
      if (project->GetControllerRT(At(name)))
        names += std::string(names.empty() ? "" : " ") + name;
    return names;
  };
  EXPECT_EQ(project->DeleteByCord(At("Plant", "bus", 41)), kDefDevice);
  EXPECT_EQ(present(), "Plant OnBus1 OnInternal Top");
  EXPECT_EQ(project->DeleteByCord(At("Plant", "bus")), kDefComm);
  EXPECT_EQ(present(), "Plant OnInternal Top");
  // The internal device of an ESP32 controller stands for the controller,
  // which stays in the project.
  EXPECT_EQ(project->DeleteByCord(At("Top", "InternalComm", 247)), kDefDevice);
  EXPECT_EQ(present(), "Plant OnInternal Top");
  EXPECT_EQ(project->DeleteByCord(At("Plant")), kDefController);
  EXPECT_EQ(present(), "Top");
  EXPECT_EQ(recorder.alive, 1);
}

TEST_F(RunTimes, NoneUntilFactoriesAreInstalled) {
  SetControllerRTFactories({});
  EXPECT_FALSE(GetControllerRTFactories().AnyInstalled());
  home.Write("Site_Environment_Variables.txt", "PLANT_IP,10.1.2.3\n");
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  project->GetDefaultController();
  project->AddController(CreateControllerDef(kControllerESP, false, "Esp"));
  EXPECT_EQ(project->GetControllerRT(At("DefaultController")), nullptr);
  EXPECT_EQ(project->GetControllerRT(At("Esp")), nullptr);
  EXPECT_EQ(recorder.log, Log{});

  // One factory alone serves its controllers; the others still get none.
  ControllerRTFactories only = recorder.Factories();
  only.ControllerRTESPFactory = nullptr;
  SetControllerRTFactories(only);
  project->RecreateControllerRT(At("Esp"));
  project->RecreateControllerRT(At("DefaultController"));
  EXPECT_EQ(project->GetControllerRT(At("Esp")), nullptr);
  EXPECT_NE(project->GetControllerRT(At("DefaultController")), nullptr);
}

// A run time that does not offer history says so; the value operations are
// each implementation's own.
TEST_F(RunTimes, HistoryIsNotOfferedUnlessARunTimeImplementsIt) {
  RecordingControllerRT runTime(recorder, "Plain");
  Cord device;
  device.Set("Plant", "COM1", 5, nullptr);
  Blob *blob = nullptr;
  const StatusResult history = runTime.GetHistData(device, 0, 1, 60, nullptr, &blob);
  EXPECT_EQ(history.code, 101007);
  EXPECT_STREQ(history.text, "Not Implemented Yet");
  EXPECT_EQ(blob, nullptr);

  float value = 0;
  runTime.DevGetV(device, &value);
  runTime.DevSetV(device, 2.5f);
  std::vector<QNPointDef> points(2);
  float values[2] = {};
  runTime.DevGetVsSM(points, values);
  EXPECT_EQ(recorder.log, (Log{"DevGetV(Plant.COM1.DevAddr(5))", "DevSetV(Plant.COM1.DevAddr(5), 2.5)",
                               "DevGetVsSM(2 points)"}));
  EXPECT_EQ(values[1], -1e37f);
}
