// Feeds arbitrary frames to one connection of the TCP/IP server gateway the
// way the SHP layer delivers them: the processor answers over a connection
// that only records, with a parent whose answers the input chooses. The
// input is a mode byte, then frames of {u16 id, u16 payload length, payload}
// (little-endian, the length cut to what remains). Mode bit 0 logs in first
// with a correct digest, so that transactions reach the parent; bits 1-2
// pick the parent's answer. Every reply must be one the protocol knows, its
// header length the bytes sent, and its texts terminated within 256 bytes.
// Every request gets exactly one reply until the processor ends the
// conversation (after a refused login, or on the frame layer's error
// frame), and none after.
#include "brennic/GatewayTestPeer.h"
#include "brennic/MBProcessor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool IsText(int32_t id) {
  return id == kSgLoginRefused || id == kSgTransactionFailed || id == kSgUnknownCommand;
}

void CheckReply(const SentFrame &f) {
  if (f.length != static_cast<int32_t>(f.payload.size()))
    std::abort();
  switch (f.id) {
  case kSgSalt:
    if (f.payload.size() != kSgSaltSize || f.payload[4] != 0)
      std::abort();
    return;
  case kSgLoginAccepted:
    if (!f.payload.empty())
      std::abort();
    return;
  case kSgTransactionDone:
    if (f.payload.empty() || f.payload.size() > 1 + kSgMaxReplyPdu)
      std::abort();
    return;
  default:
    if (!IsText(f.id) || f.payload.empty() || f.payload.size() > kSgTextSize || f.payload.back() != 0 ||
        std::memchr(f.payload.data(), 0, f.payload.size()) != f.payload.data() + f.payload.size() - 1)
      std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;

  TestGatewayParent parent;
  // The parent echoes (0), answers with more PDU bytes than a reply holds
  // (1), fails (2) or answers with the request's length as PDU length (3).
  switch ((mode >> 1) & 3) {
  case 1:
    parent.SetAnswer([](const uint8_t *, int32_t, int32_t address) { return new PduResult(address, Bytes(300, 1)); });
    break;
  case 2:
    parent.SetAnswer([](const uint8_t *, int32_t, int32_t) { return CreateMBResultError("TimeOut", 2); });
    break;
  case 3:
    parent.SetAnswer([](const uint8_t *, int32_t length, int32_t address) {
      return new PduResult(address, Bytes(static_cast<size_t>(length) * 2, 7));
    });
    break;
  default:
    break;
  }
  std::vector<SentFrame> sent;
  bool shut = false;
  auto *connection = new RecordingShpSocket(&sent, &shut);
  RefHolder<MBProcessor> processor(CreateMBProcessorOver(&parent, "admin", "pw", connection));
  SHPReceiver *receiver = connection->Receiver();

  if (mode & 1) {
    receiver->OnReceive(kSgSaltRequest, nullptr, 0);
    if (sent.size() != 1)
      std::abort();
    const std::string salt(sent[0].payload.begin(), sent[0].payload.begin() + 4);
    const Bytes login = LoginPayload(salt, "pw", "admin");
    receiver->OnReceive(kSgLogin, login.data(), static_cast<int32_t>(login.size()));
    if (sent.size() != 2 || sent[1].id != kSgLoginAccepted)
      std::abort();
  }

  size_t at = 0;
  while (at + 4 <= size) {
    const int32_t id = data[at] | data[at + 1] << 8;
    size_t length = static_cast<size_t>(data[at + 2] | data[at + 3] << 8);
    at += 4;
    length = std::min(length, size - at);
    // A payload of its own, so that reads beyond it are seen.
    Bytes payload(data + at, data + at + length);
    at += length;
    const size_t before = sent.size();
    const bool ended = shut;
    receiver->OnReceive(id, payload.empty() ? nullptr : payload.data(), static_cast<int32_t>(payload.size()));
    if (ended || id == kShpErrorId) {
      if (sent.size() != before || !shut)
        std::abort(); // an ended conversation answers nothing
      continue;
    }
    if (sent.size() != before + 1)
      std::abort(); // every request gets exactly one reply
    CheckReply(sent.back());
    if ((sent.back().id == kSgLoginRefused) != shut)
      std::abort(); // a refused login, and only that, ends it
  }
  return 0;
}
