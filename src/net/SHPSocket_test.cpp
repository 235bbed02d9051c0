/*
 * Exercises the SHP frame buffer alone and then the socket that uses it. The buffer tests feed
 * hand-made frames in chosen piece sizes and check id, payload, capacity and error text. Apart
 * from the unreachable-server test, the socket tests talk over loopback to a raw accepted
 * descriptor, so they see the exact bytes on the wire. With a receiver set, frames come in through
 * callbacks that an Owner records under a lock; with none, the test thread calls Receive itself.
 */
#include "net/SHPSocket.h"

#include "base/ByteOrder.h"
#include "base/OsEvent.h"
#include "base/RefHolder.h"
#include "net/TcpTestPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>

namespace {

// The length is passed apart from the payload so that a header can claim more bytes than follow,
// as the oversized cases need.
std::vector<uint8_t> Frame(uint32_t start, int32_t id, uint32_t length, const std::vector<uint8_t> &payload) {
  std::vector<uint8_t> f(12);
  StoreUInt32LE(f.data(), start);
  StoreInt32(f.data() + 4, id);
  StoreUInt32LE(f.data() + 8, length);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

std::vector<uint8_t> Frame(int32_t id, const std::vector<uint8_t> &payload) {
  return Frame(ShpFrameMarker, id, static_cast<uint32_t>(payload.size()), payload);
}

// Feeds bytes in pieces of at most step, as a socket would.
bool Feed(shpRecieveBuffer &b, const std::vector<uint8_t> &bytes, size_t step) {
  size_t at = 0;
  // Running out of bytes in mid-frame also ends the loop with true, so a caller that needs a whole
  // frame checks IsComplete as well.
  while (at < bytes.size() && !b.IsComplete()) {
    size_t n = std::min<size_t>({step, bytes.size() - at, static_cast<size_t>(b.Remaining())});
    std::memcpy(b.WritePointer(), bytes.data() + at, n);
    if (!b.Add(static_cast<int32_t>(n)))
      return false;
    at += n;
  }
  return true;
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // i * 31 alone repeats every 256 bytes; adding i >> 9 changes the run after each 512, so a chunk
  // stored 512 bytes off is noticed. Bytes 0 and 256 are both 0, byte 512 is 1.
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  return v;
}

TEST(shpRecieveBuffer, FramesInPiecesGrowthAndErrors) {
  // Steps 1 and 5 split the 12-byte header across calls, 12 ends a piece exactly behind it, and
  // 4096 leaves the cutting to Remaining.
  for (size_t step : {1u, 5u, 12u, 4096u}) {
    shpRecieveBuffer b;
    ASSERT_TRUE(Feed(b, Frame(7, {}), step));
    EXPECT_TRUE(b.IsComplete());
    EXPECT_EQ(7, b.GetId());
    EXPECT_EQ(0, b.GetLength());
    EXPECT_FALSE(b.Add(0));
    EXPECT_STREQ("Attempt to add data to completed buffer.", b.ErrorText());
    b.Clear();
    auto p = Pattern(1000);
    ASSERT_TRUE(Feed(b, Frame(40, p), step));
    ASSERT_TRUE(b.IsComplete());
    EXPECT_EQ(0, std::memcmp(p.data(), b.Payload(), p.size()));
  }

  shpRecieveBuffer b;
  auto big = Pattern(200000);
  ASSERT_TRUE(Feed(b, Frame(5, big), 65536));
  ASSERT_TRUE(b.IsComplete());
  EXPECT_EQ(250000, b.Capacity());
  EXPECT_EQ(0, std::memcmp(big.data(), b.Payload(), big.size()));
  b.Clear();
  auto smaller = Pattern(150000);
  // Clear must keep the grown block: 150000 bytes fit into 250000, so the pointer taken here has
  // to stay the same.
  const uint8_t *block = b.Frame();
  ASSERT_TRUE(Feed(b, Frame(6, smaller), 65536));
  EXPECT_EQ(block, b.Frame());
  EXPECT_EQ(250000, b.Capacity());
  EXPECT_EQ(0, std::memcmp(smaller.data(), b.Payload(), smaller.size()));

  shpRecieveBuffer bad;
  EXPECT_FALSE(Feed(bad, Frame(0x76E6D292, 1, 0, {}), 3));
  EXPECT_STREQ("Bad SHP packet start word.", bad.ErrorText());

  // An oversized length becomes a local error frame; nothing is allocated.
  for (uint32_t length : {40000001u, 0xFFFFFFFFu}) {
    shpRecieveBuffer over;
    ASSERT_TRUE(Feed(over, Frame(ShpFrameMarker, 9, length, {}), 12));
    ASSERT_TRUE(over.IsComplete());
    EXPECT_EQ(2, over.GetId());
    // The length is printed unsigned, so 0xFFFFFFFF reads 4294967295 and not -1. For 40000001 the
    // text has 30 characters, and GetLength is 31 because the closing zero counts.
    std::string text = "Error SHP packet size=" + std::to_string(length);
    EXPECT_EQ(static_cast<int32_t>(text.size() + 1), over.GetLength());
    EXPECT_STREQ(text.c_str(), reinterpret_cast<const char *>(over.Payload()));
    EXPECT_EQ(100000, over.Capacity());
  }

  // A lowered limit: the limit itself passes, one byte more is the error
  // frame, still without allocating; raising it again lets large frames in.
  shpRecieveBuffer low;
  low.SetPayloadLimit(1024);
  ASSERT_TRUE(Feed(low, Frame(8, Pattern(1024)), 100));
  EXPECT_EQ(8, low.GetId());
  low.Clear();
  ASSERT_TRUE(Feed(low, Frame(ShpFrameMarker, 9, 1025, {}), 12));
  ASSERT_TRUE(low.IsComplete());
  EXPECT_EQ(2, low.GetId());
  EXPECT_STREQ("Error SHP packet size=1025", reinterpret_cast<const char *>(low.Payload()));
  EXPECT_EQ(100000, low.Capacity());
  low.Clear();
  low.SetPayloadLimit(kShpMaxPayload + 1); // held at the transport's own limit
  ASSERT_TRUE(Feed(low, Frame(ShpFrameMarker, 9, 40000001u, {}), 12));
  EXPECT_EQ(2, low.GetId());
  low.Clear();
  ASSERT_TRUE(Feed(low, Frame(10, big), 65536));
  EXPECT_EQ(10, low.GetId());
}

// A client socket and the raw descriptor of its peer. The listener goes at the end of the
// constructor; the accepted connection outlasts it.
struct ShpPair {
  ShpPair() {
    LoopbackListener l;
    RefHolder<TCPAddress> a(CreateTCPAddress("127.0.0.1", l.Port(), true));
    shp.reset(CreateSHPSocket("127.0.0.1", l.Port()));
    peer = l.Accept();
  }
  ~ShpPair() {
    shp.reset();
    close(peer);
  }
  // Reads one frame the socket sent.
  std::pair<int32_t, std::vector<uint8_t>> ReadFrame() {
    auto h = ReadExactly(peer, 12);
    // Id -1 stands for a short header or a wrong start word, so the caller's id check fails and no
    // length is taken from bad bytes.
    if (h.size() != 12 || LoadUInt32(h.data()) != ShpFrameMarker)
      return {-1, {}};
    return {LoadInt32(h.data() + 4), ReadExactly(peer, static_cast<size_t>(LoadInt32(h.data() + 8)))};
  }
  RefHolder<SHPSocket> shp;
  int peer = -1;
};

// Callbacks and test code may run on different threads, so m guards both lists. Payloads are
// copied because the tests compare them after the callback has returned.
class Owner : public SHPReceiver {
public:
  void OnReceive(int32_t id, const uint8_t *payload, int32_t length) override {
    std::lock_guard g(m);
    frames.emplace_back(id, std::vector<uint8_t>(payload, payload + length));
    got.Set();
  }
  void OnError(const char *text) override {
    std::lock_guard g(m);
    errors.push_back(text);
  }
  void OnClosed() override { closed.Set(); }
  size_t FrameCount() {
    std::lock_guard g(m);
    return frames.size();
  }
  std::mutex m;
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> frames;
  std::vector<std::string> errors;
  OsEvent got{false, false};
  OsEvent closed{true, false};
};

TEST(SHPSocket, AsyncKeepAliveLargeFrameAndOversized) {
  ShpPair p;
  Owner owner;
  p.shp->SetReceiver(&owner);
  char *error = nullptr;
  ASSERT_TRUE(p.shp->Send(21, 3, "abc", 3, &error)) << error;
  auto sent = p.ReadFrame();
  EXPECT_EQ(21, sent.first);
  EXPECT_EQ(std::vector<uint8_t>({'a', 'b', 'c'}), sent.second);

  auto ka = Frame(11, {'K', 'A', 0});
  WriteAll(p.peer, ka.data(), ka.size());
  auto reply = p.ReadFrame();
  EXPECT_EQ(12, reply.first);
  EXPECT_EQ(std::vector<uint8_t>({'K', 'A', 'R', 0}), reply.second);

  auto big = Pattern(200000);
  auto f = Frame(30, big);
  auto empty = Frame(31, {});
  // Both frames go out in one write, so the end of the large payload and the empty frame may
  // arrive together and must still be told apart.
  f.insert(f.end(), empty.begin(), empty.end());
  WriteAll(p.peer, f.data(), f.size());
  ASSERT_TRUE(owner.got.Wait(5000));
  // One wake-up may stand for both frames, so the count decides; 100 waits of 50 ms give up after
  // about 5 seconds.
  for (int i = 0; i < 100 && owner.FrameCount() < 2; ++i)
    owner.got.Wait(50);

  // The header promises 40000001 bytes, but frame 34 follows directly. The owner gets the local
  // error frame, id 2, and then OnClosed; the count of three below shows that frame 34 was not
  // delivered.
  auto over = Frame(ShpFrameMarker, 33, 40000001u, {});
  auto after = Frame(34, {'x'});
  over.insert(over.end(), after.begin(), after.end());
  WriteAll(p.peer, over.data(), over.size());
  ASSERT_TRUE(owner.closed.Wait(5000));
  // owner is declared after p and so destroyed before it; the socket is closed while its receiver
  // still exists.
  p.shp->Close();
  std::lock_guard g(owner.m);
  ASSERT_EQ(3u, owner.frames.size()); // the keep-alive never reached the owner
  EXPECT_EQ(30, owner.frames[0].first);
  EXPECT_EQ(big, owner.frames[0].second);
  EXPECT_EQ(31, owner.frames[1].first);
  EXPECT_TRUE(owner.frames[1].second.empty());
  EXPECT_EQ(2, owner.frames[2].first);
  std::string text = "Error SHP packet size=40000001";
  text.push_back('\0');
  EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.end()), owner.frames[2].second);
  EXPECT_TRUE(owner.errors.empty());
}

