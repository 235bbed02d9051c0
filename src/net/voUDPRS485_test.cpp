/*
 * Checks the adapter's framing, address filter, error paths and send spacing against FakeLine,
 * which records sent frames and delivers bursts on the test's own thread, so results can be read
 * right after Deliver. Frame puts the expected bytes together without the adapter's own frame
 * builder, and Datagrams records what comes out at the receiver. The last test runs two adapters
 * over real serial line objects joined by a pty pair, where arrivals have to be waited for.
 */
#include "net/voUDPRS485.h"

#include "net/MbTransBuf.h"
#include "net/ModbusCRC.h"
#include "net/SerialTestPeers.h"
#include "net/voRS485_UART.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace serialtest;

// A line that keeps what is sent and lets the test deliver bursts.
class FakeLine : public voRS485_UART {
public:
  bool Open(int, int, int, int, const char *, const char **) override { return true; }
  bool IsOpen(int, const char **) override { return true; }
  bool Send(const uint8_t *bytes, int length, const char **error) override {
    // While set, sends fail with this text. The error pointer is written unchecked, so callers
    // must pass one, as the adapter does.
    if (failWith) {
      *error = failWith;
      return false;
    }
    // A copy, since the adapter builds its next frame in the same buffer.
    sent.emplace_back(bytes, bytes + length);
    return true;
  }
  void Close() override {}
  void SetReceiver(voRS485Receiver *) override {}
  void AddListener(voRS485Receiver *r) override { listeners.push_back(r); }
  void RemoveListener(voRS485Receiver *r) override {
    auto it = std::find(listeners.begin(), listeners.end(), r);
    if (it != listeners.end())
      listeners.erase(it);
  }
  void Deliver(const std::vector<uint8_t> &burst) {
    for (voRS485Receiver *r : listeners)
      r->OnData(burst.data(), static_cast<int>(burst.size()));
  }

  std::vector<std::vector<uint8_t>> sent;
  std::vector<voRS485Receiver *> listeners;
  const char *failWith = nullptr;
};

class Parent : public voUDPRS485ParentInfo {
public:
  explicit Parent(int address) : address_(address) {}
  int GetAddress() override { return address_; }

private:
  int address_;
};

class Datagrams : public voUdpReceiver {
public:
  struct Got {
    std::string bytes, host;
    int port;
    // Kept as the bare pointer, so a test can check that it is voUdpEmptyExtra itself and not just
    // an equal text.
    const char *extra;
  };
  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port, const char *extra) override {
    std::lock_guard<std::mutex> guard(lock_);
    // The bytes are copied, because the frame they point into is a local of the adapter's OnData.
    got_.push_back({std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)), host, port,
                    extra});
  }
  void OnError(const char *text) override {
    std::lock_guard<std::mutex> guard(lock_);
    errors_.emplace_back(text);
  }
  std::vector<Got> Received() {
    // Returns a copy made under the lock, so the caller can look at it while deliveries go on.
    std::lock_guard<std::mutex> guard(lock_);
    return got_;
  }
  std::vector<std::string> Errors() {
    std::lock_guard<std::mutex> guard(lock_);
    return errors_;
  }

private:
  std::mutex lock_;
  std::vector<Got> got_;
  std::vector<std::string> errors_;
};

std::vector<uint8_t> Frame(uint8_t address, uint8_t function, const std::string &payload) {
  std::vector<uint8_t> frame = {address, function};
  frame.insert(frame.end(), payload.begin(), payload.end());
  // The CRC covers address, function and payload and goes out low byte first; an empty payload
  // gives 4 bytes in all.
  uint16_t crc = ModbusCRC16(frame.data(), static_cast<int>(frame.size()));
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  return frame;
}

const uint8_t *Bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

