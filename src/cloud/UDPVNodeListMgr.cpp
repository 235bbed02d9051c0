// The virtual-node table and its handlers.
#include "cloud/UDPVNodeListMgr.h"

#include "base/ConsoleMsgs.h"
#include "base/ErrorHandler.h"
#include "base/NameList.h"
#include "base/TextHelpers.h"
#include "cloud/VNodeClock.h"
#include "net/UDPSendQueue.h"
#include "net/voNetInterface.h"

#include <cstring>
#include <map>
#include <string>

// Keeps a table of nodes by name, each with a handler that sends to the node and restarts its own
// Keep Alive timer. AddNode sets a handler up, SendToNode sends through it, and MarkHeardFrom and
// RefreshNode move its two times. The pair state is not stored but worked out from those times at
// each call: the age counts from lastDirect when set, else from announced. Announced 299 s ago and
// never direct gives relayed; at 300 s the node is dead. Two zero times also give dead, and a time
// ahead of now counts as alive.
VNodePairState VNodePairStateAt(const VNodeInfo &info, FILETIME now) {
  const FILETIME since = info.lastDirect != 0 ? info.lastDirect : info.announced;
  const double seconds = (static_cast<double>(now) - static_cast<double>(since)) / kFileTimeTicksPerSecond;
  if (seconds >= kVNodeDeadSeconds)
    return kVNodeDead;
  return info.lastDirect != 0 ? kVNodeDirect : kVNodeRelayed;
}

UDPVNodeHandler::UDPVNodeHandler(int32_t server) : server_(server), lock_(CreatevoSmpLock("UDPVNodeHandlerLK")) {}

// The detached timer is a local, so it is gone before the lock member that its callback uses.
UDPVNodeHandler::~UDPVNodeHandler() {
  std::unique_ptr<voTimer> timer;
  {
    voSmpLockGuard guard(lock_.get());
    timer = DetachTimerLocked();
  }
  if (timer)
    timer->Cancel();
}

// The caller holds the lock. A callback that was already waiting for it then finds timerRunning_
// at 0 and sends nothing.
std::unique_ptr<voTimer> UDPVNodeHandler::DetachTimerLocked() {
  timerRunning_ = 0;
  return std::move(timer_);
}

void UDPVNodeHandler::Setup(const char *ownNode, const char *publicAddress, int32_t port, const char *localAddress,
                            int32_t localPort, UDPSendQueue *sender) {
  std::unique_ptr<voTimer> previous;
  {
    voSmpLockGuard guard(lock_.get());
    previous = DetachTimerLocked();
    SafeStrCopy(info_.publicAddress, publicAddress ? publicAddress : "", sizeof info_.publicAddress);
    info_.port = port;
    SafeStrCopy(info_.localAddress, localAddress ? localAddress : "", sizeof info_.localAddress);
    info_.localPort = localPort;
    info_.announced = GetVNodeClock().UtcNow();
    // A node set up again starts as relayed, even if it was direct before.
    info_.lastDirect = 0;
    sender_ = sender;
    char ownAddress[kVNodeTextSize];
    GetvoNetInterface()->GetLocalAddress().address.FormatIPv4(ownAddress, sizeof ownAddress);
    // A length of 0 makes IsSetUpLocked false, so when the message cannot be written the handler
    // sends no Keep Alives and Send reports "Not Initialized".
    if (!WriteVNodeKeepAlive(keepAlive_, sizeof keepAlive_, &keepAliveLength_, ownNode ? ownNode : "", ownAddress))
      keepAliveLength_ = 0;
  }
  // The old timer's callback waits for the handler's lock: cancel it outside.
  if (previous)
    previous->Cancel();
  previous.reset();
  // The lock was free while the old timer was cancelled, so another thread may have used the
  // handler in between, with its new addresses but no timer.
  voSmpLockGuard guard(lock_.get());
  timer_.reset(GetVNodeClock().CreateTimer("ExternalVNodeTM"));
  timerRunning_ = 1;
  SendKeepAliveLocked();
}

void UDPVNodeHandler::SendKeepAlive() {
  voSmpLockGuard guard(lock_.get());
  SendKeepAliveLocked();
}

void UDPVNodeHandler::SendKeepAliveLocked() {
  if (!timer_ || !IsSetUpLocked())
    return;
  // Returning before Start means a dead node's timer is not restarted here. Refresh and MarkDirect
  // do not start it either; the next successful pass through Send, SendKeepAlive or Setup does.
  if (!server_ && VNodePairStateAt(info_, GetVNodeClock().UtcNow()) == kVNodeDead)
    return;
  // The timer is started whatever the send returns, so a failed Keep Alive is tried again after
  // the next interval.
  timer_->Start(this, kVNodeKeepAliveMs);
  sender_->Send(keepAlive_, keepAliveLength_, info_.publicAddress, static_cast<uint16_t>(info_.port), nullptr);
}

