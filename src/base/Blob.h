// Blob: a block of bytes with its size, and the blob forms that own or
// borrow their bytes.
#pragma once

#include <cstdint>

class Blob {
public:
  virtual ~Blob() = default;
  virtual uint8_t *Data() = 0;
  virtual int32_t Size() = 0;
};

/// A view over bytes the caller keeps alive; frees nothing.
class BlobWrapper : public Blob {
public:
  BlobWrapper(const void *data, int32_t size)
      : data_(static_cast<uint8_t *>(const_cast<void *>(data))), size_(size) {}
  uint8_t *Data() override { return data_; }
  int32_t Size() override { return size_; }

private:
  uint8_t *data_;
  int32_t size_;
};

/// Owns a heap byte array (or null) handed over by its maker.
class BlobSelfDel : public Blob {
public:
  BlobSelfDel(uint8_t *data, int32_t size) : data_(data), size_(data ? size : 0) {}
  ~BlobSelfDel() override { delete[] data_; }
  BlobSelfDel(const BlobSelfDel &) = delete;
  BlobSelfDel &operator=(const BlobSelfDel &) = delete;
  uint8_t *Data() override { return data_; }
  int32_t Size() override { return size_; }

private:
  uint8_t *data_;
  int32_t size_;
};

/// A new blob owning size uninitialised bytes (size below 0 counts as 0).
Blob *CreateBlob(int32_t size);
/// A new blob owning a copy of the source's bytes.
Blob *CreateBlobCopy(Blob *source);
/// A new blob owning a copy of size bytes at data.
Blob *CreateBlobCopy(const void *data, int32_t size);
