/*
 * Turns what a user enters for a register read or write into Modbus request bytes, and turns the
 * answers into text for display. The refusal functions return an empty string when the settings
 * can be sent, otherwise the message to show. BuildWriteRequest asks WriteRefusal itself, while
 * BuildReadRequest checks only that its numbers fit the request, so the limits in ReadRefusal hold
 * only if the caller asks it first. Users number registers from a base, devices from 0. The
 * functions keep no state between calls; ServerLogText does, and guards its text with a lock.
 */
#include "brennic/RegisterText.h"

#include "base/ModbusValues.h"
#include "base/NumberText.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Modbus sends the high byte first: 0x12, 0x34 gives 0x1234. The caller must know that two bytes
// are there.
uint16_t PduWord(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

/// Appends piece when the text stays within its capacity; false once full.
bool AppendWithin(std::string &text, const char *piece, size_t capacity) {
  const size_t n = std::strlen(piece);
  // A piece goes in whole or not at all, so a full text never ends in half a number.
  if (text.size() + n > capacity)
    return false;
  text.append(piece, n);
  return true;
}

/// The values of a read answer: registers as 16-bit numbers, coils and
/// discrete inputs one bit each, lowest first.
std::vector<uint16_t> AnswerValues(int32_t functionCode, const uint8_t *pdu, int32_t length, int32_t requested) {
  std::vector<uint16_t> values;
  // The answer's own byte count is not enough: a count of 200 in an answer of 7 bytes must not
  // read past the 5 data bytes that arrived. The caller has made sure of at least 3 bytes.
  const int32_t held = std::min<int32_t>(pdu[1], length - 2);
  if (functionCode == 1 || functionCode == 2) {
    // Coils come in whole bytes, so the padding is dropped here: 10 requested coils arrive as 16
    // bits and 10 are kept. Bit 9 is then bit 1 of the second data byte.
    const int32_t bits = std::min(held * 8, std::max(requested, 0));
    for (int32_t i = 0; i < bits; ++i)
      values.push_back(static_cast<uint16_t>(pdu[2 + i / 8] >> (i % 8) & 1));
  } else {
    // An odd last byte is left out, as it is only half a register: 5 bytes held give 2 values.
    for (int32_t i = 0; i + 1 < held; i += 2)
      values.push_back(PduWord(pdu + 2 + i));
  }
  return values;
}

/// "" when the numbers first to last lie within low to high, else a text
/// saying they do not: "<one> 7 is outside ..." when first itself is out,
/// "<one>s 5 to 9 do not fit in ..." when the run ends outside.
std::string OutsideText(const char *one, int64_t first, int64_t last, int64_t low, int64_t high,
                        const char *suffix) {
  char text[160];
  // Tested before the end of the run, so the second message appears only for a run that starts
  // inside. Callers add in 64 bits, so a run near the int32_t limit is reported instead of
  // wrapping round.
  if (first < low || first > high)
    std::snprintf(text, sizeof text, "%s %lld is outside %lld to %lld%s", one, static_cast<long long>(first),
                  static_cast<long long>(low), static_cast<long long>(high), suffix);
  else if (last > high)
    std::snprintf(text, sizeof text, "%ss %lld to %lld do not fit in %lld to %lld%s", one,
                  static_cast<long long>(first), static_cast<long long>(last), static_cast<long long>(low),
                  static_cast<long long>(high), suffix);
  else
    return {};
  return text;
}

/// The registers first to last as the user numbers them, against the
/// device's addresses.
std::string RegistersOutside(int64_t first, int64_t last, int32_t base) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, " (Base %d)", base);
  // The base moves both ends of the range: with base 1 the first register is 1 and the last is
  // kLastAddress + 1.
  return OutsideText("Register", first, last, base, static_cast<int64_t>(kLastAddress) + base, suffix);
}

} // namespace

// Blanks may surround the number, but nothing else may follow it. "12abc" fails with outOfRange
// false, "99999999999" fails with it true, and value is 0 after any failure.
bool WholeNumberText(const char *text, int32_t &value, bool &outOfRange) {
  value = 0;
  outOfRange = false;
  if (!text)
    return false;
  char *end = nullptr;
  // strtoll sets errno only on failure, so an older ERANGE would make a good number look out of
  // range.
  errno = 0;
  const long long number = std::strtoll(text, &end, 10);
  if (end == text)
    return false;
  for (const char *rest = end; *rest; ++rest)
    if (*rest != ' ' && *rest != '\t')
      return false;
  if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
    outOfRange = true;
    return false;
  }
  value = static_cast<int32_t>(number);
  return true;
}

