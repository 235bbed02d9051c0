// The cloud-history client and its reply readers.
#include "accountcore/CloudHistClient.h"

#include "base/RefHolder.h"
#include "base/pStreamRecord.h"
#include "cloud/FixedTextConnections.h"
#include "cloud/MakerServerQuery.h"
#include "cloud/MakerServerSession.h"
#include "cloud/ServerHosts.h"
#include "history/HistUsageBlob.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// Turns each call into one request record, sends it over a server session and decodes the reply. A
// public method opens the record with NewRequest or Storage and puts its fields in a fixed order.
// Query then closes the record and passes QueryMakerServer a reader, which fills a local, and a
// take step, which moves that local to the caller. The open record and the session are shared by
// the calls, so one request must finish before the next begins. The reply readers at the end are
// free functions that work on a reply record alone.
const MakerServerStyle kCloudHistStyle{
    "CloudHistDataClientImpl Create_Udp_Socket Failed", "CloudHist Server (%s) (%s)", nullptr,
    // A closed connection, like a receive error, is given up at once.
    true, "unexpected responce id (%d)", true, 255, true};

constexpr const char *kCloudHistConnectFailed = "CloudHist Server Connection Failed";

// The device address travels as text like the other two parts: address 2 goes out as the string
// "2". The order controller, comm, device is part of the request layout.
void PutDevice(pStreamW &w, const HistDeviceCord &device) {
  w.PutString(device.controller);
  w.PutString(device.comm);
  w.PutString(device.device);
}

class CloudHistDataClientImpl final : public CloudHistDataClientIntf {
public:
  CloudHistDataClientImpl(bool noCheck, const char *host)
      : session_(&connections_, host, GetCloudHistServerPort, kCloudHistStyle, kCloudHistQueryWaitMs) {
    session_.SetSkipIdentityCheck(noCheck);
  }

  StatusResult GetAllHistNames(NameList **names) override {
    NewRequest(kCloudHistGetAllNames);
    return NamesQuery(kCloudHistGetAllNames, names);
  }

  StatusResult GetHistNames(const char *account, NameList **names) override {
    NewRequest(kCloudHistGetNames).PutString(account);
    return NamesQuery(kCloudHistGetNames, names);
  }

  StatusResult Reserved(const char *, const char *, void *) override { return kResultSuccess; }

  StatusResult GetHistDevices(const char *account, const char *storage, HistDeviceCordList **list) override {
    Storage(kCloudHistGetDevices, account, storage);
    // Owns the list between the read and the take step. If the query fails after the list was
    // built, it is freed here and the caller's pointer stays as it was.
    std::unique_ptr<HistDeviceCordList> read;
    return Query(kCloudHistGetDevices, [&](pStreamReader &r) {
      HistDeviceCordList *l = nullptr;
      const bool ok = ReadCloudHistDevicesReply(r, &l);
      read.reset(l);
      return ok;
    }, [&] { *list = read.release(); });
  }

  StatusResult GetHistPointNames(const char *account, const char *storage, const HistDeviceCord &device,
                                 NameList **names) override {
    PutDevice(Storage(kCloudHistGetPointNames, account, storage), device);
    return NamesQuery(kCloudHistGetPointNames, names);
  }

  StatusResult SetCloudHistInfo(const char *account, const char *storage, int32_t days, uint8_t free) override {
    pStreamW &w = Storage(kCloudHistSetInfo, account, storage, kCloudHistInfoVersion);
    w.PutInt32(days);
    w.PutByte(free);
    // The reply's fields are not needed, so the reader accepts any content and the take step has
    // nothing to hand over.
    return Query(kCloudHistSetInfo, [](pStreamReader &) { return true; }, [] {});
  }

  StatusResult GetCloudHistInfo(const char *account, const char *storage, HistUsageEntry *entry) override {
    Storage(kCloudHistGetInfo, account, storage, kCloudHistInfoVersion);
    // Filled by the reader and copied out in the take step, so a failed query leaves the caller's
    // entry unchanged.
    HistUsageEntry read;
    return Query(kCloudHistGetInfo, [&](pStreamReader &r) { return ReadCloudHistInfoReply(r, &read); },
                 [&] { *entry = read; });
  }

