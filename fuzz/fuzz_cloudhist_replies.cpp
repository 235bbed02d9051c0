// Feeds arbitrary reply bodies to the cloud-history client's reply readers:
// the first byte picks the reader (every query's), the rest is the reply
// record. Whatever the bytes, a reader returns; what it made holds only
// what the bytes held.
#include "accountcore/CloudHistClient.h"
#include "base/pStreamRecord.h"

#include "FuzzChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void Read(uint8_t which, const uint8_t *data, size_t size) {
  pStreamReader reply = TopLevelRecord(data, static_cast<int64_t>(size));
  switch (which % 9) {
  case 0: {
    NameList *names = nullptr;
    if (ReadCloudHistNamesReply(reply, &names)) {
      std::unique_ptr<NameList> held(names);
      for (int32_t i = 0; i < held->Count(); ++i)
        if (std::strlen(held->Name(i)) > size)
          std::abort();
    }
    break;
  }
  case 1: {
    HistDeviceCordList *list = nullptr;
    if (ReadCloudHistDevicesReply(reply, &list)) {
      std::unique_ptr<HistDeviceCordList> held(list);
      for (int32_t i = 0; i < held->Count(); ++i) {
        const HistDeviceCord *cord = held->Cord(i);
        RequireEnded(cord->controller, sizeof cord->controller);
        RequireEnded(cord->comm, sizeof cord->comm);
        RequireEnded(cord->device, sizeof cord->device);
      }
    }
    break;
  }
  case 2: {
    HistUsageEntry entry;
    ReadCloudHistInfoReply(reply, &entry);
    break;
  }
  case 3: {
    HistUsage *usage = nullptr;
    if (ReadCloudHistUsageReply(reply, &usage)) {
      std::unique_ptr<HistUsage> held(usage);
      // Walk a bounded stretch of the days it claims.
      const int64_t days = held->DayCount();
      for (int64_t i = 0; i < days && i < 1000; ++i)
        held->UsageOfDay(held->DayAt(i));
    }
    break;
  }
  case 4: {
    float cost = 0;
    ReadCloudHistCostReply(reply, &cost);
    break;
  }
  case 5: {
    float cost = 0;
    ReadCloudHistFloatReply(reply, &cost);
    break;
  }
  case 6: {
    HistTimeInterval interval;
    ReadCloudHistIntervalReply(reply, &interval);
    break;
  }
  case 7: {
    uint8_t flag = 0;
    ReadCloudHistFlagReply(reply, &flag);
    break;
  }
  default: {
    Blob *history = nullptr;
    if (ReadCloudHistDataReply(reply, &history)) {
      std::unique_ptr<Blob> held(history);
      if (held->Size() < 0 || static_cast<size_t>(held->Size()) > size)
        std::abort();
    }
    break;
  }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  Read(data[0], data + 1, size - 1);
  return 0;
}
