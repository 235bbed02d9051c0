// The remote run time's large transfers: the whole controller definition
// (compressed, in chunks of 6390 bytes), one comm's or one device's
// definition (chunks of 63900 bytes, or one record for an older server), and
// reading the controller definition back chunk by chunk.
//
// Every chunk carries the chunk record {total, size, number, count, data},
// little-endian, numbered from 1. A transfer holds the transaction lock from
// its first request to its last.
#include "cloud/ControllerRTRemote.h"

#include "base/AsyncProgressMonitor.h"
#include "base/CompressedBlock.h"
#include "defs/Cord.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "compiler/HwProgBuf.h"
#include "cloud/PollProgramUpload.h"
#include "project/RTResultCodes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr char kTooManyBlocksText[] = "error controller program has to many blocks";
constexpr char kDefTooLargeText[] = "error controller def. to large";
constexpr char kZipErrorText[] = "error zipping file";

// Time-outs of the transfers.
constexpr int32_t kDefChunkTimeOutMs = 12000;
// The last chunk waits 2000 ms for each chunk of the transfer, but at least 6000 ms: 2 chunks give
// 6000 ms, 5 chunks give 10000 ms.
constexpr int32_t kDefLastChunkPerChunkMs = 2000;
constexpr int32_t kDefLastChunkMinMs = 6000;
constexpr int32_t kDefChunkTries = 3;
constexpr int32_t kRetryPauseMs = 1000;
constexpr int32_t kCommChunkTimeOutMs = 5000;
constexpr int32_t kCommClosingTimeOutMs = 15000;
constexpr int32_t kDevChunkTimeOutMs = 6000;
constexpr int32_t kSingleRecordTimeOutMs = 8000;
constexpr int32_t kGetDefTimeOutMs = 3000;
/// The first server version that takes chunked comm and device definitions.
constexpr int32_t kChunkedSyncVersion = 101;
// A reserved chunk number that marks the record closing a comm transfer, whose data chunks count
// up from 1.
constexpr uint32_t kClosingChunkNumber = 9999;
constexpr uint32_t kChunkedSyncRecordVersion = 113;

/// The number of chunks of limit bytes that size bytes make (rounded up).
uint32_t ChunkCountOf(uint32_t size, uint32_t limit) { return (size + limit - 1) / limit; }

/// The chunk record of chunk number (from 1) of count.
void PutChunkRecord(pStreamW &w, const uint8_t *bytes, uint32_t total, uint32_t number, uint32_t count,
                    uint32_t limit) {
  // The number must be at least 1, because the unsigned subtraction would wrap at 0. With total
  // 15000 and limit 6390 there are 3 chunks, and chunk 3 starts at 12780 and holds the remaining
  // 2220 bytes.
  const uint32_t offset = (number - 1) * limit;
  const uint32_t size = std::min(limit, total - offset);
  w.PutUInt32(total);
  w.PutUInt32(size);
  w.PutUInt32(number);
  w.PutUInt32(count);
  w.Write(bytes + offset, static_cast<int32_t>(size));
}

/// A new memory stream holding one record commandId/version whose body body writes.
std::unique_ptr<bStreamPlus> ChunkRequest(int32_t commandId, uint32_t version,
                                          const std::function<void(pStreamW &)> &body) {
  // The extra 512 bytes leave room beside the largest chunk for the record header, the chunk
  // fields and a cord.
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(kNcLargeChunkBytes + 512));
  {
    // The writer lives in its own block so that it has finished the record before the stream is
    // passed on.
    pStreamWriter writer(stream.get(), static_cast<uint32_t>(commandId), version);
    body(writer);
  }
  return stream;
}

/// The bytes of the outer record 1 whose body body writes.
std::vector<uint8_t> OuterRecord(uint32_t version, const std::function<void(pStreamW &)> &body) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(64 * 1024));
  {
    pStreamWriter writer(stream.get(), 1, version);
    body(writer);
  }
  // The bytes are copied out because the stream is freed on return.
  return std::vector<uint8_t>(stream->Data(), stream->Data() + stream->Size());
}

