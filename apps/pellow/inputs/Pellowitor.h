// Pellowitor: the message monitor's inputs. The UDP input takes the records
// the suite's programs send to the monitor's port on this host, answers their
// open request and steers their own filters with control datagrams; the local
// input reads records from a Unix-domain datagram socket named after the
// application. Both hand every record to a MsgLogger on a thread of their own.
//
// The UDP input keeps up with bursts: its socket's receive thread only moves
// each datagram into a bounded queue, and a handling thread of its own takes
// the queue in batches and runs every datagram through the rules in arrival
// order.
//
// Neither needs the GUI, so the fuzz targets drive their receive paths
// (HandleMonitorDatagram, HandleLocalMessage) without sockets.
#pragma once

#include "pellow/inputs/MsgLogger.h"

#include <cstddef>
#include <cstdint>
#include <string>

class Pellowitor {
public:
  /// Stops the input when it is started.
  virtual ~Pellowitor() = default;
  /// Opens the input and starts delivering records to the logger (not
  /// owned). False, after a line through the logger's Printf, when it cannot.
  virtual bool Start(MsgLogger *logger) = 0;
  /// Closes the input; nothing is delivered after it returns.
  virtual void Stop() = 0;
  /// The UDP port bound (the system's choice for port 0); 0 for the local
  /// input and while stopped.
  virtual int32_t LocalPort() { return 0; }
  /// The datagrams the UDP input has taken from its socket and queued since
  /// it started (handled, waiting or dropped); 0 for the local input.
  virtual uint64_t Queued() { return 0; }
};

/// The most datagrams the UDP input keeps waiting for its handling thread;
/// beyond it the oldest are dropped and counted.
inline constexpr size_t kMonitorQueueLimit = 100000;
/// The receive buffer the UDP input asks of the system for a burst.
inline constexpr int32_t kMonitorReceiveBuffer = 4 << 20;

/// The UDP input for the port, bound to the loopback address only: the
/// suite's senders all send to localhost. The host name is only shown.
/// queueLimit: the most datagrams kept waiting (tests make it small).
Pellowitor *CreatePellowitorUDP(const char *applicationName, const char *hostName, int32_t port,
                                size_t queueLimit = kMonitorQueueLimit);
/// The local input: a datagram socket named after the application in
/// LocalMonitorFolder(). The name must be a plain file name.
Pellowitor *CreatePellowitorMailslot(const char *applicationName);

/// The owner-only folder of the local sockets: $XDG_RUNTIME_DIR/pellow, or
/// /tmp/pellow-<uid> when XDG_RUNTIME_DIR is unset.
std::string LocalMonitorFolder();

/// Where the UDP input's replies go; the socket in the program.
class MonitorReplySink {
public:
  virtual ~MonitorReplySink() = default;
  /// False, with *error set, when the datagram could not be sent.
  virtual bool Reply(const void *data, int32_t length, const char *host, int32_t port, const char **error) = 0;
};

/// One received datagram through the UDP input's rules: the size and magic
/// checks, the source check against the application name, the open request,
/// the filter resets and refusals sent to the sender, and the record to the
/// logger.
void HandleMonitorDatagram(MsgLogger &logger, const char *applicationName, const uint8_t *data, size_t length,
                           const char *host, int32_t port, MonitorReplySink &replies);
/// One message of the local socket: a short one fills a blank record (magic,
/// kind 0, the time now); the texts are ended inside their fields; the record
/// goes to the logger whatever its source.
void HandleLocalMessage(MsgLogger &logger, const char *applicationName, const uint8_t *data, size_t length);
