// ControllerRTRemote: the run time of a network controller that runs
// elsewhere and is reached over the transaction protocol. Each ControllerRT
// operation sends one network-controller command (a stream record whose type
// is the command id and whose version tells its layout) and turns the reply
// into the operation's results: reply 22101 is success without data, 10 the
// controller's refusal {code, text} (a failure whatever the code: 0 or
// 101001 there becomes 10), 1 a failed connection, any other id the result
// record.
//
// How the connection is opened is the derived classes' business
// (ControllerRTRemoteDirect, ControllerRTRemoteViaCloud): they implement
// Connect and TimeoutMargin and hand the new transaction client over with
// AdoptClient. The connection opens with the first operation and again after
// it was lost.
//
// The controller's password is the access string of every request. Nothing
// but the transaction protocol's built-in cipher key protects it on the wire;
// that is what the controllers speak.
#pragma once

#include "base/RefHolder.h"
#include "base/pStreamRecord.h"
#include "cloud/ControllerRTBase.h"
#include "cloud/TransactionClient.h"

class PollProgramUpload;
struct CtrlStatusInfo;

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// Network-controller command ids.
enum NcCommand : int32_t {
  kNcReset = 11104,
  kNcDevSetV = 11105,
  kNcDevChangeAddress = 11106,
  kNcDevGetV = 11107,
  kNcDevGetStatus = 11108,
  kNcDevRefreshNVs = 11109,
  kNcCommScanIdent = 11110,
  kNcDevGetNpoints = 11113,
  kNcStartRecord = 11117,
  kNcStopRecord = 11118,
  kNcValidatePassword = 11119,
  kNcFlashStatus = 11121,
  kNcGetFlashLog = 11122,
  kNcCancelFlash = 11123,
  kNcDevReadRTC = 11124,
  kNcDevWriteRTC = 11125,
  kNcSetPassword = 11126,
  kNcCtrlGetStatus = 11127,
  kNcSetScanMode = 11130,
  kNcCommSendReset = 11133,
  kNcCommGetStatus = 11135,
  kNcDevGetPreconfig = 11136,
  kNcCommMBTransaction = 11137,
  kNcDevGetVs = 11138,
  kNcDevGetBulkV = 11139,
  kNcDevSetBulkV = 11140,
  kNcDevSetBlkAutoManV = 11141,
  kNcDevGetBlukAutoManV = 11142,
  kNcPing = 11145,
  kNcDevSaveNV = 11146,
  kNcDevClearNV = 11147,
  kNcDevGetHistData = 11149,
  kNcSetRecordingRate = 11150,
  kNcGetCloudHistDataName = 11151,
  kNcSetCloudHistName = 11152,
  kNcForceHistSend = 11153,
  kNcGetHistSendInfo = 11154,
  kNcSetRecordingSettings = 11155,
  kNcGetRecInfo = 11156,
  kNcGetRecList = 11157,
  kNcDevGetVsSM = 11158,
  kNcSetDef = 11101,
  kNcSyncDef = 11102,
  kNcGetDef = 11103,
  kNcDevInitFlash = 11120,
  kNcCommSyncDef = 11131,
  kNcDevSyncDef = 11132,
  kNcDevInitUpload = 11134,
  kNcUploadStatus = 14101,
};

/// Chunk limits of the definition and image transfers.
inline constexpr uint32_t kNcDefChunkBytes = 6390;
inline constexpr uint32_t kNcLargeChunkBytes = 63900;
/// The largest controller definition, written and compressed.
inline constexpr uint32_t kNcMaxDefBytes = 10485760;
inline constexpr uint32_t kNcMaxCompressedDefBytes = 6291456;
/// The most blocks the controller's own program may hold.
inline constexpr int32_t kNcMaxOwnBlocks = 511;

/// The reply id of a command acknowledged without data.
inline constexpr int32_t kNcAckReplyId = 22101;
/// The usual record version of a request.
inline constexpr uint32_t kNcRequestVersion = 112;
/// The server version before any connect.
inline constexpr int32_t kNcUnknownServerVersion = 999;
/// The text of the version gates.
inline constexpr const char kNcOutOfDateText[] = "The Vexo's version is out-of-date";

/// Reads the controller status record nested in reply (versions 100 to 110)
/// field by field into *out; false, *out unchanged, when it is missing or
/// short of a field its version has.
bool ReadCtrlStatusRecord(pStreamReader &reply, CtrlStatusInfo *out);

/// Link states.
enum NcLinkState : int32_t {
  kNcLinkFailed = 0,
  kNcLinkUp = 1,
  kNcLinkNotTried = 2,
};

class ControllerRTRemote : public ControllerRTBase, public QNTransactionClientParent {
public:
  explicit ControllerRTRemote(const char *password);
  ~ControllerRTRemote() override;

