// CloudHistAsyncFetchImpl: the cloud-history fetcher of the controller run
// times. Each fetcher has a thread and a cloud-history client of its own;
// an initiation records the request and wakes the thread, which fetches it
// while the caller reads the controller's own data, and GetHistData then
// collects the blob of the latest request.
//
// Only the latest request is ever delivered: a fetch overtaken by a newer
// initiation is thrown away and the newer one fetched straight after. A
// blob is handed out once; a blob nobody collects is freed when the next
// fetch ends or with the fetcher. Destruction ends a fetch in flight at
// once and waits for the thread.
#pragma once

#include "cloud/CloudHistAsyncFetch.h"

#include <cstdint>

class CloudHistDataClientIntf;

/// How long GetHistData waits for the latest request's fetch.
inline constexpr int32_t kCloudHistFetchWaitMs = 60000;

/// A new fetcher of the account's storage on host, its thread started.
/// waitMs replaces the 60000 ms wait (for tests).
CloudHistAsyncFetch *CreateCloudHistAsyncFetchImpl(const char *account, const char *storage, const char *host,
                                                   int32_t waitMs = kCloudHistFetchWaitMs);

/// Installs CreateCloudHistAsyncFetchImpl as the run times' fetcher factory
/// (start-up calls it once).
void InstallCloudHistAsyncFetch();
