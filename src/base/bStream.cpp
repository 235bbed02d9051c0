/*
 * Moves bytes in and out of three kinds of store behind one stream interface: a caller's fixed
 * buffer, growing memory and a stdio file. The factories at the end hand the caller a new object
 * of the fitting class. A fixed buffer cuts a transfer at its end, while growing memory takes a
 * write whole or not at all. Its address and capacity sit in base class fields that inline writes
 * use directly, so they are refreshed whenever a block is made or grown.
 */
#include "base/bStream.h"

#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "base/vMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Large pages for a large destination where the system offers them: it is
// then faulted in per 2 MB instead of per page as it is filled.
void HintLargePages(uint8_t *bytes, int64_t n) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // madvise needs a page-aligned start, so the range shrinks inward to whole pages: with 4096-byte
  // pages, a buffer at 4100 is hinted from 8192. The result is ignored, as a refused hint changes
  // no bytes.
  const auto first = (reinterpret_cast<uintptr_t>(bytes) + page - 1) / page * page;
  const auto end = (reinterpret_cast<uintptr_t>(bytes) + static_cast<uintptr_t>(n)) / page * page;
  if (n >= (8 << 20) && end > first)
    madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

// The result is never negative nor above n, so the cast back to 32 bits loses nothing: 5 asked
// with 2 available gives 2.
int32_t ClampCount(int32_t n, int64_t available) {
  if (n <= 0 || available <= 0)
    return 0;
  return static_cast<int32_t>(std::min<int64_t>(n, available));
}

class bStreamMem : public bStream {
public:
  bStreamMem(void *buffer, int32_t size)
      : buffer_(static_cast<uint8_t *>(buffer)), length_(std::max(size, 0)), limit_(length_) {}

  int32_t Peek(void *buffer, int32_t n) override {
    n = ClampCount(n, limit_ - position_);
    if (n)
      std::memcpy(buffer, buffer_ + position_, static_cast<size_t>(n));
    return n;
  }
  int32_t Read(void *buffer, int32_t n) override {
    n = Peek(buffer, n);
    position_ += n;
    length_ = std::max(length_, position_);
    return n;
  }
  int32_t Write(const void *buffer, int32_t n) override {
    n = ClampCount(n, limit_ - position_);
    if (n)
      std::memcpy(buffer_ + position_, buffer, static_cast<size_t>(n));
    position_ += n;
    length_ = std::max(length_, position_);
    return n;
  }
  bool Seek(int64_t p) override {
    // An outside target still moves the position, to the nearest end: Seek(20) on 10 bytes stands
    // at 10 and answers false.
    int64_t target = std::clamp<int64_t>(p, 0, limit_);
    position_ = static_cast<int32_t>(target);
    length_ = std::max(length_, position_);
    return target == p;
  }
  int64_t Tell() override { return position_; }
  int64_t Size() override { return length_; }

private:
  uint8_t *buffer_;
  int32_t position_ = 0;
  int32_t length_;
  int32_t limit_;
};

// While block_ is null the bytes lie in the caller's buffer; once it is set they lie in the block,
// and there is no way back.
class bStreamPlusImpl : public bStreamPlus {
public:
  explicit bStreamPlusImpl(int32_t capacity) : block_(CreatevMemory(capacity)) { Track(); }
  // Writes into the caller's buffer until it is too small.
  bStreamPlusImpl(uint8_t *buffer, int32_t capacity) {
    data_ = buffer;
    capacity_ = std::max(capacity, 0);
    HintLargePages(buffer, capacity_);
  }

  int32_t Peek(void *buffer, int32_t n) override {
    n = ClampCount(n, size_ - position_);
    if (n)
      std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    return n;
  }
  int32_t Read(void *buffer, int32_t n) override {
    n = Peek(buffer, n);
    position_ += n;
    return n;
  }
  int32_t Write(const void *buffer, int32_t n) override {
    if (n <= 0)
      return 0;
    // Added in 64 bits, so a position near the 32-bit limit cannot wrap. Reserve comes before the
    // copy because it may change data_; when it fails, nothing is stored and the position stays.
    int64_t end = int64_t{position_} + n;
    if (end > capacity_ && !Reserve(end))
      return 0;
    std::memcpy(data_ + position_, buffer, static_cast<size_t>(n));
    position_ = static_cast<int32_t>(end);
    size_ = std::max(size_, position_);
    return n;
  }
  bool Seek(int64_t p) override {
    if (p < 0)
      return false;
    if (p > size_) {
      // A refusal leaves position and size as they were. The gap is zeroed on success because
      // Clear keeps old bytes in the block.
      if (!Reserve(p))
        return false;
      // Bytes between the old end and the new one read as zeros.
      std::memset(data_ + size_, 0, static_cast<size_t>(p - size_));
      size_ = static_cast<int32_t>(p);
    }
    position_ = static_cast<int32_t>(p);
    return true;
  }
  int64_t Tell() override { return position_; }
  int64_t StreamSize() override { return size_; }
  int32_t BlobSize() override { return size_; }
  uint8_t *Data() override { return data_; }
  void Clear() override { position_ = size_ = 0; }

