#include "net/CommPort.h"

#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/OsEvent.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "base/WinErrorText.h"
#include "net/SerialPorts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

// ---------------------------------------------------------------------------
// Settings

void CommCfgDef::Set(const char *portName, int baudRate, int parityLetter, int dataBitCount, int stopBitCount,
                     int readIntervalMs) {
  SafeStrCopy(name, portName, kNameSize);
  baud = baudRate;
  switch (parityLetter) {
  case 'E':
  case 'e':
    parity = kParityEven;
    break;
  case 'O':
  case 'o':
    parity = kParityOdd;
    break;
  case 'M':
  case 'm':
    parity = kParityMark;
    break;
  case 'S':
  case 's':
    parity = kParitySpace;
    break;
  default:
    parity = kParityNone;
  }
  dataBits = dataBitCount < 5 ? 5 : dataBitCount > 8 ? 8 : dataBitCount;
  stopBits = stopBitCount == 2 ? kTwoStopBits : kOneStopBit;
  readInterval = readIntervalMs;
}

const char *CommCfgDef::Text() const {
  static const char *const kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};
  static const char *const kStopBitTexts[] = {"1", "1.5", "2"};
  thread_local char text[128];
  char letter = parity >= 0 && parity <= 4 ? kParityNames[parity][0] : '?';
  const char *stop = stopBits >= 0 && stopBits <= 2 ? kStopBitTexts[stopBits] : "?";
  FormatText(text, sizeof text, "%s  %d-%c-%01d-%s", name, baud, letter, dataBits, stop);
  return text;
}

int CommCharTimeMs(int baud) { return baud < 1 ? 0 : (baud + 10999) / baud; }

int CommFrameGapUs(int baud) {
  if (baud < 1)
    return 0;
  return baud > 19200 ? 1750 : static_cast<int>((38500000LL + baud - 1) / baud);
}

