#include "brennic/MBProcessor.h"

#include "base/NumberText.h"
#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "brennic/LoginLimiter.h"
#include "net/MD5Hash.h"
#include "net/SHPSocket.h"
#include "net/ServerGatewayProtocol.h"
#include "net/TcpSocket.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <openssl/crypto.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>

namespace {

// Why a transaction of a client that has not logged in is not forwarded.
constexpr const char *kNotLoggedInText = "Not Logged In.";
// Why a login on a salt handed out beyond the peer's limit is refused.
constexpr const char *kTooManyFailuresText = "Too many failed logins.";

class MBProcessorImpl final : public MBProcessor, public SHPReceiver {
public:
  MBProcessorImpl(MBServerParent *parent, const MBProcessorSetup &setup, LoginLimiter *ownLimiter,
                  SHPSocket *connection)
      : parent_(parent), peer_(setup.peer ? setup.peer : ""), ownLimiter_(ownLimiter),
        limiter_(setup.limiter ? setup.limiter : ownLimiter), shp_(connection) {
    SafeStrCopy(user_, setup.user, sizeof user_);
    SafeStrCopy(password_, setup.password, sizeof password_);
    shp_->SetPayloadLimit(kMaxFrameBeforeLogin);
    shp_->SetReceiver(this);
  }

  ~MBProcessorImpl() override {
    // Ending the receive thread reports the connection as reset: that is
    // the server letting go of it, not a receive error.
    released_.store(true);
    // The receive thread uses the connection until it has ended.
    shp_->Close();
    shp_.reset();
  }

  bool IsClosed() override { return closed_.load(); }

  // SHPReceiver, on the connection's receive thread.
  void OnReceive(int32_t id, const uint8_t *payload, int32_t length) override {
    if (ended_)
      return; // the conversation is over: nothing more is answered
    if (length < 0 || (length > 0 && !payload))
      length = 0;
    switch (id) {
    case kShpErrorId:
      // The frame layer ends the conversation: a header announced more than
      // may be received now (its text says how much).
      LogServerLine(parent_, "Receive Error(%s)", ErrorFrameText(payload, length).c_str());
      End();
      break;
    case kSgSaltRequest:
      do_AuthenticationSault();
      break;
    case kSgLogin:
      do_Authorize(payload, length);
      break;
    case kSgTransaction:
      do_Transaction(payload, length);
      break;
    default:
      ErrorReply(kSgUnknownCommand, "Unknown Server Gateway Command:%d", id);
      break;
    }
  }

  void OnError(const char *text) override {
    if (!released_.load())
      LogServerLine(parent_, "Receive Error(%s)", text ? text : "");
  }

