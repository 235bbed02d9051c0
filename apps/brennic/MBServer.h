// MBServer: the TCP/IP server gateway of the Modbus test tool. Other programs
// of the suite connect to it, ask for a salt, log in with the MD5 digest of
// salt and password, and send Modbus transactions, which the server hands to
// its parent (the tool's current device link) and answers with the reply.
#pragma once

#include "brennic/LoginLimiter.h"
#include "net/MBResult.h"

#include <cstdint>

/// The settings of a server, as the Server Gateway page stores them (516
/// bytes).
struct MBServerSettings {
  int32_t port = 1001;
  char user[256] = {};
  char password[256] = {};
};
static_assert(sizeof(MBServerSettings) == 516);

/// The owner of a server (the Server Gateway page). Both operations are
/// called on the server's own threads: the accept thread and one receive
/// thread per connection, several at once.
class MBServerParent {
public:
  virtual ~MBServerParent() = default;
  /// Runs one Modbus transaction on the current device link and returns a
  /// new result, which the caller deletes. A link that is busy with another
  /// transaction answers with an error result.
  virtual MBResult *Transaction(const uint8_t *pdu, int32_t length, int32_t address) = 0;
  /// One line for the server log.
  virtual void Log(const char *text) = 0;
};

/// What the stored settings do not hold.
struct MBServerLimits {
  /// Connections served at once; one more is closed as soon as it is
  /// accepted. 0: the "MaxConnections" setting, read at each Start.
  int32_t maxConnections = 0;
  /// The clock of the failed-login limit; empty: the steady clock.
  LoginLimiter::Clock clock;
};

/// The settings key and value of the connection limit, and its default.
inline constexpr const char *kServerGatewayKey = "SOFTWARE\\Talvora\\Brennic\\ServerGateway";
inline constexpr const char *kMaxConnectionsValue = "MaxConnections";
inline constexpr int32_t kDefaultMaxConnections = 64;
/// The "MaxConnections" setting; the default when it is missing, not a
/// number or below 1.
int32_t ServerGatewayConnectionLimit();

class MBServer {
public:
  /// Stops the server.
  virtual ~MBServer() = default;
  /// Copies the settings and listens on their port (replacing an earlier
  /// listener): on every local address when a password is set, else on the
  /// loopback address only, which the log says. False, after logging the
  /// reason, when it cannot listen.
  virtual bool Start(MBServerSettings settings) = 0;
  /// Closes every connection (a transaction still running on one is waited
  /// for), then the listener. Call it from the thread that owns the server,
  /// never from the parent's callbacks.
  virtual void Stop() = 0;
  /// The port listened on (the one the system chose for port 0); 0 while
  /// stopped.
  virtual int32_t LocalPort() = 0;
  /// The address listened on ("0.0.0.0" or "127.0.0.1"); "" while stopped.
  virtual const char *LocalAddress() = 0;
};

/// The server of parent, which must outlive it; not yet listening.
MBServer *CreateMBServer(MBServerParent *parent);
MBServer *CreateMBServer(MBServerParent *parent, MBServerLimits limits);

/// Formats one line (at most 1023 characters) into parent's log.
void LogServerLine(MBServerParent *parent, const char *format, ...) __attribute__((format(printf, 2, 3)));
