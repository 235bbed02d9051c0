// voClientNet: a request/response client for command frames over UDP. One
// command is outstanding at a time, sent to a target host and port set
// beforehand; the reply is awaited with a time-out. The UDP client runs over
// the multi-frame transport, opened on the first Send either on an endpoint
// of the process network interface or on one of the virtual-node relay.
// voClientNetRequester sets the target for its lifetime and turns a command
// into a checked reply.
#pragma once

#include "net/voErrorHandler.h"

#include <cstdint>

class Blob;

class voClientNet {
public:
  virtual ~voClientNet() = default;
  /// Copies host and password (each cut to 63 characters). True.
  virtual bool SetTarget(const char *host, uint16_t port, const char *password) = 0;
  virtual bool ClearTarget() = 0;
  /// Opens the transport when needed and sends the command frame to the
  /// target. False with *error (when given).
  virtual bool Send(uint32_t command, const uint8_t *payload, int32_t length, const char **error) = 0;
  /// Waits up to timeoutMs for the reply to the last Send: a frame from the
  /// target carrying the command's acknowledge, error or data code (others
  /// are dropped). A wait that ends without one gives the endpoint up, so
  /// the next Send opens a new one and a late reply cannot answer it. The
  /// payload stays valid until the next WaitForResponse.
  virtual bool WaitForResponse(uint32_t *code, const uint8_t **payload, int32_t *length, int32_t timeoutMs,
                               const char **error) = 0;
};

/// A closed client: relay chooses the virtual-node relay over the network
/// interface; any non-zero size index counts as 1. Null when memory runs out.
voClientNet *CreateClientNetUDP(bool relay, int32_t sizeIndex);

class voClientNetRequester {
public:
  /// Reply codes relative to the command.
  static constexpr uint32_t kErrorReply = 0x4000;
  static constexpr uint32_t kDataReply = 0x8000;
  static constexpr uint32_t kAckReply = 0x2000;

  /// Sets the client's target for the requester's lifetime.
  voClientNetRequester(voClientNet *client, const char *host, uint16_t port, const char *password);
  ~voClientNetRequester();
  voClientNetRequester(const voClientNetRequester &) = delete;
  voClientNetRequester &operator=(const voClientNetRequester &) = delete;

  /// Send and WaitForResponse; an error reply (command + 0x4000) fails with
  /// the text it carries.
  bool Transact(uint32_t command, const uint8_t *payload, int32_t length, int32_t timeoutMs, const char **error);
  /// Transact, then the reply must have the expected code and fit outSize
  /// bytes; it is copied to out.
  bool RequestInto(uint32_t expected, uint32_t command, const uint8_t *payload, int32_t length, void *out,
                   int32_t outSize, int32_t timeoutMs, const char **error);
  /// Transact, then the reply must have the expected code; hands out a view
  /// of it, valid until the next command.
  bool RequestView(uint32_t expected, uint32_t command, const uint8_t *payload, int32_t length,
                   const uint8_t **reply, int32_t *replyLength, int32_t timeoutMs, const char **error);
  /// The reply of code command + 0x8000 copied into a new blob (the caller
  /// owns it), or null with *error.
  Blob *Request(uint32_t command, const uint8_t *payload, int32_t length, int32_t timeoutMs, const char **error);
  Blob *Request(uint32_t command, int32_t timeoutMs, const char **error);

  const char *ErrorText() const { return error_.ErrorText(); }

private:
  bool Fail(const char **error);

  voErrorHandler error_;
  voClientNet *client_;
  bool targetSet_ = false;
  uint32_t code_ = 0;
  const uint8_t *reply_ = nullptr;
  int32_t replyLength_ = 0;
};
