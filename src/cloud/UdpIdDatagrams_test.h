// Test helpers: the UDP identity datagrams built byte by byte, and a UDP
// socket stand-in that keeps what is sent through it.
#pragma once

#include "net/UdpSocket.h"

#include <cstdint>
#include <string>
#include <vector>

/// A little-endian 32-bit word.
inline std::string IdWord(uint32_t v) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return bytes;
}

/// The 264-byte identity reply: 1001, the name in 256 bytes, the value.
inline std::string IdReply(const std::string &name, uint32_t value) {
  std::string field = name;
  field.resize(256, '\0');
  return IdWord(1001) + field + IdWord(value);
}

/// The 36-byte address reply: 1002, the text in 32 bytes.
inline std::string IdAddressReply(const std::string &text) {
  std::string reply = IdWord(1002) + text;
  reply.resize(36, '\0');
  return reply;
}

/// A socket that sends nothing: it records each datagram (or refuses it when
/// failSends is set) and receives only the answer, when one is set, which it
/// hands to its receiver at once on each send.
class RecordingUdpSocket final : public UdpSocket {
public:
  struct Sent {
    std::string bytes;
    std::string host;
    int32_t port;
  };

  bool SendTo(const void *data, int32_t length, const char *host, int32_t port, const char **error) override {
    if (failSends) {
      if (error)
        *error = "sendto() error:101";
      return false;
    }
    sent.push_back({std::string(static_cast<const char *>(data), static_cast<size_t>(length)), host ? host : "", port});
    if (receiver && answer)
      receiver->OnReceive(answer->empty() ? nullptr : answer->data(), static_cast<int32_t>(answer->size()),
                          "127.0.0.1", 1);
    return true;
  }
  bool SetReceiver(UdpRcvr *r) override {
    receiver = r;
    return true;
  }
  bool IsOpen() override { return true; }
  int32_t LocalPort() override { return 0; }
  const char *ErrorText() override { return "sendto() error:101"; }

  bool failSends = false;
  UdpRcvr *receiver = nullptr;
  const std::vector<uint8_t> *answer = nullptr;
  std::vector<Sent> sent;
};
