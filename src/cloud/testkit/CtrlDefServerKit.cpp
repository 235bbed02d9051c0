// The stand-in controller-definitions server.
#include "cloud/testkit/CtrlDefServerKit.h"

#include "cloud/testkit/KitRecordBytes.h"
#include "net/CmdFrame.h"
#include "net/UDPMulti.h"

namespace {

// Answers controller-definition commands over UDP from a store in memory. The transport hands what
// arrives to OnReceive, which parses the frame, notes the command and the sender's port, gets an
// Answer from Handle and sends it back to that sender. Handle first uses up a scripted answer for
// the command, if there is one, and otherwise reads the request record and works on stored_.
// Handle takes no lock itself: OnReceive holds lock_ around it, the same lock the test's calls
// take.
constexpr uint32_t kKitSetDef = 1001;
constexpr uint32_t kKitGetDef = 1002;
constexpr uint32_t kKitGetDefStatus = 1003;
constexpr uint32_t kKitVersion = 100;

std::vector<uint8_t> TextBytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

} // namespace

CtrlDefServerKit::CtrlDefServerKit() {
  const char *error = nullptr;
  voUdp *socket = CreatevoUdp(0, &error);
  // Without a socket port_ stays 0 and transport_ stays null, which the destructor allows for.
  if (!socket)
    return;
  port_ = voUdpLocalPort(socket);
  transport_.reset(CreateUDPMulti(socket, 0, 4, "CtrlDefKit"));
  // Set last, since OnReceive answers through transport_.
  transport_->SetReceiver(this);
}

CtrlDefServerKit::~CtrlDefServerKit() {
  if (transport_)
    transport_->SetReceiver(nullptr);
  transport_.reset();
}

std::optional<StoredCtrlDef> CtrlDefServerKit::Stored(const std::string &key) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = stored_.find(key);
  if (found == stored_.end())
    return std::nullopt;
  return found->second;
}

void CtrlDefServerKit::Store(const std::string &key, const StoredCtrlDef &stored) {
  std::lock_guard<std::mutex> guard(lock_);
  stored_[key] = stored;
}

std::vector<uint32_t> CtrlDefServerKit::Commands() const {
  std::lock_guard<std::mutex> guard(lock_);
  return commands_;
}

std::vector<int32_t> CtrlDefServerKit::SenderPorts() const {
  std::lock_guard<std::mutex> guard(lock_);
  return senders_;
}

// Answers queue per command in call order, and each request of that command uses up one.
void CtrlDefServerKit::AnswerNext(uint32_t command, uint32_t code, const std::vector<uint8_t> &bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  scripted_[command].push_back(Answer{code, bytes});
}

// A failed Get Def, 1002, is answered with code 17386.
void CtrlDefServerKit::FailNext(uint32_t command, const std::string &text) {
  AnswerNext(command, command + 0x4000, TextBytes(text));
}

void CtrlDefServerKit::OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port,
                                 const char *) {
  CmdFrame request;
  if (!request.Parse(data, length, "", nullptr))
    return;
  Answer answer;
  {
    std::lock_guard<std::mutex> guard(lock_);
    commands_.push_back(request.Command());
    senders_.push_back(port);
    answer = Handle(request.Command(), request.Payload(), request.PayloadLength());
  }
  // Built and sent outside the lock, so a test's call does not have to wait for the send.
  CmdFrame reply;
  reply.Build(answer.code, "", answer.bytes.empty() ? nullptr : answer.bytes.data(),
              static_cast<int32_t>(answer.bytes.size()));
  transport_->SendTo(reply.Data(), reply.Size(), host, static_cast<uint16_t>(port), nullptr);
}

CtrlDefServerKit::Answer CtrlDefServerKit::Handle(uint32_t command, const uint8_t *payload, int32_t length) {
  auto scripted = scripted_.find(command);
  if (scripted != scripted_.end() && !scripted->second.empty()) {
    // Copied out first, because pop_front destroys the entry.
    Answer answer = scripted->second.front();
    scripted->second.pop_front();
    return answer;
  }
  // A negative length counts as 0. A payload under 12 bytes leaves the record not whole, so the
  // reads in the cases below fail and the request is refused.
  KitRecordIn record(payload, static_cast<size_t>(length > 0 ? length : 0));
  std::string key;
  switch (command) {
  case kKitSetDef: {
    StoredCtrlDef stored;
    // Nothing is stored until the whole record has been read with no byte left over, so a refused
    // request leaves an earlier definition as it was.
    if (record.type != kKitSetDef || record.version != kKitVersion || !record.Text(&key) ||
        !record.Bytes(&stored.definition) || !record.Value(&stored.stamp) || !record.AtEnd())
      return Answer{command + 0x4000, TextBytes("bad Set Def request")};
    stored_[key] = std::move(stored);
    return Answer{command + 0x2000, {}};
  }
  case kKitGetDef:
  case kKitGetDefStatus: {
    if (record.type != kKitGetDef || record.version != kKitVersion || !record.Text(&key) || !record.AtEnd())
      return Answer{command + 0x4000, TextBytes("bad Get Def request")};
    auto found = stored_.find(key);
    if (found == stored_.end())
      return Answer{command + 0x4000, TextBytes("not found")};
    if (command == kKitGetDef)
      return Answer{command + 0x8000, found->second.definition};
    return Answer{command + 0x8000,
                  KitRecordOut(kKitGetDefStatus, kKitVersion).Value(kStatusValue).Value(found->second.stamp).Bytes()};
  }
  default:
    return Answer{command + 0x4000, TextBytes("unknown command")};
  }
}
