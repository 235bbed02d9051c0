// The virtual-node table: UDPVNodeHandler keeps one node's addresses and
// times, sends it a Keep Alive every 10 s and tells from the times whether the
// node is reached through the name server, directly or not at all;
// UDPVNodeListMgr is the name-ordered table of handlers. Lock order: table,
// then handler, then the send queue.
#pragma once

#include "cloud/VNodeMsgs.h"
#include "net/voSmpLock.h"
#include "net/voTimer.h"

#include <cstdint>
#include <memory>
#include <vector>

class NameList;
class UDPSendQueue;

enum VNodePairState : int {
  kVNodeRelayed = 0, ///< through the name server
  kVNodeDirect = 1,  ///< straight to the public address
  kVNodeDead = 2,
};

/// Seconds of silence after which a node is dead.
inline constexpr double kVNodeDeadSeconds = 300.0;
/// The keep-alive interval.
inline constexpr int32_t kVNodeKeepAliveMs = 10000;

/// The pair state of info at now (UTC FILETIME).
VNodePairState VNodePairStateAt(const VNodeInfo &info, FILETIME now);

class UDPVNodeHandler final : public voTimerCB {
public:
  /// server: 1 for the name server's handler, which keeps sending Keep
  /// Alives when dead.
  explicit UDPVNodeHandler(int32_t server);
  /// Stops the timer; a callback running meanwhile finds the handler reset.
  ~UDPVNodeHandler();
  UDPVNodeHandler(const UDPVNodeHandler &) = delete;
  UDPVNodeHandler &operator=(const UDPVNodeHandler &) = delete;

  /// Stores the addresses, announces now, builds the Keep Alive, starts the
  /// timer and sends the first Keep Alive.
  void Setup(const char *ownNode, const char *publicAddress, int32_t port, const char *localAddress,
             int32_t localPort, UDPSendQueue *sender);
  /// A Keep Alive and the timer restarted, unless the node is dead (the
  /// name server's handler sends regardless).
  void SendKeepAlive();
  void OnTimer() override;
  /// To the public address: "Not Initialized" before Setup, "Destination not
  /// on-line" when dead, else the sender's result.
  bool Send(const uint8_t *data, int32_t length, const char **error);
  void Refresh();
  void MarkDirect();
  VNodeInfo Info();
  VNodePairState PairState();
  /// Timer released, times 0, sender and Keep Alive forgotten.
  void Reset();

private:
  // Takes the timer out under the lock; the caller cancels it after
  // releasing the lock, since the timer's callback waits for that lock.
  std::unique_ptr<voTimer> DetachTimerLocked();
  void SendKeepAliveLocked();
  bool IsSetUpLocked() const { return sender_ != nullptr && keepAliveLength_ > 0; }

  VNodeInfo info_;
  int32_t server_;
  UDPSendQueue *sender_ = nullptr;
  std::unique_ptr<voTimer> timer_;
  uint8_t timerRunning_ = 0;
  uint8_t keepAlive_[kVNodeMsgSize] = {};
  int32_t keepAliveLength_ = 0;
  std::unique_ptr<voSmpLock> lock_;
};

/// One element of UDPVNodeListMgr::ListNodes.
struct VNodeListEntry {
  char name[kVNodeTextSize] = {};
  VNodeInfo info;
};

class UDPVNodeListMgr {
public:
  virtual ~UDPVNodeListMgr() = default;
  /// Announces the node now (its entry made when absent, not set up).
  virtual void RefreshNode(const char *node) = 0;
  /// Sets the node up at the addresses; false with the collision text when a
  /// live node of another name has the same public address and port.
  virtual bool AddNode(const char *node, const char *publicAddress, int32_t port, const char *localAddress,
                       int32_t localPort, const char **error) = 0;
  /// True when an entry was erased.
  virtual bool RemoveNode(const char *node) = 0;
  /// Erases the dead entries whose names begin with prefix ("" for all).
  virtual void ClearDeadNodes(const char *prefix) = 0;
  virtual void ClearAll() = 0;
  /// Marks direct every entry at host and port (port taken as 16 bits).
  virtual void MarkHeardFrom(const char *host, int32_t port) = 0;
  /// Through the entry's handler; "Vnode(%s) Not Found" or "Send Error(%s) to
  /// Vnode(%s)".
  virtual bool SendToNode(const char *node, const uint8_t *data, int32_t length, const char **error) = 0;
  /// Every name in ascending order; the caller owns the list.
  virtual NameList *NodeNames() = 0;
  /// "Vnode Not Found" for an unknown name.
  virtual bool GetNodeInfo(const char *node, VNodeInfo *info, const char **error) = 0;
  virtual void ListNodes(std::vector<VNodeListEntry> &out) = 0;
};

/// An empty table whose handlers send through sender with ownNode in their
/// Keep Alives.
UDPVNodeListMgr *UDPVNodeListMgrFactory(const char *ownNode, UDPSendQueue *sender);