namespace {

using Clock = std::chrono::steady_clock;

speed_t BaudConstant(int baud) {
  struct Rate {
    int baud;
    speed_t constant;
  };
  static constexpr Rate kRates[] = {
      {50, B50},         {75, B75},          {110, B110},        {134, B134},        {150, B150},
      {200, B200},       {300, B300},        {600, B600},        {1200, B1200},      {1800, B1800},
      {2400, B2400},     {4800, B4800},      {9600, B9600},      {19200, B19200},    {38400, B38400},
      {57600, B57600},   {115200, B115200},  {230400, B230400},  {460800, B460800},  {500000, B500000},
      {576000, B576000}, {921600, B921600},  {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (const Rate &r : kRates)
    if (r.baud == baud)
      return r.constant;
  return B0;
}

tcflag_t DataBitsFlag(int bits) {
  switch (bits) {
  case 5:
    return CS5;
  case 6:
    return CS6;
  case 7:
    return CS7;
  default:
    return CS8;
  }
}

// "text(%s)" style report of an errno value, cut to 255 characters.
void ErrnoReport(char *out, int size, const char *format, int error) {
  WinErrorText text(error);
  char fallback[32];
  if (!text.Text())
    FormatText(fallback, sizeof fallback, "error %d", error);
  FormatText(out, size, format, text.Text() ? text.Text() : fallback);
}

constexpr int kReportSize = 256;

// ---------------------------------------------------------------------------
// Receive thread: one armed receive per step.

class RxThread : public CThread {
public:
  RxThread() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~RxThread() override {
    Stop();
    if (wake_ >= 0)
      close(wake_);
  }

  void Stop() {
    stopping_.store(true, std::memory_order_release);
    Poke();
    StopThread();
  }

  bool WaitIdle(int32_t ms) { return idle_.Wait(ms); }

  /// Hands the thread the next receive.
  void Arm(int fd, CommSink *sink, int count, int intervalMs, int frameGapUs) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      armed_ = {fd, sink, count, intervalMs, frameGapUs};
    }
    abort_.store(false, std::memory_order_release);
    request_.Set();
  }

  /// Ends a pending receive and waits up to waitMs for the thread to come
  /// back to the top of its step.
  void Abort(int waitMs) {
    idle_.Reset();
    abort_.store(true, std::memory_order_release);
    Poke();
    idle_.Wait(waitMs);
  }

  /// Makes sure the thread no longer uses fd, which is about to be closed: a
  /// request for it is dropped, a receive on it ends, and unless the caller
  /// is the receive thread itself (in a callback), waits until the thread is
  /// out of every call on fd.
  void Release(int fd) {
    std::unique_lock<std::mutex> guard(lock_);
    if (armed_.fd == fd)
      armed_.fd = -1;
    if (stepFd_ != fd)
      return;
    cancel_ = true;
    Poke();
    changed_.wait(guard, [this] { return !inUse_; });
  }

  bool threadloop() override;

protected:
  // The frame gap is timed to the microsecond; the default timer slack of
  // 50 us would add to every reply's end.
  void ThreadStarting() override { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

private:
  struct Armed {
    int fd = -1;
    CommSink *sink = nullptr;
    int count = 0;
    int intervalMs = 0;
    int frameGapUs = 0; // the pause that ends a burst the sink calls a whole frame
  };
  enum class Outcome { kNothing, kData, kError, kStop };

  void Poke() {
    if (wake_ >= 0) {
      uint64_t one = 1;
      ssize_t ignored = write(wake_, &one, sizeof one);
      (void)ignored;
    }
  }
  void Drain() {
    uint64_t value;
    while (read(wake_, &value, sizeof value) > 0) {
    }
  }
  bool Stopping() { return stopping_.load(std::memory_order_acquire) || StopEvent().IsSet(); }
  /// Under the lock: false when the receive was cancelled, else marks the
  /// descriptor in use.
  bool EnterUse() {
    std::lock_guard<std::mutex> guard(lock_);
    if (cancel_)
      return false;
    inUse_ = true;
    return true;
  }
  void LeaveUse() {
    std::lock_guard<std::mutex> guard(lock_);
    inUse_ = false;
    changed_.notify_all();
  }

  Outcome Receive(const Armed &armed, int &received);

  std::mutex lock_;
  std::condition_variable changed_;
  Armed armed_;
  int stepFd_ = -1;    // the descriptor of the receive in progress
  bool inUse_ = false; // the thread is inside poll or read on stepFd_
  bool cancel_ = false;
  std::atomic<bool> abort_{false};
  std::atomic<bool> stopping_{false};
  OsEvent request_{false, false};
  OsEvent idle_{true, false};
  int wake_;
  char report_[kReportSize] = {};
  uint8_t buffer_[CommPort::kRxBufferSize] = {};
};

bool RxThread::threadloop() {
  idle_.Set();
  OsEvent *events[] = {&StopEvent(), &request_};
  if (OsEvent::WaitMany(events, 2, false, kWaitForever) != 1 || Stopping())
    return false;
  Armed armed;
  {
    std::lock_guard<std::mutex> guard(lock_);
    armed = armed_;
    stepFd_ = armed.fd;
    cancel_ = false;
  }
  int received = 0;
  Outcome outcome = armed.fd < 0 ? Outcome::kNothing : Receive(armed, received);
  {
    std::lock_guard<std::mutex> guard(lock_);
    stepFd_ = -1;
    cancel_ = false;
  }
  switch (outcome) {
  case Outcome::kStop:
    return false;
  case Outcome::kData:
    if (armed.sink)
      armed.sink->OnData(buffer_, received);
    break;
  case Outcome::kError:
    if (armed.sink)
      armed.sink->OnRxError(CommPort::kRxErrorCode, report_);
    break;
  case Outcome::kNothing:
    break;
  }
  return true;
}

// Waits for the first character without limit, then gathers characters until
// a pause longer than the interval or until the count is reached.
RxThread::Outcome RxThread::Receive(const Armed &armed, int &received) {
  const int count = armed.count;
  bool started = false;
  Clock::time_point burstEnd{};
  for (;;) {
    if (Stopping())
      return Outcome::kStop;
    if (abort_.load(std::memory_order_acquire)) {
      request_.Reset(); // a Read that came in meanwhile is dropped
      return Outcome::kNothing;
    }
    // Microsecond waits: a frame gap is a few ms at most, and rounding it
    // up to whole ms would cost a good part of it again.
    timespec wait{};
    timespec *timeout = nullptr;
    if (started) {
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(burstEnd - Clock::now()).count();
      if (left > 0) {
        wait.tv_sec = static_cast<time_t>(left / 1000000000);
        wait.tv_nsec = static_cast<long>(left % 1000000000);
      }
      timeout = &wait;
    }
    if (!EnterUse()) {
      // Closed under the receive: nothing to report before the first
      // character, an aborted read after it.
      if (!started)
        return Outcome::kNothing;
      ErrnoReport(report_, sizeof report_, "Comm read error:(%s).\n", ECANCELED);
      return Outcome::kError;
    }
    pollfd fds[2] = {{armed.fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    int ready = ppoll(fds, 2, timeout, nullptr);
    int pollError = errno;
    int got = 0, readError = 0;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      ssize_t n = read(armed.fd, buffer_ + received, static_cast<size_t>(count - received));
      if (n > 0)
        got = static_cast<int>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        readError = errno;
    }
    LeaveUse();

    if (ready < 0) {
      if (pollError == EINTR)
        continue;
      ErrnoReport(report_, sizeof report_, "WaitCommEvent error:(%s)", pollError);
      return Outcome::kError;
    }
    if (ready == 0) // the pause that ends the burst
      return received > 0 ? Outcome::kData : Outcome::kNothing;
    if (fds[1].revents & POLLIN)
      Drain();
    if (got > 0) {
      if (!started) {
        started = true;
        if (armed.sink)
          armed.sink->OnRxStart();
      }
      received += got;
      if (received >= count)
        return Outcome::kData;
      auto pause = std::chrono::microseconds(armed.intervalMs > 0 ? armed.intervalMs * 1000 : 0);
      if (armed.frameGapUs > 0 && armed.frameGapUs < pause.count() && armed.sink &&
          armed.sink->FrameComplete(buffer_, received))
        pause = std::chrono::microseconds(armed.frameGapUs);
      burstEnd = Clock::now() + pause;
      continue;
    }
    if (readError != 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
      // The device failed or went away. What came before is delivered; the
      // next receive reports the failure.
      if (received > 0)
        return Outcome::kData;
      if (readError != 0)
        ErrnoReport(report_, sizeof report_, "Comm read error:(%s).\n", readError);
      else
        ErrnoReport(report_, sizeof report_, "WaitCommEvent error:(%s)",
                    (fds[0].revents & POLLNVAL) ? EBADF : EIO);
      return Outcome::kError;
    }
  }
}

// ---------------------------------------------------------------------------
// The port

class CommPortImpl : public CommPort, private ErrorHandler {
public:
  CommPortImpl() = default;
  ~CommPortImpl() override {
    rx_.Stop();
    std::lock_guard<std::mutex> guard(lock_);
    if (fd_ >= 0)
      CloseDevice();
  }

  bool StartReceiveThread() {
    if (!rx_.StartThread(nullptr, 0))
      return false;
    return rx_.WaitIdle(1000);
  }

  void Configure(const char *portName, int baud, int parityLetter, int dataBits, int stopBits,
                 int readIntervalMs) override {
    std::lock_guard<std::mutex> guard(lock_);
    cfg_.Set(portName, baud, parityLetter, dataBits, stopBits, readIntervalMs);
    CloseLocked();
  }

  const char *SettingsText() override {
    std::lock_guard<std::mutex> guard(lock_);
    return cfg_.Text();
  }

  void Close() override {
    std::lock_guard<std::mutex> guard(lock_);
    CloseLocked();
  }

  bool Open() override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_ && !OpenLocked())
      return false;
    if (tcflush(fd_, TCIOFLUSH) != 0)
      SetCommError(errno);
    return true;
  }

  bool Write(const uint8_t *bytes, int length, const char **error) override;
  void Read(CommSink *sink, int count, int readIntervalMs) override;

  void Wake() override { rx_.Abort(wakeWaitMs_.load(std::memory_order_relaxed)); }
  void SetWakeWait(int ms) override { wakeWaitMs_.store(ms, std::memory_order_relaxed); }

  bool IsOpen(const char **error) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (open_)
      return true;
    if (error)
      *error = ErrorText()[0] ? ErrorText() : "Port not open.";
    return false;
  }

