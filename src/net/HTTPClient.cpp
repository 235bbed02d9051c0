// The HTTP client and its response parser.
#include "net/HTTPClient.h"

#include "base/AppMsgLog.h"
#include "base/vMemory.h"
#include "net/TCPAddress.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr int32_t kInitialBytes = 4096;
constexpr int32_t kMaxChunkLine = 1024;

// The value of the header line name (without its colon), trimmed; false when
// the header has no such line.
bool FindHeader(const char *header, const char *name, std::string &value) {
  size_t nameLength = std::strlen(name);
  // The search starts at the first CR LF, which skips the status line. ParseHeader has put a zero
  // byte at the blank line, so it cannot run on into the body.
  const char *line = std::strstr(header, "\r\n");
  while (line) {
    line += 2;
    if (strncasecmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
      const char *v = line + nameLength + 1;
      const char *end = std::strstr(v, "\r\n");
      if (!end)
        end = v + std::strlen(v);
      while (v < end && (*v == ' ' || *v == '\t'))
        ++v;
      while (end > v && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
      value.assign(v, end);
      return true;
    }
    line = std::strstr(line, "\r\n");
  }
  return false;
}

// A whole unsigned decimal number below the limit.
bool ParseDecimal(const std::string &text, int64_t limit, int64_t &value) {
  // Eighteen digits stay below 10^18, so value cannot overflow an int64_t. The limit itself is
  // still accepted.
  if (text.empty() || text.size() > 18)
    return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  return value <= limit;
}

} // namespace

HTTPRXbuffer::HTTPRXbuffer() : data_(CreatevMemory(kInitialBytes)) { Clear(); }

HTTPRXbuffer::~HTTPRXbuffer() = default;

char *HTTPRXbuffer::Bytes() { return reinterpret_cast<char *>(data_->Data()); }

void HTTPRXbuffer::Clear() {
  received_ = 0;
  scanFrom_ = 0;
  headerLength_ = 0;
  state_ = 0;
  complete_ = false;
  status_ = 0;
  framing_ = Framing::kNone;
  contentLength_ = 0;
  chunkState_ = ChunkState::kSize;
  chunkPos_ = 0;
  chunkLeft_ = 0;
  chunked_.clear();
  bodyLength_ = 0;
  error_.clear();
  // The room Remaining promises, and the zero byte behind it.
  std::string ignored;
  data_->Reserve(kFreeBytes + 1, ignored);
  Bytes()[0] = 0;
}

uint8_t *HTTPRXbuffer::WritePointer() { return data_->Data() + received_; }

// How many bytes the next Add may take, 0 once complete or failed. With a Content-Length, reading
// stops at the body's end: a 100-byte header, a 50-byte body and 120 bytes received leave at most
// 30.
int32_t HTTPRXbuffer::Remaining() {
  if (complete_ || !error_.empty())
    return 0;
  if (state_ == 1 && framing_ == Framing::kLength)
    return static_cast<int32_t>(std::min<int64_t>(kFreeBytes, headerLength_ + contentLength_ - received_));
  return kFreeBytes;
}

bool HTTPRXbuffer::Fail(const char *text) {
  error_ = text;
  return false;
}

// Takes in count bytes that the caller has already written at WritePointer and moves the parser on
// as far as they reach. True means no error so far, not that the response is complete.
bool HTTPRXbuffer::Add(int32_t count) {
  if (count == 0 && complete_)
    return true;
  if (complete_ || !error_.empty() || count < 0 || count > Remaining())
    return Fail("Bytes past the end of the response");
  received_ += count;
  // Room for the next read and the zero byte that ends the received bytes.
  std::string reserveError;
  if (!data_->Reserve(static_cast<int64_t>(received_) + kFreeBytes + 1, reserveError))
    return Fail(("Response too large: " + reserveError).c_str());
  Bytes()[received_] = 0;
  if (state_ == 0) {
    // The blank line may straddle the previous read.
    const char *data = Bytes();
    const void *blank = nullptr;
    for (int32_t i = scanFrom_; i + 3 < received_ && !blank; ++i) {
      if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
        blank = data + i;
    }
    if (!blank) {
      // The last three bytes may begin the blank line: after 10 bytes the next scan starts at 7.
      scanFrom_ = std::max(0, received_ - 3);
      if (received_ > kMaxHeaderBytes)
        return Fail("Response header too large");
      return true;
    }
    // For an interim response ParseHeader calls Add(0), which may already have run the body step.
    // The steps below go on from stored positions, so running them again changes nothing.
    if (!ParseHeader(static_cast<int32_t>(static_cast<const char *>(blank) - data)))
      return false;
  }
  if (framing_ == Framing::kChunked)
    return DecodeChunks();
  if (framing_ == Framing::kLength)
    return CheckLength();
  return true;
}

