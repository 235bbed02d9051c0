/*
 * Turns a host name into an IPv4 address by trying the broadcast name, then dotted text, then the
 * system's look-up, and formats or classifies such addresses, which stay in network byte order
 * throughout.
 */
#include "net/HostAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

bool ResolveIPv4(const char *host, uint32_t &address) {
  address = 0;
  if (!host || !*host)
    return false;
  if (std::strcmp(host, kBroadcastHostName) == 0) {
    address = htonl(INADDR_BROADCAST);
    return true;
  }
  in_addr dotted{};
  if (inet_pton(AF_INET, host, &dotted) == 1) {
    address = dotted.s_addr;
    return address != 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
    return false;
  for (const addrinfo *a = found; a; a = a->ai_next)
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      address = reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr;
      break;
    }
  freeaddrinfo(found);
  return address != 0;
}

std::string IPv4Text(uint32_t address) {
  // Network order puts the first octet at the lowest address, so reading the bytes in memory order
  // gives the text on any host: 7F 00 00 01 becomes 127.0.0.1.
  const auto *b = reinterpret_cast<const uint8_t *>(&address);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

bool IsLoopbackIPv4(uint32_t address) { return (ntohl(address) >> 24) == 127; }