std::string ReadRefusal(const ReadRegsSettings &s, int32_t perRequest, int32_t base) {
  if (s.count < 1)
    return "Number of Registers must be 1 or more";
  // The count is at least 1 by now, so the last register is never below the first.
  std::string outside = RegistersOutside(s.start, static_cast<int64_t>(s.start) + s.count - 1, base);
  if (!outside.empty())
    return outside;
  const int32_t functionCode = ReadFunctionCode(s.function);
  const int32_t most = functionCode == 1 || functionCode == 2 ? kMaxReadBits : kMaxReadRegisters;
  // Judges the largest single request: 500 values at 100 per request are tested as 100.
  if (std::min(perRequest, s.count) > most) {
    char text[96];
    std::snprintf(text, sizeof text, "Too many columns: a request holds at most %d values", most);
    return text;
  }
  return {};
}

int32_t MaxWriteCount(int32_t width) { return kMaxWriteBytes / (width == 1 ? 1 : 2); }

std::string WriteRefusal(const WriteRegSettings &s, int32_t base) {
  // Only the first register is tested here, because a count below 2 means a single write. Runs are
  // tested further down, once their count is known to fit.
  std::string outside = RegistersOutside(s.reg, s.reg, base);
  if (!outside.empty())
    return outside;
  if (WriteFunctionCode(s.function) == 5) {
    if (s.count > kMaxWriteCoils) {
      char text[96];
      std::snprintf(text, sizeof text, "Too many coils: a request holds at most %d", kMaxWriteCoils);
      return text;
    }
    if (s.count >= 2) {
      outside = RegistersOutside(s.reg, static_cast<int64_t>(s.reg) + s.count - 1, base);
      if (!outside.empty())
        return outside;
    }
    return OutsideText("Value", s.value, s.value, 0, 1, ": a coil is 0 (off) or 1 (on)");
  }
  // Signed and unsigned readings are both accepted, since -1 and 65535 are the same 16 bits.
  if (s.count < 2)
    return OutsideText("Value", s.value, s.value, INT16_MIN, UINT16_MAX, "");
  const int32_t width = s.width == 1 ? 1 : 2;
  char text[160];
  if (s.count > MaxWriteCount(width)) {
    std::snprintf(text, sizeof text, "Too many registers: a request holds at most %d values of %d bytes",
                  MaxWriteCount(width), width);
    return text;
  }
  outside = RegistersOutside(s.reg, static_cast<int64_t>(s.reg) + s.count - 1, base);
  if (!outside.empty())
    return outside;
  // Values count up by one along the run, so the last one must fit as well: 250 with a count of 10
  // ends at 259 and is refused for 8 bits.
  return width == 1 ? OutsideText("Value", s.value, static_cast<int64_t>(s.value) + s.count - 1, INT8_MIN,
                                  UINT8_MAX, " (8 Bit Int)")
                    : OutsideText("Value", s.value, static_cast<int64_t>(s.value) + s.count - 1, INT16_MIN,
                                  UINT16_MAX, " (16 Bit Int)");
}

// Indexes 0 to 3 become function codes 1 to 4; anything else reads holding registers, code 3.
int32_t ReadFunctionCode(int32_t index) { return index >= 0 && index <= 3 ? index + 1 : 3; }

// Gives the code for a single write. BuildWriteRequest switches to 15 or 16 when the count is 2 or
// more.
int32_t WriteFunctionCode(int32_t index) { return index == 0 ? 5 : 6; }

bool BuildReadRequest(uint8_t out[5], int32_t functionCode, int32_t address, int32_t count) {
  // The address is the device's own, with the base already taken off. On false nothing has been
  // written to out.
  if (address < 0 || address > kLastAddress || count < 1 || count > 0xFFFF)
    return false;
  out[0] = static_cast<uint8_t>(functionCode);
  out[1] = static_cast<uint8_t>(address >> 8);
  out[2] = static_cast<uint8_t>(address);
  out[3] = static_cast<uint8_t>(count >> 8);
  out[4] = static_cast<uint8_t>(count);
  return true;
}

