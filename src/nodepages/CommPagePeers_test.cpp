// End to end on the hosted controller run time: the comm page's scans over
// two serial comms on socat pty pairs (a libmodbus RTU server on one, a
// function-70 device on the other), and the wireless radio page's
// coordinator mappings written into a libmodbus TCP server behind a Modbus
// gateway comm and read back with mbpoll.
#include "nodepages/CommPortPages.h"
#include "nodepages/NodePages.h"

#include "base/TestPeer.h"
#include "forms/CommonDialogs.h"
#include "forms/testkit/FormHarness.h"
#include "net/ModbusTestPeer_test.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "nodepages/CommPageFixtures_test.h"
#include "nodepages/NodePageFixtures_test.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ControllerRTFactory.h"
#include "runtime/CommRTFactories.h"
#include "runtime/DevCommands.h"
#include "runtime/DevRTFixtures_test.h"
#include "runtime/QNDevicePty_test.h"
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

using namespace std::chrono_literals;

namespace {

/// The 80 registers from 99 as mbpoll reads them from the server at unit 240.
std::vector<int> ReadTableWithMbpoll(int port) {
  // The -0 switch makes mbpoll count from zero, so -r 99 is the same register as
  // coordinator.Register(99); -1 polls once and -t 4 picks 16-bit holding registers.
  const std::optional<std::string> out =
      RunPeer("mbpoll -0 -1 -m tcp -p " + std::to_string(port) + " -a 240 -t 4 -r 99 -c 80 127.0.0.1 2>&1");
  std::vector<int> values;
  // Without output the result stays empty, which can't equal the 80 entries the test expects, so a
  // failed read shows up as a mismatch.
  if (!out)
    return values;
  // Matches value lines such as "[100]: 2571" and captures the register number and the value;
  // mbpoll's heading lines don't match and drop out.
  const std::regex line(R"(\[(\d+)\]:\s+(-?\d+))");
  std::istringstream lines(*out);
  // Only the second capture is kept, so the values rely on the order of printing. The mask folds a
  // negative number into the unsigned register value: -1 becomes 65535.
  for (std::string l; std::getline(lines, l);)
    if (std::smatch m; std::regex_search(l, m, line))
      values.push_back(std::stoi(m[2]) & 0xFFFF);
  return values;
}

// The page needs an owner to report port changes to; this test has nothing to update, so the call
// is ignored.
class NoOwner : public nodepages::COMMPortDefDlgParent {
public:
  void PortSettingsChanged() override {}
};

using CommPagePeersTest = nodepages::NodePageTest;

TEST_F(CommPagePeersTest, CoordinatorMappingsReachALibmodbusServerBehindAGatewayComm) {
  SKIP_WITHOUT_PEER(RunPeer("mbpoll -V >/dev/null 2>&1 || mbpoll -h >/dev/null 2>&1").has_value(), "mbpoll");
  LibmodbusServer coordinator;
  ASSERT_GT(coordinator.Port(), 0);
  // Clears 99 to 178, the same 80 registers that are read back, so that a nonzero value found
  // later was written by the page.
  for (int r = 99; r < 179; ++r)
    coordinator.SetRegister(r, 0);
  const CommRTFactories saved = GetCommRTFactories();
  InstallRunTimeFactories();
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerHosted, false, "Site");
  RefHolder<CommDef> comm = CreateCommDef(kPortMBGateway, false, "gw");
  comm->GetPortSettings()->GetMBGateway()->SetHost("127.0.0.1");
  comm->GetPortSettings()->GetMBGateway()->SetPort(coordinator.Port());
  // 0x0A0B is 2571, the value expected next to each device address in the table.
  comm->GetPortSettings()->GetWendal()->SetMacAddress(0x0A0B);
  for (int32_t address : {3, 8, 12})
    projecttree::AddDevice(*comm, kModelRerov5A, "D", address);
  controller->InsertComm(comm, -1);
  // The server takes one client at a time: each operation runs on a run
  // time of its own, which lets the line go before mbpoll asks.
  auto operate = [&](const std::function<void(Form &)> &act) {
    // Declared before the page so that it is destroyed after it: the page goes first, then the
    // owner, then this reference to the run time.
    RefHolder<ControllerRT> rt(CreateControllerRTLocal(*controller, false));
    ASSERT_TRUE(rt);
    NoOwner owner;
    std::unique_ptr<nodepages::COMMPortDefDlg> page(nodepages::NewCommDlgWendal(rt, *host, owner));
    Form &form = dynamic_cast<Form &>(*page);
    page->load(*comm);
    page->place(0, 0, 500, 200);
    act(form);
  };

  operate([&](Form &form) { ASSERT_TRUE(harness.press(form, 1032)); });
  std::vector<int> expected(80, 0);
  const int devices[] = {3, 8, 12};
  // Each device takes two registers, its address and then the comm's MAC address. For i = 1,
  // entries 2 and 3 hold 8 and 2571, which are registers 101 and 102; the 74 entries after the
  // third pair stay zero.
  for (size_t i = 0; i < 3; ++i) {
    expected[2 * i] = devices[i];
    expected[2 * i + 1] = 0x0A0B;
  }
  // Looks at the server's own memory first, which tells a missing write apart from a problem in
  // reading through mbpoll.
  EXPECT_EQ(coordinator.Register(99), 3);
  EXPECT_EQ(ReadTableWithMbpoll(coordinator.Port()), expected);

  operate([&](Form &form) {
    // The answer has to be in place before the press below, because that press opens the question.
    harness.answer(kYesNoCancelDialogId, [&](Form &f) { harness.press(f, 1052); });
    ASSERT_TRUE(harness.press(form, 1023));
  });
  // After the confirmed action all 80 registers must be zero, including the three pairs written
  // before.
  EXPECT_EQ(ReadTableWithMbpoll(coordinator.Port()), std::vector<int>(80, 0));
  SetCommRTFactories(saved);
}

