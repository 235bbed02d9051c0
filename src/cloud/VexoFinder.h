// Discovery of network controllers on the local network. Two process-wide
// finders broadcast a query to the local subnet and take the first answer,
// whatever it holds:
//
//   VexoFinder      153 bytes ("BURNR" and 148 zero bytes) to UDP port
//                   20034, waiting 2000 ms: a network controller
//   DIVerereFinder  the identity request (1001) to UDP port 8150, waiting
//                   1000 ms: a network-controller server
//
// The destination is the local broadcast address (CreateLocalBroadcastAddress)
// unless SetDiscoveryBroadcastHost moved it, and the ports are the fixed
// ports of ServerHosts.h (GetDiscoveryPort, GetNetControllerPort).
//
// A search blocks its caller; the answer arrives on the socket's receive
// thread. Two searches of one finder never overlap: a second caller waits.
#pragma once

#include "base/EventFlag.h"
#include "base/RefHolder.h"
#include "net/UdpSocket.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

inline constexpr int32_t kVexoQuerySize = 153;
inline constexpr int32_t kVexoFinderWaitMs = 2000;
inline constexpr int32_t kDIVerereFinderWaitMs = 1000;

/// What both finders share: the socket, the two flags and the first answer.
class NcFinder {
public:
  NcFinder(std::vector<uint8_t> query, int32_t (*port)(), int32_t waitMs, const char *notFound);
  virtual ~NcFinder();
  NcFinder(const NcFinder &) = delete;
  NcFinder &operator=(const NcFinder &) = delete;

  /// One search: the found host's address text (valid until the next
  /// search), or null with *error the reason.
  const char *Search(const char **error);

private:
  /// The socket's receiver: a member of its own, so that the receive thread
  /// never calls through the finder while a finder's destruction has begun
  /// (the socket stops in the destructor's body, before the members go).
  class Receiver final : public UdpRcvr {
  public:
    explicit Receiver(NcFinder &finder) : finder_(finder) {}
    void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) override;
    void OnError(const char *text) override;

  private:
    NcFinder &finder_;
  };

  void Found(const char *host);
  void Failed(const char *text);

  const std::vector<uint8_t> query_;
  int32_t (*port_)();
  const int32_t waitMs_;
  const char *notFound_;
  std::mutex searchLock_; // one search at a time
  std::mutex answerLock_; // what the receive thread writes
  RefHolder<EventFlag> errorFlag_;
  RefHolder<EventFlag> foundFlag_;
  bool answered_ = false;
  char errorText_[256] = {};
  char foundHost_[256] = {};
  Receiver receiver_{*this};
  std::unique_ptr<UdpSocket> socket_;
};

class VexoFinder final : public NcFinder {
public:
  VexoFinder();
};

class DIVerereFinder final : public NcFinder {
public:
  DIVerereFinder();
};

/// One search of the process's VexoFinder: a network controller's address,
/// or null with "No Vexo Found on LocalNetwork" (or another reason).
const char *FindVexo(const char **error);
/// One search of the process's DIVerereFinder: a controller server's
/// address, or null with "No DIVerere Found on LocalNetwork".
const char *FindDIVerere(const char **error);
/// FindVexo, then FindDIVerere when it found nothing (its reason is then the
/// one returned).
const char *FindVexoOrServer(const char **error);
