// PointRef: the key that names one remote point (a block of another device
// by name, a Modbus register, or a block of the controller's own internal
// comm), as the remote-value blocks, the device definitions and the image
// builders pass it around.
#pragma once

#include <cstdint>

class PointRef {
public:
  static constexpr int kNameSize = 256;

  /// Reference kinds.
  enum : int32_t {
    kByName = 0,     ///< comm name, device address and point (block) name
    kByRegister = 1, ///< comm name, device address, register, data kind, function code
    kInternal = 2,   ///< a point of the controller's own "InternalComm", with a value index
  };

  /// Kind 0 with every number 0 and empty names.
  PointRef() = default;

  /// Kind 0; register, data kind and function code 0.
  void SetByName(const char *comm, int32_t deviceAddress, const char *pointName);
  /// Kind 1. dataKind is the block's value-format index (its scale),
  /// functionCode the Modbus read function; the point name is emptied.
  void SetByRegister(const char *comm, int32_t deviceAddress, int32_t reg, int32_t dataKind, int32_t functionCode);
  /// Kind 2; device address, register and data kind 0.
  void SetInternal(const char *comm, const char *pointName, int32_t valueIndex);

  int32_t Kind() const { return kind_; }
  int32_t DeviceAddress() const { return deviceAddress_; }
  int32_t Register() const { return register_; }
  int32_t DataKind() const { return dataKind_; }
  /// The Modbus function code (kind 1) or the value index (kind 2); else 0.
  int32_t FunctionOrIndex() const { return functionOrIndex_; }
  const char *CommName() const { return comm_; }
  const char *PointName() const { return pointName_; }
  /// A free text that every setter empties.
  const char *Text() const { return text_; }

  /// The order of ordered sets: kind, then device address, then for kind 0
  /// the comm and point names, for kind 1 the register, the function code
  /// and the comm name, for kind 2 the point name (names byte-wise). No other
  /// field takes part: two register references that differ only in data
  /// kind are equivalent, as are two internal ones that differ only in comm
  /// or value index.
  bool operator<(const PointRef &other) const;

private:
  void Reset(int32_t kind, const char *comm, int32_t deviceAddress);

  int32_t deviceAddress_ = 0;
  int32_t kind_ = kByName;
  int32_t register_ = 0;
  char text_[kNameSize] = {};
  char comm_[kNameSize] = {};
  int32_t dataKind_ = 0;
  int32_t functionOrIndex_ = 0;
  char pointName_[kNameSize] = {};
};
