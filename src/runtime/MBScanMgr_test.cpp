/*
 * Drives the Modbus poller and the write queue step by step against a scripted line that records
 * each request, with a manual clock in place of real time. A test registers points, sets how the
 * line answers, runs passes until a step answers false, and compares the requests sent, the values
 * or write states and the log lines. ScanPass and WritePass return the number of true steps, which
 * also counts items that were held or had nothing to send. The cursor and the holds carry over
 * from one pass to the next, so the order of passes and clock advances inside a test matters.
 */
#include "runtime/MBScanMgr.h"
#include "runtime/MBWriteMgr.h"

#include "base/LogRecord.h"
#include "net/SerialTestPeers.h"
#include "runtime/ModbusMgrFixtures_test.h"
#include "runtime/RTClock.h"
#include "runtime/qnCommNet.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using mbtest::Point;
using mbtest::Sent;
using mbtest::SentOf;

constexpr int64_t kMgrStart = 133100000000000000;
// FILETIME ticks last 100 ns, so a second has ten million of them; clock.Advance, in contrast,
// takes milliseconds.
constexpr int64_t kSecond = 10000000;
// Made from plain numbers: they tell owners apart but point to no object, so nothing may
// dereference them.
const ModbusItemOwner kOwnerA = reinterpret_cast<ModbusItemOwner>(0x10);
const ModbusItemOwner kOwnerB = reinterpret_cast<ModbusItemOwner>(0x20);

// A poller and a write queue on a scripted line, on a manual clock.
class ModbusMgrTest : public ::testing::Test {
protected:
  // The pause is a static setting of qnNet, so the destructor has to put the normal value back or
  // later tests in the same process would run without it.
  ModbusMgrTest() : clock(true, kMgrStart) {
    qnNet::SetTransactPause(0);
    net.answer = mbtest::PlainDevice();
  }
  ~ModbusMgrTest() override { qnNet::SetTransactPause(qnNet::kTransactPauseMs); }

  /// Steps until the step answers false; the number of true answers.
  static int Run(const std::function<bool()> &step) {
    // The limit turns a step that never answers false into a wrong count instead of an endless
    // loop.
    int more = 0;
    while (step() && more < 1000)
      ++more;
    return more;
  }
  int ScanPass() { return Run([this] { return scan->Scan(net); }); }
  int WritePass() { return Run([this] { return write->Write(net); }); }
  std::vector<Sent> TakeSent() {
    // Empties the line's record after copying it, so each comparison covers only the requests
    // since the last call.
    std::vector<Sent> sent = SentOf(net.Seen());
    net.Forget();
    return sent;
  }
  std::vector<std::string> Lines(uint32_t kind, const char *category) { return log.Texts(kind, category); }
  int32_t ValueOf(const ModbusPointSpec &point) {
    // A start value that no scripted reply gives, so a call that leaves value untouched shows up
    // in the comparison.
    int32_t value = -12345;
    FILETIME time = 0;
    EXPECT_TRUE(scan->GetItemValue(value, time, point));
    return value;
  }

  // Members are destroyed in reverse order, so the managers go first, while the clock, the log
  // capture and the line still exist.
  ManualRTClock clock;
  serialtest::LogCapture log;
  mbtest::ScriptedNet net;
  std::unique_ptr<MBScanMgr> scan{CreateMBScanMgr()};
  std::unique_ptr<MBWriteMgr> write{CreateMBWriteMgr()};
};

TEST_F(ModbusMgrTest, WithoutItemsBothStepsEndAtOnceQuietly) {
  EXPECT_FALSE(scan->Scan(net));
  EXPECT_FALSE(write->Write(net));
  EXPECT_TRUE(net.Seen().empty());
  EXPECT_TRUE(Lines(kLogRMsg, "MBScanMgr").empty());
  EXPECT_TRUE(Lines(kLogRMsg, "MBWriteMgr").empty());
}

