// CmdFrame: the envelope of every command and reply exchanged with the
// controllers and with the command client: a 32-byte header (version,
// flags, payload length, CRC-16/MODBUS, command code, FILETIME stamp) and
// the payload. With a device password everything from byte 16 on is
// enciphered with AES-128-CBC, key and chaining value both the password
// repeated to 16 bytes, zero padding.
//
// That cipher use is what the devices speak and is kept for them alone: a
// fixed IV equal to the key, no padding marker and no authentication are a
// known weakness, never to be reused for a new link.
#pragma once

#include "net/voErrorHandler.h"

#include <cstdint>
#include <vector>

class CmdFrame : public voErrorHandler {
public:
  static constexpr int32_t kHeaderSize = 32;
  /// Bytes at the start that always travel in clear.
  static constexpr int32_t kClearSize = 16;
  static constexpr uint32_t kVersion = 1;
  static constexpr uint32_t kFlagEnciphered = 32;
  /// The commands a device accepts in clear although it has a password: the
  /// identity request and the Modbus pass-through.
  static constexpr uint32_t kCmdIdentity = 0x400;
  static constexpr uint32_t kCmdModbusPassThrough = 0x1020;

  CmdFrame();

  /// Builds the frame to send: the header stamped with the current UTC time,
  /// the payload (null or length 0: none) and the checksum; enciphered when
  /// the password is not blank.
  void Build(uint32_t command, const char *password, const uint8_t *payload, int32_t length);
  /// Checks a received frame and makes its command and payload readable in
  /// clear. False with *error (when given) pointing at the object's text.
  bool Parse(const uint8_t *bytes, int32_t length, const char *password, const char **error);

  uint8_t *Data() { return buffer_.data(); }
  const uint8_t *Data() const { return buffer_.data(); }
  int32_t Size() const { return size_; }
  uint32_t Command() const;
  uint8_t *Payload() { return buffer_.data() + kHeaderSize; }
  const uint8_t *Payload() const { return buffer_.data() + kHeaderSize; }
  int32_t PayloadLength() const;

private:
  void Reserve(int32_t bytes);
  uint32_t Field(int offset) const;
  void SetField(int offset, uint32_t value);
  bool Fail(const char **error);

  std::vector<uint8_t> buffer_;
  int32_t size_ = 0;
};
