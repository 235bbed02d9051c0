#include "net/TcpSocket.h"

#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/OsEvent.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "base/TextHelpers.h"
#include "base/WinErrorText.h"
#include "net/SocketIo.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kTextSize = 256;
constexpr int32_t kIdleCloseMs = 600000;
constexpr int32_t kReconnectMs = 2500;
// A peer that takes nothing for this long fails the send.
constexpr int32_t kSendStallMs = 30000;

// The waiting receiver behind Transact.
class WaitReceiver : public TcpReceiver {
public:
  bool ReadyToReceive(OsEvent *stop) override {
    OsEvent *list[2] = {stop, &armed_};
    if (OsEvent::WaitMany(list, 2, false, kWaitForever) == 0) {
      closed_ = true;
      return false;
    }
    return true;
  }
  void OnComplete() override {
    armed_.Reset();
    done_.Set();
  }
  void OnError(int32_t code, const char *text) override {
    code_ = code;
    SafeStrCopy(text_, text, kTextSize);
  }
  void OnClosed() override {
    closed_ = true;
    armed_.Reset();
    done_.Set();
  }

  OsEvent done_{false, false};
  OsEvent armed_{true, false};
  std::atomic<int32_t> code_{0};
  std::atomic<bool> closed_{false};
  char text_[kTextSize] = {};
};

class TcpSocketImpl : public TcpSocket, public CThread, public ErrorHandler {
public:
  TcpSocketImpl(int fd, const TCPAddress *address) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
      wake_[0] = wake_[1] = -1;
    if (address) {
      address_.reset(CreateTCPAddressFrom(address->GetSockAddr()));
      fd = ConnectWithTimeOut(address_.get(), kReconnectMs, nullptr);
    }
    Adopt(fd);
  }

  ~TcpSocketImpl() override {
    StopReceive();
    CloseSocket();
    for (int w : wake_)
      if (w >= 0)
        close(w);
  }

  bool Send(const void *data, int32_t length, char **error) override {
    SmpLockGuard guard(lock_.get());
    if (address_ && fd_.load() < 0) {
      char *connectError = nullptr;
      int fd = ConnectWithTimeOut(address_.get(), kReconnectMs, &connectError);
      if (fd < 0) {
        SafeStrCopy(sendError_, connectError, kTextSize);
        if (error)
          *error = sendError_;
        return false;
      }
      Adopt(fd);
    }
    if (int err = SendWhole(fd_.load(), data, length, kSendStallMs)) {
      std::snprintf(sendError_, kTextSize, "Send failed with error %d\n", err);
      if (error)
        *error = sendError_;
      return false;
    }
    return true;
  }

  void SetReceiver(RecieveBuffer *parser, TcpReceiver *receiver) override {
    {
      // The receive thread may be running for this receiver: it uses the
      // parser only under this lock.
      std::lock_guard<std::recursive_mutex> guard(parserLock_);
      parser_ = parser;
      if (parser_)
        parser_->Clear();
    }
    if (receiver == receiver_ && IsActive())
      return;
    StopReceive();
    receiver_ = receiver;
    if (receiver_)
      StartThread("TcpSocket", 0);
  }

  void StopReceive() override {
    if (wake_[1] >= 0) {
      uint8_t b = 1;
      (void)!write(wake_[1], &b, 1);
    }
    StopThread();
    uint8_t drain[64];
    while (wake_[0] >= 0 && read(wake_[0], drain, sizeof drain) > 0) {
    }
    receiver_ = nullptr;
  }

  int32_t Transact(RecieveBuffer *parser, int32_t ms, char **text) override {
    SetReceiver(parser, &waiter_);
    waiter_.closed_ = false;
    waiter_.text_[0] = 0;
    waiter_.code_ = 0;
    waiter_.done_.Reset();
    waiter_.armed_.Set();
    int32_t code;
    if (!waiter_.done_.Wait(ms)) {
      waiter_.armed_.Reset();
      StopReceive();
      code = kTcpTimeOut;
      SafeStrCopy(transText_, "Time-out", kTextSize);
    } else {
      code = waiter_.code_;
      if (waiter_.closed_)
        StopReceive();
      if (code != kTcpComplete)
        SafeStrCopy(transText_, waiter_.text_, kTextSize);
      else if (parser->IsComplete())
        transText_[0] = 0;
      else {
        code = kTcpClosed;
        SafeStrCopy(transText_, "Connection Closed", kTextSize);
      }
    }
    if (text)
      *text = transText_;
    return code;
  }

  bool threadloop() override {
    if (!receiver_->ReadyToReceive(&StopEvent()))
      return false;
    int fd = fd_.load();
    if (fd < 0)
      return Fail(kTcpError, "WSARecv Error(%d):%s", EBADF);
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int r = poll(p, wake_[0] >= 0 ? 2 : 1, address_ ? kIdleCloseMs : -1);
    if (r < 0 && errno == EINTR)
      return true;
    if (r < 0)
      return Fail(kTcpError, "WSARecv Error(%d):%s", errno);
    if ((wake_[0] >= 0 && p[1].revents) || StopEvent().IsSet()) {
      SetError("waitresult == WAIT_OBJECT_0");
      receiver_->OnError(kTcpReset, ErrorText());
      receiver_->OnClosed();
      return false;
    }
    if (r == 0) {
      // Idle too long: drop the connection; the next Send connects anew.
      SmpLockGuard guard(lock_.get());
      CloseSocket();
      return true;
    }
    std::lock_guard<std::recursive_mutex> guard(parserLock_);
    int32_t room = parser_->Remaining();
    if (room <= 0)
      return AddReceived(0);
    ssize_t n = recv(fd, parser_->WritePointer(), static_cast<size_t>(room), 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return true;
      return Fail(errno == ECONNRESET ? kTcpReset : kTcpError, "WSAGetOverlappedResult Error(%d):%s", errno);
    }
    if (n == 0) {
      SetError(" bytes == 0 Error(%d):%s", 0, "");
      receiver_->OnClosed();
      return false;
    }
    return AddReceived(static_cast<int32_t>(n));
  }

