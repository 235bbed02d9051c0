// The remote network-controller run time: one command per operation over the
// transaction protocol.
#include "cloud/ControllerRTRemote.h"

#include "base/Blob.h"
#include "base/FileTime.h"
#include "base/NameList.h"
#include "base/TextHelpers.h"
#include "cloud/NcCmdName.h"
#include "cloud/PollProgramUpload.h"
#include "cloud/ServerHosts.h"
#include "cloud/TransactionRecords.h"
#include "defs/Cord.h"
#include "net/MBResult.h"
#include "project/ControllerDef.h"
#include "project/CtrlStatusInfo.h"
#include "project/DevIdentInfo.h"
#include "project/QNPointDef.h"
#include "project/RTResultCodes.h"
#include "runtime/RTClock.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr StatusResult kRemoteNotImplemented{kRTNotSupported, "Not Implemented Yet"};
constexpr StatusResult kRemoteNotSupported{kRTNotSupported, "Not Supported"};
constexpr StatusResult kRemoteOutOfDate{kRTAddressError, kNcOutOfDateText};

// The versions the gated commands need.
constexpr int32_t kRecordingVersion = 131;
// Also the version that ForceHistSend asks for.
constexpr int32_t kRecListVersion = 132;

/// A 64-bit stamp from its two 32-bit halves.
int64_t StampOf(int32_t low, int32_t high) {
  // Both halves go through uint32_t so that a negative low half is not sign-extended over the high
  // one. With low -1 and high 0 the result is 4294967295; without the cast it would be -1. Two
  // halves of -1 do give -1.
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                              static_cast<uint32_t>(low));
}

/// The expected and the new stamp, each from its two halves.
void PutStamps(pStreamW &w, int32_t a, int32_t b, int32_t newA, int32_t newB) {
  w.PutInt64(StampOf(a, b));
  w.PutInt64(StampOf(newA, newB));
}

/// A fixed field of n raw bytes copied into out (which holds n bytes), the
/// last byte forced to 0 when terminate is set.
bool GetRaw(pStreamReader &reader, char *out, int32_t n, bool terminate) {
  // A short read fails, though out may already have been written in part. Callers therefore read
  // into temporaries.
  if (reader.Read(out, n) != n)
    return false;
  if (terminate)
    out[n - 1] = 0;
  return true;
}

/// A counted string of at most size - 1 characters (a longer one is cut).
bool GetText(pStreamReader &reader, char *out, int32_t size) { return reader.GetString(out, size) != 0; }

/// The n floats of a reply; false when fewer are there.
bool GetFloats(pStreamReader &reader, int32_t n, std::vector<float> &out) {
  // Dividing the remaining bytes avoids the overflow that n * 4 could have, and the test comes
  // before the resize, so a wild count allocates nothing. With 11 bytes left, 11 / 4 is 2, so a
  // count of 3 is refused.
  if (n < 0 || reader.Remaining() / 4 < n)
    return false;
  out.resize(static_cast<size_t>(n));
  // The results need no check because the bytes were counted above.
  for (float &value : out)
    reader.GetFloat(&value);
  return true;
}

} // namespace

