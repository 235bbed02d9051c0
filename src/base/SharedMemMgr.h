// SharedMemMgr: named blocks of memory that all processes of this user share,
// kept as a chain in one fixed-size named area and looked up under a named
// mutex. Blocks are never freed; the area lives while any process holds it.
#pragma once

#include "base/ErrorHandler.h"

#include <cstdint>
#include <memory>
#include <mutex>

class NamedMutex;
class NamedObject;

class SharedMemMgr : public ErrorHandler {
public:
  static constexpr int kNameSize = 256;
  static constexpr int kBlockNameWidth = 56;       // stored names keep at most 55 characters
  static constexpr int kBlockHeaderSize = 64;      // name, data size, next offset
  static constexpr int32_t kDefaultAreaSize = 65536;
  static constexpr const char *kDefaultName = "DefaultSharedMemMgr";

  /// A manager of the area named name + "_MEMMAP", of areaSize bytes,
  /// serialised by the mutex named name. Nothing is opened before the first map.
  SharedMemMgr(const char *name, int32_t areaSize);
  ~SharedMemMgr();
  SharedMemMgr(const SharedMemMgr &) = delete;
  SharedMemMgr &operator=(const SharedMemMgr &) = delete;

  /// The process-wide manager "DefaultSharedMemMgr" of 65,536 bytes, made on
  /// first use and kept until the process ends.
  static SharedMemMgr &Default();

  /// The data of the block named name, at least size bytes, made when no
  /// block of that name exists (created then tells so; a new block of a new
  /// area is zero-filled). Null with the reason in ErrorText() when the area
  /// cannot be opened, the name does not fit the stored width, or the block
  /// does not fit ("SharedMemMgr::map(): overflow max=%d req=%d bytes.").
  void *map(const char *name, int32_t size, bool *created);

private:
  bool Init();

  char name_[kNameSize];
  int32_t areaSize_;
  std::mutex initMutex_;
  bool initialised_ = false;
  std::unique_ptr<NamedMutex> mutex_;
  std::shared_ptr<NamedObject> area_;
  uint8_t *view_ = nullptr;
};

/// map on the default manager.
void *SharedMemMap(const char *name, int32_t size, bool *created);
