// Feeds arbitrary replies to the two gateway clients of the run time: SHP
// frames to the server-gateway transport (salt, login and transaction
// replies alike) and answer bodies to the web-service transport (login and
// request answers alike). The first byte picks the transport (bit 0) and the
// web-service form (bit 1); the rest is a run of {u16 id, u16 length,
// payload} frames, or of {u16 length, body} answers (little-endian, lengths
// cut to what remains), handed out in order; when they run out the
// connection fails. Every result must be a known status with its PDU inside
// its frame and a terminated text.
#include "net/HTTPClient.h"
#include "net/SHPSocket.h"
#include "runtime/Meshel.h"
#include "runtime/ServerGatewayNet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The error file of the web-service transport goes to a folder of this run.
struct ReplyFuzzHome {
  std::string folder;
  ReplyFuzzHome() {
    char pattern[] = "/tmp/fuzz_gateway_replies_XXXXXX";
    if (!mkdtemp(pattern))
      std::abort();
    folder = pattern;
    setenv("QUILLON_HOME", (folder + "/").c_str(), 1);
    SetMeshelRetryPause(0);
  }
  ~ReplyFuzzHome() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

/// The input, read front to back.
struct ReplyCursor {
  const uint8_t *data;
  size_t size;
  bool Next(std::string &out, size_t headerBytes, uint32_t &id) {
    if (size < headerBytes)
      return false;
    id = headerBytes == 4 ? static_cast<uint32_t>(data[0] | data[1] << 8) : 0;
    const uint8_t *lengthBytes = data + headerBytes - 2;
    size_t length = static_cast<size_t>(lengthBytes[0] | lengthBytes[1] << 8);
    data += headerBytes;
    size -= headerBytes;
    length = std::min(length, size);
    out.assign(reinterpret_cast<const char *>(data), length);
    data += length;
    size -= length;
    return true;
  }
};

class FuzzShpResult : public SHPResult {
public:
  FuzzShpResult(int32_t id, std::string payload) : id_(id), payload_(std::move(payload)) {}
  FuzzShpResult(int32_t status, const char *text) : status_(status), text_(text) {}
  uint8_t *Data() override { return status_ == 1 ? reinterpret_cast<uint8_t *>(payload_.data()) : nullptr; }
  int32_t GetId() override { return id_; }
  int32_t GetLength() override { return static_cast<int32_t>(payload_.size()); }
  int32_t GetStatus() override { return status_; }
  const char *ErrorText() override { return text_; }

private:
  int32_t id_ = 0;
  std::string payload_;
  int32_t status_ = 1;
  const char *text_ = "";
};

class FuzzShpSocket : public SHPSocket {
public:
  explicit FuzzShpSocket(ReplyCursor &input) : input_(input) {}
  bool Send(int32_t, int32_t length, const void *payload, int32_t count, char **) override {
    if (length != count || count < 0 || (count > 0 && !payload))
      std::abort();
    return true;
  }
  bool SendRaw(const void *, int32_t, char **) override { return true; }
  void SetReceiver(SHPReceiver *) override {}
  void Close() override {}
  void Shutdown() override {}
  void SetPayloadLimit(uint32_t) override {}
  SHPResult *Receive(int32_t) override {
    std::string payload;
    uint32_t id = 0;
    if (!input_.Next(payload, 4, id))
      return new FuzzShpResult(3, "Connection Closed");
    return new FuzzShpResult(static_cast<int32_t>(id), std::move(payload));
  }
  bool SendKeepAlive(char **) override { return true; }
  void SetKeepAliveWait(int32_t) override {}

private:
  ReplyCursor &input_;
};

class FuzzResponse : public HTTPResponce {
public:
  explicit FuzzResponse(std::string body) : body_(std::move(body)) {}
  const char *HeaderText() override { return "HTTP/1.1 200 OK"; }
  const char *BodyText() override { return body_.c_str(); }
  int32_t BodyLength() override { return static_cast<int32_t>(body_.size()); }
  int32_t Status() override { return 200; }

private:
  std::string body_;
};

class FuzzHttpClient : public HTTPClient {
public:
  explicit FuzzHttpClient(ReplyCursor &input) : input_(input) {}
  HTTPResponce *Get(const char *url, char **error) override {
    if (!url)
      std::abort();
    std::string body;
    uint32_t unused = 0;
    if (!input_.Next(body, 2, unused)) {
      *error = text_;
      return nullptr;
    }
    return new FuzzResponse(std::move(body));
  }
  HTTPResponce *Post(const char *, const char *, int32_t, char **error) override {
    *error = text_;
    return nullptr;
  }

private:
  ReplyCursor &input_;
  char text_[32] = "Error connecting";
};

void CheckReplyResult(MBResult *result) {
  if (!result)
    std::abort();
  const int32_t status = result->GetStatus();
  if (status < 1 || status > 5 || std::strlen(result->GetErrorText()) > 1023)
    std::abort();
  if (status != 1)
    return;
  const int32_t frameLength = result->GetFrameLength();
  const int32_t pduLength = result->GetPDULength();
  const uint8_t *frame = result->GetFrame();
  const uint8_t *pdu = result->GetPDU();
  if (frameLength < 0 || pduLength < 0 || pdu < frame || pdu + pduLength > frame + frameLength)
    std::abort();
  volatile uint8_t sum = 0;
  for (int32_t i = 0; i < frameLength; ++i)
    sum = static_cast<uint8_t>(sum + frame[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static ReplyFuzzHome home;
  if (size < 1)
    return 0;
  const uint8_t mode = data[0];
  ReplyCursor input{data + 1, size - 1};
  const uint8_t pdu[] = {0x03, 0x00, 0x00, 0x00, 0x02};
  std::unique_ptr<qnNet> net;
  if (mode & 1) {
    ServerGatewayNet *gateway =
        CreateServerGatewayNet([&input](const TCPAddress &, std::string &) { return new FuzzShpSocket(input); });
    gateway->Configure("127.0.0.1", 2020, "operator", "secret", 3);
    net.reset(gateway);
  } else {
    Meshel *service = CreateMeshelNet([&input](const char *, int) { return new FuzzHttpClient(input); });
    service->Configure("127.0.0.1", 80, "operator", "secret", 3, (mode & 2) != 0);
    net.reset(service);
  }
  // Enough transactions to use up a short input, and each result read
  // after the next transaction too.
  std::unique_ptr<MBResult> previous;
  for (int i = 0; i < 4 && input.size > 0; ++i) {
    std::unique_ptr<MBResult> result(net->MBTransaction(1, pdu, sizeof pdu, 1, 0));
    CheckReplyResult(result.get());
    if (previous)
      CheckReplyResult(previous.get());
    previous = std::move(result);
  }
  return 0;
}