// Reads the status record nested in the reply. A fixed part comes first, then fields that later
// versions appended in order; a field the version lacks gets a default. The work is done on a
// copy, so on failure *out is unchanged.
bool ReadCtrlStatusRecord(pStreamReader &reply, CtrlStatusInfo *out) {
  pStreamReader record(&reply);
  if (record.IsEmpty() || record.Version() < 100)
    return false;
  const uint32_t version = record.Version();
  // Starts from the caller's values, so a member that the record does not carry keeps what it had.
  CtrlStatusInfo s = *out;
  int32_t flags = 0, dropped = 0;
  int64_t second = 0, first = 0, value = 0;
  uint64_t time = 0;
  // The && chain reads the fields in wire order and stops at the first one missing. Reordering it
  // would misread the record.
  bool ok = record.GetInt32(&flags) && record.GetInt32(&dropped) && record.GetInt64(&second) &&
            record.GetInt64(&first) && record.GetInt32(&s.connections) && record.GetInt32(&s.connectionLimit) &&
            GetRaw(record, s.version, sizeof s.version, true) &&
            GetRaw(record, s.secondText, sizeof s.secondText, true) &&
            GetRaw(record, s.authorization, sizeof s.authorization, true) && record.GetUInt64(&time) &&
            record.GetInt64(&value) && GetText(record, s.taskName, 64) && record.GetInt32(&s.taskId) &&
            record.GetInt32(&s.taskFreeMemory);
  if (!ok)
    return false;
  s.flags = static_cast<uint32_t>(flags);
  // The stamp sum read first goes to defStampSum and the one read second to controllerStampSum,
  // although the locals are named the other way round.
  s.controllerStampSum = static_cast<uint64_t>(second);
  s.defStampSum = static_cast<uint64_t>(first);
  s.time = time;
  s.secondTime = static_cast<FILETIME>(value);

  s.values.clear();
  // From here on each test adds the fields of one more version. A version 102 record, for example,
  // supplies values and nvDirty, while count becomes 10, the texts become empty and the two times
  // become the present.
  if (version >= 101) {
    int32_t n = 0;
    // The count is checked against the bytes left before the vector is sized by it.
    if (!record.GetInt32(&n) || n < 0 || record.Remaining() / 4 < n)
      return false;
    s.values.resize(static_cast<size_t>(n));
    for (int32_t &v : s.values)
      record.GetInt32(&v);
  }
  s.nvDirty = 0;
  if (version >= 102 && !record.GetByte(&s.nvDirty))
    return false;
  // The count assumed for records older than version 103.
  s.count = 10;
  if (version >= 103 && !record.GetInt32(&s.count))
    return false;
  s.remoteAddress[0] = 0;
  if (version >= 104 && !GetText(record, s.remoteAddress, sizeof s.remoteAddress))
    return false;
  s.cloudRecordingName[0] = s.thirdText[0] = 0;
  // G comes before F on the wire.
  if (version >= 105 && !(GetText(record, s.thirdText, sizeof s.thirdText) &&
                          GetText(record, s.cloudRecordingName, sizeof s.cloudRecordingName)))
    return false;
  s.firmwareVersion = s.serialNumber = 0;
  if (version >= 106 && !(record.GetInt32(&s.firmwareVersion) && record.GetInt32(&s.serialNumber)))
    return false;
  s.cloudName[0] = 0;
  if (version >= 107 && !GetText(record, s.cloudName, sizeof s.cloudName))
    return false;
  // One clock reading serves both defaults below, so for an older controller the two times agree
  // and show no elapsed time.
  const auto now = static_cast<FILETIME>(GetRTClock().UtcNow());
  s.lastHistorySent = now;
  // Overwrites the default set just above; the same pattern is used for the fields before and
  // after it.
  if (version >= 108 && !record.GetUInt64(&s.lastHistorySent))
    return false;
  uint32_t seconds = 0;
  if (version >= 109 && !record.GetUInt32(&seconds))
    return false;
  s.secondsSinceReboot = static_cast<int32_t>(seconds);
  s.lastNvSave = now;
  if (version >= 110 && !record.GetUInt64(&s.lastNvSave))
    return false;
  *out = s;
  return true;
}

namespace {

/// The identity reply of CommScanIdent.
bool ReadIdentReply(pStreamReader &reply, DevIdentInfo *out) {
  // Filled in full before it is copied to the caller, so a short reply changes nothing there.
  DevIdentInfo info;
  uint8_t flag = 0;
  uint64_t program = 0;
  // The three name fields are taken as raw bytes without a forced end. A name that fills its field
  // has no terminating 0, so code that uses one must respect the field's size.
  const bool ok = reply.GetUInt32(&info.serialNumber) && reply.GetByte(&info.modelType) &&
                  reply.GetByte(&info.hardwareRevision) && reply.GetByte(&info.firmwareMajor) &&
                  reply.GetByte(&info.firmwareMinor) && reply.GetUInt64(&program) &&
                  GetRaw(reply, info.projectName, sizeof info.projectName, false) &&
                  GetRaw(reply, info.deviceName, sizeof info.deviceName, false) &&
                  GetRaw(reply, info.softwareVersion, sizeof info.softwareVersion, false) && reply.GetByte(&flag) &&
                  reply.GetByte(&info.extra) && reply.GetByte(&info.spare);
  if (!ok)
    return false;
  info.programId = program;
  info.flag = flag != 0;
  *out = info;
  return true;
}

/// The preconfiguration reply: three bytes, then the 9-byte password field.
bool ReadPreconfigReply(pStreamReader &reply, DevPreConfigInfo *out) {
  DevPreConfigInfo info;
  // Here the last byte is forced to 0, so the 9-byte field gives a password of at most 8
  // characters.
  if (!(reply.GetByte(&info.firmwareVersion) && reply.GetByte(&info.key) && reply.GetByte(&info.hardwareCore) &&
        GetRaw(reply, info.password, sizeof info.password, true)))
    return false;
  *out = info;
  return true;
}

/// GetRecList's reply: per device its Cord and its recorded block names, each
/// name one block-level Cord.
bool ReadRecListReply(pStreamReader &reply, std::vector<Cord> *out) {
  // Flattens the reply into one list. Two devices with three and zero names give three Cords; a
  // device without names leaves no trace in the result.
  int32_t devices = 0;
  if (!reply.GetInt32(&devices) || devices < 0)
    return false;
  std::vector<Cord> points;
  for (int32_t d = 0; d < devices; ++d) {
    // Cord::Read returns no result that is looked at here, so whether its record fits is tested
    // beforehand.
    if (!reply.NextRecordFits())
      return false;
    Cord device;
    device.Read(reply);
    int32_t n = 0;
    // Four bytes are required for each announced name, which refuses an impossible count before
    // the loop starts.
    if (!reply.GetInt32(&n) || n < 0 || reply.Remaining() / 4 < n)
      return false;
    for (int32_t k = 0; k < n; ++k) {
      char name[Cord::kNameSize] = {};
      if (!GetText(reply, name, sizeof name))
        return false;
      // The device's Cord is copied for each name and taken down to block level, so the points
      // keep the device's place and differ in the block name.
      Cord point = device;
      point.SetLevel(4);
      point.SetBlockName(name);
      points.push_back(point);
    }
  }
  *out = std::move(points);
  return true;
}

} // namespace

