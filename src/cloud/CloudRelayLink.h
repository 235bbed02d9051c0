// The cloud relay's handshake: how a program reaches a network controller by
// its cloud name. The relay answers the UDP identity query on the cloud base
// port and takes SHP connections on the same port; the first frame names the
// controller (14102 "SendControllerName"), and the relay's answer tells
// whether it now relays the connection to that controller's server.
//
// Used by the remote run time reached through the cloud and by the cloud
// clients of a controller's server process.
#pragma once

#include "net/SHPSocket.h"

#include <cstdint>

/// The request naming the controller, and the relay's answers.
inline constexpr int32_t kCloudSendControllerName = 14102;
inline constexpr int32_t kCloudRelayConnected = 1000;
inline constexpr int32_t kCloudRelayError = 1;
/// How long the relay has to answer the name.
inline constexpr int32_t kCloudNameWaitMs = 5000;
/// The newest controller server version this program speaks to.
inline constexpr int32_t kNcNewestServerVersion = 143;
/// How long a TCP connect to a controller or to the relay may take.
inline constexpr int32_t kNcConnectMs = 2500;

struct CloudRelayLink {
  /// The connection, relayed to the controller (owned by the caller), on
  /// success.
  SHPSocket *socket = nullptr;
  /// The version the controller's server reported through the relay (0 when
  /// it did not come that far).
  int32_t serverVersion = 0;
};

/// Queries the relay's identity at host:port, connects, names the controller
/// and waits nameWaitMs for the answer. True with link filled; false with the
/// reason in error (size bytes) and every connection closed. A server
/// version above newestVersion fails, link.serverVersion telling it; a
/// newestVersion of 0 takes any version.
bool OpenCloudRelayLink(const char *host, int32_t port, const char *cloudName, CloudRelayLink &link, char *error,
                        int32_t size, int32_t nameWaitMs = kCloudNameWaitMs,
                        int32_t newestVersion = kNcNewestServerVersion);

/// The text of a server too new for this program: "New server version not
/// support by this version of %s" with the program's name.
void FormatServerTooNew(char *error, int32_t size);

/// A TCP connection to host:port as an SHP socket within kNcConnectMs, or
/// null with the connect's reason in error.
SHPSocket *ConnectShp(const char *host, int32_t port, char *error, int32_t size);
