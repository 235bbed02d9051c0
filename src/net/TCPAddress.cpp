/*
 * Turns names, dotted quads and raw socket addresses into IPv4 endpoint objects, and opens TCP
 * connections to them within a time limit. The factory functions fill one implementation class and
 * decide its valid flag; ConnectWithTimeOut refuses an address without that flag before it creates
 * a socket. A resolving error stays in the address object, a connect error in a buffer of the
 * calling thread, which the next connect on that thread overwrites.
 */
#include "net/TCPAddress.h"

#include "base/EthernetAdapters.h"
#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "base/WinErrorText.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {


// Texts handed out by the process-wide functions; one per thread, so that
// two threads connecting at once do not write into each other's text.
thread_local char connectErrorText[kNetTextSize];

class TCPAddressImpl : public TCPAddress {
public:
  TCPAddressImpl() {
    std::memset(&address_, 0, sizeof address_);
    address_.sin_family = AF_INET;
  }

  void SetAddress(uint32_t networkOrder, int port) {
    address_.sin_addr.s_addr = networkOrder;
    address_.sin_port = htons(static_cast<uint16_t>(port));
    port_ = port;
    const auto *b = reinterpret_cast<const uint8_t *>(&address_.sin_addr.s_addr);
    std::snprintf(addressText_, sizeof addressText_, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  }

  const sockaddr *GetSockAddr() const override { return reinterpret_cast<const sockaddr *>(&address_); }
  int GetSockAddrLength() const override { return static_cast<int>(sizeof address_); }
  const char *GetAddressText() const override { return addressText_; }
  int GetPort() const override { return port_; }
  const char *GetDescription() override {
    std::snprintf(description_, sizeof description_, "(%s:%d)", hostText_, port_);
    return description_;
  }
  bool IsValid(char **error) override {
    if (error)
      *error = errorText_;
    return valid_;
  }

  sockaddr_in address_;
  char hostText_[kNetTextSize] = {};
  char addressText_[kNetTextSize] = {};
  int port_ = 0;
  char description_[1024] = {};
  char errorText_[kNetTextSize] = {};
  bool valid_ = false;
};

} // namespace

TCPAddress *CreateTCPAddress(const char *name, int port, bool resolve) {
  auto *a = new TCPAddressImpl;
  if (!name)
    name = "";
  if (std::strcmp(name, kBroadcastHostName) == 0) {
    SafeStrCopy(a->hostText_, "0.0.0.0", kNetTextSize);
    a->SetAddress(INADDR_BROADCAST, port);
    a->valid_ = true;
    return a;
  }
  if (!resolve) {
    SafeStrCopy(a->addressText_, name, kNetTextSize);
    a->port_ = port;
    return a;
  }
  SafeStrCopy(a->hostText_, name, kNetTextSize);
  in_addr parsed{};
  uint32_t found = 0;
  if (inet_pton(AF_INET, name, &parsed) == 1) {
    found = parsed.s_addr;
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    // An empty name skips the lookup and ends in the same error text as an unknown host.
    if (*name && getaddrinfo(name, nullptr, &hints, &list) == 0 && list) {
      found = reinterpret_cast<const sockaddr_in *>(list->ai_addr)->sin_addr.s_addr;
    } else {
      // The name is cut to kNetTextSize - 40 characters, which leaves room for the 32 characters
      // of fixed wording and the NUL.
      std::snprintf(a->errorText_, kNetTextSize, "Hostname(%.*s) could not be resoved ", kNetTextSize - 40, a->hostText_);
    }
    if (list)
      freeaddrinfo(list);
  }
  a->SetAddress(found, port);
  a->valid_ = found != 0;
  return a;
}

TCPAddress *CreateTCPAddressFrom(const sockaddr *address) {
  auto *a = new TCPAddressImpl;
  sockaddr_in in{};
  std::memcpy(&in, address, sizeof in);
  // Only the address text and port are set; hostText_ stays empty, so the description reads
  // "(:502)" for port 502.
  a->SetAddress(in.sin_addr.s_addr, ntohs(in.sin_port));
  a->valid_ = in.sin_addr.s_addr != 0;
  return a;
}

TCPAddress *CreateLocalBroadcastAddress(int port) {
  char text[32] = {};
  RefHolder<EthernetAdapters> adapters(CreateEthernetAdapters());
  if (adapters) {
    for (int i = 0; i < adapters->Count(); ++i) {
      const char *ip = adapters->IpText(i);
      if (ip && *ip && std::strcmp(ip, "0.0.0.0") != 0) {
        SafeStrCopy(text, ip, sizeof text);
        break;
      }
    }
  }
  char *dot = std::strrchr(text, '.');
  if (dot)
    SafeStrCopy(dot + 1, "255", static_cast<int>(sizeof text - (dot + 1 - text)));
  else
    text[0] = 0;
  return CreateTCPAddress(text, port, false);
}

bool StartSocketLibrary(char **error) {
  static char none[1] = {0};
  if (error)
    *error = none;
  return true;
}

void StopSocketLibrary() {}

int ConnectWithTimeOut(const TCPAddress *address, int32_t ms, char **error) {
  connectErrorText[0] = 0;
  if (error)
    *error = connectErrorText;
  // An unresolved address is 0.0.0.0, which would reach this host.
  char *why = nullptr;
  if (!address || !const_cast<TCPAddress *>(address)->IsValid(&why)) {
    std::snprintf(connectErrorText, kNetTextSize, "TCP connect error: %.200s",
                  why && *why ? why : "invalid address");
    return kNoSocket;
  }
  // Non-blocking, so that connect returns at once and the poll below can limit the wait.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) {
    std::snprintf(connectErrorText, kNetTextSize, "socket failed with error %d ", errno);
    return kNoSocket;
  }
  int rc = connect(fd, address->GetSockAddr(), static_cast<socklen_t>(address->GetSockAddrLength()));
  int err = rc == 0 ? 0 : errno;
  if (err == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    do {
      // Any negative ms means no limit.
      n = poll(&p, 1, ms < 0 ? -1 : ms);
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
      close(fd);
      SafeStrCopy(connectErrorText, "TCP connect timeout", kNetTextSize);
      return kNoSocket;
    }
    // Writable only says that the attempt has ended. SO_ERROR tells how: 0 when connected, else
    // the errno value of the failure.
    socklen_t len = sizeof err;
    if (n < 0)
      err = errno;
    else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
      err = errno;
  }
  // err now holds the result of whichever step decided it: connect itself, poll, or SO_ERROR. The
  // descriptor is still owned here and must be closed on failure.
  if (err != 0) {
    close(fd);
    if (err == ECONNREFUSED) {
      SafeStrCopy(connectErrorText, "TCP connect error, server not running", kNetTextSize);
    } else {
      WinErrorText text(err);
      std::snprintf(connectErrorText, kNetTextSize, "TCP connect error: %s", text.Text() ? text.Text() : "");
    }
    return kNoSocket;
  }
  // Handed out in blocking mode; the sockets switch themselves over.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}
