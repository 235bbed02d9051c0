// The writer and reader of the non-volatile values blob.
#include "runtime/NonVolatile.h"

#include "base/FileTime.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kNonVolatileStreamCapacity = 4096;

// Zeroing first supplies the final NUL, because strncpy copies at most 63 characters and adds none
// to a longer text. A null text leaves 64 zero bytes.
void CopyNonVolatileText(char (&field)[kNonVolatileTextSize], const char *text) {
  std::memset(field, 0, sizeof field);
  if (text)
    std::strncpy(field, text, kNonVolatileTextSize - 1);
}

// Collects the pairs in memory; ToBlob writes header text, count and records in the order the
// reader takes them. It changes neither header nor records, so it can be called again after more
// calls of Add.
class NonVolatileWriterImpl final : public NonVolatileWriter {
public:
  NonVolatileWriterImpl() { StampNow(); }

  void StampNow() override { CopyNonVolatileText(header_, DateTimeText(3)); }

  // A name added twice gives two records, in the order of the calls; nothing is merged.
  int32_t Add(const char *blockName, float value) override {
    NonVolatileRecord record{};
    CopyNonVolatileText(record.name, blockName);
    record.value = value;
    records_.push_back(record);
    return static_cast<int32_t>(records_.size());
  }

  uint8_t *ToBlob(int32_t &size) override {
    std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(kNonVolatileStreamCapacity));
    {
      // The block ends the writer before the stream's size and bytes are taken, so what its
      // destructor does to the stream is in the blob.
      pStreamWriter writer(stream.get(), kNonVolatileRecordType, kNonVolatileRecordVersion);
      writer.Write(header_, kNonVolatileTextSize);
      writer.PutInt32(static_cast<int32_t>(records_.size()));
      for (const NonVolatileRecord &record : records_) {
        writer.Write(record.name, kNonVolatileTextSize);
        writer.PutFloat(record.value);
      }
    }
    size = static_cast<int32_t>(stream->StreamSize());
    // The stream is freed on return, so the caller gets a copy.
    auto *bytes = new uint8_t[static_cast<size_t>(size)];
    std::memcpy(bytes, stream->Data(), static_cast<size_t>(size));
    return bytes;
  }

private:
  char header_[kNonVolatileTextSize] = {};
  std::vector<NonVolatileRecord> records_;
};

// Parses the whole blob in the constructor and keeps its own copies, so the bytes may be freed
// afterwards. A refused blob shows as count 0, not as an error.
class NonVolatileReaderImpl final : public NonVolatileReader {
public:
  NonVolatileReaderImpl(const uint8_t *bytes, int32_t size) {
    if (!bytes || size <= 0)
      return;
    pStreamReader reader(bytes, size);
    if (reader.IsEmpty() || reader.Type() != kNonVolatileRecordType)
      return;
    // Read into a local, so that a blob refused by the count check leaves header_ empty.
    char header[kNonVolatileTextSize];
    int32_t count = 0;
    if (!reader.Read(header, kNonVolatileTextSize) || !reader.GetInt32(&count))
      return;
    constexpr int32_t kRecordSize = static_cast<int32_t>(sizeof(NonVolatileRecord));
    // Dividing avoids the overflow that count times 68 could have. With 140 bytes left, 140 / 68
    // is 2, so a count of 3 is refused before anything is allocated.
    if (count < 0 || count > reader.Remaining() / kRecordSize)
      return;
    header[kNonVolatileTextSize - 1] = 0;
    std::memcpy(header_, header, sizeof header_);
    records_.resize(static_cast<size_t>(count));
    for (NonVolatileRecord &record : records_) {
      uint8_t raw[kRecordSize] = {};
      if (!reader.Read(raw, kRecordSize))
        break; // the count check above keeps this from happening
      std::memcpy(record.name, raw, kNonVolatileTextSize);
      // The stored name may fill all 64 bytes without a NUL; this keeps it usable as a C string.
      record.name[kNonVolatileTextSize - 1] = 0;
      std::memcpy(&record.value, raw + kNonVolatileTextSize, sizeof record.value);
    }
  }

  const char *GetName() override { return header_; }
  int32_t GetCount() override { return static_cast<int32_t>(records_.size()); }
  // The pointer stays valid as long as the reader, since records_ does not change after the
  // constructor.
  const NonVolatileRecord *GetRecord(int32_t i) override {
    return i >= 0 && i < GetCount() ? &records_[static_cast<size_t>(i)] : nullptr;
  }
  float GetValue(int32_t i) override {
    const NonVolatileRecord *record = GetRecord(i);
    return record ? record->value : 0.0f;
  }

private:
  char header_[kNonVolatileTextSize] = {};
  std::vector<NonVolatileRecord> records_;
};

} // namespace

NonVolatileWriter *CreateNonVolatileWriter() { return new NonVolatileWriterImpl; }

NonVolatileReader *CreateNonVolatileReader(const uint8_t *bytes, int32_t size) {
  return new NonVolatileReaderImpl(bytes, size);
}
