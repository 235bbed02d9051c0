/*
 * Implements TCP connections and listeners on Linux sockets, each with a thread that reports to a
 * receiver through callbacks. A connection starts its thread when a receiver is set, while a
 * listener starts accepting at construction and closes incoming sockets until it has a receiver.
 * Both threads are ended through a wake pipe, since they may be blocked waiting for the network.
 * The factories return null on failure and hand out the reason in a per-thread buffer.
 */
#include "net/voTcp.h"

#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "base/WinErrorText.h"
#include "net/SocketIo.h"
#include "net/TCPAddress.h"
#include "net/WakePipe.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A peer that takes no byte for this long fails the send.
constexpr int32_t kSendStallMs = 30000;

// The texts the factories hand out; one per thread.
thread_local char factoryErrorText[kNetTextSize];

// Owns the socket. Received data is delivered on the object's own thread, while Send runs on the
// caller's thread.
class voTcpWinImpl : public voTcp, public CThread, public ErrorHandler {
public:
  explicit voTcpWinImpl(int fd) : fd_(fd) {
    if (fd_ >= 0)
      fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }

  ~voTcpWinImpl() override {
    // The thread must end before the descriptor is closed, or it could poll a number the system
    // has already given to another socket.
    Stop();
    if (fd_ >= 0) {
      shutdown(fd_, SHUT_WR);
      close(fd_);
    }
  }

  bool Send(const void *data, int32_t length, const char **error) override {
    // Keeps the bytes of two concurrent sends from mixing and guards sendError_, which the next
    // failing send overwrites.
    std::lock_guard<std::mutex> guard(sendLock_);
    // The socket does not block: whatever the system does not take at once
    // is sent when it has room again, so the stream is never cut short.
    if (int err = SendWhole(fd_, data, length, kSendStallMs)) {
      std::snprintf(sendError_, kNetTextSize, "Send failed with error %d\n", err);
      if (error)
        *error = sendError_;
      return false;
    }
    return true;
  }

  void SetReceiver(voTcpReceiver *receiver) override {
    if (receiver == receiver_ && IsActive())
      return;
    // Stop also clears receiver_, so the new one can only be stored afterwards. A null receiver
    // leaves the connection without a thread.
    Stop();
    receiver_ = receiver;
    if (receiver_)
      StartThread("voTcp", 0);
  }

  void Stop() override {
    // The wake comes first because the thread may sleep in a poll without time limit. Draining
    // waits until the thread has stopped; a leftover wake would end the next thread at once.
    wake_.Wake();
    StopThread();
    wake_.Drain();
    receiver_ = nullptr;
  }

  void NotifyClosed() override {
    if (receiver_)
      receiver_->OnClose();
  }

  // One round of the receive thread: true asks for another round, false ends the thread.
  bool threadloop() override {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_.ReadEnd(), POLLIN, 0}};
    int r = poll(p, 2, -1);
    if (r < 0 && errno == EINTR)
      return true;
    // Looked at before the socket, so a stop wins over data that arrived at the same time.
    if (p[1].revents || StopEvent().IsSet())
      return false; // stopped by the owner: no callback
    if (r < 0)
      return Fail("WSARecv Error(%d):%s", errno);
    ssize_t n = recv(fd_, buffer_, sizeof buffer_, 0);
    if (n < 0) {
      // Nothing to read after all, or a signal came in between; the connection is still good, so
      // poll again.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return true;
      return Fail("WSAGetOverlappedResult Error(%d):%s", errno);
    }
    // Zero bytes mean that the peer has closed its sending side. This is an orderly end, so
    // OnClose comes without OnError.
    if (n == 0) {
      SetError(" bytes == 0 Error(%d):%s", 0, "");
      receiver_->OnClose();
      return false;
    }
    receiver_->OnData(buffer_, static_cast<int32_t>(n));
    return true;
  }

private:
  // Reports the error before the close, so OnClose is the last callback. The false result is
  // passed on by threadloop to end the thread.
  bool Fail(const char *format, int err) {
    WinErrorText text(err);
    SetError(format, err, text.Text() ? text.Text() : "");
    receiver_->OnError(ErrorText());
    receiver_->OnClose();
    return false;
  }

  int fd_;
  voTcpReceiver *receiver_ = nullptr; // changed only while no receive thread runs
  WakePipe wake_;
  std::mutex sendLock_;
  char sendError_[kNetTextSize] = {};
  uint8_t buffer_[kReceiveSize] = {};
};

