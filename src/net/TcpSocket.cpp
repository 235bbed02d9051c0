#include "net/TcpSocket.h"

#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/OsEvent.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "base/TextHelpers.h"
#include "base/WinErrorText.h"
#include "net/SocketIo.h"
#include "net/WakePipe.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int32_t kIdleCloseMs = 600000;
constexpr int32_t kReconnectMs = 2500;
// A peer that takes nothing for this long fails the send.
constexpr int32_t kSendStallMs = 30000;

class TcpSocketImpl : public TcpSocket, public CThread, public ErrorHandler {
public:
  TcpSocketImpl(int fd, const TCPAddress *address) {
    if (address) {
      address_.reset(CreateTCPAddressFrom(address->GetSockAddr()));
      fd = ConnectWithTimeOut(address_.get(), kReconnectMs, nullptr);
    }
    Adopt(fd);
  }

  ~TcpSocketImpl() override {
    StopReceive();
    CloseSocket();
  }

  bool Send(const void *data, int32_t length, char **error) override {
    SmpLockGuard guard(lock_.get());
    if (address_ && fd_.load() < 0) {
      char *connectError = nullptr;
      int fd = ConnectWithTimeOut(address_.get(), kReconnectMs, &connectError);
      if (fd < 0) {
        SafeStrCopy(sendError_, connectError, kNetTextSize);
        if (error)
          *error = sendError_;
        return false;
      }
      Adopt(fd);
    }
    if (int err = SendWhole(fd_.load(), data, length, kSendStallMs)) {
      std::snprintf(sendError_, kNetTextSize, "Send failed with error %d\n", err);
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
    if (receiver_) {
      wake_.Drain();
      StartThread("TcpSocket", 0);
    }
  }

  void StopReceive() override {
    stops_.fetch_add(1);
    wake_.Wake();
    // The wake-up stays until the next receive thread starts, so that a
    // caller reading on its own thread cannot miss it.
    StopThread();
    receiver_ = nullptr;
  }

  void Shutdown() override {
    // The descriptor stays open, so no other socket can take its number
    // while the receive thread still polls it.
    const int fd = fd_.load();
    if (fd >= 0)
      shutdown(fd, SHUT_RDWR);
  }

  int32_t Transact(RecieveBuffer *parser, int32_t ms, char **text) override {
    // The caller reads its own reply on its own thread: a registered
    // receiver gives way, and no receive thread runs while the caller waits.
    if (receiver_ || IsActive())
      StopReceive();
    {
      std::lock_guard<std::recursive_mutex> guard(parserLock_);
      parser_ = parser;
    }
    parser->Clear();
    const int32_t code = ReadMessage(parser, ms);
    if (code == kTcpComplete)
      transText_[0] = 0;
    else if (code == kTcpTimeOut)
      SafeStrCopy(transText_, "Time-out", kNetTextSize);
    else if (code == kTcpClosed)
      SafeStrCopy(transText_, "Connection Closed", kNetTextSize);
    else
      SafeStrCopy(transText_, ErrorText(), kNetTextSize);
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
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_.ReadEnd(), POLLIN, 0}};
    int r = poll(p, wake_.ReadEnd() >= 0 ? 2 : 1, address_ ? kIdleCloseMs : -1);
    if (r < 0 && errno == EINTR)
      return true;
    if (r < 0)
      return Fail(kTcpError, "WSARecv Error(%d):%s", errno);
    if ((wake_.ReadEnd() >= 0 && p[1].revents) || StopEvent().IsSet()) {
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
  // Receives on the calling thread until the parser holds one whole message,
  // ms pass (below 0: no limit), or the connection fails; the texts are those
  // the receive thread reports.
  int32_t ReadMessage(RecieveBuffer *parser, int32_t ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    const uint32_t stops = stops_.load();
    bool ready = false; // more bytes are likely there: try before waiting
    for (;;) {
      const int fd = fd_.load();
      if (fd < 0)
        return ReadFailure(kTcpError, "WSARecv Error(%d):%s", EBADF);
      if (ready) {
        const int32_t room = parser->Remaining();
        if (room <= 0) {
          SetError("Receive Data error(%s)", parser->ErrorText());
          return kTcpError;
        }
        const ssize_t n = recv(fd, parser->WritePointer(), static_cast<size_t>(room), 0);
        if (n == 0) {
          SetError(" bytes == 0 Error(%d):%s", 0, "");
          return kTcpClosed;
        }
        if (n > 0) {
          if (!parser->Add(static_cast<int32_t>(n))) {
            SetError("Receive Data error(%s)", parser->ErrorText());
            return kTcpError;
          }
          if (parser->IsComplete())
            return kTcpComplete;
          continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
          return ReadFailure(errno == ECONNRESET ? kTcpReset : kTcpError, "WSAGetOverlappedResult Error(%d):%s",
                             errno);
      }
      int wait = -1;
      if (ms >= 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
          return kTcpTimeOut;
        wait = static_cast<int>(left);
      }
      pollfd p[2] = {{fd, POLLIN, 0}, {wake_.ReadEnd(), POLLIN, 0}};
      const int r = poll(p, wake_.ReadEnd() >= 0 ? 2 : 1, wait);
      if (r < 0 && errno != EINTR)
        return ReadFailure(kTcpError, "WSARecv Error(%d):%s", errno);
      if (stops_.load() != stops) {
        SetError("waitresult == WAIT_OBJECT_0");
        return kTcpReset;
      }
      if (r > 0 && wake_.ReadEnd() >= 0 && p[1].revents)
        wake_.Drain(); // left over from an earlier stop
      ready = r > 0 && p[0].revents;
    }
  }

  int32_t ReadFailure(int32_t code, const char *format, int err) {
    WinErrorText text(err);
    SetError(format, err, text.Text() ? text.Text() : "");
    return code;
  }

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
  WakePipe wake_;
  // Counts stops, so that a caller reading on its own thread sees one.
  std::atomic<uint32_t> stops_{0};
  char sendError_[kNetTextSize] = {};
  char transText_[kNetTextSize] = {};
  RefHolder<SmpLock> lock_{CreateSmpLock()};
  RefHolder<TCPAddress> address_;
};

} // namespace

TcpSocket *CreateTcpSocket(int socketHandle) { return new TcpSocketImpl(socketHandle, nullptr); }

TcpSocket *CreateTcpSocketTo(const TCPAddress *address) { return new TcpSocketImpl(kNoSocket, address); }
