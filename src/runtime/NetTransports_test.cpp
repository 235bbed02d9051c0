// The network transports as a comm gets them from its port settings, a comm
// run time over the Modbus TCP gateway, and the serial radio against the
// libmodbus RTU server on a socat pty pair.
#include "runtime/CommRTDev.h"

#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "defs/Cord.h"
#include "net/ModbusTestPeer_test.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/RTResultCodes.h"
#include "runtime/CommRTFixtures_test.h"
#include "runtime/DevCommands.h"
#include "runtime/WendalNet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Makes a comm definition for each port kind, fills in its settings and compares the name of the
// transport made from it. The name is built from the settings, so it shows that they arrived.
TEST(PortTransport, EachPortKindGetsItsTransportConfiguredFromItsSettings) {
  RefHolder<CommDef> gateway = CreateCommDef(kPortMBGateway, false, "Gateway");
  gateway->GetPortSettings()->GetMBGateway()->SetHost("gateway.local");
  gateway->GetPortSettings()->GetMBGateway()->SetPort(1502);
  RefHolder<CommDef> service = CreateCommDef(kPortMeshelnet, false, "Service");
  RefHolder<CommDef> radio = CreateCommDef(kPortWendal, false, "Radio");
  radio->GetPortSettings()->GetWendal()->SetPortName("COM3");
  radio->GetPortSettings()->GetWendal()->SetMacAddress(0x12);
  RefHolder<CommDef> server = CreateCommDef(kPortServerGateway, false, "Server");
  server->GetPortSettings()->GetServerGateway()->SetHost("127.0.0.1");
  server->GetPortSettings()->GetServerGateway()->SetPort(2021);

  struct Case {
    CommDef *comm;
    const char *name;
  };
  // The radio's address 0x12 appears as four hex digits, 0012. The gateway's name is its host
  // alone, while the server's has host and port.
  const Case cases[] = {{gateway.get(), "gateway.local"},
                        {service.get(), "Meshel"},
                        {radio.get(), "Wendal(COM3/0012)"},
                        {server.get(), "(127.0.0.1:2021)"}};
  for (const Case &c : cases) {
    RefHolder<qnNet> net(CreatePortTransport(*c.comm));
    ASSERT_TRUE(net) << c.name;
    EXPECT_STREQ(net->GetName(), c.name);
  }
  // A simulated port has no transport: the factory gives null, so its callers have to test for
  // that.
  RefHolder<CommDef> simulated = CreateCommDef(kPortSimulated, false, "Simulated");
  EXPECT_FALSE(RefHolder<qnNet>(CreatePortTransport(*simulated)));
}

// Writes a register and reads it back through a comm run time, with a libmodbus server as the
// device behind the TCP gateway.
TEST(PortTransport, CommRunTimeTalksThroughItsModbusTcpGateway) {
  LibmodbusServer device;
  ASSERT_GT(device.Port(), 0);
  // The pause belongs to the class, not to one transport, so it would carry over into later tests
  // if the last line did not put it back.
  qnNet::SetTransactPause(0);
  RefHolder<CommDef> comm = CreateCommDef(kPortMBGateway, false, "Gateway");
  comm->GetPortSettings()->GetMBGateway()->SetHost("127.0.0.1");
  comm->GetPortSettings()->GetMBGateway()->SetPort(device.Port());
  Cord controller;
  controller.SetController("Ctl");
  commrttest::NullRTdata data;
  {
    // The inner block destroys the run time before the pause is put back.
    RefHolder<CommRTDev> rt(CreateCommRTDev(*comm, controller, data, 1.0));
    // Function 6, register address 0x0009, value 0x1234, high bytes first.
    const uint8_t write[] = {0x06, 0x00, 0x09, 0x12, 0x34};
    RefHolder<MBResult> r(rt->MBTransaction(1, write, sizeof write, 1, 0));
    ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
    EXPECT_EQ(device.Register(9), 0x1234);
    const uint8_t read[] = {0x03, 0x00, 0x09, 0x00, 0x01};
    r.reset(rt->MBTransaction(1, read, sizeof read, 1, 0));
    ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
    // The reply PDU is the function code, a byte count of 2 and the value; the TCP header is not
    // part of it.
    EXPECT_EQ(std::vector<uint8_t>(r->GetPDU(), r->GetPDU() + r->GetPDULength()),
              (std::vector<uint8_t>{0x03, 2, 0x12, 0x34}));
  }
  qnNet::SetTransactPause(qnNet::kTransactPauseMs);
}

// One end of the pty pair plays COM3 and the other carries the server at address 0x11, so whole
// RTU frames cross the line in both directions.
TEST(WendalNet, SpeaksPlainRtuToTheLibmodbusServer) {
  serialtest::PtyPair pair;
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  // Has to come before the transport is used, since that opens COM3 by name.
  SetCommPortPath("COM3", pair.A().c_str());
  {
    serialtest::ModbusRtuServer server(pair.B(), 0x11);
    ASSERT_TRUE(server.Ready());
    RefHolder<WendalNet> net(CreateWendalNet("COM3", 0x12));
    EXPECT_STREQ(net->GetName(), "Wendal(COM3/0012)");
    int value = 0;
    StatusResult read = MBReadRegs(*net, 0x11, 4, value);
    ASSERT_EQ(read.code, kRTOK) << read.text;
    EXPECT_EQ(value, 1004);
    StatusResult write = MBWriteReg(*net, 0x11, 6, 777);
    ASSERT_EQ(write.code, kRTOK) << write.text;
    EXPECT_EQ(server.Register(6), 777);
    int length = 0;
    const uint8_t *tx = net->GetLastTx(length);
    // Address, function, register and value take 6 bytes and the CRC 2. The value 777 is 0x0309,
    // hence 03 09 at the end; the CRC is left out of the comparison.
    ASSERT_EQ(length, 8);
    EXPECT_EQ(std::vector<uint8_t>(tx, tx + 6), (std::vector<uint8_t>{0x11, 0x06, 0x00, 0x06, 0x03, 0x09}));
    // The radio does not offer raw frames: even the frame it has just sent comes back with status
    // 3.
    RefHolder<MBResult> raw(net->RawTransaction(tx, length, 1, 0));
    EXPECT_EQ(raw->GetStatus(), 3);
    EXPECT_STREQ(raw->GetErrorText(), "Not implemented");

    // A new network id renames the link; the port opens again.
    net->Configure("COM3", 0xBEEF);
    EXPECT_STREQ(net->GetName(), "Wendal(COM3/beef)");
    EXPECT_EQ(MBReadRegs(*net, 0x11, 6, value).code, kRTOK);
    // Still the 777 written before the change of id, so the reopened port reaches the same server.
    EXPECT_EQ(value, 777);
  }
  // Done after the inner block, when transport and server are gone and nothing holds the port.
  SetCommPortPath("COM3", nullptr);
}

} // namespace