// Reads the header whose blank line starts at end and picks how the end of the body is found. With
// end at 60 the header text is cut at 60 and the body begins at 64.
bool HTTPRXbuffer::ParseHeader(int32_t end) {
  char *data = Bytes();
  if (end > kMaxHeaderBytes)
    return Fail("Response header too large");
  data[end] = 0; // ends the header text
  headerLength_ = end + 4;
  state_ = 1;
  int major = 0, minor = 0, status = 0;
  if (std::sscanf(data, "HTTP/%d.%d %3d", &major, &minor, &status) != 3 || status < 100 || status > 999)
    return Fail("Not an HTTP response");
  if (status < 200) {
    // An interim response: the real one follows.
    int32_t rest = received_ - headerLength_;
    // Whatever arrived behind the interim header moves to the front and is parsed as if just
    // received. The two ranges can overlap, hence memmove.
    std::memmove(data, data + headerLength_, static_cast<size_t>(rest));
    received_ = rest;
    data[received_] = 0;
    headerLength_ = 0;
    state_ = 0;
    scanFrom_ = 0;
    return Add(0);
  }
  status_ = status;
  std::string value;
  // These two statuses have no body whatever the header says, so a length of 0 completes them at
  // once.
  if (status == 204 || status == 304) {
    framing_ = Framing::kLength;
    contentLength_ = 0;
  } else if (FindHeader(data, "Transfer-Encoding", value)) {
    // Tested before Content-Length, so chunked framing wins when a header has both. Chunked must
    // be the last coding, as in "gzip, chunked", for the chunks to mark the end of the body.
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.size() < 7 || lower.compare(lower.size() - 7, 7, "chunked") != 0)
      return Fail("Unsupported Transfer-Encoding");
    framing_ = Framing::kChunked;
    chunkPos_ = headerLength_;
  } else if (FindHeader(data, "Content-Length", value)) {
    // The limit leaves room for the header, the free space and the zero byte that Add reserves
    // behind the received bytes, all within vMemory::kMaxBytes.
    if (!ParseDecimal(value, vMemory::kMaxBytes - kFreeBytes - headerLength_ - 1, contentLength_))
      return Fail("Bad Content-Length");
    framing_ = Framing::kLength;
  } else {
    // The body then runs until the peer closes, and EndOfStream sets its length.
    framing_ = Framing::kClose;
  }
  return true;
}

// Bytes past the stated length, which can arrive in the same read as the header, are left out of
// the body: the zero byte goes right behind its last byte.
bool HTTPRXbuffer::CheckLength() {
  if (received_ - headerLength_ >= contentLength_) {
    bodyLength_ = static_cast<int32_t>(contentLength_);
    Bytes()[headerLength_ + bodyLength_] = 0;
    complete_ = true;
  } else {
    bodyLength_ = received_ - headerLength_;
  }
  return true;
}