TEST_F(ModbusMgrTest, ItemsAreKeptPerPoint) {
  // Scale index and flag are not part of the point; the comm name is, case
  // and all.
  scan->AddItem(kOwnerA, Point(1, 3, 5, "COM1", 0, 0));
  scan->AddItem(kOwnerB, Point(1, 3, 5, "COM1", 1, 2));
  scan->AddItem(kOwnerA, Point(1, 3, 5, "com1"));
  scan->AddItems(kOwnerA, {Point(2, 3, 5), Point(1, 4, 5), Point(1, 3, 6)});
  // Six points are added but the first two share an item, which leaves five. The step that ends
  // the cycle answers false and is not counted.
  EXPECT_EQ(ScanPass(), 5);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{1, 3, 4}, {1, 3, 4}, {2, 3, 4}, {1, 4, 4}, {1, 3, 5}}));
  EXPECT_EQ(Lines(kLogRMsg, "MBScanMgr"), std::vector<std::string>{"MBScan Complete(5)"});
  // The plain device answers a hundred times its address plus the wire address: device 1 and
  // register 5 give 100 + 4. The lookup uses another flag and scale index and must still find the
  // item.
  EXPECT_EQ(ValueOf(Point(1, 3, 5, "COM1", 1, 7)), 104);
  EXPECT_EQ(ValueOf(Point(2, 3, 5)), 204);

  // The shared item stays while one owner has it; the others keep their
  // order.
  scan->RemoveOwner(kOwnerA);
  int32_t value = 0;
  FILETIME time = 0;
  EXPECT_TRUE(scan->GetItemValue(value, time, Point(1, 3, 5)));
  EXPECT_FALSE(scan->GetItemValue(value, time, Point(2, 3, 5)));
  scan->AddItems(kOwnerA, {Point(9, 3, 1), Point(8, 3, 1)});
  // Only the shared item survived the removal, and the two new points go behind it in the order
  // given.
  EXPECT_EQ(ScanPass(), 3);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{1, 3, 4}, {9, 3, 0}, {8, 3, 0}}));
  scan->RemoveOwner(kOwnerB);
  EXPECT_FALSE(scan->GetItemValue(value, time, Point(1, 3, 5)));
  EXPECT_EQ(ScanPass(), 2);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{9, 3, 0}, {8, 3, 0}}));
}

TEST_F(ModbusMgrTest, PointAddedAgainStartsFresh) {
  scan->AddItem(kOwnerA, Point(5, 3, 10));
  ScanPass();
  // From here device 5 does not answer, so the next pass ends at its first step and the item gets
  // a hold.
  net.answer = mbtest::PlainDevice({5});
  clock.Advance(1000);
  EXPECT_EQ(ScanPass(), 0);
  EXPECT_EQ(net.Seen().size(), 2u);
  scan->RemoveOwner(kOwnerA);
  // Five seconds is well inside the hold of a minute, so a poll after this shows that the new item
  // took nothing over from the erased one.
  clock.Advance(5000);
  scan->AddItem(kOwnerA, Point(5, 3, 10));
  int32_t value = -1;
  FILETIME time = 0;
  ASSERT_TRUE(scan->GetItemValue(value, time, Point(5, 3, 10)));
  EXPECT_EQ(value, 0);
  // Until the first good read the time is that of the item's creation, here after the clock moved
  // on.
  EXPECT_EQ(time, static_cast<FILETIME>(clock.UtcNow()));
  net.answer = mbtest::PlainDevice();
  // The cursor stays past the end after the failed item went, so the new
  // item is polled in the cycle after; no hold keeps it back.
  EXPECT_EQ(ScanPass(), 0);
  EXPECT_EQ(ScanPass(), 1);
  EXPECT_EQ(ValueOf(Point(5, 3, 10)), 509);
}

TEST_F(ModbusMgrTest, SilentDeviceEndsThePassAndIsHeldForAMinute) {
  net.answer = mbtest::PlainDevice({5});
  scan->AddItems(kOwnerA, {Point(1, 3, 1), Point(5, 3, 10), Point(2, 3, 3), Point(5, 3, 11)});

  EXPECT_TRUE(scan->Scan(net));
  // The second step meets the silent device and ends the pass; registers 3 and 11 have not had
  // their turn yet.
  EXPECT_FALSE(scan->Scan(net));
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{1, 3, 0}, {5, 3, 9}}));
  EXPECT_EQ(Lines(kLogRW, "MBScanMgr"),
            std::vector<std::string>{"MB Scan Func(3)Dev(5)Reg(10) CommError:COMM Receive timeout after(500ms)."});

  // The next pass goes on with item 3; the other item of device 5 is held.
  EXPECT_EQ(ScanPass(), 2);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{2, 3, 2}}));
  clock.Advance(59 * 1000);
  // All four items take their step, but the two of device 5 are still held, as only 59 of the 60
  // seconds have gone.
  EXPECT_EQ(ScanPass(), 4);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{1, 3, 0}, {2, 3, 2}}));
  EXPECT_EQ(Lines(kLogRW, "MBScanMgr").size(), 1u); // held items are not logged

  // Brings the time to exactly 60 seconds after the failure, and the hold is already over at that
  // point.
  clock.Advance(1000);
  net.answer = mbtest::PlainDevice();
  EXPECT_EQ(ScanPass(), 4);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{1, 3, 0}, {5, 3, 9}, {2, 3, 2}, {5, 3, 10}}));
  EXPECT_EQ(ValueOf(Point(5, 3, 11)), 510);
  EXPECT_EQ(Lines(kLogRMsg, "MBScanMgr"),
            (std::vector<std::string>{"MBScan Complete(4)", "MBScan Complete(4)", "MBScan Complete(4)"}));
}

