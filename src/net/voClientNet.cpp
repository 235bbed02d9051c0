/*
 * Sends a command frame over UDP and matches the reply to it, with checked requests layered on
 * top. A good reply moves through three frames by swapping: parsed in one on the delivery thread,
 * published in a second under the lock, and read by the caller from a third. Two event flags, one
 * for errors and one for replies, wake the waiting caller. The target must be set before Send, and
 * Send must precede WaitForResponse, because sending is what records which sender and which codes
 * count as an answer.
 */
#include "net/voClientNet.h"

#include "base/Blob.h"
#include "base/ConsoleMsgs.h"
#include "base/RefHolder.h"
#include "net/CmdFrame.h"
#include "net/HostAddress.h"
#include "net/UDPMulti.h"
#include "net/UDPVNodeCli.h"
#include "net/voEventFlagGroup.h"
#include "net/voNetInterface.h"
#include "net/voSmpLock.h"
#include "net/voUdp.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Send and WaitForResponse use the send frame and the caller's frame without the lock, so they
// belong to one calling thread at a time. The receiver callbacks may run on another thread and
// share state with it only through the lock, the atomics and the flags.
class voClientNetUDPImpl : public voClientNet, public voUdpReceiver, public voErrorHandler, public ConsoleMsgs {
public:
  voClientNetUDPImpl(bool relay, int32_t sizeIndex)
      : ConsoleMsgs("voClientNetUDP"), relay_(relay), sizeIndex_(sizeIndex ? 1 : 0),
        lock_(CreatevoSmpLock("voClientNetUDP")), group_(CreatevoEventFlagGroup("voClientNetUDP")) {
    errorFlag_ = group_->CreateFlag(false, false);
    responseFlag_ = group_->CreateFlag(false, false);
  }

  // Delivery uses the lock, the flags and the frames, so the transport has to go while they all
  // still exist.
  ~voClientNetUDPImpl() override { transport_.reset(); } // no delivery runs after this

  // Null texts are stored as empty ones. A new password applies at once to replies still to come,
  // while the sender a reply must come from changes only with the next Send.
  bool SetTarget(const char *host, uint16_t port, const char *password) override {
    voSmpLockGuard guard(lock_.get());
    std::snprintf(host_, sizeof host_, "%s", host ? host : "");
    std::snprintf(password_, sizeof password_, "%s", password ? password : "");
    port_ = port;
    targetSet_ = true;
    return true;
  }

  // Blocks further sends only. The stored password stays, so a reply already on its way can still
  // be parsed.
  bool ClearTarget() override {
    voSmpLockGuard guard(lock_.get());
    targetSet_ = false;
    return true;
  }

  bool Send(uint32_t command, const uint8_t *payload, int32_t length, const char **error) override {
    // Opening comes before the target check, so a Send without a target still opens the endpoint
    // before it fails.
    if (!open_.load() && !Open(error))
      return false;
    // Local copies let the frame be built and sent without holding the lock, which delivery needs
    // as well.
    char host[64], password[64];
    uint16_t port;
    {
      voSmpLockGuard guard(lock_.get());
      if (!targetSet_) {
        SetError("Target Server Not Set");
        return Fail(error);
      }
      std::memcpy(host, host_, sizeof host);
      std::memcpy(password, password_, sizeof password);
      port = port_;
      // Only the target may answer, unless the command went to everyone.
      uint32_t address = 0;
      if (std::strcmp(host, kBroadcastHostName) == 0)
        replyFrom_.clear();
      else
        replyFrom_ = ResolveIPv4(host, address) ? IPv4Text(address) : std::string(host);
      replyPort_ = port;
    }
    // The command is recorded and the flags are cleared before sending. A reply can arrive before
    // SendTo returns, and a reset after that would wipe out its signal and leave the wait to time
    // out.
    command_.store(command);
    errorFlag_->Reset();
    responseFlag_->Reset();
    sendFrame_.Build(command, password, payload, length);
    const char *sendError = nullptr;
    if (!transport_->SendTo(sendFrame_.Data(), sendFrame_.Size(), host, port, &sendError)) {
      // Passed through "%s" so that a percent sign in the text is not taken as a format.
      SetError("%s", sendError ? sendError : "");
      return Fail(error);
    }
    return true;
  }

