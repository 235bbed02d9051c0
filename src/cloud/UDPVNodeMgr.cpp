// The virtual-node manager, its virtual-port endpoints and the process client.
#include "cloud/UDPVNodeMgr.h"

#include "base/ConsoleMsgs.h"
#include "base/NameList.h"
#include "base/TextHelpers.h"
#include "cloud/ServerHosts.h"
#include "cloud/UDPVNodeListMgr.h"
#include "cloud/VNodeClock.h"
#include "cloud/VNodeMsgs.h"
#include "net/UDPSendQueue.h"
#include "net/voErrorHandler.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"
#include "net/voSmpLock.h"
#include "net/voUdp.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Counts opens over all managers of the process, failed ones included; the number ties an Opening
// log line to its Opened or error line.
std::atomic<int32_t> vnodeOpenAttempts{0};

// Bit 15 of a port number, which leaves 0 to 0x7FFF for the virtual port itself.
constexpr uint32_t kRelayOnlyBit = 0x8000;
// A close on the receive thread overtook the caller's open.
constexpr const char *kClosedText = "UDPVNodeMgr closed";

// Carries payloads between named nodes over one UDP socket. A send wraps its payload in a Relay
// message and passes it to the name server or, once the pair is direct, to the node itself; a
// received Relay goes to the receiver registered for its destination port. Openers take openLock_
// before stateLock_. A receiver called under portsLock_ may send and so take the state lock, hence
// the ports lock must not be taken while the state lock is held. A receiver may also close its
// port inside a call, so the ports lock has to be recursive.
class UDPVNodeMgrImpl final : public UDPVNodeMgr,
                              public voUdpReceiver,
                              public voErrorHandler,
                              public SharedConsoleMsgs {
public:
  // Opens nothing: socket, queue and table come with the first Open. The 1 given to nameServer_
  // makes that handler go on with Keep Alives after 300 s of silence, so a server that comes back
  // can be heard again.
  UDPVNodeMgrImpl(const char *host, const char *ownNode)
      : SharedConsoleMsgs("UDPVNodeMgr"), nameServer_(1), portsLock_(CreatevoSmpLock("UDPVNodeMgrRcvs")),
        stateLock_(CreatevoSmpLock("UDPVNodeMgr")) {
    SafeStrCopy(host_, host ? host : "", sizeof host_);
    SafeStrCopy(ownNode_, ownNode ? ownNode : "", sizeof ownNode_);
    SafeStrCopy(publicAddress_, "0.0.0.0", sizeof publicAddress_);
  }

  ~UDPVNodeMgrImpl() override {
    // The receiver goes first, so no delivery meets members that are being taken down. Then users
    // go before what they use: the name server handler and the table send through queue_, the
    // queue through socket_.
    if (socket_)
      socket_->SetReceiver(nullptr);
    nameServer_.Reset();
    table_.reset();
    queue_.reset();
    socket_.reset();
  }

  // Open runs under no other lock of the manager: the socket's receive
  // thread holds the socket's lock while it takes the manager's locks, so
  // the receiver is set with neither the state nor the ports lock held.
  bool Open(const char **error) override {
    // The usual path, without a lock. The acquire pairs with the release store at the end of Open,
    // so a thread that sees the flag also sees the socket, queue and table set up before it.
    if (opened_.load(std::memory_order_acquire))
      return true;
    // Declared before the guard and so destroyed after it: the old socket goes when neither
    // openLock_ nor the state lock is held any more.
    std::unique_ptr<voUdp> previous;
    std::lock_guard<std::mutex> opening(openLock_);
    if (opened_.load(std::memory_order_acquire))
      return true;
    const int32_t attempt = ++vnodeOpenAttempts;
    Log(kConsoleInfo, "Opening %d", attempt);
    const char *createError = nullptr;
    std::unique_ptr<voUdp> socket(GetvoNetInterface()->CreateUdp(&createError, "UDPVNodeMgr", 0));
    if (!socket) {
      SetError("%s", createError ? createError : "");
      Log(kConsoleWarning, "UDPCreate Error(%s) %d", ErrorText(), attempt);
      return Fail(error);
    }
    char serverAddress[kVNodeTextSize];
    // Resolved while the new socket is still a local, so a failed lookup drops it, leaves the
    // members as they were and lets the next call try again.
    if (!ResolveHostAddressText(host_, serverAddress, sizeof serverAddress)) {
      SetError("can't resolve nameserver hostname");
      Log(kConsoleWarning, "ResolveIPAddress Error(%s) %d (%s)", ErrorText(), attempt, host_);
      return Fail(error);
    }
    UDPSendQueue *queue = nullptr;
    {
      voSmpLockGuard guard(stateLock_.get());
      // A socket left by a close has no receiver any more.
      previous = std::move(socket_);
      socket_ = std::move(socket);
      queue_.reset(CreateUDPSendQueue(socket_.get()));
      // On this failure the new socket stays in socket_, without a receiver and with opened_ still
      // 0; the next Open moves it out through previous.
      if (!queue_)
        return Fail(error, "UDP send queue not started");
      table_.reset(UDPVNodeListMgrFactory(ownNode_, queue_.get()));
      queue = queue_.get();
      socket = nullptr;
    }
    // Must come before Setup, which sends the first Keep Alive at once: the answer can arrive
    // before Open returns and needs a receiver.
    socket_->SetReceiver(this);
    const int32_t port = GetNameServerPort();
    nameServer_.Setup(ownNode_, serverAddress, port, serverAddress, port, queue);
    {
      voSmpLockGuard guard(stateLock_.get());
      opened_.store(1, std::memory_order_release);
    }
    Log(kConsoleInfo, "Opened %d", attempt);
    return true;
  }

  bool OpenVPort(int32_t port, UDPVNodeReceiver *receiver, const char **error) override {
    {
      // Refuses a taken port before a socket is opened for it. The lock is given up for Open,
      // which sets the socket's receiver: the receive thread may hold the socket's lock while it
      // waits for this one.
      voSmpLockGuard guard(portsLock_.get());
      if (ports_.count(port))
        return Fail(error, "Vport already assigned");
    }
    if (!Open(error))
      return false;
    voSmpLockGuard guard(portsLock_.get());
    // Another thread may have taken the port during Open, so the insertion itself decides.
    if (!ports_.emplace(port, receiver).second)
      return Fail(error, "Vport already assigned");
    return true;
  }

  void CloseVPort(int32_t port) override {
    // Deliveries run under this lock, so once this returns to a thread that is not itself inside a
    // delivery, the receiver is out of use and its owner may free it.
    voSmpLockGuard guard(portsLock_.get());
    ports_.erase(port);
  }

  bool SendTo(const uint8_t *data, int32_t length, const char *node, int32_t port, int32_t sourcePort,
              const char **error) override {
    if (!Open(error))
      return false;
    voSmpLockGuard guard(stateLock_.get());
    int32_t size = 0;
    if (!BuildRelay(data, length, node, port, static_cast<uint32_t>(sourcePort) | kRelayOnlyBit, &size, error))
      return false;
    return SendThroughServer(size, error);
  }

  bool Send(const uint8_t *data, int32_t length, const char *node, int32_t port, int32_t sourcePort,
            const char **error) override {
    if (!Open(error))
      return false;
    voSmpLockGuard guard(stateLock_.get());
    int32_t size = 0;
    // Built before the route is known, as both routes send the same bytes from message_. The state
    // lock is held until they are sent, so no other send can overwrite them.
    if (!BuildRelay(data, length, node, port, static_cast<uint32_t>(sourcePort), &size, error))
      return false;
    VNodeInfo info;
    if (table_->GetNodeInfo(node, &info, nullptr)) {
      switch (VNodePairStateAt(info, NowUtc())) {
      case kVNodeRelayed:
        return SendThroughServer(size, error);
      case kVNodeDirect: {
        const char *sendError = nullptr;
        if (table_->SendToNode(node, message_, size, &sendError))
          return true;
        return Fail(error, sendError);
      }
      case kVNodeDead:
        Log(kConsoleWarning, "Pairing Died Vnode(%s)", node);
        // No pairing is asked for here. With the entry gone, the next Send takes the path for an
        // unknown node and asks.
        table_->RemoveNode(node);
        return SendThroughServer(size, error);
      }
    }
    Log(kConsoleWarning, "Ask For Pairing Vnode(%s)<->Vnode(%s)", ownNode_, node);
    // Enters the name as relayed, so the sends that follow do not ask again. Without a PAIR the
    // entry is dead after 300 s; the next Send removes it and the one after that asks anew.
    table_->RefreshNode(node);
    AskForPairing(node, nullptr);
    return SendThroughServer(size, error);
  }

  bool ExNodeRequest(const char *node, const char **error) override {
    if (!Open(error))
      return false;
    voSmpLockGuard guard(stateLock_.get());
    if (!opened_)
      return Fail(error, kClosedText);
    return AskForPairing(node, error);
  }

  bool NodeAddress(char *text, int32_t size) override {
    voSmpLockGuard guard(stateLock_.get());
    // The text is filled in also when the result is false: after 300 s of silence or a close it is
    // the address last reported.
    if (text && size > 0)
      SafeStrCopy(text, publicAddress_, size);
    return opened_ && nameServer_.PairState() != kVNodeDead;
  }

  bool RemoveNode(const char *node) override {
    voSmpLockGuard guard(stateLock_.get());
    return opened_ && table_ && table_->RemoveNode(node);
  }

  // Called on the socket's receive thread. Control messages are dealt with under the state lock. A
  // Relay is read into a local and handed over after that lock is released, under the ports lock
  // alone, which keeps the lock order when a receiver sends from inside its call.
  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port, const char *) override {
    VNodeRelayMsg relay;
    {
      voSmpLockGuard guard(stateLock_.get());
      // The table stands from before the receiver is set until after a close
      // has taken it away again; the open flag comes only after the first
      // Keep Alive went out, whose answer may already be here.
      if (!table_ || !data || !host)
        return;
      const VNodeInfo server = nameServer_.Info();
      // Messages that steer this node (its pairs, its address, the lists it
      // reveals) are taken from the name server only.
      const bool fromServer = std::strcmp(host, server.publicAddress) == 0 && port == server.port;
      // Whatever its kind, a datagram shows that its sender is alive, so this comes before the
      // message is read. For a paired node it is also what turns relayed into direct.
      if (fromServer)
        nameServer_.MarkDirect();
      else
        table_->MarkHeardFrom(host, port);
      switch (VNodePeek(data, length)) {
      case kVNodeKeepAlive:
        ReadVNodeKeepAlive(data, length, nullptr, nullptr);
        return;
      case kVNodeRelay:
        // Taken from any host, since a direct peer sends the same Relay message as the server
        // passes on; one for another node name is dropped.
        if (!ReadVNodeRelay(data, length, &relay, nullptr) || !IsOwnName(relay.destination))
          return;
        break;
      case kVNodeAckRegistration: {
        // Read into a local, so a message that cannot be read leaves publicAddress_ as it was.
        char address[kVNodeTextSize];
        if (fromServer && ReadVNodeAckRegistration(data, length, address, nullptr))
          SafeStrCopy(publicAddress_, address, sizeof publicAddress_);
        return;
      }
      case kVNodePair:
        if (fromServer)
          TakePair(data, length);
        return;
      case kVNodeNodeListReq:
        if (fromServer)
          AnswerNodeList(host, port);
        return;
      case kVNodeNodeInfoReq:
        if (fromServer)
          AnswerNodeInfo(data, length, host, port);
        return;
      default:
        return;
      }
    }
    voSmpLockGuard guard(portsLock_.get());
    auto found = ports_.find(static_cast<int32_t>(relay.destinationPort));
    if (found != ports_.end() && found->second)
      found->second->OnReceive(relay.payload, relay.payloadLength, relay.source, relay.sourcePort);
  }

  void OnError(const char *text) override {
    voSmpLockGuard guard(portsLock_.get());
    ForEachPort([text](UDPVNodeReceiver *receiver) { receiver->OnError(text); });
  }

  void OnClose() override {
    {
      // The receivers are told while still registered, as Close empties ports_. The lock is given
      // up before Close, which has to detach from the socket without any lock.
      voSmpLockGuard guard(portsLock_.get());
      ForEachPort([](UDPVNodeReceiver *receiver) { receiver->OnClose(); });
    }
    Close();
  }

  /// Holds deliveries off while an endpoint changes its receiver.
  voSmpLock *PortsLock() { return portsLock_.get(); }

