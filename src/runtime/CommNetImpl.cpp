#include "runtime/CommNet.h"

#include "base/ErrorHandler.h"
#include "base/EventFlag.h"
#include "base/LEDManager.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "base/TextHelpers.h"
#include "net/CommPort.h"
#include "net/MbTransBuf.h"
#include "net/ModbusCRC.h"
#include "runtime/ModbusPDU.h"
#include "runtime/ModbusRsp.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPortDefaultIntervalMs = 10;
/// The reply awaited by a raw exchange: whatever arrives.
constexpr int kAnyAddress = -1;
/// The longest a request waits for an answer its device still owes.
constexpr int kMaxOwedWaitMs = 10000;

enum RxState : int { kRxIdle = 0, kRxWaiting = 1, kRxRestart = 2 };

class CommNetImpl : public CommSink, public CommNet, private ErrorHandler, private MsgBase {
public:
  CommNetImpl()
      : MsgBase("CommNetImpl"), port_(CreateCommPort()), io_(port_.get()), errorEvent_(CreateEventFlag(false, true)),
        replyEvent_(CreateEventFlag(false, true)), lateEvent_(CreateEventFlag(false, true)), txLock_(CreateSmpLock()),
        stateLock_(CreateSmpLock()) {
    SafeStrCopy(portName_, "", sizeof portName_);
    owedUntil_.fill(Clock::time_point::min());
    if (io_) {
      io_->Configure("COM1", 19200, 'N', 8, 1, kPortDefaultIntervalMs);
      StartReceive();
    }
  }

  ~CommNetImpl() override {
    // A callback still running on the receive thread arms nothing more; the
    // port's destructor then stops that thread and closes the device.
    closing_.store(true, std::memory_order_release);
    port_.reset();
  }

  // qnNet
  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                          int timeoutMs) override;
  MBResult *RawTransaction(const uint8_t *bytes, int length, uint8_t expectReply, int timeoutMs) override;

  const uint8_t *GetLastTx(int &length) override {
    length = txLength_;
    return tx_;
  }
  const uint8_t *GetLastRx(int &length) override {
    SmpLockGuard guard(stateLock_.get());
    length = rxLength_;
    return rx_;
  }
  void Close() override { ClosePort(); }
  // Exchanges serialise themselves on the transaction lock.
  void Lock() override {}
  void Unlock() override {}
  const char *GetName() override { return io_ ? io_->SettingsText() : ""; }

  // CommNet
  void Open(const char *portName, int baud, int replyTimeoutMs, int parity) override {
    SmpLockGuard guard(txLock_.get());
    if (!io_)
      return;
    io_->Configure(portName ? portName : "", baud, parity, 8, 1, kPortDefaultIntervalMs);
    replyTimeoutMs_ = replyTimeoutMs < 0 ? 0 : replyTimeoutMs;
    StartReceive();
  }

  void ClosePort() override {
    SmpLockGuard guard(txLock_.get());
    if (io_)
      io_->Close();
    portOpen_.store(false, std::memory_order_release);
  }

  void StartReceive() override {
    SmpLockGuard guard(stateLock_.get());
    lineBusy_ = false;
    burstAt_ = Clock::time_point::max();
    rxState_ = kRxIdle;
    if (!io_)
      return;
    // When the port cannot be opened, Read reports it through OnRxError on
    // this thread, which leaves the receiver to be restarted.
    io_->Open();
    io_->Read(this, 0, kReplyIntervalMs);
    portOpen_.store(true, std::memory_order_release);
  }

  const char *GetPortName() override { return portName_; }
  void SetPortName(const char *name) override { SafeStrCopy(portName_, name ? name : "", sizeof portName_); }

  // CommSink, on the port's receive thread
  void OnRxStart() override {
    // Taken before the lock: a burst whose first character came while an
    // exchange held the lock to send began before that request went out.
    const Clock::time_point now = Clock::now();
    SmpLockGuard guard(stateLock_.get());
    lineBusy_ = true;
    burstAt_ = now;
  }
  void OnData(const uint8_t *bytes, int length) override;
  void OnRxError(int code, const char *text) override;
  /// While an RTU reply is awaited, a burst that has the length its
  /// function code and byte count give (a device command's acknowledgement
  /// five bytes) and whose last two bytes are the CRC of the others is a
  /// whole frame: it ends at the frame gap rather than after the full reply
  /// interval. A reply of any other length, or of a function that does not
  /// give it, ends at the interval: a piece of a longer reply may end on
  /// bytes that happen to be its own CRC.
  bool FrameComplete(const uint8_t *bytes, int length) override {
    if (!rtuReply_.load(std::memory_order_acquire) || length < 4)
      return false;
    int whole = RTUReplyLength(bytes, length);
    if (whole < 0 && bytes[1] == ModbusPDU::kDeviceCommand &&
        (bytes[2] == ModbusRsp::kAck || bytes[2] == ModbusRsp::kNotAccepted))
      whole = 5;
    if (whole != length)
      return false;
    uint16_t got = static_cast<uint16_t>(bytes[length - 2] | bytes[length - 1] << 8);
    return ModbusCRC16(bytes, length - 2) == got;
  }

