// TcpListener: the server gateway's listening socket. Its accept thread hands
// every accepted connection to the parent.
#pragma once

#include <cstdint>

class TCPAddress;

/// The owner of a listener; called on the accept thread.
class TcpListenerParent {
public:
  virtual ~TcpListenerParent() = default;
  /// A connection was accepted; the parent takes the socket over. The
  /// address lives only for the call.
  virtual void OnConnection(int socketHandle, const TCPAddress *peer) = 0;
  /// Accepting failed (the text says why); OnClosed follows.
  virtual void OnError(const char *text) = 0;
  /// The accept loop has ended (a failure, or the listener is released).
  virtual void OnClosed() = 0;
  /// Accepting failed for want of descriptors or memory (the text says
  /// why): the loop waits a little and tries again, for as long as it takes.
  /// Called once when the shortage starts, again only after a connection was
  /// accepted since.
  virtual void OnAcceptPaused(const char *text) = 0;
};

class TcpListener {
public:
  /// How long the accept loop waits after a shortage before it tries again.
  static constexpr int32_t kShortageWaitMs = 100;

  /// Ends the accept loop (the parent gets OnClosed, no error) and closes
  /// the listening socket.
  virtual ~TcpListener() = default;
  /// Listens on the port (0: the system chooses), on the loopback address
  /// only when loopbackOnly, else on every local IPv4 address, and starts
  /// accepting. True at once when already listening; false with *error
  /// pointing at the listener's text ("bind failed with error %d\n" and the
  /// like, with the errno value).
  virtual bool Listen(int32_t port, bool loopbackOnly, TcpListenerParent *parent, char **error) = 0;
  /// The port listened on; 0 before a successful Listen.
  virtual int32_t LocalPort() = 0;
  /// The address listened on as the system reports it ("127.0.0.1",
  /// "0.0.0.0"); "" before a successful Listen.
  virtual const char *LocalAddress() = 0;
};

TcpListener *CreateTcpListener();
