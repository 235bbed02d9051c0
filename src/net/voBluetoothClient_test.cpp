/*
 * Runs the client against a fake Bluetooth stack, so no adapter is needed. Each test puts devices
 * and answers into the shared stack state, drives the client through its public calls, then
 * compares the error text and the counters the fake kept. For a connected client the test holds
 * the peer's end of the stream, and writes, reads or closes it to provoke traffic and failures.
 * Receiver calls can arrive on the client's receive thread, so the receivers record them in an
 * event log and the test waits there for the expected number.
 */
#include "net/voBluetoothClient.h"

#include "net/BluetoothTestStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Turns each call into one text entry, so data and errors can be compared in order of arrival. The
// bytes are copied into the entry because a chunk is valid only during the call, and the explicit
// length keeps zero bytes.
class LoggingClientReceiver : public voBluetoothClientReceiver {
public:
  explicit LoggingClientReceiver(bttest::EventLog &log) : log_(log) {}
  void OnData(const uint8_t *bytes, int length) override {
    log_.Add("data:" + std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length)));
  }
  void OnError(const char *text) override { log_.Add(std::string("error:") + text); }

private:
  bttest::EventLog &log_;
};

class BtClientTest : public testing::Test {
protected:
  // The two devices differ in name, address and object path, so a test can tell which one the
  // client picked.
  void SetUp() override {
    state_->devices = {{"Ctl-A", "11:22:33:44:55:01", "/org/bluez/hci0/dev_1"},
                       {"Ctl-B", "11:22:33:44:55:02", "/org/bluez/hci0/dev_2"}};
    client_.reset(bttest::CreateFakeClient(state_));
  }
  // Clears the old text first, so that a failure which sets none shows up as "(none)" and not as
  // the text of an earlier call.
  bool Connect(const char *name) {
    error_ = nullptr;
    return client_->Connect(name, &error_);
  }
  std::string Error() const { return error_ ? error_ : "(none)"; }

  // Declared before the client and therefore destroyed after it; a test may also change it between
  // calls to alter what the stack answers next.
  std::shared_ptr<bttest::StackState> state_ = std::make_shared<bttest::StackState>();
  std::unique_ptr<voBluetoothClient> client_;
  const char *error_ = nullptr;
};

// A different case and a mere prefix must both miss. The pair count of 0 shows that a failed name
// search ends the connect before any pairing.
TEST_F(BtClientTest, ConnectMatchesTheNameExactlyAndConnectsItsAddress) {
  EXPECT_FALSE(Connect("ctl-a"));
  EXPECT_EQ(Error(), "Failed to locate ctl-a device...\n");
  EXPECT_FALSE(Connect("Ctl"));
  EXPECT_EQ(Error(), "Failed to locate Ctl device...\n");
  EXPECT_EQ(state_->pairCalls, 0);

  ASSERT_TRUE(Connect("Ctl-B")) << Error();
  EXPECT_EQ(state_->connectedAddress, "11:22:33:44:55:02");
  EXPECT_EQ(state_->pairCalls, 1);
}

// The device's six UTF-8 bytes become five characters, so asking with the UTF-8 spelling fails and
// asking with the single byte 0xC4 succeeds.
TEST_F(BtClientTest, NamesAreNarrowedToEightBitsBeforeTheyAreCompared) {
  // U+00C4 arrives as two UTF-8 bytes and is compared as the one byte 0xC4.
  state_->devices = {{"Ctl-\xC3\x84", "11:22:33:44:55:09", "/dev9"}};
  EXPECT_FALSE(Connect("Ctl-\xC3\x84"));
  EXPECT_TRUE(Connect("Ctl-\xC4")) << Error();

  // The second argument caps the result: 300 characters come back as 99. U+20AC is cut to its low
  // byte 0xAC.
  EXPECT_EQ(NarrowBluetoothName("A\xE2\x82\xAC", 99), "A\xAC"); // U+20AC keeps its low byte
  EXPECT_EQ(NarrowBluetoothName("x\xFFy", 99), "x\xFFy");       // not UTF-8: bytes kept
  EXPECT_EQ(NarrowBluetoothName("ab\xC4\x80z", 99), "ab");      // U+0100 narrows to 0: the end
  EXPECT_EQ(NarrowBluetoothName(std::string(300, 'n'), 99).size(), 99u);
}

