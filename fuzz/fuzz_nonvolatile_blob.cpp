// Reads arbitrary bytes as a non-volatile values blob and reads every record
// out; a blob that reads is written again and must read back the same. The
// same bytes go to the identification client's receive handling as a
// datagram, whose stored address text must stay terminated.
#include "cloud/UdpIDclient.h"
#include "runtime/NonVolatile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto length = static_cast<int32_t>(size > 1 << 20 ? 1 << 20 : size);
  std::unique_ptr<NonVolatileReader> reader(CreateNonVolatileReader(data, length));
  if (std::strlen(reader->GetName()) >= kNonVolatileTextSize)
    std::abort();
  std::unique_ptr<NonVolatileWriter> writer(CreateNonVolatileWriter());
  for (int32_t i = 0; i < reader->GetCount(); ++i) {
    const NonVolatileRecord *record = reader->GetRecord(i);
    if (!record || std::strlen(record->name) >= kNonVolatileTextSize)
      std::abort();
    writer->Add(record->name, reader->GetValue(i));
  }
  if (reader->GetRecord(reader->GetCount()) || reader->GetValue(-1) != 0.0f)
    std::abort();
  int32_t written = 0;
  std::unique_ptr<uint8_t[]> blob(writer->ToBlob(written));
  std::unique_ptr<NonVolatileReader> again(CreateNonVolatileReader(blob.get(), written));
  if (again->GetCount() != reader->GetCount())
    std::abort();
  for (int32_t i = 0; i < again->GetCount(); ++i)
    if (std::strcmp(again->GetRecord(i)->name, reader->GetRecord(i)->name) != 0 ||
        std::memcmp(&again->GetRecord(i)->value, &reader->GetRecord(i)->value, sizeof(float)) != 0)
      std::abort();

  UdpIDclientImpl client("127.0.0.1", 1, nullptr); // no socket: receive handling only
  client.OnReceive(data, length, "127.0.0.1", 8153);
  if (std::strlen(client.LastAddress()) > 31)
    std::abort();
  return 0;
}
