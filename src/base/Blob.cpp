/*
 * Makes blobs that own their bytes on the heap. The copying forms build on the sized one, and the
 * caller must delete the result.
 */
#include "base/Blob.h"

#include <cstring>

namespace {

class BlobImpl : public Blob {
public:
  // size_ is declared before data_, so it is already set when the array is made. An empty blob
  // still gets one byte, so Data() is not null.
  explicit BlobImpl(int32_t size) : size_(size < 0 ? 0 : size), data_(new uint8_t[size_ ? size_ : 1]) {}
  ~BlobImpl() override { delete[] data_; }
  BlobImpl(const BlobImpl &) = delete;
  BlobImpl &operator=(const BlobImpl &) = delete;
  uint8_t *Data() override { return data_; }
  int32_t Size() override { return size_; }

private:
  int32_t size_;
  uint8_t *data_;
};

} // namespace

Blob *CreateBlob(int32_t size) { return new BlobImpl(size); }

Blob *CreateBlobCopy(const void *data, int32_t size) {
  Blob *b = new BlobImpl(size);
  if (b->Size() > 0 && data)
    std::memcpy(b->Data(), data, static_cast<size_t>(b->Size()));
  return b;
}

Blob *CreateBlobCopy(Blob *source) {
  if (!source)
    return CreateBlob(0);
  return CreateBlobCopy(source->Data(), source->Size());
}
