// RemoteSource: the far end of a remote value block (another device's block
// or register, a block of the controller's own channel, an MQTT topic), with
// its record (1004).
#pragma once

#include "blocks/Name16.h"

#include <cstdint>

class Cord;
class pStreamW;
class pStreamReader;

/// The comm name of the controller's own channel.
inline constexpr const char kInternalCommName[] = "InternalComm";

struct RemoteSource {
  static constexpr uint32_t kRecordType = 1004;
  static constexpr uint32_t kRecordVersion = 126;
  static constexpr int kCommSize = 32;
  static constexpr int kIPSize = 64;
  static constexpr int kExtraTextSize = 256;
  static constexpr int kMqttTextSize = 128;
  static constexpr int32_t kDefaultTcpPort = 5002;
  static constexpr int32_t kModbusTcpPort = 502;
  static constexpr int32_t kDefaultMqttPort = 1883;

  /// Transports.
  enum : int32_t {
    kQuillonRS485 = 0,
    kModbusRS485 = 1,
    kQuillonTCP = 2,
    kModbusTCP = 3,
    kMqtt = 4,
    kLocalBlock = 5,
  };

  /// The defaults, with the given transport (0 for the read blocks, 1 for
  /// the write blocks).
  explicit RemoteSource(int32_t transport = kQuillonRS485) : Transport(transport) {}

  /// "Func. Code": 0 chooses it from the block type; the value index of an
  /// internal source.
  int32_t FuncCode = 0;
  char Comm[kCommSize] = {}; ///< "Comm"; "InternalComm" for the controller's own channel
  int32_t DevAddr = 0;       ///< "Dev Addr"
  Name16 Name;               ///< "Block Name" at the far end
  int32_t Transport;
  int32_t Register = 0;
  uint8_t DropScanOnError = 0; ///< "Drop Scan on Error"
  char IP[kIPSize] = {};
  char ExtraText[kExtraTextSize] = {};
  int32_t TcpPort = kDefaultTcpPort;
  int32_t JsonItemOn = 0; ///< the "JSON Item" option is on (1)
  char Broker[kMqttTextSize] = {};
  int32_t MqttPort = kDefaultMqttPort;
  char Username[kMqttTextSize] = {};
  /// The MQTT password. The device needs it as it is, so the project keeps
  /// it as given; it is never written to a log.
  char Password[kMqttTextSize] = {};
  char Topic[kMqttTextSize] = {};
  char JsonItem[kMqttTextSize] = {};
  uint8_t CloudConnect = 0; ///< "Cloud Connect"

  /// The stored function code when it is not 0, else 2 (read discrete
  /// inputs) for digital type flags (bit 2), else 3 (read holding registers).
  int32_t ReadFunctionCode(int32_t typeFlags) const;

  /// Follows a comm (level 2), device (3) or block (4) whose name or address
  /// changed from `from` to `to`, comparing names exactly. Only a source that
  /// names that very comm, device or block follows: a network point
  /// (transport 2) names a block of the controller its further text names,
  /// and a local block follows the renames of its own device instead.
  void UpdateRefs(const Cord &from, const Cord &to);
  /// A block of the device that holds the remote block was renamed: only a
  /// local block (transport 5) names one; every other source names a block
  /// of another address and follows it through UpdateRefs.
  void RenameOwnBlock(const char *oldName, const char *newName);

  /// Record 1004 version 126 nested in the parent.
  void Write(pStreamW &parent) const;
  /// Reads the parent's next nested record, each field from the version
  /// that added it and its default before; a missing record changes nothing.
  void Read(pStreamReader &parent);
};

/// source.ReadFunctionCode(typeFlags).
inline int32_t ReadFunctionCode(const RemoteSource &source, int32_t typeFlags) {
  return source.ReadFunctionCode(typeFlags);
}
