// Feeds arbitrary answer PDUs to the Modbus test tool's answer texts: the
// Read Registers text in each display mode and function code, and the
// single and multiple Write Register texts. The input is a control byte
// (bits 0-1 the mode, 2-3 the function index, 4 the base), a count byte,
// then the PDU. Every text must stay within its capacity.
#include "brennic/RegisterText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  const int32_t mode = data[0] & 3;
  const int32_t functionCode = ReadFunctionCode(data[0] >> 2 & 3);
  const int32_t base = data[0] >> 4 & 1;
  const int32_t count = data[1];
  const uint8_t *pdu = data + 2;
  const auto length = static_cast<int32_t>(size - 2);

  std::string text;
  // Many answers in a row reach the text's capacity.
  for (int i = 0; i < 64; ++i)
    if (!AppendReadAnswer(text, mode, functionCode, pdu, length, i * count, count, base))
      break;
  if (text.size() > kReadAnswerCapacity)
    std::abort();
  if (SingleWriteAnswerText(pdu, length, base).size() > 96 ||
      MultipleWriteAnswerText(pdu, length, count, 1 + (data[0] >> 5 & 1)).size() > kWriteAnswerCapacity)
    std::abort();
  return 0;
}
