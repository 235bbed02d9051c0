// Reads arbitrary bytes as the upload status reply of a remote controller.
#include "cloud/PollProgramUpload.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  UploadStatusReply reply;
  const bool ok = ReadUploadStatusReply(data, static_cast<int32_t>(size > 1000000 ? 1000000 : size), &reply);
  if (ok != (size >= 266))
    std::abort();
  if (ok && std::strlen(reply.text) >= sizeof reply.text)
    std::abort();
  return 0;
}
