// ControllerRTBase: the common base of the run times of network controllers
// this program does not host itself (the remote network controller and the
// ESP32-based controllers). It owns what both share: the history read that
// merges the controller's own history with what the controller sent to the
// cloud-history server, the controller's cloud-history names and fetcher,
// and the request stream and transaction lock of the derived requests.
//
// It also holds the run-time record 17101, which nothing stores at present.
#pragma once

#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "base/StatusResult.h"
#include "base/bStream.h"
#include "cloud/CloudHistAsyncFetch.h"
#include "project/ControllerRT.h"

#include <atomic>
#include <cstdint>

class ControllerRTBase : public ControllerRT, public MsgBase {
public:
  static constexpr int kNameSize = 256;
  /// How old a request's start must be (in seconds) before the cloud is asked.
  static constexpr int32_t kCloudAgeSeconds = 1800;
  /// Local data starting no later than this after the request's start covers it.
  static constexpr int32_t kCoverSeconds = 60;

  ControllerRTBase();
  ~ControllerRTBase() override;

  /// The controller's history merged with its cloud history; always 101001,
  /// *out the history blob (owned by the caller) or null.
  StatusResult GetHistData(const Cord &device, FILETIME from, FILETIME to, int32_t dt, NameList *names,
                           Blob **out) override;

  /// Reads the controller's cloud-history recording name, account name and
  /// history server host into the texts below. Runs under the transaction
  /// lock GetHistData holds.
  virtual StatusResult GetCloudHistDataName() = 0;
  /// The controller's own history for the request (Part of GetHistData), a
  /// new blob owned by the caller, or null. Runs under the transaction lock.
  virtual Blob *DevGetHistData(const Cord &device, FILETIME start, FILETIME end, int32_t option,
                               NameList *points) = 0;

  const char *CloudHistName() const { return cloudHistName_; }
  const char *CloudHistAccount() const { return cloudHistAccount_; }
  const char *HistServerHost() const { return histServerHost_; }
  bool NamesInitialised() const { return namesInitialised_.load(); }
  /// The fetcher held now (null when none).
  CloudHistAsyncFetch *CloudFetcher() const { return fetcher_.get(); }

protected:
  /// The next GetHistData reads the names again.
  void ClearNamesInitialised() { namesInitialised_.store(false); }
  void SetCloudHistNames(const char *name, const char *account, const char *host);

  /// The request stream, emptied for a new request.
  bStreamPlus *ResetRequestStream();
  bStreamPlus *RequestStream() { return requestStream_.get(); }
  SmpLock *TransactionLock() { return transactionLock_.get(); }

private:
  void InitCloudHistName();

  RefHolder<CloudHistAsyncFetch> fetcher_;
  char cloudHistName_[kNameSize] = {};
  char cloudHistAccount_[kNameSize] = {};
  char histServerHost_[kNameSize] = {};
  RefHolder<bStreamPlus> requestStream_;
  RefHolder<SmpLock> transactionLock_;
  std::atomic<bool> namesInitialised_{false};
};

/// Run-time record 17101: three names and three numbers whose meaning is
/// open; only their order and widths are fixed.
struct ControllerRTBaseRecord {
  static constexpr uint32_t kRecordType = 17101;
  static constexpr uint32_t kRecordVersion = 103;

  char name[ControllerRTBase::kNameSize] = {};
  int64_t stamp = 0;
  char secondName[ControllerRTBase::kNameSize] = {};
  int32_t firstNumber = 0;
  char thirdName[ControllerRTBase::kNameSize] = {};
  int32_t secondNumber = 0;
  int32_t thirdNumber = 0;
};

/// Writes the record as a top-level record 17101 version 103 at the stream's
/// position.
void ControllerRTBaseRecordWrite(bStream *stream, const ControllerRTBaseRecord &record);
/// Reads the record the blob starts with into *record. Versions up to 101
/// read the stamp as 0, versions below 101 lack the two later numbers (0).
/// False, *record untouched, for another type or a record short of its
/// version's fields.
bool ControllerRTBaseRecordRead(Blob *blob, ControllerRTBaseRecord *record);
