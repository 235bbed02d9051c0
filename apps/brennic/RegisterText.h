// RegisterText: the requests the Modbus test tool's pages build and the
// texts they make of the answers, apart from the window so that they can be
// fuzzed. Every answer is read only within the bytes it holds, whatever its
// byte count says, and every text stops at its capacity.
#pragma once

#include "brennic/BrennicSettings.h"

#include <cstdint>
#include <mutex>
#include <string>

/// Display modes of the Read Registers page.
enum ReadDisplayMode : int32_t { kShow8BitHex = 0, kShow16BitIntegers = 1, kShowColumns = 2 };

/// The Read Registers page's answer text holds at most this many characters.
constexpr size_t kReadAnswerCapacity = 65535;
/// The Write Register page's multiple-write text.
constexpr size_t kWriteAnswerCapacity = 9999;
/// Registers a read request asks for at most.
constexpr int32_t kReadChunk = 64;
/// The request buffer of the pages.
constexpr int32_t kPageRequestSize = 508;
/// Data bytes of a General request at most.
constexpr int32_t kGeneralDataBytes = 512;

/// The function code of a Read Registers or Write Register function index
/// (anything outside the table reads as the holding registers, or as a
/// single register write).
int32_t ReadFunctionCode(int32_t index);
int32_t WriteFunctionCode(int32_t index);

/// A device's registers, coils and inputs are addressed 0 to this; the
/// pages number them from the window's base (0 or 1).
constexpr int32_t kLastAddress = 0xFFFF;
/// Values one request may carry at most: registers and bits a read asks for,
/// data bytes a multiple write holds.
constexpr int32_t kMaxReadRegisters = 125;
constexpr int32_t kMaxReadBits = 2000;
constexpr int32_t kMaxWriteBytes = 246;

/// The whole text, spaces around it allowed, read as a decimal number with
/// an optional sign; false for an empty text, anything else, or a number
/// beyond the 32-bit range (outOfRange set then).
bool WholeNumberText(const char *text, int32_t &value, bool &outOfRange);

/// Why the page's read cannot go as typed, or "" when it can: a count below
/// 1, registers outside the device's addresses with this base, or requests
/// of more values (perRequest: the column count in Columns mode, else 64)
/// than the function allows.
std::string ReadRefusal(const ReadRegsSettings &settings, int32_t perRequest, int32_t base);

/// The 5-byte read request; false, nothing to send, when the address is no
/// device address or the count does not fit its 16 bits.
bool BuildReadRequest(uint8_t out[5], int32_t functionCode, int32_t address, int32_t count);

/// Adds the text of one read answer to text. first is the register number of
/// the first value as the user counts it (start + offset), requested how many
/// the request asked for. An exception answer (3 bytes or fewer) replaces the
/// text and answers false: the read ends there.
bool AppendReadAnswer(std::string &text, int32_t mode, int32_t functionCode, const uint8_t *pdu, int32_t length,
                      int32_t first, int32_t requested, int32_t base);

/// Values of a multiple write at most in the width (1 or 2 bytes).
int32_t MaxWriteCount(int32_t width);
/// Coils a multiple coil write sets at most (one bit each in its data bytes).
constexpr int32_t kMaxWriteCoils = 1968;
/// Why the page's write cannot go as typed, or "" when it can: registers
/// outside the device's addresses with this base, more values than a
/// request holds, or a value its register (a single write), its width (a
/// multiple write) or a coil (0 or 1) cannot hold.
std::string WriteRefusal(const WriteRegSettings &settings, int32_t base);

/// The write request of the page's settings. Registers: function 6 for
/// fewer than two, else 16 with count values from value on. Coils (the
/// function list's "(05) Write Single Coil"): function 5 with 0xFF00 for on
/// and 0x0000 for off for fewer than two, else 15 setting count coils to the
/// value. Its length, or 0 when it cannot go as typed (WriteRefusal says why).
int32_t BuildWriteRequest(uint8_t out[kPageRequestSize], const WriteRegSettings &settings, int32_t base);
/// The text of a single write's answer (a coil's echoed 0xFF00 shows as 1).
std::string SingleWriteAnswerText(const uint8_t *pdu, int32_t length, int32_t base);
/// The text of a multiple write's answer (registers or coils, as the
/// answer's function code says).
std::string MultipleWriteAnswerText(const uint8_t *pdu, int32_t length, int32_t count, int32_t width);

/// The General request: the function code's low byte, then the data text's
/// bytes. Its length.
int32_t BuildGeneralRequest(uint8_t out[1 + kGeneralDataBytes], int32_t functionCode, const char *dataText);

/// Bytes as upper-case hexadecimal, two digits each.
std::string HexBytesText(const uint8_t *bytes, int32_t count);

/// The Server Gateway page's log: the server's threads append, the GUI
/// thread shows it. It keeps at most kLimit characters before the line end
/// of the last line, the oldest leaving from the front.
class ServerLogText {
public:
  static constexpr size_t kLimit = 4092;
  void Append(const char *line);
  std::string Text() const;
  void Clear();

private:
  mutable std::mutex lock_;
  std::string text_;
};