// A null password is taken as an empty one.
ControllerRTRemote::ControllerRTRemote(const char *password) : password_(password ? password : "") {}

ControllerRTRemote::~ControllerRTRemote() {
  // The poll job is let go while client_ still exists.
  ReleasePollJob();
  // The client goes first, so that no callback reaches a half-destroyed run time.
  client_.reset();
}

std::string ControllerRTRemote::Password() const {
  // Returns a copy made under the lock, so the caller can use it after SetPassword has replaced
  // the original.
  std::lock_guard<std::mutex> guard(passwordLock_);
  return password_;
}

// Takes ownership of client and destroys the one before it; null just drops the old one. The
// access string belongs to the client, so a new client has to be given the current password again.
void ControllerRTRemote::AdoptClient(QNTransactionClient *client) {
  client_.reset(client);
  if (client_)
    client_->SetAccessString(Password().c_str());
}

// The text is not used here: a failed transaction brings its own text to the caller through
// Transact.
void ControllerRTRemote::OnReceiveError(const char *) {}

void ControllerRTRemote::OnConnectionClosed() {
  // The next Transact sees the cleared flag and connects again. The cloud names are cleared too,
  // so they are read anew over the new connection.
  connected_.store(false);
  ClearNamesInitialised();
}

bool ControllerRTRemote::DecryptReply(int32_t replyId) {
  // A history reply travels plain, and so does the server's error text.
  return replyId != kNcDevGetHistData && replyId != kTxFailed;
}

StatusResult ControllerRTRemote::Transact(int32_t commandId, int32_t timeOutMs, int32_t retries,
                                          pStreamReader *reply, bool *hasReply) {
  // Sends the request that Command has just written into the shared request stream.
  return Transact(commandId, RequestStream()->AsBlob(), timeOutMs, retries, reply, hasReply);
}

StatusResult ControllerRTRemote::Transact(int32_t commandId, Blob *request, int32_t timeOutMs, int32_t retries,
                                          pStreamReader *reply, bool *hasReply) {
  *hasReply = false;
  // A failed transaction is the one case that goes round again: retries 0 means one attempt,
  // retries 2 up to three. A failed connect or a refusal returns at once.
  for (int32_t attempt = 0;; ++attempt) {
    // Connecting is done on demand, which is how a lost connection comes back with the next
    // operation.
    if (!connected_.load() || !client_) {
      const char *error = "";
      // The text of the failed connect becomes the status text, and connected_ stays false, so a
      // later command tries again.
      if (!Connect(&error))
        return StatusResult(kRTConnectFailed, error);
      connected_.store(true);
    }
    Blob *answer = nullptr;
    const int32_t id =
        client_->Transact(commandId, request, &answer, timeOutMs + TimeoutMargin(), true);
    // A bare acknowledgement is success without data: hasReply stays false and *reply is not
    // touched.
    if (id == kNcAckReplyId)
      return kResultOK;
    // A missing answer is treated as one of size 0.
    const uint8_t *bytes = answer ? answer->Data() : nullptr;
    const int32_t size = answer && bytes ? answer->Size() : 0;
    if (id == kTxFailed) {
      // The text ends at its NUL or at the reply's end.
      std::string text(reinterpret_cast<const char *>(bytes), static_cast<size_t>(std::max(size, 0)));
      text = text.c_str();
      // The connection is given up after a failed transaction, so a retry, or else the next
      // command, starts by connecting.
      connected_.store(false);
      ClearNamesInitialised();
      if (attempt >= retries)
        return StatusResult(kRTRemoteFailed, text.c_str());
      continue;
    }
    // The reader set up below points into replyBytes_ and holds no bytes of its own. The next
    // Transact overwrites them, so a reply must be read before the transaction lock is released.
    replyBytes_.assign(bytes, bytes + size);
    // Replies keep the cipher's zero padding: the record's own length counts.
    *reply = pStreamReader(replyBytes_.data(), static_cast<int32_t>(replyBytes_.size()));
    // A refusal is an answer from a working link: connected_ stays set and nothing is retried.
    if (id == kTxErrorReplyId) {
      // The controller refused the command, whatever code it gives: one that
      // reads as success (0, or the run time's own) is the reply's id.
      StatusResult refused(kRTRemoteFailed, "Unreadable error reply");
      // An empty refusal keeps the prepared code and text.
      if (!reply->IsEmpty())
        refused.ReadFrom(*reply);
      // A refusal with code 0 or kRTOK thus comes back with the code kTxErrorReplyId, so that IsOK
      // is false; other codes, such as 101015, pass through.
      return TxRefusalStatus(kTxErrorReplyId, refused, kRTOK);
    }
    *hasReply = true;
    return kResultOK;
  }
}

