// The local-network finders: aimed at loopback responders through the
// discovery seam of ServerHosts.h, and one real broadcast in a private
// network namespace.
#include "cloud/VexoFinder.h"

#include "base/ByteOrder.h"
#include "cloud/ServerHosts.h"
#include "cloud/UdpIDclient.h"
#include "net/NetNsTestPeer.h"
#include "net/UdpSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

/// Records every query and answers it from each of its answer sockets in
/// turn (the first answer socket first).
class FinderResponder final : public UdpRcvr {
public:
  // Port 0 lets the system pick a free port, which Port() then reports. The receiver is attached
  // last, because OnReceive walks answerers_ without a lock and the list must be complete by then.
  explicit FinderResponder(std::vector<const char *> answerFrom) : listen_(CreateUdpSocket(0, "127.0.0.1")) {
    for (const char *address : answerFrom)
      answerers_.emplace_back(CreateUdpSocket(0, address));
    listen_->SetReceiver(this);
  }
  // The listening socket closes first. Left to the implicit order it would go last, after the
  // queries, the lock and the answer sockets that OnReceive uses.
  ~FinderResponder() override { listen_.reset(); }
  int32_t Port() { return listen_->LocalPort(); }

  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) override {
    {
      // The query is recorded before any answer leaves, so a search that has returned a host finds
      // its query in Queries(). The lock is not held while sending.
      std::lock_guard<std::mutex> guard(lock_);
      queries_.emplace_back(data, data + length);
    }
    for (auto &socket : answerers_) {
      // The content is arbitrary, since the finder ignores the data and keeps only the sender's
      // address.
      const uint8_t reply[4] = {1, 2, 3, 4};
      socket->SendTo(reply, 4, host, port, nullptr);
    }
  }
  std::vector<std::vector<uint8_t>> Queries() {
    // Returns a copy, so the caller can look through it while the receive thread goes on adding.
    std::lock_guard<std::mutex> guard(lock_);
    return queries_;
  }

private:
  std::unique_ptr<UdpSocket> listen_;
  std::vector<std::unique_ptr<UdpSocket>> answerers_;
  std::mutex lock_;
  std::vector<std::vector<uint8_t>> queries_;
};

class FinderTest : public ::testing::Test {
protected:
  void SetUp() override { SetDiscoveryBroadcastHost("127.0.0.1"); }
  // The moved ports apply to the whole process and would otherwise carry over into the next test.
  void TearDown() override { RestoreFixedServerPorts(); }
};

/// A loopback port where nothing answers.
int32_t QuietPort() {
  // The socket closes on return, leaving a port number that had just been free and has no listener
  // of this test behind it.
  std::unique_ptr<UdpSocket> s(CreateUdpSocket(0, "127.0.0.1"));
  s->SetReceiver(nullptr);
  return s->LocalPort();
}

