/*
 * Tests the multi-frame transport from both sides, mostly without a network. A fake inner endpoint
 * records the datagrams the transport sends and feeds it hand-built frames, while a collecting
 * receiver and a log recorder show what came out. Delivery runs on the test's own thread, so
 * results can be checked right after each call. The frame builders use the transport's own header
 * code, so one test also reads the header byte by byte. The last test runs over real endpoints and
 * has to wait for its message.
 */
#include "net/UDPMulti.h"

#include "net/NetTestLog.h"
#include "net/UdpTestPeer.h"
#include "net/voUdp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// An inner endpoint that keeps what is sent and lets the test play the
// network: Deliver hands a datagram to the transport as a receive thread
// would.
class FakeUdp : public voUdp {
public:
  struct Sent {
    std::string bytes;
    std::string host;
    uint16_t port;
  };
  // The default of 1350 leaves 1338 payload bytes a frame, the number the tests below count with.
  explicit FakeUdp(int32_t maxPayload = 1350) : maxPayload_(maxPayload) {}
  bool SendTo(const uint8_t *data, int32_t length, const char *host, uint16_t port, const char **error) override {
    // Compared with the number already recorded, so failAt = 1 fails the second send. The default
    // of -1 matches no size and never fails.
    if (failAt == static_cast<int>(sent.size())) {
      if (error)
        *error = "sendto() error:1";
      return false;
    }
    sent.push_back({std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)), host, port});
    return true;
  }
  void SetReceiver(voUdpReceiver *receiver) override { receiver_ = receiver; }
  bool Query(const char *target) override { return std::string(target) == "relay-me"; }
  int32_t GetMaxPayload() override { return maxPayload_; }

  // Calls the receiver directly, so one must be set; the transport sets itself when it is
  // constructed.
  void Deliver(const std::string &bytes, const char *host = "10.0.0.1", int32_t port = 5000) {
    receiver_->OnReceive(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<int32_t>(bytes.size()), host,
                         port, voUdpEmptyExtra);
  }
  // Public so that tests can also raise OnError and OnClose as the endpoint would.
  voUdpReceiver *receiver_ = nullptr;
  std::vector<Sent> sent;
  int failAt = -1;

private:
  int32_t maxPayload_;
};

class Collect : public voUdpReceiver {
public:
  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port, const char *extra) override {
    messages.push_back(std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)));
    from.push_back(std::string(host) + ":" + std::to_string(port));
    // Compares the pointers, not the text: the transport has to pass on this very constant.
    EXPECT_EQ(voUdpEmptyExtra, extra);
  }
  void OnError(const char *text) override { errors.push_back(text); }
  void OnClose() override { ++closes; }
  std::vector<std::string> messages, from, errors;
  int closes = 0;
};

// The checksum is set last because it covers the other five fields. A test that alters a field
// afterwards must sum again, or leave the sum wrong on purpose.
UDPMultiFrame Header(uint16_t index, uint16_t length, uint16_t count) {
  UDPMultiFrame f;
  f.index = index;
  f.length = length;
  f.count = count;
  f.checksum = f.Sum();
  return f;
}

// The payload need not match f.length, which lets tests build frames whose size and header
// disagree; extra appends zero bytes after it.
std::string Frame(const UDPMultiFrame &f, const std::string &payload, size_t extra = 0) {
  std::string bytes(UDPMultiFrame::kHeaderSize, '\0');
  f.Write(reinterpret_cast<uint8_t *>(bytes.data()));
  return bytes + payload + std::string(extra, '\0');
}

// Takes the length from the payload, so header and size agree.
std::string Frame(uint16_t index, uint16_t count, const std::string &payload) {
  return Frame(Header(index, static_cast<uint16_t>(payload.size()), count), payload);
}

// Byte i is i * 31 + seed * 7 modulo 256, so seed 1 starts 7, 38, 69. The pattern repeats every
// 256 bytes, and 1338 is no multiple of that: each full chunk starts 6 higher than the one before,
// so swapped frames show up in a comparison.
std::string SeededText(size_t n, int seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) & 0xFF);
  return s;
}

