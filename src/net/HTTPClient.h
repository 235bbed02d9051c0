// HTTPClient: one HTTP/1.1 GET or form POST per call over a fresh TCP
// connection, the response handed back as header and body texts; and the
// response parser (HTTPRXbuffer) the connection's receive thread fills.
#pragma once

#include "net/TcpSocket.h"

#include <cstdint>
#include <memory>
#include <string>

class vMemory;

/// Parses one response: the header up to the blank line, then a body framed
/// by Content-Length, by chunks (decoded), or by the end of the connection.
class HTTPRXbuffer : public RecieveBuffer {
public:
  static constexpr int32_t kFreeBytes = 60000;
  static constexpr int32_t kMaxHeaderBytes = 65536;

  HTTPRXbuffer();
  ~HTTPRXbuffer() override;

  void Clear() override;
  const char *ErrorText() override { return error_.c_str(); }
  bool IsComplete() override { return complete_; }
  uint8_t *WritePointer() override;
  int32_t Remaining() override;
  bool Add(int32_t count) override;

  /// The connection ended: a body without length or chunks is complete now.
  void EndOfStream();

  /// The body text, or the whole received data when the body is empty.
  const char *Content();
  int32_t ContentLength();
  /// Zero-terminated; the body may hold zero bytes of its own.
  const char *BodyText();
  int32_t BodyLength() const { return bodyLength_; }
  /// The status line and header lines, ended where the blank line began.
  const char *HeaderText();
  /// The status code of the status line; 0 before the header is complete.
  int32_t Status() const { return status_; }
  int32_t Received() const { return received_; }

private:
  enum class Framing { kNone, kLength, kChunked, kClose };
  enum class ChunkState { kSize, kData, kDataEnd, kTrailer };

  bool Fail(const char *text);
  bool ParseHeader(int32_t end);
  bool DecodeChunks();
  bool CheckLength();
  char *Bytes();

  std::unique_ptr<vMemory> data_;
  int32_t received_ = 0;
  int32_t scanFrom_ = 0; // where the search for the blank line goes on
  int32_t headerLength_ = 0; // offset of the body in the data
  int32_t state_ = 0;        // 0 header, 1 body
  bool complete_ = false;
  int32_t status_ = 0;
  Framing framing_ = Framing::kNone;
  int64_t contentLength_ = 0;
  // Chunked bodies are decoded into chunked_ as they arrive.
  ChunkState chunkState_ = ChunkState::kSize;
  int32_t chunkPos_ = 0;
  int64_t chunkLeft_ = 0;
  std::string chunked_;
  int32_t bodyLength_ = 0;
  std::string error_;
};

class HTTPResponce {
public:
  virtual ~HTTPResponce() = default;
  virtual const char *HeaderText() = 0;
  virtual const char *BodyText() = 0;
  /// The body's bytes (it may hold zero bytes).
  virtual int32_t BodyLength() = 0;
  virtual int32_t Status() = 0;
};

class HTTPClient {
public:
  /// The connect attempts of each request, and the time each may take; a
  /// response must be complete within kResponseMs.
  static constexpr int kConnectTries = 4;
  static constexpr int32_t kConnectMs = 3000;
  static constexpr int32_t kResponseMs = 3000;
  /// The most a GET request text may take.
  static constexpr int32_t kGetRequestSize = 512;

  virtual ~HTTPClient() = default;
  /// "GET /<encoded url>"; null with *error set when no complete response
  /// came. The response's texts stay valid until the client's next request.
  virtual HTTPResponce *Get(const char *url, char **error) = 0;
  /// A form-encoded POST of exactly length body bytes.
  virtual HTTPResponce *Post(const char *url, const char *body, int32_t length, char **error) = 0;
};

/// Nothing is connected until the first request.
HTTPClient *CreateHTTPClient(const char *host, int port);

/// The URL encoding of GET requests: letters, digits and & . / = ? _ ~ stay,
/// a space is %20, '-' is %2D, every other byte '%' and two lower-case hex
/// digits.
std::string EncodeHTTPUrl(const char *url);
