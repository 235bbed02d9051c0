// The server end of the transaction protocol for one accepted connection:
// it hands out the connection's transaction id, checks the header of every
// request and passes valid requests to its handler, which answers through
// SendResponse. Requests are handled on the socket's receive thread, one at
// a time in arrival order.
#pragma once

#include "base/Blob.h"
#include "net/SHPSocket.h"

#include <cstdint>

/// The lowest transaction id the server hands out; ids lie in
/// kTxFirstServerId .. kTxFirstServerId + 32767.
inline constexpr uint32_t kTxFirstServerId = 1354786;
/// The pause before a "GetTxID" is answered.
inline constexpr int32_t kTxIdReplyDelayMs = 100;

/// The handler of a server's requests; called on the receive thread.
class QNTransactionServerParent {
public:
  /// A request whose header checked out; payload is valid during the call.
  virtual void OnRequest(int32_t commandId, Blob *payload, const char *accessString) = 0;
  virtual void OnError(const char *text) = 0;
  virtual void OnClosed() = 0;

protected:
  ~QNTransactionServerParent() = default;
};

class QNTransactionServer {
public:
  /// Forgets the handler, then closes and releases the socket.
  virtual ~QNTransactionServer() = default;
  /// Sends a reply frame (bytes may be null: an empty payload), enciphered
  /// when encrypt is set. False with *error set when the send fails.
  virtual bool SendResponse(int32_t replyId, Blob *bytes, char **error, bool encrypt) = 0;
  /// Sends reply 1: the text with its terminator, plain.
  virtual void SendErrorText(const char *text) = 0;
};

/// Over a connected SHP socket, which it takes over; handler may be null.
/// Requests with rawCommandId arrive plain, all others enciphered.
/// clientName only labels the log lines.
QNTransactionServer *TransactionServerFactory(SHPSocket *socket, QNTransactionServerParent *handler,
                                              const char *clientName, int32_t rawCommandId);
