// The stand-in server kit.
#include "cloud/testkit/TransactionServerKit.h"

#include "base/StatusResult.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/ServerHosts.h"
#include "cloud/TransactionRecords.h"
#include "cloud/TransactionServer.h"
#include "cloud/UdpIDserver.h"
#include "net/SHPSocket.h"
#include "net/TcpSocket.h"
#include "net/TcpTestPeer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

// Runs the server end of the transaction protocol on a loopback port and scripts its answers. An
// accept thread polls the listener, puts a Connection around each accepted socket and starts a
// protocol server on it; requests come back through OnRequest to Handle, which records them,
// applies a copy of the knobs and then asks the handler for the reply. The mutex lock_ guards the
// knobs, the recorded requests, the accepted count and the connection list, and changed_ wakes
// both waiting tests and delayed replies. Teardown joins the accept thread before it destroys the
// connections, so no connection can be added behind its back.
KitReply KitEchoHandler(const KitRequest &request) { return KitReply{request.commandId, request.payload, true}; }

namespace {

// The identity server behind a receiver that counts the identity requests.
class CountingIdentityServer final : public UdpRcvr {
public:
  CountingIdentityServer(int port, const char *name, uint32_t value, std::atomic<size_t> *queries)
      : queries_(queries) {
    // The socket belongs to server_. The receiver is set after the server is built, so that
    // datagrams come to this object first and are passed on from OnReceive.
    socket_ = CreateUdpSocket(port, "127.0.0.1");
    server_ = std::make_unique<UdpIDserverImpl>(socket_, name, value);
    if (server_->LocalPort() != 0)
      socket_->SetReceiver(this);
  }
  ~CountingIdentityServer() override {
    // Must come before the reset: OnReceive uses server_, and socket_ goes away with the server
    // that owns it.
    socket_->SetReceiver(nullptr);
    server_.reset();
  }
  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) override {
    // The request id is matched low byte first over four bytes: 1001 is 0x03E9, so the datagram
    // starts E9 03 00 00. The length test comes first to keep the reads inside the data. Counting
    // precedes the answer, so a test that has its answer finds the query already counted.
    if (length >= 4 && data[0] == (kUdpIdRequest & 0xFF) && data[1] == (kUdpIdRequest >> 8) && data[2] == 0 &&
        data[3] == 0)
      queries_->fetch_add(1);
    server_->OnReceive(data, length, host, port);
  }
  int32_t LocalPort() { return server_->LocalPort(); }

private:
  // Owned by the kit, not by this object, so the count goes on when SetIdentity replaces the
  // server.
  std::atomic<size_t> *queries_;
  UdpSocket *socket_; // the server's
  std::unique_ptr<UdpIDserverImpl> server_;
};

// Handle copies these once per request, so a change made during a reply's delay affects later
// requests only. When several are set the order is delay, drop, close, access check, refusal text,
// error reply, and last the handler.
struct KitKnobs {
  int32_t delayMs = 0;
  bool drop = false;
  std::optional<std::string> refuseText;
  std::optional<StatusResult> errorReply;
  bool close = false;
  std::optional<std::string> expectedAccess;
};

} // namespace

class TransactionServerKit::Impl {
public:
  Impl(KitHandler handler, int32_t rawCommandId, int port)
      : handler_(std::move(handler)), rawCommandId_(rawCommandId) {
    listener_ = ListenWithUdpTwin(port, [this](int twin) {
      identity_ = std::make_unique<CountingIdentityServer>(twin, "TransactionServerKit", 0, &queries_);
      return identity_->LocalPort() != 0;
    });
    // Started last, because the loop uses the listener at once.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    // Cuts short the replies that are waiting out a delay. The accept loop does not wait on
    // changed_; it sees the flag after its current poll.
    changed_.notify_all();
    acceptThread_.join();
    listener_->Close();
    // Each server stops its receive thread as it goes.
    std::list<std::unique_ptr<Connection>> connections;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The list is emptied under the lock but destroyed outside it. A request in progress needs
      // lock_ in Handle to finish, and destroying its connection waits for it, so holding the lock
      // here would deadlock.
      connections.swap(connections_);
    }
    connections.clear();
  }

  int Port() const { return listener_->Port(); }
  bool IdentityServerUp() const {
    std::lock_guard<std::mutex> guard(lock_);
    return identity_ && identity_->LocalPort() != 0;
  }
  void SetIdentity(const char *name, uint32_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    identity_.reset(); // frees the port first
    identity_ = std::make_unique<CountingIdentityServer>(listener_->Port(), name, value, &queries_);
  }
  size_t IdentityQueries() const { return queries_.load(); }
  // Never falls: closed connections still count.
  size_t Connections() const {
    std::lock_guard<std::mutex> guard(lock_);
    return accepted_;
  }
  void CloseConnections() {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto &connection : connections_)
      connection->Shut();
  }

  // Runs change with lock_ held, so change must not call a kit method that takes the lock again.
  template <class F> void Knobs(F change) {
    std::lock_guard<std::mutex> guard(lock_);
    change(knobs_);
  }

  std::vector<KitRequest> Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }
  // Both counts are totals since the kit was made, not since this call. With 3 requests recorded,
  // waiting for 2 returns true at once; on a timeout the result is whether the count is reached by
  // then.
  bool WaitFor(size_t count, int32_t ms, bool connections) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] {
      return (connections ? accepted_ : requests_.size()) >= count;
    });
  }

