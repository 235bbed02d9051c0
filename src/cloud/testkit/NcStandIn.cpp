// The network-controller and cloud-relay stand-ins.
#include "cloud/testkit/NcStandIn.h"

#include "base/ByteOrder.h"
#include "base/StatusResult.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/CloudRelayLink.h"
#include "cloud/TransactionRecords.h"
#include "cloud/UdpIDserver.h"
#include "defs/Cord.h"
#include "net/SHPSocket.h"
#include "net/TcpTestPeer.h"
#include "project/CtrlStatusInfo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <lzo/lzo1x.h>

// Stands in for a network controller and for the cloud relay in front of one. The controller side
// runs on TransactionServerKit: Impl::Handle records a request, then answers it with a refusal, a
// scripted answer or what Builtin makes of it, and ToKit turns that into the kit's reply. The
// relay side speaks raw TCP frames: one thread accepts, and one per connection reads the wanted
// name, answers as set and, when connected, copies bytes between client and controller. Both
// public classes forward to an Impl, whose lock_ is shared by test calls and server threads and
// whose changed_ wakes waiting calls.
std::vector<uint8_t> NcRecordBytes(uint32_t type, uint32_t version, const std::function<void(pStreamW &)> &body) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter writer(stream.get(), type, version);
    if (body)
      body(writer);
  }
  return std::vector<uint8_t>(stream->Data(), stream->Data() + stream->Size());
}

// Fields are appended as the version grows, so the order of the tests is the wire order: version
// 102 gets the fixed part, the value list and the nvDirty byte, and nothing after. Above 110
// nothing more is added. The three fixed text arrays go out at full size, the other texts through
// PutString.
void NcWriteStatusRecord(pStreamW &parent, uint32_t version, const CtrlStatusInfo &s) {
  pStreamWChild w(parent, 11127, version);
  w.PutInt32(static_cast<int32_t>(s.flags));
  w.PutInt32(0);
  w.PutUInt64(s.controllerStampSum);
  w.PutUInt64(s.defStampSum);
  w.PutInt32(s.connections);
  w.PutInt32(s.connectionLimit);
  w.Write(s.version, sizeof s.version);
  w.Write(s.secondText, sizeof s.secondText);
  w.Write(s.authorization, sizeof s.authorization);
  w.PutUInt64(s.time);
  w.PutUInt64(s.secondTime);
  w.PutString(s.taskName);
  w.PutInt32(s.taskId);
  w.PutInt32(s.taskFreeMemory);
  if (version >= 101) {
    w.PutInt32(static_cast<int32_t>(s.values.size()));
    for (int32_t v : s.values)
      w.PutInt32(v);
  }
  if (version >= 102)
    w.PutByte(s.nvDirty);
  if (version >= 103)
    w.PutInt32(s.count);
  if (version >= 104)
    w.PutString(s.remoteAddress);
  if (version >= 105) {
    w.PutString(s.thirdText);
    w.PutString(s.cloudRecordingName);
  }
  if (version >= 106) {
    w.PutInt32(s.firmwareVersion);
    w.PutInt32(s.serialNumber);
  }
  if (version >= 107)
    w.PutString(s.cloudName);
  if (version >= 108)
    w.PutUInt64(s.lastHistorySent);
  if (version >= 109)
    w.PutUInt32(static_cast<uint32_t>(s.secondsSinceReboot));
  if (version >= 110)
    w.PutUInt64(s.lastNvSave);
}

// The controller stand-in.

class NcStandIn::Impl {
public:
  Impl(const char *password, uint32_t version, int port)
      : kit_([this](const KitRequest &r) { return Handle(r); }, -1, port) {
    kit_.SetExpectedAccessString(password ? password : "");
    kit_.SetIdentity("NcStandIn", version);
    version_ = version;
  }
  ~Impl() {
    // A request still held goes on, so that the kit's threads can end.
    {
      std::lock_guard<std::mutex> guard(lock_);
      released_ = true;
    }
    changed_.notify_all();
  }

