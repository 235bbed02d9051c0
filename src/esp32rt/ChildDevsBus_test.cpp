// Child devices end to end: the run time's function-70 commands travel in
// "BlocksDoMbTransaction" to the stand-in ESP32, which puts them as RTU
// frames on its bus, a socat pty pair, to a scripted device or a libmodbus
// server at the far end.
#include "esp32rt/ControllerRTESP.h"

#include "compiler/HwProgBuf.h"
#include "esp32/KelvarCmds.h"
#include "esp32rt/ESP32qnNet.h"
#include "esp32rt/EspRtRunTime_test.h"
#include "net/MBResult.h"
#include "project/DevIdentInfo.h"
#include "project/RTResultCodes.h"
#include "runtime/DevCommands.h"
#include "runtime/JobFixtures_test.h"
#include "runtime/QNDevicePty_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using esprttest::EspBlock;

// Used both for the scripted device and for the Cord given to the run time; the two must agree for
// a command to find its device.
constexpr int kBusChild = 5;

class EspChildBus : public esprttest::EspRunTimeTest {
protected:
  /// The pty pair, the stand-in on one end, and a run time routing COM2 to
  /// its child devices.
  void StartBus() {
    // The tests skip on a missing pair before they call this, since an ASSERT here would leave
    // StartBus only and not the test.
    ASSERT_TRUE(pair.Ready());
    StartFake("", "--bus '" + pair.A() + "'", true);
  }
  // The comm is COM2 and not the internal one, which is what makes the run time treat the Cord as
  // a child device rather than as the ESP32 itself.
  Cord Child() const { return EspBlock("Ctrl", "COM2", kBusChild, nullptr); }

  serialtest::PtyPair pair;
};

struct BusCommandCase {
  const char *name;
  // The function key the scripted device answers, and the only one it may receive during this
  // case; run sends the command and checks the decoded reply.
  int key;
  qntest::DevAnswer answer;
  std::function<StatusResult(ControllerRTESP &, const Cord &)> run;
};

TEST_F(EspChildBus, FunctionSeventyCommandsReachTheChildThroughTheController) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  StartBus();
  qntest::PtyQNResponder line(pair.B(), kBusChild);
  ASSERT_TRUE(line.Ok());
  // All zero but for two bytes: byte 0 is the low byte of the serial number, which so reads 0x78,
  // and byte 4 is the model type, 33.
  qntest::Bytes ident(58, 0);
  ident[0] = 0x78;
  ident[4] = 33;
  const std::vector<BusCommandCase> cases = {
      {"ident scan", kSubIdentScan, qntest::CmdReply('C', ident),
       [](ControllerRTESP &r, const Cord &c) {
         DevIdentInfo info;
         StatusResult s = r.CommScanIdent(c, kBusChild, &info);
         EXPECT_EQ(0x78u, info.serialNumber);
         EXPECT_EQ(33, info.modelType);
         return s;
       }},
      {"preconfig", kSubPreConfig, qntest::CmdReply('E', {1, 0, 2, 3, 12}),
       [](ControllerRTESP &r, const Cord &c) {
         DevPreConfigInfo info;
         StatusResult s = r.DevGetPreconfig(c, &info);
         // The last of the five scripted reply bytes.
         EXPECT_EQ(12, info.firmwareVersion);
         return s;
       }},
      {"clock read", kSubReadRTC, qntest::CmdReply('R', {0x09, 0x05, 0x14, 0x07, 0x05, 0x03, 0x25}),
       [](ControllerRTESP &r, const Cord &c) {
         SYSTEMTIME t{};
         StatusResult s = r.DevReadRTC(c, &t);
         // The hour is the third reply byte, 0x14, read as BCD: 14 and not 20.
         EXPECT_EQ(14, t.wHour);
         return s;
       }},
      {"clock write", kSubWriteRTC, qntest::Ack(),
       [](ControllerRTESP &r, const Cord &c) {
         SYSTEMTIME t{};
         t.wYear = 2024;
         t.wMonth = 5;
         t.wDay = 6;
         return r.DevWriteRTC(c, t);
       }},
      {"address change", kSubAddressChange, qntest::Ack(),
       [](ControllerRTESP &r, const Cord &c) { return r.DevChangeAddress(c, 9); }},
      {"reset", kSubReset, qntest::Ack(),
       [](ControllerRTESP &r, const Cord &c) { return r.CommSendReset(c, kBusChild); }},
      {"clear NV", kSubClearNV, qntest::Ack(), [](ControllerRTESP &r, const Cord &c) { return r.DevClearNV(c); }},
      {"set values", kSubSetValue, qntest::Ack(),
       [](ControllerRTESP &r, const Cord &c) {
         const float values[2] = {1.5f, 2.5f};
         return r.DevSetBulkV(c, {3, 4}, 2, values);
       }},
  };
  for (const BusCommandCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the case before left, so that Keys() below lists the commands of this case only.
    line.device.Reset();
    line.device.Always(c.key, c.answer);
    const StatusResult result = c.run(*rt, Child());
    EXPECT_EQ(kRTOK, result.code) << result.text;
    const std::vector<int> keys = line.device.Keys();
    ASSERT_FALSE(keys.empty());
    for (int key : keys)
      EXPECT_EQ(c.key, key);
    // DevSetBulkV sends one command for each value, here two; the other operations need a single
    // exchange.
    EXPECT_EQ(c.key == kSubSetValue ? 2u : 1u, keys.size());
  }
}