// The common path of the operations: write the request record, send it, and let reader take the
// reply apart. Without a body the record is empty; without a reader, reply data is ignored. Reader
// returns false for a reply it cannot use, which turns the success into kRTAddressError.
StatusResult ControllerRTRemote::Command(int32_t commandId, uint32_t version, int32_t timeOutMs,
                                         const BodyWriter &body, const ReplyReader &reader) {
  // Held from the writing of the request until reader is done, because the request stream and
  // replyBytes_ are shared by the commands. SetPassword and others already hold this lock when
  // they call here, so it must be one that the same thread can take twice.
  SmpLockGuard hold(TransactionLock());
  {
    // The inner scope ends the writer before Transact takes the stream's blob.
    pStreamWriter writer(ResetRequestStream(), static_cast<uint32_t>(commandId), version);
    if (body)
      body(writer);
  }
  pStreamReader reply;
  bool hasReply = false;
  // With 0 retries a command is not repeated by itself, so an operation that changes something is
  // not sent twice when its reply is lost.
  StatusResult status = Transact(commandId, timeOutMs, 0, &reply, &hasReply);
  // On a failure or refusal the reader is not run, which leaves the caller's outputs alone.
  if (!status.IsOK() || !reader)
    return status;
  // A bare acknowledgement is not enough for a command that has to deliver data.
  if (!hasReply || reply.IsEmpty()) {
    status.Printf(kRTAddressError, "%s: the controller sent no reply data", NcCmdName(commandId));
    return status;
  }
  if (!reader(reply))
    status.Printf(kRTAddressError, "%s: the controller's reply is malformed", NcCmdName(commandId));
  return status;
}

StatusResult ControllerRTRemote::CordCommand(int32_t commandId, int32_t timeOutMs, const Cord &cord,
                                             const BodyWriter &more) {
  // The Cord leads the request and more appends the remaining fields. The empty reader means that
  // success is judged by the answer's id alone.
  return Command(
      commandId, kNcRequestVersion, timeOutMs,
      [&](pStreamW &w) {
        cord.Write(w);
        if (more)
          more(w);
      },
      {});
}

// Operations answered here.

StatusResult ControllerRTRemote::ClearProgram() { return kRemoteNotImplemented; }
StatusResult ControllerRTRemote::ResumeRecord() { return kRemoteNotImplemented; }
StatusResult ControllerRTRemote::DirtyNV(const Cord &, uint8_t *, FILETIME *) { return kRemoteNotSupported; }
// Reports success without sending anything, as does DevCancelScan.
StatusResult ControllerRTRemote::DevRequestScan(const Cord &) { return kResultOK; }
StatusResult ControllerRTRemote::DevCancelScan(const Cord &) { return kResultOK; }

// Commands without reply data.

StatusResult ControllerRTRemote::SetPassword(const char *oldPassword, const char *newPassword) {
  // Covers both the command and the change of the stored password, so no other thread's command
  // can run between the two and connect with the old password.
  SmpLockGuard hold(TransactionLock());
  StatusResult status = Command(
      kNcSetPassword, kNcRequestVersion, 3000,
      [&](pStreamW &w) {
        w.PutString(oldPassword);
        w.PutString(newPassword);
      },
      {});
  // After a refusal the old password stays in use, here and in the client.
  if (status.IsOK()) {
    {
      // This lock is confined to the inner block because Password() below takes it again;
      // std::mutex is not recursive, and a wider scope would deadlock.
      std::lock_guard<std::mutex> guard(passwordLock_);
      password_ = newPassword ? newPassword : "";
    }
    // Later connections use the new password as well.
    if (client_)
      client_->SetAccessString(Password().c_str());
  }
  return status;
}

StatusResult ControllerRTRemote::ValidatePassword(const char *password) {
  // Asks the controller about a password and leaves the stored one as it is.
  return Command(
      kNcValidatePassword, kNcRequestVersion, 3000, [&](pStreamW &w) { w.PutString(password); }, {});
}

StatusResult ControllerRTRemote::Reset() {
  // Keeps other commands out until the connection has been marked as gone.
  SmpLockGuard hold(TransactionLock());
  StatusResult status = Command(kNcReset, kNcRequestVersion, 10000, {}, {});
  // Done whatever the status is: after a reset command the old connection is not relied on, and
  // the next command connects again.
  connected_.store(false);
  ClearNamesInitialised();
  return status;
}

StatusResult ControllerRTRemote::StartRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) {
  // Sent as request version 114 with two 64-bit stamps, the expected one first and the new one
  // after it.
  return Command(
      kNcStartRecord, 114, 3000,
      [&](pStreamW &w) { PutStamps(w, a, b, newA, newB); }, {});
}

StatusResult ControllerRTRemote::StopRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) {
  return Command(
      kNcStopRecord, 114, 3000,
      [&](pStreamW &w) { PutStamps(w, a, b, newA, newB); }, {});
}

StatusResult ControllerRTRemote::SetRecordingRate(int32_t rate, int32_t a, int32_t b, int32_t newA, int32_t newB) {
  return Command(
      kNcSetRecordingRate, 114, 3000,
      [&](pStreamW &w) {
        w.PutInt32(rate);
        PutStamps(w, a, b, newA, newB);
      },
      {});
}

