// QNClientProcessor: one transaction connection to a network controller's
// server, opened on demand, over which the caller sends requests it writes
// itself and reads the reply records it gets back. The direct processor
// reaches a server at a host and port and checks by the identity query that
// the expected application answers; the cloud processor reaches a controller
// by its name through the cloud relay (the handshake of CloudRelayLink.h,
// taking whatever server version the relay reports).
//
// Calling order: BeginRequest, write the body, Request, read the reply from
// the returned reader before the next request begins. One caller at a time;
// only the connection notices come from the socket's receive thread.
#pragma once

#include <cstdint>

class pStreamReader;
class pStreamW;

/// Characters of the access text, its terminator included.
inline constexpr int32_t kProcessorAccessTextSize = 256;
/// The reply a processor reads without deciphering it.
inline constexpr int32_t kNcPlainReplyId = 11149;

class QNClientProcessor {
public:
  virtual ~QNClientProcessor() = default;
  /// True after a failed connect and while a cloud connect runs; false at
  /// start and after a successful connect.
  virtual bool IsConnectFailed() = 0;
  /// The version the server reported at the last connect (0 before).
  virtual int32_t ServerVersion() = 0;
  /// Keeps at most 255 characters; passed on at once when connected, and at
  /// every connect.
  virtual void SetAccessText(const char *text) = 0;
  /// Starts a new request record of that type and version; the caller
  /// writes the body through the returned writer (valid until Request).
  virtual pStreamW &BeginRequest(int32_t commandId, uint32_t version) = 0;
  /// Connects when needed, sends the request and waits up to timeOutMs.
  /// The reply record (valid until the next BeginRequest), or null with
  /// *error (valid until the next request) saying why: the connect's
  /// reason, the transport's text (the processor is then not connected), an
  /// error reply's text, or "Unexpected response type".
  virtual pStreamReader *Request(const char **error, int32_t timeOutMs) = 0;
};

/// A processor reaching the controller of that cloud name through the cloud
/// server (GetCloudServerHost, GetCloudBasePort). Owned by the caller.
QNClientProcessor *QNClientProcessorCloudFactory(const char *cloudName);
/// A processor reaching host:port, where application must answer the
/// identity query. Owned by the caller.
QNClientProcessor *QNClientProcessorDirectFactory(const char *host, int32_t port, const char *application);