  KitReply Handle(const KitRequest &request) {
    // fetch_add gives the count before this request, so anything above 0 means another is still
    // being handled. The mark stays set, and the delay and hold below count as handling, which
    // makes overlaps easier to provoke.
    if (inFlight_.fetch_add(1) > 0)
      overlapped_.store(true);
    NcRequest r;
    r.commandId = request.commandId;
    r.version = request.version;
    r.accessString = request.accessString;
    pStreamReader record(request.payload.data(), static_cast<int32_t>(request.payload.size()));
    if (!record.IsEmpty())
      r.body.assign(record.Next(), record.Next() + record.Length());
    NcAnswer answer;
    int32_t delay = 0;
    bool scripted = false;
    {
      // The request is recorded and its scripted answer taken under one lock, so scripted answers
      // go to requests in the order recorded. Both come before the delay and the hold, so
      // WaitForRequests can see a request that has no reply yet.
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(r);
      delay = delayMs_;
      if (!script_.empty()) {
        answer = std::move(script_.front());
        script_.pop_front();
        scripted = true;
      }
    }
    changed_.notify_all();
    if (delay > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Counts from 0 for each command id on its own: the first 11103 has index 0 even after several
    // 11101. HoldRequest and RefuseRequest name a request by this pair.
    const int index = seen_[r.commandId]++;
    WaitIfHeld(r.commandId, index);
    // A refusal wins over a scripted answer, which is then used up without being sent.
    if (auto refused = Refusal(r.commandId, index)) {
      answer = *refused;
      scripted = true;
    }
    // With a scripted answer or a refusal Builtin does not run, so a refused 11105 leaves the
    // block's value as it was.
    if (!scripted)
      answer = Builtin(r);
    KitReply reply = ToKit(request.commandId, answer);
    inFlight_.fetch_sub(1);
    return reply;
  }

  // Only a record can name its own reply id, where 0 means the id of the command, and only there
  // is the encrypt flag carried over. The error case wraps code and text as a StatusResult in the
  // transaction error record.
  static KitReply ToKit(int32_t commandId, const NcAnswer &answer) {
    KitReply reply;
    switch (answer.kind) {
    case NcAnswer::kAck:
      reply.id = 22101;
      break;
    case NcAnswer::kRecord:
      reply.id = answer.replyId ? answer.replyId : commandId;
      reply.bytes = answer.record;
      reply.encrypt = answer.encrypt;
      break;
    case NcAnswer::kError: {
      reply.id = kTxErrorReplyId;
      const StatusResult status(answer.code, answer.text.c_str());
      reply.bytes = NcRecordBytes(kTxErrorRecordType, kTxVersion, [&](pStreamW &w) { status.Write(w); });
      break;
    }
    case NcAnswer::kClose:
      reply.close = true;
      break;
    case NcAnswer::kSilence:
      reply.silent = true;
      break;
    }
    return reply;
  }

  NcAnswer Builtin(const NcRequest &r) {
    // Handle kept the body without its header, so it is wrapped again in a record of the request's
    // id and version for pStreamReader to read. A case that touches shared state takes lock_
    // itself or calls a helper that does, so lock_ must not be held here.
    const std::vector<uint8_t> whole =
        NcRecordBytes(static_cast<uint32_t>(r.commandId), r.version,
                      [&](pStreamW &w) { w.Write(r.body.data(), static_cast<int32_t>(r.body.size())); });
    pStreamReader reader(whole.data(), static_cast<int32_t>(whole.size()));
    switch (r.commandId) {
    case 11105: { // DevSetV
      Cord block;
      block.Read(reader);
      float value = 0;
      reader.GetFloat(&value);
      std::lock_guard<std::mutex> guard(lock_);
      values_[block.GetBlockName()] = value;
      return NcAnswer::Ack();
    }
    case 11107: { // DevGetV
      Cord block;
      block.Read(reader);
      const float value = Value(block.GetBlockName());
      return NcAnswer::Record(NcRecordBytes(11107, 112, [&](pStreamW &w) { w.PutFloat(value); }));
    }
    case 11138: { // DevGetVs
      int32_t n = 0;
      reader.GetInt32(&n);
      std::vector<float> values;
      // Ends at the count or where no further record fits, whichever comes first: a count of 5
      // over two blocks answers two floats, and a negative count none.
      for (int32_t k = 0; k < n && reader.NextRecordFits(); ++k) {
        Cord block;
        block.Read(reader);
        values.push_back(Value(block.GetBlockName()));
      }
      return NcAnswer::Record(NcRecordBytes(11138, 112, [&](pStreamW &w) {
        for (float v : values)
          w.PutFloat(v);
      }));
    }
    case 11127: { // CtrlGetStatus
      CtrlStatusInfo status;
      std::strcpy(status.version, "NcStandIn 1.0");
      status.flags = kCtrlOnLine | kCtrlScanning;
      status.connections = 1;
      status.values = {5, 7};
      std::strcpy(status.cloudName, "standin");
      // The reply record is version 112, but the status record nested in it is 110, the version
      // from which NcWriteStatusRecord writes all its optional fields.
      return NcAnswer::Record(
          NcRecordBytes(11127, 112, [&](pStreamW &w) { NcWriteStatusRecord(w, 110, status); }));
    }
    case 11151: // GetCloudHistDataName
      return NcAnswer::Record(NcRecordBytes(11151, 101, [&](pStreamW &w) {
        w.PutString("");
        w.PutString("standin");
        w.PutString("127.0.0.1");
      }));
    case 11149: { // DevGetHistData: no history here, sent plain
      NcAnswer a = NcAnswer::Record(NcRecordBytes(11149, 112, [&](pStreamW &w) { w.PutInt32(0); }));
      a.encrypt = false;
      return a;
    }
    case 11101: // SetDef
    case 11102: // SyncDef
      TakeDefChunk(reader);
      return NcAnswer::Ack();
    case 11103: { // GetDef
      int32_t k = 0;
      reader.GetInt32(&k);
      return ServeDefChunk(k);
    }
    case 14101: // upload status
      return NextUploadStep();
    case 14106: // GetConfigFile
    case 14113: // GetIPConfig
    case 14107: // SendConfigFile
    case 14108: // StartServer
    case 14109: // StopServer
    case 14110: // ClearServerDef
    case 14114: // SetIPConfig
      return MaintenanceReply(r.commandId);
    case 14111: { // set the clock: eight i16
      std::vector<int16_t> fields;
      int16_t field = 0;
      // Stops at eight fields or at the end of the body, so a short request leaves fewer in
      // clock_.
      while (fields.size() < 8 && reader.GetInt16(&field))
        fields.push_back(field);
      {
        std::lock_guard<std::mutex> guard(lock_);
        clock_ = fields;
      }
      return MaintenanceReply(r.commandId);
    }
    case 14115: // firmware parts
      TakeFirmwarePart(reader);
      return MaintenanceReply(r.commandId);
    default:
      return NcAnswer::Ack();
    }
  }

  // Chunk records {total, size, number, count, data} and the transfer id.
  void TakeDefChunk(pStreamReader &reader) {
    uint32_t total = 0, size = 0, number = 0, count = 0, id = 0;
    // The size is checked against what is left before a buffer of that size is made; a chunk that
    // fails is dropped. total is read only to reach the fields after it.
    if (!(reader.GetUInt32(&total) && reader.GetUInt32(&size) && reader.GetUInt32(&number) &&
          reader.GetUInt32(&count)) ||
        size > static_cast<uint32_t>(reader.Remaining()))
      return;
    std::vector<uint8_t> data(size);
    reader.Read(data.data(), static_cast<int32_t>(size));
    reader.GetUInt32(&id);
    std::lock_guard<std::mutex> guard(lock_);
    // Each transfer id has its own buffer, made empty on first use, so chunks of different
    // transfers may interleave. Within one transfer they are joined in order of arrival, not by
    // number.
    std::vector<uint8_t> &buffer = transfers_[id];
    buffer.insert(buffer.end(), data.begin(), data.end());
    // The chunk whose number equals count is the last: of three, chunks 1 and 2 only fill the
    // buffer and 3 completes it.
    if (number != count)
      return;
    // A block that does not decompress is still added, as an empty definition, so Definitions has
    // an entry for each finished transfer.
    definitions_.push_back(Decompress(buffer));
    transfers_.erase(id);
  }

  // liblzo2's safe decompressor over the 4-byte size and LZO1X data.
  static std::vector<uint8_t> Decompress(const std::vector<uint8_t> &block) {
    if (block.size() < 4 || lzo_init() != LZO_E_OK)
      return {};
    const auto length = static_cast<uint32_t>(LoadInt32(block.data()));
    // Keeps the size field from asking for a huge buffer: a block of 100 bytes may claim at most
    // 25664.
    if (length > 256 * block.size() + 64)
      return {};
    std::vector<uint8_t> out(length);
    // Goes in as the room in out and comes back as the bytes written, which must match the claimed
    // length exactly.
    lzo_uint outLength = length;
    const int rc = lzo1x_decompress_safe(block.data() + 4, block.size() - 4, out.data(), &outLength, nullptr);
    if (rc != LZO_E_OK || outLength != length)
      return {};
    return out;
  }

  NcAnswer ServeDefChunk(int32_t k) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto total = static_cast<uint32_t>(held_.size());
    // The count rounds up and is at least 1, so an empty definition is one empty chunk. With 14000
    // bytes in chunks of 6390 the count is 20389 / 6390 = 3; chunk 0 starts at 0, chunk 1 at 6390,
    // and chunk 2 at 12780 with the remaining 1220 bytes. Asking for chunk 3 clamps the offset to
    // 14000 and gives size 0.
    const uint32_t count = std::max<uint32_t>(1, (total + heldChunk_ - 1) / heldChunk_);
    const uint32_t offset = std::min(total, static_cast<uint32_t>(k) * heldChunk_);
    const uint32_t size = std::min(heldChunk_, total - offset);
    return NcAnswer::Record(NcRecordBytes(11103, 112, [&](pStreamW &w) {
      w.PutInt32(static_cast<int32_t>(count));
      w.PutInt32(k);
      w.PutInt32(static_cast<int32_t>(size));
      w.PutInt32(static_cast<int32_t>(total));
      w.Write(held_.data() + offset, static_cast<int32_t>(size));
    }));
  }