StatusResult ControllerRTRemote::SetRecordingSettings(const std::vector<Cord> &devices, int32_t rate,
                                                      const char *name1, const char *name2, int64_t listId) {
  // Asked before anything is sent, so an old controller does not receive a command it does not
  // know.
  if (VersionTooOld(kRecordingVersion))
    return kRemoteOutOfDate;
  // Removes repeated devices and keeps the first of each in the given order: A, B, A is sent as A,
  // B. Each device is compared with the ones already kept, so the cost grows with the square of
  // the list.
  CordList unique;
  for (const Cord &device : devices)
    if (std::none_of(unique.begin(), unique.end(), [&](const Cord &c) { return c.Equals(device); }))
      unique.push_back(device);
  SmpLockGuard hold(TransactionLock());
  StatusResult status = Command(
      kNcSetRecordingSettings, kNcRequestVersion, 3000,
      [&](pStreamW &w) {
        // The wire order differs from the parameter order: the list and its id come before the
        // rate and the two names.
        WritePointList(w, unique);
        w.PutInt64(listId);
        w.PutInt32(rate);
        w.PutString(name1);
        w.PutString(name2);
      },
      {});
  // The names may have changed on the controller, so the next history read has to ask for them
  // again. The lock is still held, which keeps a read from slipping in before that.
  if (status.IsOK())
    ClearNamesInitialised();
  return status;
}

StatusResult ControllerRTRemote::SetCloudHistName(const char *first, const char *second, int32_t a, int32_t b,
                                                  int32_t newA, int32_t newB) {
  // first is the account, second the storage (the recording name).
  SmpLockGuard hold(TransactionLock());
  // Takes the storage first and the account second, the reverse of this method's own order. Null
  // names become empty, and no host is given.
  SetCloudHistNames(second ? second : "", first ? first : "", nullptr);
  StatusResult status = Command(
      kNcSetCloudHistName, kNcRequestVersion, 3000,
      [&](pStreamW &w) {
        // The wire, too, has the storage before the account.
        w.PutString(second);
        w.PutString(first);
        PutStamps(w, a, b, newA, newB);
      },
      {});
  // Makes the next history read fetch the names from the controller, and with them the host that
  // is not known here.
  if (status.IsOK())
    ClearNamesInitialised();
  return status;
}

StatusResult ControllerRTRemote::DevChangeAddress(const Cord &device, int32_t newAddress) {
  return CordCommand(kNcDevChangeAddress, 4000, device, [&](pStreamW &w) { w.PutInt32(newAddress); });
}

// The two numbers are accepted for the interface but are not sent.
StatusResult ControllerRTRemote::DevRefreshNVs(const Cord &device, int32_t, int32_t) {
  // The values the controller sends back are of no use to this interface.
  return CordCommand(kNcDevRefreshNVs, 3000, device);
}

StatusResult ControllerRTRemote::SetScanMode(const Cord &device, int32_t mode, int32_t a, int32_t b, int32_t newA,
                                             int32_t newB) {
  // The second stamp is set to -1 in a copy, so the caller's Cord does not change.
  Cord sent = device;
  sent.DeviceStamps().SetSecond(-1);
  return Command(
      kNcSetScanMode, 113, 3000,
      [&](pStreamW &w) {
        sent.Write(w);
        w.PutInt32(mode);
        PutStamps(w, a, b, newA, newB);
      },
      {});
}

StatusResult ControllerRTRemote::DevWriteRTC(const Cord &device, SYSTEMTIME time) {
  return CordCommand(kNcDevWriteRTC, 4000, device, [&](pStreamW &w) {
    // Seven 16-bit fields in the order of SYSTEMTIME, with the day of the week between month and
    // day. Milliseconds are not sent. DevReadRTC reads the same order back.
    for (uint16_t field : {time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour, time.wMinute,
                           time.wSecond})
      w.PutInt16(static_cast<int16_t>(field));
  });
}

StatusResult ControllerRTRemote::CancelFlash(const Cord &device) {
  return CordCommand(kNcCancelFlash, 3000, device);
}

StatusResult ControllerRTRemote::CommSendReset(const Cord &comm, int32_t address) {
  return CordCommand(kNcCommSendReset, 4000, comm, [&](pStreamW &w) { w.PutInt32(address); });
}

StatusResult ControllerRTRemote::DevSetV(const Cord &block, float value) {
  return CordCommand(kNcDevSetV, 4000, block, [&](pStreamW &w) { w.PutFloat(value); });
}

StatusResult ControllerRTRemote::DevSetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t count,
                                             const float *values) {
  // Null values or a negative count send 0 floats; a count of 5 with null values therefore writes
  // just the number 0.
  const int32_t n = values ? std::max(count, 0) : 0;
  return CordCommand(kNcDevSetBulkV, 12000, device, [&](pStreamW &w) {
    // The indexes and the values each carry their own count, so the two may differ.
    w.PutInt32(static_cast<int32_t>(indexes.size()));
    for (int32_t index : indexes)
      w.PutInt32(index);
    w.PutInt32(n);
    for (int32_t k = 0; k < n; ++k)
      w.PutFloat(values[k]);
  });
}

StatusResult ControllerRTRemote::DevSetBlkAutoManV(const Cord &block, bool manual) {
  return CordCommand(kNcDevSetBlkAutoManV, 4000, block, [&](pStreamW &w) { w.PutByte(manual ? 1 : 0); });
}