// Shutdown from the receive thread, as a server ends a conversation: what
// was sent first reaches the peer, which then reads the end; the owner gets
// OnClosed.
TEST(SHPSocket, ShutdownOnTheReceiveThreadSendsThenEnds) {
  ShpPair p;
  struct Ender : Owner {
    SHPSocket *shp = nullptr;
    // Send and Shutdown run inside the callback, before the frame is recorded, so neither may
    // depend on the receive thread getting on with its work.
    void OnReceive(int32_t id, const uint8_t *payload, int32_t length) override {
      char *error = nullptr;
      shp->Send(40, 4, "bye", 4, &error);
      shp->Shutdown();
      Owner::OnReceive(id, payload, length);
    }
  } owner;
  // Set before SetReceiver, because OnReceive may use the pointer as soon as a frame comes in.
  owner.shp = p.shp.get();
  p.shp->SetReceiver(&owner);
  auto f = Frame(39, {1});
  WriteAll(p.peer, f.data(), f.size());
  auto reply = p.ReadFrame();
  EXPECT_EQ(40, reply.first);
  EXPECT_EQ(std::vector<uint8_t>({'b', 'y', 'e', 0}), reply.second);
  char c;
  EXPECT_EQ(0, recv(p.peer, &c, 1, 0));
  EXPECT_TRUE(owner.closed.Wait(5000));
}

