// Kernel RFCOMM stream sockets (BlueZ), and the narrowing of device names.
#include "net/BluetoothStack.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace {

class RfcommSockets : public BluetoothSockets {
public:
  int OpenStream() override {
    int fd = socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    return fd < 0 ? -errno : fd;
  }

  int ConnectStream(int fd, const std::string &address, uint8_t channel) override {
    sockaddr_rc peer;
    std::memset(&peer, 0, sizeof peer);
    peer.rc_family = AF_BLUETOOTH;
    peer.rc_channel = channel;
    if (str2ba(address.c_str(), &peer.rc_bdaddr) != 0)
      return EINVAL;
    int result;
    do
      result = connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
    while (result < 0 && errno == EINTR);
    return result < 0 ? errno : 0;
  }
};

// The length of the UTF-8 sequence starting at s[i] and its code point;
// 0 when the bytes there are not one well-formed sequence.
size_t DecodeUtf8(const std::string &s, size_t i, uint32_t *cp) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b = byte(i);
  size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size())
    return 0;
  uint32_t value = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return 0;
    value = (value << 6) | (byte(i + k) & 0x3Fu);
  }
  static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[len] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  *cp = value;
  return len;
}

} // namespace

std::string NarrowBluetoothName(const std::string &utf8, size_t maxChars) {
  std::string out;
  bool ended = false; // a unit narrowed to 0 ends the name, as in a C text
  auto put = [&](uint32_t unit) {
    if ((unit & 0xFF) == 0)
      ended = true;
    else if (!ended && out.size() < maxChars)
      out.push_back(static_cast<char>(unit & 0xFF));
  };
  for (size_t i = 0; i < utf8.size() && out.size() < maxChars && !ended;) {
    uint32_t cp = 0;
    size_t len = DecodeUtf8(utf8, i, &cp);
    if (len == 0) {
      put(static_cast<uint8_t>(utf8[i])); // not UTF-8: the byte as it is
      ++i;
      continue;
    }
    if (cp >= 0x10000) { // two UTF-16 units
      cp -= 0x10000;
      put(0xD800 | (cp >> 10));
      put(0xDC00 | (cp & 0x3FF));
    } else {
      put(cp);
    }
    i += len;
  }
  return out;
}

BluetoothSockets *CreateRfcommSockets() { return new RfcommSockets; }
