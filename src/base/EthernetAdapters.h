// The machine's network adapters, the hardware address that names the
// machine, and the per-instance tag made from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class EthernetAdapters {
public:
  virtual ~EthernetAdapters() = default;
  virtual int32_t Count() const = 0;
  /// "----" for an index outside the list (so is Description).
  virtual const char *Name(int32_t index) const = 0;
  virtual const char *Description(int32_t index) const = 0;
  /// The address bytes, the first most significant: a 6-byte address fills
  /// the upper six bytes. 0 outside the list.
  virtual uint64_t HardwareAddress(int32_t index) const = 0;
  /// The adapter type (kAdapterEthernet, kAdapterWireless ...); 0 outside the list.
  virtual int32_t Type(int32_t index) const = 0;
  /// The first IPv4 address as dotted text ("0.0.0.0" when it has none); null
  /// outside the list.
  virtual const char *IpText(int32_t index) const = 0;
};

/// Adapter types, numbered as the interface-type registry numbers them.
enum : int32_t {
  kAdapterOther = 1,
  kAdapterEthernet = 6,
  kAdapterPpp = 23,
  kAdapterLoopback = 24,
  kAdapterWireless = 71,
  kAdapterTunnel = 131,
};

/// One row of the platform's adapter table.
struct AdapterInfo {
  std::string name;
  std::string description;
  uint64_t hardwareAddress = 0;
  int32_t type = kAdapterOther;
  std::string ipText;
};

/// The adapters of this machine (loopback left out): entry 0 is the last
/// adapter of the platform's table, as the list is built in reverse table
/// order. Empty when the table cannot be read.
EthernetAdapters *CreateEthernetAdapters();
/// A list over the given table (rows in table order), built the same way;
/// texts are trimmed.
EthernetAdapters *CreateEthernetAdaptersFrom(const std::vector<AdapterInfo> &table);

/// The hardware address of the first entry in list order whose type is
/// Ethernet; without one, that of entry 0; 0 for an empty list.
uint64_t MacAddressOf(const EthernetAdapters &adapters);
/// MacAddressOf this machine's adapters.
uint64_t GetMacAddress64();
inline uint64_t MacAddress64() { return GetMacAddress64(); }

/// "%.3s_%02X%02X%02X%02X%02X%02X_%02X%02X " of at most three characters of
/// prefix, the six lowest bytes of mac and the two lowest of pid, each least
/// significant first, into out (32 bytes). Returns out.
char *FormatInstanceTag(char *out, const char *prefix, uint64_t mac, uint32_t pid);
/// The tag of this machine and process, in a per-thread 32-byte buffer.
const char *MakeInstanceTag(const char *prefix);