  NcAnswer NextUploadStep() {
    std::lock_guard<std::mutex> guard(lock_);
    NcStandIn::UploadStep step;
    if (!uploadSteps_.empty()) {
      step = uploadSteps_.front();
      // The last step stays in the queue, so polling through steps 1, 2, 3 gives 1, 2, 3, 3 and so
      // on. With none scripted, a default UploadStep is answered.
      if (uploadSteps_.size() > 1)
        uploadSteps_.pop_front();
    }
    return NcAnswer::Record(NcRecordBytes(14101, 112, [&](pStreamW &w) {
      w.PutInt32(step.step);
      w.PutInt32(step.steps);
      w.PutByte(step.failed ? 1 : 0);
      // A fixed 256-byte field, zeroed first; at most 255 characters are copied, so it ends in a
      // zero and longer text is cut.
      char text[256] = {};
      std::strncpy(text, step.text.c_str(), sizeof text - 1);
      w.Write(text, sizeof text);
      w.PutByte(step.done ? 1 : 0);
    }));
  }

  NcAnswer MaintenanceReply(int32_t commandId) {
    std::vector<uint8_t> body;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Without a body held for the command, the reply is a record with an empty body.
      auto held = maintenance_.find(commandId);
      if (held != maintenance_.end())
        body = held->second;
    }
    return NcAnswer::Record(NcRecordBytes(static_cast<uint32_t>(commandId), 112, [&](pStreamW &w) {
      w.Write(body.data(), static_cast<int32_t>(body.size()));
    }));
  }

  // Parts {i32 length, i32 part length, i32 part, i32 parts, u32 start,
  // bytes}; part 999 closes the image.
  void TakeFirmwarePart(pStreamReader &reader) {
    int32_t length = 0, size = 0, part = 0, parts = 0;
    uint32_t start = 0;
    if (!(reader.GetInt32(&length) && reader.GetInt32(&size) && reader.GetInt32(&part) &&
          reader.GetInt32(&parts) && reader.GetUInt32(&start)) ||
        size < 0 || size > reader.Remaining())
      return;
    std::lock_guard<std::mutex> guard(lock_);
    // Parts are filed by number, so they may come in any order, and one sent twice replaces its
    // first copy.
    if (part != 999) {
      firmwareParts_[part].assign(reader.Next(), reader.Next() + size);
      return;
    }
    std::vector<uint8_t> image;
    // The closing part adds no bytes of its own. With parts 1 and 2 of 1000 and 500 bytes it must
    // say 2 parts and length 1500; a gap or another length leaves firmware_ as it was and keeps
    // the parts, so a missing one can be sent and the image closed again.
    for (int32_t i = 1; i <= parts; ++i) {
      auto found = firmwareParts_.find(i);
      if (found == firmwareParts_.end())
        return;
      image.insert(image.end(), found->second.begin(), found->second.end());
    }
    if (static_cast<int32_t>(image.size()) != length)
      return;
    firmware_ = image;
    firmwareStart_ = start;
    firmwareParts_.clear();
  }

  void WaitIfHeld(int32_t commandId, int index) {
    std::unique_lock<std::mutex> guard(lock_);
    if (holdId_ != commandId || holdIndex_ != index)
      return;
    // Set under the lock WaitHeld waits with, so the test learns that the request has stopped
    // here. The wait gives the lock up until Release or the destructor sets released_.
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(guard, [&] { return released_; });
    waiting_ = false;
  }

  std::unique_ptr<NcAnswer> Refusal(int32_t commandId, int index) {
    std::lock_guard<std::mutex> guard(lock_);
    // The entry is not erased, but a command's index only grows, so it applies once.
    auto found = refusals_.find({commandId, index});
    if (found == refusals_.end())
      return nullptr;
    return std::make_unique<NcAnswer>(found->second);
  }

  // A block that was not set reads as 0, and a null name is looked up as the empty one.
  float Value(const char *name) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = values_.find(name ? name : "");
    return found == values_.end() ? 0.0f : found->second;
  }

  TransactionServerKit kit_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<NcRequest> requests_;
  std::deque<NcAnswer> script_;
  std::map<std::string, float> values_;
  int32_t delayMs_ = 0;
  std::map<int32_t, int> seen_;
  std::map<uint32_t, std::vector<uint8_t>> transfers_;
  std::vector<std::vector<uint8_t>> definitions_;
  std::vector<uint8_t> held_;
  // Must not be 0, since ServeDefChunk divides by it; HoldDefinition raises a 0 to 1.
  uint32_t heldChunk_ = 6390;
  std::deque<NcStandIn::UploadStep> uploadSteps_;
  int32_t holdId_ = 0;
  // Indexes start at 0, so -1 holds nothing.
  int holdIndex_ = -1;
  bool waiting_ = false, released_ = false;
  std::map<std::pair<int32_t, int>, NcAnswer> refusals_;
  std::atomic<int> inFlight_{0};
  std::atomic<bool> overlapped_{false};
  uint32_t version_ = 143;
  std::map<int32_t, std::vector<uint8_t>> maintenance_;
  std::map<int32_t, std::vector<uint8_t>> firmwareParts_;
  std::vector<uint8_t> firmware_;
  uint32_t firmwareStart_ = 0;
  std::vector<int16_t> clock_;
  std::string name_ = "NcStandIn";
};