TEST_F(FinderTest, EachFinderSendsItsQueryToItsPort) {
  struct Case {
    const char *what;
    FixedServerPort port;
    const char *(*find)(const char **);
    std::vector<uint8_t> query;
  } cases[] = {
      {"controller", FixedServerPort::kDiscovery, FindVexo, [] {
         std::vector<uint8_t> q(153, 0);
         const char letters[] = "BURNR";
         // Five characters are copied, leaving out the literal's terminating zero.
         std::copy(letters, letters + 5, q.begin());
         return q;
       }()},
      {"server", FixedServerPort::kNetController, FindDIVerere, {0xE9, 0x03, 0, 0}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    FinderResponder responder({"127.0.0.2"});
    MoveFixedServerPort(k.port, responder.Port());
    const char *error = nullptr;
    const char *host = k.find(&error);
    ASSERT_NE(nullptr, host) << error;
    EXPECT_STREQ("127.0.0.2", host);
    ASSERT_EQ(1u, responder.Queries().size());
    EXPECT_EQ(k.query, responder.Queries()[0]);
  }
}

TEST_F(FinderTest, TheFirstAnswerWins) {
  FinderResponder responder({"127.0.0.3", "127.0.0.4"});
  MoveFixedServerPort(FixedServerPort::kDiscovery, responder.Port());
  const char *error = nullptr;
  EXPECT_STREQ("127.0.0.3", FindVexo(&error)) << "the answer of 127.0.0.4 came second";
}

TEST_F(FinderTest, NobodyAnswering) {
  MoveFixedServerPort(FixedServerPort::kDiscovery, QuietPort());
  MoveFixedServerPort(FixedServerPort::kNetController, QuietPort());
  const char *error = nullptr;
  EXPECT_EQ(nullptr, FindVexo(&error));
  EXPECT_STREQ("No Vexo Found on LocalNetwork", error);
  EXPECT_EQ(nullptr, FindDIVerere(&error));
  EXPECT_STREQ("No DIVerere Found on LocalNetwork", error);
  // Timing starts after the two single searches, which have already used up their own waits; only
  // the combined call is measured.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nullptr, FindVexoOrServer(&error));
  EXPECT_STREQ("No DIVerere Found on LocalNetwork", error);
  // Both waits ran out: at least 2000 + 1000 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
}

TEST_F(FinderTest, TheServerIsAskedWhenNoControllerAnswers) {
  FinderResponder server({"127.0.0.5"});
  // The controller search has to run out its 2000 ms before the server is asked.
  MoveFixedServerPort(FixedServerPort::kDiscovery, QuietPort());
  MoveFixedServerPort(FixedServerPort::kNetController, server.Port());
  const char *error = nullptr;
  EXPECT_STREQ("127.0.0.5", FindVexoOrServer(&error));
}

// All four threads use the one static VexoFinder, so searchLock_ lines them up. Each sends its own
// query and takes its own answer; if searches shared an exchange, the responder would count fewer
// than four queries.
TEST_F(FinderTest, TwoSearchesOfOneFinderDoNotOverlap) {
  FinderResponder responder({"127.0.0.6"});
  MoveFixedServerPort(FixedServerPort::kDiscovery, responder.Port());
  std::atomic<int> found{0};
  std::vector<std::thread> searches;
  for (int i = 0; i < 4; ++i)
    searches.emplace_back([&] {
      const char *error = nullptr;
      if (FindVexo(&error))
        ++found;
    });
  for (std::thread &t : searches)
    t.join();
  EXPECT_EQ(4, found.load()) << "each search took its own answer";
  EXPECT_EQ(4u, responder.Queries().size());
}

TEST(FinderBroadcast, TheQueryIsBroadcast) {
  std::string why, failure;
  bool skipped = false;
  // A network namespace can be entered by a single thread, so the work runs on one that ends with
  // the test. Skipping and failing must be reported from the test body, hence the flag and the
  // text carried out of the lambda.
  std::thread inside([&] {
    if (!EnterPrivateNetwork(&why)) {
      skipped = true;
      return;
    }
    std::unique_ptr<UdpSocket> listener(CreateUdpSocket(0));
    struct Heard : UdpRcvr {
      std::atomic<int> n{0};
      void OnReceive(const uint8_t *, int32_t length, const char *, int32_t) override {
        if (length == 153)
          ++n;
      }
    } heard;
    listener->SetReceiver(&heard);
    MoveFixedServerPort(FixedServerPort::kDiscovery, listener->LocalPort());
    SetDiscoveryBroadcastHost("BROADCAST_HOST_NAME");
    VexoFinder finder; // its socket opens in this namespace
    const char *error = nullptr;
    const char *host = finder.Search(&error);
    // Nobody answers, so Search has waited its full 2000 ms and the listener has had that long to
    // count the broadcast.
    if (heard.n.load() != 1)
      failure = "the listener heard " + std::to_string(heard.n.load()) + " queries";
    else if (host)
      failure = std::string("found ") + host + " with nobody answering";
    // heard is declared after listener and would be destroyed before it, so the socket is closed
    // by hand while its receiver still exists.
    listener.reset();
  });
  inside.join();
  RestoreFixedServerPorts();
  if (skipped)
    GTEST_SKIP() << "broadcast needs a private network namespace, which this sandbox refuses (" << why << ")";
  EXPECT_EQ("", failure);
}

} // namespace
