/*
 * Implements a datagram socket that opens lazily and receives on its own thread. SendTo and
 * SetReceiver go through Open, which binds the socket, creates an eventfd for waking the thread
 * and starts it; open_ is published last. The thread repeats threadloop, which polls both
 * descriptors and lets Receive pass a burst to the receiver under receiverLock_. Destruction
 * clears the receiver, wakes the thread and waits for it before closing the descriptors.
 */
#include "net/UdpSocket.h"

#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/OsEvent.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "net/HostAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <mutex>

namespace {

constexpr int32_t kClosedWaitMs = 10000;
constexpr int kErrorPauseMs = 10;

class UdpSocketImpl : public UdpSocket, public CThread, public ErrorHandler {
public:
  UdpSocketImpl(int32_t localPort, const char *localAddress)
      : port_(localPort), receiverLock_(CreateSmpLock()) {
    // A malformed address is only remembered here; Open reports it as a failed bind with
    // EADDRNOTAVAIL. inet_pton already yields network byte order, so the value is stored
    // unconverted.
    if (localAddress && *localAddress) {
      in_addr parsed{};
      if (inet_pton(AF_INET, localAddress, &parsed) == 1)
        bindAddress_ = parsed.s_addr;
      else
        badBindAddress_ = true;
    }
  }
  ~UdpSocketImpl() override;
  UdpSocketImpl(const UdpSocketImpl &) = delete;
  UdpSocketImpl &operator=(const UdpSocketImpl &) = delete;

  bool SendTo(const void *data, int32_t length, const char *host, int32_t port, const char **error) override;
  bool SetReceiver(UdpRcvr *receiver) override;
  bool IsOpen() override { return open_.load(std::memory_order_acquire); }
  int32_t LocalPort() override { return IsOpen() ? boundPort_.load(std::memory_order_relaxed) : 0; }
  const char *ErrorText() override { return ErrorHandler::ErrorText(); }
  int32_t SetReceiveBuffer(int32_t bytes) override;

  bool threadloop() override;

private:
  bool Open();
  // The error text is shared by the sending threads and the receive thread.
  void Fail(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    std::lock_guard<std::mutex> guard(errorLock_);
    va_list args;
    va_start(args, format);
    SetErrorV(format, args);
    va_end(args);
  }
  bool Failed(const char **error) {
    if (error)
      *error = ErrorHandler::ErrorText();
    return false;
  }
  void Receive();

  const int32_t port_;
  uint32_t bindAddress_ = htonl(INADDR_ANY);
  bool badBindAddress_ = false;
  int fd_ = -1;
  int wake_ = -1; // written once to end the receive thread's wait
  std::atomic<bool> open_{false};
  std::atomic<int32_t> boundPort_{0};
  std::mutex openLock_;
  std::mutex errorLock_;

  UdpRcvr *receiver_ = nullptr; // under receiverLock_
  RefHolder<SmpLock> receiverLock_;
  OsEvent closedEvent_{false, false};
  std::atomic<bool> closing_{false};

  // The receive thread's: a burst is taken up to kBurst datagrams a call.
  static constexpr unsigned kBurst = 32;
  // 32 buffers of 2048 bytes make 64 KiB, kept in the object rather than on the receive thread's
  // stack.
  uint8_t buffers_[kBurst][kReceiveSize];
  sockaddr_in from_[kBurst];
  iovec parts_[kBurst];
  mmsghdr messages_[kBurst];
};

UdpSocketImpl::~UdpSocketImpl() {
  {
    // Callbacks run with this lock held, so taking it waits for a running one; after that the
    // thread finds no receiver.
    SmpLockGuard guard(receiverLock_.get());
    receiver_ = nullptr;
  }
  if (open_.load(std::memory_order_acquire)) {
    // Stored before the wake-up write, so that the thread sees it when poll returns.
    closing_.store(true, std::memory_order_release);
    uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    closedEvent_.Wait(kClosedWaitMs);
  }
  { SmpLockGuard guard(receiverLock_.get()); }
  // Comes before the closes: a descriptor number closed while the thread still polls it could be
  // reused for something else.
  StopThread();
  if (fd_ >= 0)
    ::close(fd_);
  if (wake_ >= 0)
    ::close(wake_);
}

bool UdpSocketImpl::Open() {
  if (open_.load(std::memory_order_acquire))
    return true; // sends on an open socket take no lock
  std::lock_guard<std::mutex> guard(openLock_);
  // Checked again under the lock, since another thread may have finished opening while this one
  // waited.
  if (open_.load(std::memory_order_acquire))
    return true;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Fail("create socket failed with error %d", errno);
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port_));
  local.sin_addr.s_addr = bindAddress_;
  if (badBindAddress_ || port_ < 0 || port_ > 65535 ||
      ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
    // errno is saved before close can overwrite it; an invalid address or port never reached bind
    // and gets a fixed code.
    int code = badBindAddress_ || port_ < 0 || port_ > 65535 ? EADDRNOTAVAIL : errno;
    ::close(fd);
    Fail("Error:%d binding to port:%d", code, port_);
    return false;
  }
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
  sockaddr_in bound{};
  socklen_t boundLength = sizeof bound;
  // Asks for the port actually bound, which matters for port 0, where the system picks one.
  if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundLength) == 0)
    boundPort_.store(ntohs(bound.sin_port), std::memory_order_relaxed);
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    int code = errno;
    ::close(fd);
    Fail("create socket failed with error %d", code);
    return false;
  }
  // Both descriptors must be in place before the thread starts, because threadloop reads them at
  // once.
  fd_ = fd;
  wake_ = wake;
  closing_.store(false, std::memory_order_release);
  if (!StartThread("UdpSocket", 0)) {
    ::close(fd_);
    ::close(wake_);
    fd_ = wake_ = -1;
    Fail("Error:%d starting the receive thread", EAGAIN);
    return false;
  }
  // The release store pairs with the acquire load at the top of Open, so a sender that skips the
  // lock still sees fd_.
  open_.store(true, std::memory_order_release);
  return true;
}