// Answer 0 lets the connect go on, and 5 is printed in decimal in the general text. kAgentFailed
// is a reserved answer with a text of its own, so it must not come out as a number.
TEST_F(BtClientTest, PairingAnswersDecideTheConnect) {
  struct Case {
    uint32_t answer;
    bool connects;
    const char *text;
  } cases[] = {
      {0, true, ""},
      {5, false, "pair device failed, unknown werror, code : 5\n"},
      {BluetoothDevices::kAgentFailed, false, "Failed to register callback...\n"},
  };
  for (const Case &c : cases) {
    state_->pairAnswer = c.answer;
    EXPECT_EQ(Connect("Ctl-A"), c.connects) << c.answer;
    if (!c.connects) {
      EXPECT_EQ(Error(), c.text);
    }
  }
}

// The rows fix when a look-up is repeated. kEnd is retried until the third attempt, kFailed ends
// it at once, and kCannotBegin is retried after the first attempt but final on the second.
TEST_F(BtClientTest, AddressLookUpTriesThreeTimesTheLaterOnesFresh) {
  using L = BtLookup;
  struct Case {
    std::vector<L> answers;
    bool connects;
    size_t attempts;
    const char *text;
  } cases[] = {
      {{L::kFound}, true, 1, ""},
      {{L::kEnd, L::kEnd, L::kFound}, true, 3, ""},
      {{L::kCannotBegin, L::kFound}, true, 2, ""},
      {{L::kEnd, L::kEnd, L::kEnd}, false, 3, "Failed to find the address of Ctl-A device...\n"},
      {{L::kEnd, L::kCannotBegin}, false, 2,
       "WSALookupServiceBegin() failed with error code 10108, WSAGetLastError = 10108\n"},
      {{L::kFailed}, false, 1, "WSALookupServiceNext() failed with error code 10108\n"},
  };
  for (const Case &c : cases) {
    state_->lookupAnswers = c.answers;
    // The record is shared by the rows, so it is emptied before each connect to count that row's
    // attempts alone.
    state_->lookupFresh.clear();
    EXPECT_EQ(Connect("Ctl-A"), c.connects) << Error();
    if (!c.connects) {
      EXPECT_EQ(Error(), c.text);
    }
    // Must stop the test on a mismatch, since the loop below indexes the record up to the expected
    // count.
    ASSERT_EQ(state_->lookupFresh.size(), c.attempts);
    for (size_t i = 0; i < c.attempts; ++i)
      EXPECT_EQ(state_->lookupFresh[i], i > 0) << "attempt " << i + 1;
  }
}

TEST_F(BtClientTest, SocketAndConnectFailuresHaveTheirTexts) {
  state_->openError = EAFNOSUPPORT;
  EXPECT_FALSE(Connect("Ctl-A"));
  EXPECT_EQ(Error(), "socket() call failed. WSAGetLastError = [" + std::to_string(EAFNOSUPPORT) + "]\n");
  // The socket has to open again, or the connect error set next would never be reached.
  state_->openError = 0;
  state_->connectError = EHOSTDOWN;
  EXPECT_FALSE(Connect("Ctl-A"));
  EXPECT_EQ(Error(), "Device Ctl-A either not active or is out of range...");
  // The failed connect's socket stays until the connection is closed.
  const uint8_t byte = 1;
  EXPECT_FALSE(client_->Send(&byte, 1, &error_));
  // Searching backwards from position 0 is a "starts with" test; the socket number that follows
  // varies from run to run. This prefix also differs from the "socket is invalid" text given when
  // there is no socket.
  EXPECT_EQ(Error().rfind("send() call failed w/socket = [0x", 0), 0u) << Error();
}