private:
  // One accepted connection: the server and the handler it calls.
  class Connection final : public QNTransactionServerParent {
  public:
    Connection(Impl *kit, int fd) : kit_(kit), fd_(fd) {}
    ~Connection() {
      {
        std::lock_guard<std::mutex> guard(ready_);
        // Releases a request still waiting for server_ in OnRequest and turns away later ones. The
        // block ends before the server is reset, so that OnRequest can take ready_ and leave.
        closing_ = true;
      }
      started_.notify_all();
      // Waits for a request in progress, then stops the receive thread.
      server_.reset();
    }
    void Start(int32_t rawCommandId) {
      SHPSocket *socket = CreateSHPSocketOver(CreateTcpSocket(fd_));
      // Made outside the lock: the factory starts the receive thread, which
      // holds the socket's own lock while it waits in OnRequest below.
      QNTransactionServer *server = TransactionServerFactory(socket, this, "kit", rawCommandId);
      std::lock_guard<std::mutex> guard(ready_);
      server_.reset(server);
      started_.notify_all();
    }
    void OnRequest(int32_t commandId, Blob *payload, const char *accessString) override {
      QNTransactionServer *server;
      {
        // The first request may come before Start has stored the server.
        std::unique_lock<std::mutex> guard(ready_);
        started_.wait(guard, [&] { return closing_ || server_ != nullptr; });
        if (closing_)
          return;
        // The plain pointer is used after ready_ is released. It stays valid because the
        // destructor's reset waits for a request in progress, and a long delay in Handle does not
        // keep the destructor from taking ready_.
        server = server_.get();
      }
      kit_->Handle(server, fd_, commandId, payload, accessString);
    }
    void OnError(const char *) override {}
    void OnClosed() override {}
    // Ends the stream in both directions but leaves closing the descriptor to the socket built on
    // it in Start.
    void Shut() { shutdown(fd_, SHUT_RDWR); }

  private:
    Impl *kit_;
    int fd_;
    std::mutex ready_;
    std::condition_variable started_;
    bool closing_ = false;
    std::unique_ptr<QNTransactionServer> server_;
  };

  void AcceptLoop() {
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
          return;
      }
      pollfd p{listener_->Fd(), POLLIN, 0};
      // The 50 ms limit bounds how long the destructor waits for the join. A timeout and an error
      // both lead back to the stopping_ test.
      if (poll(&p, 1, 50) <= 0)
        continue;
      const int fd = listener_->Accept();
      if (fd < 0)
        continue;
      auto connection = std::make_unique<Connection>(this, fd);
      // Stays valid after the move into the list: only the pointer's owner changes, and the list
      // is emptied only after this thread is joined.
      Connection *started = connection.get();
      {
        std::lock_guard<std::mutex> guard(lock_);
        connections_.push_back(std::move(connection));
      }
      started->Start(rawCommandId_);
      {
        std::lock_guard<std::mutex> guard(lock_);
        // Counted after Start, so a connection that WaitForConnections reports has its server. Its
        // first request may be recorded a moment earlier than the connection is counted.
        ++accepted_;
      }
      changed_.notify_all();
    }
  }

  void Handle(QNTransactionServer *server, int fd, int32_t commandId, Blob *payload, const char *accessString) {
    KitRequest request;
    request.commandId = commandId;
    request.accessString = accessString;
    request.payload.assign(payload->Data(), payload->Data() + payload->Size());
    // A payload too short for a record header leaves the version at 0.
    if (payload->Size() >= kRecordHeaderSize)
      request.version = pStreamHeader::Decode(payload->Data()).version;
    KitKnobs knobs;
    {
      std::unique_lock<std::mutex> guard(lock_);
      // Recorded before any knob applies, so dropped, refused and denied requests show up in
      // Requests too.
      requests_.push_back(request);
      knobs = knobs_;
      changed_.notify_all();
      // The wait gives up lock_, so other connections are served meanwhile. Only stopping_ ends it
      // early; notifications for new requests or connections do not.
      if (knobs.delayMs > 0)
        changed_.wait_for(guard, std::chrono::milliseconds(knobs.delayMs), [&] { return stopping_; });
    }
    if (knobs.drop || !server)
      return;
    if (knobs.close) {
      shutdown(fd, SHUT_RDWR);
      return;
    }
    const std::string expected = knobs.expectedAccess ? *knobs.expectedAccess : GetServerAccessString();
    // Checked ahead of the two scripted refusals, so a wrong access string gets "access denied"
    // even when one of them is set.
    if (request.accessString != expected) {
      SendStatus(server, StatusResult(kTxServerErrorCode, "access denied"));
      return;
    }
    if (knobs.refuseText) {
      server->SendErrorText(knobs.refuseText->c_str());
      return;
    }
    if (knobs.errorReply) {
      SendStatus(server, *knobs.errorReply);
      return;
    }
    // Called without lock_, on the thread that delivered the request. Handlers for different
    // connections may overlap, so a handler must guard its own state.
    KitReply reply = handler_(request);
    if (reply.silent)
      return;
    if (reply.close) {
      shutdown(fd, SHUT_RDWR);
      return;
    }
    BlobWrapper bytes(reply.bytes.data(), static_cast<int32_t>(reply.bytes.size()));
    char *ignored = nullptr;
    server->SendResponse(reply.id, &bytes, &ignored, reply.encrypt);
  }

  static void SendStatus(QNTransactionServer *server, const StatusResult &status) {
    std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(512));
    {
      // The writer has a block of its own so that it is gone before the stream's bytes are taken
      // for the reply.
      pStreamWriter writer(stream.get(), kTxErrorRecordType, kTxVersion);
      status.Write(writer);
    }
    char *ignored = nullptr;
    server->SendResponse(kTxErrorReplyId, stream->AsBlob(), &ignored, true);
  }

  const KitHandler handler_;
  const int32_t rawCommandId_;
  std::unique_ptr<LoopbackListener> listener_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  KitKnobs knobs_;
  std::vector<KitRequest> requests_;
  size_t accepted_ = 0;
  // Atomic because OnReceive counts without taking lock_.
  std::atomic<size_t> queries_{0};
  std::unique_ptr<CountingIdentityServer> identity_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::thread acceptThread_;
};

