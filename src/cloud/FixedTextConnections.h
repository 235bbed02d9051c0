// FixedTextConnections: the plain connections of a client of the maker's
// servers (ConnectSHPSocket and a UDP socket of the system's), where a failed
// connect is reported with the client's own fixed text: the socket layer's
// reason goes to nobody, the user reads that text.
#pragma once

#include "base/pStreamRecord.h"
#include "cloud/ConnectionsParent.h"

#include <cstdint>

class FixedTextConnections final : public ConnectionsParent {
public:
  explicit FixedTextConnections(const char *connectFailed) : connectFailed_(connectFailed) {}

  SHPSocket *Connect_SHP(const char *host, int32_t port, const char **error) override {
    const char *reason = nullptr;
    SHPSocket *socket = ConnectSHPSocket(host, port, &reason);
    if (!socket && error)
      *error = connectFailed_;
    return socket;
  }
  UdpSocket *CreateUdpSocket(int32_t localPort) override { return ::CreateUdpSocket(localPort); }

private:
  const char *connectFailed_;
};

/// Reads one fixed-size value of a reply; false when the reply is short.
template <class T> bool ReadReplyValue(pStreamReader &reply, T *out) {
  return reply.Read(out, static_cast<int32_t>(sizeof(T))) == static_cast<int32_t>(sizeof(T));
}
