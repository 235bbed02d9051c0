// Feeds arbitrary datagrams to the UDP identity server's and client's
// receive paths. The input is a run of datagrams, each a little-endian
// 16-bit length (cut to what is left) and its bytes. Each datagram goes to
// the server, which may answer only the two requests with their fixed-size
// replies, and is the answer a client gets to an identity or an address
// request (alternately), which it may take only when it is that request's
// whole reply.
#include "cloud/UdpIDclient.h"
#include "cloud/UdpIDserver.h"
#include "cloud/UdpIdDatagrams_test.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t IdentityWordAt(const uint8_t *data) {
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16 |
         static_cast<uint32_t>(data[3]) << 24;
}

void IdentityCheck(bool holds) {
  if (!holds)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto *serverSocket = new RecordingUdpSocket;
  UdpIDserverImpl server(serverSocket, "Quillon", 100);
  auto *clientSocket = new RecordingUdpSocket;
  // The recording socket hands its answers over as from 127.0.0.1:1, the
  // server's address here: the client takes answers from its server only.
  UdpIDclientImpl client("127.0.0.1", 1, clientSocket);

  size_t at = 0;
  int index = 0;
  while (at + 2 <= size) {
    size_t length = static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8;
    at += 2;
    length = std::min(length, size - at);
    // A copy of its own, so a read past the datagram's end is caught.
    const std::vector<uint8_t> datagram(data + at, data + at + length);
    at += length;
    const uint8_t *bytes = datagram.empty() ? nullptr : datagram.data();
    const auto n = static_cast<int32_t>(datagram.size());
    const uint32_t code = n >= 4 ? IdentityWordAt(bytes) : 0;

    serverSocket->sent.clear();
    server.OnReceive(bytes, n, "203.0.113.7", 4000);
    if (code == kUdpIdRequest)
      IdentityCheck(serverSocket->sent.size() == 1 && serverSocket->sent[0].bytes == IdReply("Quillon", 100));
    else if (code == kUdpInfoRequest)
      IdentityCheck(serverSocket->sent.size() == 1 && serverSocket->sent[0].bytes == IdAddressReply("203.0.113.7"));
    else
      IdentityCheck(serverSocket->sent.empty());

    clientSocket->answer = &datagram;
    const char *error = nullptr;
    if (index++ % 2 == 0) {
      const char *name = nullptr;
      uint32_t value = 0;
      const bool ok = client.RequestId(&name, &value, &error);
      IdentityCheck(ok == (code == kUdpIdRequest && n == kUdpIdReplySize));
      if (ok)
        IdentityCheck(std::strlen(name) < static_cast<size_t>(kUdpIdNameSize) && value == IdentityWordAt(bytes + 260));
      else
        IdentityCheck(std::strcmp(error, "Server error") == 0);
    } else {
      const char *address = nullptr;
      const bool ok = client.RequestInfo(&address, &error);
      // Only a whole address reply with a text answers.
      IdentityCheck(ok == (code == kUdpInfoRequest && n == kUdpInfoReplySize && bytes[4] != 0));
      if (ok)
        IdentityCheck(std::strlen(address) < static_cast<size_t>(kUdpInfoAddressSize));
      else
        IdentityCheck(std::strcmp(error, "Server error") == 0);
    }
    clientSocket->answer = nullptr;
    // A datagram that comes without a request is taken by no one.
    client.OnReceive(bytes, n, "127.0.0.1", 1);
  }
  return 0;
}
