// MBProcessor: one accepted connection of the server gateway. It answers the
// gateway's requests (salt, login, Modbus transaction) on the connection's
// receive thread, forwarding transactions of a logged-in client to the
// server's parent.
//
// Each salt comes from the system's random source and serves one login
// attempt; a refused login is answered and the connection closed. Logins
// are limited per peer address (LoginLimiter). Until a client has logged
// in, a frame may carry at most kMaxFrameBeforeLogin payload bytes: a
// header announcing more closes the connection without anything allocated
// for it.
#pragma once

#include "brennic/MBServer.h"

#include <cstdint>

class LoginLimiter;
class SHPSocket;

class MBProcessor {
public:
  /// The most payload bytes a frame may announce before a login is accepted
  /// (a login takes at most 272).
  static constexpr uint32_t kMaxFrameBeforeLogin = 1024;

  /// Closes the connection (its receive thread ends first). Never call it
  /// from the parent's callbacks.
  virtual ~MBProcessor() = default;
  /// True once the client has gone, the connection failed or the processor
  /// ended it: the processor has nothing left to do and may be released.
  virtual bool IsClosed() = 0;
};

/// Whom a processor serves and where it counts the logins of its peer.
struct MBProcessorSetup {
  const char *user = "";
  const char *password = "";
  /// Shared by the server's connections, not owned; null: the processor
  /// keeps a limiter of its own.
  LoginLimiter *limiter = nullptr;
  /// The peer's address text, the limiter's key.
  const char *peer = "";
};

/// A processor over an accepted socket, which it takes over; the texts are
/// copied. Null (the socket closed) when memory runs out.
MBProcessor *CreateMBProcessor(MBServerParent *parent, const MBProcessorSetup &setup, int socketHandle);
/// The same over an SHP connection, which it takes over and receives from.
MBProcessor *CreateMBProcessorOver(MBServerParent *parent, const MBProcessorSetup &setup, SHPSocket *connection);
/// The same with no peer address and a limiter of its own.
inline MBProcessor *CreateMBProcessorOver(MBServerParent *parent, const char *user, const char *password,
                                          SHPSocket *connection) {
  MBProcessorSetup setup;
  setup.user = user;
  setup.password = password;
  return CreateMBProcessorOver(parent, setup, connection);
}
