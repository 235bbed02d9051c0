// Test-only helpers of the server gateway: a parent that records the log and
// answers transactions as a test tells it, a parent that forwards them over
// Modbus TCP, a stand-in SHP connection that records what would be sent, and
// a client that speaks the gateway's frames. Free of GoogleTest, so the fuzz
// target and the benchmark use them too.
#pragma once

#include "base/RefHolder.h"
#include "brennic/MBServer.h"
#include "net/MBSocket.h"
#include "net/MD5Hash.h"
#include "net/SHPSocket.h"
#include "net/ServerGatewayProtocol.h"
#include "net/TCPAddress.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

/// A complete result of address and PDU.
class PduResult : public MBResult {
public:
  PduResult(int32_t address, Bytes pdu) : frame_(pdu.size() + 1), pdu_(std::move(pdu)) {
    frame_[0] = static_cast<uint8_t>(address);
    std::copy(pdu_.begin(), pdu_.end(), frame_.begin() + 1);
  }
  const uint8_t *GetFrame() override { return frame_.data(); }
  int32_t GetFrameLength() override { return static_cast<int32_t>(frame_.size()); }
  int32_t IsComplete() override { return 1; }
  int32_t GetAddress() override { return frame_[0]; }
  const uint8_t *GetPDU() override { return pdu_.data(); }
  int32_t GetPDULength() override { return static_cast<int32_t>(pdu_.size()); }
  int32_t GetStatus() override { return 1; }
  const char *GetErrorText() override { return ""; }

private:
  Bytes frame_;
  Bytes pdu_;
};

/// A parent that keeps every log line and answers each transaction with
/// what Answer returns (by default the request echoed back with the
/// address). Callable from any thread.
class TestGatewayParent : public MBServerParent {
public:
  using Answerer = std::function<MBResult *(const uint8_t *pdu, int32_t length, int32_t address)>;

  MBResult *Transaction(const uint8_t *pdu, int32_t length, int32_t address) override {
    Answerer answer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back({address, Bytes(pdu, pdu + length)});
      answer = answer_;
    }
    if (answer)
      return answer(pdu, length, address);
    return new (std::nothrow) PduResult(address, Bytes(pdu, pdu + length));
  }

  void Log(const char *text) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.emplace_back(text);
    changed_.notify_all();
  }

  void SetAnswer(Answerer answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answer_ = std::move(answer);
  }

  struct Request {
    int32_t address;
    Bytes pdu;
  };
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  /// Waits (up to a limit only a hang reaches) for a line equal to text.
  bool WaitForLine(const std::string &text) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] {
      for (const std::string &line : lines_)
        if (line == text)
          return true;
      return false;
    });
  }
  /// The same for a line that starts with start.
  bool WaitForLineStarting(const std::string &start) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return CountStarting(start) > 0; });
  }
  /// The lines so far that start with start.
  int LinesStarting(const std::string &start) {
    std::lock_guard<std::mutex> guard(lock_);
    return CountStarting(start);
  }

private:
  int CountStarting(const std::string &start) const {
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                          [&](const std::string &line) { return line.rfind(start, 0) == 0; }));
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<Request> requests_;
  Answerer answer_;
};

/// A parent that forwards every transaction over one Modbus TCP connection,
/// one at a time: a transaction that finds the connection busy is refused
/// with "Transport busy", as the tool's own links refuse them.
class ModbusTcpParent : public MBServerParent {
public:
  explicit ModbusTcpParent(int port) {
    RefHolder<TCPAddress> address(CreateTCPAddress("127.0.0.1", port, true));
    char *error = nullptr;
    const int fd = ConnectWithTimeOut(address.get(), 5000, &error);
    if (fd != kNoSocket)
      socket_.reset(CreateMBSocket(CreateTcpSocket(fd)));
  }
  bool Connected() const { return socket_.get() != nullptr; }

  MBResult *Transaction(const uint8_t *pdu, int32_t length, int32_t address) override {
    std::unique_lock<std::mutex> guard(busy_, std::try_to_lock);
    if (!guard.owns_lock())
      return CreateMBResultError("Transport busy", 3);
    if (!socket_.get())
      return CreateMBResultError("not connected", 4);
    char *error = nullptr;
    if (!socket_->Transaction(++id_ & 0xFFFF, static_cast<uint8_t>(address), pdu, length, &error))
      return CreateMBResultError(error, 4);
    return socket_->Receive(5000);
  }
  void Log(const char *) override {}

private:
  std::mutex busy_;
  RefHolder<MBSocket> socket_;
  int32_t id_ = 0;
};