bool UdpSocketImpl::SendTo(const void *data, int32_t length, const char *host, int32_t port, const char **error) {
  if (!Open())
    return Failed(error);
  uint32_t address = 0;
  if (length < 0 || (!data && length > 0) || port < 0 || port > 65535) {
    Fail("sendto() error:%d", EINVAL);
    return Failed(error);
  }
  // A name that does not resolve would be address 0.0.0.0, which the system
  // takes as this host: refuse it as the send to it would fail elsewhere.
  if (!ResolveIPv4(host, address)) {
    Fail("sendto() error:%d", EADDRNOTAVAIL);
    return Failed(error);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = address;
  ssize_t sent;
  do
    sent = ::sendto(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to),
                    sizeof to);
  while (sent < 0 && errno == EINTR);
  // A zero-length datagram passes, as 0 is not less than 0. A short count has no errno of its own
  // and is reported as EMSGSIZE.
  if (sent < length) {
    Fail("sendto() error:%d", sent < 0 ? errno : EMSGSIZE);
    return Failed(error);
  }
  return true;
}

bool UdpSocketImpl::SetReceiver(UdpRcvr *receiver) {
  if (!Open())
    return false;
  // Waits for a running burst, so once this returns to another thread the previous receiver gets
  // no more calls.
  SmpLockGuard guard(receiverLock_.get());
  receiver_ = receiver;
  return true;
}

int32_t UdpSocketImpl::SetReceiveBuffer(int32_t bytes) {
  if (!IsOpen() || bytes <= 0)
    return 0;
  int wanted = bytes;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
  // If the system reports 200000, the result is 100000. A refused request is not an error here;
  // the size in force is returned.
  int got = 0;
  socklen_t length = sizeof got;
  if (::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &got, &length) != 0)
    return 0;
  // Linux keeps (and reports) twice the size asked, the half beyond it for
  // its own bookkeeping: the half is what compares with the request.
  return got / 2;
}

bool UdpSocketImpl::threadloop() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  // No timeout is needed: a datagram or the eventfd ends the wait. The eventfd is never read, so
  // once written it stays readable and cuts short the error pauses too.
  int ready = ::poll(fds, 2, -1);
  // Tested before the poll result, so closing wins over errors and waiting datagrams.
  if (closing_.load(std::memory_order_acquire)) {
    closedEvent_.Set();
    return false;
  }
  if (ready < 0) {
    if (errno != EINTR) {
      Fail("Recv Error:%d", errno);
      ::poll(&fds[1], 1, kErrorPauseMs);
    }
    return true;
  }
  // POLLERR counts as well, because the receive call fetches and clears the pending socket error;
  // otherwise poll would return at once again and again.
  if (fds[0].revents & (POLLIN | POLLERR))
    Receive();
  return true;
}

void UdpSocketImpl::Receive() {
  // Rebuilt for each call, since recvmmsg overwrites the name lengths, flags and message lengths.
  for (unsigned i = 0; i < kBurst; ++i) {
    parts_[i] = {buffers_[i], kReceiveSize};
    messages_[i] = {};
    messages_[i].msg_hdr.msg_name = &from_[i];
    messages_[i].msg_hdr.msg_namelen = sizeof from_[i];
    messages_[i].msg_hdr.msg_iov = &parts_[i];
    messages_[i].msg_hdr.msg_iovlen = 1;
  }
  // Every datagram waiting, up to kBurst, in one call. MSG_TRUNC: each length
  // is the datagram's real one, so one that did not fit is seen and reported
  // rather than delivered cut.
  const int n = ::recvmmsg(fd_, messages_, kBurst, MSG_DONTWAIT | MSG_TRUNC, nullptr);
  const int code = n < 0 ? errno : 0;
  if (n < 0 && (code == EAGAIN || code == EWOULDBLOCK || code == EINTR))
    return;
  // Held for the whole burst, so a receiver gets its datagrams and the closing OnReceiveDone
  // without being replaced in between.
  SmpLockGuard guard(receiverLock_.get());
  if (n < 0) {
    Fail("Recv Error:%d", code);
    if (receiver_)
      receiver_->OnError(ErrorHandler::ErrorText());
    pollfd wake{wake_, POLLIN, 0};
    ::poll(&wake, 1, kErrorPauseMs); // a lasting failure must not spin
    return;
  }
  for (int i = 0; i < n; ++i) {
    const unsigned length = messages_[i].msg_len;
    // Exactly 2048 bytes are delivered; a 3000-byte datagram reports length 3000 and becomes an
    // EMSGSIZE error, and the rest of the burst continues.
    if (length > static_cast<unsigned>(kReceiveSize) || (messages_[i].msg_hdr.msg_flags & MSG_TRUNC)) {
      Fail("Recv Error:%d", EMSGSIZE);
      if (receiver_)
        receiver_->OnError(ErrorHandler::ErrorText());
      continue;
    }
    // Without a receiver, datagrams are still taken from the system and dropped, so a later
    // receiver does not get that backlog.
    if (!receiver_)
      continue;
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from_[i].sin_addr, host, sizeof host);
    receiver_->OnReceive(buffers_[i], static_cast<int32_t>(length), host, ntohs(from_[i].sin_port));
  }
  // Also called when every datagram of the burst was too long.
  if (receiver_ && n > 0)
    receiver_->OnReceiveDone();
}

} // namespace

UdpSocket *CreateUdpSocket(int32_t localPort, const char *localAddress) {
  return new UdpSocketImpl(localPort, localAddress);
}
