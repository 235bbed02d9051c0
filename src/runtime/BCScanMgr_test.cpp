/*
 * Drives a value pusher over a scripted transport and a small table of internal values, and
 * compares the command bytes, the reads and the log texts. Pass plays the comm's scanner: it calls
 * Scan until the answer is false, which also rewinds the pusher for the next pass. Pdus hands out
 * the recorded commands and forgets them, so a later comparison sees new traffic only.
 */
#include "runtime/BCScanMgr.h"

#include "base/LogRecord.h"
#include "net/SerialTestPeers.h"
#include "runtime/DevRT.h"
#include "runtime/ModbusMgrFixtures_test.h"
#include "runtime/qnCommNet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The pusher stores and compares owners but never dereferences them, so made-up addresses will do.
const ModbusItemOwner kDeviceA = reinterpret_cast<ModbusItemOwner>(0x100);
const ModbusItemOwner kDeviceB = reinterpret_cast<ModbusItemOwner>(0x200);

BCScanItem PushItem(int32_t address, const char *point, int32_t index, const char *comm = "COM1") {
  return {address, comm, point, index};
}

// Builds the expected command: function 70, sub-command 13, the index high byte first (0x1234
// gives 0x12, 0x34), then the four bytes of the float.
qntest::Bytes PushPdu(uint16_t index, float value) {
  uint8_t b[4];
  std::memcpy(b, &value, 4);
  return {70, 13, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index), b[0], b[1], b[2], b[3]};
}

class BCScanMgrTest : public ::testing::Test {
protected:
  BCScanMgrTest() {
    // The pause is a static setting shared by the transports, so the destructor puts the normal
    // value back for other tests.
    qnNet::SetTransactPause(0);
    data.values = {{"Out", 21.5f}, {"Flow", -3.0f}};
  }
  ~BCScanMgrTest() override { qnNet::SetTransactPause(qnNet::kTransactPauseMs); }

  /// One scanner pass; the number of entries visited.
  int Pass(qnNet &transport) {
    int visited = 0;
    // The cap ends the loop if Scan never answers false. The count includes entries for which
    // nothing was sent.
    while (push->Scan(transport) && visited < 1000)
      ++visited;
    return visited;
  }
  std::vector<qntest::Bytes> Pdus() {
    std::vector<qntest::Bytes> pdus;
    for (const mbtest::SeenRequest &r : net.Seen())
      pdus.push_back(r.pdu);
    net.Forget();
    return pdus;
  }

  serialtest::LogCapture log;
  mbtest::InternalValues data;
  mbtest::ScriptedNet net;
  // Declared after data because it is built from its address; it is also destroyed first, while
  // data and net still exist.
  std::unique_ptr<BCScanMgr> push{CreateBCScanMgr(&data)};
};

TEST_F(BCScanMgrTest, ValueIsSentToTheInternalDeviceWithoutAReply) {
  push->AddItems(kDeviceA, {PushItem(2, "Out", 3)});
  EXPECT_EQ(Pass(net), 1);
  const std::vector<mbtest::SeenRequest> seen = net.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].pdu, (qntest::Bytes{70, 13, 0x00, 0x03, 0x00, 0x00, 0xAC, 0x41}));
  // The item was registered for address 2, but the command goes to the controller's own address.
  EXPECT_EQ(seen[0].address, 248);
  EXPECT_EQ(seen[0].expectReply, 0);
  EXPECT_EQ(seen[0].timeoutMs, 0);
  // The value is read by name from the internal device, without a stamp.
  ASSERT_EQ(data.Asked().size(), 1u);
  const Cord asked = data.Asked()[0];
  EXPECT_STREQ(asked.GetCommName(), "InternalComm");
  EXPECT_EQ(asked.GetDevAddr(), 0);
  EXPECT_STREQ(asked.GetBlockName(), "Out");
  EXPECT_EQ(asked.DeviceStamps().Second(), kAnyDeviceStamp);
}

