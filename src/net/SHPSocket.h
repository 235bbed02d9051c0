// SHP frames: the message framing of the suite's TCP conversations with its
// servers and between its own programs. A frame is a 12-byte little-endian
// header {start word 0x76E6D291, id, payload length} and the payload.
#pragma once

#include "base/Blob.h"
#include "base/ErrorHandler.h"
#include "base/pStreamChunk.h"
#include "net/TcpSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>

inline constexpr int32_t kShpHeaderSize = 12;
inline constexpr uint32_t kShpMaxPayload = 40000000;
inline constexpr int32_t kShpInitialCapacity = 100000;
inline constexpr int32_t kShpSpareCapacity = 50000;
/// Frame ids of this layer.
inline constexpr int32_t kShpErrorId = 2;
inline constexpr int32_t kShpKeepAliveId = 11;
inline constexpr int32_t kShpKeepAliveReplyId = 12;
/// How long SendKeepAlive waits for the reply unless told otherwise.
inline constexpr int32_t kShpKeepAliveWaitMs = 3000;

/// The frame parser: one block holding header and payload, grown to the
/// largest frame seen (plus spare) and never shrunk.
class shpRecieveBuffer : public RecieveBuffer {
public:
  explicit shpRecieveBuffer(int32_t payloadCapacity = kShpInitialCapacity);

  void Clear() override;
  const char *ErrorText() override { return error_.ErrorText(); }
  bool IsComplete() override { return state_ == kComplete; }
  uint8_t *WritePointer() override { return block_->Data() + received_; }
  int32_t Remaining() override;
  bool Add(int32_t count) override;

  int32_t GetId() const;
  int32_t GetLength() const;
  const uint8_t *Payload() const { return block_->Data() + kShpHeaderSize; }
  const uint8_t *Frame() const { return block_->Data(); }
  int32_t Capacity() const { return capacity_; }
  /// The largest payload a header may announce (kShpMaxPayload unless
  /// lowered); a larger one becomes an error frame and nothing is allocated
  /// for it.
  void SetPayloadLimit(uint32_t bytes) { limit_.store(bytes > kShpMaxPayload ? kShpMaxPayload : bytes); }

private:
  enum State { kEmpty, kHeader, kPayload, kComplete };
  bool CheckHeader();

  std::unique_ptr<pStreamChunk> block_;
  int32_t capacity_;
  ErrorHandler error_;
  int32_t received_ = 0;
  int32_t state_ = kEmpty;
  std::atomic<uint32_t> limit_{kShpMaxPayload};
};

/// The result of a synchronous receive; the caller deletes it.
class SHPResult : public Blob {
public:
  /// The payload (null for an error).
  uint8_t *Data() override = 0;
  int32_t Size() override { return GetLength(); }
  virtual int32_t GetId() = 0;
  virtual int32_t GetLength() = 0;
  /// 1 complete, 2 time-out, 3 error.
  virtual int32_t GetStatus() = 0;
  virtual const char *ErrorText() = 0;
};

/// The owner of an asynchronous connection; called on the receive thread.
class SHPReceiver {
public:
  virtual ~SHPReceiver() = default;
  /// payload is valid during the call only.
  virtual void OnReceive(int32_t id, const uint8_t *payload, int32_t length) = 0;
  virtual void OnError(const char *text) = 0;
  virtual void OnClosed() = 0;
};

class SHPSocket {
public:
  /// Releases the TCP socket (stops its receive thread and closes it).
  virtual ~SHPSocket() = default;
  /// Sends one frame {id, length, count payload bytes}.
  virtual bool Send(int32_t id, int32_t length, const void *payload, int32_t count, char **error) = 0;
  /// Sends bytes unframed.
  virtual bool SendRaw(const void *bytes, int32_t length, char **error) = 0;
  /// From now on frames arrive at receiver (keep-alives are answered here).
  virtual void SetReceiver(SHPReceiver *receiver) = 0;
  virtual void Close() = 0;
  /// Ends the conversation from any thread, the receive thread included:
  /// the peer sees the connection closed and the receiver gets OnClosed.
  /// What was sent before still goes out.
  virtual void Shutdown() = 0;
  /// The largest payload a received header may announce (at most, and by
  /// default, kShpMaxPayload). A larger one is never allocated: the receiver
  /// gets an error frame (id kShpErrorId, "Error SHP packet size=%u") and
  /// the connection is reported closed.
  virtual void SetPayloadLimit(uint32_t bytes) = 0;
  /// Waits up to ms for one frame; null only when memory runs out.
  virtual SHPResult *Receive(int32_t ms) = 0;
  /// Sends a keep-alive and waits for its reply (3000 ms unless
  /// SetKeepAliveWait said otherwise).
  virtual bool SendKeepAlive(char **error) = 0;
  /// Replaces the keep-alive's wait for its reply.
  virtual void SetKeepAliveWait(int32_t ms) = 0;
};

/// Resolves host, connects (2500 ms; a failed connect is retried by the
/// first send); null only when memory runs out.
SHPSocket *CreateSHPSocket(const char *host, int port);
/// Over a connected TCP socket, which it takes over.
SHPSocket *CreateSHPSocketOver(TcpSocket *socket);