private:
  // Without a text it hands out what SetError stored before. The result is always false, so a
  // caller can return it directly.
  bool Fail(const char **error, const char *text = nullptr) {
    if (text)
      SetError("%s", text);
    if (error)
      *error = ErrorText();
    return false;
  }

  static FILETIME NowUtc() { return GetVNodeClock().UtcNow(); }

  bool IsOwnName(const char *name) const {
    char own[kVNodeTextSize];
    SafeStrCopy(own, ownNode_, sizeof own);
    return std::strcmp(own, name) == 0;
  }

  // Under the state lock: checks the size and builds the Relay into the
  // message buffer.
  bool BuildRelay(const uint8_t *data, int32_t length, const char *node, int32_t port, uint32_t sourcePort,
                  int32_t *size, const char **error) {
    // Asked again under the lock: a close may have come between the caller's Open and this point.
    if (!opened_)
      return Fail(error, kClosedText);
    if (length > kMaxPayload || length < 0)
      return Fail(error, "Send buffer too large");
    if (!WriteVNodeRelay(message_, sizeof message_, size, ownNode_, sourcePort, node ? node : "",
                         static_cast<uint32_t>(port), data, length))
      return Fail(error, "Send buffer too large");
    return true;
  }

  // Under the state lock, open.
  bool AskForPairing(const char *node, const char **error) {
    // A buffer of its own, because Send has its Relay waiting in message_ when it asks for a
    // pairing.
    uint8_t request[kVNodeMsgSize];
    int32_t size = 0;
    if (!WriteVNodePairingReq(request, sizeof request, &size, ownNode_, node ? node : ""))
      return Fail(error, "PAIRINGREQ does not fit");
    const char *sendError = nullptr;
    if (nameServer_.Send(request, size, &sendError))
      return true;
    return Fail(error, sendError);
  }

  bool SendThroughServer(int32_t size, const char **error) {
    const char *sendError = nullptr;
    if (nameServer_.Send(message_, size, &sendError))
      return true;
    return Fail(error, sendError);
  }

  void TakePair(const uint8_t *data, int32_t length) {
    VNodePairMsg pair;
    if (!ReadVNodePair(data, length, &pair, nullptr))
      return;
    table_->ClearDeadNodes("");
    // The message carries one port, which serves for the public and the local address alike.
    const int32_t port = static_cast<int32_t>(pair.port);
    const char *error = nullptr;
    if (table_->AddNode(pair.peer, pair.publicAddress, port, pair.localAddress, port, &error))
      Log(kConsoleInfo, "NodePair %s %s:%d %s:%d", pair.peer, pair.publicAddress, port, pair.localAddress, port);
    else
      Log(kConsoleWarning, "NodePair Error(%s)", error ? error : "");
  }

  void AnswerNodeList(const char *host, int32_t port) {
    std::unique_ptr<NameList> names(table_->NodeNames());
    int32_t size = 0;
    if (WriteVNodeNodeListRsp(message_, sizeof message_, &size, names.get()))
      queue_->Send(message_, size, host, static_cast<uint16_t>(port), nullptr);
  }

  void AnswerNodeInfo(const uint8_t *data, int32_t length, const char *host, int32_t port) {
    VNodeTwoTexts request;
    VNodeInfo info;
    if (!ReadVNodeNodeInfoReq(data, length, &request, nullptr) || !table_->GetNodeInfo(request.second, &info, nullptr))
      return;
    uint8_t answer[kVNodeMsgSize];
    int32_t size = 0;
    if (WriteVNodeNodeInfoRsp(answer, sizeof answer, &size, info))
      queue_->Send(answer, size, host, static_cast<uint16_t>(port), nullptr);
  }

  // Under the ports lock. A receiver may close its own port (or another
  // thread a port) meanwhile: each port is looked up again before its call.
  template <typename Call> void ForEachPort(Call call) {
    // The numbers are copied because a port closed inside a call would invalidate an iterator into
    // ports_.
    std::vector<int32_t> ports;
    for (auto &entry : ports_)
      ports.push_back(entry.first);
    for (int32_t port : ports) {
      auto found = ports_.find(port);
      if (found != ports_.end() && found->second)
        call(found->second);
    }
  }

  // Not under the open lock: on the receive thread, which holds the socket's
  // lock. Opened is cleared last, so an Open meanwhile still finds the
  // manager open and leaves the socket alone.
  void Close() {
    voUdp *socket = nullptr;
    {
      voSmpLockGuard guard(stateLock_.get());
      // The socket loses its receiver but is not destroyed here, on its own receive thread; the
      // next Open or the destructor disposes of it.
      socket = socket_.get();
    }
    // Without any lock: the socket waits for a delivery in progress, which
    // may need them.
    if (socket)
      socket->SetReceiver(nullptr);
    {
      voSmpLockGuard guard(portsLock_.get());
      ports_.clear();
    }
    voSmpLockGuard guard(stateLock_.get());
    nameServer_.Reset();
    table_.reset();
    queue_.reset();
    opened_.store(0, std::memory_order_release);
  }

  char host_[256] = {};
  char ownNode_[64] = {};
  char publicAddress_[kVNodeTextSize] = {};
  std::atomic<uint8_t> opened_{0};
  // Serialises opens.
  std::mutex openLock_;
  UDPVNodeHandler nameServer_;
  std::unique_ptr<UDPVNodeListMgr> table_;
  // The receivers are not owned: each must stay alive until its port is closed or the map is
  // cleared.
  std::map<int32_t, UDPVNodeReceiver *> ports_;
  std::unique_ptr<voSmpLock> portsLock_;
  // Guards the state above, the message buffer and the first open.
  std::unique_ptr<voSmpLock> stateLock_;
  std::unique_ptr<voUdp> socket_;
  std::unique_ptr<UDPSendQueue> queue_;
  uint8_t message_[kVNodeBigMsgSize + 2] = {};
};

