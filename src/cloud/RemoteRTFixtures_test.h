// Test helpers for the network-controller run times: a recording
// transaction client that answers from a script without sockets, a remote
// run time whose connect hands it that client, and a cloud-history fetcher
// stand-in that runs on its own thread.
#pragma once

#include "base/Blob.h"
#include "base/NameList.h"
#include "base/pStreamRecord.h"
#include "cloud/CloudHistAsyncFetch.h"
#include "cloud/ControllerRTRemote.h"
#include "cloud/TransactionClient.h"
#include "defs/Cord.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace remotert {

/// One request the recording client sent.
struct SentRequest {
  int32_t commandId = 0;
  uint32_t version = 0;
  std::vector<uint8_t> body; ///< the record body
  int32_t timeOutMs = 0;
  bool encrypt = false;
  std::string accessString;
};

/// One scripted reply: its id and bytes.
struct ScriptedReply {
  int32_t id = 22101;
  std::vector<uint8_t> bytes;
};

/// What the recording clients of one run time share.
struct TxLog {
  std::mutex lock;
  std::vector<SentRequest> sent;
  std::deque<ScriptedReply> script;
  /// Called (outside the lock) before each reply; a test blocks here.
  std::function<void(int32_t commandId)> onTransact;

  std::vector<SentRequest> Sent() {
    std::lock_guard<std::mutex> guard(lock);
    return sent;
  }
  void Script(ScriptedReply reply) {
    std::lock_guard<std::mutex> guard(lock);
    script.push_back(std::move(reply));
  }
};

class RecordingTxClient final : public QNTransactionClient {
public:
  explicit RecordingTxClient(std::shared_ptr<TxLog> log) : log_(std::move(log)) {}
  void SetAccessString(const char *text) override { access_ = text ? text : ""; }
  int32_t Transact(int32_t commandId, Blob *payload, Blob **reply, int32_t timeOutMs, bool encrypt) override {
    SentRequest request;
    request.commandId = commandId;
    request.timeOutMs = timeOutMs;
    request.encrypt = encrypt;
    request.accessString = access_;
    pStreamReader record(payload->Data(), payload->Size());
    request.version = record.Version();
    if (!record.IsEmpty())
      request.body.assign(record.Next(), record.Next() + record.Length());
    std::function<void(int32_t)> hook;
    ScriptedReply answer;
    {
      std::lock_guard<std::mutex> guard(log_->lock);
      log_->sent.push_back(request);
      hook = log_->onTransact;
      if (!log_->script.empty()) {
        answer = std::move(log_->script.front());
        log_->script.pop_front();
      }
    }
    if (hook)
      hook(commandId);
    reply_ = answer.bytes;
    blob_ = std::make_unique<BlobWrapper>(reply_.data(), static_cast<int32_t>(reply_.size()));
    *reply = blob_.get();
    return answer.id;
  }

private:
  std::shared_ptr<TxLog> log_;
  std::string access_;
  std::vector<uint8_t> reply_;
  std::unique_ptr<BlobWrapper> blob_;
};

/// A remote run time whose connections are recording clients over one log.
class FakeLinkRemote : public ControllerRTRemote {
public:
  explicit FakeLinkRemote(int32_t margin = 3000, const char *password = "pw")
      : ControllerRTRemote(password), margin_(margin) {}

  bool Connect(const char **error) override {
    ++connects;
    passwordsAtConnect.push_back(Password());
    if (!connectError.empty()) {
      *error = connectError.c_str();
      SetLinkState(kNcLinkFailed);
      return false;
    }
    SetServerVersion(version);
    AdoptClient(new RecordingTxClient(log));
    SetLinkState(kNcLinkUp);
    return true;
  }
  int32_t TimeoutMargin() override { return margin_; }

  const std::shared_ptr<TxLog> log = std::make_shared<TxLog>();
  int32_t version = 143;
  std::string connectError;
  int connects = 0;
  std::vector<std::string> passwordsAtConnect;

private:
  int32_t margin_;
};

/// The bytes of one reply record.
inline std::vector<uint8_t> ReplyRecord(uint32_t type, uint32_t version, const std::function<void(pStreamW &)> &body) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(1024));
  {
    pStreamWriter writer(stream.get(), type, version);
    if (body)
      body(writer);
  }
  return std::vector<uint8_t>(stream->Data(), stream->Data() + stream->Size());
}

/// A cloud-history fetcher on a thread of its own: each initiation is
/// fetched there, answering the blob the test set (a copy), after the test
/// lets it go when holdFetch is set.
class FakeCloudFetch final : public CloudHistAsyncFetch {
public:
  struct Initiation {
    Cord device;
    FILETIME start = 0, end = 0;
    int32_t interval = 0;
    std::vector<std::string> points;
  };

  FakeCloudFetch(std::string account, std::string storage, std::string host)
      : account(std::move(account)), storage(std::move(storage)), host(std::move(host)),
        thread_([this] { Run(); }) {}
  ~FakeCloudFetch() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void InitiateHistDataFetch(Cord device, FILETIME start, FILETIME end, int32_t interval,
                             NameList *points) override {
    Initiation i{device, start, end, interval, {}};
    for (int32_t k = 0; points && k < points->Count(); ++k)
      i.points.push_back(points->Name(k));
    std::lock_guard<std::mutex> guard(lock_);
    initiations.push_back(i);
    pending_ = true;
    done_ = false;
    changed_.notify_all();
  }
  Blob *GetHistData() override {
    std::unique_lock<std::mutex> guard(lock_);
    ++collected;
    changed_.wait(guard, [&] { return done_; });
    return result_.empty() ? nullptr : CreateBlobCopy(result_.data(), static_cast<int32_t>(result_.size()));
  }
  void CancelHistDataFetch() override {
    std::lock_guard<std::mutex> guard(lock_);
    ++cancels;
  }

  void SetResult(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    result_ = std::move(bytes);
  }
  /// While held, a fetch does not end.
  void Hold(bool hold) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      held_ = hold;
    }
    changed_.notify_all();
  }
  bool WaitFetching(int32_t ms = 30000) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return fetching_; });
  }

  const std::string account, storage, host;
  /// How long each fetch takes (a slow server); set before the first fetch.
  int32_t fetchMs = 0;
  std::vector<Initiation> initiations;
  int cancels = 0;
  int collected = 0;

private:
  void Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      changed_.wait(guard, [&] { return quit_ || pending_; });
      if (quit_)
        return;
      pending_ = false;
      fetching_ = true;
      changed_.notify_all();
      changed_.wait(guard, [&] { return quit_ || !held_; });
      if (fetchMs > 0)
        changed_.wait_for(guard, std::chrono::milliseconds(fetchMs), [&] { return quit_; });
      fetching_ = false;
      done_ = true;
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<uint8_t> result_;
  bool pending_ = false, done_ = true, fetching_ = false, held_ = false, quit_ = false;
  std::thread thread_;
};

} // namespace remotert