TEST_F(CommPagePeersTest, ScansAModbusDeviceAndAProgrammableOneOnTwoSerialLines) {
  serialtest::PtyPair modbusLine, qnLine;
  SKIP_WITHOUT_PEER(modbusLine.Ready() && qnLine.Ready(), "socat");
  serialtest::ModbusRtuServer meter(modbusLine.B(), 4);
  qntest::PtyQNResponder room(qnLine.B(), 6);
  ASSERT_TRUE(room.Ok());
  // Maps the port names used in the comm definitions below to the A ends of the pty pairs; the
  // peers sit on the B ends.
  SetCommPortPath("COM21", modbusLine.A().c_str());
  SetCommPortPath("COM22", qnLine.A().c_str());

  const CommRTFactories saved = GetCommRTFactories();
  InstallRunTimeFactories();
  ControllerRTFactories factories;
  factories.CreateControllerRTLocal = [](ControllerDef &controller, int32_t) -> ControllerRT * {
    return CreateControllerRTLocal(controller, false);
  };
  SetControllerRTFactories(factories);
  commpage::ScriptedMainForm main;
  theMainForm = &main;
  theProjectMgr.reset(CreateProjectMgr());
  // The hosted run times go with the project, before the factories and the
  // pty peers they talk to, whatever the test's outcome.
  struct Cleanup {
    CommRTFactories saved;
    // Being declared after the peers and the main form, this object is destroyed before them, so
    // they still exist while the project shuts down.
    ~Cleanup() {
      theProjectMgr.reset();
      theMainForm = nullptr;
      SetControllerRTFactories(ControllerRTFactories());
      SetCommRTFactories(saved);
    }
  } cleanup{saved};
  {
    RefHolder<ControllerDef> works = CreateControllerDef(kControllerHosted, false, "Works");
    for (auto [name, port] : {std::pair{"meters", "COM21"}, {"rooms", "COM22"}}) {
      RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, name);
      SerialPortDef *serial = comm->GetPortSettings()->GetSerial();
      serial->SetPortName(port);
      serial->SetBaudRate(19200);
      serial->SetParity('N');
      works->InsertComm(comm, -1);
    }
    projecttree::AddDevice(*works->GetComm(works->FindCommIndex("meters")), kModelMBDev, "Meter", 4);
    DeviceDef *marlo =
        projecttree::AddDevice(*works->GetComm(works->FindCommIndex("rooms")), kModelMarlo6, "Room", 6);
    // A Modbus read reply: function 3, two data bytes, register value 1.
    room.device.Always(qntest::kFunctionKey + 3, qntest::Reply({3, 2, 0, 1}));
    ControllerDef *added = theProjectMgr->AddController(works);
    // The run time takes the definitions, as the main window has it do
    // when a project opens.
    Cord controllerCord;
    controllerCord.SetController("Works");
    ControllerRT *rt = theProjectMgr->GetControllerRT(controllerCord);
    ASSERT_NE(rt, nullptr);
    ASSERT_TRUE(rt->SyncDef(*added, nullptr).IsOK());
    // The device answers with the program the project holds for it.
    room.device.Always(kSubIdentScan, devrttest::IdentReply(marlo->GetStamps().Second()));
  }
  {
    std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
    Form &form = dynamic_cast<Form &>(*page);
    page->place(0, 0, 930, 720);
    auto scan = [&](int32_t button) {
      std::vector<std::string> lines;
      harness.answer(kScanningDialogId, [&](Form &f) {
        auto &owner = dynamic_cast<ScanDlgParent &>(form);
        // Takes the page's scan steps directly instead of waiting for the dialog's timer.
        char text[256];
        while (owner.ScanStep(dynamic_cast<ScanDlg &>(f), text, sizeof text, 0))
          lines.push_back(text);
        // The step that answers false leaves a text too, and the loop skips it. A result of one
        // line therefore means that the very first step ended the loop.
        lines.push_back(text);
        harness.press(f, kScanStop);
      });
      harness.press(form, button);
      return lines;
    };

    Cord cord;
    cord.Set("Works", "meters", 0, nullptr);
    page->setdefcord(cord);
    EXPECT_EQ(scan(1191), std::vector<std::string>{"Found Address (4)"});
    std::vector<std::string> rows = Rows(form, 1187);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], std::string(" (004)\t") + DeviceModelName(kModelMBDev) + " \t \t \tOn-Line \t0.00 \t");

    cord.Set("Works", "rooms", 0, nullptr);
    // The same page moves to the other comm; the row count of one below also shows that the
    // meter's row is gone.
    page->setdefcord(cord);
    EXPECT_EQ(scan(1191), std::vector<std::string>{"Found Address (6)"});
    rows = Rows(form, 1187);
    ASSERT_EQ(rows.size(), 1u);
    // Either state passes. The surrounding tabs make the match cover a whole column, not a part of
    // one.
    EXPECT_TRUE(rows[0].find("\tIn-Sync \t") != std::string::npos ||
                rows[0].find("\tOn-Scan \t") != std::string::npos)
        << rows[0];
    bool probed = false;
    // The request is function 3, start register 0,100 (high byte first, so 100) and a count of
    // 0,1, one register.
    for (const qntest::SeenRequest &r : room.device.Requests())
      probed = probed || r.pdu == qntest::Bytes{3, 0, 100, 0, 1};
    EXPECT_TRUE(probed) << "the register-100 probe reached the device";
    EXPECT_TRUE(FormHarness::render(form, ReviewPath("comm_page_serial_peers")));
  }
}

} // namespace