// One virtual port in the shape of a voUdp, with a node name in place of the host. It holds a
// plain pointer to the manager, which its destructor may call, so an endpoint must be deleted
// before the client that owns the manager.
class UDPVNodeRelayImpl final : public voUdp, public UDPVNodeReceiver {
public:
  UDPVNodeRelayImpl(UDPVNodeMgrImpl *manager, int32_t port, uint8_t relayOnly)
      : manager_(manager), port_(port), relayOnly_(relayOnly) {}

  ~UDPVNodeRelayImpl() override {
    // An endpoint that was refused its port must not close it, as the number belongs to another
    // one.
    if (registered_)
      manager_->CloseVPort(port_);
  }

  void SetRegistered(bool registered) { registered_ = registered; }

  bool SendTo(const uint8_t *data, int32_t length, const char *host, uint16_t port, const char **error) override {
    // A port passed back as it was received picks the right way: 0x8005 goes to port 5 through the
    // server, while 5 goes through Send and may pair.
    const int32_t destination = port & 0x7FFF;
    if (relayOnly_ || (port & kRelayOnlyBit))
      return manager_->SendTo(data, length, host, destination, port_, error);
    return manager_->Send(data, length, host, destination, port_, error);
  }

  void SetReceiver(voUdpReceiver *receiver) override {
    // Waits for a delivery in progress on another thread, so the old receiver is not called after
    // this returns.
    voSmpLockGuard guard(manager_->PortsLock());
    receiver_.store(receiver, std::memory_order_release);
  }