// False means a bad answer, and its message then replaces all text gathered so far. A text that
// has reached its capacity still returns true, with the remaining values left out.
bool AppendReadAnswer(std::string &text, int32_t mode, int32_t functionCode, const uint8_t *pdu, int32_t length,
                      int32_t first, int32_t requested, int32_t base) {
  char piece[96];
  // A coil or input answer of one data byte is 3 bytes long: not an exception.
  const bool oneByteOfBits = (functionCode == 1 || functionCode == 2) && pdu && length == 3 && pdu[0] == functionCode;
  // One register needs 4 bytes, so a shorter answer is taken as an exception with its code in the
  // second byte. No answer, or a single byte, shows code 0.
  if (!pdu || (length <= 3 && !oneByteOfBits)) {
    const int code = pdu && length >= 2 ? pdu[1] : 0;
    std::snprintf(piece, sizeof piece, "Bad Rsponse, ExceptionCode:%d( %s )", code, ModbusExceptionName(code));
    text = piece;
    return false;
  }
  const std::vector<uint16_t> values = AnswerValues(functionCode, pdu, length, requested);
  // Only holding registers are shown signed: 0xFFFF reads -1 with code 3 and 65535 with code 4.
  const bool isSigned = functionCode == 3;
  const size_t count = values.size();
  switch (mode) {
  case kShow8BitHex:
    for (size_t i = 0; i < count; ++i) {
      if (i % 16 == 0) {
        std::snprintf(piece, sizeof piece, "[%04x]:", static_cast<unsigned>(first + base + static_cast<int32_t>(i)));
        if (!AppendWithin(text, piece, kReadAnswerCapacity))
          return true;
      }
      std::snprintf(piece, sizeof piece, " %02X", values[i] & 0xFF);
      if (!AppendWithin(text, piece, kReadAnswerCapacity))
        return true;
      // Ends a row after 16 values or after the last one, so 20 values make rows of 16 and 4.
      if (i % 16 == 15 || i + 1 == count)
        if (!AppendWithin(text, "\r\n", kReadAnswerCapacity))
          return true;
    }
    break;
  case kShowColumns:
    if (count == 0)
      break;
    for (size_t i = 0; i < count; ++i) {
      std::snprintf(piece, sizeof piece, " %5d,", isSigned ? static_cast<int16_t>(values[i]) : values[i]);
      if (!AppendWithin(text, piece, kReadAnswerCapacity))
        return true;
    }
    AppendWithin(text, "\r\n", kReadAnswerCapacity);
    break;
  default:
    for (size_t i = 0; i < count; ++i) {
      const int shown = isSigned ? static_cast<int16_t>(values[i]) : values[i];
      std::snprintf(piece, sizeof piece, "[%d] = %04d  0x%04X\r\n", first + static_cast<int32_t>(i), shown,
                    values[i]);
      if (!AppendWithin(text, piece, kReadAnswerCapacity))
        return true;
    }
    break;
  }
  return true;
}

int32_t BuildWriteRequest(uint8_t out[kPageRequestSize], const WriteRegSettings &s, int32_t base) {
  // This check also bounds the writes below, as it limits the count before any byte is stored. The
  // result is the request's length, 0 when refused.
  if (!WriteRefusal(s, base).empty())
    return 0;
  const int32_t address = s.reg - base;
  if (WriteFunctionCode(s.function) == 5) {
    out[1] = static_cast<uint8_t>(address >> 8);
    out[2] = static_cast<uint8_t>(address);
    if (s.count < 2) {
      out[0] = 5;
      // Modbus writes a single coil as FF00 for on and 0000 for off.
      out[3] = s.value ? 0xFF : 0x00;
      out[4] = 0x00;
      return 5;
    }
    const int32_t bytes = (s.count + 7) / 8;
    out[0] = 15;
    out[3] = static_cast<uint8_t>(s.count >> 8);
    out[4] = static_cast<uint8_t>(s.count);
    out[5] = static_cast<uint8_t>(bytes);
    // The bits are ORed in, so the bytes must start at zero, which also leaves the padding clear.
    // Ten coils switched on become FF 03, a request of 8 bytes.
    std::memset(out + 6, 0, static_cast<size_t>(bytes));
    if (s.value)
      for (int32_t i = 0; i < s.count; ++i)
        out[6 + i / 8] |= static_cast<uint8_t>(1 << (i % 8));
    return 6 + bytes;
  }
  if (s.count < 2) {
    out[0] = 6;
    out[1] = static_cast<uint8_t>(address >> 8);
    out[2] = static_cast<uint8_t>(address);
    out[3] = static_cast<uint8_t>(s.value >> 8);
    out[4] = static_cast<uint8_t>(s.value);
    return 5;
  }
  const int32_t width = s.width == 1 ? 1 : 2;
  out[0] = 16;
  out[1] = static_cast<uint8_t>(address >> 8);
  out[2] = static_cast<uint8_t>(address);
  out[3] = static_cast<uint8_t>(s.count >> 8);
  out[4] = static_cast<uint8_t>(s.count);
  out[5] = static_cast<uint8_t>(s.count * width);
  int32_t at = 6;
  for (int32_t i = 0; i < s.count; ++i) {
    // Value 7 with a count of 3 and width 2 goes out as 00 07 00 08 00 09.
    const int32_t value = s.value + i;
    if (width == 2)
      out[at++] = static_cast<uint8_t>(value >> 8);
    out[at++] = static_cast<uint8_t>(value);
  }
  return at;
}