TEST_F(BCScanMgrTest, EqualItemsOfTwoDevicesShareOneEntry) {
  // Entries are appended in the order of each owner's set.
  push->AddItems(kDeviceA, {PushItem(2, "Out", 3), PushItem(2, "Flow", 0x1234)});
  // The first item equals one of device A's and joins that entry; the second differs in its
  // address alone and becomes the third entry.
  push->AddItems(kDeviceB, {PushItem(2, "Out", 3), PushItem(4, "Out", 3)});
  EXPECT_EQ(Pass(net), 3);
  // Every entry goes to the same address, whichever device registered it.
  for (const mbtest::SeenRequest &r : net.Seen())
    EXPECT_EQ(r.address, 248);
  // "Flow" comes before "Out" in the set's order. The last two commands are identical because the
  // registering address is not part of the command.
  EXPECT_EQ(Pdus(), (std::vector<qntest::Bytes>{PushPdu(0x1234, -3.0f), PushPdu(3, 21.5f), PushPdu(3, 21.5f)}));
  // "Flow" had device A as its sole owner and disappears; "Out" at address 2 stays for device B.
  push->RemoveOwner(kDeviceA);
  EXPECT_EQ(Pass(net), 2);
  EXPECT_EQ(Pdus(), (std::vector<qntest::Bytes>{PushPdu(3, 21.5f), PushPdu(3, 21.5f)}));
  // Every visit reads the value again: 3 reads in the first pass and 2 in the second.
  EXPECT_EQ(data.Asked().size(), 5u);
  push->RemoveOwner(kDeviceB);
  EXPECT_FALSE(push->Scan(net));
  EXPECT_TRUE(net.Seen().empty());
}

TEST_F(BCScanMgrTest, BlankPointNamesAreNeverReadOrSent) {
  // A name made of spaces, commas, tabs and line ends counts as blank, just like an empty one.
  push->AddItems(kDeviceA, {PushItem(2, "", 1), PushItem(2, " ,\t\r\n", 2)});
  EXPECT_EQ(Pass(net), 2);
  EXPECT_TRUE(net.Seen().empty());
  EXPECT_TRUE(data.Asked().empty());
  // With no comm table either, the blank name must still be passed over silently, without the
  // error about the missing table.
  std::unique_ptr<BCScanMgr> without(CreateBCScanMgr(nullptr));
  without->AddItems(kDeviceA, {PushItem(2, "", 1)});
  while (without->Scan(net)) {
  }
  EXPECT_TRUE(log.Texts(kLogErr, "BCScanMgr").empty());
}

TEST_F(BCScanMgrTest, FailedReadSendsNothingForThatEntry) {
  // The value table has no "Missing", so its read fails; the entry after it must still be sent in
  // the same pass.
  push->AddItems(kDeviceA, {PushItem(2, "Missing", 1), PushItem(2, "Out", 3)});
  EXPECT_EQ(Pass(net), 2);
  EXPECT_EQ(Pdus(), std::vector<qntest::Bytes>{PushPdu(3, 21.5f)});
  EXPECT_EQ(log.Texts(kLogRW, "BCScanMgr"), std::vector<std::string>{"BCScan-GetV Err(Block not found)(2,Missing)"});
}

TEST_F(BCScanMgrTest, WithoutCommTableNothingIsSent) {
  std::unique_ptr<BCScanMgr> without(CreateBCScanMgr(nullptr));
  without->AddItems(kDeviceA, {PushItem(2, "Out", 3), PushItem(2, "Flow", 1)});
  int visited = 0;
  while (without->Scan(net))
    ++visited;
  EXPECT_EQ(visited, 2);
  EXPECT_TRUE(net.Seen().empty());
  // The error is logged once for each entry visited, not once per pass.
  EXPECT_EQ(log.Texts(kLogErr, "BCScanMgr"),
            (std::vector<std::string>{"BCScan _rtdata == 0", "BCScan _rtdata == 0"}));
}

TEST_F(BCScanMgrTest, RefusedSendIsLogged) {
  // The plain pointer lets the test look at the inner transport after the holder in comm has taken
  // it over.
  auto *inner = new mbtest::ScriptedNet;
  qnCommNet comm{RefHolder<qnNet>(inner)};
  comm.SetBlockedAddress(248);
  push->AddItems(kDeviceA, {PushItem(2, "Out", 3)});
  EXPECT_EQ(Pass(comm), 1);
  EXPECT_TRUE(inner->Seen().empty());
  // The text names address 2, the device that registered the item, although the refused send was
  // for 248.
  EXPECT_EQ(log.Texts(kLogRW, "BCScanMgr"),
            std::vector<std::string>{"BCScan Err(Busy uploading program or flashing firmware)(2,Out,21.500000)"});
}

} // namespace