  // Here the call forgets the named node; the next Send to it asks for a new pairing.
  bool Query(const char *target) override { return manager_->RemoveNode(target); }

  int32_t GetMaxPayload() override { return kDefaultMaxPayload; }

  void OnReceive(const uint8_t *data, int32_t length, const char *sourceNode, uint32_t sourcePort) override {
    // Deliveries are dropped until a receiver is set. The mask keeps bit 15, so an answer to this
    // port goes back through the server.
    if (voUdpReceiver *receiver = receiver_.load(std::memory_order_acquire))
      receiver->OnReceive(data, length, sourceNode, static_cast<int32_t>(sourcePort & 0xFFFF), voUdpEmptyExtra);
  }
  void OnError(const char *text) override {
    if (voUdpReceiver *receiver = receiver_.load(std::memory_order_acquire))
      receiver->OnError(text);
  }
  void OnClose() override {
    if (voUdpReceiver *receiver = receiver_.load(std::memory_order_acquire))
      receiver->OnClose();
  }

private:
  UDPVNodeMgrImpl *manager_;
  int32_t port_;
  uint8_t relayOnly_;
  bool registered_ = false;
  std::atomic<voUdpReceiver *> receiver_{nullptr};
};

class UDPVNodeCliImpl final : public UDPVNodeCli, public voErrorHandler {
public:
  UDPVNodeCliImpl(const char *host, const char *ownNode) : manager_(new UDPVNodeMgrImpl(host, ownNode)) {}