class voTcpListnerImpl : public voTcpListener, public ErrorHandler, public CThread {
public:
  // The members have their initial values before this body runs, so the thread finds receiver_ and
  // wake_ ready.
  explicit voTcpListnerImpl(int fd) : fd_(fd) { StartThread("voTcpListener", 0); }

  ~voTcpListnerImpl() override {
    wake_.Wake();
    StopThread();
    if (fd_ >= 0)
      close(fd_);
  }

  bool SetParam(voTcpListenerReceiver *receiver, void *) override {
    // Atomic because the accept thread is already running and reads the pointer for each
    // connection.
    receiver_.store(receiver, std::memory_order_release);
    return true;
  }

  int32_t LocalPort() override { return SocketLocalPort(fd_); }

  // The whole accept loop in one step: it ends only when the owner wakes it
  // or accepting fails, and always reports the end.
  bool threadloop() override {
    int err = 0;
    const bool stopped = RunAcceptLoop(fd_, wake_, StopEvent(), [this](int fd, const sockaddr_in &peer) {
      voTcpListenerReceiver *receiver = receiver_.load(std::memory_order_acquire);
      if (!receiver) {
        close(fd); // nobody to take it yet
        return;
      }
      RefHolder<TCPAddress> address(CreateTCPAddressFrom(reinterpret_cast<const sockaddr *>(&peer)));
      // The descriptor now belongs to the receiver; nothing here closes it. The address holder is
      // released after the call, so the text should not be kept.
      receiver->OnAccept(fd, 0, address->GetAddressText());
    }, &err);
    if (!stopped) {
      SetError("accept failed with error %d\n", err);
      open_ = false;
      if (voTcpListenerReceiver *receiver = receiver_.load(std::memory_order_acquire))
        receiver->OnError(ErrorText());
    }
    return Closed();
  }

private:
  bool Closed() {
    if (voTcpListenerReceiver *receiver = receiver_.load(std::memory_order_acquire))
      receiver->OnClose();
    return false;
  }

  int fd_;
  bool open_ = true;
  std::atomic<voTcpListenerReceiver *> receiver_{nullptr};
  WakePipe wake_;
};

// Copies the reason, with null becoming an empty text. The result stays valid until the next
// factory failure on the same thread.
const char *FactoryError(const char *text) {
  SafeStrCopy(factoryErrorText, text ? text : "", kNetTextSize);
  return factoryErrorText;
}

} // namespace

// Connects in three steps, any of which can fail: socket library, address, connection. The connect
// step gets connectLimitMs as its limit.
voTcp *CreatevoTcp(const char *host, int32_t port, const char **error, int32_t connectLimitMs) {
  char *why = nullptr;
  if (!StartSocketLibrary(&why)) {
    if (error)
      *error = FactoryError(why);
    return nullptr;
  }
  RefHolder<TCPAddress> address(CreateTCPAddress(host, port, true));
  if (!address->IsValid(&why)) {
    if (error)
      *error = FactoryError(why);
    return nullptr;
  }
  int fd = ConnectWithTimeOut(address.get(), connectLimitMs, &why);
  if (fd == kNoSocket) {
    if (error)
      *error = FactoryError(why);
    return nullptr;
  }
  voTcp *tcp = CreatevoTcpOnSocket(fd);
  // Without an object nobody owns the connected socket, so it is closed here. In this case *error
  // is not set.
  if (!tcp)
    close(fd);
  return tcp;
}

voTcp *CreatevoTcpOnSocket(int socketHandle) { return new (std::nothrow) voTcpWinImpl(socketHandle); }

voTcpListener *CreatevoTcpListner(int32_t port, const char **error) {
  char *why = nullptr;
  int fd = -1;
  if (StartSocketLibrary(&why))
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd >= 0) {
    int one = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // A listener started again soon after the last one must not wait for
    // the old connections' TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A failure in any of these steps closes the socket and sets fd to -1, so all failures meet in
    // the one error exit below.
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 || listen(fd, 5) != 0) {
      close(fd);
      fd = -1;
    }
  }
  voTcpListener *listener = fd >= 0 ? new (std::nothrow) voTcpListnerImpl(fd) : nullptr;
  if (!listener) {
    // Still open only when the allocation failed; a failed bind or listen has closed it already.
    if (fd >= 0)
      close(fd);
    if (error)
      *error = FactoryError("CreatevoTcpListner init error");
  }
  return listener;
}