// Runs a state machine over the bytes not yet decoded and copies chunk data into chunked_.
// chunkPos_, chunkState_ and chunkLeft_ carry it from one Add to the next. For
// "5\r\nhello\r\n0\r\n\r\n" it reads size 5, takes hello, steps over CR LF, reads size 0 and
// completes at the blank trailer line.
bool HTTPRXbuffer::DecodeChunks() {
  const char *data = Bytes();
  while (chunkPos_ < received_ && !complete_) {
    switch (chunkState_) {
    case ChunkState::kSize:
    case ChunkState::kTrailer: {
      const char *start = data + chunkPos_;
      const char *eol = static_cast<const char *>(std::memchr(start, '\n', static_cast<size_t>(received_ - chunkPos_)));
      if (!eol) {
        // An unfinished line waits for more bytes, but only up to the limit, so a line that never
        // ends is refused.
        if (received_ - chunkPos_ > kMaxChunkLine)
          return Fail("Chunk line too long");
        return true;
      }
      int32_t lineLength = static_cast<int32_t>(eol - start);
      if (lineLength > kMaxChunkLine)
        return Fail("Chunk line too long");
      if (lineLength == 0 || start[lineLength - 1] != '\r')
        return Fail("Chunk line without CR LF");
      chunkPos_ += lineLength + 1;
      if (chunkState_ == ChunkState::kTrailer) {
        if (lineLength == 1) {
          complete_ = true;
          bodyLength_ = static_cast<int32_t>(chunked_.size());
        }
        break;
      }
      int64_t size = 0;
      int digits = 0;
      // "1a;x" gives 1 * 16 + 10 = 26 and stops at the semicolon. The CR checked above stops the
      // scan at the latest.
      for (const char *p = start; p < start + lineLength - 1 && std::isxdigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
        size = size * 16 + (std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (*p | 0x20) - 'a' + 10);
        if (size > vMemory::kMaxBytes)
          return Fail("Chunk too large");
      }
      char after = start[digits];
      if (digits == 0 || (after != '\r' && after != ';' && after != ' ' && after != '\t'))
        return Fail("Bad chunk size");
      if (static_cast<int64_t>(chunked_.size()) + size > vMemory::kMaxBytes)
        return Fail("Response too large");
      chunkLeft_ = size;
      chunkState_ = size == 0 ? ChunkState::kTrailer : ChunkState::kData;
      break;
    }
    case ChunkState::kData: {
      // A chunk may span reads: with 300 bytes left and 200 received, 200 are taken and 100 stay
      // in chunkLeft_.
      int32_t take = static_cast<int32_t>(std::min<int64_t>(chunkLeft_, received_ - chunkPos_));
      chunked_.append(data + chunkPos_, static_cast<size_t>(take));
      chunkPos_ += take;
      chunkLeft_ -= take;
      if (chunkLeft_ == 0)
        chunkState_ = ChunkState::kDataEnd;
      break;
    }
    case ChunkState::kDataEnd:
      // The pair may be split between two reads, so nothing is consumed until both bytes are here.
      if (received_ - chunkPos_ < 2)
        return true;
      if (data[chunkPos_] != '\r' || data[chunkPos_ + 1] != '\n')
        return Fail("Chunk data without CR LF");
      chunkPos_ += 2;
      chunkState_ = ChunkState::kSize;
      break;
    }
  }
  bodyLength_ = static_cast<int32_t>(chunked_.size());
  return true;
}

// A close ends the body only where nothing else marks its end. A counted or chunked body that was
// cut short stays incomplete, and Request reports it.
void HTTPRXbuffer::EndOfStream() {
  if (state_ == 1 && framing_ == Framing::kClose && error_.empty() && !complete_) {
    bodyLength_ = received_ - headerLength_;
    complete_ = true;
  }
}

const char *HTTPRXbuffer::HeaderText() { return state_ == 1 ? Bytes() : ""; }

// Chunked bodies are in chunked_, others in place behind the header. Use the pointer only until
// the next Add or Clear.
const char *HTTPRXbuffer::BodyText() {
  if (state_ != 1)
    return "";
  if (framing_ == Framing::kChunked)
    return chunked_.c_str();
  return Bytes() + headerLength_;
}

// Without a body length this gives the received bytes from the start, header included.
// ContentLength makes the same test, so the two must change together.
const char *HTTPRXbuffer::Content() { return bodyLength_ > 0 ? BodyText() : Bytes(); }

int32_t HTTPRXbuffer::ContentLength() { return bodyLength_ > 0 ? bodyLength_ : received_; }