/// One frame as sent.
struct SentFrame {
  int32_t id;
  int32_t length; // the header's length word
  Bytes payload;
  std::string Text() const { return std::string(payload.begin(), payload.end()); }
};

/// An SHP connection that only records what would be sent, whether it was
/// shut down and its payload limit, and hands frames a test delivers to its
/// receiver.
class RecordingShpSocket : public SHPSocket {
public:
  explicit RecordingShpSocket(std::vector<SentFrame> *sent, bool *shut = nullptr, uint32_t *limit = nullptr)
      : sent_(sent), shut_(shut), limit_(limit) {}
  bool Send(int32_t id, int32_t length, const void *payload, int32_t count, char **) override {
    const auto *bytes = static_cast<const uint8_t *>(payload);
    sent_->push_back({id, length, count > 0 ? Bytes(bytes, bytes + count) : Bytes()});
    return true;
  }
  bool SendRaw(const void *, int32_t, char **) override { return true; }
  void SetReceiver(SHPReceiver *receiver) override { receiver_ = receiver; }
  void Close() override {}
  void Shutdown() override {
    if (shut_)
      *shut_ = true;
  }
  void SetPayloadLimit(uint32_t bytes) override {
    if (limit_)
      *limit_ = bytes;
  }
  SHPResult *Receive(int32_t) override { return nullptr; }
  bool SendKeepAlive(char **) override { return true; }
  void SetKeepAliveWait(int32_t) override {}

  SHPReceiver *Receiver() const { return receiver_; }

private:
  std::vector<SentFrame> *sent_;
  bool *shut_;
  uint32_t *limit_;
  SHPReceiver *receiver_ = nullptr;
};

/// A reply text as the gateway sends it: with its closing NUL.
inline std::string TextWithNul(const std::string &text) { return text + std::string(1, '\0'); }

/// The login payload: the MD5 digest of salt followed by password (cut at
/// 255 characters), then the user name and its NUL.
inline Bytes LoginPayload(const std::string &salt, const std::string &password, const std::string &user) {
  std::string joined = (salt + password).substr(0, kSgTextSize - 1);
  std::unique_ptr<Hash> digest(CreateMD5Hash(joined.c_str()));
  Bytes payload(digest->Digest(), digest->Digest() + kSgDigestSize);
  payload.insert(payload.end(), user.begin(), user.end());
  payload.push_back(0);
  return payload;
}

/// A transaction payload: the unread word, the address, the PDU.
inline Bytes TransactionPayload(uint8_t address, const Bytes &pdu) {
  Bytes payload = {0x2A, 0, 0, 0, address};
  payload.insert(payload.end(), pdu.begin(), pdu.end());
  return payload;
}

/// A client of the gateway over loopback.
class GatewayClient {
public:
  explicit GatewayClient(int port, const char *host = "127.0.0.1") : shp_(CreateSHPSocket(host, port)) {}
  /// Over a connection made by the test, which it takes over.
  explicit GatewayClient(SHPSocket *connection) : shp_(connection) {}

  bool Send(int32_t id, const Bytes &payload) {
    char *error = nullptr;
    const auto count = static_cast<int32_t>(payload.size());
    return shp_->Send(id, count, payload.data(), count, &error);
  }
  /// The next frame, or id -1 with the reason as payload text.
  SentFrame Receive(int32_t ms = 20000) {
    std::unique_ptr<SHPResult> r(shp_->Receive(ms));
    if (!r || r->GetStatus() != 1) {
      std::string why = r ? r->ErrorText() : "no result";
      return {-1, 0, Bytes(why.begin(), why.end())};
    }
    const uint8_t *data = r->Data();
    return {r->GetId(), r->GetLength(), Bytes(data, data + r->GetLength())};
  }
  SentFrame Exchange(int32_t id, const Bytes &payload) {
    if (!Send(id, payload))
      return {-1, 0, {}};
    return Receive();
  }
  /// The salt of a new salt request, without its NUL ("" on a failure).
  std::string Salt() {
    SentFrame f = Exchange(kSgSaltRequest, {});
    if (f.id != kSgSalt || f.payload.size() != kSgSaltSize)
      return "";
    return std::string(f.payload.begin(), f.payload.end() - 1);
  }
  /// Asks for a salt and logs in; true on 202.
  bool Login(const std::string &user, const std::string &password) {
    const std::string salt = Salt();
    return !salt.empty() && Exchange(kSgLogin, LoginPayload(salt, password, user)).id == kSgLoginAccepted;
  }

private:
  RefHolder<SHPSocket> shp_;
};
