// Reads arbitrary bytes as the network-controller configuration record 3006
// (top level, as the "config" file holds it, and nested, as a reply holds
// it), as record 3007 and as the cloud's 21102 reply. Every name read must
// end within its field, and a configuration read must write and read back
// unchanged.
#include "FuzzChecks.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/NcConfigRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20))
    return 0;
  const auto n = static_cast<int32_t>(size);

  DiVerereConfig config;
  {
    pStreamReader record(data, n);
    ReadDiVerereConfigRecord(record, config);
  }
  {
    pStreamReader parent(data, n);
    config.Read(parent);
  }
  for (const DiVerereEntry &entry : config.entry)
    RequireEnded(entry.name, sizeof entry.name);
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter w(stream.get(), 1, 1);
    config.Write(w);
  }
  DiVerereConfig back;
  pStreamReader again(stream->Data(), static_cast<int32_t>(stream->Size()));
  back.Read(again);
  for (int i = 0; i < kDiVerereEntryCount; ++i)
    if (back.entry[i].used != config.entry[i].used || std::strcmp(back.entry[i].name, config.entry[i].name) != 0)
      std::abort();
  if (back.value != config.value || back.clock.mode != config.clock.mode)
    std::abort();

  NcIpSettings ip;
  {
    pStreamReader parent(data, n);
    ip.Read(parent);
  }
  for (const char *text : ip.address)
    RequireEnded(text, kNcIpTextSize);

  CloudControllerInfo info;
  {
    pStreamReader parent(data, n);
    ReadCloudInfoRecord(parent, &info);
  }
  {
    pStreamReader reply(data, n);
    ReadCloudControllerInfoReply(reply, &info);
  }
  RequireEnded(info.name, sizeof info.name);
  RequireEnded(info.fourthName, sizeof info.fourthName);
  RequireEnded(info.textO, sizeof info.textO);
  return 0;
}
