#include "base/vMemory.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

class vMemoryImpl : public vMemory {
public:
  explicit vMemoryImpl(int32_t capacity)
      : capacity_(capacity < 1 ? 1 : capacity), block_(new uint8_t[static_cast<size_t>(capacity_)]) {}

  uint8_t *Data() override { return block_.get(); }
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
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[static_cast<size_t>(c)]);
    if (!grown) {
      errorText = "not enough memory";
      return false;
    }
    std::memcpy(grown.get(), block_.get(), static_cast<size_t>(capacity_));
    block_ = std::move(grown);
    capacity_ = static_cast<int32_t>(c);
    return true;
  }

private:
  int32_t capacity_;
  std::unique_ptr<uint8_t[]> block_;
};

} // namespace

vMemory *CreatevMemory(int32_t capacity) { return new vMemoryImpl(capacity); }