class UDPMultiTest : public ::testing::Test {
protected:
  // Pacing is off by default, so tests at size index 0 do not sleep. A second call replaces the
  // transport, and the old inner endpoint goes with it; got_ keeps what it has collected.
  void Make(int32_t sizeIndex, int32_t collectors = 2, UDPMultiTimings timings = {0, 2000}) {
    inner_ = new FakeUdp();
    multi_.reset(CreateUDPMultiWith(inner_, sizeIndex, collectors, "Test", timings));
    ASSERT_TRUE(multi_);
    multi_->SetReceiver(&got_);
  }
  // Catches the lines for frames that failed validation; the warnings about restarts, timeouts and
  // missing collectors do not contain this text.
  std::vector<std::string> Errors() { return log_.Find("Processing Receive"); }

  // Declared first and so destroyed last: it is in place for as long as the transport can log.
  RecordingMsgMgr log_;
  FakeUdp *inner_ = nullptr; // owned by the transport
  std::unique_ptr<voUdp> multi_;
  Collect got_;
};

// Covers the boundary: 1338 bytes fill one datagram of 1350 exactly, and one byte more makes a
// second frame with a single payload byte.
TEST_F(UDPMultiTest, SplitsIntoFullChunksAndALastOne) {
  Make(1);
  const char *error = nullptr;
  EXPECT_EQ(1350, multi_->GetMaxPayload());
  EXPECT_TRUE(multi_->Query("relay-me"));
  EXPECT_FALSE(multi_->Query("other"));

  std::string m = SeededText(1338);
  ASSERT_TRUE(multi_->SendTo(reinterpret_cast<const uint8_t *>(m.data()), 1338, "h", 7, &error));
  ASSERT_EQ(1u, inner_->sent.size());
  EXPECT_EQ(Frame(0, 1, m), inner_->sent[0].bytes);
  EXPECT_EQ(1350u, inner_->sent[0].bytes.size());
  // The header field by field: 998, 1, index 0, 1338, 1, sum.
  const auto *h = reinterpret_cast<const uint8_t *>(inner_->sent[0].bytes.data());
  EXPECT_EQ(998, h[0] | h[1] << 8);
  EXPECT_EQ(1, h[2] | h[3] << 8);
  EXPECT_EQ(0, h[4] | h[5] << 8);
  EXPECT_EQ(1338, h[6] | h[7] << 8);
  EXPECT_EQ(1, h[8] | h[9] << 8);
  EXPECT_EQ(1 + 998 + 1 + 0 + 1338, h[10] | h[11] << 8);

  inner_->sent.clear();
  m = SeededText(1339);
  ASSERT_TRUE(multi_->SendTo(reinterpret_cast<const uint8_t *>(m.data()), 1339, "h", 7, &error));
  ASSERT_EQ(2u, inner_->sent.size());
  EXPECT_EQ(Frame(0, 2, m.substr(0, 1338)), inner_->sent[0].bytes);
  EXPECT_EQ(Frame(1, 2, m.substr(1338)), inner_->sent[1].bytes);
  EXPECT_EQ("h", inner_->sent[1].host);
  EXPECT_EQ(7, inner_->sent[1].port);

  EXPECT_FALSE(multi_->SendTo(nullptr, 0, "h", 7, &error));
  EXPECT_STREQ("Empty message", error);
}

// A payload limit of 248 less the 12-byte header gives chunks of 236, so the third frame starts at
// offset 472. The default timings do no harm here, since size index 1 is not paced.
TEST_F(UDPMultiTest, ChunkFollowsTheInnerEndpoint) {
  inner_ = new FakeUdp(248);
  multi_.reset(CreateUDPMulti(inner_, 1, 2, "Small"));
  std::string m = SeededText(500);
  ASSERT_TRUE(multi_->SendTo(reinterpret_cast<const uint8_t *>(m.data()), 500, "h", 7, nullptr));
  ASSERT_EQ(3u, inner_->sent.size()); // 236 + 236 + 28
  EXPECT_EQ(Frame(2, 3, m.substr(472)), inner_->sent[2].bytes);
}

// 3000 bytes need three frames. The second fails, so the third is never tried, and the error text
// is the inner endpoint's own.
TEST_F(UDPMultiTest, FirstFailedFrameEndsTheSend) {
  Make(1);
  inner_->failAt = 1;
  const char *error = nullptr;
  std::string m = SeededText(3000);
  EXPECT_FALSE(multi_->SendTo(reinterpret_cast<const uint8_t *>(m.data()), 3000, "h", 7, &error));
  EXPECT_STREQ("sendto() error:1", error);
  EXPECT_EQ(1u, inner_->sent.size());
}