  const char *ErrorText() override { return ErrorHandler::ErrorText(); }

private:
  bool OpenLocked();
  void CloseLocked() {
    if (!open_)
      return;
    if (tcflush(fd_, TCIOFLUSH) != 0)
      SetCommError(errno);
    rx_.Release(fd_);
    CloseDevice();
  }
  void CloseDevice() {
    ioctl(fd_, TIOCNXCL);
    close(fd_); // also drops the lock taken at open
    fd_ = -1;
    open_ = false;
  }
  void SetCommError(int error) {
    char text[kReportSize];
    ErrnoReport(text, sizeof text, "Communication error:(%s).", error);
    SetError("%s", text);
  }

  std::mutex lock_; // the device and the settings; never held during a callback
  bool open_ = false;
  int fd_ = -1;
  int charTimeMs_ = 0;
  CommCfgDef cfg_;
  int programmedInterval_ = -1;
  RxThread rx_;
  std::atomic<int> wakeWaitMs_{kWakeWaitMs};
};

bool CommPortImpl::OpenLocked() {
  char path[256];
  CommPortDevicePath(cfg_.name, path, sizeof path);
  speed_t speed = BaudConstant(cfg_.baud);
  if (speed == B0) {
    SetCommError(EINVAL);
    return false;
  }
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetCommError(errno);
    return false;
  }
  auto fail = [&](int error) {
    close(fd);
    SetCommError(error);
    return false;
  };
  // Without sharing: one holder at a time, whichever process it is in.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    return fail(errno == EWOULDBLOCK ? EBUSY : errno);
  termios tio;
  if (tcgetattr(fd, &tio) != 0)
    return fail(errno);
  ioctl(fd, TIOCEXCL);
  // Binary, no flow control of any kind, no echo or line editing, no
  // translation, modem lines not driven; the rest keeps the device's values.
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CREAD | CLOCAL | DataBitsFlag(cfg_.dataBits);
  switch (cfg_.parity) {
  case CommCfgDef::kParityOdd:
    tio.c_cflag |= PARENB | PARODD;
    break;
  case CommCfgDef::kParityEven:
    tio.c_cflag |= PARENB;
    break;
  case CommCfgDef::kParityMark:
    tio.c_cflag |= PARENB | CMSPAR | PARODD;
    break;
  case CommCfgDef::kParitySpace:
    tio.c_cflag |= PARENB | CMSPAR;
    break;
  default:
    break;
  }
  if (cfg_.parity != CommCfgDef::kParityNone)
    tio.c_iflag |= INPCK;
  if (cfg_.stopBits == CommCfgDef::kTwoStopBits)
    tio.c_cflag |= CSTOPB;
  // Bursts are timed by the receive thread, so reads never wait here.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
    return fail(errno);
  if (tcsetattr(fd, TCSANOW, &tio) != 0)
    return fail(errno);
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIC, &lines); // not every device has modem lines
  fd_ = fd;
  charTimeMs_ = CommCharTimeMs(cfg_.baud);
  programmedInterval_ = cfg_.readInterval;
  open_ = true;
  return true;
}

