// Reads arbitrary text as an Intel-hex file held in memory and arbitrary
// bytes as a hex image's stream record (5001). Every reader must answer
// within its image: at least one page, every page inside it, texts
// terminated. A reader written as a record and rebuilt from it must write
// the same record again.
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "runtime/HexFileReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<uint8_t> HexImageRecord(const HexFileReader &reader) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(HexFileReader::kRecordBodySize + kRecordHeaderSize));
  {
    pStreamWriter writer(stream.get(), 0, 0);
    reader.Write(writer);
  }
  return {stream->Data(), stream->Data() + stream->Size()};
}

void CheckHexReader(const HexFileReader &reader) {
  const char *error = nullptr;
  const bool valid = reader.IsValid(&error);
  if (!error || std::strlen(error) >= HexFileReader::kTextSize || (valid && *error))
    std::abort();
  if (std::strlen(reader.FileName()) >= HexFileReader::kTextSize)
    std::abort();
  const int32_t pages = reader.PageCount();
  if (pages < 1 || pages > HexFileReader::kImageSize / HexFileReader::kPageSize)
    std::abort();
  unsigned sum = 0;
  for (int32_t page = 0; page < pages; page += pages - 1 > 0 ? pages - 1 : 1) {
    const uint8_t *data = reader.PageData(page);
    if (!data || reader.PageSize(page) != HexFileReader::kPageSize)
      std::abort();
    for (int32_t i = 0; i < HexFileReader::kPageSize; ++i)
      sum += data[i];
  }
  (void)sum;

  const std::vector<uint8_t> record = HexImageRecord(reader);
  if (record.size() != size_t{kRecordHeaderSize} + HexFileReader::kRecordBodySize)
    std::abort();
  pStreamReader back(record.data(), static_cast<int32_t>(record.size()));
  std::unique_ptr<HexFileReader> rebuilt(CreateHexFileReaderFromStream(back));
  if (rebuilt->IsValid(nullptr) != valid || rebuilt->PageCount() != pages || HexImageRecord(*rebuilt) != record)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<HexFileReader> fromText(
      CreateHexFileReaderFromText(reinterpret_cast<const char *>(data), size, "fuzz.hex"));
  CheckHexReader(*fromText);
  const auto length = static_cast<int32_t>(size > (1 << 20) ? 1 << 20 : size);
  pStreamReader record(data, length);
  std::unique_ptr<HexFileReader> fromRecord(CreateHexFileReaderFromStream(record));
  CheckHexReader(*fromRecord);
  return 0;
}