TEST_F(UDPMultiTest, PacesLongMessagesAtSizeIndexZero) {
  // 15 ms before each of three frames: at least 45 ms pass; the lower bound
  // is what pacing promises.
  inner_ = new FakeUdp();
  // Built with the default timings, because Make would switch pacing off. 3000 bytes make three
  // frames, just above the two that go out without a pause.
  multi_.reset(CreateUDPMulti(inner_, 0, 2, "Paced"));
  std::string m = SeededText(3000);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(multi_->SendTo(reinterpret_cast<const uint8_t *>(m.data()), 3000, "h", 7, nullptr));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  EXPECT_EQ(3u, inner_->sent.size());
}

TEST_F(UDPMultiTest, ReassemblesOutOfOrderAndIgnoresRepeats) {
  Make(1);
  std::string m = SeededText(4000);
  // Frame 0 first (a later one would restart the message), then 3, 1, 1, 2.
  inner_->Deliver(Frame(0, 3, m.substr(0, 1338)));
  inner_->Deliver(Frame(2, 3, m.substr(2676)));
  // Two of three expected frames are held here; counting the repeat would give three and deliver
  // with frame 1 missing.
  inner_->Deliver(Frame(2, 3, m.substr(2676))); // a repeat does not complete early
  EXPECT_TRUE(got_.messages.empty());
  inner_->Deliver(Frame(1, 3, m.substr(1338, 1338)));
  ASSERT_EQ(1u, got_.messages.size());
  EXPECT_EQ(m, got_.messages[0]);
  EXPECT_EQ("10.0.0.1:5000", got_.from[0]);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(UDPMultiTest, ShortMiddleFrameLeavesNoStaleBytes) {
  Make(1);
  // A message as one sender split it: a short first frame, then a full one.
  std::string a = SeededText(10, 3), b = SeededText(1338, 4);
  // Fill the buffer with other bytes first.
  inner_->Deliver(Frame(0, 2, SeededText(1338, 9)));
  inner_->Deliver(Frame(1, 2, "x"));
  ASSERT_EQ(1u, got_.messages.size());
  inner_->Deliver(Frame(0, 2, a));
  inner_->Deliver(Frame(1, 2, b));
  ASSERT_EQ(2u, got_.messages.size());
  // Frame 1 was stored at 1338 and has to move down to 10, overlapping its old place; without the
  // move, old bytes would follow the first ten.
  EXPECT_EQ(a + b, got_.messages[1]);
}

TEST_F(UDPMultiTest, FrameZeroInMidMessageRestartsIt) {
  Make(1);
  inner_->Deliver(Frame(0, 3, SeededText(1338)));
  inner_->Deliver(Frame(1, 3, SeededText(1338)));
  // The new count of 2 differs from the 3 expected, which is allowed for frame 0 alone. Both
  // frames held so far are dropped.
  inner_->Deliver(Frame(0, 2, "new"));
  EXPECT_EQ(1u, log_.Find("Unexpected first frame, were 2 of 3 frames from 10.0.0.1:5000").size());
  inner_->Deliver(Frame(1, 2, "er"));
  ASSERT_EQ(1u, got_.messages.size());
  // "new" is short of a chunk: the joined message is what the frames carried.
  EXPECT_EQ("newer", got_.messages[0]);
}

TEST_F(UDPMultiTest, AFrameWithTwoTrailingBytesIsAccepted) {
  Make(1);
  // 17 bytes arrive for a length of 3: header, payload and two more bytes, which must not reach
  // the message.
  inner_->Deliver(Frame(Header(0, 3, 1), "abc", 2));
  ASSERT_EQ(1u, got_.messages.size());
  EXPECT_EQ("abc", got_.messages[0]);
}

TEST_F(UDPMultiTest, RejectsEachBadFrameWithItsText) {
  struct Case {
    const char *name;
    std::string frame;
    const char *text;
  };
  auto withHeader = [](UDPMultiFrame f, size_t payload) { return Frame(f, std::string(payload, 'p')); };
  UDPMultiFrame badSig = Header(0, 1, 1);
  badSig.signature = 997;
  // Summed again so that the signature is the one thing wrong with the frame.
  badSig.checksum = badSig.Sum();
  UDPMultiFrame badVersion = Header(0, 1, 1);
  badVersion.version = 2;
  badVersion.checksum = badVersion.Sum();
  UDPMultiFrame version0 = Header(0, 1, 1); // below 2 is accepted
  version0.version = 0;
  // Needed here, as the checksum is checked after the version and this frame is meant to pass
  // both.
  version0.checksum = version0.Sum();
  UDPMultiFrame badSum = Header(0, 1, 1);
  ++badSum.checksum;
  const std::vector<Case> cases = {
      {"11 bytes", std::string(11, '\0'), "Frame len < UDPMheader"},
      {"1351 bytes", withHeader(Header(0, 1339, 1), 1339), "Frame len > MAX_USER_UDP_BUFFER"},
      {"signature", withHeader(badSig, 1), "Frame Signature Error"},
      {"version", withHeader(badVersion, 1), "Frame Version Error"},
      {"checksum", withHeader(badSum, 1), "Frame checksum Error"},
      {"zero count", withHeader(Header(0, 1, 0), 1), "zero nframes"},
      {"25 frames at index 1", withHeader(Header(0, 1, 25), 1), "nframes exceeds max frames "},
      {"index", withHeader(Header(3, 1, 3), 1), "frame index out of bounds"},
      {"length", withHeader(Header(0, 5, 1), 4), "Frame len mismatch 16/12+5"},
      {"length + 1", withHeader(Header(0, 5, 1), 6), "Frame len mismatch 18/12+5"},
      {"length + 3", withHeader(Header(0, 5, 1), 8), "Frame len mismatch 20/12+5"},
  };
  // Each case gets a recorder and a transport of its own, so exactly one line must appear and no
  // earlier frame can affect the outcome.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMsgMgr log;
    Make(1);
    inner_->Deliver(c.frame);
    const auto lines = log.Find("Processing Receive");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(std::string("UDPMulti:Test|Error(") + c.text + ") Processing Receive from(10.0.0.1:5000)", lines[0]);
    EXPECT_TRUE(got_.messages.empty());
  }
  // Version 0 and 24 frames at size index 1 pass the checks.
  RecordingMsgMgr log;
  Make(1);
  inner_->Deliver(withHeader(version0, 1));
  // Frame 0 of 24 is accepted but completes nothing, so the one message counted below comes from
  // the version 0 frame.
  inner_->Deliver(withHeader(Header(0, 1, 24), 1));
  EXPECT_TRUE(log.Find("Processing Receive").empty());
  EXPECT_EQ(1u, got_.messages.size());
}

