#include "brennic/TcpListener.h"

#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "net/SocketIo.h"
#include "net/TCPAddress.h"
#include "net/WakePipe.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kListenBacklog = 5;

class TcpListnerImpl final : public TcpListener, public CThread, public ErrorHandler {
public:
  ~TcpListnerImpl() override {
    // Closing the socket would not wake a blocked accept: the wake-up pipe
    // does, and the loop takes it as the end it was asked for.
    wake_.Wake();
    StopThread();
    CloseListening();
  }

  bool Listen(int32_t port, bool loopbackOnly, TcpListenerParent *parent, char **error) override {
    if (listening_.load())
      return true;
    char *why = nullptr;
    if (!StartSocketLibrary(&why))
      return Failed(error, -1, "WSAStartup failed with error %d\n");
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0)
      return Failed(error, fd, "socket failed with error %d\n");
    int one = 1;
    // A server started again soon after Stop must not wait for the old
    // connections' TIME_WAIT; a port another socket listens on still fails.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
      return Failed(error, fd, "bind failed with error %d\n");
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
      return Failed(error, fd, "Failed to set Socket option TCP_NODELAY err=%d\n");
    if (listen(fd, kListenBacklog) != 0)
      return Failed(error, fd, "listen failed with error %d\n");
    fd_ = fd;
    port_.store(SocketLocalPort(fd));
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &size) != 0 ||
        !inet_ntop(AF_INET, &bound.sin_addr, address_, sizeof address_))
      address_[0] = 0;
    parent_ = parent;
    listening_.store(true);
    StartThread(nullptr, 0);
    return true;
  }

  int32_t LocalPort() override { return port_.load(); }
  const char *LocalAddress() override { return address_; }

  // The whole accept loop in one step: it ends only when the owner wakes it
  // (the end asked for, no error) or accepting fails other than for want of
  // descriptors or memory, and always reports the end. A shortage is
  // reported once, waited out and accepting goes on.
  bool threadloop() override {
    int err = 0;
    bool stopped = false;
    bool shortage = false;
    for (;;) {
      stopped = RunAcceptLoop(fd_, wake_, StopEvent(), [&](int fd, const sockaddr_in &peer) {
        shortage = false;
        RefHolder<TCPAddress> address(CreateTCPAddressFrom(reinterpret_cast<const sockaddr *>(&peer)));
        if (address.get())
          parent_->OnConnection(fd, address.get());
        else
          close(fd);
      }, &err);
      if (stopped || !IsShortage(err))
        break;
      if (!shortage) {
        shortage = true;
        SetError("accept failed with error %d\n", err);
        parent_->OnAcceptPaused(ErrorText());
      }
      // The connection waiting in the backlog keeps the socket readable:
      // wait before the next try, yet end at once when asked to.
      if (StopEvent().Wait(kShortageWaitMs)) {
        stopped = true;
        break;
      }
    }
    if (!stopped) {
      SetError("accept failed with error %d\n", err);
      CloseListening();
      listening_.store(false);
      parent_->OnError(ErrorText());
    }
    return Closed();
  }

private:
  // Failures that end when descriptors or memory are given back.
  static bool IsShortage(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

  bool Failed(char **error, int fd, const char *format) {
    SetError(format, errno);
    if (fd >= 0)
      close(fd);
    if (error)
      *error = const_cast<char *>(ErrorText());
    return false;
  }

  bool Closed() {
    parent_->OnClosed();
    return false;
  }

  void CloseListening() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }

  // Set by Listen before the accept thread starts; afterwards the thread
  // alone closes it on a failure, and the destructor after the thread ended.
  int fd_ = -1;
  TcpListenerParent *parent_ = nullptr;
  std::atomic<bool> listening_{false};
  std::atomic<int32_t> port_{0};
  char address_[INET_ADDRSTRLEN] = {}; // set by Listen before the thread starts
  WakePipe wake_;
};

} // namespace

TcpListener *CreateTcpListener() { return new (std::nothrow) TcpListnerImpl; }