std::string SingleWriteAnswerText(const uint8_t *pdu, int32_t length, int32_t base) {
  char text[96];
  // A good answer echoes the address and value in 5 bytes; anything shorter is shown as an
  // exception.
  if (!pdu || length <= 4)
    std::snprintf(text, sizeof text, "Bad Rsponse: ExceptionCode:%d", pdu && length >= 2 ? pdu[1] : 0);
  else if (pdu[0] == 5 && (PduWord(pdu + 3) == 0xFF00 || PduWord(pdu + 3) == 0))
    std::snprintf(text, sizeof text, "[%d] = %d  0x%04X\r\n", PduWord(pdu + 1) + base, PduWord(pdu + 3) ? 1 : 0,
                  PduWord(pdu + 3));
  else
    std::snprintf(text, sizeof text, "[%d] = %d  0x%04X\r\n", PduWord(pdu + 1) + base,
                  static_cast<int16_t>(PduWord(pdu + 3)), PduWord(pdu + 3));
  return text;
}

std::string MultipleWriteAnswerText(const uint8_t *pdu, int32_t length, int32_t count, int32_t width) {
  char text[96];
  if (!pdu || length <= 4)
    std::snprintf(text, sizeof text, "Bad Rsponse: ExceptionCode:%d", pdu && length >= 2 ? pdu[1] : 0);
  else if (pdu[0] == 15 && PduWord(pdu + 3) == count)
    std::snprintf(text, sizeof text, "%d coils written.\r\n", count);
  else if (pdu[0] == 15)
    std::snprintf(text, sizeof text, "Bad Rsponse: Wrong number of coils:%d", PduWord(pdu + 3));
  else if (PduWord(pdu + 3) == count)
    std::snprintf(text, sizeof text, "%d registers % d bytes written.\r\n", count, count * width);
  else
    std::snprintf(text, sizeof text, "Bad Rsponse: Wrong number of registers:%d", PduWord(pdu + 3));
  std::string result = text;
  if (result.size() > kWriteAnswerCapacity)
    result.resize(kWriteAnswerCapacity);
  return result;
}

int32_t BuildGeneralRequest(uint8_t out[1 + kGeneralDataBytes], int32_t functionCode, const char *dataText) {
  out[0] = static_cast<uint8_t>(functionCode);
  const char *data = dataText ? dataText : "";
  // Some functions take no data, so the code alone is a complete request.
  if (!*data)
    return 1;
  return 1 + HexToBytes(out + 1, kGeneralDataBytes, data, 0);
}

std::string HexBytesText(const uint8_t *bytes, int32_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  if (!bytes || count <= 0)
    return text;
  text.reserve(static_cast<size_t>(count) * 2);
  for (int32_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

void ServerLogText::Append(const char *line) {
  std::string added = line ? line : "";
  // A line longer than the whole log keeps its end.
  if (added.size() > kLimit)
    added.erase(0, added.size() - kLimit);
  std::lock_guard<std::mutex> guard(lock_);
  // Drops old text from the front, as much as the new line needs, which may cut an old line in
  // two. The line end added below is not counted, so the text can stand 2 characters above kLimit;
  // an empty line must then still remove at least 1 each time round, or the loop would not end.
  while (!text_.empty() && added.size() + text_.size() > kLimit)
    text_.erase(0, std::min(std::max<size_t>(added.size(), 1), text_.size()));
  text_ += added;
  text_ += "\r\n";
}

std::string ServerLogText::Text() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The copy is made under the lock, so the caller can use it while other threads append.
  return text_;
}

void ServerLogText::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  text_.clear();
}
