// The UDP identity client: the identity and address requests and their
// replies.
#include "cloud/UdpIDclient.h"

#include "base/ConsoleMsgs.h"
#include "base/TextHelpers.h"
#include "net/HostAddress.h"

#include <algorithm>
#include <cstring>

namespace {

// Exchanges one small UDP request for one reply and hands the result out as text or a number.
// Request notes the awaited code and the permitted sender, sends, then sleeps on replied_.
// OnReceive checks each datagram, stores a match in an inbox, zeroes awaited_ and wakes the
// sleeper, so a zero afterwards means success. Request then copies the inbox into the fields
// callers see. requestLock_ admits one request at a time, while inboxLock_ guards the hand-over
// between the two sides. UdpIdQuery wraps a single exchange in a temporary client.
uint32_t IdFirstWord(const uint8_t *data) {
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16 |
         static_cast<uint32_t>(data[3]) << 24;
}

constexpr int32_t kQueryErrorSize = 32;

} // namespace

UdpIDclientImpl::UdpIDclientImpl(const char *host, int32_t port, UdpSocket *socket) : socket_(socket), port_(port) {
  SafeStrCopy(host_, host, sizeof host_);
  if (!socket_) {
    SetError("no socket");
    return;
  }
  ready_ = socket_->SetReceiver(this);
  if (!ready_)
    SetError("%s", socket_->ErrorText());
}

// Detaches first because members are destroyed in reverse order: the inbox lock and the event go
// before socket_, which must not deliver to them by then.
UdpIDclientImpl::~UdpIDclientImpl() {
  if (socket_)
    socket_->SetReceiver(nullptr);
}

void UdpIDclientImpl::OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) {
  {
    std::lock_guard<std::mutex> hold(inboxLock_);
    // Only the server answers; anyone else's datagram is not even a wrong
    // answer (a reply sent to the broadcast address may come from anyone).
    if (!replyFrom_.empty() && (replyFrom_ != (host ? host : "") || port != port_))
      return;
    const uint32_t code = data && length >= 4 ? IdFirstWord(data) : 0;
    // Short or null data yields code 0, which the first test keeps from matching when nothing is
    // awaited. A duplicate reply finds awaited_ already 0 and leaves the inbox alone.
    if (awaited_ != 0 && code == awaited_) {
      if (code == kUdpIdRequest && length == kUdpIdReplySize) {
        std::memcpy(idInbox_, data, sizeof idInbox_);
        awaited_ = 0;
      } else if (code == kUdpInfoRequest && length == kUdpInfoReplySize && data[4] != 0) {
        // An address reply carries its text whole; a bare code (an echo of
        // the request) or an empty text is no address.
        std::memcpy(addressInbox_, data + 4, kUdpInfoAddressSize - 1);
        // Only 31 bytes are copied, so text that fills its field is still terminated.
        addressInbox_[kUdpInfoAddressSize - 1] = '\0';
        awaited_ = 0;
      }
    }
  }
  // Also set for a datagram that did not match, so Request fails at once instead of sleeping out
  // its timeout.
  replied_.Set();
}

bool UdpIDclientImpl::Fail(const char *text, const char **error) {
  // Compares pointers, not characters: Request may pass the stored error text itself, which must
  // not be formatted onto itself.
  if (text != ErrorText())
    SetError("%s", text);
  if (error)
    *error = ErrorText();
  return false;
}

bool UdpIDclientImpl::Request(uint32_t code, const char **error) {
  if (!ready_)
    return Fail(ErrorText(), error);
  uint32_t server = 0;
  const bool resolved = ResolveIPv4(host_, server);
  {
    std::lock_guard<std::mutex> hold(inboxLock_);
    awaited_ = code;
    if (resolved && server == 0xFFFFFFFFu)
      replyFrom_.clear();
    else
      replyFrom_ = resolved ? IPv4Text(server) : std::string(host_);
  }
  // Drops a signal left by an earlier request's late datagram. It must precede the send, or it
  // could wipe out the new reply's signal.
  replied_.Reset();
  uint8_t request[kUdpIdRequestSize];
  // Low byte first: 1001 is 0x3E9 and goes out as E9 03 00 00.
  for (int i = 0; i < kUdpIdRequestSize; ++i)
    request[i] = static_cast<uint8_t>(code >> (8 * i));
  const char *sendError = nullptr;
  bool ok = socket_->SendTo(request, sizeof request, host_, port_, &sendError);
  const char *failure = nullptr;
  if (!ok) {
    failure = sendError ? sendError : "send failed";
    if (code == kUdpIdRequest)
      AppPrintf(kConsoleWarning, "UdpIDclientImpl ERROR TEST %s", failure);
  } else if (!replied_.Wait(kUdpIdWaitMs)) {
    failure = "Server not responding";
  }
  std::lock_guard<std::mutex> hold(inboxLock_);
  // Woken, yet the code is still awaited: what arrived was not a valid reply.
  if (!failure && awaited_ != 0)
    failure = "Server error";
  awaited_ = 0; // nothing more is stored until the next request
  if (failure)
    return Fail(failure, error);
  if (code == kUdpIdRequest) {
    std::memcpy(name_, idInbox_ + 4, sizeof name_);
    name_[sizeof name_ - 1] = '\0';
    // The value follows the code and the name, at offset 4 + 256 = 260, and fills the last 4 of
    // the 264 bytes.
    value_ = IdFirstWord(idInbox_ + 4 + kUdpIdNameSize);
  } else {
    std::memcpy(address_, addressInbox_, sizeof address_);
  }
  return true;
}

bool UdpIDclientImpl::RequestId(const char **name, uint32_t *value, const char **error) {
  std::lock_guard<std::mutex> one(requestLock_);
  if (!Request(kUdpIdRequest, error))
    return false;
  if (name)
    *name = name_;
  if (value)
    *value = value_;
  return true;
}

bool UdpIDclientImpl::RequestInfo(const char **address, const char **error) {
  std::lock_guard<std::mutex> one(requestLock_);
  if (!Request(kUdpInfoRequest, error))
    return false;
  if (address)
    *address = address_;
  return true;
}

UdpIDclient *UdpIDclientFactory(const char *host, int32_t port, UdpSocket *socket) {
  if (!socket)
    return nullptr;
  return new UdpIDclientImpl(host, port, socket);
}

bool UdpIdQuery(const char *host, int32_t port, uint32_t *value, const char **error, const char *expectedName,
                UdpSocket *socket) {
  // Each thread has its own text, so concurrent queries keep their reasons.
  thread_local char queryError[kQueryErrorSize];
  auto fail = [&](const char *text) {
    // Copied because the reason may point into the client, which is destroyed when UdpIdQuery
    // returns.
    SafeStrCopy(queryError, text, sizeof queryError);
    if (error)
      *error = queryError;
    return false;
  };
  std::unique_ptr<UdpIDclient> client(UdpIDclientFactory(host, port, socket));
  if (!client)
    return fail("no socket");
  const char *name = nullptr;
  uint32_t answered = 0;
  const char *reason = nullptr;
  if (!client->RequestId(&name, &answered, &reason))
    return fail(reason);
  if (expectedName && std::strcmp(name, expectedName) != 0)
    return fail("wrong appname");
  // Written only once the name has passed, so a failed query leaves the caller's value untouched.
  if (value)
    *value = answered;
  return true;
}
