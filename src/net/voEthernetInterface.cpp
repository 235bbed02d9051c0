/*
 * Supplies the network interface that hands out TCP and UDP endpoints and answers for the
 * machine's local address. Each address query reads the system afresh: ReadvoAdapterRows gathers
 * one row per interface name from getifaddrs, AddGateways then completes the rows from the
 * kernel's route table, and voLocalAddressFrom picks the row to report. The gateways must come
 * last, because they are matched to rows by name. Addresses travel between these steps as dotted
 * text, with an empty text for one that was not found.
 */
#include "net/voEthernetInterface.h"

#include "base/RefHolder.h"
#include "base/TextUtils.h"
#include "net/TCPAddress.h"
#include "net/voTcp.h"
#include "net/voUdp.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sstream>

namespace {

class voEthernetInterfaceImpl : public voEthernetInterface {
public:
  const char *GetName() override { return "EthernetWin"; }
  voTcp *CreateTcpClient(const char *host, int32_t port, const char **error) override {
    return CreatevoTcp(host, port, error);
  }
  voTcpListener *CreateTcpListener(int32_t port, const char **error) override {
    return CreatevoTcpListner(port, error);
  }
  voUdp *CreateUdp(const char **error, const char *, uint16_t port) override { return CreatevoUdp(port, error); }
  voLocalAddress GetLocalAddress() override { return voLocalAddressFrom(ReadvoAdapterRows()); }
};

std::string Dotted(uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN] = "";
  in_addr a{};
  a.s_addr = networkOrder;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// Null or non-IPv4 input gives an empty text, which matters for ifa_netmask since it may be null.
std::string Dotted(const sockaddr *address) {
  if (!address || address->sa_family != AF_INET)
    return "";
  return Dotted(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr);
}

// The gateway routes of the kernel's table: interface, gateway and mask,
// the default routes first.
void AddGateways(std::vector<voAdapterRow> &rows) {
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line); // column names
  struct Route {
    std::string name;
    uint32_t destination, gateway, mask;
  };
  std::vector<Route> routes;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refs, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask))
      continue;
    unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
    // The flags are hex bits: 0003 is up (1) plus gateway (2) and is kept, while 0001 is a direct
    // route without a gateway and is dropped.
    if (!(flagBits & RTF_GATEWAY) || !(flagBits & RTF_UP))
      continue;
    // The kernel writes the addresses as the hex of their network-order
    // bytes read as a host-order word.
    routes.push_back({name, static_cast<uint32_t>(std::strtoul(destination.c_str(), nullptr, 16)),
                      static_cast<uint32_t>(std::strtoul(gateway.c_str(), nullptr, 16)),
                      static_cast<uint32_t>(std::strtoul(mask.c_str(), nullptr, 16))});
  }
  // Pass 0 accepts only routes to destination 0, the default; pass 1 takes the interface's first
  // gateway route whatever its destination. The break leaves only the route loop, and the empty
  // check then ends the passes.
  for (voAdapterRow &row : rows)
    for (int pass = 0; pass < 2 && row.gateway.empty(); ++pass)
      for (const Route &r : routes)
        if (r.name == row.name && (pass == 1 || r.destination == 0)) {
          row.gateway = Dotted(r.gateway);
          row.gatewayMask = Dotted(r.mask);
          break;
        }
}

} // namespace

voEthernetInterface *CreatevoEthernetInterface() { return new voEthernetInterfaceImpl; }

std::vector<voAdapterRow> ReadvoAdapterRows() {
  std::vector<voAdapterRow> rows;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return rows;
  // The reference points into rows, so a later call that appends a row can invalidate it; finish
  // with one before asking for the next.
  auto rowOf = [&rows](const char *name) -> voAdapterRow & {
    for (voAdapterRow &row : rows)
      if (row.name == name)
        return row;
    rows.emplace_back();
    rows.back().name = name;
    return rows.back();
  };
  for (ifaddrs *a = list; a; a = a->ifa_next) {
    if (!a->ifa_name || !a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK))
      continue;
    if (a->ifa_addr->sa_family == AF_PACKET) {
      const auto *link = reinterpret_cast<const sockaddr_ll *>(a->ifa_addr);
      voAdapterRow &row = rowOf(a->ifa_name);
      // Capped at 8, the size of row.hardware, because the copy below trusts this length.
      row.hardwareLength = link->sll_halen > 8 ? 8 : link->sll_halen;
      std::memcpy(row.hardware, link->sll_addr, static_cast<size_t>(row.hardwareLength));
    } else if (a->ifa_addr->sa_family == AF_INET) {
      voAdapterRow &row = rowOf(a->ifa_name);
      if (row.addressMask.empty()) { // the first address of the adapter
        row.address = Dotted(a->ifa_addr);
        row.addressMask = Dotted(a->ifa_netmask);
      }
    }
  }
  freeifaddrs(list);
  AddGateways(rows);
  return rows;
}

voLocalAddress voLocalAddressFrom(const std::vector<voAdapterRow> &rows) {
  voLocalAddress local;
  for (const voAdapterRow &row : rows) {
    if (row.address == "0.0.0.0")
      continue;
    // A row may hold 8 bytes but the result has room for 6; a shorter address leaves the remaining
    // bytes zero.
    int n = row.hardwareLength < 0 ? 0 : (row.hardwareLength > 6 ? 6 : row.hardwareLength);
    std::memcpy(local.hardware, row.hardware, static_cast<size_t>(n));
    local.address = voIPv4Address(row.address.c_str());
    // An empty gateway text does not parse, so the gateway then stays marked as not valid.
    local.gateway = voIPv4Address(row.gateway.c_str());
    // The mask belongs to the address, not to the gateway's route (whose
    // mask is 0.0.0.0 for a default route).
    local.mask = voIPv4Address(row.addressMask.c_str());
    break;
  }
  return local;
}

bool ResolveHostAddressText(const char *name, char *buffer, int size) {
  RefHolder<TCPAddress> address(CreateTCPAddress(name, 0, true));
  char *why = nullptr;
  if (!address->IsValid(&why))
    return false;
  CopyText(buffer, address->GetAddressText(), size);
  return true;
}
