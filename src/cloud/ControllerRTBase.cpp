// The network-controller run-time base: the merged history read and record
// 17101.
#include "cloud/ControllerRTBase.h"

#include "base/FileTime.h"
#include "base/LogRecord.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "base/pStreamRecord.h"
#include "history/HistDataBlob.h"
#include "history/HistDataConcat.h"
#include "project/RTResultCodes.h"
#include "runtime/RTClock.h"

#include <memory>

namespace {

// Answers history requests by combining a controller's own data with its cloud history, and reads
// and writes a versioned run-time record. A history read takes the transaction lock, makes sure
// the cloud names and fetcher are set up, starts a cloud fetch for older requests, reads the local
// data, and then either cancels the fetch or merges its result. Derived classes supply the names
// and the local data under that lock. The record functions stand apart and share only the field
// order.
constexpr int32_t kRequestStreamStep = 4096;

} // namespace

ControllerRTBase::ControllerRTBase()
    : MsgBase("ControllerRTBase"), requestStream_(CreatebStreamPlus(kRequestStreamStep)),
      transactionLock_(CreateSmpLock()) {}

ControllerRTBase::~ControllerRTBase() = default;

// A null argument leaves the text held for it unchanged.
void ControllerRTBase::SetCloudHistNames(const char *name, const char *account, const char *host) {
  if (name)
    SafeStrCopy(cloudHistName_, name, kNameSize);
  if (account)
    SafeStrCopy(cloudHistAccount_, account, kNameSize);
  if (host)
    SafeStrCopy(histServerHost_, host, kNameSize);
}

// The same stream object is reused for each request, so what an earlier request left in it is gone
// after this call.
bStreamPlus *ControllerRTBase::ResetRequestStream() {
  requestStream_->Clear();
  return requestStream_.get();
}

// Asks the derived class for the names until an answer settles the matter. Success and kRTBusy
// both set the flag, and then nothing is asked until ClearNamesInitialised; any other code leaves
// it clear, so the next GetHistData asks again.
void ControllerRTBase::InitCloudHistName() {
  if (namesInitialised_.load())
    return;
  const StatusResult status = GetCloudHistDataName();
  if (status.code == kRTOK) {
    namesInitialised_.store(true);
    if (IsBlankText(cloudHistAccount_))
      return;
    // The recording name is the storage the account keeps the history in.
    fetcher_.reset(CreateCloudHistAsyncFetch(cloudHistAccount_, cloudHistName_, histServerHost_));
  } else if (status.code == kRTBusy) {
    namesInitialised_.store(true);
    // A busy answer also drops the fetcher, so later reads use local data alone.
    fetcher_.reset();
  }
}