TEST(SHPSocket, SyncReceiveTimeOutFrameAndBadStart) {
  ShpPair p;
  // Each result belongs to the test. In the calls below status 1 is a frame, 2 a time-out and 3 a
  // receive error.
  std::unique_ptr<SHPResult> r(p.shp->Receive(50));
  EXPECT_EQ(2, r->GetStatus());
  EXPECT_STREQ("Time-Out", r->ErrorText());
  EXPECT_EQ(nullptr, r->Data());

  auto f = Frame(11, {'K', 'A', 0});
  WriteAll(p.peer, f.data(), f.size());
  r.reset(p.shp->Receive(5000));
  ASSERT_EQ(1, r->GetStatus());
  EXPECT_EQ(11, r->GetId()); // synchronous mode hands keep-alives on
  EXPECT_EQ(3, r->Size());
  EXPECT_STREQ("KA", reinterpret_cast<const char *>(r->Data()));

  auto bad = Frame(0x12345678, 1, 0, {});
  WriteAll(p.peer, bad.data(), bad.size());
  r.reset(p.shp->Receive(5000));
  EXPECT_EQ(3, r->GetStatus());
  EXPECT_STREQ("Receive Data error(Bad SHP packet start word.)", r->ErrorText());
}

TEST(SHPSocket, KeepAliveAnsweredAndUnanswered) {
  ShpPair p;
  Owner owner;
  p.shp->SetReceiver(&owner);
  char *error = nullptr;
  // SendKeepAlive blocks until the reply is in, so the peer answers from a second thread. On any
  // other id it stays silent, and the call would fail once its wait is over.
  std::thread answer([&] {
    auto req = p.ReadFrame();
    if (req.first == 11) {
      auto rep = Frame(12, {'K', 'A', 'R', 0});
      WriteAll(p.peer, rep.data(), rep.size());
    }
  });
  p.shp->SetKeepAliveWait(60000); // the answer ends the wait
  EXPECT_TRUE(p.shp->SendKeepAlive(&error));
  answer.join();
  EXPECT_FALSE(owner.closed.IsSet());

  p.shp->SetKeepAliveWait(200);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(p.shp->SendKeepAlive(&error));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  EXPECT_STREQ("SendKeepAlive Timeout \n", error);
  // Checked without a wait: OnClosed must have run by the time the failed call returns.
  EXPECT_TRUE(owner.closed.IsSet());
  p.shp->Close();
}

TEST(SHPSocket, UnreachableServerShowsAsFailingSend) {
  RefusingTcpPort refusing;
  ASSERT_TRUE(refusing.Bound());
  const int port = refusing.Port();
  // Creating the socket succeeds with nothing listening; the failed connect is reported by Send.
  RefHolder<SHPSocket> s(CreateSHPSocket("127.0.0.1", port));
  ASSERT_TRUE(s);
  char *error = nullptr;
  EXPECT_FALSE(s->Send(20, 1, "x", 1, &error));
  EXPECT_STREQ("TCP connect error, server not running", error);
  RefHolder<SHPSocket> u(CreateSHPSocket("no-such-host.invalid", 80));
  EXPECT_FALSE(u->Send(20, 1, "x", 1, &error));
  EXPECT_STREQ("TCP connect error: invalid address", error);
}

} // namespace