TransactionServerKit::TransactionServerKit(KitHandler handler, int32_t rawCommandId, int port)
    : impl_(std::make_unique<Impl>(std::move(handler), rawCommandId, port)) {}
TransactionServerKit::~TransactionServerKit() = default;
int TransactionServerKit::Port() const { return impl_->Port(); }
bool TransactionServerKit::IdentityServerUp() const { return impl_->IdentityServerUp(); }
void TransactionServerKit::SetIdentity(const char *name, uint32_t value) { impl_->SetIdentity(name, value); }
size_t TransactionServerKit::IdentityQueries() const { return impl_->IdentityQueries(); }
void TransactionServerKit::CloseConnections() { impl_->CloseConnections(); }
void TransactionServerKit::SetExpectedAccessString(const char *expected) {
  impl_->Knobs([&](KitKnobs &k) {
    if (expected)
      k.expectedAccess = expected;
    else
      k.expectedAccess.reset();
  });
}
void TransactionServerKit::SetReplyDelay(int32_t ms) { impl_->Knobs([&](KitKnobs &k) { k.delayMs = ms; }); }
void TransactionServerKit::SetDropReplies(bool drop) { impl_->Knobs([&](KitKnobs &k) { k.drop = drop; }); }
void TransactionServerKit::SetRefuseText(const char *text) {
  impl_->Knobs([&](KitKnobs &k) {
    if (text)
      k.refuseText = text;
    else
      k.refuseText.reset();
  });
}
void TransactionServerKit::SetErrorReply(int32_t code, const char *text) {
  impl_->Knobs([&](KitKnobs &k) {
    // Null text switches the reply off whatever the code is.
    if (text)
      k.errorReply = StatusResult(code, text);
    else
      k.errorReply.reset();
  });
}
void TransactionServerKit::SetCloseOnRequest(bool close) { impl_->Knobs([&](KitKnobs &k) { k.close = close; }); }
std::vector<KitRequest> TransactionServerKit::Requests() const { return impl_->Requests(); }
bool TransactionServerKit::WaitForRequests(size_t count, int32_t ms) const { return impl_->WaitFor(count, ms, false); }
size_t TransactionServerKit::Connections() const { return impl_->Connections(); }

bool TransactionServerKit::WaitForConnections(size_t count, int32_t ms) const {
  return impl_->WaitFor(count, ms, true);
}
