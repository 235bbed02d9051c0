// PellowitorUDP: the monitor's UDP input and the rules every datagram goes
// through. The socket's receive thread only queues what arrives; a handling
// thread takes the queue in batches and applies the rules in arrival order, so
// the replies, the log file and the window keep the order records came in.
#include "base/AppMsgLog.h"
#include "base/CThread.h"
#include "base/LogControlDatagram.h"
#include "base/OsEvent.h"
#include "net/UdpSocket.h"
#include "pellow/inputs/DatagramQueue.h"
#include "pellow/inputs/Pellowitor.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char *kOpenRequest = "LOGMSG_INIT_REQUEST";

/// Sends one reply; a failure becomes a kind-1 line.
void SendReply(MsgLogger &logger, const char *name, MonitorReplySink &replies, const uint8_t *data, size_t length,
               const char *host, int32_t port) {
  const char *error = "";
  if (replies.Reply(data, static_cast<int32_t>(length), host, port, &error))
    return;
  char where[300];
  std::snprintf(where, sizeof where, "(%s:%d)", host, port);
  logger.Printf(name, "Error:%s Replying to:%s ", error ? error : "", where);
}

/// Batches whose room grew beyond this many entries give it back.
constexpr size_t kKeptBatchRoom = 16384;

class PellowitorUDP : public Pellowitor, public UdpRcvr, public MonitorReplySink, public CThread {
public:
  PellowitorUDP(const char *applicationName, const char *hostName, int32_t port, size_t queueLimit)
      : applicationName_(std::string(applicationName ? applicationName : "").substr(0, 255)),
        hostName_(std::string(hostName ? hostName : "").substr(0, 255)), port_(port), queue_(queueLimit) {}
  ~PellowitorUDP() override { Stop(); }

  bool Start(MsgLogger *logger) override {
    Stop();
    logger_ = logger;
    const char *name = applicationName_.c_str();
    socket_.reset(CreateUdpSocket(port_, "127.0.0.1"));
    // The handling thread runs before the first datagram can arrive.
    if (!StartThread("PellowitorUDP", 0)) {
      logger_->Printf(name, "UDP Error:%s", "the handling thread did not start");
      socket_.reset();
      return false;
    }
    if (!socket_->SetReceiver(this)) {
      StopThread();
      // The socket keeps the reason ("Error:%d binding to port:%d" and the like).
      logger_->Printf(name, "UDP Error:%s", socket_->ErrorText());
      socket_.reset();
      return false;
    }
    const int32_t got = socket_->SetReceiveBuffer(kMonitorReceiveBuffer);
    AppLogPrintf(kAppLogI, "PellowitorUDP", "UDP receive buffer: %d bytes (%d asked)", got, kMonitorReceiveBuffer);
    logger_->Printf(name, "UDP (%s:%d) Monitor Created.", hostName_.c_str(), port_);
    started_ = true;
    return true;
  }

  void Stop() override {
    if (!started_)
      return;
    // Ends the deliveries first (a datagram still being received finishes),
    // then the handling thread, which sends its replies on the socket, and
    // only then the socket.
    socket_->SetReceiver(nullptr);
    StopThread();
    socket_.reset();
    size_t first = 0;
    queue_.Take(batch_, first); // what was left unhandled goes
    batch_.clear();
    started_ = false;
  }

  int32_t LocalPort() override { return socket_ ? socket_->LocalPort() : 0; }
  uint64_t Queued() override { return queued_.load(std::memory_order_acquire); }