bool CommPortImpl::Write(const uint8_t *bytes, int length, const char **error) {
  std::lock_guard<std::mutex> guard(lock_);
  auto failed = [&](int code) {
    if (code)
      SetCommError(code);
    if (error)
      *error = ErrorText();
    return false;
  };
  if (!open_ && !OpenLocked())
    return failed(0);
  if (length <= 0)
    return true;
  if (!bytes)
    return failed(EINVAL);
  // The write time-out: 100 ms plus two character times per byte. Writing
  // less than all of the bytes is a failure, never a success.
  auto deadline = Clock::now() + std::chrono::milliseconds(100 + 2LL * charTimeMs_ * length);
  int written = 0;
  while (written < length) {
    ssize_t n = write(fd_, bytes + written, static_cast<size_t>(length - written));
    if (n > 0) {
      written += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return failed(errno);
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      return failed(ETIMEDOUT);
    pollfd fd = {fd_, POLLOUT, 0};
    if (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
      return failed(errno);
  }
  return true;
}

void CommPortImpl::Read(CommSink *sink, int count, int readIntervalMs) {
  char failure[ErrorHandler::kErrorTextSize];
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (open_ || OpenLocked()) {
      int interval = readIntervalMs < 1 ? cfg_.readInterval : readIntervalMs;
      // The interval is the receive thread's own timer here, so there are
      // no device time-outs to rewrite; the port only records it.
      if (interval != programmedInterval_)
        programmedInterval_ = interval;
      count = count < 1 ? 2000 : count > kRxBufferSize ? kRxBufferSize : count;
      rx_.Arm(fd_, sink, count, interval, CommFrameGapUs(cfg_.baud));
      return;
    }
    SafeStrCopy(failure, ErrorText(), sizeof failure);
  }
  if (sink)
    sink->OnRxError(kRxErrorCode, failure);
}

} // namespace

CommPort *CreateCommPort() {
  auto *port = new (std::nothrow) CommPortImpl;
  if (port)
    port->StartReceiveThread(); // the port is returned whether or not the thread came up in time
  return port;
}
