// The upload and flash poll job of the remote run time.
#include "cloud/PollProgramUpload.h"

#include "base/AsyncProgressMonitor.h"
#include "base/ByteOrder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/ControllerRTRemote.h"
#include "project/RTResultCodes.h"

#include <cstring>
#include <memory>

// The body is read at fixed offsets: step at 0, steps at 4, the failed flag at 8, 256 text bytes
// from 9 and the done flag at 265. A body under 266 bytes is refused and longer ones have their
// tail ignored. *out is written only on success, so a refused body leaves the caller's values
// alone.
bool ReadUploadStatusReply(const uint8_t *body, int32_t length, UploadStatusReply *out) {
  constexpr int32_t kReplyBytes = 4 + 4 + 1 + UploadStatusReply::kTextSize + 1;
  if (!body || length < kReplyBytes)
    return false;
  UploadStatusReply r;
  r.step = LoadInt32(body);
  r.steps = LoadInt32(body + 4);
  r.failed = body[8] != 0;
  std::memcpy(r.text, body + 9, UploadStatusReply::kTextSize);
  // A text that fills all 256 bytes loses its last one to the zero.
  r.text[UploadStatusReply::kTextSize - 1] = 0;
  r.done = body[9 + UploadStatusReply::kTextSize] != 0;
  *out = r;
  return true;
}

PollProgramUpload::PollProgramUpload(AsyncProgressMonitor *monitor, ControllerRTRemote *runTime, const Cord &device)
    : monitor_(monitor), runTime_(runTime), device_(device) {}

// The thread runs threadloop() on this object's members, so it is stopped here, before they are
// destroyed.
PollProgramUpload::~PollProgramUpload() { StopThread(); }

// The first poll has finished before this returns, and a job that ends with it starts no thread.
void PollProgramUpload::Start() {
  if (Step())
    StartThread("PollProgramUpload", kPeriodMs);
}

bool PollProgramUpload::Step() {
  if (StopEvent().IsSet())
    return false;
  return Poll();
}

bool PollProgramUpload::Poll() {
  // A request stream of the job's own: the run time's is not touched.
  std::unique_ptr<bStreamPlus> request(CreatebStreamPlus(256));
  {
    pStreamWriter writer(request.get(), kNcUploadStatus, kNcRequestVersion);
    device_.Write(writer);
  }
  std::vector<uint8_t> reply;
  const StatusResult status =
      runTime_->TransactLocked(kNcUploadStatus, request->AsBlob(), kPollTimeOutMs, kPollRetries, &reply);
  if (!status.IsOK()) {
    if (monitor_)
      monitor_->Error(status.text, lastStep_, lastSteps_);
    return false;
  }
  pStreamReader record(reply.data(), static_cast<int32_t>(reply.size()));
  if (record.IsEmpty() || record.Type() != static_cast<uint32_t>(kNcUploadStatus)) {
    if (monitor_)
      monitor_->Error("Unexpected response type", 0, 0);
    return false;
  }
  UploadStatusReply r;
  if (!ReadUploadStatusReply(record.Next(), record.Remaining(), &r)) {
    if (monitor_)
      monitor_->Error("Unreadable upload status", lastStep_, lastSteps_);
    return false;
  }
  // Tested before done, so a reply with both flags set is reported as Error alone.
  if (r.failed) {
    if (monitor_)
      monitor_->Error(r.text, r.step, r.steps);
    return false;
  }
  if (r.done) {
    if (monitor_)
      monitor_->Done();
    return false;
  }
  // lastStep_ starts at -1, so a first answer of step 0 is still reported. A new steps total with
  // the same step is not.
  if (r.step != lastStep_ && monitor_)
    monitor_->Progress(r.step, r.steps);
  lastStep_ = r.step;
  lastSteps_ = r.steps;
  return true;
}