NcStandIn::NcStandIn(const char *password, uint32_t version, int port)
    : impl_(std::make_unique<Impl>(password, version, port)) {}
NcStandIn::~NcStandIn() = default;
int NcStandIn::Port() const { return impl_->kit_.Port(); }
// SetIdentity takes name and version together, so this setter and SetName each pass their new half
// with the stored other one.
void NcStandIn::SetVersion(uint32_t version) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->version_ = version;
  impl_->kit_.SetIdentity(impl_->name_.c_str(), version);
}
void NcStandIn::SetName(const char *name) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->name_ = name ? name : "";
  impl_->kit_.SetIdentity(impl_->name_.c_str(), impl_->version_);
}
void NcStandIn::HoldMaintenanceReply(int32_t commandId, std::vector<uint8_t> body) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->maintenance_[commandId] = std::move(body);
}
std::vector<uint8_t> NcStandIn::Firmware() const {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  return impl_->firmware_;
}
uint32_t NcStandIn::FirmwareStart() const {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  return impl_->firmwareStart_;
}
std::vector<int16_t> NcStandIn::ClockSent() const {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  return impl_->clock_;
}
void NcStandIn::Script(NcAnswer answer) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->script_.push_back(std::move(answer));
}
void NcStandIn::SetAnswerDelay(int32_t ms) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->delayMs_ = ms;
}
std::vector<NcRequest> NcStandIn::Requests() const {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  return impl_->requests_;
}
bool NcStandIn::WaitForRequests(size_t count, int32_t ms) const {
  std::unique_lock<std::mutex> guard(impl_->lock_);
  return impl_->changed_.wait_for(guard, std::chrono::milliseconds(ms),
                                  [&] { return impl_->requests_.size() >= count; });
}
bool NcStandIn::Overlapped() const { return impl_->overlapped_.load(); }
float NcStandIn::Value(const char *blockName) const { return impl_->Value(blockName); }
std::vector<std::vector<uint8_t>> NcStandIn::Definitions() const {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  return impl_->definitions_;
}
void NcStandIn::HoldDefinition(std::vector<uint8_t> bytes, uint32_t chunkBytes) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->held_ = std::move(bytes);
  impl_->heldChunk_ = std::max<uint32_t>(1, chunkBytes);
}
void NcStandIn::ScriptUploadSteps(std::vector<UploadStep> steps) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->uploadSteps_.assign(steps.begin(), steps.end());
}
// Call it before the request arrives. There is one hold at a time: a new call replaces the last,
// and clearing released_ makes it work after an earlier Release.
void NcStandIn::HoldRequest(int32_t commandId, int index) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->holdId_ = commandId;
  impl_->holdIndex_ = index;
  impl_->released_ = false;
}
bool NcStandIn::WaitHeld(int32_t ms) const {
  std::unique_lock<std::mutex> guard(impl_->lock_);
  return impl_->changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return impl_->waiting_; });
}
void NcStandIn::Release() {
  {
    std::lock_guard<std::mutex> guard(impl_->lock_);
    // Stays set until the next HoldRequest, so a Release that comes before the request lets it
    // straight through.
    impl_->released_ = true;
  }
  impl_->changed_.notify_all();
}
void NcStandIn::RefuseRequest(int32_t commandId, int index, int32_t code, std::string text) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->refusals_[{commandId, index}] = NcAnswer::Error(code, std::move(text));
}
TransactionServerKit &NcStandIn::Kit() { return impl_->kit_; }