  StatusResult GetCloudHistUsage(const char *account, const char *storage, HistUsage **usage) override {
    Storage(kCloudHistGetUsage, account, storage);
    std::unique_ptr<HistUsage> read;
    return Query(kCloudHistGetUsage, [&](pStreamReader &r) {
      HistUsage *u = nullptr;
      const bool ok = ReadCloudHistUsageReply(r, &u);
      read.reset(u);
      return ok;
    }, [&] { *usage = read.release(); });
  }

  StatusResult GetCloudHistCost(const char *text, int32_t days, int64_t kilobytesPerDay, float *cost) override {
    // The days go before the text.
    pStreamW &w = NewRequest(kCloudHistGetCost, kCloudHistCostVersion);
    w.PutInt32(days);
    w.PutString(text);
    w.PutInt64(kilobytesPerDay);
    float read = 0;
    return Query(kCloudHistGetCost, [&](pStreamReader &r) { return ReadCloudHistCostReply(r, &read); },
                 [&] { *cost = read; });
  }

  StatusResult GetCloudHistStorageCost(const char *account, const char *storage, float *cost) override {
    Storage(kCloudHistGetStorageCost, account, storage);
    float read = 0;
    return Query(kCloudHistGetStorageCost, [&](pStreamReader &r) { return ReadCloudHistFloatReply(r, &read); },
                 [&] { *cost = read; });
  }

  StatusResult DeleteCloudHist(const char *account, const char *storage) override {
    Storage(kCloudHistDelete, account, storage);
    return Query(kCloudHistDelete, [](pStreamReader &) { return true; }, [] {});
  }

  StatusResult GetCloudHistInterval(const char *account, const char *storage, HistTimeInterval *interval) override {
    Storage(kCloudHistGetInterval, account, storage);
    HistTimeInterval read;
    return Query(kCloudHistGetInterval,
                 [&](pStreamReader &r) { return ReadCloudHistIntervalReply(r, &read); },
                 [&] { *interval = read; });
  }

  StatusResult SetNameFlag(const char *text, uint8_t flag) override {
    pStreamW &w = NewRequest(kCloudHistSetNameFlag);
    w.PutString(text);
    w.PutByte(flag);
    return Query(kCloudHistSetNameFlag, [](pStreamReader &) { return true; }, [] {});
  }

  StatusResult GetNameFlag(const char *text, uint8_t *flag) override {
    NewRequest(kCloudHistGetNameFlag).PutString(text);
    uint8_t read = 0;
    return Query(kCloudHistGetNameFlag, [&](pStreamReader &r) { return ReadCloudHistFlagReply(r, &read); },
                 [&] { *flag = read; });
  }

  StatusResult PutHistData(int32_t value, const char *account, const char *storage, const HistDeviceCord &device,
                           Blob *blob) override {
    // The int goes last.
    pStreamW &w = Storage(kCloudHistPutHistData, account, storage, kCloudHistPutVersion);
    PutDevice(w, device);
    w.PutBlob(blob);
    w.PutInt32(value);
    // This command does not go through Query, so the record has to be closed here before the
    // session sends it.
    writer_.reset();
    return session_.TransactStatus(kCloudHistPutHistData, kCloudHistCommandOk, kCloudHistCommandWaitMs, false);
  }