  bool WaitForResponse(uint32_t *code, const uint8_t **payload, int32_t *length, int32_t timeoutMs,
                       const char **error) override {
    // The position in this array is the result of the wait: 0 means error, 1 means reply.
    voGrpEventFlag *flags[2] = {errorFlag_, responseFlag_};
    const int which = group_->WaitAny(flags, 2, timeoutMs);
    if (which == -1) {
      // The command is printed in decimal, so 0x106 appears as 262; it is 0 if nothing was sent.
      SetError("CMD(%d) Timeout %d msec", static_cast<int>(command_.load()), timeoutMs);
      Retire();
      return Fail(error);
    }
    if (which == 0) {
      {
        // Delivery may be writing this text at the same moment.
        voSmpLockGuard guard(lock_.get());
        SetError("%s", receiveError_);
      }
      Retire();
      return Fail(error);
    }
    if (which != 1) {
      SetError("UnKnown WaitForResponse State %d", which);
      return Fail(error);
    }
    {
      // The caller reads its own copy: a later datagram lands in the
      // pending frame and never under the caller.
      voSmpLockGuard guard(lock_.get());
      // Only the newest reply is kept: if two arrive before the wait, the caller sees the second.
      // The pointers handed out below lead into reply_, which is why the next swap ends their
      // validity.
      std::swap(reply_, pending_);
    }
    if (code)
      *code = reply_.Command();
    if (payload)
      *payload = reply_.Payload();
    if (length)
      *length = reply_.PayloadLength();
    return true;
  }

  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port, const char *) override {
    char password[64];
    {
      voSmpLockGuard guard(lock_.get());
      // Host and port must both match, so an answer from the right machine but another socket is
      // dropped. Dropping sets no flag, and the caller goes on waiting.
      if (!replyFrom_.empty() && (replyFrom_ != (host ? host : "") || replyPort_ != port)) {
        Printf(kConsoleWarning, "Reply from %s:%d dropped, waiting for %s:%d", host ? host : "", port,
               replyFrom_.c_str(), replyPort_);
        return;
      }
      std::memcpy(password, password_, sizeof password);
    }
    const char *parseError = nullptr;
    // Parsed outside the lock, which is possible because incoming_ is touched only in this
    // callback.
    const bool ok = incoming_.Parse(data, length, password, &parseError);
    // Only a frame that parsed has a code to compare. One that did not goes on as an error and
    // ends the wait at once.
    if (ok && !AnswersCommand(incoming_.Command())) {
      Printf(kConsoleWarning, "Reply %04X dropped, waiting for the reply to %04X", incoming_.Command(),
             command_.load());
      return;
    }
    {
      // The result is stored before the flag is set. The other way round, a woken caller could
      // swap in the previous reply or read an old error text.
      voSmpLockGuard guard(lock_.get());
      if (ok)
        std::swap(incoming_, pending_);
      else
        std::snprintf(receiveError_, sizeof receiveError_, "Receive Frame Error:%s", parseError ? parseError : "");
    }
    (ok ? responseFlag_ : errorFlag_)->Set();
  }

  // Ends a wait in progress. If none is running, the next Send clears the flag.
  void OnError(const char *text) override {
    {
      voSmpLockGuard guard(lock_.get());
      std::snprintf(receiveError_, sizeof receiveError_, "Receive Error:%s", text ? text : "");
    }
    errorFlag_->Set();
  }

  // Only marks the state: the transport is the caller of this method, so destroying it is left to
  // the next Open.
  void OnClose() override { open_.store(false); }

private:
  // Hands out this object's own error text, so SetError has to come first.
  bool Fail(const char **error) {
    if (error)
      *error = voErrorHandler::ErrorText();
    return false;
  }

  /// A reply to the last command sent: its acknowledge, error or data code.
  bool AnswersCommand(uint32_t code) const {
    // Loaded once so that all three comparisons see the same command. For 0x0100 the accepted
    // codes are 0x2100, 0x4100 and 0x8100; 0x0100 itself is not a reply.
    const uint32_t command = command_.load();
    return code == command + voClientNetRequester::kAckReply || code == command + voClientNetRequester::kErrorReply ||
           code == command + voClientNetRequester::kDataReply;
  }

  /// After a wait that got no reply the endpoint is given up, and the next
  /// Send opens a new one: an answer still on its way then reaches a closed
  /// port and can never be taken for a later command's, whatever its code.
  void Retire() { open_.store(false); }

  // On failure open_ stays false, so the next Send tries again.
  bool Open(const char **error) {
    transport_.reset(); // a transport that reported its close
    const char *openError = nullptr;
    voUdp *endpoint = relay_ ? GetUDPVNodeCli()->OpenPort(0, 0, &openError)
                             : GetvoNetInterface()->CreateUdp(&openError, "ClientNetUDP", 0);
    if (!endpoint) {
      SetError("%s", openError ? openError : "");
      return Fail(error);
    }
    transport_.reset(CreateUDPMulti(endpoint, sizeIndex_, 2, relay_ ? "ClientNetCld" : "ClientNet"));
    // Set before the receiver is attached: a close reported right after that must be the last
    // write, or a dead transport would count as open.
    open_.store(true);
    transport_->SetReceiver(this);
    return true;
  }

  bool relay_;
  int32_t sizeIndex_;
  std::unique_ptr<voSmpLock> lock_; // guards the target, the pending frame and the receive text
  std::unique_ptr<voEventFlagGroup> group_;
  voGrpEventFlag *errorFlag_ = nullptr;
  voGrpEventFlag *responseFlag_ = nullptr;
  bool targetSet_ = false;
  char host_[64] = {};
  char password_[64] = {};
  uint16_t port_ = 0;
  std::string replyFrom_;
  int32_t replyPort_ = 0;
  std::atomic<bool> open_{false};
  std::atomic<uint32_t> command_{0}; // the last command sent
  CmdFrame sendFrame_;
  CmdFrame incoming_; // the receive thread's
  CmdFrame pending_;  // the last good reply, under the lock
  CmdFrame reply_;    // the caller's
  char receiveError_[voErrorHandler::kErrorTextSize] = {};
  std::unique_ptr<voUdp> transport_; // last: released first
};

} // namespace