  // ControllerRT.
  int32_t GetLinkState() override { return linkState_.load(); }
  int32_t GetIdentCode() override { return -1; }
  StatusResult SetPassword(const char *oldPassword, const char *newPassword) override;
  StatusResult SyncDef(ControllerDef &controller, AsyncProgressMonitor *progress) override;
  StatusResult SetDef(ControllerDef &controller, AsyncProgressMonitor *progress) override;
  StatusResult GetDef(ControllerDef *controller) override;
  StatusResult CommSyncDef(const Cord &comm, CommDef &definition, AsyncProgressMonitor *progress) override;
  StatusResult DevSyncDef(const Cord &device, DeviceDef &definition) override;
  StatusResult Disconnect() override;
  StatusResult ValidatePassword(const char *password) override;
  StatusResult ClearProgram() override;
  StatusResult Reset() override;
  StatusResult ResumeRecord() override;
  StatusResult StartRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) override;
  StatusResult StopRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) override;
  StatusResult SetRecordingRate(int32_t rate, int32_t a, int32_t b, int32_t newA, int32_t newB) override;
  StatusResult SetRecordingSettings(const std::vector<Cord> &devices, int32_t rate, const char *name1,
                                    const char *name2, int64_t listId) override;
  StatusResult SetCloudHistName(const char *first, const char *second, int32_t a, int32_t b, int32_t newA,
                                int32_t newB) override;
  StatusResult GetRecList(std::vector<Cord> *points, int64_t *listId) override;
  StatusResult GetRecInfo(RecInfo *info) override;
  StatusResult DevGetPreconfig(const Cord &device, DevPreConfigInfo *info) override;
  StatusResult DevInitUpload(const Cord &device, AsyncProgressMonitor *progress, const HwProgBuf &image) override;
  StatusResult DevChangeAddress(const Cord &device, int32_t newAddress) override;
  StatusResult DevRefreshNVs(const Cord &device, int32_t a, int32_t b) override;
  StatusResult SetScanMode(const Cord &device, int32_t mode, int32_t a, int32_t b, int32_t newA,
                           int32_t newB) override;
  StatusResult DevReadRTC(const Cord &device, SYSTEMTIME *time) override;
  StatusResult DevWriteRTC(const Cord &device, SYSTEMTIME time) override;
  StatusResult DevGetNpoints(const Cord &device, int32_t *words) override;
  StatusResult DevInitFlash(const Cord &device, AsyncProgressMonitor *progress, const uint8_t *image,
                            int32_t length) override;
  StatusResult FlashStatus(const Cord &device, int32_t *words) override;
  StatusResult GetFlashLog(const Cord &device, Blob **log) override;
  StatusResult CancelFlash(const Cord &device) override;
  StatusResult CtrlGetStatus(CtrlStatusInfo *status) override;
  StatusResult CommGetStatus(const Cord &comm, uint8_t *inStep) override;
  StatusResult DevGetStatus(const Cord &device, bool *scanning) override;
  StatusResult CommMBTransaction(const Cord &comm, int32_t address, const uint8_t *request, int32_t length,
                                 MBResult **result, uint8_t expectReply, int32_t timeoutMs) override;
  StatusResult CommScanIdent(const Cord &comm, int32_t address, DevIdentInfo *info) override;
  StatusResult CommSendReset(const Cord &comm, int32_t address) override;
  StatusResult DevRequestScan(const Cord &device) override;
  StatusResult DevCancelScan(const Cord &device) override;
  StatusResult DevGetV(const Cord &block, float *value) override;
  StatusResult DevSetV(const Cord &block, float value) override;
  StatusResult DevGetVs(const std::vector<Cord> &blocks, float *values) override;
  StatusResult DevGetVsSM(const std::vector<QNPointDef> &points, float *values) override;
  StatusResult DevGetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t *count, float *values) override;
  StatusResult DevSetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t count,
                           const float *values) override;
  StatusResult DevSetBlkAutoManV(const Cord &block, bool manual) override;
  StatusResult DevGetBlukAutoManV(const Cord &device, int32_t *count, std::vector<uint8_t> *flags) override;
  StatusResult ForceHistSend(int32_t *deviceCount) override;
  StatusResult GetHistSendInfo(int32_t *a, int32_t *b, int32_t *c, int32_t *d) override;
  StatusResult DevSaveNV(const Cord &device) override;
  StatusResult DevClearNV(const Cord &device) override;
  StatusResult DirtyNV(const Cord &device, uint8_t *dirty, FILETIME *changed) override;
  StatusResult Ping() override;

  // ControllerRTBase.
  StatusResult GetCloudHistDataName() override;
  Blob *DevGetHistData(const Cord &device, FILETIME start, FILETIME end, int32_t option, NameList *points) override;

  /// Opens the connection and hands the new client over with AdoptClient;
  /// false with *error the reason (valid until the next connect).
  virtual bool Connect(const char **error) = 0;
  /// Milliseconds added to every request's time-out.
  virtual int32_t TimeoutMargin() = 0;

  /// Sends the request stream's record as commandId (connecting first when
  /// not connected) and waits timeOutMs plus the margin. On 101001 with a
  /// result record, *reply reads it and *hasReply is true; on reply 22101
  /// *hasReply is false. Reply 1 reconnects and sends again, at most retries
  /// more times. The caller holds the transaction lock.
  StatusResult Transact(int32_t commandId, int32_t timeOutMs, int32_t retries, pStreamReader *reply,
                        bool *hasReply);
  /// The same with the record in request instead of the request stream.
  StatusResult Transact(int32_t commandId, Blob *request, int32_t timeOutMs, int32_t retries, pStreamReader *reply,
                        bool *hasReply);
  /// Sends a compressed controller definition (size bytes) as commandId in
  /// chunks of kNcDefChunkBytes, each with the chunk record and transferId,
  /// retrying every chunk but the last, and reports to progress. The caller
  /// holds the transaction lock.
  StatusResult SendDefChunks(int32_t commandId, uint32_t version, const uint8_t *bytes, uint32_t size,
                             uint32_t transferId, AsyncProgressMonitor *progress);
  /// Reads the controller definition the controller holds into *controller
  /// (a new definition, the caller's). GetDef, whose plain pointer cannot
  /// take a new definition, answers 101007 and sends nothing.
  StatusResult ReadDef(RefHolder<ControllerDef> *controller);
  /// Transact on a request of the caller's own under the transaction lock;
  /// *reply gets a copy of the result record (empty for an acknowledgement).
  StatusResult TransactLocked(int32_t commandId, Blob *request, int32_t timeOutMs, int32_t retries,
                              std::vector<uint8_t> *reply);
  /// True while an upload or flash poll job is held.
  bool HasPollJob();
  /// A new transfer id (0 to 32767).
  static uint32_t NewTransferId();

  // QNTransactionClientParent, on the socket's receive thread.
  void OnReceiveError(const char *text) override;
  void OnConnectionClosed() override;
  bool DecryptReply(int32_t replyId) override;

  int32_t ServerVersion() const { return serverVersion_.load(); }
  bool IsConnected() const { return connected_.load(); }