TEST_F(BtClientTest, NoAdapterFailsEveryOperationWithItsReason) {
  state_->unavailable = true;
  EXPECT_FALSE(Connect("Ctl-A"));
  EXPECT_EQ(Error(), "Bluetooth not available: no Bluetooth adapter");
  char table[2 * kBtNameSlot];
  int count = 2;
  EXPECT_FALSE(client_->ListDevices(table, &count, &error_));
  EXPECT_EQ(Error(), "Bluetooth not available: no Bluetooth adapter");
}

TEST_F(BtClientTest, ReceivedChunksAndThePeersCloseReachTheReceiver) {
  bttest::EventLog log;
  LoggingClientReceiver receiver(log);
  // Set before the connect, so the receiver is in place when the first chunk arrives.
  client_->SetReceiver(&receiver);
  ASSERT_TRUE(Connect("Ctl-A")) << Error();
  bttest::WritePeer(state_->Peer(), "hello");
  EXPECT_EQ(log.WaitFor(1), (std::vector<std::string>{"data:hello"}));
  state_->ClosePeer();
  EXPECT_EQ(log.WaitFor(2).back(), "error:Remote Bluetooth peer closed connection");
}

TEST_F(BtClientTest, AReceiveErrorReachesTheReceiverWithTheSystemText) {
  bttest::EventLog log;
  LoggingClientReceiver receiver(log);
  client_->SetReceiver(&receiver);
  ASSERT_TRUE(Connect("Ctl-A")) << Error();
  // A Unix stream peer that closes with unread bytes resets the connection.
  const uint8_t bytes[3] = {1, 2, 3};
  // The test never reads these three bytes, which is what turns the close below into a reset
  // instead of an orderly end.
  ASSERT_TRUE(client_->Send(bytes, 3, &error_)) << Error();
  state_->ClosePeer();
  EXPECT_EQ(log.WaitFor(1).back(), "error:RX Error(Connection reset by peer)");
}

