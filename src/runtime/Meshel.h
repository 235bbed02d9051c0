// Meshel: the transport of a comm that reaches its devices through an HTTP
// web-service gateway. Each Modbus transaction is one GET whose query
// carries the request frame in hexadecimal, either as a Modbus RTU frame for
// a driver or as a Modbus TCP frame for a device, and whose JSON answer
// carries the reply frame ("responseData") or an error ("error"). A login
// with the MD5 texts of user name and password opens the session that every
// request names; an answer holding "Access denied" ends it, and the next
// transaction logs in again.
//
// The last failure's text (or an unreadable login answer) is kept for the
// user in the file "meshelnetlasterror.txt" of the data folder.
#pragma once

#include "runtime/qnNet.h"

#include <cstdint>
#include <functional>

class HTTPClient;

class Meshel : public qnNet {
public:
  static constexpr int kDefaultPort = 80;
  /// The "timeout" the requests of the two forms ask of the service.
  static constexpr int32_t kRtuTimeout = 500;
  static constexpr int32_t kTcpTimeout = 5000;
  /// The most characters of an answer that are read.
  static constexpr int32_t kMaxAnswer = 4095;
  /// Frames of at most this many bytes go out and come in.
  static constexpr int32_t kMaxFrame = 1024;

  /// Keeps the settings (texts cut to 255 characters), makes a new HTTP
  /// client when there is none or host or port changed, and ends the session.
  virtual void Configure(const char *host, int port, const char *user, const char *password, int32_t driverId,
                         bool tcpForm) = 0;
};

/// Makes the HTTP client of a host and port; the transport owns it.
using MeshelClientMaker = std::function<HTTPClient *(const char *host, int port)>;

/// A transport to "localhost" port 80 in the RTU form, logged out. maker
/// (CreateHTTPClient when empty) makes its HTTP clients. The caller owns it.
Meshel *CreateMeshelNet(MeshelClientMaker maker = {});

/// The name of the error file in the data folder.
inline constexpr const char *kMeshelErrorFileName = "meshelnetlasterror.txt";

/// Sets the next value of the process-wide MBAP transaction counter of the
/// TCP form (it starts at 1 and wraps at 16 bits).
void SetMeshelTransactionCounter(uint16_t next);
/// Replaces the pause (200 ms) before the TCP form sends a request again
/// after the service answered it with an error; negative counts as 0.
void SetMeshelRetryPause(int32_t ms);