protected:
  /// Releases the poll job (stopping its thread). A derived class calls it
  /// first in its destructor, while its Connect still works; never called
  /// under the transaction lock, which the poll may be waiting for.
  void ReleasePollJob();
  /// The pause after a failed chunk; tests shorten it.
  virtual void RetryPause(int32_t ms);
  /// The current password: the access string of every new connection.
  std::string Password() const;
  /// Takes the client of a new connection (the old one is closed) and sets
  /// its access string to the password.
  void AdoptClient(QNTransactionClient *client);
  void SetLinkState(int32_t state) { linkState_.store(state); }
  void SetServerVersion(int32_t version) { serverVersion_.store(version); }

private:
  using BodyWriter = std::function<void(pStreamW &)>;
  using ReplyReader = std::function<bool(pStreamReader &)>;
  /// One command: the body, then (unless reader is empty) the reply read
  /// into the outputs by reader, which returns false for a reply short of
  /// its fields or with counts beyond the caller's room.
  StatusResult Command(int32_t commandId, uint32_t version, int32_t timeOutMs, const BodyWriter &body,
                       const ReplyReader &reader);
  /// A command whose body is one Cord, then what more writes (if given), and
  /// whose reply carries no data.
  StatusResult CordCommand(int32_t commandId, int32_t timeOutMs, const Cord &cord, const BodyWriter &more = {});
  /// SetDef and SyncDef.
  StatusResult UploadControllerDef(int32_t commandId, ControllerDef &controller, AsyncProgressMonitor *progress);
  /// Sends the buffer as commandId chunks of kNcLargeChunkBytes, each after
  /// cord's Cord; the closing record and the monitor as CommSyncDef wants.
  StatusResult SendLargeChunks(int32_t commandId, const Cord &cord, const std::vector<uint8_t> &buffer,
                               int32_t timeOutMs, AsyncProgressMonitor *progress);
  /// Puts a new poll job for the monitor and device in place of the held
  /// one and starts it; the old one is stopped first, outside the lock.
  void ReplacePollJob(AsyncProgressMonitor *progress, const Cord &device);
  /// Connects when not connected; false with *status 101003 when that fails.
  bool EnsureConnected(StatusResult *status);
  /// A gated command: 101005 without sending below minimum.
  bool VersionTooOld(int32_t minimum) const { return serverVersion_.load() < minimum; }

  mutable std::mutex passwordLock_;
  std::string password_;
  std::atomic<bool> connected_{false};
  std::atomic<int32_t> linkState_{kNcLinkNotTried};
  std::atomic<int32_t> serverVersion_{kNcUnknownServerVersion};
  std::unique_ptr<QNTransactionClient> client_;
  std::vector<uint8_t> replyBytes_;
  std::mutex pollLock_;
  std::shared_ptr<PollProgramUpload> pollJob_;
};
