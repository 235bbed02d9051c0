/*
 * Both locks follow one scheme: a guard protects the reader count, and a token keeps readers as a
 * group and a writer apart. Only the change of the count from 0 to 1 takes the token, and only the
 * change back to 0 returns it. MTXSyncLock holds the same three parts in named objects.
 */
#include "base/SyncLock.h"

#include "base/NamedMutex.h"
#include "base/NamedSemaphore.h"
#include "base/SharedMemMgr.h"
#include "base/TextHelpers.h"

#include <string>

bool CSSyncLock::ReadLock() {
  std::lock_guard<std::mutex> lock(countGuard_);
  // The first reader waits for the token with the guard held, so later readers queue at the guard
  // until the writer has left.
  if (readers_ == 0)
    writerToken_.acquire();
  ++readers_;
  return true;
}

void CSSyncLock::ReadUnlock() {
  std::lock_guard<std::mutex> lock(countGuard_);
  if (readers_ == 0)
    return; // not read-locked: nothing to give back
  if (--readers_ == 0)
    writerToken_.release();
}

bool CSSyncLock::WriteLock() {
  writerToken_.acquire();
  writer_.store(true, std::memory_order_relaxed);
  return true;
}

void CSSyncLock::WriteUnlock() {
  // The exchange clears the flag in one step, so a second unlock finds false and does not release
  // the token again.
  if (writer_.exchange(false, std::memory_order_relaxed))
    writerToken_.release();
}

MTXSyncLock::MTXSyncLock(const char *name) {
  char shortName[kMaxName + 1];
  SafeStrCopy(shortName, name, sizeof shortName);
  std::string error;
  bool guardCreated = false;
  bool tokenCreated = false;
  // The creating process holds the guard and the token (count 0) until the
  // reader count is set, so no process sees it uninitialised.
  countGuard_ = NamedMutex::Open((std::string(shortName) + "_R").c_str(), true, &guardCreated, error);
  if (!countGuard_) {
    SetError("MTXSyncLock(%s): %s", shortName, error.c_str());
    return;
  }
  writerToken_ =
      NamedSemaphore::Open((std::string(shortName) + "_W").c_str(), 0, 1, &tokenCreated, error);
  bool blockCreated = false;
  int32_t *readers = nullptr;
  if (!writerToken_) {
    SetError("MTXSyncLock(%s): %s", shortName, error.c_str());
  } else {
    SharedMemMgr &memory = SharedMemMgr::Default();
    readers = static_cast<int32_t *>(memory.map(shortName, sizeof(int32_t), &blockCreated));
    if (!readers)
      SetError("MTXSyncLock(%s): %s", shortName, memory.ErrorText());
    else if (blockCreated)
      *readers = 0;
  }
  // Raises the count from 0 to 1, also when the map failed, so that other processes do not wait on
  // a token nobody will return.
  if (tokenCreated)
    writerToken_->Release();
  if (guardCreated)
    countGuard_->Release();
  readers_ = readers;
}

MTXSyncLock::~MTXSyncLock() = default;

bool MTXSyncLock::ReadLock() {
  if (!IsValid() || !countGuard_->Wait(-1))
    return false;
  bool ok = true;
  if (*readers_ == 0)
    ok = writerToken_->Wait(-1);
  // Counted only once the token is held; after a failed wait the count stays 0 and the next reader
  // tries again.
  if (ok)
    ++*readers_;
  countGuard_->Release();
  return ok;
}

void MTXSyncLock::ReadUnlock() {
  if (!IsValid() || !countGuard_->Wait(-1))
    return;
  if (*readers_ > 0 && --*readers_ == 0)
    writerToken_->Release();
  countGuard_->Release();
}

bool MTXSyncLock::WriteLock() {
  if (!IsValid() || !writerToken_->Wait(-1))
    return false;
  writer_.store(true, std::memory_order_relaxed);
  return true;
}

void MTXSyncLock::WriteUnlock() {
  if (IsValid() && writer_.exchange(false, std::memory_order_relaxed))
    writerToken_->Release();
}
