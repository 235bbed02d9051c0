// The uploader's datagram socket: over the process network interface on
// loopback against a plain socket, and over a scripted endpoint for the
// receiver hand-over and the log lines.
#include "ferrant/NetUdpSocket.h"

#include "base/CapturedAppLog_test.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"
#include "net/voUdp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Installs an interface as the process's for a scope.
class ScopedNetInterface {
public:
  // SetvoNetInterface returns the interface it replaces, which the destructor puts back. The
  // installed interface must outlive this object, so tests declare the interface first.
  explicit ScopedNetInterface(voNetInterface *net) : old_(SetvoNetInterface(net)) {}
  ~ScopedNetInterface() { SetvoNetInterface(old_); }
  // A copy would restore the old interface a second time, possibly over one installed since.
  ScopedNetInterface(const ScopedNetInterface &) = delete;
  ScopedNetInterface &operator=(const ScopedNetInterface &) = delete;

private:
  voNetInterface *old_;
};

// Records what the socket forwards. One lock guards all the fields, because datagrams can arrive
// on another thread while the test waits or reads.
class CollectingRcvr : public UdpRcvr {
public:
  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) override {
    const std::lock_guard<std::mutex> hold(lock_);
    texts_.emplace_back(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
    host_ = host ? host : "";
    port_ = port;
    arrived_.notify_all();
  }
  void OnError(const char *text) override {
    const std::lock_guard<std::mutex> hold(lock_);
    errors_.emplace_back(text ? text : "");
  }
  // The count is tested before sleeping, so a datagram that came before the call is not missed.
  // After ten seconds without enough datagrams it returns false, and the test fails instead of
  // hanging.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return arrived_.wait_for(hold, std::chrono::seconds(10), [&] { return texts_.size() >= count; });
  }
  // The getters return copies, so the test compares a stable value after the lock is released.
  std::vector<std::string> Texts() {
    const std::lock_guard<std::mutex> hold(lock_);
    return texts_;
  }
  std::vector<std::string> Errors() {
    const std::lock_guard<std::mutex> hold(lock_);
    return errors_;
  }
  std::string Host() {
    const std::lock_guard<std::mutex> hold(lock_);
    return host_;
  }

private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> texts_;
  std::vector<std::string> errors_;
  std::string host_;
  int32_t port_ = 0;
};