voClientNet *CreateClientNetUDP(bool relay, int32_t sizeIndex) { return new voClientNetUDPImpl(relay, sizeIndex); }

voClientNetRequester::voClientNetRequester(voClientNet *client, const char *host, uint16_t port,
                                           const char *password)
    : client_(client) {
  // A null client leaves this false, and the destructor then touches nothing.
  targetSet_ = client_ && client_->SetTarget(host, port, password);
}

// The client must outlive the requester, since it is called here.
voClientNetRequester::~voClientNetRequester() {
  if (targetSet_)
    client_->ClearTarget();
}

bool voClientNetRequester::Fail(const char **error) {
  if (error)
    *error = error_.ErrorText();
  return false;
}

bool voClientNetRequester::Transact(uint32_t command, const uint8_t *payload, int32_t length, int32_t timeoutMs,
                                    const char **error) {
  const char *text = nullptr;
  // The wait runs only if the send succeeded. The client's text is then copied, so *error and
  // ErrorText() give the same pointer.
  if (!client_->Send(command, payload, length, &text) ||
      !client_->WaitForResponse(&code_, &reply_, &replyLength_, timeoutMs, &text)) {
    error_.SetError("%s", text ? text : "");
    return Fail(error);
  }
  // For command 0x0101 this is 0x4101. The payload has no terminator, so the precision limits how
  // much is read.
  if (code_ == command + kErrorReply) {
    error_.SetError("%.*s", replyLength_, reinterpret_cast<const char *>(reply_));
    return Fail(error);
  }
  return true;
}

bool voClientNetRequester::RequestInto(uint32_t expected, uint32_t command, const uint8_t *payload, int32_t length,
                                       void *out, int32_t outSize, int32_t timeoutMs, const char **error) {
  if (!Transact(command, payload, length, timeoutMs, error))
    return false;
  if (code_ != expected) {
    error_.SetError("Cmd(%04X) Unexpected Response Code(%04X)", command, code_);
    return Fail(error);
  }
  // Only a longer reply is refused. A shorter one succeeds, leaves the rest of the buffer as it
  // was, and its length is not reported.
  if (replyLength_ > outSize) {
    error_.SetError("Cmd(%04X) Unexpected Response Len=%d Bytes, expected %d Bytes", command, replyLength_, outSize);
    return Fail(error);
  }
  if (replyLength_ > 0 && out)
    std::memcpy(out, reply_, static_cast<size_t>(replyLength_));
  return true;
}

// The view leads into the client's frame, so a command sent through another requester on the same
// client ends it too.
bool voClientNetRequester::RequestView(uint32_t expected, uint32_t command, const uint8_t *payload, int32_t length,
                                       const uint8_t **reply, int32_t *replyLength, int32_t timeoutMs,
                                       const char **error) {
  if (!Transact(command, payload, length, timeoutMs, error))
    return false;
  if (code_ != expected) {
    error_.SetError("Cmd(%04X) Unexpected Response Code(%04X)", command, code_);
    return Fail(error);
  }
  if (reply)
    *reply = reply_;
  if (replyLength)
    *replyLength = replyLength_;
  return true;
}

// Accepts the data code only, so a plain acknowledge fails as unexpected. An empty reply gives a
// blob of size 0, which differs from the null of a failure.
Blob *voClientNetRequester::Request(uint32_t command, const uint8_t *payload, int32_t length, int32_t timeoutMs,
                                    const char **error) {
  const uint8_t *reply = nullptr;
  int32_t replyLength = 0;
  if (!RequestView(command + kDataReply, command, payload, length, &reply, &replyLength, timeoutMs, error))
    return nullptr;
  return CreateBlobCopy(reply, replyLength);
}

Blob *voClientNetRequester::Request(uint32_t command, int32_t timeoutMs, const char **error) {
  return Request(command, nullptr, 0, timeoutMs, error);
}