StatusResult ControllerRTRemote::DevSaveNV(const Cord &device) {
  return CordCommand(kNcDevSaveNV, 3000, device);
}

StatusResult ControllerRTRemote::DevClearNV(const Cord &device) {
  return CordCommand(kNcDevClearNV, 3000, device);
}

// Has neither body nor reader, so it tests the link, the password and the controller's readiness
// to answer. On a closed link it also opens the connection.
StatusResult ControllerRTRemote::Ping() { return Command(kNcPing, kNcRequestVersion, 3000, {}, {}); }

// Commands with reply data: each reads into temporaries and writes the
// caller's outputs only when the whole reply was read.

StatusResult ControllerRTRemote::GetRecList(std::vector<Cord> *points, int64_t *) {
  // Old controllers are turned away before a command is sent. The second output parameter is not
  // written in either case.
  if (VersionTooOld(kRecListVersion))
    return kRemoteOutOfDate;
  return Command(kNcGetRecList, kNcRequestVersion, 4000, {},
                 [&](pStreamReader &r) { return ReadRecListReply(r, points); });
}

StatusResult ControllerRTRemote::GetRecInfo(RecInfo *info) {
  if (VersionTooOld(kRecordingVersion))
    return kRemoteOutOfDate;
  return Command(kNcGetRecInfo, kNcRequestVersion, 4000, {}, [&](pStreamReader &r) {
    // Collects the fields so that a reply that ends early leaves *info as it was.
    RecInfo read;
    uint64_t time = 0;
    if (!(r.GetUInt64(&time) && r.GetInt32(&read.recordRate) && r.GetByte(&read.recording) &&
          GetText(r, read.accountName, sizeof read.accountName) &&
          GetText(r, read.historyName, sizeof read.historyName)))
      return false;
    read.recListTime = time;
    *info = read;
    return true;
  });
}

StatusResult ControllerRTRemote::DevGetPreconfig(const Cord &device, DevPreConfigInfo *info) {
  return Command(
      kNcDevGetPreconfig, kNcRequestVersion, 4000, [&](pStreamW &w) { device.Write(w); },
      [&](pStreamReader &r) { return ReadPreconfigReply(r, info); });
}

StatusResult ControllerRTRemote::DevReadRTC(const Cord &device, SYSTEMTIME *time) {
  return Command(
      kNcDevReadRTC, kNcRequestVersion, 4000, [&](pStreamW &w) { device.Write(w); },
      [&](pStreamReader &r) {
        // For example, 2026, 1, 4, 1, 12, 30, 0 is Thursday, 1 January 2026, 12:30:00: the third
        // number is the day of the week and the fourth the day. The milliseconds, which are not on
        // the wire, are set to 0.
        uint16_t f[7] = {};
        for (uint16_t &field : f)
          if (!r.GetInt16(reinterpret_cast<int16_t *>(&field)))
            return false;
        *time = SYSTEMTIME{f[0], f[1], f[2], f[3], f[4], f[5], f[6], 0};
        return true;
      });
}

// words is input and output in one and must hold six entries: entry 0 is sent as it is, entries 1
// and 2 and entries 3 and 4 form two stamps with the low half first, and entry 5 receives the
// count.
StatusResult ControllerRTRemote::DevGetNpoints(const Cord &device, int32_t *words) {
  return Command(
      kNcDevGetNpoints, kNcRequestVersion, 3000,
      [&](pStreamW &w) {
        device.Write(w);
        w.PutInt32(words[0]);
        w.PutInt64(StampOf(words[1], words[2]));
        w.PutInt64(StampOf(words[3], words[4]));
      },
      [&](pStreamReader &r) {
        int32_t count = 0;
        if (!r.GetInt32(&count))
          return false;
        words[5] = count;
        return true;
      });
}

StatusResult ControllerRTRemote::FlashStatus(const Cord &device, int32_t *words) {
  return Command(
      kNcFlashStatus, kNcRequestVersion, 3000, [&](pStreamW &w) { device.Write(w); },
      [&](pStreamReader &r) {
        // words must have room for five entries; they are written together once the fifth has been
        // read.
        int32_t read[5] = {};
        for (int32_t &word : read)
          if (!r.GetInt32(&word))
            return false;
        std::copy(read, read + 5, words);
        return true;
      });
}

StatusResult ControllerRTRemote::GetFlashLog(const Cord &device, Blob **log) {
  return Command(
      kNcGetFlashLog, kNcRequestVersion, 3000, [&](pStreamW &w) { device.Write(w); },
      [&](pStreamReader &r) {
        // Takes up to 255 characters; a longer log is cut. The blob includes the terminating 0, so
        // the text "ok" gives 3 bytes and an empty log gives 1. On success the caller receives a
        // new blob.
        char text[256] = {};
        if (!GetText(r, text, sizeof text))
          return false;
        *log = CreateBlobCopy(text, static_cast<int32_t>(std::strlen(text)) + 1);
        return true;
      });
}

