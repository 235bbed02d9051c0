// KelvarFinder: finds the ESP32 controllers on the local network. One
// search broadcasts a plain GET_DEV_ID request to the controllers' port of
// the local subnet and collects every identity reply for one second.
// FindKelvarDevices runs a search on the process's finder.
#pragma once

#include "esp32/KelvarNet.h"

#include <cstdint>
#include <functional>
#include <vector>

class voUdp;

/// One controller that answered a search.
struct FoundDevice {
  char address[32] = {}; ///< the address the reply came from, cut to 31 characters
  int32_t serialNumber = 0;
  int32_t modelType = 0;
};

class KelvarFinder : public KELVARNetReceiver {
public:
  /// One search (searches are serialised): the devices that answered within
  /// the window, in order of arrival. When the list is empty *error (when
  /// given) tells why; it stays valid until the next search.
  virtual std::vector<FoundDevice> Find(const char **error) = 0;
};

/// The controllers' discovery port.
constexpr uint16_t kKelvarFinderPort = 5002;

struct KelvarFinderOptions {
  uint16_t port = kKelvarFinderPort;
  /// Opens the datagram socket the finder's channel runs over, on its first
  /// search (empty: a socket on any free port with broadcasts allowed).
  /// Null fails every search.
  std::function<voUdp *(const char **error)> openSocket;
};

KelvarFinder *CreateKelvarFinder(const KelvarFinderOptions &options = {});

/// The local subnet's broadcast address for the process network interface's
/// local address and mask, as dotted text into buffer (size at least 16);
/// false when the interface has no local address.
bool KelvarBroadcastAddress(char *buffer, int32_t size);

/// A search on the process's finder, made on first use and stopped at exit.
std::vector<FoundDevice> FindKelvarDevices(const char **error);
/// The port the process's finder sends to (default kKelvarFinderPort); takes
/// effect when that finder opens its channel, on its first search.
void SetKelvarFinderPort(uint16_t port);
