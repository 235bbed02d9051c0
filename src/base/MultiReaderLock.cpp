/*
 * Builds a lock for several readers or one writer from count named mutexes: a reader holds one of
 * them and a writer holds all, which shuts the readers out. LockAny returns the index that the
 * same thread later passes to Release.
 */
#include "base/MultiReaderLock.h"

#include "base/NamedMutex.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class MultiReaderLockImpl : public MultiReaderLock {
public:
  explicit MultiReaderLockImpl(std::vector<std::unique_ptr<NamedMutex>> mutexes)
      : mutexes_(std::move(mutexes)) {
    // list_ keeps the order of mutexes_, so the index WaitAny finds in it also fits Release.
    for (auto &m : mutexes_)
      list_.push_back(m.get());
  }

  int LockAny() override { return NamedMutex::WaitAny(list_.data(), Count(), -1); }

  bool Release(int index) override {
    if (index < 0 || index >= Count())
      return false;
    return mutexes_[static_cast<size_t>(index)]->Release();
  }

  // The mutexes are taken in index order: two writers collecting them at the
  // same time then never each hold a part the other waits for.
  bool LockAll() override {
    for (int i = 0; i < Count(); ++i) {
      if (!mutexes_[static_cast<size_t>(i)]->Wait(-1)) {
        // A failure at index 3 gives back 2, 1 and 0, so no part stays held.
        while (--i >= 0)
          mutexes_[static_cast<size_t>(i)]->Release();
        return false;
      }
    }
    return true;
  }

  void ReleaseAll() override {
    for (auto &m : mutexes_)
      m->Release();
  }

  int Count() const override { return static_cast<int>(mutexes_.size()); }

private:
  std::vector<std::unique_ptr<NamedMutex>> mutexes_;
  std::vector<NamedMutex *> list_;
};

} // namespace

MultiReaderLock *CreateMultiReaderLock(const char *name, int count) {
  if (!name || count < 1 || count > MultiReaderLock::kMaxCount)
    return nullptr;
  std::vector<std::unique_ptr<NamedMutex>> mutexes;
  for (int i = 0; i < count; ++i) {
    char member[512];
    std::snprintf(member, sizeof member, "%s_%d", name, i);
    std::string error;
    auto mutex = NamedMutex::Open(member, false, nullptr, error);
    // Returning here destroys the mutexes opened so far, together with the vector.
    if (!mutex)
      return nullptr;
    mutexes.push_back(std::move(mutex));
  }
  return new MultiReaderLockImpl(std::move(mutexes));
}
