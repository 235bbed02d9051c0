// voNetInterface: the portable layer's factory of network endpoints. Code
// that needs a datagram or stream endpoint asks the process network
// interface for one, so that it runs over whatever interface start-up
// installed. Until then the process interface is a blank one that refuses
// every request with "No network interface".
#pragma once

#include <cstdint>

class voTcp;
class voTcpListener;
class voUdp;

/// An IPv4 address: four octets in network order and whether it was set.
struct voIPv4Address {
  uint8_t octets[4] = {0, 0, 0, 0};
  uint8_t valid = 0;

  voIPv4Address() = default;
  voIPv4Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { Set(a, b, c, d); }
  /// Parsed from a dotted text (null leaves it empty); valid exactly when
  /// the text parses.
  explicit voIPv4Address(const char *text) {
    if (text)
      Parse(text);
  }

  void Set(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  void Clear();
  /// Four groups of one to three digits, each below 256, joined by points
  /// and nothing else. On failure the octets are cleared. Sets and returns
  /// the valid flag.
  bool Parse(const char *text);
  bool IsValid() const { return valid != 0; }
  /// "%d.%d.%d.%d" into buffer (cut to size - 1 characters); returns buffer.
  char *FormatIPv4(char *buffer, int32_t size) const;
};

/// The hardware address and the IPv4 address, mask and gateway of an
/// interface.
struct voLocalAddress {
  uint8_t hardware[6] = {0, 0, 0, 0, 0, 0};
  voIPv4Address address;
  voIPv4Address mask;
  voIPv4Address gateway;
};

class voNetInterface {
public:
  virtual ~voNetInterface() = default;
  virtual const char *GetName() = 0;
  /// A connected stream endpoint, or null with *error (when given).
  virtual voTcp *CreateTcpClient(const char *host, int32_t port, const char **error) = 0;
  virtual voTcpListener *CreateTcpListener(int32_t port, const char **error) = 0;
  /// A datagram endpoint on port (0: the system chooses); name labels it for
  /// its user. Null with *error (when given).
  virtual voUdp *CreateUdp(const char **error, const char *name, uint16_t port) = 0;
  /// The interface's addresses, read when asked.
  virtual voLocalAddress GetLocalAddress() = 0;
};

/// The process network interface: never null; the blank one until start-up
/// installs another with SetvoNetInterface.
voNetInterface *GetvoNetInterface();
/// Installs the process interface (not owned, kept for the life of the
/// process; null is ignored). Returns the previous one.
voNetInterface *SetvoNetInterface(voNetInterface *netInterface);
/// The blank interface ("BLANK"), which refuses every endpoint.
voNetInterface *BLANKvoNetInterface();
