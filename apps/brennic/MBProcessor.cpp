#include "brennic/MBProcessor.h"

#include "base/FileTime.h"
#include "base/NumberText.h"
#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "net/MD5Hash.h"
#include "net/SHPSocket.h"
#include "net/ServerGatewayProtocol.h"
#include "net/TcpSocket.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>

namespace {

// Why a transaction of a client that has not logged in is not forwarded.
constexpr const char *kNotLoggedInText = "Not Logged In.";

class MBProcessorImpl final : public MBProcessor, public SHPReceiver {
public:
  MBProcessorImpl(MBServerParent *parent, const char *user, const char *password, SHPSocket *connection)
      : parent_(parent), shp_(connection) {
    SafeStrCopy(user_, user, sizeof user_);
    SafeStrCopy(password_, password, sizeof password_);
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
    if (length < 0 || (length > 0 && !payload))
      length = 0;
    switch (id) {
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
    if (!released_.load())
      LogServerLine(parent_, "Receive Closed.");
    closed_.store(true);
  }

private:
  void do_AuthenticationSault() {
    // The clock's 100-ns count, shifted past its finest digits: a new salt
    // for every request that comes a little later than the last.
    const uint32_t low = static_cast<uint32_t>(UtcFileTimeNow());
    Hex4Text(salt_, static_cast<int>(low >> 4 & 0xFFFF));
    char *error = nullptr;
    if (!shp_->Send(kSgSalt, kSgSaltSize, salt_, kSgSaltSize, &error))
      LogServerLine(parent_, "do_AuthenticationSault() Send Error:%s.", error ? error : "");
  }

  void do_Authorize(const uint8_t *payload, int32_t length) {
    if (IsBlank(salt_))
      return Refuse("No salt.");
    if (length < kSgLoginUserOffset + 1)
      return Refuse("Authorization format error.");
    char user[kSgTextSize] = {};
    const int32_t room = length - kSgLoginUserOffset;
    for (int32_t i = 0; i < room && i < kSgTextSize - 1 && payload[kSgLoginUserOffset + i]; ++i)
      user[i] = static_cast<char>(payload[kSgLoginUserOffset + i]);
    if (std::strcmp(user, user_) != 0)
      return Refuse("Unknown User.");
    char joined[kSgTextSize];
    FormatText(joined, sizeof joined, "%s%s", salt_, password_);
    std::unique_ptr<Hash> digest(CreateMD5Hash(joined));
    if (!digest || std::memcmp(digest->Digest(), payload, kSgDigestSize) != 0)
      return Refuse("Wrong Password.");
    loggedIn_ = true;
    char *error = nullptr;
    if (!shp_->Send(kSgLoginAccepted, 0, nullptr, 0, &error))
      LogServerLine(parent_, "do_Authorize() Send Error:%s.", error ? error : "");
  }

  void Refuse(const char *text) {
    loggedIn_ = false;
    ErrorReply(kSgLoginRefused, "%s", text);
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
  // Touched on the receive thread only.
  char salt_[kSgSaltSize] = {};
  bool loggedIn_ = false;
  std::atomic<bool> closed_{false};
  std::atomic<bool> released_{false};
  // Last, so that the receive thread it runs has everything above.
  RefHolder<SHPSocket> shp_;
};

} // namespace

MBProcessor *CreateMBProcessorOver(MBServerParent *parent, const char *user, const char *password,
                                   SHPSocket *connection) {
  if (!connection)
    return nullptr;
  MBProcessor *processor = new (std::nothrow) MBProcessorImpl(parent, user, password, connection);
  if (!processor)
    delete connection;
  return processor;
}

MBProcessor *CreateMBProcessor(MBServerParent *parent, const char *user, const char *password, int socketHandle) {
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
  return CreateMBProcessorOver(parent, user, password, connection);
}