  bool ExNodeRequest(const char *node, const char **error) override { return manager_->ExNodeRequest(node, error); }

  voUdp *OpenPort(int32_t port, int32_t relayOnly, const char **error) override {
    if (!manager_->Open(error))
      return nullptr;
    if (port == 0) {
      std::lock_guard<std::mutex> guard(nextLock_);
      // Automatic numbers run from 5000 to 32000, below bit 15, and then start over. A number
      // still in use is not skipped: the call fails and the next one tries the number after it.
      if (nextPort_ > 32000)
        nextPort_ = 5000;
      port = nextPort_++;
    }
    auto endpoint = std::make_unique<UDPVNodeRelayImpl>(manager_.get(), port, static_cast<uint8_t>(relayOnly != 0));
    const char *portError = nullptr;
    if (!manager_->OpenVPort(port, endpoint.get(), &portError)) {
      // The port belongs to the endpoint that holds it: this one leaves it.
      SetError("Err(%s) Creating VUDP Port(%d)", portError ? portError : "", port);
      if (error)
        *error = ErrorText();
      return nullptr;
    }
    endpoint->SetRegistered(true);
    return endpoint.release();
  }

  bool NodeAddress(char *text, int32_t size) override { return manager_->NodeAddress(text, size); }

private:
  std::unique_ptr<UDPVNodeMgrImpl> manager_;
  std::mutex nextLock_;
  int32_t nextPort_ = 5000;
};