// The cloud relay stand-in.

namespace {

/// Reads exactly n bytes; false when the connection ended first.
bool ReadExactly(int fd, uint8_t *out, size_t n) {
  while (n > 0) {
    // recv may give fewer bytes than asked for, so the loop goes on until n are in; 0 is the
    // peer's close.
    const ssize_t got = recv(fd, out, n, 0);
    if (got <= 0)
      return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t *bytes, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE, which
    // would by default end the process.
    const ssize_t sent = send(fd, bytes, n, MSG_NOSIGNAL);
    if (sent <= 0)
      return false;
    bytes += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

// The header has the id at byte 4 and the payload length at byte 8. Frames are appended, so
// several can go out in one write. For texts the callers count the terminator in length, as 3 for
// "KA".
void AppendFrame(std::vector<uint8_t> &out, int32_t id, const void *payload, int32_t length) {
  uint8_t header[kShpHeaderSize];
  StoreInt32(header, static_cast<int32_t>(0x76E6D291u));
  StoreInt32(header + 4, id);
  StoreInt32(header + 8, length);
  out.insert(out.end(), header, header + kShpHeaderSize);
  const auto *bytes = static_cast<const uint8_t *>(payload);
  out.insert(out.end(), bytes, bytes + length);
}

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

} // namespace

class CloudRelayStandIn::Impl {
public:
  Impl() {
    // The lambda tries to open the identity server on the UDP port of the same number, and answers
    // whether it really got that port.
    listener_ = ListenWithUdpTwin(0, [this](int twin) {
      identity_.reset(UdpIDserverFactory(twin, "CloudRelayStandIn", 1, "127.0.0.1"));
      return identity_ && identity_->LocalPort() == twin;
    });
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~Impl() {
    // The order matters. Once the accept thread is joined, connections_ no longer grows; shutdown
    // then wakes threads blocked on a socket, and only after that are they joined. The sockets are
    // shut down, not closed, because each Serve thread closes its own through Forget.
    stopping_.store(true);
    accept_.join();
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (int fd : open_)
        shutdown(fd, SHUT_RDWR);
    }
    for (std::thread &t : connections_)
      t.join();
  }

  void AcceptLoop() {
    while (!stopping_.load()) {
      pollfd p{listener_->Fd(), POLLIN, 0};
      // The 50 ms limit lets the loop look at stopping_ when nobody connects.
      if (poll(&p, 1, 50) <= 0)
        continue;
      const int fd = listener_->Accept();
      if (fd < 0)
        continue;
      {
        std::lock_guard<std::mutex> guard(lock_);
        // Listed before its thread starts, as Forget closes only sockets it finds in open_.
        open_.push_back(fd);
      }
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Expects one name frame first. Another id, a length outside 0 to 4096, or an early end closes
  // the connection without an answer, and the name is not recorded.
  void Serve(int client) {
    uint8_t header[kShpHeaderSize];
    if (!ReadExactly(client, header, sizeof header))
      return Forget(client);
    const int32_t id = LoadInt32(header + 4);
    const int32_t length = LoadInt32(header + 8);
    if (id != kCloudSendControllerName || length < 0 || length > 4096)
      return Forget(client);
    std::vector<uint8_t> payload(static_cast<size_t>(length));
    if (!ReadExactly(client, payload.data(), payload.size()))
      return Forget(client);
    std::string name(payload.begin(), payload.end());
    RelayAnswer answer;
    int32_t version;
    std::string text;
    bool keepAlive;
    int target = -1;
    {
      // The settings are copied in one go, so a later SetAnswer or AddController affects only
      // connections that have not come this far.
      std::lock_guard<std::mutex> guard(lock_);
      names_.push_back(name);
      answer = answer_;
      version = version_;
      text = text_;
      keepAlive = keepAlive_;
      auto found = controllers_.find(name);
      if (found != controllers_.end())
        target = found->second;
    }
    std::vector<uint8_t> out;
    switch (answer) {
    case RelayAnswer::kSilence:
      // Holds the connection until the client gives up.
      while (!stopping_.load()) {
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
          uint8_t ignored[256];
          if (recv(client, ignored, sizeof ignored, 0) <= 0)
            break;
        }
      }
      return Forget(client);
    case RelayAnswer::kError:
      AppendFrame(out, kCloudRelayError, text.c_str(), static_cast<int32_t>(text.size()) + 1);
      WriteAll(client, out.data(), out.size());
      return Forget(client);
    case RelayAnswer::kUnknown:
      AppendFrame(out, 999, "", 1);
      WriteAll(client, out.data(), out.size());
      return Forget(client);
    case RelayAnswer::kConnect:
      break;
    }
    uint8_t v[4];
    StoreInt32(v, version);
    // Both frames go into one buffer and so one WriteAll, which puts the keep-alive right behind
    // the connected frame.
    AppendFrame(out, kCloudRelayConnected, v, 4);
    if (keepAlive)
      AppendFrame(out, kShpKeepAliveId, "KA", 3);
    // The controller is connected before the client is told anything: with an unknown name or a
    // refused connection the client only sees the socket close.
    const int controller = target >= 0 ? ConnectLoopback(target) : -1;
    if (controller < 0 || !WriteAll(client, out.data(), out.size())) {
      // Not yet in open_, so Forget would not close it.
      if (controller >= 0)
        close(controller);
      return Forget(client);
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      open_.push_back(controller);
    }
    Pump(client, controller);
    Forget(controller);
    Forget(client);
  }

  // Copies bytes both ways until either side ends, noting the ids of the
  // client's frames.
  void Pump(int client, int controller) {
    std::vector<uint8_t> seen;
    uint8_t buffer[65536];
    while (!stopping_.load()) {
      pollfd p[2] = {{client, POLLIN, 0}, {controller, POLLIN, 0}};
      if (poll(p, 2, 50) <= 0)
        continue;
      // p[1 - k] is the other side, so bytes from the client (k = 0) go to the controller and the
      // reverse. A hang-up or error is also read, as recv then reports the end, which stops both
      // directions.
      for (int k = 0; k < 2; ++k) {
        if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
        const ssize_t got = recv(p[k].fd, buffer, sizeof buffer, 0);
        if (got <= 0 || !WriteAll(p[1 - k].fd, buffer, static_cast<size_t>(got)))
          return;
        if (k == 0)
          NoteFrames(seen, buffer, static_cast<size_t>(got));
      }
    }
  }

  void NoteFrames(std::vector<uint8_t> &seen, const uint8_t *bytes, size_t n) {
    // seen carries an incomplete frame over to the next call, since a recv may end anywhere in a
    // frame. A frame with length 4 is noted once kShpHeaderSize + 4 bytes are in, then cut from
    // the front; two frames in one read give two ids. A negative length stops the noting while the
    // relaying goes on.
    seen.insert(seen.end(), bytes, bytes + n);
    while (seen.size() >= kShpHeaderSize) {
      const int32_t length = LoadInt32(seen.data() + 8);
      if (length < 0 || seen.size() < kShpHeaderSize + static_cast<size_t>(length))
        break;
      const int32_t id = LoadInt32(seen.data() + 4);
      seen.erase(seen.begin(), seen.begin() + kShpHeaderSize + length);
      {
        std::lock_guard<std::mutex> guard(lock_);
        relayed_.push_back(id);
      }
      changed_.notify_all();
    }
  }

  // Erasing and closing happen under one lock, so the destructor does not shut down a number that
  // was closed and may be in use again.
  void Forget(int fd) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = open_.begin(); it != open_.end(); ++it)
      if (*it == fd) {
        open_.erase(it);
        close(fd);
        return;
      }
  }

  std::unique_ptr<LoopbackListener> listener_;
  std::unique_ptr<UdpIDserver> identity_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::list<int> open_;
  RelayAnswer answer_ = RelayAnswer::kConnect;
  int32_t version_ = 143;
  std::string text_;
  bool keepAlive_ = false;
  std::map<std::string, int> controllers_;
  std::vector<std::string> names_;
  std::vector<int32_t> relayed_;
  // Touched by the accept thread until it is joined and by the destructor after that, so it needs
  // no lock.
  std::vector<std::thread> connections_;
  std::thread accept_;
};

CloudRelayStandIn::CloudRelayStandIn() : impl_(std::make_unique<Impl>()) {}
CloudRelayStandIn::~CloudRelayStandIn() = default;
int CloudRelayStandIn::Port() const { return impl_->listener_->Port(); }
void CloudRelayStandIn::SetAnswer(RelayAnswer answer, int32_t version, const char *text) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->answer_ = answer;
  impl_->version_ = version;
  impl_->text_ = text ? text : "";
}
void CloudRelayStandIn::SetTrailingKeepAlive(bool send) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  impl_->keepAlive_ = send;
}
void CloudRelayStandIn::AddController(const char *name, int port) {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  // Names arrive with their NUL.
  impl_->controllers_[std::string(name) + '\0'] = port;
}
std::vector<std::string> CloudRelayStandIn::NamesReceived() const {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  return impl_->names_;
}
std::vector<int32_t> CloudRelayStandIn::RelayedIds() const {
  std::lock_guard<std::mutex> guard(impl_->lock_);
  return impl_->relayed_;
}
// Looks through all ids relayed so far, so one that passed before the call is found at once.
bool CloudRelayStandIn::WaitForRelayedId(int32_t id, int32_t ms) const {
  std::unique_lock<std::mutex> guard(impl_->lock_);
  return impl_->changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] {
    for (int32_t seen : impl_->relayed_)
      if (seen == id)
        return true;
    return false;
  });
}