  bool Reserve(int64_t size) override {
    std::string error;
    if (!block_) {
      // The caller's buffer is outgrown: what it holds moves to a block
      // growing as any other.
      if (size <= capacity_)
        return true;
      if (size > vMemory::kMaxBytes)
        return false;
      RefHolder<vMemory> block(CreatevMemory(std::max(size_, 1)));
      // Twice the old capacity is tried first, which leaves room for later writes, then the bare
      // size: a buffer of 100 outgrown by 101 asks for 200, by 5000 for 5000.
      if (!block->Reserve(std::max<int64_t>(size, int64_t{capacity_} * 2), error) && !block->Reserve(size, error))
        return false;
      if (size_)
        std::memcpy(block->Data(), data_, static_cast<size_t>(size_));
      // Taken over only after the copy, so a failure above leaves the stream on the caller's
      // buffer.
      block_ = block;
      Track();
      return true;
    }
    if (!block_->Reserve(size, error))
      return false;
    Track();
    return true;
  }

  void MoveTo(uint8_t *destination) override {
    if (!block_) {
      // memmove, since destination may overlap the buffer the stream was given.
      if (size_ && destination != data_)
        std::memmove(destination, data_, static_cast<size_t>(size_));
      Clear();
      return;
    }
    // In slices, each given back once copied, so that the copy and the
    // block together hold little more than the bytes once.
    constexpr int32_t kSlice = 2 << 20;
    HintLargePages(destination, size_);
    for (int32_t at = 0; at < size_; at += kSlice) {
      const int32_t n = std::min(kSlice, size_ - at);
      std::memcpy(destination + at, data_ + at, static_cast<size_t>(n));
      block_->Discard(at, n);
    }
    Clear();
  }

private:
  void Track() {
    data_ = block_->Data();
    capacity_ = block_->Capacity();
  }

  RefHolder<vMemory> block_;
};

// Transfers are whole blocks: a count of n when all n bytes moved, 0 otherwise.
class bStreamFile : public bStream {
public:
  explicit bStreamFile(FILE *file) : file_(file) {}
  ~bStreamFile() override { std::fclose(file_); }
  bStreamFile(const bStreamFile &) = delete;
  bStreamFile &operator=(const bStreamFile &) = delete;

  int32_t Peek(void *buffer, int32_t n) override {
    off_t at = ftello(file_);
    int32_t got = Read(buffer, n);
    // The way back is taken even after a failed read, since fread may have consumed part of the
    // block.
    if (at >= 0)
      fseeko(file_, at, SEEK_SET);
    return got;
  }
  int32_t Read(void *buffer, int32_t n) override {
    if (n <= 0)
      return 0;
    // As one item of n bytes, fread answers 1 only for the whole block: 6 asked with 5 left gives
    // 0. On a file open for both ways, C requires a Seek between a write and a read.
    return std::fread(buffer, static_cast<size_t>(n), 1, file_) == 1 ? n : 0;
  }
  int32_t Write(const void *buffer, int32_t n) override {
    if (n <= 0)
      return 0;
    return std::fwrite(buffer, static_cast<size_t>(n), 1, file_) == 1 ? n : 0;
  }
  bool Seek(int64_t p) override { return p >= 0 && fseeko(file_, static_cast<off_t>(p), SEEK_SET) == 0; }
  int64_t Tell() override { return ftello(file_); }
  int64_t Size() override {
    off_t at = ftello(file_);
    if (at < 0 || fseeko(file_, 0, SEEK_END) != 0)
      return 0;
    off_t end = ftello(file_);
    fseeko(file_, at, SEEK_SET);
    return end < 0 ? 0 : end;
  }

private:
  FILE *file_;
};

bStream *OpenFileStream(const char *path, const char *mode) {
  // Tested before fopen, so a blank path never creates a file.
  if (IsBlankText(path))
    return nullptr;
  FILE *f = std::fopen(path, mode);
  return f ? new bStreamFile(f) : nullptr;
}

} // namespace

bStream *CreatebStreamMem(void *buffer, int32_t size) { return new bStreamMem(buffer, size); }

bStreamPlus *CreatebStreamPlus(int32_t initialCapacity) { return new bStreamPlusImpl(initialCapacity); }

bStreamPlus *CreatebStreamPlusIn(uint8_t *buffer, int32_t capacity) {
  // Without a buffer the capacity is 0, so the first write goes straight to a block.
  return new bStreamPlusImpl(buffer, buffer ? capacity : 0);
}

bStream *CreatebStreamFileWrite(const char *path) { return OpenFileStream(path, "wb+"); }

bStream *CreatebStreamFileRead(const char *path) { return OpenFileStream(path, "rb"); }

bStream *CreatebStreamTempFile() {
  FILE *f = std::tmpfile();
  return f ? new bStreamFile(f) : nullptr;
}
