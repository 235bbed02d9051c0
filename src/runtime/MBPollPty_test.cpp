// The Modbus poller and write queue on the serial transport against the
// libmodbus RTU server on a socat pty pair.
#include "runtime/CommNet.h"
#include "runtime/MBScanMgr.h"
#include "runtime/MBWriteMgr.h"

#include "base/LogRecord.h"
#include "base/TestPeer.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "runtime/CommNetPty_test.h"
#include "runtime/ModbusMgrFixtures_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const ModbusItemOwner kLineOwner = reinterpret_cast<ModbusItemOwner>(0x30);

class ModbusMgrLine : public CommNetOnPty {
protected:
  void SetUp() override {
    CommNetOnPty::SetUp();
    if (!PtyReady())
      return;
    server_ = std::make_unique<serialtest::ModbusRtuServer>(pair_.B());
    ASSERT_TRUE(server_->Ready());
  }
  void TearDown() override {
    server_.reset();
    CommNetOnPty::TearDown();
  }
  int32_t ValueOf(MBScanMgr &scan, const ModbusPointSpec &point) {
    int32_t value = -12345;
    FILETIME time = 0;
    EXPECT_TRUE(scan.GetItemValue(value, time, point)) << ModbusPointKey(point);
    return value;
  }
  /// Queues each case's value for its point and lets the write manager send
  /// until it has nothing left (100 rounds at the most).
  template <class Case> void WriteAll(MBWriteMgr &write, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      write.AddItem(kLineOwner, c.point);
      ASSERT_TRUE(write.SetValue(c.value, c.point));
    }
    int steps = 0;
    while (write.Write(*net_) && steps < 100)
      ++steps;
  }
  /// The written flag of the point's item (fails the test for an unknown point).
  uint8_t WrittenFlag(MBWriteMgr &write, const ModbusPointSpec &point) {
    uint8_t written = 0;
    FILETIME time = 0;
    EXPECT_TRUE(write.GetStatus(written, time, point)) << ModbusPointKey(point);
    return written;
  }

  std::unique_ptr<serialtest::ModbusRtuServer> server_;
  serialtest::LogCapture log_;
};

TEST_F(ModbusMgrLine, ItemsReadEveryTableOfTheServer) {
  server_->SetRegister(9, 0xFFFF);
  server_->SetInputRegister(5, 0x8000);
  std::unique_ptr<MBScanMgr> scan(CreateMBScanMgr());
  struct Case {
    ModbusPointSpec point;
    int32_t value;
  };
  const std::vector<Case> cases = {
      {mbtest::Point(1, 1, 4), 1},      {mbtest::Point(1, 1, 5), 0},      {mbtest::Point(1, 2, 4), 0},
      {mbtest::Point(1, 2, 5), 1},      {mbtest::Point(1, 3, 10), -1},    {mbtest::Point(1, 3, 11), 1010},
      {mbtest::Point(1, 4, 1), 2000},   {mbtest::Point(1, 4, 6), -32768}, {mbtest::Point(1, 3, 500), 0},
  };
  for (const Case &c : cases)
    scan->AddItem(kLineOwner, c.point);
  int steps = 0;
  while (scan->Scan(*net_) && steps < 100)
    ++steps;
  EXPECT_EQ(steps, static_cast<int>(cases.size()));
  for (const Case &c : cases)
    EXPECT_EQ(ValueOf(*scan, c.point), c.value) << ModbusPointKey(c.point);
  // The register the server does not map answers an exception.
  EXPECT_EQ(log_.Texts(kLogRW, "MBScanMgr"),
            std::vector<std::string>{"MB Scan Func(3)Dev(1)Reg(500) Error:Modbus Read response error."});
}

TEST_F(ModbusMgrLine, WritesLandInTheServersTables) {
  std::unique_ptr<MBWriteMgr> write(CreateMBWriteMgr());
  // The server takes only FF00 and 0000 for a coil: 1 must go as FF00.
  struct Case {
    ModbusPointSpec point;
    int32_t value;
  };
  const std::vector<Case> cases = {
      {mbtest::Point(1, 5, 3), 1}, {mbtest::Point(1, 5, 2), 0}, {mbtest::Point(1, 6, 21), -2},
      {mbtest::Point(1, 6, 22), 4321},
  };
  ASSERT_NO_FATAL_FAILURE(WriteAll(*write, cases));
  for (const Case &c : cases)
    EXPECT_EQ(WrittenFlag(*write, c.point), 1) << ModbusPointKey(c.point);
  EXPECT_EQ(server_->Coil(2), 1);
  EXPECT_EQ(server_->Coil(1), 0);
  EXPECT_EQ(server_->Register(20), 0xFFFE);
  EXPECT_EQ(server_->Register(21), 4321);
  EXPECT_TRUE(log_.Texts(kLogRW, "MBWriteMgr").empty());
}

// A register value is sent as its low 16 bits; the server echoes that word,
// which acknowledges the write whether or not the value fits a signed word.
TEST_F(ModbusMgrLine, RegisterWritesAbove32767AreAcknowledgedOnce) {
  std::unique_ptr<MBWriteMgr> write(CreateMBWriteMgr());
  struct Case {
    ModbusPointSpec point;
    int32_t value;
    uint16_t stored;
  };
  const std::vector<Case> cases = {
      {mbtest::Point(1, 6, 31), 40000, 0x9C40},  {mbtest::Point(1, 6, 32), 32768, 0x8000},
      {mbtest::Point(1, 6, 33), 65535, 0xFFFF},  {mbtest::Point(1, 6, 34), 32767, 0x7FFF},
      {mbtest::Point(1, 6, 35), -32768, 0x8000},
  };
  ASSERT_NO_FATAL_FAILURE(WriteAll(*write, cases));
  for (const Case &c : cases) {
    EXPECT_EQ(WrittenFlag(*write, c.point), 1) << c.value;
    EXPECT_EQ(server_->Register(c.point.registerNumber - 1), c.stored) << c.value;
  }
  EXPECT_TRUE(log_.Texts(kLogRW, "MBWriteMgr").empty());
  EXPECT_EQ(server_->Requests(), static_cast<int>(cases.size()));
  // Acknowledged items are not sent again in the next cycle.
  EXPECT_FALSE(write->Write(*net_));
  EXPECT_EQ(server_->Requests(), static_cast<int>(cases.size()));
}

TEST_F(ModbusMgrLine, DeviceThatDoesNotAnswerIsACommError) {
  std::unique_ptr<MBScanMgr> scan(CreateMBScanMgr());
  scan->AddItems(kLineOwner, {mbtest::Point(1, 3, 1), mbtest::Point(9, 3, 1), mbtest::Point(1, 3, 2)});
  EXPECT_TRUE(scan->Scan(*net_));
  EXPECT_FALSE(scan->Scan(*net_));
  const std::vector<std::string> lines = log_.Texts(kLogRW, "MBScanMgr");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("MB Scan Func(3)Dev(9)Reg(1) CommError:", 0), 0u) << lines[0];
  EXPECT_TRUE(scan->Scan(*net_));
  EXPECT_EQ(ValueOf(*scan, mbtest::Point(1, 3, 2)), 1001);
}

} // namespace
