// voEthernetInterface: the network interface that start-up installs as the
// process's voNetInterface. It makes socket endpoints and reports the local
// address of the first adapter (loopback left out) whose address is not
// 0.0.0.0, with that address's own mask and the adapter's gateway.
#pragma once

#include "net/voNetInterface.h"

#include <string>
#include <vector>

class voEthernetInterface : public voNetInterface {};

/// A new interface ("EthernetWin"); start-up keeps it for the life of the
/// process.
voEthernetInterface *CreatevoEthernetInterface();

/// One adapter as the system lists it.
struct voAdapterRow {
  std::string name;
  uint8_t hardware[8] = {};
  int32_t hardwareLength = 0;
  std::string address = "0.0.0.0"; ///< its first IPv4 address
  std::string addressMask;          ///< the mask of that address
  std::string gateway;              ///< its first gateway
  std::string gatewayMask;          ///< the mask of the gateway's route
};

/// The system's adapters with an IPv4 address or a hardware address, in the
/// order it lists them, loopback left out.
std::vector<voAdapterRow> ReadvoAdapterRows();
/// The local address of the first row whose address is not "0.0.0.0" (at
/// most 6 hardware bytes); an empty record when there is none.
voLocalAddress voLocalAddressFrom(const std::vector<voAdapterRow> &rows);

/// Resolves name and copies its dotted address into buffer (at most size - 1
/// characters); false, buffer untouched, when it does not resolve.
bool ResolveHostAddressText(const char *name, char *buffer, int size);
