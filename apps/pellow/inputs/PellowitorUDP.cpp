// PellowitorUDP: the monitor's UDP input and the rules every datagram goes
// through.
#include "base/LogControlDatagram.h"
#include "net/UdpSocket.h"
#include "pellow/inputs/Pellowitor.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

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

class PellowitorUDP : public Pellowitor, public UdpRcvr, public MonitorReplySink {
public:
  PellowitorUDP(const char *applicationName, const char *hostName, int32_t port)
      : applicationName_(std::string(applicationName ? applicationName : "").substr(0, 255)),
        hostName_(std::string(hostName ? hostName : "").substr(0, 255)), port_(port) {}
  ~PellowitorUDP() override { Stop(); }

  bool Start(MsgLogger *logger) override {
    Stop();
    logger_ = logger;
    socket_.reset(CreateUdpSocket(port_, "127.0.0.1"));
    if (!socket_->SetReceiver(this)) {
      // The socket keeps the reason ("Error:%d binding to port:%d" and the like).
      logger_->Printf(applicationName_.c_str(), "UDP Error:%s", socket_->ErrorText());
      socket_.reset();
      return false;
    }
    logger_->Printf(applicationName_.c_str(), "UDP (%s:%d) Monitor Created.", hostName_.c_str(), port_);
    started_ = true;
    return true;
  }

  void Stop() override {
    if (!started_)
      return;
    // Ends the deliveries first (a datagram still being handled finishes),
    // so that no reply reads the socket while it goes.
    socket_->SetReceiver(nullptr);
    socket_.reset();
    started_ = false;
  }

  int32_t LocalPort() override { return socket_ ? socket_->LocalPort() : 0; }

  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) override {
    if (logger_ && length > 0)
      HandleMonitorDatagram(*logger_, applicationName_.c_str(), data, static_cast<size_t>(length), host, port,
                            *this);
  }
  void OnError(const char *text) override {
    if (logger_)
      logger_->Printf(applicationName_.c_str(), "UDP Error:%s", text);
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

Pellowitor *CreatePellowitorUDP(const char *applicationName, const char *hostName, int32_t port) {
  return new PellowitorUDP(applicationName, hostName, port);
}