TEST(NetUdpSocket, SendsAndReceivesOverTheProcessInterfaceOnLoopback) {
  // Declared before the guard and the socket: destruction runs backwards, so the socket goes
  // first, then the old interface is restored, then this one is deleted.
  std::unique_ptr<voEthernetInterface> ethernet(CreatevoEthernetInterface());
  ScopedNetInterface installed(ethernet.get());
  // Port 0 leaves the choice of a free port to the system, so the test cannot collide with a port
  // in use; LocalPort must then report the port really bound.
  std::unique_ptr<UdpSocket> socket(CreateNetUdpSocket(0));
  ASSERT_TRUE(socket);
  EXPECT_TRUE(socket->IsOpen());
  const int32_t local = socket->LocalPort();
  ASSERT_GT(local, 0);

  // A plain socket on loopback as the other end.
  const int peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(peer, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still 0, so the system picks one here too, and getsockname reads it
  // back.
  ASSERT_EQ(::bind(peer, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(peer, reinterpret_cast<sockaddr *>(&address), &size), 0);
  const int32_t peerPort = ntohs(address.sin_port);

  const char *error = nullptr;
  ASSERT_TRUE(socket->SendTo("ping", 4, "127.0.0.1", peerPort, &error)) << (error ? error : "");
  char buffer[64] = {};
  sockaddr_in from{};
  socklen_t fromSize = sizeof from;
  ASSERT_EQ(::recvfrom(peer, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromSize), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  // The sender's port as the peer sees it must be the one LocalPort reported, which ties the two
  // together.
  EXPECT_EQ(ntohs(from.sin_port), local);

  CollectingRcvr receiver;
  // The receiver is set before the peer sends, so the datagram cannot arrive while the endpoint is
  // unhooked.
  ASSERT_TRUE(socket->SetReceiver(&receiver));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(local));
  ASSERT_EQ(::sendto(peer, "pong", 4, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 4);
  ASSERT_TRUE(receiver.WaitFor(1));
  EXPECT_EQ(receiver.Texts(), std::vector<std::string>{"pong"});
  EXPECT_EQ(receiver.Host(), "127.0.0.1");
  // The receiver was declared after the socket and so is destroyed before it; forwarding has to
  // stop first.
  socket->SetReceiver(nullptr);
  ::close(peer);

  // The adapter refuses this itself without asking the endpoint, so no reason is given and
  // ErrorText falls back to the general send error.
  EXPECT_FALSE(socket->SendTo("x", 1, "127.0.0.1", 70000, &error)); // no such port
  EXPECT_STRNE(socket->ErrorText(), "");
}

// An endpoint the test drives: it keeps the receiver it is given and hands
// datagrams to it when told.
class ScriptedUdp : public voUdp {
public:
  // Always succeeds and records the arguments, so the test sees exactly what the adapter passed
  // down.
  bool SendTo(const uint8_t *data, int32_t length, const char *host, uint16_t port, const char **) override {
    sent.emplace_back(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
    sentHost = host ? host : "";
    sentPort = port;
    return true;
  }
  void SetReceiver(voUdpReceiver *r) override { receiver = r; }
  // Calls the receiver directly on the test's thread, so results can be checked at once without
  // waiting. Without a receiver the text is dropped.
  void Deliver(const char *text) {
    if (receiver)
      receiver->OnReceive(reinterpret_cast<const uint8_t *>(text), static_cast<int32_t>(std::strlen(text)),
                          "10.0.0.5", 4000, nullptr);
  }
  voUdpReceiver *receiver = nullptr;
  std::vector<std::string> sent;
  std::string sentHost;
  uint16_t sentPort = 0;
};

// Hands out scripted endpoints and records the name and port of each request, including refused
// ones. TCP is not needed here, so those calls give null.
class ScriptedNet : public voNetInterface {
public:
  const char *GetName() override { return "Scripted"; }
  voTcp *CreateTcpClient(const char *, int32_t, const char **) override { return nullptr; }
  voTcpListener *CreateTcpListener(int32_t, const char **) override { return nullptr; }
  voUdp *CreateUdp(const char **error, const char *name, uint16_t port) override {
    names.emplace_back(name ? name : "");
    ports.push_back(port);
    if (refuse) {
      if (error)
        *error = "refused";
      return nullptr;
    }
    // The socket built on the endpoint owns and deletes it; last is just a borrowed pointer, good
    // while that socket lives.
    last = new ScriptedUdp;
    return last;
  }
  voLocalAddress GetLocalAddress() override { return {}; }
  bool refuse = false;
  ScriptedUdp *last = nullptr;
  std::vector<std::string> names;
  std::vector<uint16_t> ports;
};

TEST(NetUdpSocket, PassesSendsThroughAndStopsForwardingWithoutAReceiver) {
  ScriptedNet net;
  ScopedNetInterface installed(&net);
  // Declared outside the inner block so that it still captures the line the socket's destructor
  // writes.
  ScopedCapturedLog log;
  {
    std::unique_ptr<UdpSocket> socket(CreateNetUdpSocket(5002));
    ASSERT_TRUE(socket);
    EXPECT_EQ(net.names, std::vector<std::string>{"UdpSocketImpl"});
    EXPECT_EQ(net.ports, std::vector<uint16_t>{5002});
    ScriptedUdp *endpoint = net.last;
    EXPECT_TRUE(socket->SendTo("abc", 3, "controller", 10, nullptr));
    EXPECT_EQ(endpoint->sent, std::vector<std::string>{"abc"});
    EXPECT_EQ(endpoint->sentHost, "controller");
    EXPECT_EQ(endpoint->sentPort, 10);

    CollectingRcvr receiver;
    endpoint->Deliver("before"); // no receiver yet: dropped
    socket->SetReceiver(&receiver);
    // Delivery runs endpoint, adapter, receiver; of the three texts just this one falls between
    // setting and clearing the receiver.
    endpoint->Deliver("one");
    socket->SetReceiver(nullptr);
    // Clearing the receiver must reach the endpoint itself, not merely empty the adapter's own
    // pointer.
    EXPECT_EQ(endpoint->receiver, nullptr);
    endpoint->Deliver("after");
    EXPECT_EQ(receiver.Texts(), std::vector<std::string>{"one"});
    socket->SetReceiver(&receiver);
    // Hooking again after a stop must work, and errors take the same path as datagrams.
    endpoint->receiver->OnError("Recv Error:1");
    EXPECT_EQ(receiver.Errors(), std::vector<std::string>{"Recv Error:1"});
  }
  EXPECT_TRUE(log.HasLineEndingWith("CreateUdpSocket Port 5002"));
  EXPECT_TRUE(log.HasLineEndingWith("DestroyUdpSocket Port 5002"));

  net.refuse = true;
  // Two ways to null: here the interface refuses the endpoint, while -1 below is turned down by
  // the range check before the interface is asked.
  EXPECT_EQ(CreateNetUdpSocket(5003), nullptr);
  EXPECT_EQ(CreateNetUdpSocket(-1), nullptr);
}

} // namespace