TEST(voUDPRS485, DatagramsTravelAsFunction50Frames) {
  // Declared before the adapter, so the line is still there when the adapter's destructor removes
  // its listener.
  FakeLine line;
  Parent parent(0x105); // only the low 8 bits count
  std::unique_ptr<voUdp> udp(CreatevoUDPRS485(&line, &parent, false));
  EXPECT_EQ(udp->GetMaxPayload(), 248);
  EXPECT_FALSE(udp->Query("anything"));
  LogCapture log;
  struct Case {
    int payload;
    bool sent;
    int frameLength;
  };
  // A frame is the payload plus 4 bytes. 249 exceeds what GetMaxPayload answers and is still sent;
  // 250 is the first size refused.
  for (Case c : {Case{0, true, 4}, Case{5, true, 9}, Case{248, true, 252}, Case{249, true, 253},
                 Case{250, false, 0}}) {
    std::string payload(static_cast<size_t>(c.payload), 'd');
    const char *error = nullptr;
    size_t before = line.sent.size();
    EXPECT_EQ(udp->SendTo(Bytes(payload), c.payload, "ignored", 9, &error), c.sent) << c.payload;
    if (!c.sent) {
      EXPECT_STREQ(error, "PDU Buffer too long");
      EXPECT_EQ(line.sent.size(), before);
      continue;
    }
    ASSERT_EQ(line.sent.size(), before + 1);
    const auto &frame = line.sent.back();
    EXPECT_EQ(static_cast<int>(frame.size()), c.frameLength);
    EXPECT_EQ(frame[0], 5);
    EXPECT_EQ(frame[1], 0x50);
    EXPECT_EQ(frame, Frame(5, 0x50, payload));
  }
  // Comparing the whole list also shows that the four sent sizes logged no warning.
  EXPECT_EQ(log.Texts(kLogW, "voUDPRS485"),
            (std::vector<std::string>{"Error:PDU Buffer too long, Preparing MB response, pdu len=250 bytes"}));

  // A line that fails: its text comes back and is logged.
  line.failWith = "Communication error:(Input/output error).";
  const char *error = nullptr;
  EXPECT_FALSE(udp->SendTo(Bytes("x"), 1, "", 0, &error));
  EXPECT_STREQ(error, "Communication error:(Input/output error).");
  EXPECT_EQ(log.Texts(kLogW, "voUDPRS485").back(),
            "Error:Communication error:(Input/output error)., Sending MB response 1 bytes");
}

TEST(voUDPRS485, TheAddressFilter) {
  struct Case {
    bool broadcast;
    uint8_t address;
    bool delivered;
  };
  // With own address 5, a frame for 6 is dropped unless the flag is set; then the address is not
  // compared at all.
  for (Case c : {Case{false, 5, true}, Case{false, 254, true}, Case{false, 6, false}, Case{true, 5, true},
                 Case{true, 254, true}, Case{true, 6, true}}) {
    FakeLine line;
    Parent parent(5);
    std::unique_ptr<voUdp> udp(CreatevoUDPRS485(&line, &parent, c.broadcast));
    Datagrams receiver;
    udp->SetReceiver(&receiver);
    line.Deliver(Frame(c.address, 0x50, "ping"));
    auto got = receiver.Received();
    ASSERT_EQ(got.size(), c.delivered ? 1u : 0u) << c.broadcast << " " << int(c.address);
    if (c.delivered) {
      EXPECT_EQ(got[0].bytes, "ping");
      EXPECT_EQ(got[0].host, "COM0");
      EXPECT_EQ(got[0].port, 1);
      EXPECT_EQ(got[0].extra, voUdpEmptyExtra);
    }
    // With the flag, sent frames go to every device.
    ASSERT_TRUE(udp->SendTo(Bytes("pong"), 4, "", 0, nullptr));
    EXPECT_EQ(line.sent.back()[0], c.broadcast ? 254 : 5);
  }
}

TEST(voUDPRS485, FramesNotForTheEndpointNeverReachIt) {
  FakeLine line;
  Parent parent(5);
  std::unique_ptr<voUdp> udp(CreatevoUDPRS485(&line, &parent, false));
  Datagrams receiver;
  udp->SetReceiver(&receiver);
  LogCapture log;
  line.Deliver(Frame(5, 0x03, "register")); // another function: dropped silently
  EXPECT_TRUE(log.Texts(kLogW, "voUDPRS485").empty());
  // 8 payload bytes make 12 in the frame, so index 11 is the high CRC byte: changing it leaves
  // address, function and payload intact, and just the checksum fails.
  auto bad = Frame(5, 0x50, std::string(8, 'c'));
  ASSERT_EQ(bad.size(), 12u);
  bad[11] ^= 0x55;
  line.Deliver(bad);
  // Address and function without a CRC, which is below the shortest frame of 4 bytes.
  line.Deliver({5, 0x50});
  EXPECT_EQ(log.Texts(kLogW, "voUDPRS485"),
            (std::vector<std::string>{"Error:Modbus Frame CRC error, Processing MB frame 12 bytes",
                                      "Error:Modbus Frame too short, Processing MB frame 2 bytes"}));
  EXPECT_TRUE(receiver.Received().empty());
  // An empty datagram is a datagram.
  line.Deliver(Frame(5, 0x50, ""));
  ASSERT_EQ(receiver.Received().size(), 1u);
  EXPECT_EQ(receiver.Received()[0].bytes, "");
  // Without a receiver nothing is delivered, and nothing fails.
  udp->SetReceiver(nullptr);
  line.Deliver(Frame(5, 0x50, "lost"));
  EXPECT_EQ(receiver.Received().size(), 1u);
}

