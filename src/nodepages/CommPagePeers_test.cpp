// End to end on the hosted controller run time: the wireless radio page's
// coordinator mappings written into a libmodbus TCP server behind a Modbus
// gateway comm and read back with mbpoll.
#include "nodepages/CommPortPages.h"

#include "base/TestPeer.h"
#include "forms/CommonDialogs.h"
#include "forms/FormHarness.h"
#include "net/ModbusTestPeer.h"
#include "nodepages/NodePageFixtures_test.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "runtime/CommRTFactories.h"
#include "runtime/ControllerRTLocal.h"
#include "runtime/RunTimeFactories.h"
#include "shell/ProjectTree_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// The 80 registers from 99 as mbpoll reads them from the server at unit 240.
std::vector<int> ReadTableWithMbpoll(int port) {
  const std::optional<std::string> out =
      RunPeer("mbpoll -0 -1 -m tcp -p " + std::to_string(port) + " -a 240 -t 4 -r 99 -c 80 127.0.0.1 2>&1");
  std::vector<int> values;
  if (!out)
    return values;
  const std::regex line(R"(\[(\d+)\]:\s+(-?\d+))");
  std::istringstream lines(*out);
  for (std::string l; std::getline(lines, l);)
    if (std::smatch m; std::regex_search(l, m, line))
      values.push_back(std::stoi(m[2]) & 0xFFFF);
  return values;
}

class NoOwner : public nodepages::COMMPortDefDlgParent {
public:
  void PortSettingsChanged() override {}
};

using CommPagePeersTest = nodepages::NodePageTest;

TEST_F(CommPagePeersTest, CoordinatorMappingsReachALibmodbusServerBehindAGatewayComm) {
  SKIP_WITHOUT_PEER(RunPeer("mbpoll -V >/dev/null 2>&1 || mbpoll -h >/dev/null 2>&1").has_value(), "mbpoll");
  LibmodbusServer coordinator;
  ASSERT_GT(coordinator.Port(), 0);
  for (int r = 99; r < 179; ++r)
    coordinator.SetRegister(r, 0);
  const CommRTFactories saved = GetCommRTFactories();
  InstallRunTimeFactories();
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerHosted, false, "Site");
  RefHolder<CommDef> comm = CreateCommDef(kPortMBGateway, false, "gw");
  comm->GetPortSettings()->GetMBGateway()->SetHost("127.0.0.1");
  comm->GetPortSettings()->GetMBGateway()->SetPort(coordinator.Port());
  comm->GetPortSettings()->GetWendal()->SetMacAddress(0x0A0B);
  for (int32_t address : {3, 8, 12})
    projecttree::AddDevice(*comm, kModelRerov5A, "D", address);
  controller->InsertComm(comm, -1);
  // The server takes one client at a time: each operation runs on a run
  // time of its own, which lets the line go before mbpoll asks.
  auto operate = [&](const std::function<void(Form &)> &act) {
    std::unique_ptr<ControllerRTLocal> rt(CreateControllerRTLocal(*controller, false));
    ASSERT_TRUE(rt);
    NoOwner owner;
    std::unique_ptr<nodepages::COMMPortDefDlg> page(nodepages::NewCommDlgWendal(rt.get(), *host, owner));
    Form &form = dynamic_cast<Form &>(*page);
    page->load(*comm);
    page->place(0, 0, 500, 200);
    act(form);
  };

  operate([&](Form &form) { ASSERT_TRUE(harness.press(form, 1032)); });
  std::vector<int> expected(80, 0);
  const int devices[] = {3, 8, 12};
  for (size_t i = 0; i < 3; ++i) {
    expected[2 * i] = devices[i];
    expected[2 * i + 1] = 0x0A0B;
  }
  EXPECT_EQ(coordinator.Register(99), 3);
  EXPECT_EQ(ReadTableWithMbpoll(coordinator.Port()), expected);

  operate([&](Form &form) {
    harness.answer(kYesNoCancelDialogId, [&](Form &f) { harness.press(f, 1052); });
    ASSERT_TRUE(harness.press(form, 1023));
  });
  EXPECT_EQ(ReadTableWithMbpoll(coordinator.Port()), std::vector<int>(80, 0));
  SetCommRTFactories(saved);
}

} // namespace
