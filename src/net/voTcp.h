// voTcp: the stream endpoints of the portable layer. A connection (voTcp)
// delivers what it receives to its voTcpReceiver on a receive thread of its
// own; a listener (voTcpListener) accepts connections on an accept thread and
// hands each new socket to its voTcpListenerReceiver. The process network
// interface hands both out; CreatevoTcp connects with a 5000 ms limit.
#pragma once

#include <cstdint>

/// The owner of a connection; called on the connection's receive thread.
class voTcpReceiver {
public:
  virtual ~voTcpReceiver() = default;
  /// Bytes as they arrived (a stream: no message boundaries); valid during
  /// the call only.
  virtual void OnData(const uint8_t *data, int32_t length) = 0;
  virtual void OnError(const char *text) = 0;
  /// The receive thread ended because of the peer or an error (once for each
  /// such end; Stop ends it silently).
  virtual void OnClose() = 0;
};

class voTcp {
public:
  static constexpr int32_t kReceiveSize = 1024;

  /// Stops the receive thread, shuts the sending side down and closes.
  virtual ~voTcp() = default;
  /// Sends every byte; a part the system does not take at once is sent as
  /// soon as it has room. False with *error (when given) pointing at
  /// "Send failed with error %d\n" when a send fails or the peer takes
  /// nothing for 30 s. Sends are serialised; callable from any thread.
  virtual bool Send(const void *data, int32_t length, const char **error) = 0;
  /// A receiver other than the current one stops the receive thread, is
  /// stored and gets a new receive thread; the same one again does nothing.
  virtual void SetReceiver(voTcpReceiver *receiver) = 0;
  /// Stops the receive thread (no callback) and forgets the receiver.
  virtual void Stop() = 0;
  /// Calls the receiver's OnClose when one is set.
  virtual void NotifyClosed() = 0;
};

/// The owner of a listener; called on the listener's accept thread.
class voTcpListenerReceiver {
public:
  virtual ~voTcpListenerReceiver() = default;
  /// A new connection, handed over (wrap it with CreatevoTcpOnSocket or close
  /// it); reserved is 0.
  virtual void OnAccept(int socketHandle, int32_t reserved, const char *peerAddress) = 0;
  virtual void OnError(const char *text) = 0;
  /// The accept thread ended (destruction or an accept failure).
  virtual void OnClose() = 0;
};

class voTcpListener {
public:
  /// Closes the listening socket; the receiver gets OnClose (no OnError) and
  /// the accept thread ends before the destructor returns.
  virtual ~voTcpListener() = default;
  /// Stores the receiver (the second argument is not used); true.
  /// Connections that arrive while no receiver is set are closed.
  virtual bool SetParam(voTcpListenerReceiver *receiver, void *unused = nullptr) = 0;
  /// The port the listener is bound to (the one the system chose for 0).
  virtual int32_t LocalPort() = 0;
};

/// How long CreatevoTcp waits for the connection to be accepted.
inline constexpr int32_t kvoTcpConnectLimitMs = 5000;

/// Resolves host and connects within connectLimitMs. Null with *error (when
/// given) pointing at the calling thread's text on failure: the address's own
/// text when it does not resolve, "TCP connect error, server not running",
/// "TCP connect timeout" or "TCP connect error: %s".
voTcp *CreatevoTcp(const char *host, int32_t port, const char **error,
                   int32_t connectLimitMs = kvoTcpConnectLimitMs);
/// Over a connected socket, which it owns (switched to non-blocking mode).
voTcp *CreatevoTcpOnSocket(int socketHandle);
/// Listens on every local address and the port (0: the system chooses) with
/// a backlog of 5; the accept thread starts at once. Null with *error
/// pointing at "CreatevoTcpListner init error" on failure.
voTcpListener *CreatevoTcpListner(int32_t port, const char **error);
