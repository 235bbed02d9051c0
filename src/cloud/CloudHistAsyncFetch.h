// CloudHistAsyncFetch: fetches one span of a device's history from the
// cloud-history server on a thread of its own, so that a controller's run
// time can read its own data meanwhile and collect the cloud part later.
//
// The fetcher itself belongs to the cloud account services, which install
// its factory here at start-up. Until then CreateCloudHistAsyncFetch makes
// none, and a history read returns the controller's own data alone.
#pragma once

#include "base/Blob.h"
#include "base/FileTime.h"
#include "defs/Cord.h"

#include <cstdint>
#include <functional>

class NameList;

class CloudHistAsyncFetch {
public:
  virtual ~CloudHistAsyncFetch() = default;
  /// Records a new request (the point names are copied) and returns at once.
  virtual void InitiateHistDataFetch(Cord device, FILETIME start, FILETIME end, int32_t interval,
                                     NameList *points) = 0;
  /// The history blob of the latest request (owned by the caller), or null
  /// when it failed or did not complete in time.
  virtual Blob *GetHistData() = 0;
  /// The caller no longer wants the pending fetch's result.
  virtual void CancelHistDataFetch() = 0;
};

/// Makes a fetcher for the account's storage on the cloud-history host.
using CloudHistAsyncFetchFactory =
    std::function<CloudHistAsyncFetch *(const char *account, const char *storage, const char *host)>;

/// Installs the factory (an empty one takes it away).
void SetCloudHistAsyncFetchFactory(CloudHistAsyncFetchFactory factory);

/// A new fetcher owned by the caller, or null while no factory is installed.
CloudHistAsyncFetch *CreateCloudHistAsyncFetch(const char *account, const char *storage, const char *host);
