// End to end: a project with one directly reached and one cloud-reached
// remote controller, opened with the cloud link's factory entries installed,
// whose run times talk to the controller stand-ins; and several threads
// sharing one run time.
#include "base/TestPeer.h"
#include "cloud/CloudRTFactories.h"
#include "cloud/ControllerRTRemoteDirect.h"
#include "cloud/ServerHosts.h"
#include "cloud/testkit/NcStandIn.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/CtrlStatusInfo.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "runtime/RTClock.h"
#include "RemoteRTFixtures_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

Cord ProjectPoint(const char *controller) {
  Cord cord;
  cord.Set(controller, "COM1", 4, "Setpoint");
  return cord;
}

Cord ProjectController(const char *controller) {
  Cord cord;
  cord.Set(controller, nullptr, 0, nullptr);
  return cord;
}

/// Installs the table of start-up with the cloud link's entries for its
/// lifetime.
class CloudFactoriesInstalled {
public:
  CloudFactoriesInstalled() : before_(GetControllerRTFactories()) {
    ControllerRTFactories table = before_;
    AddCloudRTFactories(table);
    SetControllerRTFactories(table);
  }
  ~CloudFactoriesInstalled() { SetControllerRTFactories(before_); }

private:
  ControllerRTFactories before_;
};

RefHolder<ControllerDef> RemoteController(const char *name, int port, bool viaCloud) {
  RefHolder<ControllerDef> controller(CreateControllerDef(kControllerNetwork, false, name));
  ControllerConnection connection = controller->GetConnection();
  std::strcpy(connection.Host, "127.0.0.1");
  connection.Port = port;
  std::strcpy(connection.Password, "pw");
  connection.CloudConnect = viaCloud ? 1 : 0;
  std::strcpy(connection.ConnectName, viaCloud ? "annex" : "");
  controller->SetConnection(connection);
  return controller;
}

class RemoteProject : public ::testing::Test {
protected:
  void SetUp() override {
    SetCloudServerHost("127.0.0.1");
    MoveFixedServerPort(FixedServerPort::kCloudBase, relay.Port());
    relay.AddController("annex", cloudController.Port());
  }
  void TearDown() override {
    RestoreFixedServerPorts();
    ResetServerLookups();
  }

  TempFolder home;
  ScopedEnv homeVariable{"QUILLON_HOME", home.Path()};
  std::unique_ptr<NcStandIn> direct = std::make_unique<NcStandIn>("pw");
  NcStandIn cloudController{"pw"};
  CloudRelayStandIn relay;
};

TEST_F(RemoteProject, RunTimesOfAnOpenedProjectReachTheirControllers) {
  CloudFactoriesInstalled factories;
  const int directPort = direct->Port();
  std::vector<uint8_t> image;
  {
    RefHolder<ProjectMgr> source(CreateProjectMgr());
    source->AddController(RemoteController("Plant", directPort, false));
    source->AddController(RemoteController("Annex", 8150, true));
    uint8_t *data = nullptr;
    int32_t length = 0;
    source->SaveToMemory(&data, &length);
    image.assign(data, data + length);
    delete[] data;
  }
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  const char *error = nullptr;
  ASSERT_TRUE(project->OpenFromMemory(image.data(), static_cast<int32_t>(image.size()), &error)) << error;

  for (const char *name : {"Plant", "Annex"}) {
    SCOPED_TRACE(name);
    ControllerRT *rt = project->GetControllerRT(ProjectController(name));
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->GetLinkState(), kNcLinkNotTried);
    ASSERT_EQ(rt->DevSetV(ProjectPoint(name), 21.5f).code, kRTOK);
    float value = 0;
    ASSERT_EQ(rt->DevGetV(ProjectPoint(name), &value).code, kRTOK);
    EXPECT_EQ(value, 21.5f);
    CtrlStatusInfo status;
    ASSERT_EQ(rt->CtrlGetStatus(&status).code, kRTOK);
    EXPECT_STREQ(status.version, "NcStandIn 1.0");
    EXPECT_EQ(status.values, (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(rt->GetLinkState(), kNcLinkUp);
  }
  EXPECT_EQ(relay.NamesReceived().size(), 1u);

  // The direct controller stops: the connect fails; it starts again on its
  // port: the next call reconnects.
  ControllerRT *plant = project->GetControllerRT(ProjectController("Plant"));
  direct.reset();
  float value = 0;
  StatusResult status = plant->DevGetV(ProjectPoint("Plant"), &value);
  if (status.code == kRTRemoteFailed) // the close was not seen before the send
    status = plant->DevGetV(ProjectPoint("Plant"), &value);
  EXPECT_EQ(status.code, kRTConnectFailed) << status.text;
  EXPECT_EQ(plant->GetLinkState(), kNcLinkFailed);
  direct = std::make_unique<NcStandIn>("pw", 143, directPort);
  ASSERT_EQ(direct->Port(), directPort);
  ASSERT_EQ(plant->DevGetV(ProjectPoint("Plant"), &value).code, kRTOK);
  EXPECT_EQ(plant->GetLinkState(), kNcLinkUp);
}

TEST_F(RemoteProject, ThreadsShareOneRunTimeOneRequestAtATime) {
  // The history read waits on a slow fetch while the others read values and
  // the status; the stand-in must never see two requests at once.
  ManualRTClock clock(true, 134116992000000000ll);
  SetCloudHistAsyncFetchFactory([](const char *account, const char *storage, const char *host) {
    auto *fetch = new remotert::FakeCloudFetch(account, storage, host);
    fetch->fetchMs = 20;
    return fetch;
  });
  direct->SetAnswerDelay(2);
  ControllerRTRemoteDirect rt("127.0.0.1", direct->Port(), "pw");
  // Names with an account, so that a fetcher is made.
  direct->Script(NcAnswer::Record(NcRecordBytes(11151, 101, [](pStreamW &w) {
    w.PutString("acct"), w.PutString("store"), w.PutString("127.0.0.1");
  })));
  std::atomic<bool> failed{false};
  auto check = [&](const StatusResult &s) {
    if (!s.IsOK()) {
      ADD_FAILURE() << s.code << " " << s.text;
      failed.store(true);
    }
  };
  std::vector<std::thread> threads;
  // The history read goes first, so that the scripted names answer its
  // first request.
  threads.emplace_back([&] {
    for (int k = 0; k < 3; ++k) {
      Blob *out = nullptr;
      check(rt.GetHistData(ProjectPoint("Plant"), 0, 134116992000000000ull, 60, nullptr, &out));
      delete out;
    }
  });
  EXPECT_TRUE(direct->WaitForRequests(1));
  threads.emplace_back([&] {
    for (int k = 0; k < 10; ++k) {
      float value = 0;
      check(rt.DevGetV(ProjectPoint("Plant"), &value));
    }
  });
  threads.emplace_back([&] {
    std::vector<Cord> blocks(16, ProjectPoint("Plant"));
    std::vector<float> values(16);
    for (int k = 0; k < 10; ++k)
      check(rt.DevGetVs(blocks, values.data()));
  });
  threads.emplace_back([&] {
    for (int k = 0; k < 10; ++k) {
      CtrlStatusInfo status;
      check(rt.CtrlGetStatus(&status));
    }
  });
  for (std::thread &t : threads)
    t.join();
  SetCloudHistAsyncFetchFactory({});
  EXPECT_FALSE(failed.load());
  EXPECT_FALSE(direct->Overlapped());
  EXPECT_GE(direct->Requests().size(), 31u);
}

} // namespace
