// UdpIDclient: one-datagram questions to a UDP identity service. The
// identity request (1001) asks which application answers on a port and with
// what version value; the address request (1002) asks under which address
// the service saw this host send, i.e. the host's public address.
//
// Datagrams (little-endian; texts NUL-terminated in their fields):
//   identity request   4 bytes: u32 1001
//   identity reply   264 bytes: u32 1001, the application name in 256 bytes,
//                               u32 value
//   address request    4 bytes: u32 1002
//   address reply     36 bytes: u32 1002, the address text in 32 bytes
#pragma once

#include "base/ErrorHandler.h"
#include "base/OsEvent.h"
#include "net/UdpSocket.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

inline constexpr uint32_t kUdpIdRequest = 1001;
inline constexpr uint32_t kUdpInfoRequest = 1002;
inline constexpr int32_t kUdpIdRequestSize = 4;
inline constexpr int32_t kUdpIdReplySize = 264;
inline constexpr int32_t kUdpIdNameSize = 256;
inline constexpr int32_t kUdpInfoReplySize = 36;
inline constexpr int32_t kUdpInfoAddressSize = 32;
inline constexpr int32_t kUdpIdWaitMs = 1000;

class UdpIDclient {
public:
  virtual ~UdpIDclient() = default;
  /// Sends the identity request and waits up to 1000 ms for the reply. True
  /// with *name (valid until the client's next request or its end) and
  /// *value; false with *error "Server not responding", "Server error" (a
  /// datagram that was no identity reply ended the wait) or the socket's send
  /// error, which is also printed as a console warning.
  virtual bool RequestId(const char **name, uint32_t *value, const char **error) = 0;
  /// The same with the address request: *address is the text the server saw
  /// (at most 31 characters). A send error is not printed.
  virtual bool RequestInfo(const char **address, const char **error) = 0;
};

/// The client's one implementation; the receive handling is public so that
/// it can be fed datagrams directly. One request runs at a time; a datagram
/// never changes the texts a finished request handed out.
class UdpIDclientImpl final : public UdpRcvr, public UdpIDclient, public ErrorHandler {
public:
  /// Takes the socket and becomes its receiver; not ready when the socket
  /// cannot be opened.
  UdpIDclientImpl(const char *host, int32_t port, UdpSocket *socket);
  ~UdpIDclientImpl() override;

  /// Stores the reply the running request waits for (an identity reply of
  /// exactly 264 bytes, or an address reply of exactly 36 bytes with a text)
  /// and ends the wait; any other datagram from the server ends it too, as a
  /// server error. Datagrams from any other address or port are dropped.
  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) override;
  bool RequestId(const char **name, uint32_t *value, const char **error) override;
  bool RequestInfo(const char **address, const char **error) override;

  /// The address text of the last successful address request.
  const char *LastAddress() const { return address_; }

private:
  bool Request(uint32_t code, const char **error);
  bool Fail(const char *text, const char **error);

  std::unique_ptr<UdpSocket> socket_;
  char host_[64] = {};
  int32_t port_ = 0;
  bool ready_ = false;
  OsEvent replied_{true, false};
  std::mutex requestLock_; // one request at a time

  // What the receive thread stores for the request in flight.
  std::mutex inboxLock_;
  uint32_t awaited_ = 0; // the reply code waited for; 0 when none
  std::string replyFrom_; // the server's dotted address; empty: anyone
  uint8_t idInbox_[kUdpIdReplySize] = {};
  char addressInbox_[kUdpInfoAddressSize] = {};

  // The requesting thread's copies, handed out to the caller.
  char name_[kUdpIdNameSize] = {};
  uint32_t value_ = 0;
  char address_[kUdpInfoAddressSize] = {};
};

/// A new client of host:port over socket (taken; required), owned by the
/// caller; null without a socket.
UdpIDclient *UdpIDclientFactory(const char *host, int32_t port, UdpSocket *socket);

/// One identity request through a short-lived client over socket (taken and
/// released at the end). True with *value the server's value; false with
/// *error the reason (at most 31 characters, in a buffer of the calling
/// thread that its next query reuses), or "wrong appname" when expectedName
/// is given and the server's name differs from it in any character.
bool UdpIdQuery(const char *host, int32_t port, uint32_t *value, const char **error, const char *expectedName,
                UdpSocket *socket);