private:
  /// Formats the failure into the last-error text and logs it with kind.
  void Fail(uint32_t kind, const char *format, ...) __attribute__((format(printf, 3, 4)));
  /// Sends the transmit buffer and, when e is set, waits for the reply;
  /// returns the transaction's status. address: the address byte a reply
  /// must carry (a framed request's own, whose PDU the reply must answer),
  /// or kAnyAddress.
  int Exchange(uint8_t expectReply, int timeoutMs, int address);
  /// Whether the burst in OnData cannot answer the framed request under
  /// way; if so it is logged.
  bool NotTheReply(const uint8_t *bytes, int length);
  /// A frame from the address came (in OnData, under the state lock): a
  /// device that owed the answer of a request that timed out owes nothing
  /// more, and a request waiting for that answer goes out. Whether it was
  /// owed.
  bool OwedAnswerCame(int from);
  /// Before a request to the address that awaits a reply: while the
  /// device still owes the answer of a request that timed out, waits for
  /// that answer (which OnData drops) until the time allowed for it is up.
  void AwaitOwedAnswer(int address);
  /// An error result with the last-error text and the status.
  MBResult *ErrorResult(int status) {
    SmpLockGuard guard(stateLock_.get());
    return CreateMBResultError(ErrorText(), status);
  }

  RefHolder<CommPort> port_;
  CommPort *const io_; // the port, for the callbacks while port_ is released
  std::atomic<bool> portOpen_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> rtuReply_{false}; // the exchange under way awaits an RTU frame
  RefHolder<EventFlag> errorEvent_;
  RefHolder<EventFlag> replyEvent_;
  RefHolder<EventFlag> lateEvent_; // a late answer owed came (manual reset)
  RefHolder<SmpLock> txLock_;
  RefHolder<SmpLock> stateLock_;
  // Guarded by the state lock:
  bool lineBusy_ = false;
  int rxState_ = kRxIdle;
  int status_ = 1;
  uint8_t rx_[kMaxFrame] = {};
  int rxLength_ = 0;
  int awaited_ = kAnyAddress;  // the address byte the awaited reply carries
  // The request PDU of the awaited reply (in the transmit buffer, which the
  // exchange under way holds unchanged); 0 bytes for a raw exchange.
  const uint8_t *awaitedPdu_ = nullptr;
  int awaitedPduLength_ = 0;
  Clock::time_point sentAt_{}; // when the request under way went out
  // When the first character of the burst under way came; max() when none.
  Clock::time_point burstAt_ = Clock::time_point::max();
  // Per address: until when the device may still send the answer of a
  // request that timed out (min() when it owes none).
  std::array<Clock::time_point, 256> owedUntil_;
  // Guarded by the transaction lock:
  char portName_[kPortNameSize];
  int replyTimeoutMs_ = kDefaultReplyTimeoutMs;
  uint8_t tx_[kMaxFrame] = {};
  int txLength_ = 0;
};

void CommNetImpl::Fail(uint32_t kind, const char *format, ...) {
  SmpLockGuard guard(stateLock_.get());
  va_list args;
  va_start(args, format);
  SetErrorV(format, args);
  va_end(args);
  Msg(kind, "%s", ErrorText());
}

