// HTTPServer: the local web server of the viewer. It listens on one host and
// port, screens each request (method, host, origin, URL, body size) and hands
// accepted ones, each with a 64-bit id, to one receiver on its one server
// thread; the receiver answers later, from any thread, through SendOK or
// SendStatus with that id, while the request's connection waits. A waiting
// request ends with its client (a connection reset or closed both ways) or,
// unanswered for the time-out, with a 504 answer of the server's own.
// A connection whose request has not been read whole, or that waits idle for
// its next one, is let go as soon as its client has closed, and after the
// request time-out of silence. An answer being sent is cut only by the
// answer time-out of silence (a client that reads none of it for so long).
#pragma once

#include <cstdint>

/// Implemented by the web viewer. Every request handed over must be answered
/// exactly once through the server's SendOK or SendStatus.
class HTTPReceiver {
public:
  virtual ~HTTPReceiver() = default;
  /// A GET or HEAD request. url is the full URL (scheme, host and port, path
  /// and query); remote is "<remote address>:<local address>".
  virtual void ReceiveGet(const char *url, const char *remote, uint64_t requestId) = 0;
  /// A POST request; body holds length bytes and a zero byte, and is valid
  /// only during the call.
  virtual void ReceivePost(const char *url, const char *remote, uint64_t requestId, const char *body,
                           int32_t length) = 0;
};

class HTTPServer {
public:
  static constexpr int32_t kMaxBody = 81920;
  static constexpr int32_t kMaxHeader = 8664;
  /// SendOK flags.
  static constexpr int32_t kFlagCrossOrigin = 1;
  static constexpr int32_t kFlagCache = 2;
  /// How long a request waits for its answer, and an answer being sent for
  /// its client to read on.
  static constexpr uint32_t kDefaultTimeOutSeconds = 120;
  /// How long a connection may stay silent part way through a request, or
  /// idle between requests.
  static constexpr uint32_t kDefaultRequestTimeOutSeconds = 5;

  /// Stops the server.
  virtual ~HTTPServer() = default;
  /// Starts listening (a running server is stopped first) and serving to
  /// receiver; false with *error pointing at the server's text when the
  /// address cannot be taken.
  virtual bool Start(char **error, HTTPReceiver *receiver) = 0;
  /// Ends every pending request and stops listening.
  virtual void Stop() = 0;
  /// True while the server thread serves.
  virtual bool IsRunning() = 0;
  /// The answer time-out (at least 1 s) from the next Start on; see
  /// kDefaultTimeOutSeconds.
  virtual void SetTimeOut(uint32_t seconds) = 0;
  /// The request time-out (at least 1 s) from the next Start on. A request
  /// handed to the receiver is never cut by it, however long it waits, nor
  /// is its answer, however slowly it is read.
  virtual void SetRequestTimeOut(uint32_t seconds) = 0;
  /// A 200 "OK" answer with length bytes of data of the content kind; flags
  /// bit 0 adds the cross-origin headers, bit 1 "Cache-Control". False when
  /// the id is unknown, already answered or timed out, or its client has
  /// gone. A client that only closed its sending side still gets it.
  virtual bool SendOK(const void *data, int32_t length, uint64_t requestId, int32_t kind, int32_t flags) = 0;
  /// An answer with the status, the cross-origin headers and the reason as
  /// its text/plain body (none for a null or empty reason); the status line
  /// carries the code's standard phrase.
  virtual bool SendStatus(int32_t status, const char *reason, uint64_t requestId) = 0;
  /// The port listened on (the one given, or the system's pick for 0).
  virtual int GetPort() = 0;
};

/// Nothing listens until Start. host "localhost" listens on the loopback
/// address only; any other host on every address, answering only requests
/// for that host. A path that is not blank narrows the URLs served.
HTTPServer *CreateHTTPServer(int port, const char *host, const char *path);

/// The Content-Type of a content kind ("text/plain" for kinds not listed).
const char *HTTPContentType(int32_t kind);

/// The registry key and value of the origins (comma-separated, such as
/// "http://localhost:8160") whose pages may read the server's answers and
/// post to it; the server's own origin is always allowed.
inline constexpr const char *kViewerServerKey = "SOFTWARE\\Talvora\\Quillon\\ViewerServer";
inline constexpr const char *kAllowedOriginsValue = "AllowedOrigins";
