// TcpSocket: a connected TCP stream whose receive side runs on its own thread
// and fills a pluggable message parser (RecieveBuffer), reporting to a
// pluggable receiver (TcpReceiver); Transact waits for one whole message.
#pragma once

#include "net/TCPAddress.h"

#include <cstdint>

class OsEvent;

/// A message parser that a socket fills with received bytes.
class RecieveBuffer {
public:
  virtual ~RecieveBuffer() = default;
  /// Back to the empty state.
  virtual void Clear() = 0;
  virtual const char *ErrorText() = 0;
  /// One whole message is in the buffer.
  virtual bool IsComplete() = 0;
  /// Where the next received bytes go, and how many may go there.
  virtual uint8_t *WritePointer() = 0;
  virtual int32_t Remaining() = 0;
  /// count bytes were written at the write pointer; false when they break
  /// the format.
  virtual bool Add(int32_t count) = 0;
};

/// Receive codes of Transact (3 and 4 are also those of OnError).
enum TcpReceiveCode : int32_t {
  kTcpComplete = 0,
  kTcpTimeOut = 1,
  kTcpClosed = 2,
  kTcpReset = 3,
  kTcpError = 4,
};

/// Called on the socket's receive thread.
class TcpReceiver {
public:
  virtual ~TcpReceiver() = default;
  /// False ends the receive thread; stop is set when the thread is stopped.
  virtual bool ReadyToReceive(OsEvent *stop) {
    (void)stop;
    return true;
  }
  /// The parser holds a complete message.
  virtual void OnComplete() = 0;
  virtual void OnError(int32_t code, const char *text) = 0;
  virtual void OnClosed() = 0;
};

class TcpSocket {
public:
  /// Stops the receive thread, shuts the sending side down and closes.
  virtual ~TcpSocket() = default;
  /// Sends all bytes (continued when the system takes them in parts).
  virtual bool Send(const void *data, int32_t length, char **error) = 0;
  /// Stores and clears the parser; a receiver other than the current one
  /// restarts the receive thread for it.
  virtual void SetReceiver(RecieveBuffer *parser, TcpReceiver *receiver) = 0;
  /// Stops the receive thread and forgets the receiver.
  virtual void StopReceive() = 0;
  /// Shuts both directions of the connection down, from any thread (the
  /// receive thread included): the peer sees it closed after what was sent,
  /// and the receive thread reports OnClosed. Closing waits for the release.
  virtual void Shutdown() = 0;
  /// Waits up to ms for one complete message in parser; *text is empty on
  /// success, else the reason. Returns a TcpReceiveCode.
  virtual int32_t Transact(RecieveBuffer *parser, int32_t ms, char **text) = 0;
};

/// Over an already connected socket, which it owns.
TcpSocket *CreateTcpSocket(int socketHandle);
/// Keeps its own copy of the endpoint, connects at once (2500 ms) and again
/// on the next Send after a loss; closes a connection idle for 10 minutes.
TcpSocket *CreateTcpSocketTo(const TCPAddress *address);