MBResult *CommNetImpl::MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                                     int timeoutMs) {
  SmpLockGuard guard(txLock_.get());
  if (length < 0 || (length > 0 && !pdu)) {
    Fail(kLogErr, "COMM Modbus command(len=%d), invalid", length);
    return ErrorResult(5);
  }
  if (length + 3 > kMaxFrame) {
    Fail(kLogErr, "COMM Modbus command(len=%d), exceeds max length", length + 3);
    return ErrorResult(5);
  }
  {
    SmpLockGuard state(stateLock_.get());
    rxLength_ = 0;
  }
  tx_[0] = static_cast<uint8_t>(address);
  if (length > 0)
    std::memcpy(tx_ + 1, pdu, static_cast<size_t>(length));
  uint16_t crc = ModbusCRC16(tx_, length + 1);
  tx_[length + 1] = static_cast<uint8_t>(crc);
  tx_[length + 2] = static_cast<uint8_t>(crc >> 8);
  txLength_ = length + 3;

  rtuReply_.store(true, std::memory_order_release);
  int status = Exchange(expectReply, timeoutMs, tx_[0]);
  rtuReply_.store(false, std::memory_order_release);
  if (expectReply && status == 1) {
    // The reply carries the address asked (OnData took nothing else); its
    // CRC is checked here.
    if (rxLength_ >= 2) {
      uint16_t got = static_cast<uint16_t>(rx_[rxLength_ - 2] | rx_[rxLength_ - 1] << 8);
      if (ModbusCRC16(rx_, rxLength_ - 2) != got) {
        Fail(kLogRW, "COMM RX error (CRC does not match)");
        status = 5;
      }
    } else {
      Fail(kLogW, "COMM RX error (len=%d, no CRC found)", rxLength_);
      status = 5;
    }
  }
  if (status != 1)
    return ErrorResult(status);
  if (expectReply)
    CreateLEDManager()->Blink(status);
  // A reply comes only from the address asked (OnData takes no other): the
  // result names that device, as a network transport's result names its
  // unit, and a gateway lending this line passes it on with the answer.
  return CreateMBResultCommNetComplete(rx_, rxLength_, tx_[0]);
}

MBResult *CommNetImpl::RawTransaction(const uint8_t *bytes, int length, uint8_t expectReply, int timeoutMs) {
  SmpLockGuard guard(txLock_.get());
  if (length < 0 || (length > 0 && !bytes)) {
    Fail(kLogErr, "COMM command(len=%d), invalid", length);
    return ErrorResult(5);
  }
  if (length > kMaxFrame) {
    Fail(kLogErr, "COMM command(len=%d), exceeds max length", length);
    return ErrorResult(5);
  }
  if (length > 0)
    std::memcpy(tx_, bytes, static_cast<size_t>(length));
  txLength_ = length;
  {
    SmpLockGuard state(stateLock_.get());
    rxLength_ = 0;
  }
  // Raw bytes carry no address: whatever arrives while the reply is awaited
  // is taken.
  int status = Exchange(expectReply, timeoutMs, kAnyAddress);
  if (status != 1)
    return ErrorResult(status);
  return CreateMBResultCommNetComplete(rx_, rxLength_);
}

int CommNetImpl::Exchange(uint8_t expectReply, int timeoutMs, int address) {
  SmpLockGuard guard(txLock_.get());
  if (!portOpen_.load(std::memory_order_acquire))
    StartReceive();
  if (expectReply && address > 0)
    AwaitOwedAnswer(address);
  {
    SmpLockGuard state(stateLock_.get());
    status_ = 1;
    if (lineBusy_) {
      Fail(kLogRW, "RS485 line is busy");
      return 3;
    }
    if (rxState_ == kRxWaiting) {
      Fail(kLogRW, "Transaction in progress");
      return 3;
    }
    if (rxState_ == kRxRestart)
      StartReceive();
    // The events are cleared before the receive side may set them.
    replyEvent_->Reset();
    errorEvent_->Reset();
    rxState_ = kRxWaiting;
    awaited_ = address;
    awaitedPdu_ = address == kAnyAddress ? nullptr : tx_ + 1;
    awaitedPduLength_ = address == kAnyAddress ? 0 : txLength_ - 3;
    sentAt_ = Clock::now();
  }

  const char *error = nullptr;
  if (!io_ || !io_->Write(tx_, txLength_, &error)) {
    SmpLockGuard state(stateLock_.get());
    rxState_ = kRxRestart;
    Fail(kLogErr, "COMM TX error (%s)", error ? error : "no port");
    return 4;
  }
  if (!expectReply) {
    SmpLockGuard state(stateLock_.get());
    rxState_ = kRxIdle;
    return 1;
  }
  int wait = (timeoutMs < 0 ? 0 : timeoutMs) + replyTimeoutMs_;
  int fired = WaitAnyEventFlag({replyEvent_, errorEvent_}, false, wait);
  SmpLockGuard state(stateLock_.get());
  if (fired < 0 && rxState_ == kRxWaiting) {
    rxState_ = kRxIdle;
    // A device that is only slow answers all the same, as its next request
    // goes out: that answer is awaited (and dropped) for as long again.
    if (address > 0)
      owedUntil_[static_cast<size_t>(address)] =
          Clock::now() + std::chrono::milliseconds(std::min(wait, kMaxOwedWaitMs));
    Fail(kLogRW, "COMM Receive timeout after(%dms).", wait);
    return 2;
  }
  // A reply or a failure that came in as the wait ended counts as well.
  return status_;
}

