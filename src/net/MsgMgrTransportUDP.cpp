/*
 * Sends log records as datagrams to one monitor and passes the monitor's control datagrams to the
 * parent. The host is resolved once, in the constructor, and Open gives up at once if that failed.
 * Open sends a request and waits on an event flag that OnReceive sets from the socket's thread;
 * only after that does socket_ hold a socket, and Send refuses to work without one. The parent
 * pointer is atomic because OnReceive reads it on that other thread.
 */
#include "net/MsgMgrTransportUDP.h"

#include "base/EventFlag.h"
#include "base/LogControlDatagram.h"
#include "base/LogRecord.h"
#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "net/HostAddress.h"
#include "net/UdpSocket.h"

#include <atomic>
#include <cstring>
#include <string>

namespace {


class MsgMgrTransportUDP : public UdpRcvr, public MsgMgrTransport {
public:
  MsgMgrTransportUDP(const char *applicationName, const char *host, int32_t port, int32_t answerWaitMs)
      : monitorPort_(port), answerWaitMs_(answerWaitMs), answer_(CreateEventFlag(false, false)) {
    SafeStrCopy(applicationName_, applicationName, kNetTextSize);
    SafeStrCopy(monitorHost_, host, kNetTextSize);
    uint32_t address = 0;
    resolved_ = ResolveIPv4(monitorHost_, address);
    monitorText_ = IPv4Text(address);
    monitorLocal_ = resolved_ && IsLoopbackIPv4(address);
  }
  // The socket has this object as its receiver, so it is let go before the members that OnReceive
  // reads.
  ~MsgMgrTransportUDP() override { socket_.reset(); }

  void SetParent(MsgMgrTransportParent *parent) override { parent_.store(parent, std::memory_order_release); }
  bool Open() override;
  void Close() override { socket_.reset(); }
  bool Send(LogRecord *record) override;

  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) override;

private:
  bool SendBytes(UdpSocket *socket, LogRecord &record) {
    uint8_t bytes[LogRecord::kSize];
    record.ToBytes(bytes);
    return socket->SendTo(bytes, sizeof bytes, monitorText_.c_str(), monitorPort_, nullptr);
  }

  char applicationName_[kNetTextSize] = {};
  char monitorHost_[kNetTextSize] = {};
  const int32_t monitorPort_;
  const int32_t answerWaitMs_;
  std::string monitorText_; // the resolved address as dotted text
  bool resolved_ = false;
  bool monitorLocal_ = false;
  RefHolder<EventFlag> answer_;
  std::atomic<MsgMgrTransportParent *> parent_{nullptr};
  int32_t sent_ = 0;
  RefHolder<UdpSocket> socket_; // while open; last, so it goes first
};

bool MsgMgrTransportUDP::Open() {
  if (!resolved_)
    return false;
  RefHolder<UdpSocket> socket(CreateUdpSocket(0, monitorLocal_ ? "127.0.0.1" : nullptr));
  // OnReceive sets the flag for later filter commands too, so a signal left from an earlier
  // session would make a reopen succeed without an answer.
  answer_->Reset();
  if (!socket->SetReceiver(this))
    return false;
  LogRecord request(kLogMsg, applicationName_, "", "LOGMSG_INIT_REQUEST");
  // The receiver is in place before the request goes out, or a quick answer could be missed. The
  // local socket is passed because socket_ stays empty until the answer has come.
  if (!SendBytes(socket.get(), request) || WaitEventFlag(answer_.get(), answerWaitMs_) != 0)
    return false;
  socket_ = socket;
  return true;
}

bool MsgMgrTransportUDP::Send(LogRecord *record) {
  if (!socket_ || !record)
    return false;
  // Overwrites the source in the caller's own record.
  SafeStrCopy(record->source, applicationName_, LogRecord::kSourceSize);
  if (!SendBytes(socket_.get(), *record))
    return false;
  ++sent_;
  return true;
}

void MsgMgrTransportUDP::OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) {
  if (length < static_cast<int32_t>(LogControlDatagram::kCodeSize))
    return;
  // Filter commands and the answer count only from the monitor itself.
  if (port != monitorPort_ || !host || monitorText_ != host)
    return;
  // The command is applied before the flag is set, so its filters are in force when Open wakes.
  LogControlDatagram::Parse(data, static_cast<size_t>(length)).Apply(parent_.load(std::memory_order_acquire));
  answer_->Set();
}

} // namespace

MsgMgrTransport *CreateMsgMgrTransportUDP(const char *applicationName, const char *host, int32_t port,
                                          int32_t answerWaitMs) {
  return new MsgMgrTransportUDP(applicationName, host, port, answerWaitMs);
}
