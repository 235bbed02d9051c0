// Helpers of the transaction tests: connecting an SHP socket to a loopback
// port, owners that count their callbacks, and reading and writing raw SHP
// frames on a plain socket.
#pragma once

#include "base/ByteOrder.h"
#include "base/RefHolder.h"
#include "cloud/TransactionClient.h"
#include "cloud/VNodeTestSupport_test.h"
#include "net/SHPSocket.h"
#include "net/TCPAddress.h"
#include "net/TcpSocket.h"
#include "net/TcpTestPeer.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <unistd.h>
#include <string>
#include <vector>

/// An SHP socket connected to the loopback port; null when the connect fails.
inline SHPSocket *ConnectShp(int port) {
  RefHolder<TCPAddress> address(CreateTCPAddress("127.0.0.1", port, true));
  char *error = nullptr;
  const int fd = ConnectWithTimeOut(address.get(), 10000, &error);
  if (fd == kNoSocket)
    return nullptr;
  return CreateSHPSocketOver(CreateTcpSocket(fd));
}

/// Counts the callbacks of either client's owner. Every reply but id 1
/// arrives enciphered unless plainIds says otherwise.
template <class Parent> class CountingOwner : public Parent {
public:
  void OnReceiveError(const char *text) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (errors == 0)
      firstError_ = text;
    ++errors;
  }
  std::string FirstError() {
    std::lock_guard<std::mutex> guard(lock_);
    return firstError_;
  }
  void OnConnectionClosed() override { ++closes; }
  bool DecryptReply(int32_t replyId) override {
    for (int32_t id : plainIds)
      if (id == replyId)
        return false;
    return replyId != kTxFailed;
  }

  std::vector<int32_t> plainIds;
  std::atomic<int> errors{0};
  std::atomic<int> closes{0};

private:
  std::mutex lock_;
  std::string firstError_;
};

/// One SHP frame as read from a plain socket.
struct RawShpFrame {
  uint32_t marker = 0;
  int32_t id = 0;
  std::vector<uint8_t> payload;
  bool complete = false;
};

inline RawShpFrame ReadShpFrame(int fd) {
  RawShpFrame frame;
  std::vector<uint8_t> header = ReadExactly(fd, 12);
  if (header.size() != 12)
    return frame;
  frame.marker = LoadUInt32(header.data());
  frame.id = LoadInt32(header.data() + 4);
  const int32_t length = LoadInt32(header.data() + 8);
  frame.payload = ReadExactly(fd, static_cast<size_t>(length));
  frame.complete = frame.payload.size() == static_cast<size_t>(length);
  return frame;
}

/// The 12-byte SHP header of a frame with this id and payload length.
inline std::vector<uint8_t> ShpHeader(int32_t id, int32_t length) {
  std::vector<uint8_t> header(12);
  StoreInt32(header.data(), static_cast<int32_t>(ShpFrameMarker));
  StoreInt32(header.data() + 4, id);
  StoreInt32(header.data() + 8, length);
  return header;
}

inline void WriteShpFrame(int fd, int32_t id, const std::vector<uint8_t> &payload) {
  std::vector<uint8_t> frame = ShpHeader(id, static_cast<int32_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  WriteAll(fd, frame.data(), frame.size());
}

inline std::vector<uint8_t> BlobBytes(Blob *blob) {
  return blob ? std::vector<uint8_t>(blob->Data(), blob->Data() + blob->Size()) : std::vector<uint8_t>();
}

inline std::string BlobText(Blob *blob) {
  if (!blob || blob->Size() == 0)
    return "";
  const char *data = reinterpret_cast<const char *>(blob->Data());
  return std::string(data, strnlen(data, static_cast<size_t>(blob->Size())));
}

