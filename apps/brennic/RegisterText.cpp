#include "brennic/RegisterText.h"

#include "base/ModbusValues.h"
#include "base/NumberText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

uint16_t PduWord(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

/// Appends piece when the text stays within its capacity; false once full.
bool AppendWithin(std::string &text, const char *piece, size_t capacity) {
  const size_t n = std::strlen(piece);
  if (text.size() + n > capacity)
    return false;
  text.append(piece, n);
  return true;
}

/// The values of a read answer: registers as 16-bit numbers, coils and
/// discrete inputs one bit each, lowest first.
std::vector<uint16_t> AnswerValues(int32_t functionCode, const uint8_t *pdu, int32_t length, int32_t requested) {
  std::vector<uint16_t> values;
  const int32_t held = std::min<int32_t>(pdu[1], length - 2);
  if (functionCode == 1 || functionCode == 2) {
    const int32_t bits = std::min(held * 8, std::max(requested, 0));
    for (int32_t i = 0; i < bits; ++i)
      values.push_back(static_cast<uint16_t>(pdu[2 + i / 8] >> (i % 8) & 1));
  } else {
    for (int32_t i = 0; i + 1 < held; i += 2)
      values.push_back(PduWord(pdu + 2 + i));
  }
  return values;
}

} // namespace

int32_t ReadFunctionCode(int32_t index) { return index >= 0 && index <= 3 ? index + 1 : 3; }

int32_t WriteFunctionCode(int32_t index) { return index == 0 ? 5 : 6; }

void BuildReadRequest(uint8_t out[5], int32_t functionCode, int32_t address, int32_t count) {
  out[0] = static_cast<uint8_t>(functionCode);
  out[1] = static_cast<uint8_t>(address >> 8);
  out[2] = static_cast<uint8_t>(address);
  out[3] = static_cast<uint8_t>(count >> 8);
  out[4] = static_cast<uint8_t>(count);
}

bool AppendReadAnswer(std::string &text, int32_t mode, int32_t functionCode, const uint8_t *pdu, int32_t length,
                      int32_t first, int32_t requested, int32_t base) {
  char piece[96];
  // A coil or input answer of one data byte is 3 bytes long: not an exception.
  const bool oneByteOfBits = (functionCode == 1 || functionCode == 2) && pdu && length == 3 && pdu[0] == functionCode;
  if (!pdu || (length <= 3 && !oneByteOfBits)) {
    const int code = pdu && length >= 2 ? pdu[1] : 0;
    std::snprintf(piece, sizeof piece, "Bad Rsponse, ExceptionCode:%d( %s )", code, ModbusExceptionName(code));
    text = piece;
    return false;
  }
  const std::vector<uint16_t> values = AnswerValues(functionCode, pdu, length, requested);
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
  const int32_t address = s.reg - base;
  if (s.count < 2) {
    out[0] = 6;
    out[1] = static_cast<uint8_t>(address >> 8);
    out[2] = static_cast<uint8_t>(address);
    out[3] = static_cast<uint8_t>(s.value >> 8);
    out[4] = static_cast<uint8_t>(s.value);
    return 5;
  }
  const int32_t width = s.width == 1 ? 1 : 2;
  if (s.count > (kPageRequestSize - 6) / width)
    return 0;
  out[0] = 16;
  out[1] = static_cast<uint8_t>(address >> 8);
  out[2] = static_cast<uint8_t>(address);
  out[3] = static_cast<uint8_t>(s.count >> 8);
  out[4] = static_cast<uint8_t>(s.count);
  out[5] = static_cast<uint8_t>(s.count * width);
  int32_t at = 6;
  for (int32_t i = 0; i < s.count; ++i) {
    const int32_t value = s.value + i;
    if (width == 2)
      out[at++] = static_cast<uint8_t>(value >> 8);
    out[at++] = static_cast<uint8_t>(value);
  }
  return at;
}

std::string SingleWriteAnswerText(const uint8_t *pdu, int32_t length, int32_t base) {
  char text[96];
  if (!pdu || length <= 4)
    std::snprintf(text, sizeof text, "Bad Rsponse: ExceptionCode:%d", pdu && length >= 2 ? pdu[1] : 0);
  else
    std::snprintf(text, sizeof text, "[%d] = %d  0x%04X\r\n", PduWord(pdu + 1) + base,
                  static_cast<int16_t>(PduWord(pdu + 3)), PduWord(pdu + 3));
  return text;
}

std::string MultipleWriteAnswerText(const uint8_t *pdu, int32_t length, int32_t count, int32_t width) {
  char text[96];
  if (!pdu || length <= 4)
    std::snprintf(text, sizeof text, "Bad Rsponse: ExceptionCode:%d", pdu && length >= 2 ? pdu[1] : 0);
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
  while (!text_.empty() && added.size() + text_.size() > kLimit)
    text_.erase(0, std::min(std::max<size_t>(added.size(), 1), text_.size()));
  text_ += added;
  text_ += "\r\n";
}

std::string ServerLogText::Text() const {
  std::lock_guard<std::mutex> guard(lock_);
  return text_;
}

void ServerLogText::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  text_.clear();
}
