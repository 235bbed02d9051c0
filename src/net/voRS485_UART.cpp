#include "net/voRS485_UART.h"

#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "net/CommPort.h"
#include "net/voSmpLock.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

constexpr int kLineReadIntervalMs = 20;
constexpr const char *kLineClosedText = "Port not open.";

class voRS485_UARTImpl : public voRS485_UART, public CommSink {
public:
  explicit voRS485_UARTImpl(bool noListeners)
      : port_(CreateCommPort()), io_(port_.get()), sendLock_(CreatevoSmpLock("voRS485_UARTImpl")),
        rcvLock_(CreatevoSmpLock("voRS485_UARTImplRcv")), noListeners_(noListeners) {}

  ~voRS485_UARTImpl() override {
    // The port's destructor stops its receive thread, so no callback runs
    // once it is gone; a callback still running meanwhile reaches the port
    // through io_, which stays valid until then, and arms nothing more.
    closing_.store(true, std::memory_order_release);
    port_.reset();
  }

  bool Open(int baud, int, int, int, const char *portName, const char **error) override {
    voSmpLockGuard guard(sendLock_.get());
    port_->Configure(portName, baud, 'N', 8, 1, kLineReadIntervalMs);
    bool opened = port_->Open();
    {
      std::lock_guard<std::mutex> arm(armLock_);
      closed_ = false;
    }
    // Armed in any case: when the port cannot be opened, every receiver
    // hears of it through OnError as well.
    port_->Read(this, 0, 0);
    if (!opened && error)
      *error = port_->ErrorText();
    return opened;
  }

  bool IsOpen(int, const char **error) override { return port_->IsOpen(error); }

  bool Send(const uint8_t *bytes, int length, const char **error) override {
    voSmpLockGuard guard(sendLock_.get());
    {
      // A closed line stays closed: reading or writing would open the
      // port again.
      std::lock_guard<std::mutex> arm(armLock_);
      if (closed_) {
        if (error)
          *error = kLineClosedText;
        return false;
      }
    }
    port_->Read(this, 0, 0);
    return port_->Write(bytes, length, error);
  }

  void Close() override {
    voSmpLockGuard guard(sendLock_.get());
    // Under armLock_, so the receive thread cannot arm the next receive
    // (which would open the port again) between the flag and the close.
    std::lock_guard<std::mutex> arm(armLock_);
    closed_ = true;
    port_->Close();
  }

  void SetReceiver(voRS485Receiver *receiver) override {
    voSmpLockGuard guard(rcvLock_.get());
    primary_ = receiver;
  }

  void AddListener(voRS485Receiver *receiver) override {
    if (noListeners_ || !receiver)
      return;
    voSmpLockGuard guard(rcvLock_.get());
    listeners_.push_back(receiver);
  }

  void RemoveListener(voRS485Receiver *receiver) override {
    voSmpLockGuard guard(rcvLock_.get());
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
      if (*it == receiver) {
        listeners_.erase(it);
        return;
      }
  }

  // CommSink
  void OnData(const uint8_t *bytes, int length) override {
    {
      voSmpLockGuard guard(rcvLock_.get());
      if (primary_)
        primary_->OnData(bytes, length);
      // By index: a listener may remove itself during its call.
      for (size_t i = 0; i < listeners_.size(); ++i)
        listeners_[i]->OnData(bytes, length);
    }
    if (closing_.load(std::memory_order_acquire))
      return;
    std::lock_guard<std::mutex> arm(armLock_);
    if (!closed_)
      io_->Read(this, 0, 0);
  }

  void OnRxError(int, const char *text) override {
    voSmpLockGuard guard(rcvLock_.get());
    if (primary_)
      primary_->OnError(text);
    for (size_t i = 0; i < listeners_.size(); ++i)
      listeners_[i]->OnError(text);
  }

private:
  RefHolder<CommPort> port_;
  CommPort *const io_; // the port, for the callbacks
  std::atomic<bool> closing_{false};
  /// Guards closed_ and the re-arming of the receive against Close.
  std::mutex armLock_;
  bool closed_ = false;
  std::vector<voRS485Receiver *> listeners_;
  RefHolder<voSmpLock> sendLock_;
  RefHolder<voSmpLock> rcvLock_;
  voRS485Receiver *primary_ = nullptr;
  const bool noListeners_;
};

voRS485_UARTDummy theDummyLine;

struct ProcessLine {
  std::mutex lock;
  voRS485_UART *line = nullptr; // made by this function, kept for the process
  char error[1024] = {};
};

bool OpenProcessLine(ProcessLine &slot, std::atomic<voRS485_UART *> &current, int baud, int dataBits, int parity,
                     int stopBits, const char *portName, bool noListeners, const char **error) {
  std::lock_guard<std::mutex> guard(slot.lock);
  if (slot.line)
    return slot.line->Open(baud, dataBits, parity, stopBits, portName, error);
  std::unique_ptr<voRS485_UART> line = CreatevoRS485_UART(noListeners);
  const char *reason = nullptr;
  if (line->Open(baud, dataBits, parity, stopBits, portName, &reason)) {
    slot.line = line.release();
    current.store(slot.line, std::memory_order_release);
    return true;
  }
  // The reason lives in the line that is about to go.
  SafeStrCopy(slot.error, reason, sizeof slot.error);
  if (error)
    *error = slot.error;
  return false;
}

ProcessLine theLine1, theLine2;

} // namespace

std::atomic<voRS485_UART *> theRS485UART1{&theDummyLine};
std::atomic<voRS485_UART *> theRS485UART2{&theDummyLine};

std::unique_ptr<voRS485_UART> CreatevoRS485_UART(bool noListeners) {
  return std::make_unique<voRS485_UARTImpl>(noListeners);
}

bool OpenvoRS485_UART1(int baud, int dataBits, int parity, int stopBits, const char *portName, bool noListeners,
                       const char **error) {
  return OpenProcessLine(theLine1, theRS485UART1, baud, dataBits, parity, stopBits, portName, noListeners, error);
}

bool OpenvoRS485_UART2(int baud, int dataBits, int parity, int stopBits, const char *portName, bool noListeners,
                       const char **error) {
  return OpenProcessLine(theLine2, theRS485UART2, baud, dataBits, parity, stopBits, portName, noListeners, error);
}
