/*
 * Hands out named blocks inside one shared memory area, so that callers asking for the same name
 * reach the same bytes. map runs Init, which opens the named mutex and the area on first use, then
 * holds the mutex while it follows the chain of blocks and either finds the name or appends a
 * block. Links are offsets from the start of the area, not pointers, because each process may map
 * it at a different address. Blocks are not moved or freed here.
 */
#include "base/SharedMemMgr.h"

#include "base/NamedMutex.h"
#include "base/NamedObject.h"
#include "base/TextHelpers.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// Block header: name[56], data size (u32) at 56, next block offset (u32) at 60.
constexpr int kSizeOffset = 56;
constexpr int kNextOffset = 60;

// Copies through memcpy, so p need not be aligned for a uint32_t.
uint32_t Get32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

} // namespace

SharedMemMgr::SharedMemMgr(const char *name, int32_t areaSize) : areaSize_(areaSize) {
  SafeStrCopy(name_, name, kNameSize);
}

SharedMemMgr::~SharedMemMgr() = default;

SharedMemMgr &SharedMemMgr::Default() {
  // Kept until the process ends: blocks handed out stay valid.
  static SharedMemMgr *manager = new SharedMemMgr(kDefaultName, kDefaultAreaSize);
  return *manager;
}

void *SharedMemMap(const char *name, int32_t size, bool *created) {
  return SharedMemMgr::Default().map(name, size, created);
}

bool SharedMemMgr::Init() {
  // Keeps threads of this process from opening the area twice. initialised_ is set last, so a
  // failed attempt can be repeated, and a mutex already opened is reused.
  std::lock_guard<std::mutex> lock(initMutex_);
  if (initialised_)
    return true;
  if (areaSize_ < kBlockHeaderSize) {
    SetError("SharedMemMgr::init(): %s", "area too small");
    return false;
  }
  std::string error;
  if (!mutex_) {
    mutex_ = NamedMutex::Open(name_, false, nullptr, error);
    if (!mutex_) {
      SetError("SharedMemMgr::init(): %s", error.c_str());
      return false;
    }
  }
  std::string areaName = std::string(name_) + "_MEMMAP";
  // Lays out the header block as an empty chain: with data size 0 and next offset 0, the first
  // real block starts right behind it.
  auto writeHeader = [this](NamedObject &object, std::string &) {
    auto *view = static_cast<uint8_t *>(object.Data());
    SafeStrCopy(reinterpret_cast<char *>(view), name_, kBlockNameWidth);
    Put32(view + kSizeOffset, 0);
    Put32(view + kNextOffset, 0);
    return true;
  };
  area_ = NamedObject::Open(NamedObject::Kind::Memory, areaName.c_str(),
                            static_cast<size_t>(areaSize_), writeHeader, nullptr, error);
  if (!area_) {
    SetError("SharedMemMgr::init(): %s", error.c_str());
    return false;
  }
  view_ = static_cast<uint8_t *>(area_->Data());
  initialised_ = true;
  return true;
}

void *SharedMemMgr::map(const char *name, int32_t size, bool *created) {
  if (created)
    *created = false;
  // The name must leave room for its terminator in the block header.
  if (!name || std::strlen(name) >= static_cast<size_t>(kBlockNameWidth)) {
    SetError("SharedMemMgr::map(): name longer than %d characters", kBlockNameWidth - 1);
    return nullptr;
  }
  if (size < 0) {
    SetError("SharedMemMgr::map(): bad size %d", size);
    return nullptr;
  }
  if (!Init())
    return nullptr;
  // From here on, each return has to release the mutex first.
  if (!mutex_->Wait(-1)) {
    SetError("SharedMemMgr::map(): %s", "cannot take the mutex");
    return nullptr;
  }

  void *result = nullptr;
  // Walk the chain from the header block; every offset is checked against
  // the area before it is followed, so a damaged chain is an error, not a crash.
  uint32_t offset = 0;
  for (;;) {
    uint32_t next = Get32(view_ + offset + kNextOffset);
    if (next == 0)
      break;
    // Offsets must rise strictly, which also rules out a loop in the chain. The sum is taken in 64
    // bits so that a huge offset cannot wrap past the test.
    if (next <= offset || static_cast<int64_t>(next) + kBlockHeaderSize > areaSize_) {
      SetError("SharedMemMgr::map(): damaged block chain at %u", next);
      mutex_->Release();
      return nullptr;
    }
    offset = next;
    // The header block is passed over before the first comparison, so its own name never matches a
    // request.
    if (std::strncmp(reinterpret_cast<char *>(view_ + offset), name, kBlockNameWidth) == 0) {
      uint32_t have = Get32(view_ + offset + kSizeOffset);
      // A block cannot grow, since another may follow it directly. A larger block than asked for
      // is accepted.
      if (static_cast<int64_t>(have) < size)
        SetError("SharedMemMgr::map(): block %s holds %u bytes, not %d", name, have, size);
      else
        result = view_ + offset + kBlockHeaderSize;
      mutex_->Release();
      return result;
    }
  }

  // The walk ended on the last block, or on the header when there is none, and new space begins
  // after its data.
  uint32_t lastSize = Get32(view_ + offset + kSizeOffset);
  int64_t start = static_cast<int64_t>(offset) + kBlockHeaderSize + lastSize;
  // Rounds up to a multiple of 64: 100 becomes 128, while 0 and 64 stay. The rounded size is the
  // one stored, so a later request for 128 bytes of that block succeeds.
  int64_t rounded = (static_cast<int64_t>(size) + 63) / 64 * 64;
  if (start + kBlockHeaderSize + rounded > areaSize_) {
    SetError("SharedMemMgr::map(): overflow max=%d req=%d bytes.", areaSize_,
             static_cast<int32_t>(std::min<int64_t>(size + start + kBlockHeaderSize, INT32_MAX)));
  } else {
    uint8_t *block = view_ + start;
    std::memset(block, 0, kBlockNameWidth);
    SafeStrCopy(reinterpret_cast<char *>(block), name, kBlockNameWidth);
    Put32(block + kSizeOffset, static_cast<uint32_t>(rounded));
    Put32(block + kNextOffset, 0);
    // Linked only once its header is complete; until then the chain still ends at the previous
    // block.
    Put32(view_ + offset + kNextOffset, static_cast<uint32_t>(start));
    result = block + kBlockHeaderSize;
    if (created)
      *created = true;
  }
  mutex_->Release();
  return result;
}
