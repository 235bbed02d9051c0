// BluetoothStack: what the Bluetooth client needs of the platform's
// Bluetooth stack, in two small parts so that each can be replaced in tests:
// BluetoothDevices (finding, pairing and removing devices; BlueZ over D-Bus)
// and BluetoothSockets (the RFCOMM stream socket).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One device as the stack reports it.
struct BtDeviceInfo {
  std::string name;    ///< as the stack gives it (UTF-8)
  std::string address; ///< "AA:BB:CC:DD:EE:FF"
  std::string handle;  ///< the stack's own key for the device (BlueZ: its object path)
};

/// What an address look-up by name ended with.
enum class BtLookup { kFound, kEnd, kCannotBegin, kFailed };

class BluetoothDevices {
public:
  /// PairDevice's answer when the pairing answer could not be set up.
  static constexpr uint32_t kAgentFailed = 0xFFFFFFFFu;

  virtual ~BluetoothDevices() = default;
  /// The devices that are paired, connected, or found by a fresh inquiry of
  /// about 2.56 s (not those merely remembered), in the stack's order. False
  /// with *error when the stack cannot be reached or has no adapter.
  virtual bool FindDevices(std::vector<BtDeviceInfo> *devices, std::string *error) = 0;
  /// Pairs with the device without user interaction: a pairing answer that
  /// serves only this call and only this device accepts the offered value.
  /// 0 when paired (also when it already was), kAgentFailed, or another code.
  virtual uint32_t PairDevice(const BtDeviceInfo &device) = 0;
  /// Removes the device's pairing; 0 or an error code.
  virtual uint32_t RemoveDevice(const BtDeviceInfo &device) = 0;
  /// The address of the device named name (letter case ignored), from what
  /// the stack knows (fresh false) or after a new inquiry (fresh true).
  /// kCannotBegin and kFailed leave an error code in *code.
  virtual BtLookup LookupAddress(const std::string &name, bool fresh, std::string *address, int *code) = 0;
};

class BluetoothSockets {
public:
  virtual ~BluetoothSockets() = default;
  /// A new RFCOMM stream socket, or -errno.
  virtual int OpenStream() = 0;
  /// Connects the socket to the device's channel; 0 or errno.
  virtual int ConnectStream(int fd, const std::string &address, uint8_t channel) = 0;
};

/// BlueZ through its D-Bus interface on the system bus; the caller owns it.
BluetoothDevices *CreateBlueZDevices();
/// The same on the bus at address (a D-Bus address such as
/// "unix:path=/tmp/bus") with an inquiry of inquiryMs; tests run a stand-in
/// service there.
BluetoothDevices *CreateBlueZDevicesAt(const char *busAddress, int32_t inquiryMs);
/// The object path at which the pairing answer is served during PairDevice.
extern const char *const kBtPairingAgentPath;
/// Kernel RFCOMM sockets; the caller owns them.
BluetoothSockets *CreateRfcommSockets();

/// A name as the client compares it: each UTF-16 unit of the UTF-8 name
/// narrowed to its low 8 bits (bytes that are not UTF-8 kept as they are),
/// at most maxChars characters.
std::string NarrowBluetoothName(const std::string &utf8, size_t maxChars);
