// Test-only: moves the calling thread into a network namespace of its own,
// with nothing but an up loopback through which limited broadcasts go, so
// that broadcast and adapter tests neither depend on the machine's networks
// nor send anything onto them. Sockets made on that thread afterwards belong
// to the namespace, which goes away with its last socket and thread.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

/// True when the thread is now in a private network namespace; false with
/// the reason when the system does not allow one here.
inline bool EnterPrivateNetwork(std::string *why) {
  if (unshare(CLONE_NEWNET) != 0) {
    *why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    return false;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  if (!ok) {
    *why = std::string("bringing lo up: ") + std::strerror(errno);
  } else {
    // 255.255.255.255 leaves through lo, the namespace's only interface.
    rtentry route{};
    auto *destination = reinterpret_cast<sockaddr_in *>(&route.rt_dst);
    destination->sin_family = AF_INET;
    destination->sin_addr.s_addr = INADDR_BROADCAST;
    auto *mask = reinterpret_cast<sockaddr_in *>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = INADDR_BROADCAST;
    reinterpret_cast<sockaddr_in *>(&route.rt_gateway)->sin_family = AF_INET;
    route.rt_flags = RTF_UP | RTF_HOST;
    char device[] = "lo";
    route.rt_dev = device;
    ok = ioctl(fd, SIOCADDRT, &route) == 0;
    if (!ok)
      *why = std::string("adding the broadcast route: ") + std::strerror(errno);
  }
  if (fd >= 0)
    close(fd);
  return ok;
}
