// MakerServerSession: the connection and request path that the weather,
// notifications, accounts and cloud-history clients share. It connects on demand (a UDP identity query
// to the server's port, then an SHP connection to the same port, both made
// by the owner's ConnectionsParent), sends one net-transaction request at a
// time with the access-string setting, and turns the reply into a status:
// reply 1 (the transport failed) drops the connection, reply 10 carries the
// server's own {code, text}, any other reply is the request's data. The
// cloud-history client speaks over the transaction client of the cloud
// server interface (payload child 3012); the others over the net variant.
//
// A session is used by one thread at a time; only the connection-closed
// notice comes from the socket's receive thread.
#pragma once

#include "base/Blob.h"
#include "base/StatusResult.h"
#include "base/bStream.h"
#include "cloud/ConnectionsParent.h"
#include "cloud/TransactionClient.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

/// Result codes of the clients of the maker's servers.
inline constexpr int32_t kCloudNotConnected = 102001;
inline constexpr int32_t kCloudUnexpectedReply = 102002;
/// A reply too short for what it must hold.
inline constexpr int32_t kCloudShortReply = 102003;
/// The success reply of requests without reply data.
inline constexpr int32_t kCloudStatusReplyId = 930001;
/// How long a request waits for its reply.
inline constexpr int32_t kCloudReplyWaitMs = 3000;

/// What tells one client's session from another's.
struct MakerServerStyle {
  /// The connect failure when no UDP socket can be had.
  const char *udpSocketFailed;
  /// The connect failure when the identity query goes unanswered; %s is the
  /// host.
  const char *notOnLineFormat;
  /// The application-log line of each connect (null: none).
  const char *connectLine;
  /// True: a connection the server closed is given up at once, so that the
  /// next request connects again; false: only a failed request notices it.
  bool closeEndsConnection;
  /// The result text of an unexpected reply id to a request without reply
  /// data; %d is the id.
  const char *unexpectedReplyFormat = "unexpected response id (%d)";
  /// True: the QNTransactionClient variant, whose receive errors also give
  /// the connection up.
  bool qnTransaction = false;
  /// The longest host kept.
  int hostLimit = 63;
  /// True: notOnLineFormat takes a second %s, the identity query's error.
  bool notOnLineWithReason = false;
  /// True: an error reply of code 0 to a request without reply data
  /// (TransactStatus, TransactAnyReply) is the server's success. Otherwise,
  /// and always for requests with reply data, an error reply fails whatever
  /// its code.
  bool commandZeroCodeSucceeds = false;
};

class MakerServerSession final : public NetTransactionClientParent, public QNTransactionClientParent {
public:
  /// host is cut to the style's limit; port is read at each connect.
  MakerServerSession(ConnectionsParent *connections, const char *host, int32_t (*port)(),
                     const MakerServerStyle &style, int32_t replyWaitMs = kCloudReplyWaitMs);
  ~MakerServerSession() override;
  MakerServerSession(const MakerServerSession &) = delete;
  MakerServerSession &operator=(const MakerServerSession &) = delete;

  /// The request stream, emptied: write the request record into it.
  bStreamPlus *NewRequest();
  /// Sends the request stream as requestId. {0, "Success"} with *reply (valid
  /// until the next request) the reply's bytes; otherwise the failure and
  /// *reply null. An error reply is a failure whatever its code: code 0
  /// becomes kTxErrorReplyId. replyWaitMs below 0 takes the session's wait. encrypt
  /// false sends the request plain (the protocol's other way of sending).
  StatusResult Transact(int32_t requestId, Blob **reply, int32_t replyWaitMs = -1, bool encrypt = true);
  /// The same for requests without reply data: reply successId is success,
  /// any other id other than 1 and 10 gives 102002 with the style's
  /// unexpected-reply text.
  StatusResult TransactStatus(int32_t requestId, int32_t successId = kCloudStatusReplyId,
                              int32_t replyWaitMs = -1, bool encrypt = true);
  /// The same for requests without reply data that take any reply but 1
  /// and 10 as done: {0, "Success"}, or the failure.
  StatusResult TransactAnyReply(int32_t requestId, int32_t replyWaitMs = -1, bool encrypt = true);
  /// True: no identity query before connecting.
  void SetSkipIdentityCheck(bool skip) { skipIdentityCheck_ = skip; }

  bool IsConnected() const { return connected_.load(); }
  /// May be called from any thread: a request waiting for its reply ends at
  /// once with reply 1, and every later request fails without connecting.
  void Abort();

  void OnReceiveError(const char *) override;
  void OnConnectionClosed() override;
  /// Every reply arrives enciphered but the server's plain error text (1).
  bool DecryptReply(int32_t replyId) override;

private:
  bool Connect();
  /// Connects and sends: true with the reply's id and bytes, false with
  /// *status the failure or the server's own status.
  /// zeroCodeSucceeds: an error reply with code 0 is passed on as it came.
  bool Run(int32_t requestId, int32_t *replyId, Blob **reply, StatusResult *status, int32_t replyWaitMs,
           bool encrypt, bool zeroCodeSucceeds);

  ConnectionsParent *connections_;
  int32_t (*port_)();
  const MakerServerStyle style_;
  const int32_t replyWaitMs_;
  // Guards the transaction clients' replacement against Abort.
  std::mutex clientLock_;
  std::atomic<bool> aborted_{false};
  std::unique_ptr<NetTransactionClient> transaction_;
  std::unique_ptr<QNTransactionClient> qnTransaction_;
  std::unique_ptr<bStreamPlus> request_;
  std::atomic<bool> connected_{false};
  char errorText_[256] = {};
  bool skipIdentityCheck_ = false;
  char host_[256] = {};
};
