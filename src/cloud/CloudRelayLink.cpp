// The cloud relay's handshake.
#include "cloud/CloudRelayLink.h"

#include "base/ApplicationName.h"
#include "base/ByteOrder.h"
#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "cloud/UdpIDclient.h"
#include "net/TCPAddress.h"
#include "net/TcpSocket.h"
#include "net/UdpSocket.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

void FormatServerTooNew(char *error, int32_t size) {
  // The name may be unset, and a null pointer must not reach %s.
  std::snprintf(error, static_cast<size_t>(size), "New server version not support by this version of %s",
                theApplicationName ? theApplicationName : "");
}

// Opens a TCP connection and wraps it for SHP. The result belongs to the caller; null means
// failure, with the reason in error.
SHPSocket *ConnectShp(const char *host, int32_t port, char *error, int32_t size) {
  RefHolder<TCPAddress> address(CreateTCPAddress(host, port, true));
  char *why = nullptr;
  if (!address->IsValid(&why)) {
    SafeStrCopy(error, why ? why : "Invalid address", size);
    return nullptr;
  }
  const int fd = ConnectWithTimeOut(address.get(), kNcConnectMs, &why);
  if (fd == kNoSocket) {
    SafeStrCopy(error, why ? why : "Connect failed", size);
    return nullptr;
  }
  TcpSocket *tcp = CreateTcpSocket(fd);
  if (!tcp) {
    SafeStrCopy(error, "Out of memory", size);
    return nullptr;
  }
  SHPSocket *socket = CreateSHPSocketOver(tcp);
  if (!socket) {
    // Without a wrapper to take it over, the TCP socket still belongs to this function.
    delete tcp;
    SafeStrCopy(error, "Out of memory", size);
  }
  return socket;
}

// Goes through identity query, connection, controller name and answer in that order, and ends at
// the first failure with its text in error.
bool OpenCloudRelayLink(const char *host, int32_t port, const char *cloudName, CloudRelayLink &link, char *error,
                        int32_t size, int32_t nameWaitMs, int32_t newestVersion) {
  // Resetting first means that a failed call never leaves an earlier socket in link.
  link = CloudRelayLink{};
  uint32_t identity = 0;
  const char *why = nullptr;
  if (!UdpIdQuery(host, port, &identity, &why, nullptr, CreateUdpSocket(0))) {
    std::snprintf(error, static_cast<size_t>(size), "(%s:%d) Cloud Server Not Available", host, port);
    return false;
  }
  std::unique_ptr<SHPSocket> socket(ConnectShp(host, port, error, size));
  if (!socket)
    return false;
  const char *name = cloudName ? cloudName : "";
  // The terminator is sent too: "plant" goes out as 6 bytes, and a null name as a single zero
  // byte.
  const auto count = static_cast<int32_t>(std::strlen(name)) + 1;
  char *sendError = nullptr;
  if (!socket->Send(kCloudSendControllerName, count, name, count, &sendError)) {
    SafeStrCopy(error, sendError ? sendError : "Send failed", size);
    return false;
  }
  // A synchronous receive reads exactly one frame: what follows stays in the
  // socket for the transaction client that takes the connection over.
  std::unique_ptr<SHPResult> answer(socket->Receive(nameWaitMs));
  if (!answer || answer->GetStatus() != 1) {
    std::snprintf(error, static_cast<size_t>(size), "%s waiting for server name.",
                  answer ? answer->ErrorText() : "Out of memory");
    return false;
  }
  const int32_t id = answer->GetId();
  const int32_t length = answer->GetLength();
  if (id == kCloudRelayError) {
    // The text is taken by its length, since the payload need not end in a zero.
    std::string text(reinterpret_cast<const char *>(answer->Data()), static_cast<size_t>(length));
    std::snprintf(error, static_cast<size_t>(size), "Server Error:%s", text.c_str());
    return false;
  }
  // The version takes four bytes, so a shorter answer is refused before LoadInt32 reads it.
  if (id != kCloudRelayConnected || length < 4) {
    SafeStrCopy(error, "Unknown Error Connecting to Cloud", size);
    return false;
  }
  link.serverVersion = LoadInt32(answer->Data());
  // A newestVersion of 0 or less turns the check off, and an equal version passes. The version is
  // stored beforehand, so the caller can still read it after a refusal.
  if (newestVersion > 0 && link.serverVersion > newestVersion) {
    FormatServerTooNew(error, size);
    return false;
  }
  // Ownership passes on only after the last check; every earlier return destroys the socket.
  link.socket = socket.release();
  return true;
}
