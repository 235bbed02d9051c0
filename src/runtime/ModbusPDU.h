// ModbusPDU and ModbusPDUView: the builder of request PDUs (standard Modbus
// requests and the function-70 device commands) and a read-only view of a
// reply PDU.
#pragma once

#include <cstdint>
#include <vector>

class ModbusPDU {
public:
  static constexpr uint8_t kDeviceCommand = 70;
  static constexpr int kInlineSize = 508;

  ModbusPDU() = default;
  ModbusPDU(const ModbusPDU &) = delete;
  ModbusPDU &operator=(const ModbusPDU &) = delete;

  /// Starts over with the function code (length 1).
  ModbusPDU &Start(uint8_t function);
  /// Starts over with function 70 and the sub-command.
  ModbusPDU &StartCommand(uint8_t subCommand);
  ModbusPDU &AddByte(uint8_t value);
  /// A big-endian 16-bit word.
  ModbusPDU &AddWord(uint16_t value);
  /// count bytes (none when count < 1 or bytes is null).
  ModbusPDU &AddBytes(const void *bytes, int count);
  /// count elements of width 1 (each a byte) or 2 (each a 16-bit value sent
  /// big-endian); other widths add nothing.
  ModbusPDU &AddElements(const void *elements, int count, int width);
  /// A standard request: the function code and two big-endian words
  /// (register and count, or register and value).
  ModbusPDU &MakeRequest(uint8_t function, uint16_t a, uint16_t b);
  /// Replaces the PDU with the bytes of hexadecimal text (pairs of digits of
  /// either case; other characters count as 0; an odd last character is
  /// ignored), never more than the inline buffer holds. Returns the length.
  int FromHex(const char *text);

  const uint8_t *Data() const { return grown_.empty() ? inline_ : grown_.data(); }
  int Length() const { return length_; }

private:
  uint8_t *Reserve(int more);

  uint8_t inline_[kInlineSize] = {};
  std::vector<uint8_t> grown_; // used once the PDU outgrows the inline buffer
  int length_ = 0;
};

/// A view of a reply PDU; it copies nothing.
class ModbusPDUView {
public:
  ModbusPDUView() = default;
  ModbusPDUView(const uint8_t *bytes, int length) { Attach(bytes, length); }
  void Attach(const uint8_t *bytes, int length) {
    bytes_ = bytes;
    length_ = bytes && length > 0 ? length : 0;
  }
  /// The bytes after the function code (null for an empty PDU).
  const uint8_t *Body() const { return length_ > 0 ? bytes_ + 1 : nullptr; }
  int Length() const { return length_; }
  /// The big-endian word at byte 2i + 2; 0 beyond the PDU.
  int Register(int i) const {
    int at = 2 * i + 2;
    return i < 0 || at + 1 >= length_ ? 0 : (bytes_[at] << 8) | bytes_[at + 1];
  }
  /// A read reply that carries data (more than 3 bytes).
  bool HasData() const { return length_ > 3; }
  /// A write reply that echoes the request (more than 4 bytes).
  bool IsWriteEcho() const { return length_ > 4; }

private:
  const uint8_t *bytes_ = nullptr;
  int length_ = 0;
};