TEST_F(EspChildBus, RawTransactionIsOkAlsoWhenTheChildIsSilent) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  StartBus();
  qntest::PtyQNResponder line(pair.B(), kBusChild);
  // Two outcomes for the two passes of the loop: first a reply, which gives status 1, then
  // silence, which gives status 3.
  line.device.Queue(qntest::kFunctionKey + 3, qntest::Reply({3, 2, 0x12, 0x34}));
  line.device.Queue(qntest::kFunctionKey + 3, qntest::Timeout());
  // A Modbus PDU without address or checksum: function 3, start address 1, one register. The reply
  // queued above carries two data bytes, 0x12 and 0x34.
  const uint8_t read[] = {3, 0, 1, 0, 1};
  for (int expected : {1, 3}) {
    SCOPED_TRACE(expected);
    MBResult *raw = nullptr;
    // The code is kRTOK in both passes; whether the child answered is told by the MBResult alone.
    EXPECT_EQ(kRTOK, rt->CommMBTransaction(Child(), kBusChild, read, sizeof read, &raw, 1, 300).code);
    // The result is handed over to the caller, who has to delete it.
    std::unique_ptr<MBResult> result(raw);
    ASSERT_TRUE(result);
    EXPECT_EQ(expected, result->GetStatus()) << result->GetErrorText();
    if (expected == 1)
      EXPECT_EQ((qntest::Bytes{3, 2, 0x12, 0x34}),
                qntest::Bytes(result->GetPDU(), result->GetPDU() + result->GetPDULength()));
  }
}

TEST_F(EspChildBus, HoldingRegistersOfALibmodbusServerReadThroughTheController) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  serialtest::ModbusRtuServer server(pair.B(), 1);
  ASSERT_TRUE(server.Ready());
  StartFake("", "--bus '" + pair.A() + "'");
  ASSERT_TRUE(rt->EnsureTransport());
  // This net sends through the run time's own interface, which has a transport only after the
  // EnsureTransport above.
  std::unique_ptr<qnNet> net(CreateESP32qnNet(rt->GetDevIntf()));
  // The server holds 1000 plus the register number, so 42 must read 1042 and an address off by one
  // would show.
  for (int reg : {0, 7, 42}) {
    int value = -1;
    ASSERT_EQ(kRTOK, MBReadRegs(*net, 1, reg, value).code) << reg;
    EXPECT_EQ(1000 + reg, value);
  }
}

TEST_F(EspChildBus, ChildUploadSwitchesScanningOffThenSendsThePages) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  StartBus();
  qntest::PtyQNResponder line(pair.B(), kBusChild);
  line.device.Always(kSubProgramPage, qntest::Ack());
  // These 130 bytes go out as three pages, hence three Progress events and three transactions.
  std::vector<uint8_t> bytes(130, 0x33);
  std::unique_ptr<HwProgBuf> image(CreateHwProgBufFromBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
  jobtest::ProgressRecorder progress;
  ASSERT_EQ(kRTOK, rt->DevInitUpload(Child(), &progress, *image).code);
  // DevInitUpload returns as soon as the upload has started; the pages travel on a worker thread.
  ASSERT_TRUE(progress.WaitEnded(60000));
  EXPECT_EQ("Done", progress.Events().back());
  EXPECT_EQ(3, progress.Count("Progress("));
  const std::vector<uint32_t> ids = Ids();
  // The alive question of the new transport, the scan command and three page transactions.
  ASSERT_EQ(5u, ids.size());
  EXPECT_EQ(kelvar::GET_ESP32_ALIVE_STATUS, ids[0]);
  EXPECT_EQ(kelvar::DEV_SET_SCAN, ids[1]) << "scanning off first";
  // The second command of the log carries the false that DevInitUpload passes to DevSetScan.
  EXPECT_NE(std::string::npos, FakeLog(log)[1].find("\"flag\": 0"));
  for (size_t i = 2; i < ids.size(); ++i)
    EXPECT_EQ(kelvar::BLOCKS_DO_MB_TRANSACTION, ids[i]);
}

} // namespace
