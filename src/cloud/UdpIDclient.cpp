// The UDP identification client: the address request and its reply.
#include "cloud/UdpIDclient.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t FirstWord(const uint8_t *data) {
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16 |
         static_cast<uint32_t>(data[3]) << 24;
}

} // namespace

UdpIDclientImpl::UdpIDclientImpl(const char *host, int32_t port, UdpSocket *socket) : socket_(socket), port_(port) {
  if (host)
    std::strncpy(host_, host, sizeof host_ - 1);
  if (!socket_) {
    SetError("no socket");
    return;
  }
  ready_ = socket_->SetReceiver(this);
  if (!ready_)
    SetError("%s", socket_->ErrorText());
}

UdpIDclientImpl::~UdpIDclientImpl() {
  if (socket_)
    socket_->SetReceiver(nullptr);
}

void UdpIDclientImpl::OnReceive(const uint8_t *data, int32_t length, const char *, int32_t) {
  if (data && length >= 4 && FirstWord(data) == kUdpInfoRequest) {
    const int32_t textBytes = std::min<int32_t>(length - 4, static_cast<int32_t>(sizeof address_) - 1);
    char text[sizeof address_] = {};
    std::memcpy(text, data + 4, static_cast<size_t>(textBytes));
    std::memcpy(address_, text, sizeof address_);
    waiting_.store(false, std::memory_order_release);
  } else if (data && length == kUdpIdReplySize && FirstWord(data) == kUdpIdRequest) {
    waiting_.store(false, std::memory_order_release);
  }
  replied_.Set();
}

bool UdpIDclientImpl::RequestInfo(const char **address, const char **error) {
  auto fail = [&](const char *text) {
    if (text != ErrorText())
      SetError("%s", text);
    if (error)
      *error = ErrorText();
    return false;
  };
  if (!ready_)
    return fail(ErrorText());
  waiting_.store(true, std::memory_order_release);
  replied_.Reset();
  uint8_t request[4];
  for (int i = 0; i < 4; ++i)
    request[i] = static_cast<uint8_t>(kUdpInfoRequest >> (8 * i));
  const char *sendError = nullptr;
  if (!socket_->SendTo(request, sizeof request, host_, port_, &sendError))
    return fail(sendError ? sendError : "send failed");
  if (!replied_.Wait(kUdpIdWaitMs))
    return fail("Server not responding");
  if (waiting_.load(std::memory_order_acquire))
    return fail("Server error");
  if (address)
    *address = address_;
  return true;
}

UdpIDclient *UdpIDclientFactory(const char *host, int32_t port, UdpSocket *socket) {
  if (!socket)
    return nullptr;
  return new UdpIDclientImpl(host, port, socket);
}