  // ---- the socket's receive thread: into the queue and back to the socket ----
  // The handling thread is woken once for what the socket took in one go.
  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) override {
    if (length > 0) {
      queue_.Push(data, length, host, port);
      queued_.fetch_add(1, std::memory_order_release);
      unwoken_ = true;
    }
  }
  void OnReceiveDone() override {
    if (unwoken_)
      arrived_.Set();
    unwoken_ = false;
  }
  void OnError(const char *text) override {
    queue_.PushError(text);
    unwoken_ = false;
    arrived_.Set();
  }

  // ---- the handling thread ----
  bool threadloop() override {
    OsEvent *const events[] = {&StopEvent(), &arrived_};
    if (OsEvent::WaitMany(events, 2, false, kWaitForever) != 1)
      return false;
    size_t first = 0;
    const size_t dropped = queue_.Take(batch_, first);
    if (first >= batch_.size() && dropped == 0)
      return true;
    const char *name = applicationName_.c_str();
    logger_->BeginBatch();
    // The dropped ones were older than any taken now.
    if (dropped)
      logger_->Printf(name, "%zu records dropped: the monitor could not keep up", dropped);
    for (size_t i = first; i < batch_.size() && IsActive(); ++i) {
      const QueuedDatagram &d = batch_[i];
      if (d.error)
        logger_->Printf(name, "UDP Error:%s", reinterpret_cast<const char *>(d.bytes));
      else
        HandleMonitorDatagram(*logger_, name, d.bytes, static_cast<size_t>(d.length), d.host, d.port, *this);
    }
    logger_->EndBatch();
    if (batch_.capacity() > kKeptBatchRoom)
      std::vector<QueuedDatagram>().swap(batch_);
    return true;
  }

  bool Reply(const void *data, int32_t length, const char *host, int32_t port, const char **error) override {
    return socket_ && socket_->SendTo(data, length, host, port, error);
  }

private:
  std::string applicationName_;
  std::string hostName_;
  int32_t port_;
  MsgLogger *logger_ = nullptr;
  std::unique_ptr<UdpSocket> socket_;
  bool started_ = false;
  DatagramQueue queue_;
  OsEvent arrived_{false, false}; ///< set when datagrams were queued
  bool unwoken_ = false;          ///< queued since the last set; the receive thread's
  std::atomic<uint64_t> queued_{0}; ///< datagrams queued since the input was made
  std::vector<QueuedDatagram> batch_; ///< the handling thread's
};

} // namespace

void HandleMonitorDatagram(MsgLogger &logger, const char *applicationName, const uint8_t *data, size_t length,
                           const char *host, int32_t port, MonitorReplySink &replies) {
  LogRecord record;
  if (!LogRecord::FromBytes(data, length, record)) // short, or not a log record
    return;
  if (!host)
    host = "";
  const char *name = applicationName ? applicationName : "";
  char sourceName[256];
  if (std::strcmp(record.source, name) == 0)
    std::snprintf(sourceName, sizeof sourceName, "%s", host);
  else if (std::strstr(record.source, name))
    std::snprintf(sourceName, sizeof sourceName, "%s", record.source);
  else
    return; // another application's records

  const bool changed = logger.FiltersChanged();
  uint8_t reply[LogControlDatagram::kCategorySize];
  if (std::strcmp(record.text, kOpenRequest) == 0) {
    SendReply(logger, name, replies, reply, LogControlDatagram::BuildAnswer(reply), host, port);
    return;
  }
  if (changed) {
    SendReply(logger, name, replies, reply, LogControlDatagram::BuildKind(reply, kLogControlEnableKind, kLogAll),
              host, port);
    SendReply(logger, name, replies, reply,
              LogControlDatagram::BuildCategory(reply, kLogControlClearCategory, "ALL", kLogAll), host, port);
  }
  if (logger.Accepted(record.category, record.kind, sourceName))
    logger.Log(name, record, sourceName);
  else
    SendReply(logger, name, replies, reply,
              LogControlDatagram::BuildCategory(reply, kLogControlDisableCategoryKind, record.category,
                                                static_cast<int32_t>(record.kind)),
              host, port);
}

Pellowitor *CreatePellowitorUDP(const char *applicationName, const char *hostName, int32_t port,
                                size_t queueLimit) {
  return new PellowitorUDP(applicationName, hostName, port, queueLimit);
}