void UDPVNodeHandler::OnTimer() {
  voSmpLockGuard guard(lock_.get());
  if (timerRunning_)
    SendKeepAliveLocked();
}

bool UDPVNodeHandler::Send(const uint8_t *data, int32_t length, const char **error) {
  voSmpLockGuard guard(lock_.get());
  if (!IsSetUpLocked()) {
    if (error)
      *error = "Not Initialized";
    return false;
  }
  if (VNodePairStateAt(info_, GetVNodeClock().UtcNow()) == kVNodeDead) {
    if (error)
      *error = "Destination not on-line";
    return false;
  }
  // Data puts off the Keep Alive: a send 7 s after the last one moves the next Keep Alive to 17 s
  // after it. The timer is null while Setup is swapping it.
  if (timer_)
    timer_->Start(this, kVNodeKeepAliveMs);
  return sender_->Send(data, length, info_.publicAddress, static_cast<uint16_t>(info_.port), error);
}

// Clearing lastDirect turns a direct node back into a relayed one until MarkDirect is called
// again.
void UDPVNodeHandler::Refresh() {
  voSmpLockGuard guard(lock_.get());
  info_.announced = GetVNodeClock().UtcNow();
  info_.lastDirect = 0;
}

void UDPVNodeHandler::MarkDirect() {
  voSmpLockGuard guard(lock_.get());
  info_.lastDirect = GetVNodeClock().UtcNow();
}

// Returns a copy made under the lock, so the caller can read it without holding anything.
VNodeInfo UDPVNodeHandler::Info() {
  voSmpLockGuard guard(lock_.get());
  return info_;
}

VNodePairState UDPVNodeHandler::PairState() {
  voSmpLockGuard guard(lock_.get());
  return VNodePairStateAt(info_, GetVNodeClock().UtcNow());
}

// The addresses stay, but both times are 0, so the node counts as dead. Send still answers "Not
// Initialized", as it tests the setup first.
void UDPVNodeHandler::Reset() {
  std::unique_ptr<voTimer> timer;
  {
    voSmpLockGuard guard(lock_.get());
    timer = DetachTimerLocked();
    info_.announced = 0;
    info_.lastDirect = 0;
    sender_ = nullptr;
    keepAliveLength_ = 0;
  }
  if (timer)
    timer->Cancel();
}

namespace {

class UDPVNodeListMgrImpl final : public UDPVNodeListMgr, public ErrorHandler {
public:
  UDPVNodeListMgrImpl(const char *ownNode, UDPSendQueue *sender)
      : sender_(sender), lock_(CreatevoSmpLock("UDPSendQueue")) {
    SafeStrCopy(ownNode_, ownNode ? ownNode : "", sizeof ownNode_);
  }

  ~UDPVNodeListMgrImpl() override {
    // Handlers go before the lock; their timers' callbacks take only their
    // own locks.
    std::map<std::string, std::unique_ptr<UDPVNodeHandler>> nodes;
    {
      voSmpLockGuard guard(lock_.get());
      // The swapped-out map outlives the guard, so the handlers are destroyed after the table's
      // lock is released.
      nodes.swap(nodes_);
    }
  }

  void RefreshNode(const char *node) override {
    voSmpLockGuard guard(lock_.get());
    // An entry made here counts as relayed, yet sending to it fails with "Not Initialized" until
    // AddNode sets it up.
    Entry(node).Refresh();
  }

  bool AddNode(const char *node, const char *publicAddress, int32_t port, const char *localAddress,
               int32_t localPort, const char **error) override {
    voSmpLockGuard guard(lock_.get());
    const std::string name = Key(node);
    const std::string address = publicAddress ? publicAddress : "";
    for (auto &[other, handler] : nodes_) {
      // The node's own entry is no collision, so it can be set up again at the same address.
      if (other == name)
        continue;
      const VNodeInfo info = handler->Info();
      if (address != info.publicAddress || info.port != port)
        continue;
      if (handler->PairState() == kVNodeDead) {
        AppPrintf(kConsoleWarning, "Erase Dead Node(%s) ", name.c_str());
        nodes_.erase(name);
        break;
      }
      // Two live entries at one address and port could not be told apart by MarkHeardFrom, which
      // would mark both.
      SetError("%s(%s:%u) would collide with existing vhost:%s", name.c_str(), address.c_str(),
               static_cast<uint32_t>(port), other.c_str());
      if (error)
        *error = ErrorText();
      return false;
    }
    Entry(node).Setup(ownNode_, publicAddress, port, localAddress, localPort, sender_);
    return true;
  }