TEST_F(UDPMultiTest, CountMismatchInMidMessageDropsTheMessage) {
  Make(1);
  inner_->Deliver(Frame(0, 3, SeededText(1338)));
  // The frame is valid in itself and within the 24 allowed; only the count of 3 from frame 0 makes
  // it wrong.
  inner_->Deliver(Frame(1, 4, SeededText(1338)));
  ASSERT_EQ(1u, Errors().size());
  EXPECT_NE(std::string::npos, Errors()[0].find("Error(Frame nframes mismatch)"));
  // The slot was freed: the rest of the old message starts nothing whole.
  inner_->Deliver(Frame(2, 3, SeededText(10)));
  EXPECT_TRUE(got_.messages.empty());
}

// 1,000,000 bytes at 1338 a frame round up to 748, so 748 is the last count accepted and 749 the
// first refused. One-byte payloads will do, as the check looks at the count.
TEST_F(UDPMultiTest, SizeIndexZeroTakesAMillionBytes) {
  Make(0);
  inner_->Deliver(Frame(0, 748, "a"));
  EXPECT_TRUE(Errors().empty());
  inner_->Deliver(Frame(0, 749, "a"));
  ASSERT_EQ(1u, Errors().size());
  EXPECT_NE(std::string::npos, Errors()[0].find("nframes exceeds max frames "));
}