  void OnClosed() override {
    // Closed before the line, so that whoever reads the line finds it so.
    closed_.store(true);
    if (!released_.load())
      LogServerLine(parent_, "Receive Closed.");
  }

private:
  void do_AuthenticationSault() {
    // An unpredictable salt: one seen on the wire tells nothing about the
    // next, so a recorded login cannot be made to fit.
    uint16_t value = 0;
    ssize_t got;
    do
      got = getrandom(&value, sizeof value, 0);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof value)) {
      LogServerLine(parent_, "do_AuthenticationSault() Random Source Error:%s.",
                    got < 0 ? std::strerror(errno) : "short read");
      salt_[0] = 0;
      return End();
    }
    Hex4Text(salt_, value);
    // A salt asked for again replaces the last, which stays counted as a
    // failed attempt.
    saltLive_ = limiter_->Begin(peer_, &ticket_);
    char *error = nullptr;
    if (!shp_->Send(kSgSalt, kSgSaltSize, salt_, kSgSaltSize, &error))
      LogServerLine(parent_, "do_AuthenticationSault() Send Error:%s.", error ? error : "");
  }

  void do_Authorize(const uint8_t *payload, int32_t length) {
    if (IsBlank(salt_))
      return Refuse("No salt.");
    // Each salt serves one attempt.
    char salt[kSgSaltSize];
    SafeStrCopy(salt, salt_, sizeof salt);
    salt_[0] = 0;
    if (!saltLive_) {
      if (limiter_->Report(peer_))
        LogServerLine(parent_, "Too many failed logins from %s: refused.", peer_.c_str());
      return Refuse(kTooManyFailuresText);
    }
    if (length < kSgLoginUserOffset + 1)
      return Refuse("Authorization format error.");
    char user[kSgTextSize] = {};
    const int32_t room = length - kSgLoginUserOffset;
    for (int32_t i = 0; i < room && i < kSgTextSize - 1 && payload[kSgLoginUserOffset + i]; ++i)
      user[i] = static_cast<char>(payload[kSgLoginUserOffset + i]);
    if (std::strcmp(user, user_) != 0)
      return Refuse("Unknown User.");
    char joined[kSgTextSize];
    FormatText(joined, sizeof joined, "%s%s", salt, password_);
    std::unique_ptr<Hash> digest(CreateMD5Hash(joined));
    // Compared in constant time: how long the answer takes tells nothing
    // about how much of the digest was right.
    if (!digest || CRYPTO_memcmp(digest->Digest(), payload, kSgDigestSize) != 0)
      return Refuse("Wrong Password.");
    limiter_->Succeeded(peer_, ticket_);
    loggedIn_ = true;
    // A logged-in client's frames may be as large as the transport takes.
    shp_->SetPayloadLimit(kShpMaxPayload);
    char *error = nullptr;
    if (!shp_->Send(kSgLoginAccepted, 0, nullptr, 0, &error))
      LogServerLine(parent_, "do_Authorize() Send Error:%s.", error ? error : "");
  }

  // A refused login is answered, then the connection is closed: every
  // further guess needs a new connection and a new salt.
  void Refuse(const char *text) {
    loggedIn_ = false;
    ErrorReply(kSgLoginRefused, "%s", text);
    End();
  }

  // Ends the conversation: nothing more is read or answered, and the client
  // sees the connection closed after what was sent.
  void End() {
    ended_ = true;
    shp_->Shutdown();
  }

  static std::string ErrorFrameText(const uint8_t *payload, int32_t length) {
    const auto *text = reinterpret_cast<const char *>(payload);
    return length > 0 ? std::string(text, strnlen(text, static_cast<size_t>(length))) : std::string();
  }

  void do_Transaction(const uint8_t *payload, int32_t length) {
    // Only a client that logged in reaches the device: the link carries
    // resets and program uploads as well as reads.
    if (!loggedIn_)
      return ErrorReply(kSgTransactionFailed, "%s", kNotLoggedInText);
    if (length < kSgTransactionPduOffset + 1)
      return ErrorReply(kSgTransactionFailed, "Transaction format error.");
    const int32_t address = payload[kSgTransactionAddressOffset];
    std::unique_ptr<MBResult> result(
        parent_->Transaction(payload + kSgTransactionPduOffset, length - kSgTransactionPduOffset, address));
    if (!result)
      return ErrorReply(kSgTransactionFailed, "Modbus Transaction error:%s", "no result");
    if (result->GetStatus() != 1)
      return ErrorReply(kSgTransactionFailed, "Modbus Transaction error:%s", result->GetErrorText());
    const int32_t pduLength = result->GetPDULength();
    if (pduLength < 0 || pduLength > kSgMaxReplyPdu || (pduLength > 0 && !result->GetPDU()))
      return ErrorReply(kSgTransactionFailed, "Modbus Transaction error:answer of %d bytes is too long", pduLength);
    uint8_t reply[1 + kSgMaxReplyPdu];
    // The device the link's result names (the one it asked, on a serial line
    // as on a network): clients take the answer as that device's only.
    reply[0] = static_cast<uint8_t>(result->GetAddress());
    if (pduLength > 0)
      std::memcpy(reply + 1, result->GetPDU(), static_cast<size_t>(pduLength));
    char *error = nullptr;
    if (!shp_->Send(kSgTransactionDone, pduLength + 1, reply, pduLength + 1, &error))
      LogServerLine(parent_, "do_Transaction() Send Error:%s.", error ? error : "");
  }

  void ErrorReply(int32_t id, const char *format, ...) __attribute__((format(printf, 3, 4))) {
    char text[kSgTextSize];
    va_list args;
    va_start(args, format);
    FormatTextV(text, sizeof text, format, args);
    va_end(args);
    const int32_t length = static_cast<int32_t>(std::strlen(text)) + 1;
    char *error = nullptr;
    if (!shp_->Send(id, length, text, length, &error))
      LogServerLine(parent_, "SHP Processor Send Error:%s.", error ? error : "");
  }

  MBServerParent *parent_;
  char user_[kSgTextSize] = {};
  char password_[kSgTextSize] = {};
  const std::string peer_;
  std::unique_ptr<LoginLimiter> ownLimiter_;
  LoginLimiter *limiter_;
  // Touched on the receive thread only.
  char salt_[kSgSaltSize] = {};
  bool saltLive_ = false; // a login on salt_ may be tried
  uint64_t ticket_ = 0;   // salt_'s attempt at the limiter
  bool loggedIn_ = false;
  bool ended_ = false;
  std::atomic<bool> closed_{false};
  std::atomic<bool> released_{false};
  // Last, so that the receive thread it runs has everything above.
  RefHolder<SHPSocket> shp_;
};

} // namespace

MBProcessor *CreateMBProcessorOver(MBServerParent *parent, const MBProcessorSetup &setup, SHPSocket *connection) {
  if (!connection)
    return nullptr;
  LoginLimiter *own = setup.limiter ? nullptr : CreateLoginLimiter();
  MBProcessor *processor =
      setup.limiter || own ? new (std::nothrow) MBProcessorImpl(parent, setup, own, connection) : nullptr;
  if (!processor) {
    delete own;
    delete connection;
  }
  return processor;
}

MBProcessor *CreateMBProcessor(MBServerParent *parent, const MBProcessorSetup &setup, int socketHandle) {
  TcpSocket *socket = CreateTcpSocket(socketHandle);
  if (!socket) {
    close(socketHandle);
    return nullptr;
  }
  SHPSocket *connection = CreateSHPSocketOver(socket);
  if (!connection) {
    delete socket;
    return nullptr;
  }
  return CreateMBProcessorOver(parent, setup, connection);
}
