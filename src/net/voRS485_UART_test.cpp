#include "net/voRS485_UART.h"

#include "net/SerialTestPeers.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace serialtest;

// Appends "<name>:<bytes>" or "<name>!<error>" to a log shared by several
// receivers, so the order of delivery shows.
class NamedReceiver : public voRS485Receiver {
public:
  NamedReceiver(const char *name, std::mutex &lock, std::vector<std::string> &log)
      : name_(name), lock_(lock), log_(log) {}
  void OnData(const uint8_t *bytes, int length) override {
    std::lock_guard<std::mutex> guard(lock_);
    log_.push_back(name_ + ":" + std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length)));
  }
  void OnError(const char *text) override {
    std::lock_guard<std::mutex> guard(lock_);
    log_.push_back(name_ + "!" + text);
  }

private:
  std::string name_;
  std::mutex &lock_;
  std::vector<std::string> &log_;
};

class LineTest : public testing::Test {
protected:
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> guard(lock_);
    return log_;
  }
  bool WaitLog(size_t n) {
    return WaitUntil([&] { return Log().size() >= n; });
  }

  std::mutex lock_;
  std::vector<std::string> log_;
  NamedReceiver primary_{"primary", lock_, log_};
  NamedReceiver first_{"first", lock_, log_};
  NamedReceiver second_{"second", lock_, log_};
};

TEST(voRS485_UARTDummy, AnswersNotInitialized) {
  voRS485_UARTDummy dummy;
  const char *error = nullptr;
  EXPECT_FALSE(dummy.Open(19200, 8, 0, 0, "COM1", &error));
  EXPECT_STREQ(error, "RS485TransMgr not initialized.");
  error = nullptr;
  EXPECT_FALSE(dummy.IsOpen(0, &error));
  EXPECT_STREQ(error, "RS485TransMgr not initialized.");
  error = nullptr;
  EXPECT_FALSE(dummy.Send(reinterpret_cast<const uint8_t *>("x"), 1, &error));
  EXPECT_STREQ(error, "RS485TransMgr not initialized.");
  dummy.Close();
  dummy.SetReceiver(nullptr);
  dummy.AddListener(nullptr);
  dummy.RemoveListener(nullptr);
}

TEST_F(LineTest, OpenAndIsOpenTellWhenThePortCannotBeOpened) {
  TempDir dir;
  std::unique_ptr<voRS485_UART> line(CreatevoRS485_UART(false));
  line->SetReceiver(&primary_);
  line->AddListener(&first_);
  const char *error = nullptr;
  EXPECT_FALSE(line->IsOpen(0, &error)) << "nothing is open before Open";
  std::string missing = dir.Path() + "/gone";
  EXPECT_FALSE(line->Open(19200, 8, 0, 0, missing.c_str(), &error));
  EXPECT_STREQ(error, "Communication error:(No such file or directory).");
  EXPECT_FALSE(line->IsOpen(0, &error));
  EXPECT_STREQ(error, "Communication error:(No such file or directory).");
  // Every receiver of the line hears of it too.
  EXPECT_EQ(Log(), (std::vector<std::string>{"primary!Communication error:(No such file or directory).",
                                             "first!Communication error:(No such file or directory)."}));
}

TEST_F(LineTest, BurstsReachThePrimaryReceiverThenTheListenersInOrder) {
  PtyPair pair;
  ASSERT_TRUE(pair.Ready());
  std::unique_ptr<voRS485_UART> line(CreatevoRS485_UART(false));
  line->SetReceiver(&primary_);
  line->AddListener(&first_);
  line->AddListener(&second_);
  const char *error = nullptr;
  ASSERT_TRUE(line->Open(19200, 8, 0, 0, pair.A().c_str(), &error)) << error;
  EXPECT_TRUE(line->IsOpen(0, &error));
  RawEnd peer(pair.B());
  ASSERT_TRUE(peer.Write("one"));
  ASSERT_TRUE(WaitLog(3));
  // The line arms the next receive by itself.
  ASSERT_TRUE(peer.Write("two"));
  ASSERT_TRUE(WaitLog(6));
  EXPECT_EQ(Log(), (std::vector<std::string>{"primary:one", "first:one", "second:one", "primary:two", "first:two",
                                             "second:two"}));

  // Sending writes the bytes as they are.
  ASSERT_TRUE(line->Send(reinterpret_cast<const uint8_t *>("reply"), 5, &error)) << error;
  EXPECT_EQ(peer.Read(5), "reply");

  // Removing: the first equal entry; an unknown receiver changes nothing.
  line->RemoveListener(&primary_);
  line->RemoveListener(&first_);
  line->SetReceiver(nullptr);
  ASSERT_TRUE(peer.Write("three"));
  ASSERT_TRUE(WaitLog(7));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Log().size(), 7u);
  EXPECT_EQ(Log().back(), "second:three");
}

