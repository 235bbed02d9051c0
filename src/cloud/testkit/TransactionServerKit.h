// A stand-in server for tests and benchmarks: the transaction protocol's
// server end on a loopback TCP port, one QNTransactionServerImpl per
// accepted connection, and a UDP identity server on the same port number.
// Each request is recorded and answered by a handler of the test's own (by
// default: the payload echoed back under the command id, enciphered); knobs
// delay, drop or refuse replies, answer with an error reply, or close the
// connection instead of answering.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct KitRequest {
  int32_t commandId = 0;
  /// The version of the record the payload holds (0 when the payload is no
  /// record).
  uint32_t version = 0;
  std::string accessString;
  std::vector<uint8_t> payload;
};

struct KitReply {
  int32_t id = 0;
  std::vector<uint8_t> bytes;
  bool encrypt = true;
  /// Closes the connection instead of answering.
  bool close = false;
  /// Answers nothing.
  bool silent = false;
};

using KitHandler = std::function<KitReply(const KitRequest &)>;

/// The default handler: the payload back under the command id, enciphered.
KitReply KitEchoHandler(const KitRequest &request);

class TransactionServerKit {
public:
  /// Listens on a loopback port (0: one of the system's choice); requests
  /// with rawCommandId arrive plain.
  explicit TransactionServerKit(KitHandler handler = KitEchoHandler, int32_t rawCommandId = -1, int port = 0);
  ~TransactionServerKit();
  TransactionServerKit(const TransactionServerKit &) = delete;
  TransactionServerKit &operator=(const TransactionServerKit &) = delete;

  /// The TCP port, which is also the identity server's UDP port.
  int Port() const;
  /// False when the UDP port of the same number could not be opened.
  bool IdentityServerUp() const;
  /// The identity server's name and value from now on.
  void SetIdentity(const char *name, uint32_t value);
  /// The identity requests (1001) the identity server was asked so far.
  size_t IdentityQueries() const;
  /// Closes every connection accepted so far, as a server does with idle
  /// ones; later connections are served as before.
  void CloseConnections();

  /// Requests whose access string differs from expected are answered with
  /// an error reply; null (the default) expects the access-string setting.
  void SetExpectedAccessString(const char *expected);

  // Knobs, for the requests handled from now on.
  /// Waits ms before each reply.
  void SetReplyDelay(int32_t ms);
  /// Records requests and answers none.
  void SetDropReplies(bool drop);
  /// Answers each request with reply 1 and this text (null: off).
  void SetRefuseText(const char *text);
  /// Answers each request with reply 10 {code, text} (null text: off).
  void SetErrorReply(int32_t code, const char *text);
  /// Closes the connection instead of answering.
  void SetCloseOnRequest(bool close);

  /// The requests handed to the handler so far, in arrival order.
  std::vector<KitRequest> Requests() const;
  /// Waits until count requests were recorded (generous limit; false on it).
  bool WaitForRequests(size_t count, int32_t ms = 30000) const;
  /// The connections accepted so far.
  size_t Connections() const;
  /// Waits until count connections were accepted.
  bool WaitForConnections(size_t count, int32_t ms = 30000) const;

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