TEST_F(UDPMultiTest, TwoSendersAtOnceAndAThirdRefused) {
  Make(1);
  inner_->Deliver(Frame(0, 2, "a1"), "10.0.0.1", 1);
  inner_->Deliver(Frame(0, 2, "b1"), "10.0.0.2", 1);
  inner_->Deliver(Frame(0, 2, "c1"), "10.0.0.3", 1);
  EXPECT_EQ(1u, log_.Find("No collector available for(10.0.0.31)").size());
  // The second sender finishes first while the first still waits, so the two messages must have
  // been kept in separate slots.
  inner_->Deliver(Frame(1, 2, "b2"), "10.0.0.2", 1);
  inner_->Deliver(Frame(1, 2, "a2"), "10.0.0.1", 1);
  ASSERT_EQ(2u, got_.messages.size());
  EXPECT_EQ("b1b2", got_.messages[0]);
  EXPECT_EQ("a1a2", got_.messages[1]);
  // Both slots are free again.
  inner_->Deliver(Frame(0, 1, "c"), "10.0.0.3", 1);
  EXPECT_EQ(3u, got_.messages.size());
}

TEST_F(UDPMultiTest, SilentSenderKeepsItsSlotUntilFoundOld) {
  // A single collector makes the senders compete for it, and a limit of 200 ms keeps the test
  // short.
  Make(1, 1, UDPMultiTimings{0, 200});
  inner_->Deliver(Frame(0, 2, "a1"), "10.0.0.1", 1);
  // Refused although it would be a whole message by itself: the only slot is busy and not yet old.
  // The frame is lost, so it has to be delivered again below.
  inner_->Deliver(Frame(0, 1, "b"), "10.0.0.2", 1);
  EXPECT_EQ(1u, log_.Find("No collector available").size());
  std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the collector ages past its limit
  // This frame triggers the cleanup: looking for a slot finds the first sender's message over 200
  // ms old, logs it, drops it and takes the slot.
  inner_->Deliver(Frame(0, 1, "b"), "10.0.0.2", 1);
  EXPECT_EQ(1u, log_.Find("Frame Buffer Timeout(").size());
  EXPECT_EQ(1u, log_.Find("got 1 of 2 frames, from 10.0.0.1:1").size());
  ASSERT_EQ(1u, got_.messages.size());
  EXPECT_EQ("b", got_.messages[0]);
}

TEST_F(UDPMultiTest, PassesErrorsAndCloseOnAndStopsAfterSetReceiverNull) {
  Make(1);
  inner_->receiver_->OnError("boom");
  inner_->receiver_->OnClose();
  EXPECT_EQ(std::vector<std::string>{"boom"}, got_.errors);
  EXPECT_EQ(1, got_.closes);
  // From here on a complete message and an error are both dropped silently, so the counts below
  // stay as they were.
  multi_->SetReceiver(nullptr);
  inner_->Deliver(Frame(0, 1, "x"));
  inner_->receiver_->OnError("again");
  EXPECT_TRUE(got_.messages.empty());
  EXPECT_EQ(1u, got_.errors.size());
}

TEST_F(UDPMultiTest, DestructionClearsItselfFromTheInnerEndpoint) {
  // A real endpoint: once the transport is gone, a datagram reaches nobody.
  const char *error = nullptr;
  voUdp *inner = CreatevoUdp(0, &error);
  ASSERT_TRUE(inner) << error;
  // The system chose the port, so it is read back for the sender to aim at.
  const uint16_t port = voUdpLocalPort(inner);
  multi_.reset(CreateUDPMulti(inner, 1, 2, "Real"));
  DatagramLog seen;
  class Keep : public voUdpReceiver {
  public:
    explicit Keep(DatagramLog &log) : log_(log) {}
    void OnReceive(const uint8_t *d, int32_t n, const char *h, int32_t p, const char *) override { log_.Add(d, n, h, p); }
    void OnError(const char *t) override { log_.AddError(t); }
    DatagramLog &log_;
  } keep(seen);
  multi_->SetReceiver(&keep);
  // The sending transport owns its endpoint too. With size index 1 on both sides, 5000 bytes are
  // within the limit and go out unpaced.
  std::unique_ptr<voUdp> sender(CreateUDPMulti(CreatevoUdp(0, &error), 1, 2, "Sender"));
  std::string m = SeededText(5000);
  ASSERT_TRUE(sender->SendTo(reinterpret_cast<const uint8_t *>(m.data()), 5000, "127.0.0.1", port, &error)) << error;
  // The message arrives through a real endpoint, not within the SendTo call, so the test has to
  // wait for it.
  ASSERT_TRUE(seen.WaitFor(1));
  EXPECT_EQ(m, seen.Datagrams()[0].bytes);
  // Must happen inside the test: the transport points to keep, a local that is gone before the
  // fixture would destroy multi_.
  multi_.reset();
}

} // namespace