private:
  // Hands n received bytes to the parser (under the parser lock). True when
  // it took them and receiving goes on; false when they broke its format,
  // which ends the receive thread.
  bool AddReceived(int32_t n) {
    if (!parser_->Add(n)) {
      SetError("Receive Data error(%s)", parser_->ErrorText());
      receiver_->OnError(kTcpError, ErrorText());
      receiver_->OnClosed();
      return false;
    }
    if (parser_->IsComplete())
      receiver_->OnComplete();
    return true;
  }

  bool Fail(int32_t code, const char *format, int err) {
    WinErrorText text(err);
    SetError(format, err, text.Text() ? text.Text() : "");
    receiver_->OnError(code, ErrorText());
    receiver_->OnClosed();
    return false;
  }

  void Adopt(int fd) {
    if (fd >= 0)
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fd_ = fd;
  }

  void CloseSocket() {
    int fd = fd_.exchange(-1);
    if (fd >= 0) {
      shutdown(fd, SHUT_WR);
      close(fd);
    }
  }

  std::atomic<int> fd_{-1};
  std::recursive_mutex parserLock_; // held by SetReceiver and by each receive step
  RecieveBuffer *parser_ = nullptr;
  TcpReceiver *receiver_ = nullptr;
  int wake_[2] = {-1, -1};
  char sendError_[kTextSize] = {};
  char transText_[kTextSize] = {};
  WaitReceiver waiter_;
  RefHolder<SmpLock> lock_{CreateSmpLock()};
  RefHolder<TCPAddress> address_;
};

} // namespace

TcpSocket *CreateTcpSocket(int socketHandle) { return new TcpSocketImpl(socketHandle, nullptr); }

TcpSocket *CreateTcpSocketTo(const TCPAddress *address) { return new TcpSocketImpl(kNoSocket, address); }