void CommNetImpl::AwaitOwedAnswer(int address) {
  const auto at = static_cast<size_t>(address);
  for (;;) {
    Clock::time_point until;
    {
      SmpLockGuard state(stateLock_.get());
      until = owedUntil_[at];
      const Clock::time_point now = Clock::now();
      if (until <= now) {
        owedUntil_[at] = Clock::time_point::min();
        return;
      }
      // Cleared under the lock that OnData sets it under: an answer that
      // comes from now on wakes the wait.
      lateEvent_->Reset();
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    WaitEventFlag(lateEvent_.get(), static_cast<int32_t>(std::max<int64_t>(left, 1)));
  }
}

bool CommNetImpl::OwedAnswerCame(int from) {
  Clock::time_point &owed = owedUntil_[static_cast<size_t>(from & 0xFF)];
  if (owed == Clock::time_point::min())
    return false;
  const bool late = owed > Clock::now();
  owed = Clock::time_point::min();
  lateEvent_->Set();
  return late;
}

bool CommNetImpl::NotTheReply(const uint8_t *bytes, int length) {
  if (awaited_ == kAnyAddress || length < 1)
    return false;
  const int from = bytes[0];
  if (burstAt_ < sentAt_)
    Msg(kLogRW, "COMM RX frame of address %d dropped (len=%d): it began before the request was sent.", from,
        length);
  else if (awaited_ == 0)
    Msg(kLogRW, "COMM RX frame of address %d dropped (len=%d): a broadcast gets no reply.", from, length);
  else if (from != awaited_)
    Msg(kLogRW, "COMM RX frame of address %d dropped (len=%d): the request was for address %d.", from, length,
        awaited_);
  else if (length >= kRTUFrameMinLength &&
           ModbusCRC16(bytes, length - 2) == static_cast<uint16_t>(bytes[length - 2] | bytes[length - 1] << 8) &&
           !ReplyAnswersRequest(awaitedPdu_, awaitedPduLength_, bytes + 1, length - 3))
    // A whole frame of the device asked that cannot answer this request
    // (another function, or a length the request does not imply). A
    // damaged frame is taken, and fails on its CRC.
    Msg(kLogRW, "COMM RX frame of address %d dropped (len=%d): it does not answer the request.", from, length);
  else
    return false;
  return true;
}

void CommNetImpl::OnData(const uint8_t *bytes, int length) {
  SmpLockGuard guard(stateLock_.get());
  if (rxState_ == kRxWaiting) {
    if (length <= kMaxFrame && NotTheReply(bytes, length)) {
      // A late reply to an earlier request, or another station's frame:
      // the wait for the device asked goes on.
      OwedAnswerCame(bytes[0]);
    } else if (length <= kMaxFrame) {
      if (length > 0)
        std::memcpy(rx_, bytes, static_cast<size_t>(length));
      rxLength_ = length < 0 ? 0 : length;
      rxState_ = kRxIdle;
      replyEvent_->Set();
    } else {
      Fail(kLogW, "Response too long, len=%d", length);
      status_ = 3;
      rxState_ = kRxRestart;
      errorEvent_->Set();
    }
  } else if (length >= 1 && length <= kMaxFrame && OwedAnswerCame(bytes[0])) {
    // Between exchanges: the answer that a request to this device waits
    // for before it goes out.
    Msg(kLogRW, "COMM RX frame of address %d dropped (len=%d): the answer to a request that timed out.", bytes[0],
        length);
  }
  if (rxState_ != kRxRestart && !closing_.load(std::memory_order_acquire))
    io_->Read(this, 0, kReplyIntervalMs);
  lineBusy_ = false;
  burstAt_ = Clock::time_point::max();
}

void CommNetImpl::OnRxError(int code, const char *text) {
  SmpLockGuard guard(stateLock_.get());
  if (rxState_ == kRxWaiting) {
    rxState_ = kRxRestart;
    Fail(kLogErr, "RX COMM ERROR(%d):%s.", code, text ? text : "");
    status_ = 3;
    errorEvent_->Set();
  } else {
    rxState_ = kRxRestart;
  }
  lineBusy_ = false;
  burstAt_ = Clock::time_point::max();
}

} // namespace

CommNet *CreateCommNet() { return new CommNetImpl; }