StatusResult ControllerRTBase::GetHistData(const Cord &device, FILETIME from, FILETIME to, int32_t dt,
                                           NameList *names, Blob **out) {
  SmpLockGuard hold(transactionLock_.get());
  Msg(kLogMsg, "init_cloudhistname");
  InitCloudHistName();
  Msg(kLogMsg, "init_cloudhistname -Done");

  const FILETIME now = static_cast<FILETIME>(GetRTClock().UtcNow());
  // Strictly older than 1800 seconds: a start 31 minutes back consults the cloud, one exactly 30
  // minutes back does not. The product is taken in 64 bits because 1800 seconds of 100 ns ticks is
  // 18,000,000,000, beyond 32 bits.
  const bool consultCloud = static_cast<int64_t>(now - from) > int64_t{kCloudAgeSeconds} * static_cast<int64_t>(kFileTimeTicksPerSecond);
  RefHolder<CloudHistAsyncFetch> fetcher = fetcher_;
  if (consultCloud) {
    Msg(kLogMsg, "initiate_cloud_hitsdata_fetch");
    // The fetch is started before the local read and collected only after it, once the local data
    // proves not to reach back far enough.
    if (fetcher.get())
      fetcher->InitiateHistDataFetch(device, from, to, dt, names);
  }

  Msg(kLogMsg, "get_vexo_histdata");
  Blob *local = DevGetHistData(device, from, to, dt, names);
  Msg(kLogMsg, "get_vexo_histdata -Done");
  if (!consultCloud) {
    *out = local;
    return StatusResult(kRTOK, "");
  }

  bool covered = false;
  {
    std::unique_ptr<HistData> data(ReadHistDataBlob(local));
    const HistTimeInterval interval = data->TimeInterval();
    SYSTEMTIME start{};
    FileTimeToLocalSystemTime(start, static_cast<FILETIME>(interval.Start().Ticks()));
    char date[64] = {};
    char time[64] = {};
    FormatDatePicture(date, sizeof date, start, "d'-'MMM'-'yyyy");
    FormatTimePicture(time, sizeof time, start, "HH':'mm':'ss");
    Msg(kLogMsg, "vexotime:: %s %s", date, time);
    // For a request from 12:00:00, local data starting at 12:00:45 covers it, while data starting
    // at 12:01:30 leaves a gap and the cloud result is merged in.
    covered = local && !data->IsEmpty() &&
              interval.Start().Ticks() <= static_cast<int64_t>(FileTimeAddSeconds(from, kCoverSeconds));
  }
  if (covered) {
    if (fetcher.get())
      fetcher->CancelHistDataFetch();
    *out = local;
    return StatusResult(kRTOK, "");
  }

  Msg(kLogMsg, "get_cloud_histdata");
  Blob *cloud = fetcher.get() ? fetcher->GetHistData() : nullptr;
  Msg(kLogMsg, "get_cloud_histdata -Done");
  Msg(kLogMsg, "CombineHistDataBlobs");
  Blob *combined = nullptr;
  if (cloud || local)
    combined = CombineHistDataBlobs(cloud, local);
  if (!combined)
    Msg(kLogMsg, "CombineHistDataBlobs - FAILED\n");
  Msg(kLogMsg, "CombineHistDataBlobs - Done");
  *out = combined;
  return StatusResult(kRTOK, "");
}

// The order of the calls is the format: ControllerRTBaseRecordRead takes the fields in the same
// sequence, so a change here needs a matching one there and a new version.
void ControllerRTBaseRecordWrite(bStream *stream, const ControllerRTBaseRecord &record) {
  pStreamWriter writer(stream, ControllerRTBaseRecord::kRecordType, ControllerRTBaseRecord::kRecordVersion);
  writer.PutString(record.name);
  writer.PutInt64(record.stamp);
  writer.PutString(record.secondName);
  writer.PutInt32(record.firstNumber);
  writer.PutString(record.thirdName);
  writer.PutInt32(record.secondNumber);
  writer.PutInt32(record.thirdNumber);
}

bool ControllerRTBaseRecordRead(Blob *blob, ControllerRTBaseRecord *record) {
  if (!blob || !record)
    return false;
  pStreamReader reader(blob);
  if (reader.IsEmpty() || reader.Type() != ControllerRTBaseRecord::kRecordType)
    return false;
  const uint32_t version = reader.Version();
  // Fields go into a local record first, so a record that ends early leaves the caller's
  // untouched.
  ControllerRTBaseRecord read;
  bool whole = reader.GetString(read.name, sizeof read.name) && reader.GetInt64(&read.stamp) &&
               reader.GetString(read.secondName, sizeof read.secondName) && reader.GetInt32(&read.firstNumber) &&
               reader.GetString(read.thirdName, sizeof read.thirdName);
  if (whole && version >= 101)
    whole = reader.GetInt32(&read.secondNumber) && reader.GetInt32(&read.thirdNumber);
  if (!whole)
    return false;
  // The stamp had to be read even for these versions, because the second name follows it. Version
  // 101 thus yields both later numbers but a stamp of 0, and version 102 keeps its stamp.
  if (version <= 101)
    read.stamp = 0;
  *record = read;
  return true;
}
