// Runs the e-mail block's value replacement over arbitrary input: fields
// separated by newlines, the first the message, then per block its name,
// value text and units text. Whatever the texts, the replacement ends, the
// result keeps at most 255 characters more than the message, and a message
// without "%" comes back unchanged.
#include "simulator/SimClockBlks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      fields.emplace_back();
    else
      fields.back().push_back(static_cast<char>(data[i]));
  }
  const std::string &message = fields[0];
  std::vector<EmailTokenValue> blocks;
  for (size_t i = 1; i < fields.size(); i += 3) {
    EmailTokenValue block;
    block.name = fields[i];
    block.value = i + 1 < fields.size() ? fields[i + 1] : std::string();
    block.units = i + 2 < fields.size() ? fields[i + 2] : std::string();
    blocks.push_back(block);
  }
  const std::string out = EmailReplaceTokens(message, blocks);
  if (out.size() > message.size() + 255)
    std::abort();
  if (message.find('%') == std::string::npos && out != message)
    std::abort();
  return 0;
}