/// A device's definition as one device transfer carries it: a copy device
/// behind its kind tag 3001 in a nested record 0/0 (outer version 108), a
/// plain device as its record (outer version 107).
std::vector<uint8_t> DeviceTransferRecord(DeviceDef &device) {
  if (device.IsCopy())
    return OuterRecord(108, [&](pStreamW &w) {
      // The nested writer refers to w and ends with this lambda, before the outer record is
      // closed.
      pStreamWChild nested(w, 0, 0);
      nested.PutInt32(kDeviceKindFull);
      device.Write(nested);
    });
  return OuterRecord(107, [&](pStreamW &w) { device.Write(w); });
}

/// 115 when a comm holds a copy device or an ESP32-family device, else 114.
uint32_t DefTransferVersion(ControllerDef &controller) {
  for (int32_t c = 0; c < controller.CommCount(); ++c)
    if (CommDef *comm = controller.GetComm(c); comm && comm->NeedsKindTags())
      return 115;
  return 114;
}

// Callers may pass a null progress monitor, so failures are reported through here without a check
// at each place.
void ReportError(AsyncProgressMonitor *progress, const char *text, int32_t step, int32_t steps) {
  if (progress)
    progress->Error(text, step, steps);
}

} // namespace

// Gives a number from 0 to 32767. The generator is shared by the whole process, hence the lock
// around it. Numbers can repeat, so an id tells neighbouring transfers apart but is not unique for
// good.
uint32_t ControllerRTRemote::NewTransferId() {
  static std::mutex lock;
  static std::minstd_rand generator{std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<uint32_t>(generator() % 32768u);
}

void ControllerRTRemote::RetryPause(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Both the flag and a client are needed to count as connected, so losing either leads to a new
// Connect. On failure the status gets the connect text and the flag stays as it was. The chunked
// transfers call this first because the server version that picks their format is learned while
// connecting.
bool ControllerRTRemote::EnsureConnected(StatusResult *status) {
  if (IsConnected() && client_)
    return true;
  const char *error = "";
  if (!Connect(&error)) {
    *status = StatusResult(kRTConnectFailed, error);
    return false;
  }
  connected_.store(true);
  return true;
}

StatusResult ControllerRTRemote::SetDef(ControllerDef &controller, AsyncProgressMonitor *progress) {
  return UploadControllerDef(kNcSetDef, controller, progress);
}

StatusResult ControllerRTRemote::SyncDef(ControllerDef &controller, AsyncProgressMonitor *progress) {
  return UploadControllerDef(kNcSyncDef, controller, progress);
}

// Checks the cheap limits first, then serialises, compresses and sends, so a definition that is
// too large fails before any request goes out. The transaction lock is held from the start and
// taken again by SendDefChunks on the same thread, which means it has to be a recursive lock.
StatusResult ControllerRTRemote::UploadControllerDef(int32_t commandId, ControllerDef &controller,
                                                     AsyncProgressMonitor *progress) {
  SmpLockGuard hold(TransactionLock());
  const uint32_t version = DefTransferVersion(controller);
  // The block limit concerns the first device of the first comm. A controller without comms, or
  // with an empty first comm, has no such device and skips the check.
  CommDef *first = controller.CommCount() > 0 ? controller.GetComm(0) : nullptr;
  DeviceDef *own = first && first->DeviceCount() > 0 ? first->GetDevice(0) : nullptr;
  if (own && own->BlockCount(63) > kNcMaxOwnBlocks) {
    ReportError(progress, kTooManyBlocksText, 0, 0);
    return StatusResult(kRTAddressError, kTooManyBlocksText);
  }
  const std::vector<uint8_t> written = OuterRecord(1, [&](pStreamW &w) { controller.Write(w, true); });
  // There are two size limits: this one on the plain bytes, and a second one further down on the
  // compressed bytes. A definition exactly at either limit still passes.
  if (written.size() > kNcMaxDefBytes) {
    ReportError(progress, kDefTooLargeText, 0, 0);
    return StatusResult(kRTAddressError, kDefTooLargeText);
  }
  // The buffer is sized for the worst case of compression. The real size comes back in length, and
  // just that many bytes are sent.
  std::vector<uint8_t> compressed(CompressedBlockBound(written.size()));
  size_t length = 0;
  if (!CompressBlock(written.data(), written.size(), compressed.data(), compressed.size(), length)) {
    ReportError(progress, kZipErrorText, 0, 0);
    return StatusResult(kRTAddressError, kZipErrorText);
  }
  if (length > kNcMaxCompressedDefBytes) {
    ReportError(progress, kDefTooLargeText, 0, 0);
    return StatusResult(kRTAddressError, kDefTooLargeText);
  }
  // One id is drawn for each upload and repeated in its chunks, so that they can be recognised as
  // one transfer.
  return SendDefChunks(commandId, version, compressed.data(), static_cast<uint32_t>(length), NewTransferId(),
                       progress);
}

// Sends the chunks in order and stops at the first one that cannot be delivered, returning that
// status. With size 0 there are no chunks, so the call reports success without sending.
StatusResult ControllerRTRemote::SendDefChunks(int32_t commandId, uint32_t version, const uint8_t *bytes,
                                               uint32_t size, uint32_t transferId, AsyncProgressMonitor *progress) {
  SmpLockGuard hold(TransactionLock());
  const uint32_t n = ChunkCountOf(size, kNcDefChunkBytes);
  const auto steps = static_cast<int32_t>(n);
  if (progress)
    progress->Progress(0, steps);
  for (uint32_t l = 1; l <= n; ++l) {
    const auto step = static_cast<int32_t>(l);
    if (progress)
      progress->Progress(step, steps);
    // The request is built once, outside the retry loop, so a repeated chunk carries the same
    // number, bytes and transfer id as the first attempt.
    const std::unique_ptr<bStreamPlus> request = ChunkRequest(commandId, version, [&](pStreamW &w) {
      PutChunkRecord(w, bytes, size, l, n, kNcDefChunkBytes);
      w.PutUInt32(transferId);
    });
    const bool last = l == n;
    const int32_t timeOut = last ? std::max(kDefLastChunkPerChunkMs * steps, kDefLastChunkMinMs) : kDefChunkTimeOutMs;
    StatusResult status;
    // Transact gets 0 retries below, which leaves the repeating to this loop. Chunks before the
    // last get up to three attempts. The last one gets a single attempt, with the time-out that
    // grows with the transfer.
    for (int32_t k = 0; k < (last ? 1 : kDefChunkTries); ++k) {
      pStreamReader reply;
      bool hasReply = false;
      status = Transact(commandId, request->AsBlob(), timeOut, 0, &reply, &hasReply);
      if (status.IsOK() || last)
        break;
      // At most 55 characters.
      std::string text = std::string(status.text) + " Retrying" + (k % 2 == 0 ? "." : "");
      // The minimum matters because resize to a plain 55 would pad a shorter text with zero
      // characters.
      text.resize(std::min<size_t>(text.size(), 55));
      if (progress)
        progress->Status(text.c_str(), step, steps);
      // The pause is spent holding the transaction lock, so other commands wait too and cannot
      // slip in between two attempts.
      RetryPause(kRetryPauseMs);
    }
    // This is the status of the last attempt. Earlier failures that a retry overcame are gone by
    // now.
    if (!status.IsOK()) {
      ReportError(progress, status.text, step, steps);
      return status;
    }
  }
  // Done is reported on success alone; a failed transfer ends with Error instead.
  if (progress)
    progress->Done();
  return kResultOK;
}

// Sends a buffer as chunks that each begin with the cord of their target, one attempt per chunk.
// It takes no lock of its own, so the caller must hold the transaction lock for the chunks to stay
// together. It does not report Done either, since CommSyncDef still has a closing record to send.
StatusResult ControllerRTRemote::SendLargeChunks(int32_t commandId, const Cord &cord,
                                                 const std::vector<uint8_t> &buffer, int32_t timeOutMs,
                                                 AsyncProgressMonitor *progress) {
  const auto total = static_cast<uint32_t>(buffer.size());
  const uint32_t n = ChunkCountOf(total, kNcLargeChunkBytes);
  const auto steps = static_cast<int32_t>(n);
  if (progress)
    progress->Progress(0, steps);
  for (uint32_t i = 1; i <= n; ++i) {
    const std::unique_ptr<bStreamPlus> request = ChunkRequest(commandId, kChunkedSyncRecordVersion, [&](pStreamW &w) {
      // The cord goes ahead of the chunk fields in each chunk, so the receiver can tell the target
      // without remembering the first chunk.
      cord.Write(w);
      PutChunkRecord(w, buffer.data(), total, i, n, kNcLargeChunkBytes);
    });
    pStreamReader reply;
    bool hasReply = false;
    const StatusResult status = Transact(commandId, request->AsBlob(), timeOutMs, 0, &reply, &hasReply);
    if (!status.IsOK()) {
      ReportError(progress, status.text, static_cast<int32_t>(i), steps);
      return status;
    }
    // Progress moves after the answer, so the step shown is the number of chunks already accepted.
    if (progress)
      progress->Progress(static_cast<int32_t>(i), steps);
  }
  return kResultOK;
}

// Connects first and then picks the format by server version. Before a connection ServerVersion()
// gives a high placeholder, 999, which would send an old server down the chunked path.
StatusResult ControllerRTRemote::CommSyncDef(const Cord &comm, CommDef &definition, AsyncProgressMonitor *progress) {
  SmpLockGuard hold(TransactionLock());
  StatusResult status;
  if (!EnsureConnected(&status))
    return status;
  pStreamReader reply;
  bool hasReply = false;
  if (ServerVersion() < kChunkedSyncVersion) {
    {
      // This writes into the shared request stream, which the Transact overload without a blob
      // sends. The lock taken above keeps another command from overwriting it in between.
      pStreamWriter writer(ResetRequestStream(), kNcCommSyncDef, kNcRequestVersion);
      comm.Write(writer);
      definition.Write(writer, true);
    }
    if (progress)
      progress->Progress(1, 1);
    status = Transact(kNcCommSyncDef, kSingleRecordTimeOutMs, 0, &reply, &hasReply);
    if (progress)
      progress->Done();
    return status;
  }
  const std::vector<uint8_t> buffer = OuterRecord(1, [&](pStreamW &w) { definition.Write(w, true); });
  status = SendLargeChunks(kNcCommSyncDef, comm, buffer, kCommChunkTimeOutMs, progress);
  // After a failed chunk no closing record is sent and Done is not reported.
  if (!status.IsOK())
    return status;
  const auto total = static_cast<uint32_t>(buffer.size());
  const std::unique_ptr<bStreamPlus> closing =
      ChunkRequest(kNcCommSyncDef, kChunkedSyncRecordVersion, [&](pStreamW &w) {
        comm.Write(w);
        w.PutUInt32(total);
        // A chunk size of 0 with no data after the count: the closing record repeats the totals
        // and carries no part of the definition.
        w.PutUInt32(0);
        w.PutUInt32(kClosingChunkNumber);
        w.PutUInt32(ChunkCountOf(total, kNcLargeChunkBytes));
      });
  // The closing record's answer does not change the outcome.
  (void)Transact(kNcCommSyncDef, closing->AsBlob(), kCommClosingTimeOutMs, 0, &reply, &hasReply);
  if (progress)
    progress->Done();
  return kResultOK;
}

// Follows the same two formats as CommSyncDef, but without progress and without a closing record:
// the status of the last chunk is the result.
StatusResult ControllerRTRemote::DevSyncDef(const Cord &device, DeviceDef &definition) {
  SmpLockGuard hold(TransactionLock());
  StatusResult status;
  if (!EnsureConnected(&status))
    return status;
  if (ServerVersion() < kChunkedSyncVersion) {
    {
      // The old format writes the device straight after the cord. The kind tag and record versions
      // of DeviceTransferRecord belong to the chunked format.
      pStreamWriter writer(ResetRequestStream(), kNcDevSyncDef, kNcRequestVersion);
      device.Write(writer);
      definition.Write(writer);
    }
    pStreamReader reply;
    bool hasReply = false;
    return Transact(kNcDevSyncDef, kSingleRecordTimeOutMs, 0, &reply, &hasReply);
  }
  return SendLargeChunks(kNcDevSyncDef, device, DeviceTransferRecord(definition), kDevChunkTimeOutMs, nullptr);
}

StatusResult ControllerRTRemote::GetDef(ControllerDef *) {
  // The transfer gives a new definition, which a plain pointer to the
  // caller's cannot take; ReadDef hands it over. Nothing is sent.
  return kResultNotImplemented;
}

// Fetches the compressed chunks, checks each against what the first one announced, then
// decompresses and parses. The caller's holder is assigned in the last step, so an error leaves it
// as it was.
StatusResult ControllerRTRemote::ReadDef(RefHolder<ControllerDef> *controller) {
  SmpLockGuard hold(TransactionLock());
  std::vector<uint8_t> buffer;
  int32_t count = 0;
  int32_t total = 0;
  StatusResult status;
  // Chunks are asked for from 0 here, whereas uploads number theirs from 1.
  for (int32_t k = 0;; ++k) {
    {
      pStreamWriter writer(ResetRequestStream(), kNcGetDef, kNcRequestVersion);
      writer.PutInt32(k);
    }
    pStreamReader reply;
    bool hasReply = false;
    status = Transact(kNcGetDef, kGetDefTimeOutMs, 0, &reply, &hasReply);
    if (!status.IsOK())
      return status;
    int32_t replyCount = 0, number = 0, size = 0, replyTotal = 0;
    if (!hasReply || !(reply.GetInt32(&replyCount) && reply.GetInt32(&number) && reply.GetInt32(&size) &&
                       reply.GetInt32(&replyTotal)))
      return StatusResult(kRTAddressError, "GetDef: the controller's reply is malformed");
    if (number != k)
      return StatusResult(kRTAddressError, "GetDef: the controller's chunks are out of order");
    // The first reply fixes the chunk count and total size; later replies must repeat both. The
    // size limit is tested before reserve so that a bad reply cannot ask for a huge buffer.
    if (k == 0) {
      if (replyTotal < 0 || static_cast<uint32_t>(replyTotal) > kNcMaxCompressedDefBytes)
        return StatusResult(kRTAddressError, kDefTooLargeText);
      if (replyCount <= 0)
        return StatusResult(kRTAddressError, "GetDef: the controller announced no chunks");
      count = replyCount;
      total = replyTotal;
      buffer.reserve(static_cast<size_t>(total));
    } else if (replyCount != count || replyTotal != total) {
      return StatusResult(kRTAddressError, "GetDef: the controller's chunks disagree on the transfer");
    }
    // A chunk must fit both its reply and what is left of the transfer. With total 10000 and 6390
    // bytes received, 3610 are left and a chunk of 4000 is refused. An empty chunk is accepted in
    // last place and nowhere else.
    if (size < 0 || size > reply.Remaining() || size > total - static_cast<int32_t>(buffer.size()) ||
        (size == 0 && k + 1 < count))
      return StatusResult(kRTAddressError, "GetDef: a chunk runs past the announced size");
    const size_t at = buffer.size();
    buffer.resize(at + static_cast<size_t>(size));
    if (size > 0 && reply.Read(buffer.data() + at, size) != size)
      return StatusResult(kRTAddressError, "GetDef: the controller's reply is malformed");
    if (k + 1 >= count)
      break;
  }
  // The chunk count can run out before the announced size is reached. The loop rules out too many
  // bytes, so this catches too few.
  if (buffer.size() != static_cast<size_t>(total))
    return StatusResult(kRTAddressError, "GetDef: the controller sent fewer bytes than announced");
  std::unique_ptr<uint8_t[]> plain;
  size_t plainLength = 0;
  if (!DecompressBlock(buffer.data(), buffer.size(), plain, plainLength))
    return StatusResult(kRTAddressError, kZipErrorText);
  // The compressed limit says little about the plain size, so that is tested separately, against
  // the limit the upload uses.
  if (plainLength > kNcMaxDefBytes)
    return StatusResult(kRTAddressError, kDefTooLargeText);
  pStreamReader outer(plain.get(), static_cast<int32_t>(plainLength));
  // Type 1 is the outer record that OuterRecord writes on the upload side.
  if (outer.IsEmpty() || outer.Type() != 1)
    return StatusResult(kRTAddressError, "GetDef: the controller's definition is unreadable");
  *controller = ReadControllerDef(outer);
  return status;
}

// Program images, firmware and the poll job that follows them.

StatusResult ControllerRTRemote::TransactLocked(int32_t commandId, Blob *request, int32_t timeOutMs,
                                                int32_t retries, std::vector<uint8_t> *reply) {
  // The lock covers the copying of the reply as well as the exchange, so the caller gets bytes of
  // its own that a later command cannot disturb.
  SmpLockGuard hold(TransactionLock());
  pStreamReader record;
  bool hasReply = false;
  const StatusResult status = Transact(commandId, request, timeOutMs, retries, &record, &hasReply);
  // Cleared before the test, so a failure or a bare acknowledgement leaves an empty vector rather
  // than old bytes.
  reply->clear();
  // Next() is at the first body byte. Stepping back by the header size hands the caller the
  // complete record, header included.
  if (status.IsOK() && hasReply && !record.IsEmpty())
    reply->assign(record.Next() - kRecordHeaderSize, record.Next() + record.Length());
  return status;
}

// Tells whether a job is held, not whether its thread runs: after Disconnect the job is stopped
// but still held.
bool ControllerRTRemote::HasPollJob() {
  std::lock_guard<std::mutex> guard(pollLock_);
  return pollJob_ != nullptr;
}

void ControllerRTRemote::ReleasePollJob() {
  std::shared_ptr<PollProgramUpload> old;
  {
    std::lock_guard<std::mutex> guard(pollLock_);
    // The job is moved out under the lock and destroyed after it, so stopping the thread does not
    // happen with pollLock_ held.
    old = std::move(pollJob_);
  }
  // The job's destructor stops its thread.
}

// Builds the new job, swaps it in under pollLock_, drops the old one and then starts the new. That
// order lets the old poll's thread stop before the new one begins, unless a concurrent Disconnect
// still shares the old job.
void ControllerRTRemote::ReplacePollJob(AsyncProgressMonitor *progress, const Cord &device) {
  auto job = std::make_shared<PollProgramUpload>(progress, this, device);
  std::shared_ptr<PollProgramUpload> old;
  {
    std::lock_guard<std::mutex> guard(pollLock_);
    old = std::move(pollJob_);
    pollJob_ = job;
  }
  old.reset();
  job->Start();
}

StatusResult ControllerRTRemote::Disconnect() {
  // The thread stops; the job stays held until it is replaced.
  std::shared_ptr<PollProgramUpload> job;
  {
    std::lock_guard<std::mutex> guard(pollLock_);
    // The copied pointer keeps the job alive while its thread is stopped without pollLock_, even
    // if another call replaces it meanwhile.
    job = pollJob_;
  }
  if (job)
    job->StopThread();
  return kResultOK;
}

StatusResult ControllerRTRemote::DevInitUpload(const Cord &device, AsyncProgressMonitor *progress,
                                               const HwProgBuf &image) {
  StatusResult status;
  {
    SmpLockGuard hold(TransactionLock());
    {
      pStreamWriter writer(ResetRequestStream(), kNcDevInitUpload, kNcRequestVersion);
      device.Write(writer);
      HwProgBuf::Write(image, writer);
    }
    pStreamReader reply;
    bool hasReply = false;
    status = Transact(kNcDevInitUpload, kSingleRecordTimeOutMs, 0, &reply, &hasReply);
  }
  // The old job is stopped outside the transaction lock: its poll may be
  // waiting for that lock.
  if (status.IsOK())
    ReplacePollJob(progress, device);
  return status;
}

StatusResult ControllerRTRemote::DevInitFlash(const Cord &device, AsyncProgressMonitor *progress,
                                              const uint8_t *image, int32_t length) {
  // Nothing to flash: the poll would follow a flash that was never sent.
  if (!image || length <= 0)
    return StatusResult(kRTAddressError, "DevInitFlash: the firmware image is empty");
  {
    SmpLockGuard hold(TransactionLock());
    if (progress)
      progress->Progress(0, 0);
    const auto total = static_cast<uint32_t>(length);
    const uint32_t n = ChunkCountOf(total, kNcLargeChunkBytes);
    const auto steps = static_cast<int32_t>(n);
    for (uint32_t i = 1; i <= n; ++i) {
      if (progress)
        progress->Progress(static_cast<int32_t>(i), steps);
      const std::unique_ptr<bStreamPlus> request =
          ChunkRequest(kNcDevInitFlash, kNcRequestVersion, [&](pStreamW &w) {
            // The image goes first and the device cord is added to the last chunk alone, so the
            // target is named once the whole image has been sent.
            PutChunkRecord(w, image, total, i, n, kNcLargeChunkBytes);
            if (i == n)
              device.Write(w);
          });
      pStreamReader reply;
      bool hasReply = false;
      const StatusResult status =
          Transact(kNcDevInitFlash, request->AsBlob(), kDevChunkTimeOutMs, 0, &reply, &hasReply);
      // Returning here skips ReplacePollJob, so a failed flash leaves an earlier poll job in
      // place.
      if (!status.IsOK())
        return status;
    }
    if (progress)
      progress->Progress(steps, steps);
  }
  // The lock's block has ended by now, which stopping the old job requires, as in DevInitUpload.
  ReplacePollJob(progress, device);
  return kResultOK;
}
