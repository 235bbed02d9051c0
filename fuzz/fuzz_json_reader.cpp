// Reads arbitrary JSON texts by arbitrary paths: the first line of the input
// is the path, the rest the text. Every getter runs with buffers of every
// size up to the input's choice, and the list getter with the largest count.
#include "base/JsonInterpreter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  size_t newline = input.find('\n');
  const std::string path = input.substr(0, newline);
  const std::string text = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  std::unique_ptr<JsonInterpreter> json(CreateJsonInterpreter(text.c_str()));
  const char *error = nullptr;
  bool b;
  int32_t i;
  float f;
  double d;
  json->GetBool(path.c_str(), b, &error);
  json->GetInteger(path.c_str(), i, &error);
  json->GetFloat(path.c_str(), f, &error);
  json->GetFloat(path.c_str(), d, &error);
  char buffer[64];
  const int32_t room = size > 0 ? static_cast<int32_t>(data[0] % sizeof buffer) : 0;
  if (json->GetString(path.c_str(), buffer, room, &error) && std::strlen(buffer) >= static_cast<size_t>(room))
    __builtin_trap(); // a string that did not fit was copied
  if (error && std::strlen(error) >= 1024)
    __builtin_trap();
  double number = 0;
  if (json->GetNumber(path.c_str(), number, &error) && !json->GetFloat(path.c_str(), d, &error))
    __builtin_trap(); // a number is a float too
  // A list read with the largest count a text may bring sizes nothing by it.
  std::vector<std::string> values;
  if (json->GetStrings(path.c_str(), INT32_MAX, room, values, &error) || values.size() > input.size())
    __builtin_trap(); // no text holds INT32_MAX strings
  return 0;
}
