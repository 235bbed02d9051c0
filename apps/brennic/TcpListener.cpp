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

  bool Listen(int32_t port, TcpListenerParent *parent, char **error) override {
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
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
      return Failed(error, fd, "bind failed with error %d\n");
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
      return Failed(error, fd, "Failed to set Socket option TCP_NODELAY err=%d\n");
    if (listen(fd, kListenBacklog) != 0)
      return Failed(error, fd, "listen failed with error %d\n");
    fd_ = fd;
    port_.store(SocketLocalPort(fd));
    parent_ = parent;
    listening_.store(true);
    StartThread(nullptr, 0);
    return true;
  }

  int32_t LocalPort() override { return port_.load(); }

  // The whole accept loop in one step: it ends only when the owner wakes it
  // (the end asked for, no error) or accepting fails, and always reports the
  // end.
  bool threadloop() override {
    int err = 0;
    const bool stopped = RunAcceptLoop(fd_, wake_, StopEvent(), [this](int fd, const sockaddr_in &peer) {
      RefHolder<TCPAddress> address(CreateTCPAddressFrom(reinterpret_cast<const sockaddr *>(&peer)));
      if (address.get())
        parent_->OnConnection(fd, address.get());
      else
        close(fd);
    }, &err);
    if (!stopped) {
      SetError("accept failed with error %d\n", err);
      CloseListening();
      listening_.store(false);
      parent_->OnError(ErrorText());
    }
    return Closed();
  }

private:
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
  WakePipe wake_;
};

} // namespace

TcpListener *CreateTcpListener() { return new (std::nothrow) TcpListnerImpl; }