TEST_F(ModbusMgrTest, StopOnCommErrorStopsForGood) {
  net.answer = mbtest::PlainDevice({5});
  scan->AddItems(kOwnerA, {Point(5, 3, 1, "COM1", 1), Point(5, 3, 2)});
  // The time-out marks both items of device 5, but only the first has the stop flag.
  EXPECT_FALSE(scan->Scan(net));
  net.answer = mbtest::PlainDevice();
  clock.Advance(61 * 1000);
  ScanPass();
  ScanPass();
  // The first request is the one that timed out. Each later pass sends only register 2, although
  // the hold is over and the device answers again.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{5, 3, 0}, {5, 3, 1}, {5, 3, 1}}));
  // Only a fresh item polls the point again.
  scan->RemoveOwner(kOwnerA);
  scan->AddItem(kOwnerA, Point(5, 3, 1, "COM1", 1));
  ScanPass();
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{5, 3, 0}}));
}

// While a job runs on a device, the comm's transport answers every other
// request to it as a time-out: its items count as silent.
TEST_F(ModbusMgrTest, BlockedDeviceCountsAsSilent) {
  // The raw pointer is kept to read the record later; the holder inside comm owns the line, so
  // inner is valid only while comm lives.
  auto *inner = new mbtest::ScriptedNet;
  inner->answer = mbtest::PlainDevice();
  qnCommNet comm{RefHolder<qnNet>(inner)};
  comm.SetBlockedAddress(5);
  scan->AddItems(kOwnerA, {Point(5, 3, 1, "COM1", 1), Point(5, 3, 2)});
  EXPECT_FALSE(scan->Scan(comm));
  EXPECT_EQ(Lines(kLogRW, "MBScanMgr"),
            std::vector<std::string>{"MB Scan Func(3)Dev(5)Reg(1) CommError:Busy uploading program or flashing firmware"});
  comm.SetBlockedAddress(qnCommNet::kNoBlockedAddress);
  clock.Advance(60 * 1000);
  // The first pass starts behind the failed item and the second starts from the top, so two passes
  // show that the stopped item is skipped there too.
  for (int pass = 0; pass < 2; ++pass)
    while (scan->Scan(comm)) {
    }
  // The blocked request never reached the inner line, and the stopped item sent nothing
  // afterwards; both entries are register 2.
  EXPECT_EQ(SentOf(inner->Seen()), (std::vector<Sent>{{5, 3, 1}, {5, 3, 1}}));
}

TEST_F(ModbusMgrTest, WrongFunctionCodeIsLoggedAtTheFirstAndTwelfthFailure) {
  // A well-formed reply to function 4, given to a request of function 3, so only the function code
  // is wrong.
  net.answer = [](const mbtest::SeenRequest &) { return qntest::Reply({4, 2, 0, 1}); };
  scan->AddItem(kOwnerA, Point(1, 3, 7));
  std::vector<int> logged;
  for (int failure = 1; failure <= 14; ++failure) {
    // The log keeps growing through the loop, so a new line is recognised by the count before and
    // after the pass.
    const size_t before = Lines(kLogRW, "MBScanMgr").size();
    EXPECT_EQ(ScanPass(), 1);
    if (Lines(kLogRW, "MBScanMgr").size() > before)
      logged.push_back(failure);
  }
  // The failures from 2 to 11 stay quiet, as do 13 and 14, yet the item is polled in each of the
  // passes.
  EXPECT_EQ(logged, (std::vector<int>{1, 12}));
  EXPECT_EQ(Lines(kLogRW, "MBScanMgr").front(), "MB Scan Func(3)Dev(1)Reg(7) Error:Modbus Read response error.");
  EXPECT_EQ(ValueOf(Point(1, 3, 7)), 0); // a bad reply changes nothing
}

