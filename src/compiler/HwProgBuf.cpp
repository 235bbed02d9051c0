/*
 * Holds a private copy of a device program image and answers the header fields decoded from it.
 * Both factories hand accepted bytes to HwProgBufImpl, whose constructor reads the header once, so
 * the getters just return stored values; rejected input gives an empty buffer. Write and
 * CreateHwProgBufFromStream are the two directions of the record form, and the page functions
 * point into the image without copying.
 */
#include "compiler/HwProgBuf.h"

#include "base/pStreamRecord.h"

#include <cstring>
#include <memory>

namespace {

uint16_t GetU16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Little-endian: starting at the top byte, 0x10 to 0x17 in memory give 0x1716151413121110.
uint64_t GetU64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

class HwProgBufImpl final : public HwProgBuf {
public:
  HwProgBufImpl() = default;
  /// Takes over bytes (n of them) and reads the header.
  HwProgBufImpl(std::unique_ptr<uint8_t[]> bytes, int32_t n) : data_(std::move(bytes)), size_(data_ ? n : 0) {
    ReadHeader();
  }

  const uint8_t *Data() const override { return data_.get(); }
  int32_t Size() const override { return size_; }
  int32_t ModelType() const override { return modelType_; }
  int32_t ImageVersion() const override { return imageVersion_; }
  int32_t ProgramVersion() const override { return programVersion_; }
  uint64_t ProgramId() const override { return programId_; }
  const char *Password() const override { return password_; }

private:
  void ReadHeader() {
    // Returning early leaves the fields at zero and the password empty, while the bytes stay
    // available.
    if (size_ < kHeaderSize)
      return;
    const uint8_t *image = data_.get();
    const int32_t info = GetU16(image + 2);
    if (info < kMinInfoOffset)
      return;
    const int32_t version = image[23];
    // With info 29 and version 17 the password fills bytes 82 to 89, so the image needs at least
    // 90 bytes.
    const int32_t passwordAt = info + (version <= 16 ? 52 : 53);
    // An info section that does not reach past the password field is not
    // read at all: the image then counts as one without a header.
    if (static_cast<int64_t>(passwordAt) + kPasswordSize > size_)
      return;
    modelType_ = image[22];
    imageVersion_ = version;
    programVersion_ = image[24];
    programId_ = GetU64(image + info);
    int32_t n = 0;
    // 0xFF ends a shorter password. A full one stops at 8, and the array's extra byte takes the
    // terminator.
    while (n < kPasswordSize && image[passwordAt + n] != 0xFF) {
      password_[n] = static_cast<char>(image[passwordAt + n]);
      ++n;
    }
    password_[n] = 0;
  }

  std::unique_ptr<uint8_t[]> data_;
  int32_t size_ = 0;
  int32_t modelType_ = 0;
  int32_t imageVersion_ = 0;
  int32_t programVersion_ = 0;
  uint64_t programId_ = 0;
  char password_[kPasswordSize + 1] = {};
};

// Checked before allocating, so a negative or huge count from a record never reaches new.
bool ValidCount(int32_t n) { return n >= 1 && n <= HwProgBuf::kMaxImageSize; }

} // namespace

HwProgBuf *CreateHwProgBufFromBytes(const void *bytes, int32_t n) {
  if (!bytes || !ValidCount(n))
    return new HwProgBufImpl();
  std::unique_ptr<uint8_t[]> copy(new uint8_t[static_cast<size_t>(n)]);
  std::memcpy(copy.get(), bytes, static_cast<size_t>(n));
  return new HwProgBufImpl(std::move(copy), n);
}

HwProgBuf *CreateHwProgBufFromStream(pStreamReader &parent) {
  pStreamReader record(&parent);
  int32_t n = 0;
  if (record.IsEmpty() || record.Type() != HwProgBuf::kRecordType || record.GetInt32(&n) == 0 || !ValidCount(n))
    return new HwProgBufImpl();
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(n)]);
  // A record that holds fewer bytes than it announces gives an empty buffer.
  if (record.Read(bytes.get(), n) != n)
    return new HwProgBufImpl();
  return new HwProgBufImpl(std::move(bytes), n);
}

void HwProgBuf::Write(const HwProgBuf &buffer, pStreamW &parent) {
  // The child closes the record when it is destroyed on return.
  pStreamWChild child(parent, kRecordType, kRecordVersion);
  const int32_t n = buffer.Data() ? buffer.Size() : 0;
  child.PutInt32(n);
  if (n > 0)
    child.Write(buffer.Data(), n);
}

int32_t HwProgBuf::PageCount(const HwProgBuf &image) {
  const int32_t size = image.Data() ? image.Size() : 0;
  // Rounds up: 129 bytes give 192 / 64 = 3 pages.
  return size > 0 ? (size + kPageSize - 1) / kPageSize : 0;
}

const uint8_t *HwProgBuf::PageData(const HwProgBuf &image, int32_t page) {
  if (page < 0 || page >= PageCount(image))
    return nullptr;
  return image.Data() + static_cast<int64_t>(page) * kPageSize;
}

int32_t HwProgBuf::PageSize(const HwProgBuf &image, int32_t page) {
  if (page < 0 || page >= PageCount(image))
    return 0;
  // At least 1, as the page is known to exist: page 2 of 129 bytes has 129 - 128 = 1.
  const int32_t rest = image.Size() - page * kPageSize;
  return rest < kPageSize ? rest : kPageSize;
}