StatusResult ControllerRTRemote::CtrlGetStatus(CtrlStatusInfo *status) {
  return Command(kNcCtrlGetStatus, kNcRequestVersion, 3000, {},
                 [&](pStreamReader &r) { return ReadCtrlStatusRecord(r, status); });
}

StatusResult ControllerRTRemote::CommGetStatus(const Cord &comm, uint8_t *inStep) {
  return Command(
      kNcCommGetStatus, kNcRequestVersion, 3000, [&](pStreamW &w) { comm.Write(w); },
      [&](pStreamReader &r) { return r.GetByte(inStep) != 0; });
}

StatusResult ControllerRTRemote::DevGetStatus(const Cord &device, bool *scanning) {
  return Command(
      kNcDevGetStatus, kNcRequestVersion, 3000, [&](pStreamW &w) { device.Write(w); },
      [&](pStreamReader &r) {
        uint8_t byte = 0;
        if (!r.GetByte(&byte))
          return false;
        *scanning = byte != 0;
        return true;
      });
}

// Has the controller carry out a Modbus exchange on comm. Two results must be kept apart: the
// returned status tells whether the command reached the controller and came back readable, while
// the outcome of the exchange itself is in *result. A Modbus error therefore comes with a
// successful status.
StatusResult ControllerRTRemote::CommMBTransaction(const Cord &comm, int32_t address, const uint8_t *request,
                                                   int32_t length, MBResult **result, uint8_t expectReply,
                                                   int32_t timeoutMs) {
  // A null request or a negative length is sent as a frame of 0 bytes.
  const int32_t n = request ? std::max(length, 0) : 0;
  return Command(
      kNcCommMBTransaction, 113, 4000,
      [&](pStreamW &w) {
        comm.Write(w);
        w.PutInt32(address);
        w.PutInt32(n);
        if (n)
          w.Write(request, n);
        w.PutByte(expectReply);
        // This limit is a field for the controller; the wait for the controller's own answer stays
        // at 4000 plus the margin that Transact adds.
        w.PutInt32(timeoutMs);
      },
      [&](pStreamReader &r) {
        // The controller's Modbus result: status, error text, reply frame.
        int32_t code = 0;
        char text[256] = {};
        Blob *frame = nullptr;
        if (!(r.GetInt32(&code) && GetText(r, text, sizeof text) && r.GetBlob(&frame)))
          return false;
        // Frees the frame once the result has been made from it. A code of 1 gives a completed
        // result with the reply bytes; another code gives an error result with the text and that
        // code, and the frame is not used.
        std::unique_ptr<Blob> owned(frame);
        *result = code == 1 ? CreateMBResultCommNetComplete(frame->Data(), frame->Size())
                            : CreateMBResultError(text, code);
        return true;
      });
}

StatusResult ControllerRTRemote::CommScanIdent(const Cord &comm, int32_t address, DevIdentInfo *info) {
  return Command(
      kNcCommScanIdent, kNcRequestVersion, 4000,
      [&](pStreamW &w) {
        comm.Write(w);
        w.PutInt32(address);
      },
      [&](pStreamReader &r) { return ReadIdentReply(r, info); });
}

// The value is the single field of the reply, so it can be read straight into the caller's
// variable without a temporary.
StatusResult ControllerRTRemote::DevGetV(const Cord &block, float *value) {
  return Command(
      kNcDevGetV, kNcRequestVersion, 3000, [&](pStreamW &w) { block.Write(w); },
      [&](pStreamReader &r) { return r.GetFloat(value) != 0; });
}

StatusResult ControllerRTRemote::DevGetVs(const std::vector<Cord> &blocks, float *values) {
  // The reply carries no count of its own: it must hold as many floats as blocks were asked for,
  // in the same order, and values must have room for them.
  const auto n = static_cast<int32_t>(blocks.size());
  return Command(
      kNcDevGetVs, kNcRequestVersion, 3000,
      [&](pStreamW &w) {
        w.PutInt32(n);
        for (const Cord &block : blocks)
          block.Write(w);
      },
      [&](pStreamReader &r) {
        std::vector<float> read;
        // One float too few refuses the whole reply, so values is not filled in part.
        if (!GetFloats(r, n, read))
          return false;
        std::copy(read.begin(), read.end(), values);
        return true;
      });
}

StatusResult ControllerRTRemote::DevGetVsSM(const std::vector<QNPointDef> &points, float *values) {
  const auto n = static_cast<int32_t>(points.size());
  return Command(
      kNcDevGetVsSM, kNcRequestVersion, 3000,
      [&](pStreamW &w) {
        w.PutInt32(n);
        for (const QNPointDef &point : points) {
          // Each point travels as a blob made just for the request and freed as soon as it has
          // been written.
          std::unique_ptr<Blob> path(WritePointDef(point));
          w.PutBlob(path.get());
        }
      },
      [&](pStreamReader &r) {
        std::vector<float> read;
        if (!GetFloats(r, n, read))
          return false;
        std::copy(read.begin(), read.end(), values);
        return true;
      });
}