// Expects raw text: a % is itself encoded, as %25, so an encoded URL would be encoded twice. Null
// gives an empty string.
std::string EncodeHTTPUrl(const char *url) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(url); p && *p; ++p) {
    unsigned char c = *p;
    if (std::isalnum(c) || std::strchr("&./=?_~", c))
      out += static_cast<char>(c);
    else if (c == ' ')
      out += "%20";
    else if (c == '-')
      out += "%2D";
    else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

namespace {

// Borrows its texts from the client's buffer instead of copying them, so they must not be used
// after the client's next request or its deletion.
class HTTPResponceImpl : public HTTPResponce {
public:
  HTTPResponceImpl(HTTPRXbuffer &buffer)
      : header_(buffer.HeaderText()), body_(buffer.BodyText()), length_(buffer.BodyLength()),
        status_(buffer.Status()) {}
  const char *HeaderText() override { return header_; }
  const char *BodyText() override { return body_; }
  int32_t BodyLength() override { return length_; }
  int32_t Status() override { return status_; }

private:
  const char *header_;
  const char *body_;
  int32_t length_;
  int32_t status_;
};

class HTTPClientImpl : public HTTPClient {
public:
  HTTPClientImpl(const char *host, int port) : port_(port) {
    std::snprintf(host_, sizeof host_, "%s", host ? host : "");
    // The Host header carries the port unless it is the default one.
    if (port_ == 80)
      hostHeader_ = host_;
    else
      hostHeader_ = std::string(host_) + ":" + std::to_string(port_);
  }

  HTTPResponce *Get(const char *url, char **error) override {
    std::string encoded = EncodeHTTPUrl(url);
    char request[kGetRequestSize];
    // The slash is added here, so url comes without one: "a b.htm" asks for /a%20b.htm.
    int n = std::snprintf(request, sizeof request, "GET /%s HTTP/1.1\r\nHost: %s\r\n\r\n", encoded.c_str(),
                          hostHeader_.c_str());
    if (n < 0 || n >= kGetRequestSize)
      return Failed(error, "Request too long: the GET request must fit %d bytes", kGetRequestSize);
    return Request(request, n, error);
  }

  HTTPResponce *Post(const char *url, const char *body, int32_t length, char **error) override {
    if (!url)
      url = "";
    if (length < 0 || (length > 0 && !body))
      return Failed(error, "Bad POST body length %d", length);
    char head[1024];
    // Unlike in Get, url goes out unencoded, and a slash is added only when it has none.
    int n = std::snprintf(head, sizeof head,
                          "POST %s%s HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nHost: "
                          "%s\r\nContent-Length: %d\r\n\r\n",
                          url[0] == '/' ? "" : "/", url, hostHeader_.c_str(), length);
    if (n < 0 || n >= static_cast<int>(sizeof head))
      return Failed(error, "Request too long: the POST request line and header must fit %d bytes",
                    static_cast<int>(sizeof head));
    std::string request(head, static_cast<size_t>(n));
    request.append(body ? body : "", static_cast<size_t>(length));
    // The body may hold a password: only its length is logged.
    AppLogPrintf(kAppLogIRep, "Main", "POST:%s (%d bytes)", url, length);
    return Request(request.data(), static_cast<int32_t>(request.size()), error);
  }

private:
  // The attribute counts this as argument 1, which makes format 3 and its values start at 4. The
  // text lives in error_: the caller must not free it, and a later failure overwrites it.
  HTTPResponce *Failed(char **error, const char *format, ...) __attribute__((format(printf, 3, 4))) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error_, sizeof error_, format, args);
    va_end(args);
    if (error)
      *error = error_;
    return nullptr;
  }

  // Each request uses a connection of its own: connect, send, receive into buffer_, close. The
  // caller owns the returned response.
  HTTPResponce *Request(const char *request, int32_t length, char **error) {
    std::unique_ptr<TCPAddress> address(CreateTCPAddress(host_, port_, true));
    int fd = kNoSocket;
    for (int i = 0; i < kConnectTries && fd == kNoSocket; ++i)
      fd = ConnectWithTimeOut(address.get(), kConnectMs, nullptr);
    if (fd == kNoSocket)
      return Failed(error, "Error connecting");
    std::unique_ptr<TcpSocket> socket(CreateTcpSocket(fd));
    char *text = nullptr;
    if (!socket->Send(request, length, &text))
      return Failed(error, "%s", text ? text : "Send failed");
    // From here on the texts of an earlier response are no longer valid.
    buffer_.Clear();
    int32_t code = socket->Transact(&buffer_, kResponseMs, &text);
    std::string reason = text ? text : "";
    socket.reset(); // the connection closes
    // After a time-out EndOfStream is not called, so a body that only a close can end is reported
    // as incomplete.
    if (code == kTcpClosed)
      buffer_.EndOfStream();
    if (!buffer_.IsComplete()) {
      if (*buffer_.ErrorText())
        return Failed(error, "Bad response: %s", buffer_.ErrorText());
      if (code == kTcpTimeOut)
        return Failed(error, "Time-out: the response was not complete within %d ms", kResponseMs);
      return Failed(error, "Response not complete: %s", reason.empty() ? "connection closed" : reason.c_str());
    }
    return new HTTPResponceImpl(buffer_);
  }

  char host_[256] = {};
  int port_;
  std::string hostHeader_;
  // One buffer serves every request without a lock, so a client handles one request at a time.
  HTTPRXbuffer buffer_;
  char error_[256] = {};
};

} // namespace

HTTPClient *CreateHTTPClient(const char *host, int port) { return new HTTPClientImpl(host, port); }
