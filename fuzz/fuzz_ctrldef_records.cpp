// Feeds arbitrary bytes to the readers of the controller-definitions
// messages: the 1003 status record the client reads from the server, and
// the 1001 and 1002 requests. A reader that fails says why and leaves its
// output alone; one that succeeds read a record of its own type.
#include "cloud/voCtrlDefSrvClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void CtrlDefCheck(bool holds) {
  if (!holds)
    std::abort();
}

uint32_t TypeOf(const uint8_t *data, size_t size) {
  uint32_t type = 0;
  if (size >= 4)
    std::memcpy(&type, data, 4);
  return type;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto n = static_cast<int32_t>(size);
  const uint32_t type = TypeOf(data, size);

  CtrlDefStatus status{0x1111, 0x2222};
  const char *error = nullptr;
  if (ReadDefStatusRecord(data, n, &status, &error)) {
    CtrlDefCheck(type == kCtrlDefGetDefStatus && size >= 12 + 16);
  } else {
    CtrlDefCheck(error && *error);
    CtrlDefCheck(status.status == 0x1111 && status.stamp == 0x2222);
  }

  CtrlDefSetRequest set;
  set.key = "untouched";
  error = nullptr;
  if (ReadSetDefRequest(data, n, &set, &error))
    CtrlDefCheck(type == kCtrlDefSetDef && set.key.size() < static_cast<size_t>(kCtrlDefKeySize));
  else
    CtrlDefCheck(error && *error && set.key == "untouched");

  std::string key = "untouched";
  error = nullptr;
  if (ReadGetDefRequest(data, n, &key, &error))
    CtrlDefCheck(type == kCtrlDefGetDef);
  else
    CtrlDefCheck(error && *error && key == "untouched");
  return 0;
}
