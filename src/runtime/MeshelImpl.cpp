// The HTTP web-service gateway transport.
#include "runtime/Meshel.h"

#include "base/ErrorHandler.h"
#include "base/FileServices.h"
#include "base/JsonInterpreter.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/NumberText.h"
#include "base/ProgramFolders.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "base/TextHelpers.h"
#include "net/HTTPClient.h"
#include "net/MD5Hash.h"
#include "net/ModbusCRC.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int32_t kMbapSize = 7;
/// An answer shorter than this cannot hold a session id.
constexpr size_t kMinLoginAnswer = 13;
constexpr int32_t kSessionSize = 256;
constexpr int32_t kDataSize = 1024;

std::atomic<uint16_t> theMeshelCounter{1};
std::atomic<int32_t> theMeshelRetryPauseMs{200};

std::string MeshelHex(const uint8_t *bytes, int count) {
  std::string text(static_cast<size_t>(count) * 2 + 1, '\0');
  HexText(text.data(), static_cast<int>(text.size()), bytes, count);
  text.resize(static_cast<size_t>(count) * 2);
  return text;
}

std::string MeshelFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string MeshelFormat(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

/// The answer's text: at most kMaxAnswer characters, up to a zero byte.
std::string AnswerText(HTTPResponce &response) {
  const char *body = response.BodyText();
  if (!body || response.BodyLength() <= 0)
    return "";
  const int32_t length = std::min(response.BodyLength(), Meshel::kMaxAnswer);
  return std::string(body, strnlen(body, static_cast<size_t>(length)));
}

class MeshelImpl final : public Meshel, private ErrorHandler, private MsgBase {
public:
  explicit MeshelImpl(MeshelClientMaker maker)
      : MsgBase("MeshelImpl"), lock_(CreateSmpLock()),
        maker_(maker ? std::move(maker) : [](const char *host, int port) { return CreateHTTPClient(host, port); }) {
    SafeStrCopy(host_, "localhost", sizeof host_);
  }

  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                          int timeoutMs) override;

  const uint8_t *GetLastTx(int &length) override {
    SmpLockGuard guard(lock_.get());
    length = txLength_;
    return tx_;
  }
  const uint8_t *GetLastRx(int &length) override {
    SmpLockGuard guard(lock_.get());
    length = rxLength_;
    return rx_;
  }
  // Each request has a connection of its own: nothing stays open.
  void Close() override {}
  void Lock() override { lock_->Lock(); }
  void Unlock() override { lock_->Unlock(); }
  const char *GetName() override { return "Meshel"; }

  void Configure(const char *host, int port, const char *user, const char *password, int32_t driverId,
                 bool tcpForm) override {
    SmpLockGuard guard(lock_.get());
    host = host ? host : "";
    if (!client_ || std::strncmp(host, host_, sizeof host_ - 1) != 0 || port != port_) {
      SafeStrCopy(host_, host, sizeof host_);
      port_ = port;
      client_.reset(maker_(host_, port_));
    }
    SafeStrCopy(user_, user ? user : "", sizeof user_);
    SafeStrCopy(password_, password ? password : "", sizeof password_);
    driverId_ = driverId;
    tcpForm_ = tcpForm;
    loggedIn_ = false;
  }

private:
  MBResult *Failure(int32_t status) { return CreateMBResultError(ErrorText(), status); }
  /// Keeps the text in the error file for the user; a file that cannot be
  /// written changes nothing else.
  void KeepForUser(const std::string &text) {
    WriteWholeFile((DataFolder() + kMeshelErrorFileName).c_str(), text.data(), text.size());
  }
  /// No answer came: the client's reason becomes the error, kept for the user.
  void NoResponse(const char *reason) {
    SetError("Meshel No Response: %s", reason ? reason : "");
    KeepForUser(ErrorText());
  }
  bool Login();

  RefHolder<SmpLock> lock_;
  MeshelClientMaker maker_;
  // Guarded by lock_:
  char host_[256] = {};
  char password_[256] = {};
  char user_[256] = {};
  int32_t driverId_ = 0;
  int port_ = kDefaultPort;
  bool loggedIn_ = false;
  bool tcpForm_ = false;
  char session_[kSessionSize] = {};
  RefHolder<HTTPClient> client_;
  uint8_t rx_[kMaxFrame] = {};
  int rxLength_ = 0;
  uint8_t tx_[kMaxFrame] = {};
  int txLength_ = 0;
};

bool MeshelImpl::Login() {
  std::unique_ptr<Hash> user(CreateMD5Hash(user_));
  std::unique_ptr<Hash> password(CreateMD5Hash(password_));
  const std::string path = "services/user.ks/login?user=";
  // The password's digest opens a session as well as the password would:
  // the log shows it masked.
  const std::string shown = "/" + path + user->HexDigest() + std::string(std::strlen(password->HexDigest()), '*');
  RMsg("HTTP GetSession request http://%s:%d%s", host_, port_, shown.c_str());

  char *error = nullptr;
  std::unique_ptr<HTTPResponce> response(
      client_->Get((path + user->HexDigest() + password->HexDigest()).c_str(), &error));
  if (!response) {
    NoResponse(error);
    return false;
  }
  const std::string answer = AnswerText(*response);
  if (answer.size() < kMinLoginAnswer) {
    SetError("HTTP Response to short (%d)", static_cast<int>(answer.size()));
    return false;
  }
  RefHolder<JsonInterpreter> json(CreateJsonInterpreter(answer.c_str()));
  const char *why = nullptr;
  char session[kSessionSize];
  if (!json->GetString("login.response.sessionID", session, sizeof session, &why)) {
    SetError("JsonInterpreter::%s", why ? why : "");
    KeepForUser(answer);
    return false;
  }
  SafeStrCopy(session_, session, sizeof session_);
  loggedIn_ = true;
  return true;
}

