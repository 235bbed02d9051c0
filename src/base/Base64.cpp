/*
 * Turns bytes into Base64 text and back, moving three bytes at a time through a 24-bit group that
 * is read as four six-bit digits. The length functions give the sizes that both directions rely
 * on. Decoding checks the whole text and the buffer size before it writes, so a refused text
 * leaves the buffer as it was.
 */
#include "base/Base64.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Also gives -1 for '=', which is how the decoder finds padding in the wrong place.
int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

} // namespace

int64_t Base64EncodedLength(int64_t count) { return count <= 0 ? 0 : 4 * ((count + 2) / 3); }

int64_t Base64DecodedLength(const char *text) {
  if (!text)
    return 0;
  const size_t length = std::strlen(text);
  // "QQ==" gives 3 - 2 = 1. A text of '=' alone would fall below 0, hence the limit at the return.
  int64_t n = static_cast<int64_t>(length / 4) * 3;
  for (size_t i = length; i > 0 && text[i - 1] == '='; --i)
    --n;
  return n < 0 ? 0 : n;
}

bool IsBase64Char(char c) { return c == '=' || DigitValue(c) >= 0; }

std::unique_ptr<char[]> Base64Encode(const void *bytes, size_t count) {
  if (!bytes || count == 0)
    return nullptr;
  const auto *in = static_cast<const uint8_t *>(bytes);
  std::unique_ptr<char[]> out(new char[static_cast<size_t>(Base64EncodedLength(static_cast<int64_t>(count))) + 1]);
  size_t o = 0;
  for (size_t i = 0; i < count; i += 3) {
    const uint32_t b0 = in[i];
    // Missing bytes count as 0 and their digits become '='. The single byte 0x41 gives the group
    // 0x410000, digits 16 and 16, and so "QQ==".
    const uint32_t b1 = i + 1 < count ? in[i + 1] : 0;
    const uint32_t b2 = i + 2 < count ? in[i + 2] : 0;
    const uint32_t group = b0 << 16 | b1 << 8 | b2;
    out[o++] = kAlphabet[(group >> 18) & 63];
    out[o++] = kAlphabet[(group >> 12) & 63];
    out[o++] = i + 1 < count ? kAlphabet[(group >> 6) & 63] : '=';
    out[o++] = i + 2 < count ? kAlphabet[group & 63] : '=';
  }
  out[o] = 0;
  return out;
}

bool Base64Decode(const char *text, void *buffer, size_t bufferSize) {
  if (!text || !buffer)
    return false;
  const size_t length = std::strlen(text);
  if (length % 4 != 0)
    return false;
  if (length == 0)
    return true;
  size_t padding = 0;
  // The length is at least 4 here, so looking two characters back stays inside the text.
  if (text[length - 1] == '=')
    padding = text[length - 2] == '=' ? 2 : 1;
  for (size_t i = 0; i < length - padding; ++i)
    if (DigitValue(text[i]) < 0)
      return false;
  if (static_cast<int64_t>(bufferSize) < Base64DecodedLength(text))
    return false;
  auto *out = static_cast<uint8_t *>(buffer);
  size_t o = 0;
  for (size_t i = 0; i < length; i += 4) {
    const bool last = i + 4 == length;
    // A padded place must count as 0: the -1 that DigitValue gives for '=' would set every bit of
    // the group.
    const int d2 = last && padding == 2 ? 0 : DigitValue(text[i + 2]);
    const int d3 = last && padding >= 1 ? 0 : DigitValue(text[i + 3]);
    const uint32_t group = static_cast<uint32_t>(DigitValue(text[i])) << 18 |
                           static_cast<uint32_t>(DigitValue(text[i + 1])) << 12 | static_cast<uint32_t>(d2) << 6 |
                           static_cast<uint32_t>(d3);
    out[o++] = static_cast<uint8_t>(group >> 16);
    if (!(last && padding == 2))
      out[o++] = static_cast<uint8_t>(group >> 8);
    if (!(last && padding >= 1))
      out[o++] = static_cast<uint8_t>(group);
  }
  return true;
}