// Only a time-out is a communication error: a refused transaction is a bad
// reply, logged, and the pass goes on without holding the device.
TEST_F(ModbusMgrTest, RefusedTransactionIsABadReply) {
  for (int status : {3, 4, 5}) {
    SCOPED_TRACE(status);
    net.answer = [status](const mbtest::SeenRequest &r) {
      return r.address == 1 ? qntest::Failure(status, "refused") : mbtest::PlainDevice()(r);
    };
    // A new poller for each status, so that the retry count of one round does not silence the
    // next.
    std::unique_ptr<MBScanMgr> fresh(CreateMBScanMgr());
    fresh->AddItems(kOwnerA, {Point(1, 3, 1), Point(1, 3, 2), Point(2, 3, 1)});
    // The second item belongs to the refusing device as well: its request must go out in the next
    // step, where a time-out would have ended the pass and held it.
    EXPECT_TRUE(fresh->Scan(net));
    EXPECT_TRUE(fresh->Scan(net));
    EXPECT_TRUE(fresh->Scan(net));
    EXPECT_FALSE(fresh->Scan(net));
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{1, 3, 0}, {1, 3, 1}, {2, 3, 0}}));
  }
  for (const std::string &line : Lines(kLogRW, "MBScanMgr"))
    EXPECT_EQ(line.find("CommError"), std::string::npos) << line;
}

TEST_F(ModbusMgrTest, ConsecutiveRegistersAreReadOneByOne) {
  scan->AddItems(kOwnerA, {Point(1, 3, 1), Point(1, 3, 2), Point(1, 4, 3), Point(1, 4, 4)});
  ScanPass();
  // The last two of the five request bytes are the number of registers, high byte first, and must
  // read 1. A request of another length yields -1 and fails.
  for (const mbtest::SeenRequest &r : net.Seen())
    EXPECT_EQ(r.pdu.size() == 5 ? (r.pdu[3] << 8 | r.pdu[4]) : -1, 1);
  EXPECT_EQ(net.Seen().size(), 4u);
}

TEST_F(ModbusMgrTest, UnknownPointsAnswerFalse) {
  int32_t value = 0;
  uint8_t written = 0;
  FILETIME time = 0;
  EXPECT_FALSE(scan->GetItemValue(value, time, Point(1, 3, 1)));
  EXPECT_FALSE(write->SetValue(1, Point(1, 6, 1)));
  EXPECT_FALSE(write->GetStatus(written, time, Point(1, 6, 1)));
  // Removing an owner that was never added must do no harm, even without items.
  write->RemoveOwner(kOwnerA);
  scan->RemoveOwner(kOwnerA);
}

TEST_F(ModbusMgrTest, ValueNeverSetSendsNothing) {
  const int64_t created = clock.UtcNow();
  write->AddItem(kOwnerA, Point(1, 6, 10));
  clock.Advance(3000);
  // An item without a value to write still takes its step and answers true, so the pass goes on
  // past it.
  EXPECT_EQ(WritePass(), 1);
  EXPECT_EQ(WritePass(), 1);
  EXPECT_TRUE(net.Seen().empty());
  uint8_t written = 9;
  FILETIME time = 0;
  ASSERT_TRUE(write->GetStatus(written, time, Point(1, 6, 10)));
  EXPECT_EQ(written, 0);
  // Before the first write the time lies 10000 seconds before the item's creation, not at the
  // creation as with a read item.
  EXPECT_EQ(time, static_cast<FILETIME>(created - 10000 * kSecond));
  EXPECT_EQ(Lines(kLogRMsg, "MBWriteMgr"), (std::vector<std::string>{"MBWrite Complete(1)", "MBWrite Complete(1)"}));
}

