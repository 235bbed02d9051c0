// Feeds GetDef a sequence of arbitrary chunk replies: byte 0 gives how many,
// then each reply is a 2-byte length and that many bytes of reply body.
#include "cloud/ControllerRTRemote.h"
#include "cloud/RemoteRTFixtures_test.h"
#include "project/ControllerDef.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  remotert::FakeLinkRemote rt;
  size_t at = 1;
  for (int k = 0; k < data[0] % 16 && at + 2 <= size; ++k) {
    size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    if (length > size - at)
      length = size - at;
    const uint8_t *body = data + at;
    at += length;
    rt.log->Script(remotert::ScriptedReply{
        kNcGetDef, remotert::ReplyRecord(kNcGetDef, 112, [&](pStreamW &w) {
          w.Write(body, static_cast<int32_t>(length));
        })});
  }
  RefHolder<ControllerDef> out;
  const StatusResult status = rt.ReadDef(&out);
  if (status.IsOK() != static_cast<bool>(out))
    std::abort();
  return 0;
}