  bool RemoveNode(const char *node) override {
    // Declared before the guard, so the handler is destroyed, and its timer cancelled, after the
    // table's lock is released.
    std::unique_ptr<UDPVNodeHandler> removed;
    voSmpLockGuard guard(lock_.get());
    AppPrintf(kConsoleWarning, "RemoveNode(%s) ", node ? node : "");
    auto found = nodes_.find(Key(node));
    if (found == nodes_.end())
      return false;
    removed = std::move(found->second);
    nodes_.erase(found);
    return true;
  }

  void ClearDeadNodes(const char *prefix) override {
    voSmpLockGuard guard(lock_.get());
    const std::string start = prefix ? prefix : "";
    AppPrintf(kConsoleWarning, "ClearDeadNodes(%s) ", start.c_str());
    for (auto it = nodes_.begin(); it != nodes_.end();) {
      // A name shorter than the prefix does not match: "ab" takes "abc" but not "a". Erasing under
      // the table's lock cannot block a timer callback, which takes only its handler's lock.
      if (it->first.compare(0, start.size(), start) == 0 && it->second->PairState() == kVNodeDead)
        it = nodes_.erase(it);
      else
        ++it;
    }
  }

  void ClearAll() override {
    voSmpLockGuard guard(lock_.get());
    AppPrintf(kConsoleWarning, "ClearAll()");
    nodes_.clear();
  }

  void MarkHeardFrom(const char *host, int32_t port) override {
    voSmpLockGuard guard(lock_.get());
    // Both ports are cut to 16 bits before comparing, so a stored 70000 matches 4464.
    const uint16_t port16 = static_cast<uint16_t>(port);
    for (auto &[name, handler] : nodes_) {
      const VNodeInfo info = handler->Info();
      if (std::strcmp(info.publicAddress, host ? host : "") == 0 && static_cast<uint16_t>(info.port) == port16)
        handler->MarkDirect();
    }
  }

  bool SendToNode(const char *node, const uint8_t *data, int32_t length, const char **error) override {
    voSmpLockGuard guard(lock_.get());
    // The table's lock is held through the send, so the handler cannot be erased meanwhile.
    auto found = nodes_.find(Key(node));
    if (found == nodes_.end()) {
      SetError("Vnode(%s) Not Found", node ? node : "");
      if (error)
        *error = ErrorText();
      return false;
    }
    const char *sendError = "";
    if (found->second->Send(data, length, &sendError))
      return true;
    SetError("Send Error(%s) to Vnode(%s)", sendError ? sendError : "", node);
    if (error)
      *error = ErrorText();
    return false;
  }

  NameList *NodeNames() override {
    voSmpLockGuard guard(lock_.get());
    MutableNameList *names = CreateMutableNameList();
    for (auto &entry : nodes_)
      names->Add(entry.first.c_str());
    return names;
  }

  bool GetNodeInfo(const char *node, VNodeInfo *info, const char **error) override {
    voSmpLockGuard guard(lock_.get());
    auto found = nodes_.find(Key(node));
    if (found == nodes_.end()) {
      if (error)
        *error = "Vnode Not Found";
      return false;
    }
    // A null info turns the call into a test of whether the node exists.
    if (info)
      *info = found->second->Info();
    return true;
  }

  void ListNodes(std::vector<VNodeListEntry> &out) override {
    voSmpLockGuard guard(lock_.get());
    for (auto &[name, handler] : nodes_) {
      VNodeListEntry entry;
      SafeStrCopy(entry.name, name.c_str(), sizeof entry.name);
      entry.info = handler->Info();
      // Entries are appended; what out already holds stays.
      out.push_back(entry);
    }
  }

private:
  // Names are kept as the messages carry them: 31 characters.
  static std::string Key(const char *node) {
    // Names that agree in their first 31 characters share one entry. Lookups must go through here
    // too, or a longer name would not be found.
    char cut[kVNodeTextSize];
    SafeStrCopy(cut, node ? node : "", sizeof cut);
    return cut;
  }

  // Call with the table's lock held; the reference lasts until the entry is erased. The 0 makes a
  // handler that stops its Keep Alives once the node is dead.
  UDPVNodeHandler &Entry(const char *node) {
    auto &slot = nodes_[Key(node)];
    if (!slot)
      slot = std::make_unique<UDPVNodeHandler>(0);
    return *slot;
  }

  char ownNode_[kVNodeTextSize] = {};
  UDPSendQueue *sender_;
  std::map<std::string, std::unique_ptr<UDPVNodeHandler>> nodes_;
  // Guards nodes_; ownNode_ and sender_ are set in the constructor and not changed afterwards.
  std::unique_ptr<voSmpLock> lock_;
};

} // namespace

// The caller owns the table. The handlers keep the plain sender pointer and use it from their
// timers, so sender must outlive the table.
UDPVNodeListMgr *UDPVNodeListMgrFactory(const char *ownNode, UDPSendQueue *sender) {
  return new UDPVNodeListMgrImpl(ownNode, sender);
}
