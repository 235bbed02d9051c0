// The clients of the transaction protocol: one request and its reply at a
// time over one SHP connection. The first request of a client fetches the
// connection's transaction id ("GetTxID"), which every later request
// carries in its scrambled header with the payload's checksum and the
// access string.
//
// QNTransactionClient serves the cloud server interface and the remote
// network controllers; NetTransactionClient, the clients of the maker's
// accounts, weather and notification servers. They differ only in the
// record type of the payload child (3012 and 3011) and in their logging.
//
// Every failure comes back as reply id 1 with a NUL-terminated text in the
// reply. After a reply id 1 the connection is of no further use (after a
// time-out the client has closed it, so that a late reply cannot be taken
// for the answer to a later request): owners build a new client over a new
// connection.
#pragma once

#include "base/Blob.h"
#include "net/SHPSocket.h"

#include <cstdint>

/// The reply id of every failure.
inline constexpr int32_t kTxFailed = 1;
/// How long the first request waits for its transaction id, whatever the
/// caller's time-out.
inline constexpr int32_t kTxIdWaitMs = 8000;

/// The owner of a QNTransactionClient; called on the socket's receive
/// thread. Never called once the client is destroyed.
class QNTransactionClientParent {
public:
  virtual void OnReceiveError(const char *text) = 0;
  virtual void OnConnectionClosed() = 0;
  /// True when replies with this id arrive enciphered.
  virtual bool DecryptReply(int32_t replyId) = 0;

protected:
  ~QNTransactionClientParent() = default;
};

class QNTransactionClient {
public:
  /// Closes and releases the socket; the owner hears nothing more.
  virtual ~QNTransactionClient() = default;
  /// At most 63 characters are kept and sent with every later request.
  virtual void SetAccessString(const char *text) = 0;
  /// Sends the payload as command commandId (enciphered when encrypt is
  /// set) and waits up to timeOutMs for the reply. *reply belongs to the
  /// client and stays valid until its next Transact. Returns the reply id,
  /// 1 with the error text in *reply on failure.
  virtual int32_t Transact(int32_t commandId, Blob *payload, Blob **reply, int32_t timeOutMs, bool encrypt) = 0;
  /// May be called from any thread: a Transact waiting for its reply ends
  /// at once as if the connection had closed, and so does every later one.
  virtual void Abort() {}
};

/// Over a connected SHP socket, which it takes over; owner is required.
QNTransactionClient *TransactionClientFactory(SHPSocket *socket, QNTransactionClientParent *owner);

/// The owner of a NetTransactionClient; called on the socket's receive
/// thread. Never called once the client is destroyed.
class NetTransactionClientParent {
public:
  virtual ~NetTransactionClientParent() = default;
  virtual void OnReceiveError(const char *text) = 0;
  virtual void OnConnectionClosed() = 0;
  virtual bool DecryptReply(int32_t replyId) = 0;
};

class NetTransactionClient {
public:
  virtual ~NetTransactionClient() = default;
  virtual void SetAccessString(const char *text) = 0;
  virtual int32_t Transact(int32_t commandId, Blob *payload, Blob **reply, int32_t timeOutMs, bool encrypt) = 0;
  /// As QNTransactionClient::Abort.
  virtual void Abort() {}
};

/// Over a connected SHP socket, which it takes over; owner is required.
NetTransactionClient *NetTransactionClientFactory(SHPSocket *socket, NetTransactionClientParent *owner);