  StatusResult GetHistData(const char *account, const char *storage, const HistDeviceCord &device, FILETIME start,
                           FILETIME end, int32_t interval, const NameList *points, Blob **history) override {
    pStreamW &w = Storage(kCloudHistGetHistData, account, storage);
    PutDevice(w, device);
    w.PutUInt64(start);
    w.PutUInt64(end);
    w.PutInt32(interval);
    // The points list is the last field and is written even when points is null, as an empty list,
    // so the record keeps the same layout in both cases.
    if (points)
      points->Write(w);
    else {
      std::unique_ptr<NameList> none(CreateMutableNameList());
      none->Write(w);
    }
    std::unique_ptr<Blob> read;
    return Query(kCloudHistGetHistData, [&](pStreamReader &r) {
      Blob *b = nullptr;
      const bool ok = ReadCloudHistDataReply(r, &b);
      read.reset(b);
      return ok;
    }, [&] { *history = read.release(); });
  }

  // Touches session_ alone. writer_ belongs to the thread that builds the requests and must not be
  // reached from here.
  void Abort() override { session_.Abort(); }

private:
  // The request record stays open until the request is sent.
  pStreamW &NewRequest(int32_t requestId, uint32_t version = kCloudHistRequestVersion) {
    // Ends any record still open before a new one is begun. emplace alone would not do: its
    // argument session_.NewRequest() is evaluated first, while the old writer still exists.
    writer_.reset();
    writer_.emplace(session_.NewRequest(), static_cast<uint32_t>(requestId), version);
    // The reference is good until writer_ is reset, which Query and PutHistData do before sending;
    // no field may be put after that.
    return *writer_;
  }

  pStreamW &Storage(int32_t requestId, const char *account, const char *storage,
                    uint32_t version = kCloudHistRequestVersion) {
    // Account and storage lead the fields of each request about one storage; callers append their
    // own fields to the returned writer.
    pStreamW &w = NewRequest(requestId, version);
    w.PutString(account);
    w.PutString(storage);
    return w;
  }

  template <class Read, class Take> StatusResult Query(int32_t requestId, Read read, Take take) {
    // Closes the request record. The fields must be complete by now, and the session must not send
    // while the writer is open.
    writer_.reset();
    return QueryMakerServer(session_, requestId, kCloudHistQueryWaitMs, read, take, kResultSuccess);
  }

  StatusResult NamesQuery(int32_t requestId, NameList **names) {
    // Shared by the three name queries, which differ in their request fields but get the same kind
    // of list back. It owns the list until the take step releases it to the caller.
    std::unique_ptr<NameList> read;
    return Query(requestId, [&](pStreamReader &r) {
      NameList *l = nullptr;
      const bool ok = ReadCloudHistNamesReply(r, &l);
      read.reset(l);
      return ok;
    }, [&] { *names = read.release(); });
  }

  // The order of these members matters. session_ holds a pointer to connections_, so connections_
  // is built before it and destroyed after it; writer_ comes last so that an open record ends
  // while its session still exists.
  FixedTextConnections connections_{kCloudHistConnectFailed};
  MakerServerSession session_;
  std::optional<pStreamWriter> writer_;
};

} // namespace

CloudHistDataClientIntf *CreateCloudHistDataClient() { return new CloudHistDataClientImpl(false, GetCloudHistHost()); }

CloudHistDataClientIntf *CreateCloudHistDataClient(bool noCheck, const char *host) {
  return new CloudHistDataClientImpl(noCheck, host);
}