TEST_F(LineTest, ALineWithoutListenersTakesOnlyItsPrimaryReceiver) {
  PtyPair pair;
  ASSERT_TRUE(pair.Ready());
  std::unique_ptr<voRS485_UART> line(CreatevoRS485_UART(true));
  line->AddListener(&first_);
  line->SetReceiver(&primary_);
  ASSERT_TRUE(line->Open(19200, 8, 0, 0, pair.A().c_str(), nullptr));
  RawEnd peer(pair.B());
  ASSERT_TRUE(peer.Write("solo"));
  ASSERT_TRUE(WaitLog(1));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Log(), (std::vector<std::string>{"primary:solo"}));
}

TEST_F(LineTest, CloseFreesThePortUntilTheNextOpen) {
  PtyPair first, second;
  ASSERT_TRUE(first.Ready());
  ASSERT_TRUE(second.Ready());
  std::unique_ptr<voRS485_UART> line(CreatevoRS485_UART(false));
  line->AddListener(&first_);
  const char *error = nullptr;
  ASSERT_TRUE(line->Open(19200, 8, 0, 0, first.A().c_str(), &error)) << error;
  EXPECT_EQ(DescriptorsOn(first.A()), 1);
  RawEnd firstPeer(first.B());
  ASSERT_TRUE(firstPeer.Write("before"));
  ASSERT_TRUE(WaitLog(1));

  line->Close();
  EXPECT_EQ(DescriptorsOn(first.A()), 0) << "the device is free for others";
  EXPECT_FALSE(line->IsOpen(0, nullptr));
  error = nullptr;
  EXPECT_FALSE(line->Send(reinterpret_cast<const uint8_t *>("x"), 1, &error));
  EXPECT_STREQ(error, "Port not open.");
  EXPECT_EQ(DescriptorsOn(first.A()), 0) << "a send does not open the closed port again";
  line->Close(); // closing a closed line changes nothing

  // The next Open, on another name, works and keeps the receivers.
  ASSERT_TRUE(line->Open(19200, 8, 0, 0, second.A().c_str(), &error)) << error;
  EXPECT_EQ(DescriptorsOn(first.A()), 0);
  EXPECT_EQ(DescriptorsOn(second.A()), 1);
  RawEnd secondPeer(second.B());
  ASSERT_TRUE(secondPeer.Write("after"));
  ASSERT_TRUE(WaitLog(2));
  EXPECT_EQ(Log(), (std::vector<std::string>{"first:before", "first:after"}));
  ASSERT_TRUE(line->Send(reinterpret_cast<const uint8_t *>("sent"), 4, &error)) << error;
  EXPECT_EQ(secondPeer.Read(4), "sent");
  line->RemoveListener(&first_);
}

// The process line is made once and lives until the process ends; nothing
// takes it back. This is the only test that makes it, so it meets a process
// without one whether the executable runs whole or in shards; a second test
// that made the line would need a process of its own.
TEST_F(LineTest, TheProcessLineIsMadeOnceAndReopenedAfterwards) {
  PtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TempDir dir;
  voRS485_UART *dummy = theRS485UART2;
  const char *error = nullptr;
  if (dummy->IsOpen(0, &error) || std::string(error) != "RS485TransMgr not initialized.")
    GTEST_SKIP() << "the process line was made by an earlier run in this process";

  // A port that cannot be opened makes no line.
  std::string missing = dir.Path() + "/none";
  EXPECT_FALSE(OpenvoRS485_UART2(19200, 8, 0, 0, missing.c_str(), false, &error));
  EXPECT_STREQ(error, "Communication error:(No such file or directory).");
  EXPECT_EQ(theRS485UART2.load(), dummy);

  ASSERT_TRUE(OpenvoRS485_UART2(19200, 8, 0, 0, pair.A().c_str(), false, &error)) << error;
  voRS485_UART *line = theRS485UART2;
  EXPECT_NE(line, dummy);
  EXPECT_EQ(theRS485UART1.load(), dummy) << "the first line is another one";
  line->AddListener(&first_);

  // Opening again reconfigures the same line on the other port.
  ASSERT_TRUE(OpenvoRS485_UART2(9600, 8, 0, 0, pair.B().c_str(), true, &error)) << error;
  EXPECT_EQ(theRS485UART2.load(), line);
  RawEnd peer(pair.A());
  ASSERT_TRUE(peer.Write("moved"));
  ASSERT_TRUE(WaitLog(1));
  EXPECT_EQ(Log()[0], "first:moved") << "the flag of a later call is ignored";

  // Shutting down moves the line to a port that does not exist: the real
  // port closes and the line stays.
  EXPECT_FALSE(OpenvoRS485_UART2(19200, 8, 0, 0, missing.c_str(), false, &error));
  EXPECT_EQ(theRS485UART2.load(), line);
  EXPECT_FALSE(line->IsOpen(0, nullptr));
  line->RemoveListener(&first_);
}

} // namespace
