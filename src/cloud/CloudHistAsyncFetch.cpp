// The hook through which the cloud account services make history fetchers.
#include "cloud/CloudHistAsyncFetch.h"

#include <mutex>
#include <utility>

namespace {

// The lock and the factory are built on first use, so an installation during static initialisation
// doesn't depend on the order of source files.
std::mutex &FetchFactoryLock() {
  static std::mutex lock;
  return lock;
}

CloudHistAsyncFetchFactory &InstalledFetchFactory() {
  static CloudHistAsyncFetchFactory factory;
  return factory;
}

} // namespace

void SetCloudHistAsyncFetchFactory(CloudHistAsyncFetchFactory factory) {
  std::lock_guard<std::mutex> guard(FetchFactoryLock());
  InstalledFetchFactory() = std::move(factory);
}

CloudHistAsyncFetch *CreateCloudHistAsyncFetch(const char *account, const char *storage, const char *host) {
  // The factory is copied under the lock and called after its release, so it may install another
  // factory without deadlocking.
  CloudHistAsyncFetchFactory factory;
  {
    std::lock_guard<std::mutex> guard(FetchFactoryLock());
    factory = InstalledFetchFactory();
  }
  return factory ? factory(account, storage, host) : nullptr;
}