// Function 6 sends the low 16 bits, so -2 goes out as 0xFF 0xFE. Function 5 sends 0xFF00 for every
// non-zero value, so 7 gives the same bytes as 1, and 0 gives a zero word.
TEST_F(ModbusMgrTest, WritesAreSentOnceAndAcknowledged) {
  struct Case {
    int function;
    int32_t value;
    qntest::Bytes pdu;
  };
  const Case cases[] = {
      {6, 1234, {6, 0, 9, 0x04, 0xD2}}, {6, -2, {6, 0, 9, 0xFF, 0xFE}}, {6, 0x7FFF, {6, 0, 9, 0x7F, 0xFF}},
      {5, 1, {5, 0, 9, 0xFF, 0x00}},    {5, 7, {5, 0, 9, 0xFF, 0x00}},  {5, 0, {5, 0, 9, 0x00, 0x00}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    std::unique_ptr<MBWriteMgr> queue(CreateMBWriteMgr());
    queue->AddItem(kOwnerA, Point(3, c.function, 10));
    // Sets the value through a point with a different flag, which must still reach the item added
    // above.
    ASSERT_TRUE(queue->SetValue(c.value, Point(3, c.function, 10, "COM1", 1)));
    clock.Advance(1000);
    // The first loop sends the value; the second runs a whole cycle more and must send nothing,
    // because the write was acknowledged.
    while (queue->Write(net)) {
    }
    while (queue->Write(net)) {
    }
    std::vector<mbtest::SeenRequest> seen = net.Seen();
    net.Forget();
    // An assertion and not an expectation, since the lines after it index the first element.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].pdu, c.pdu);
    EXPECT_EQ(seen[0].address, 3);
    uint8_t written = 0;
    FILETIME time = 0;
    ASSERT_TRUE(queue->GetStatus(written, time, Point(3, c.function, 10)));
    EXPECT_EQ(written, 1);
    EXPECT_EQ(time, static_cast<FILETIME>(clock.UtcNow()));
  }
}

// Address 0 is the Modbus broadcast, which no device answers, so the time-out is the normal end of
// such a write: it counts as written and leaves no error line.
TEST_F(ModbusMgrTest, WriteToAddressZeroIsDoneOnTimeOut) {
  net.answer = mbtest::PlainDevice({0});
  write->AddItem(kOwnerA, Point(0, 6, 1));
  write->SetValue(5, Point(0, 6, 1));
  WritePass();
  uint8_t written = 0;
  FILETIME time = 0;
  ASSERT_TRUE(write->GetStatus(written, time, Point(0, 6, 1)));
  EXPECT_EQ(written, 1);
  EXPECT_TRUE(Lines(kLogRW, "MBWriteMgr").empty());
}

TEST_F(ModbusMgrTest, TimeOutHoldsEveryWriteOfTheDevice) {
  net.answer = mbtest::PlainDevice({5});
  write->AddItem(kOwnerA, Point(5, 6, 1));
  write->AddItem(kOwnerA, Point(2, 6, 1));
  write->AddItem(kOwnerB, Point(5, 5, 2));
  for (const ModbusPointSpec &p : {Point(5, 6, 1), Point(2, 6, 1), Point(5, 5, 2)})
    write->SetValue(1, p);
  EXPECT_FALSE(write->Write(net));
  EXPECT_EQ(Lines(kLogRW, "MBWriteMgr"),
            std::vector<std::string>{"MBWrite Func(6)Dev(5)Reg(1) CommErr:COMM Receive timeout after(500ms)."});
  // The write to device 2 goes out, and the second write of device 5 is passed over under the hold
  // caused by the first.
  EXPECT_EQ(WritePass(), 2);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{5, 6, 0}, {2, 6, 0}}));
  clock.Advance(59 * 1000);
  // Nothing may go out here: the write of device 2 is already done, and both writes of device 5
  // have a second left to wait.
  WritePass();
  EXPECT_TRUE(TakeSent().empty());
  clock.Advance(1000);
  net.answer = mbtest::PlainDevice();
  WritePass();
  // The values kept through the hold are sent without another SetValue, in the order of the items.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{5, 6, 0}, {5, 5, 1}}));
  for (const ModbusPointSpec &p : {Point(5, 6, 1), Point(2, 6, 1), Point(5, 5, 2)}) {
    uint8_t written = 0;
    FILETIME time = 0;
    ASSERT_TRUE(write->GetStatus(written, time, p));
    EXPECT_EQ(written, 1) << ModbusPointKey(p);
  }
  EXPECT_EQ(Lines(kLogRMsg, "MBWriteMgr").back(), "MBWrite Complete(3)");
}

TEST_F(ModbusMgrTest, RejectedWritesFollowTheRetryRule) {
  // Answers with the exception form of the request, 0x86 for function 6, with exception code 2.
  net.answer = [](const mbtest::SeenRequest &r) { return qntest::Reply({static_cast<uint8_t>(r.pdu[0] | 0x80), 2}); };
  write->AddItem(kOwnerA, Point(1, 6, 4));
  write->SetValue(3, Point(1, 6, 4));
  std::vector<int> logged;
  for (int failure = 1; failure <= 12; ++failure) {
    const size_t before = Lines(kLogRW, "MBWriteMgr").size();
    // The rejected value stays pending and is tried again in each cycle, which is what lets the
    // count reach the twelfth failure.
    EXPECT_TRUE(write->Write(net));
    EXPECT_FALSE(write->Write(net)); // the cycle ends
    if (Lines(kLogRW, "MBWriteMgr").size() > before)
      logged.push_back(failure);
  }
  EXPECT_EQ(logged, (std::vector<int>{1, 12}));
  EXPECT_EQ(Lines(kLogRW, "MBWriteMgr").front(), "MBWrite Func(6)Dev(1)Reg(4) Error:Modbus Write response error.");
}

} // namespace
