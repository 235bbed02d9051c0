/*
 * Sends and receives UDP datagrams on one IPv4 socket, with a thread for receiving and a watchdog
 * over that thread. The factory binds the socket and hands it to voUdpWinImpl, which closes it at
 * the end. Each pass of threadloop waits for the socket or the wake pipe, kicks the watchdog and
 * delivers a datagram or an error under lock_. SendTo works on the caller's thread without that
 * lock.
 */
#include "net/voUdp.h"

#include "base/AppMsgLog.h"
#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "base/WinErrorText.h"
#include "net/Emailer.h"
#include "net/SocketIo.h"
#include "net/TCPAddress.h"
#include "net/voWatchdog.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

const char *const voUdpEmptyExtra = "";

namespace {

constexpr int32_t kReceiveSize = 2048;
constexpr int32_t kAlertPauseMs = 1000;

// Holds its text until the next factory failure on the same thread.
thread_local char udpFactoryErrorText[kNetTextSize];

class voUdpWinImpl : public voUdp, public voWatchdogParent, public CThread, public ErrorHandler {
public:
  voUdpWinImpl(uint16_t port, int fd, const voUdpTimings &timings)
      : port_(port), fd_(fd), waitMs_(timings.receiveWaitMs) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
      wake_[0] = wake_[1] = -1;
    watchdog_.reset(CreatevoWatchdog(this, timings.watchdogMs));
    // For example, 1500 ms becomes 1 s and 500000 us.
    timeval wait{waitMs_ / 1000, (waitMs_ % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Comes last, because the thread uses the socket, the pipe and the watchdog at once.
    started_ = StartThread("voUdp", 0);
  }

  ~voUdpWinImpl() override {
    {
      // Waits out a delivery running on the receive thread; later ones find no receiver.
      std::lock_guard<std::recursive_mutex> guard(lock_);
      receiver_ = nullptr;
    }
    // Set before the byte is written, so that the woken thread sees it and leaves instead of
    // reporting an error.
    stopping_ = true;
    if (wake_[1] >= 0) {
      uint8_t b = 1;
      (void)!write(wake_[1], &b, 1);
    }
    if (started_)
      StopThread();
    // No alert may run on the timer thread once the members are gone.
    if (watchdog_)
      watchdog_->Stop();
    watchdog_.reset();
    // Not closed earlier: a thread still polling could otherwise hit a descriptor number already
    // reused for something else.
    close(fd_);
    for (int w : wake_)
      if (w >= 0)
        close(w);
  }

  bool SendTo(const uint8_t *data, int32_t length, const char *host, uint16_t port, const char **error) override {
    RefHolder<TCPAddress> address(CreateTCPAddress(host, port, true));
    char *why = nullptr;
    ssize_t n = -1;
    // Reported when the address is not valid and no sendto is tried.
    int err = EDESTADDRREQ;
    if (address->IsValid(&why) && length >= 0) {
      n = sendto(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL, address->GetSockAddr(),
                 static_cast<socklen_t>(address->GetSockAddrLength()));
      err = n < 0 ? errno : EMSGSIZE;
    }
    if (n == length)
      return true;
    // Each failing sender gets its own text: sends take no lock.
    thread_local char sendError[kNetTextSize];
    std::snprintf(sendError, kNetTextSize, "sendto() error:%d", err);
    if (error)
      *error = sendError;
    return false;
  }

  void SetReceiver(voUdpReceiver *receiver) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    receiver_ = receiver;
  }

  // For port 0 the system picks the port while port_ stays 0, so the socket is asked.
  uint16_t LocalPort() const { return SocketLocalPort(fd_); }