// The controller may return fewer values than were asked for, and *count tells how many. It is set
// to 0 first, so after a failure the caller sees no values.
StatusResult ControllerRTRemote::DevGetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t *count,
                                             float *values) {
  *count = 0;
  // Bounds the reply: with 5 indexes a count of 3 is accepted and sets *count to 3, while a count
  // of 6 is refused before a float is copied. A negative count is refused by GetFloats.
  const auto asked = static_cast<int32_t>(indexes.size());
  return Command(
      kNcDevGetBulkV, kNcRequestVersion, 3000,
      [&](pStreamW &w) {
        device.Write(w);
        w.PutInt32(asked);
        for (int32_t index : indexes)
          w.PutInt32(index);
      },
      [&](pStreamReader &r) {
        int32_t n = 0;
        std::vector<float> read;
        // No more values than the items asked for fit the caller's array.
        if (!r.GetInt32(&n) || n > asked || !GetFloats(r, n, read))
          return false;
        std::copy(read.begin(), read.end(), values);
        *count = n;
        return true;
      });
}

// The caller has not said how many flags to expect, so the vector takes its size from the reply.
// *count is 0 after a failure, while *flags then keeps its old content.
StatusResult ControllerRTRemote::DevGetBlukAutoManV(const Cord &device, int32_t *count,
                                                    std::vector<uint8_t> *flags) {
  *count = 0;
  return Command(
      kNcDevGetBlukAutoManV, kNcRequestVersion, 3000, [&](pStreamW &w) { device.Write(w); },
      [&](pStreamReader &r) {
        int32_t n = 0;
        // One byte per flag, so the count is compared with the remaining bytes directly, before
        // memory is set aside for it.
        if (!r.GetInt32(&n) || n < 0 || r.Remaining() < n)
          return false;
        std::vector<uint8_t> read(static_cast<size_t>(n));
        // With no flags the vector's data pointer may be null, so the read is skipped.
        if (n)
          r.Read(read.data(), n);
        *flags = std::move(read);
        *count = n;
        return true;
      });
}

StatusResult ControllerRTRemote::ForceHistSend(int32_t *deviceCount) {
  if (VersionTooOld(kRecListVersion))
    return kRemoteOutOfDate;
  // Waits 20000, longer than the other commands here, before the margin is added.
  return Command(kNcForceHistSend, 113, 20000, {}, [&](pStreamReader &r) { return r.GetInt32(deviceCount) != 0; });
}

StatusResult ControllerRTRemote::GetHistSendInfo(int32_t *a, int32_t *b, int32_t *c, int32_t *d) {
  return Command(kNcGetHistSendInfo, kNcRequestVersion, 10000, {}, [&](pStreamReader &r) {
    // The third and fourth values are single bytes on the wire and are widened to 32 bits for the
    // caller.
    int32_t first = 0, second = 0;
    uint8_t third = 0, fourth = 0;
    // The wire order is a, c, b, d.
    if (!(r.GetInt32(&first) && r.GetByte(&third) && r.GetInt32(&second) && r.GetByte(&fourth)))
      return false;
    *a = first;
    *b = second;
    *c = third;
    *d = fourth;
    return true;
  });
}

// The name read that the base calls before it uses the cloud history. Its result is stored through
// SetCloudHistNames rather than returned, and that happens after the whole reply has been read, so
// a malformed one leaves the earlier names in place.
StatusResult ControllerRTRemote::GetCloudHistDataName() {
  return Command(kNcGetCloudHistDataName, kNcRequestVersion, 3000, {}, [&](pStreamReader &r) {
    char account[kNameSize] = {};
    char name[kNameSize] = {};
    char host[kNameSize] = {};
    if (!(GetText(r, account, sizeof account) && GetText(r, name, sizeof name)))
      return false;
    // The host is part of the reply from record version 101 on. For an older record the host
    // configured on this side is used instead.
    if (r.Version() >= 101) {
      if (!GetText(r, host, sizeof host))
        return false;
    } else {
      SafeStrCopy(host, GetCloudHistHost(), sizeof host);
    }
    // The reply has the account first, but the setter takes the recording name first.
    SetCloudHistNames(name, account, host);
    return true;
  });
}

Blob *ControllerRTRemote::DevGetHistData(const Cord &device, FILETIME start, FILETIME end, int32_t option,
                                         NameList *points) {
  // Stays null unless the reader gets a blob out of the reply. The method has no status to return,
  // so the reason for a failure is lost to the caller, who sees null.
  Blob *history = nullptr;
  const StatusResult status = Command(
      kNcDevGetHistData, kNcRequestVersion, 3000,
      [&](pStreamW &w) {
        device.Write(w);
        w.PutUInt64(start);
        w.PutUInt64(end);
        w.PutInt32(option);
        if (points) {
          points->Write(w);
        } else {
          // The list is a required part of the request, so null is sent as an empty list rather
          // than left out.
          RefHolder<MutableNameList> none(CreateMutableNameList());
          none->Write(w);
        }
      },
      [&](pStreamReader &r) { return r.GetBlob(&history) != 0; });
  if (!status.IsOK()) {
    // A blob that was read before the failure must not leak; deleting null does nothing.
    delete history;
    return nullptr;
  }
  // The caller owns the blob. It may have size 0, which is still an answer and not the null of a
  // failure.
  return history;
}
