// CloudHistDataClientIntf: the client of the cloud-history server, which
// keeps controller history for user accounts in named storages. Each
// storage belongs to an account, keeps its history for a number of days and
// is billed in web-services credits per day.
//
// Every operation is one request record {type = request id, the request's
// version, its fields} on the cloud-history port (cloud base port + 4) of
// the client's host, sent over the cloud server interface's transaction
// client. The client connects at its first request (UDP identity query,
// then the connection) and keeps the connection until reply 1, a receive
// error or a closed connection; the next request then connects again.
// Queries wait up to 30000 ms and read their reply record; the command
// PutHistData is sent plain, waits up to 15000 ms and answers 920001. Reply
// 10 carries the server's own {code, text}. Out arguments are written only
// on success; a reply too short for its fields gives 102003.
//
// A client is used by one thread at a time.
#pragma once

#include "base/Blob.h"
#include "base/FileTime.h"
#include "base/NameList.h"
#include "base/StatusResult.h"
#include "history/HistDeviceCord.h"
#include "history/HistTime.h"
#include "history/HistUsage.h"
#include "history/HistUsageEntry.h"

#include <cstdint>

class pStreamReader;

enum CloudHistRequest : int32_t {
  kCloudHistGetHistData = 900002,
  kCloudHistPutHistData = 900003,
  kCloudHistGetAllNames = 900004,
  kCloudHistGetNames = 900005,
  kCloudHistDelete = 900006,
  kCloudHistSetInfo = 900007,
  kCloudHistGetPointNames = 900009,
  kCloudHistGetDevices = 900010,
  kCloudHistGetInterval = 900011,
  kCloudHistGetCost = 900013,
  kCloudHistGetInfo = 900014,
  kCloudHistGetUsage = 900015,
  kCloudHistGetStorageCost = 900016,
  kCloudHistSetNameFlag = 900017,
  kCloudHistGetNameFlag = 900018,
};

inline constexpr uint32_t kCloudHistRequestVersion = 100;
inline constexpr uint32_t kCloudHistInfoVersion = 102;
inline constexpr uint32_t kCloudHistCostVersion = 103;
inline constexpr uint32_t kCloudHistPutVersion = 102;
/// The reply id of the command PutHistData done.
inline constexpr int32_t kCloudHistCommandOk = 920001;
inline constexpr int32_t kCloudHistQueryWaitMs = 30000;
inline constexpr int32_t kCloudHistCommandWaitMs = 15000;

class CloudHistClientIntf {
public:
  /// The names of every storage (new list owned by the caller).
  virtual StatusResult GetAllHistNames(NameList **names) = 0;
  /// The account's storage names (new list owned by the caller).
  virtual StatusResult GetHistNames(const char *account, NameList **names) = 0;
  /// Sends nothing and succeeds; the arguments are not touched.
  virtual StatusResult Reserved(const char *text, const char *text2, void *out) = 0;
  /// The devices of a storage (new list owned by the caller).
  virtual StatusResult GetHistDevices(const char *account, const char *storage, HistDeviceCordList **list) = 0;
  virtual StatusResult GetHistPointNames(const char *account, const char *storage, const HistDeviceCord &device,
                                         NameList **names) = 0;
  /// Sets the storage's retention; free is a hint the server does not have
  /// to trust.
  virtual StatusResult SetCloudHistInfo(const char *account, const char *storage, int32_t days, uint8_t free) = 0;
  virtual StatusResult GetCloudHistInfo(const char *account, const char *storage, HistUsageEntry *entry) = 0;
  /// The usage per day (new usage owned by the caller).
  virtual StatusResult GetCloudHistUsage(const char *account, const char *storage, HistUsage **usage) = 0;
  /// The credits per day of keeping kilobytesPerDay for days.
  virtual StatusResult GetCloudHistCost(const char *text, int32_t days, int64_t kilobytesPerDay, float *cost) = 0;
  virtual StatusResult GetCloudHistStorageCost(const char *account, const char *storage, float *cost) = 0;
  virtual StatusResult DeleteCloudHist(const char *account, const char *storage) = 0;
  virtual StatusResult GetCloudHistInterval(const char *account, const char *storage,
                                            HistTimeInterval *interval) = 0;
  virtual StatusResult SetNameFlag(const char *text, uint8_t flag) = 0;
  virtual StatusResult GetNameFlag(const char *text, uint8_t *flag) = 0;

protected:
  ~CloudHistClientIntf() = default;
};

class CloudHistDataClientIntf : public CloudHistClientIntf {
public:
  virtual ~CloudHistDataClientIntf() = default;
  virtual StatusResult PutHistData(int32_t value, const char *account, const char *storage,
                                   const HistDeviceCord &device, Blob *blob) = 0;
  /// The device's history of the points from start to end at interval
  /// seconds, as a new history blob owned by the caller.
  virtual StatusResult GetHistData(const char *account, const char *storage, const HistDeviceCord &device,
                                   FILETIME start, FILETIME end, int32_t interval, const NameList *points,
                                   Blob **history) = 0;
  /// May be called from any thread: a request waiting for its reply ends at
  /// once (result 1) and every later request fails without connecting. For
  /// owners that end the client's thread.
  virtual void Abort() = 0;
};

/// A new, unconnected client of GetCloudHistHost(); owned by the caller.
CloudHistDataClientIntf *CreateCloudHistDataClient();
/// The same for host (at most 255 characters kept); noCheck skips the
/// identity query before connecting.
CloudHistDataClientIntf *CreateCloudHistDataClient(bool noCheck, const char *host);

// The readers of the query replies, each over the reply record. True when
// the reply held its fields; the out values are written only then (new
// objects owned by the caller).
bool ReadCloudHistNamesReply(pStreamReader &reply, NameList **names);
bool ReadCloudHistDevicesReply(pStreamReader &reply, HistDeviceCordList **list);
bool ReadCloudHistInfoReply(pStreamReader &reply, HistUsageEntry *entry);
bool ReadCloudHistUsageReply(pStreamReader &reply, HistUsage **usage);
bool ReadCloudHistCostReply(pStreamReader &reply, float *cost);
bool ReadCloudHistFloatReply(pStreamReader &reply, float *value);
bool ReadCloudHistIntervalReply(pStreamReader &reply, HistTimeInterval *interval);
bool ReadCloudHistFlagReply(pStreamReader &reply, uint8_t *flag);
bool ReadCloudHistDataReply(pStreamReader &reply, Blob **history);