// A name-list record: count, width, then count slots of width bytes, each
// ending in a zero byte. Checked here, since the list's own reader makes an
// empty list of a bad record and the caller must hear of it.
bool ReadCloudHistNamesReply(pStreamReader &reply, NameList **names) {
  // Must come first: the header and the fields below are read straight from the buffer, which is
  // valid only if the whole record is there.
  if (!reply.NextRecordFits())
    return false;
  // Looks at the record without consuming it, since CreateNameListFromReader reads the same record
  // from the start once the checks have passed.
  const uint8_t *at = reply.Next();
  const pStreamHeader header = pStreamHeader::Decode(at);
  // The length counts the bytes after the header. At least 8 are needed for count and width, and
  // this also keeps length - 8 below from dropping under zero.
  if (header.type != NameList::kRecordType || header.length < 8)
    return false;
  int32_t count = 0;
  uint32_t width = 0;
  // Copied bytewise because a record in the buffer need not be aligned for a 32-bit read.
  std::memcpy(&count, at + kRecordHeaderSize, 4);
  std::memcpy(&width, at + kRecordHeaderSize + 4, 4);
  // With count 3 and width 5 the slots take 15 bytes, so the length must be at least 23. The
  // product is formed in 64 bits, where the largest count and width still fit; in 32 bits it could
  // wrap and let a huge count through. A count of 0 passes and gives an empty list.
  if (count < 0 || width < 1 || int64_t{count} * width > header.length - 8)
    return false;
  const uint8_t *slots = at + kRecordHeaderSize + 8;
  // With width 5 the bytes checked are 4, 9, 14 and so on, the last of each slot. A zero there
  // means that reading a name as a C string cannot run past its slot.
  for (int64_t i = 0; i < count; ++i)
    if (slots[(i + 1) * width - 1] != 0)
      return false;
  *names = CreateNameListFromReader(&reply);
  return true;
}

bool ReadCloudHistDevicesReply(pStreamReader &reply, HistDeviceCordList **list) {
  // The devices arrive as a plain name list, so the checks of the names reader apply here too.
  // That list is an intermediate, freed on return.
  NameList *texts = nullptr;
  if (!ReadCloudHistNamesReply(reply, &texts))
    return false;
  std::unique_ptr<NameList> held(texts);
  *list = CreateHistDeviceCordList(held.get());
  return true;
}

bool ReadCloudHistInfoReply(pStreamReader &reply, HistUsageEntry *entry) {
  // Filled first and copied at the end, so a reply that has the capacity but lacks its flag leaves
  // the caller's entry untouched.
  HistUsageEntry read;
  if (!ReadReplyValue(reply, &read.capacity))
    return false;
  read.flag = 0;
  // Replies from version 103 on must carry the flag, and a missing one is a failure. A version 102
  // reply has none and succeeds with flag 0.
  if (reply.Version() >= 103 && !ReadReplyValue(reply, &read.flag))
    return false;
  *entry = read;
  return true;
}

bool ReadCloudHistUsageReply(pStreamReader &reply, HistUsage **usage) {
  Blob *blob = nullptr;
  // A null blob counts as a failure even if the read itself succeeded, so there is something to
  // build the usage from.
  if (reply.GetBlob(&blob) == 0 || !blob)
    return false;
  *usage = CreateHistUsageFromBlob(RefHolder<Blob>(blob));
  return true;
}

bool ReadCloudHistCostReply(pStreamReader &reply, float *cost) {
  // Replies above version 101 hold the cost as a float. Older ones hold a 32-bit integer,
  // converted below: 7 becomes 7.0.
  if (reply.Version() > 101)
    return ReadReplyValue(reply, cost);
  int32_t whole = 0;
  if (!ReadReplyValue(reply, &whole))
    return false;
  *cost = static_cast<float>(whole);
  return true;
}

bool ReadCloudHistFloatReply(pStreamReader &reply, float *value) { return ReadReplyValue(reply, value); }

bool ReadCloudHistIntervalReply(pStreamReader &reply, HistTimeInterval *interval) {
  uint64_t start = 0;
  uint64_t end = 0;
  // Start is read before end, and a reply that ends after start fails without touching the
  // interval.
  if (!ReadReplyValue(reply, &start) || !ReadReplyValue(reply, &end))
    return false;
  *interval = HistTimeInterval(HistTime(static_cast<int64_t>(start)), HistTime(static_cast<int64_t>(end)));
  return true;
}

bool ReadCloudHistFlagReply(pStreamReader &reply, uint8_t *flag) { return ReadReplyValue(reply, flag); }

bool ReadCloudHistDataReply(pStreamReader &reply, Blob **history) {
  // The blob is passed on unparsed; whether it holds valid history is left to whoever reads it.
  Blob *blob = nullptr;
  if (reply.GetBlob(&blob) == 0 || !blob)
    return false;
  *history = blob;
  return true;
}
