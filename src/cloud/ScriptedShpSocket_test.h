// An SHP socket without a connection, for driving the transaction client
// and server on the caller's thread: it records the frames sent, and a
// test-set answer runs inside Send, as a peer that replies at once would.
#pragma once

#include "net/SHPSocket.h"

#include <cstdint>
#include <functional>
#include <vector>

class ScriptedShpSocket : public SHPSocket {
public:
  struct Frame {
    int32_t id = 0;
    std::vector<uint8_t> payload;
  };

  bool Send(int32_t id, int32_t, const void *payload, int32_t count, char **) override {
    const auto *bytes = static_cast<const uint8_t *>(payload);
    sent.push_back(Frame{id, count > 0 ? std::vector<uint8_t>(bytes, bytes + count) : std::vector<uint8_t>()});
    if (answer)
      answer(id);
    return true;
  }
  bool SendRaw(const void *, int32_t, char **) override { return true; }
  void SetReceiver(SHPReceiver *r) override { receiver = r; }
  void Close() override { receiver = nullptr; }
  void Shutdown() override {}
  void SetPayloadLimit(uint32_t) override {}
  SHPResult *Receive(int32_t) override { return nullptr; }
  bool SendKeepAlive(char **) override { return true; }
  void SetKeepAliveWait(int32_t) override {}

  std::vector<Frame> sent;
  SHPReceiver *receiver = nullptr;
  /// Called after each frame is recorded, with its id.
  std::function<void(int32_t id)> answer;
};
