// MBProcessor: one accepted connection of the server gateway. It answers the
// gateway's requests (salt, login, Modbus transaction) on the connection's
// receive thread, forwarding transactions of a logged-in client to the
// server's parent.
#pragma once

#include "brennic/MBServer.h"

class SHPSocket;

class MBProcessor {
public:
  /// Closes the connection (its receive thread ends first). Never call it
  /// from the parent's callbacks.
  virtual ~MBProcessor() = default;
  /// True once the client has gone or the connection failed: the processor
  /// has nothing left to do and may be released.
  virtual bool IsClosed() = 0;
};

/// A processor over an accepted socket, which it takes over; user and
/// password are copied. Null (the socket closed) when memory runs out.
MBProcessor *CreateMBProcessor(MBServerParent *parent, const char *user, const char *password, int socketHandle);
/// The same over an SHP connection, which it takes over and receives from.
MBProcessor *CreateMBProcessorOver(MBServerParent *parent, const char *user, const char *password,
                                   SHPSocket *connection);