TEST(voUDPRS485, LineErrorsReachTheReceiverAndTheLog) {
  FakeLine line;
  Parent parent(5);
  std::unique_ptr<voUdp> udp(CreatevoUDPRS485(&line, &parent, false));
  Datagrams receiver;
  udp->SetReceiver(&receiver);
  LogCapture log;
  ASSERT_EQ(line.listeners.size(), 1u);
  // The text goes on unchanged, its newline included, which is why the log line has one before the
  // closing parenthesis.
  line.listeners[0]->OnError("Comm read error:(Input/output error).\n");
  EXPECT_EQ(receiver.Errors(), (std::vector<std::string>{"Comm read error:(Input/output error).\n"}));
  EXPECT_EQ(log.Texts(kLogErr, "voUDPRS485"),
            (std::vector<std::string>{"Received RxError (Comm read error:(Input/output error).\n)"}));
  udp.reset();
  EXPECT_TRUE(line.listeners.empty()) << "the adapter leaves its line when it goes";
}

TEST(voUDPRS485, SendsAreSpaced) {
  FakeLine line;
  Parent parent(1);
  std::unique_ptr<voUdp> udp(CreatevoUDPRS485(&line, &parent, false));
  // The first send waits as well, hence three pauses of 100 ms. No upper bound is checked, so a
  // busy machine does not fail the test.
  auto start = Clock::now();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(udp->SendTo(Bytes("n"), 1, "", 0, nullptr));
  EXPECT_GE(Clock::now() - start, 300ms);
}

// Two controllers' lines on the two ends of a pty pair, each with its adapter.
TEST(voUDPRS485, DatagramsCrossARealLineBothWays) {
  PtyPair pair;
  ASSERT_TRUE(pair.Ready());
  std::unique_ptr<voRS485_UART> lineA(CreatevoRS485_UART(false)), lineB(CreatevoRS485_UART(false));
  const char *error = nullptr;
  ASSERT_TRUE(lineA->Open(19200, 8, 0, 0, pair.A().c_str(), &error)) << error;
  ASSERT_TRUE(lineB->Open(19200, 8, 0, 0, pair.B().c_str(), &error)) << error;
  // Both ends share address 7: without the broadcast flag an adapter stamps its own address on
  // what it sends and accepts just that address or 254, so with different addresses neither would
  // hear the other.
  Parent seven(7);
  std::unique_ptr<voUdp> master(CreatevoUDPRS485(lineA.get(), &seven, false));
  std::unique_ptr<voUdp> device(CreatevoUDPRS485(lineB.get(), &seven, false));
  Datagrams atMaster, atDevice;
  master->SetReceiver(&atMaster);
  device->SetReceiver(&atDevice);

  // Bytes 0 to 199 include zero, line ends and the flow control codes 17 and 19, which a line not
  // in raw mode could alter or swallow.
  std::string request(200, 0);
  for (size_t i = 0; i < request.size(); ++i)
    request[i] = static_cast<char>(i);
  ASSERT_TRUE(master->SendTo(Bytes(request), static_cast<int32_t>(request.size()), "", 0, &error)) << error;
  ASSERT_TRUE(WaitUntil([&] { return !atDevice.Received().empty(); }));
  EXPECT_EQ(atDevice.Received()[0].bytes, request);
  ASSERT_TRUE(device->SendTo(Bytes("ack"), 3, "", 0, &error)) << error;
  ASSERT_TRUE(WaitUntil([&] { return !atMaster.Received().empty(); }));
  EXPECT_EQ(atMaster.Received()[0].bytes, "ack");
  EXPECT_EQ(atMaster.Received()[0].host, "COM0");
  // The receivers are declared after the adapters and so would be destroyed first; resetting the
  // adapters here ends deliveries while the receivers still exist.
  master.reset();
  device.reset();
}

} // namespace