std::mutex vnodeClientLock;
std::unique_ptr<UDPVNodeCli> vnodeClientHeld;

} // namespace

UDPVNodeMgr *UDPVNodeMgrFactory(const char *nameServerHost, const char *ownNode) {
  return new UDPVNodeMgrImpl(nameServerHost, ownNode);
}

UDPVNodeCli *UDPVNodeCliFactory(const char *nameServerHost, const char *ownNode) {
  return new UDPVNodeCliImpl(nameServerHost, ownNode);
}

UDPVNodeCli *VNodeClientFactory(const char *nameServerHost, const char *ownNode) {
  // Destroyed after the lock is released and its successor installed. Endpoints of the old client
  // must be gone by then, as they point to its manager.
  std::unique_ptr<UDPVNodeCli> previous;
  UDPVNodeCli *client = UDPVNodeCliFactory(nameServerHost, ownNode);
  {
    std::lock_guard<std::mutex> guard(vnodeClientLock);
    previous = std::move(vnodeClientHeld);
    vnodeClientHeld.reset(client);
    SetUDPVNodeCli(client);
  }
  return client;
}

void ResetVNodeClient() {
  std::unique_ptr<UDPVNodeCli> held;
  {
    std::lock_guard<std::mutex> guard(vnodeClientLock);
    // Uninstalled first, so GetUDPVNodeCli no longer gives out the client that is destroyed when
    // held leaves scope.
    SetUDPVNodeCli(nullptr);
    held = std::move(vnodeClientHeld);
  }
}
