/*
 * Turns integers into text in a fixed-size buffer and tells non-digital blocks apart.
 */
#include "compiler/DefUtils.h"

#include "blocks/FncBlkDef.h"

#include <cerrno>

int IntToText(int32_t value, char *buffer, int radix) {
  if (!buffer)
    return EINVAL;
  buffer[0] = 0;
  if (radix < 2 || radix > 36)
    return EINVAL;
  const bool negative = radix == 10 && value < 0;
  // Negating as unsigned keeps INT32_MIN defined: its magnitude 2147483648 does not fit int32_t.
  uint32_t u = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char digits[40];
  int n = 0;
  do {
    const uint32_t d = u % static_cast<uint32_t>(radix);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    u /= static_cast<uint32_t>(radix);
  } while (u != 0);
  if (negative)
    digits[n++] = '-';
  // The extra 1 is the terminator: -1 in radix 2 needs 33 bytes.
  if (n + 1 > kIntTextSize)
    return ERANGE;
  for (int i = 0; i < n; ++i)
    buffer[i] = digits[n - 1 - i];
  buffer[n] = 0;
  return 0;
}

bool IsNonDigitalBlock(const FncBlkDef &block) { return !block.IsDigital(); }