MBResult *MeshelImpl::MBTransaction(int address, const uint8_t *pdu, int length, uint8_t, int) {
  SmpLockGuard guard(lock_.get());
  // A frame is never cut: a request that does not fit is refused unsent.
  // (A query too long for the HTTP client's request is refused by it.)
  if (length < 0 || length + kMbapSize > kMaxFrame || (length > 0 && !pdu)) {
    SetError("Meshel command(len=%d), exceeds max length", length);
    return Failure(5);
  }
  if (!client_)
    client_.reset(maker_(host_, port_));
  if (!loggedIn_ && !Login())
    return Failure(4);

  std::string request;
  if (tcpForm_) {
    const uint16_t counter = theMeshelCounter.fetch_add(1, std::memory_order_relaxed);
    const uint8_t header[kMbapSize] = {static_cast<uint8_t>(counter >> 8),
                                       static_cast<uint8_t>(counter),
                                       0,
                                       0,
                                       static_cast<uint8_t>((length + 1) >> 8),
                                       static_cast<uint8_t>(length + 1),
                                       static_cast<uint8_t>(address)};
    std::memcpy(tx_, header, kMbapSize);
    if (length > 0)
      std::memcpy(tx_ + kMbapSize, pdu, static_cast<size_t>(length));
    txLength_ = kMbapSize + length;
    request = MeshelFormat("services/file.ks/writeRawDataToDevice?user=%s&deviceID=%d&timeout=%d&data=%s%s",
                           session_, driverId_, kTcpTimeout, MeshelHex(header, kMbapSize).c_str(),
                           MeshelHex(pdu, length).c_str());
  } else {
    tx_[0] = static_cast<uint8_t>(address);
    if (length > 0)
      std::memcpy(tx_ + 1, pdu, static_cast<size_t>(length));
    const uint16_t crc = ModbusCRC16(tx_, length + 1);
    tx_[length + 1] = static_cast<uint8_t>(crc);
    tx_[length + 2] = static_cast<uint8_t>(crc >> 8);
    txLength_ = length + 3;
    request = MeshelFormat("services/file.ks/writeRawData?user=%s&driverID=%d&timeout=%d&data=%s", session_,
                           driverId_, kRtuTimeout, MeshelHex(tx_, txLength_).c_str());
  }

  char *error = nullptr;
  std::unique_ptr<HTTPResponce> response(client_->Get(request.c_str(), &error));
  if (!response) {
    Msg(kLogRW, "HTTP writeRawData request Failed (%s)", error ? error : "");
    NoResponse(error);
    return Failure(3);
  }
  const std::string answer = AnswerText(*response);
  response.reset();
  rxLength_ = 0;

  if (answer.find("Access denied") != std::string::npos) {
    loggedIn_ = false;
    Msg(kLogRW, "Meshel::Access denied");
    SetError("The session has Timed-Out, please try again");
    return Failure(3);
  }
  RefHolder<JsonInterpreter> json(CreateJsonInterpreter(answer.c_str()));
  char text[kMaxAnswer + 1];
  if (json->GetString("error", text, sizeof text, nullptr)) {
    if (tcpForm_) {
      // The service asks for the request once more; that answer is not read.
      const int32_t pause = theMeshelRetryPauseMs.load(std::memory_order_relaxed);
      if (pause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      std::unique_ptr<HTTPResponce> again(client_->Get(request.c_str(), &error));
    }
    Msg(kLogRW, "Meshel Device Error::%s", text);
    SetError("Meshel Device Error::%s", text);
    return Failure(3);
  }
  char data[kDataSize];
  if (json->GetString("responseData", data, sizeof data, nullptr)) {
    rxLength_ = HexToBytes(rx_, kMaxFrame, data, 0);
    // The RTU form's reply ends in a CRC, which is left to the service.
    const int32_t pduOffset = tcpForm_ ? kMbapSize : 1;
    const int32_t pduLength = rxLength_ - pduOffset - (tcpForm_ ? 0 : 2);
    if (pduLength < 0) {
      SetError("Meshel response too short (%d)", rxLength_);
      return Failure(5);
    }
    // The result names the device whose reply this is (the frame's address
    // or unit), as the other transports' results do: a gateway lending this
    // link passes it on with the answer, and its clients take an answer only
    // from the device they asked.
    return CreateMBResultComplete(rx_, rxLength_, rx_[pduOffset - 1], pduOffset, pduLength);
  }
  Msg(kLogW, "HTTP Unknown response (%s).", answer.c_str());
  SetError("Unknown Meshel response");
  return Failure(3);
}

} // namespace

Meshel *CreateMeshelNet(MeshelClientMaker maker) { return new MeshelImpl(std::move(maker)); }

void SetMeshelTransactionCounter(uint16_t next) { theMeshelCounter.store(next, std::memory_order_relaxed); }

void SetMeshelRetryPause(int32_t ms) { theMeshelRetryPauseMs.store(ms < 0 ? 0 : ms, std::memory_order_relaxed); }
