#include "base/vMemory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Blocks from this size on are mapped pages: they grow by remapping, without
// copying and without holding the old and the new block at once, and pages
// that are no longer needed can be handed back one by one.
constexpr int64_t kMappedFrom = 1 << 20;

size_t PageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

class vMemoryImpl : public vMemory {
public:
  explicit vMemoryImpl(int32_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {
    if (capacity_ >= kMappedFrom)
      mapped_ = Map(capacity_);
    if (!mapped_)
      heap_.reset(new uint8_t[static_cast<size_t>(capacity_)]);
  }
  ~vMemoryImpl() override {
    if (mapped_)
      munmap(mapped_, static_cast<size_t>(capacity_));
  }
  vMemoryImpl(const vMemoryImpl &) = delete;
  vMemoryImpl &operator=(const vMemoryImpl &) = delete;

  uint8_t *Data() override { return mapped_ ? mapped_ : heap_.get(); }
  int32_t Capacity() override { return capacity_; }

  bool Reserve(int64_t n, std::string &errorText) override {
    if (n > kMaxBytes) {
      errorText = "exceeds max";
      return false;
    }
    int64_t c = capacity_;
    while (c < n) {
      c *= 4;
      if (c > kMaxBytes - 4 && n <= kMaxBytes) {
        c = kMaxBytes;
        break;
      }
    }
    if (c > kMaxBytes) {
      errorText = "exceeds max";
      return false;
    }
    if (c <= capacity_)
      return true;
    if (!Grow(c)) {
      errorText = "not enough memory";
      return false;
    }
    capacity_ = static_cast<int32_t>(c);
    return true;
  }

  void Discard(int64_t offset, int64_t n) override {
    if (!mapped_ || offset < 0 || n <= 0 || offset >= capacity_)
      return;
    // Whole pages inside the range only.
    const auto page = static_cast<int64_t>(PageSize());
    const int64_t first = (offset + page - 1) / page * page;
    const int64_t end = std::min<int64_t>(offset + n, capacity_) / page * page;
    if (end > first)
      madvise(mapped_ + first, static_cast<size_t>(end - first), MADV_DONTNEED);
  }

private:
  static uint8_t *Map(int64_t size) {
    void *p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
      return nullptr;
    // Large pages where the system offers them: a block written from end to
    // end then costs a fault per 2 MB instead of one per page.
    madvise(p, static_cast<size_t>(size), MADV_HUGEPAGE);
    return static_cast<uint8_t *>(p);
  }

  bool Grow(int64_t c) {
    if (mapped_) {
      void *p = mremap(mapped_, static_cast<size_t>(capacity_), static_cast<size_t>(c), MREMAP_MAYMOVE);
      if (p == MAP_FAILED)
        return false;
      mapped_ = static_cast<uint8_t *>(p);
      return true;
    }
    uint8_t *mapped = c >= kMappedFrom ? Map(c) : nullptr;
    std::unique_ptr<uint8_t[]> grown;
    if (!mapped) {
      grown.reset(new (std::nothrow) uint8_t[static_cast<size_t>(c)]);
      if (!grown)
        return false;
    }
    std::memcpy(mapped ? mapped : grown.get(), heap_.get(), static_cast<size_t>(capacity_));
    mapped_ = mapped;
    heap_ = std::move(grown);
    return true;
  }

  int32_t capacity_;
  uint8_t *mapped_ = nullptr;
  std::unique_ptr<uint8_t[]> heap_;
};

} // namespace

vMemory *CreatevMemory(int32_t capacity) { return new vMemoryImpl(capacity); }
