/*
 * Builds request PDUs by appending: the adders get room at the end from Reserve, write there and
 * then advance length_. The bytes lie in the inline buffer until a PDU passes 508, then in the
 * vector; an empty vector is the mark of inline storage. Start and FromHex empty the vector, so
 * one object can be filled again.
 */
#include "runtime/ModbusPDU.h"

#include "base/NumberText.h"

#include <cstring>

// Leaves length_ to the caller. With 507 bytes inline, a word needs 509: the 507 move to the
// vector, which grows to 509. Use the pointer before the next call, as growing can move the bytes.
uint8_t *ModbusPDU::Reserve(int more) {
  int need = length_ + more;
  if (grown_.empty()) {
    if (need <= kInlineSize)
      return inline_ + length_;
    grown_.assign(inline_, inline_ + length_);
  }
  grown_.resize(static_cast<size_t>(need));
  return grown_.data() + length_;
}

ModbusPDU &ModbusPDU::Start(uint8_t function) {
  grown_.clear();
  length_ = 0;
  return AddByte(function);
}

ModbusPDU &ModbusPDU::StartCommand(uint8_t subCommand) { return Start(kDeviceCommand).AddByte(subCommand); }

ModbusPDU &ModbusPDU::AddByte(uint8_t value) {
  *Reserve(1) = value;
  ++length_;
  return *this;
}

ModbusPDU &ModbusPDU::AddWord(uint16_t value) {
  uint8_t *at = Reserve(2);
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
  length_ += 2;
  return *this;
}

ModbusPDU &ModbusPDU::AddBytes(const void *bytes, int count) {
  if (!bytes || count < 1)
    return *this;
  std::memcpy(Reserve(count), bytes, static_cast<size_t>(count));
  length_ += count;
  return *this;
}

ModbusPDU &ModbusPDU::AddElements(const void *elements, int count, int width) {
  if (!elements || count < 1)
    return *this;
  if (width == 1)
    return AddBytes(elements, count);
  if (width == 2) {
    const auto *words = static_cast<const uint16_t *>(elements);
    for (int i = 0; i < count; ++i)
      AddWord(words[i]);
  }
  return *this;
}

ModbusPDU &ModbusPDU::MakeRequest(uint8_t function, uint16_t a, uint16_t b) {
  return Start(function).AddWord(a).AddWord(b);
}

int ModbusPDU::FromHex(const char *text) {
  grown_.clear();
  length_ = text ? HexToBytes(inline_, kInlineSize, text, 0) : 0;
  return length_;
}
