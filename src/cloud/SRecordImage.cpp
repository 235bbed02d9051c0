// The S-record loader.
#include "cloud/SRecordImage.h"

#include "base/NumberText.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {


/// Reads the record text from one position on, a hex pair at a time.
class SRecordCursor {
public:
  SRecordCursor(const char *text, size_t size, size_t at) : text_(text), size_(size), at_(at) {}
  /// The next pair as a byte; false at the end of the text or on a
  /// character that is no hex digit.
  bool Byte(uint8_t &out) {
    if (size_ - at_ < 2)
      return false;
    const int high = HexDigitOrNone(text_[at_]);
    const int low = HexDigitOrNone(text_[at_ + 1]);
    if (high < 0 || low < 0)
      return false;
    out = static_cast<uint8_t>(high << 4 | low);
    at_ += 2;
    sum_ = static_cast<uint8_t>(sum_ + out);
    return true;
  }
  size_t At() const { return at_; }
  /// The sum of every byte read, the checksum included, is 0xFF in a good
  /// record.
  bool SumIsGood() const { return sum_ == 0xFF; }

private:
  const char *text_;
  size_t size_;
  size_t at_;
  uint8_t sum_ = 0;
};

} // namespace

namespace {

bool DecodeSRecords(const char *text, size_t size, SRecordImage &image) {
  size_t at = 0;
  if (size >= 2 && text[0] == 'S' && text[1] == '0') {
    while (at < size && text[at] != '\r' && text[at] != '\n')
      ++at;
  }
  bool started = false;
  uint64_t expected = 0;
  while (at + 1 < size) {
    if (text[at] != 'S' || text[at + 1] < '1' || text[at + 1] > '8') {
      ++at;
      continue;
    }
    const int type = text[at + 1] - '0';
    at += 2;
    if (type == 5 || type == 6)
      continue;
    SRecordCursor cursor(text, size, at);
    uint8_t count = 0;
    if (!cursor.Byte(count))
      return false;
    const int addressBytes = type <= 4 ? type + 1 : (type == 7 ? 4 : 3);
    if (count < addressBytes + 1)
      return false;
    uint64_t address = 0;
    for (int i = 0; i < addressBytes; ++i) {
      uint8_t b = 0;
      if (!cursor.Byte(b))
        return false;
      address = address << 8 | b;
    }
    const int dataBytes = count - 1 - addressBytes;
    uint8_t data[255];
    for (int i = 0; i < dataBytes; ++i)
      if (!cursor.Byte(data[i]))
        return false;
    const size_t dataEnd = cursor.At();
    uint8_t checksum = 0;
    if (!cursor.Byte(checksum) || !cursor.SumIsGood())
      return false;
    at = cursor.At();
    if (type >= 7)
      continue;
    if (!started) {
      started = true;
      image.startAddress = static_cast<uint32_t>(address);
      expected = address;
    }
    if (address < expected)
      return false;
    const uint64_t gap = address - expected;
    // The image may not outgrow the text read so far.
    if (image.bytes.size() + gap + static_cast<uint64_t>(dataBytes) > dataEnd)
      return false;
    image.bytes.insert(image.bytes.end(), static_cast<size_t>(gap), 0);
    image.bytes.insert(image.bytes.end(), data, data + dataBytes);
    expected = address + static_cast<uint64_t>(dataBytes);
  }
  if (!started)
    return false;
  image.bytes.resize((image.bytes.size() + 3) & ~static_cast<size_t>(3), 0);
  return true;
}

} // namespace

bool LoadSRecordText(const char *text, size_t size, SRecordImage &image) {
  image = SRecordImage{};
  if (!text || DecodeSRecords(text, size, image))
    return text != nullptr;
  image = SRecordImage{};
  return false;
}

bool LoadSRecordImage(const char *fileName, SRecordImage &image) {
  image = SRecordImage{};
  if (!fileName)
    return false;
  std::ifstream file(fileName, std::ios::binary);
  if (!file)
    return false;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad())
    return false;
  return LoadSRecordText(text.data(), text.size(), image);
}
