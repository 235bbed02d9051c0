// The UDP identity server.
#include "cloud/UdpIDserver.h"

#include "base/TextHelpers.h"

#include <cstring>

namespace {

// Answers the two requests from the socket's receive callback. The constructor builds the identity
// reply once and OnReceive sends those same bytes to each asker, while the address reply is built
// anew from the sender's host. A failed start, a failed send and a reported socket error all add
// to errors_, which is not reset, so one failure keeps Status at "Errors".
void PutIdWord(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t ServerFirstWord(const uint8_t *data) {
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16 |
         static_cast<uint32_t>(data[3]) << 24;
}

} // namespace

// The constructor writes the value at offset 4 + kUdpIdNameSize, so it would miss the end of the
// buffer if these sizes drifted apart.
static_assert(kUdpIdReplySize == 4 + kUdpIdNameSize + 4);

UdpIDserverImpl::UdpIDserverImpl(UdpSocket *socket, const char *applicationName, uint32_t value) : socket_(socket) {
  // The reply is complete before SetReceiver below, because a request may arrive as soon as the
  // receiver is set.
  PutIdWord(idReply_, kUdpIdRequest);
  SafeStrCopy(reinterpret_cast<char *>(idReply_ + 4), applicationName, kUdpIdNameSize);
  PutIdWord(idReply_ + 4 + kUdpIdNameSize, value);
  // A server that cannot listen reports it through its status.
  if (!socket_ || !socket_->SetReceiver(this))
    errors_.fetch_add(1, std::memory_order_relaxed);
}

UdpIDserverImpl::~UdpIDserverImpl() {
  // socket_ is declared first and so destroyed last; detaching here keeps a late datagram from
  // reaching members already gone.
  if (socket_)
    socket_->SetReceiver(nullptr);
}

void UdpIDserverImpl::OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) {
  // Four bytes hold the code; bytes after it are ignored.
  if (!data || length < 4 || !socket_)
    return;
  bool sent = true;
  switch (ServerFirstWord(data)) {
  case kUdpIdRequest:
    sent = socket_->SendTo(idReply_, sizeof idReply_, host, port, nullptr);
    break;
  case kUdpInfoRequest: {
    uint8_t reply[kUdpInfoReplySize] = {};
    PutIdWord(reply, kUdpInfoRequest);
    SafeStrCopy(reinterpret_cast<char *>(reply + 4), host, kUdpInfoAddressSize);
    sent = socket_->SendTo(reply, sizeof reply, host, port, nullptr);
    break;
  }
  default:
    return;
  }
  if (!sent)
    errors_.fetch_add(1, std::memory_order_relaxed);
}

void UdpIDserverImpl::OnError(const char *) { errors_.fetch_add(1, std::memory_order_relaxed); }

bool UdpIDserverImpl::Status(const char **text) {
  const bool up = errors_.load(std::memory_order_relaxed) == 0;
  if (text)
    *text = up ? "Up" : "Errors";
  return up;
}

int32_t UdpIDserverImpl::LocalPort() { return socket_ ? socket_->LocalPort() : 0; }

UdpIDserver *UdpIDserverFactory(int32_t port, const char *applicationName, uint32_t value, const char *localAddress) {
  return new UdpIDserverImpl(CreateUdpSocket(port, localAddress), applicationName, value);
}