TEST_F(BtClientTest, SendLimitsAndWholeWrites) {
  const uint8_t byte = 7;
  // Nothing is connected yet, so the send fails with EBADF before any byte is written.
  EXPECT_FALSE(client_->Send(&byte, 1, &error_));
  EXPECT_EQ(Error(), "send() call failed, socket is invalid. WSAGetLastError=[" + std::to_string(EBADF) + "]\n");

  ASSERT_TRUE(Connect("Ctl-A")) << Error();
  int small = 1024;
  ASSERT_EQ(setsockopt(state_->Peer(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  std::vector<uint8_t> data(kBtMaxSendData);
  // The pattern i * 7 modulo 256 repeats only after 256 bytes (index 37 gives 259, stored as 3),
  // so a lost or misplaced part changes the comparison.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7);
  // The limit itself is refused: 5129 bytes fail, 5128 pass below.
  EXPECT_FALSE(client_->Send(data.data(), kBtMaxSendData, &error_));
  EXPECT_EQ(Error(), "Send Data Length(MAX_SEND_DATA_LIMIT) exceed limit 5129 ...!");

  // The largest send arrives whole although the peer takes it in parts.
  std::string received;
  // Reads on a second thread while the client sends; without it a send larger than the socket
  // buffers could wait forever.
  std::thread reader([&] { received = bttest::ReadPeer(state_->Peer(), kBtMaxSendData - 1); });
  EXPECT_TRUE(client_->Send(data.data(), kBtMaxSendData - 1, &error_)) << Error();
  reader.join();
  EXPECT_EQ(received, std::string(data.begin(), data.end() - 1));
}

TEST_F(BtClientTest, AFailedSendReportsItsTextToTheReceiverToo) {
  bttest::EventLog log;
  LoggingClientReceiver receiver(log);
  ASSERT_TRUE(Connect("Ctl-A")) << Error();
  // Set after the connect here; the log then holds the peer's close as its first entry and the
  // failed send as its second.
  client_->SetReceiver(&receiver);
  state_->ClosePeer();
  log.WaitFor(1); // the receive thread sees the close first
  const uint8_t bytes[3] = {1, 2, 3};
  EXPECT_FALSE(client_->Send(bytes, 3, &error_));
  std::string text = Error();
  EXPECT_EQ(text.rfind("send() call failed w/socket = [0x", 0), 0u) << text;
  // The text is checked in two pieces around the socket number. EPIPE is the system's answer to
  // writing on a stream whose peer has closed.
  EXPECT_NE(text.find("], dataLen = [3]. WSAGetLastError=[" + std::to_string(EPIPE) + "]\n"), std::string::npos)
      << text;
  EXPECT_EQ(log.WaitFor(2).back(), "error:" + text);
}

// With no devices the call fails and leaves the count at 3. With five devices and room for three
// it writes three slots.
TEST_F(BtClientTest, ListDevicesFillsUpToCountSlots) {
  state_->devices.clear();
  char table[5 * kBtNameSlot];
  int count = 3;
  EXPECT_FALSE(client_->ListDevices(table, &count, &error_));
  EXPECT_EQ(Error(), "Could not find any bluetooth devices...");
  EXPECT_EQ(count, 3);

  for (int i = 0; i < 5; ++i)
    state_->devices.push_back({"Dev" + std::to_string(i), "00:00:00:00:00:0" + std::to_string(i), "/d"});
  // The filler reveals writes past the allowed slots: the fourth slot starts at 3 * 249 = 747 and
  // must still hold 'x'.
  std::memset(table, 'x', sizeof table);
  ASSERT_TRUE(client_->ListDevices(table, &count, &error_)) << Error();
  EXPECT_EQ(count, 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_STREQ(table + i * kBtNameSlot, ("Dev" + std::to_string(i)).c_str());
  EXPECT_EQ(table[3 * kBtNameSlot], 'x');

  // A count above the number of devices comes back as 5, which is also all the table has room for.
  count = 9;
  ASSERT_TRUE(client_->ListDevices(table, &count, &error_));
  EXPECT_EQ(count, 5);
}

TEST_F(BtClientTest, DisconnectRemovesThePairingSoTheNextConnectPairsAgain) {
  ASSERT_TRUE(Connect("Ctl-A")) << Error();
  // Taken before the disconnect, so the test can still read the end of the stream from it
  // afterwards.
  int peer = state_->Peer();
  EXPECT_TRUE(client_->Disconnect());
  EXPECT_EQ(bttest::ReadPeer(peer, 1), ""); // closed
  EXPECT_EQ(state_->removeCalls, 1);
  EXPECT_TRUE(state_->paired.empty());
  ASSERT_TRUE(Connect("Ctl-A")) << Error();
  EXPECT_EQ(state_->pairCalls, 2);
  EXPECT_EQ(state_->paired.count("/org/bluez/hci0/dev_1"), 1u);
}

// Null and empty names share one text, the name match is case-sensitive as in a connect, and a
// nonzero answer from the removal appears in decimal.
TEST_F(BtClientTest, UnpairDeviceTexts) {
  EXPECT_FALSE(client_->UnpairDevice("", &error_));
  EXPECT_EQ(Error(), "UnpairDevice: invalid device name");
  EXPECT_FALSE(client_->UnpairDevice(nullptr, &error_));
  EXPECT_EQ(Error(), "UnpairDevice: invalid device name");
  EXPECT_FALSE(client_->UnpairDevice("ctl-a", &error_));
  EXPECT_EQ(Error(), "UnpairDevice: device 'ctl-a' not found");
  state_->removeAnswer = 1168;
  EXPECT_FALSE(client_->UnpairDevice("Ctl-A", &error_));
  EXPECT_EQ(Error(), "BluetoothRemoveDevice failed with code 1168");
  state_->removeAnswer = 0;
  EXPECT_TRUE(client_->UnpairDevice("Ctl-A", &error_));
}

// A receiver whose first delivery waits until the test lets it go.
class HeldReceiver : public voBluetoothClientReceiver {
public:
  // The flag is raised before the log entry, so whoever has waited for the entry finds the call
  // marked as running. It drops again as the last step.
  void OnData(const uint8_t *, int) override {
    inCall = true;
    entered.Add("in");
    std::unique_lock<std::mutex> guard(lock_);
    released_.wait(guard, [&] { return release_; });
    ++calls;
    inCall = false;
  }
  // The release stays in force, so a later delivery would pass without waiting and be counted.
  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    release_ = true;
    released_.notify_all();
  }
  bttest::EventLog entered;
  std::atomic<bool> inCall{false};
  std::atomic<int> calls{0};

private:
  std::mutex lock_;
  std::condition_variable released_;
  bool release_ = false;
};

// The clearing thread may reach the client before or after the release. Either way ClearReceiver
// may return only once the held delivery has ended.
TEST_F(BtClientTest, OnceClearReceiverReturnedTheOldReceiverGetsNoCall) {
  HeldReceiver held;
  client_->SetReceiver(&held);
  ASSERT_TRUE(Connect("Ctl-A")) << Error();
  bttest::WritePeer(state_->Peer(), "1");
  held.entered.WaitFor(1);
  // Starts as true, so the check fails unless the clearing thread really stored its finding.
  std::atomic<bool> callRunningAfterClear{true};
  std::thread clearer([&] {
    client_->ClearReceiver();
    callRunningAfterClear = held.inCall.load();
  });
  held.Release();
  clearer.join();
  EXPECT_FALSE(callRunningAfterClear);

  bttest::EventLog log;
  LoggingClientReceiver next(log);
  client_->SetReceiver(&next);
  bttest::WritePeer(state_->Peer(), "2");
  EXPECT_EQ(log.WaitFor(1), (std::vector<std::string>{"data:2"}));
  EXPECT_EQ(held.calls, 1);
}

// Closes the connection from its own error report, as the server does.
class DisconnectingReceiver : public voBluetoothClientReceiver {
public:
  explicit DisconnectingReceiver(voBluetoothClient *client) : client_(client) {}
  // Copies the text before disconnecting, since the client may change it meanwhile. The entry is
  // added last and so proves that Disconnect returned.
  void OnError(const char *text) override {
    std::string copy = text;
    bool result = client_->Disconnect();
    done.Add(copy + (result ? " / disconnected" : " / failed"));
  }
  bttest::EventLog done;

private:
  voBluetoothClient *client_;
};

// The error report runs on the receive thread, so this Disconnect must not wait for that same
// thread to end. The later connect shows the client is still usable.
TEST_F(BtClientTest, ClosingFromTheReceiveThreadNeitherJoinsItselfNorHangs) {
  DisconnectingReceiver receiver(client_.get());
  client_->SetReceiver(&receiver);
  ASSERT_TRUE(Connect("Ctl-A")) << Error();
  state_->ClosePeer();
  EXPECT_EQ(receiver.done.WaitFor(1).at(0), "Remote Bluetooth peer closed connection / disconnected");
  EXPECT_EQ(state_->removeCalls, 1);
  // The client connects again and is destroyed while connected.
  ASSERT_TRUE(Connect("Ctl-A")) << Error();
  client_.reset();
}

TEST_F(BtClientTest, ASendFailingWhileThePeerClosesDisconnectsWithoutADeadlock) {
  // The send's failure and the receive thread's close report race; the
  // receiver disconnects on either, as the server does.
  DisconnectingReceiver receiver(client_.get());
  client_->SetReceiver(&receiver);
  ASSERT_TRUE(Connect("Ctl-A")) << Error();
  state_->ClosePeer();
  const uint8_t byte = 1;
  // Repeats until a send fails, whichever thread notices the close first.
  while (client_->Send(&byte, 1, &error_)) {
  }
  // One entry is expected although two threads can see the failure: the first disconnect clears
  // the receiver.
  EXPECT_EQ(receiver.done.WaitFor(1).size(), 1u);
  // Destroys the client while the local receiver still exists.
  client_.reset();
}

// The peer reads end of stream, and the client's own close is not reported to the receiver as an
// error.
TEST_F(BtClientTest, DestroyingAConnectedClientEndsItsThread) {
  bttest::EventLog log;
  LoggingClientReceiver receiver(log);
  client_->SetReceiver(&receiver);
  ASSERT_TRUE(Connect("Ctl-A")) << Error();
  int peer = state_->Peer();
  client_.reset();
  EXPECT_EQ(bttest::ReadPeer(peer, 1), "");
  EXPECT_TRUE(log.Events().empty()); // the close cleared the receiver first
}

} // namespace