  bool threadloop() override {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int r = poll(p, wake_[0] >= 0 ? 2 : 1, waitMs_);
    int err = r < 0 ? errno : 0;
    ssize_t n = -1;
    sockaddr_in from{};
    if (r > 0 && p[0].revents && !stopping_) {
      socklen_t length = sizeof from;
      // MSG_TRUNC answers the datagram's whole length, so one too long for
      // the buffer is reported instead of being delivered cut short.
      n = recvfrom(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr *>(&from),
                   &length);
      // A datagram of 3000 bytes gives n = 3000 against 2048 and becomes EMSGSIZE; one of 0 bytes
      // is no error and is delivered empty.
      err = n < 0 ? errno : (n > kReceiveSize ? EMSGSIZE : 0);
    } else if (r == 0) {
      err = ETIMEDOUT;
    } else if (stopping_ || (wake_[0] >= 0 && p[1].revents)) {
      err = ECANCELED;
    }
    // Kicked on timeouts too, so a quiet port raises no alert as long as the wait is shorter than
    // the watchdog interval. A receiver that blocks in its callback for longer than the interval
    // does raise one.
    if (watchdog_)
      watchdog_->Kick();
    // Nothing to deliver. EAGAIN can follow a successful poll, for instance when the kernel drops
    // a datagram with a bad checksum.
    if (err == ETIMEDOUT || err == EAGAIN || err == EWOULDBLOCK || err == EINTR)
      return true;
    if (err != 0 && stopping_)
      return false;
    if (err != 0) {
      WinErrorText text(err);
      SetError("Recv Error:%d,%s ", err, text.Text() ? text.Text() : "");
      std::lock_guard<std::recursive_mutex> guard(lock_);
      if (receiver_)
        receiver_->OnError(ErrorText());
      return true;
    }
    RefHolder<TCPAddress> sender(CreateTCPAddressFrom(reinterpret_cast<const sockaddr *>(&from)));
    char status[voWatchdog::kTextSize];
    voFormatStatusText(status, sizeof status, "voUdp", __LINE__, "WatchDogError(%s,%d) UDPPort:%d",
                       sender->GetAddressText(), sender->GetPort(), port_);
    // Set before the delivery, so if the receiver hangs, the alert names the sender of that
    // datagram.
    if (watchdog_)
      watchdog_->SetName(status);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // buffer_ is filled again by the next datagram, so the receiver must copy what it keeps.
    if (receiver_)
      receiver_->OnReceive(buffer_, static_cast<int32_t>(n), sender->GetAddressText(), sender->GetPort(),
                           voUdpEmptyExtra);
    return true;
  }

  // The receive thread has not come back for a whole watchdog interval.
  void OnExpired() override {
    const char *text = watchdog_->GetName();
    // Logged first, so the alert is on record whatever becomes of the mail.
    AppLogPrintf(kAppLogE, "voUdpWinImpl", "WatchDogError(%s)\n", text);
    std::string support = GetSupportEmailAddress();
    const char *error = nullptr;
    GetEmailer()->Send(text, support.c_str(), support.c_str(), "UDPSrvVNodeMgrImpl", "UDP_Name_Server",
                       "Email_Alert", &error);
    std::this_thread::sleep_for(std::chrono::milliseconds(kAlertPauseMs));
  }

private:
  uint16_t port_;
  int fd_;
  int32_t waitMs_;
  int wake_[2] = {-1, -1};
  // Recursive, so a receiver may call SetReceiver from inside its own callback.
  std::recursive_mutex lock_; // guards receiver_ and every delivery
  voUdpReceiver *receiver_ = nullptr;
  RefHolder<voWatchdog> watchdog_;
  bool started_ = false;
  std::atomic<bool> stopping_{false};
  uint8_t buffer_[kReceiveSize] = {};
};

const char *FactoryError(int32_t size, const char *format, int a, int b = 0) {
  std::snprintf(udpFactoryErrorText, static_cast<size_t>(size), format, a, b);
  return udpFactoryErrorText;
}

} // namespace

voUdp *CreatevoUdp(uint16_t port, const char **error) { return CreatevoUdpWith(port, voUdpTimings{}, error); }

voUdp *CreatevoUdpWith(uint16_t port, const voUdpTimings &timings, const char **error) {
  char *why = nullptr;
  if (!StartSocketLibrary(&why)) {
    std::snprintf(udpFactoryErrorText, kNetTextSize, "Error:(%s) Initializing Winsock.", why ? why : "");
    if (error)
      *error = udpFactoryErrorText;
    return nullptr;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) {
    if (error)
      *error = FactoryError(kNetTextSize, "create socket failed with error %d", errno);
    return nullptr;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
    // Saved before close, which may change errno.
    int err = errno;
    close(fd);
    if (error)
      *error = FactoryError(kNetTextSize, "Error:%d binding to port:%d", err, port);
    return nullptr;
  }
  int one = 1;
  // Without this option the system refuses sends to a broadcast address.
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  voUdp *udp = new (std::nothrow) voUdpWinImpl(port, fd, timings);
  // The object's destructor would have closed the socket; without an object it is done here.
  if (!udp)
    close(fd);
  return udp;
}

uint16_t voUdpLocalPort(voUdp *udp) {
  // Null or another kind of voUdp gives 0.
  auto *impl = dynamic_cast<voUdpWinImpl *>(udp);
  return impl ? impl->LocalPort() : 0;
}
