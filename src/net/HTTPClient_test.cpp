/*
 * Checks the HTTP client over real loopback connections, and the response parser alone in memory.
 * Where a scripted reply is needed, a Python child process prints its port, stores the request it
 * gets in a file and sends back given bytes, so both directions can be compared. Teardown order
 * matters there: a responder told to wait ends when the client closes, so response and client are
 * dropped before the request is read. The parser tests stand in for the receive thread: they copy
 * bytes to the write pointer, then report the count.
 */
#include "net/HTTPClient.h"

#include "net/HTTPTestPeer.h"
#include "net/TcpTestPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Answers one connection: keeps the request (with any bytes that follow its
// announced body) in a file, then sends the pieces one by one, and then
// closes, holds the connection for a while, or waits for the client to close.
constexpr const char *kResponder = R"(
import re, socket, sys, time
pieces = [bytes.fromhex(p) for p in sys.argv[3].split(',') if p]
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
s.settimeout(30)
c, _ = s.accept()
c.settimeout(30)
data = b''
while b'\r\n\r\n' not in data:
    b = c.recv(65536)
    if not b: break
    data += b
head, _, body = data.partition(b'\r\n\r\n')
m = re.search(rb'Content-Length: (\d+)', head)
need = int(m.group(1)) if m else 0
while len(body) < need:
    b = c.recv(65536)
    if not b: break
    body += b
c.settimeout(0.3)
try:
    b = c.recv(65536)
    body += b
except socket.timeout:
    pass
open(sys.argv[1], 'wb').write(head + b'\r\n\r\n' + body)
for p in pieces:
    c.sendall(p)
    time.sleep(0.02)
c.settimeout(30)
if sys.argv[2] == 'hold':
    time.sleep(4.5)
elif sys.argv[2] == 'wait':
    try:
        while c.recv(65536): pass
    except OSError:
        pass
c.close()
)";

// Makes raw reply bytes fit for a command line argument: "\r\n" becomes "0d0a", which the script
// turns back with bytes.fromhex.
std::string Hex(const std::string &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, because a byte such as 0xC3 in a signed char would be negative and index outside the
  // digits.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// One Python responder run.
class Responder {
public:
  // Returns once the script has printed its port, which it does after listen(), so a client may
  // connect at once. A comma can separate the pieces because hex text holds none.
  Responder(const std::vector<std::string> &pieces, const char *end) {
    temp_.Write("responder.py", kResponder);
    std::string joined;
    for (const std::string &p : pieces)
      joined += (joined.empty() ? "" : ",") + Hex(p);
    // The script reads these by position: argv[1] is the request file, argv[2] the way to end,
    // argv[3] the pieces.
    peer_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{"python3", temp_ / "responder.py", temp_ / "request", end, joined});
    port_ = std::atoi(peer_->ReadLine().c_str());
  }
  int Port() const { return port_; }
  /// The request as the responder received it (after it has ended).
  std::string Request() {
    // With "wait" the script stays in recv until the client closes its connection, so drop the
    // client before calling this.
    peer_->Wait();
    return temp_.Read("request");
  }

private:
  // Declared before peer_ and so destroyed after it: the folder outlasts the process object that
  // uses its files.
  TempFolder temp_;
  std::unique_ptr<PeerProcess> peer_;
  int port_ = 0;
};

// Frames data as one chunk, with the size in hex: "1" becomes "1\r\n1\r\n". An empty string would
// give the end marker "0\r\n\r\n".
std::string Chunk(const std::string &data) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

TEST(HTTPClient, UrlEncoding) {
  // The hyphen's escape has an upper-case D, unlike the lower-case %2b below.
  EXPECT_EQ(EncodeHTTPUrl("a b-c"), "a%20b%2Dc");
  EXPECT_EQ(EncodeHTTPUrl("Az09&./=?_~"), "Az09&./=?_~");
  // '%' is itself encoded, so a URL that is already encoded would be encoded twice. The two UTF-8
  // bytes of one letter are escaped one by one.
  EXPECT_EQ(EncodeHTTPUrl("%+:\xC3\xA9"), "%25%2b%3a%c3%a9");
}

struct BodyCase {
  const char *name;
  std::vector<std::string> pieces;
  const char *end;
  std::string body;
};

TEST(HTTPClient, BodiesFramedAsHttpSays) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  // The data imitates a chunk size line and a blank line, so a decoder that searches for these
  // instead of counting bytes would cut it wrongly.
  std::string tricky = "ab3e\r\ncd\r\n\r\nef" + std::string(46, 'x'); // 62 bytes
  std::string big(0x1000, 'q');
  // The cuts fall at awkward places. One header is split inside its closing "\r\n\r\n".
  // Chunk("1").substr(0, 2) is "1\r", which splits a size line between CR and LF. The first 100
  // bytes of Chunk(big) are the 6 of "1000\r\n" and 94 of data. With "wait" the connection stays
  // open, so the client must find the end from the framing; with "close" the end of the connection
  // is the framing.
  std::vector<BodyCase> cases = {
      {"length, connection kept open", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, "wait", "hello"},
      {"header split across packets",
       {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 17\r\n\r", "\n0\r\n\r\nbody\r\n\r\n3e\r\n"},
       "wait",
       "0\r\n\r\nbody\r\n\r\n3e\r\n"},
      {"chunks of several sizes",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunk(tricky) + Chunk("1").substr(0, 2),
        Chunk("1").substr(2) + Chunk(big).substr(0, 100), Chunk(big).substr(100) + "0\r\n\r\n"},
       "wait",
       tricky + "1" + big},
      {"ended by close", {"HTTP/1.0 200 OK\r\n\r\nuntil\r\n\r\n", "the end"}, "close", "until\r\n\r\nthe end"},
      {"interim response first",
       {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
       "wait",
       "ok"},
  };
  for (const BodyCase &c : cases) {
    // The script accepts a single connection, so each case needs a responder of its own.
    Responder peer(c.pieces, c.end);
    std::unique_ptr<HTTPClient> client(CreateHTTPClient("127.0.0.1", peer.Port()));
    char *error = nullptr;
    std::unique_ptr<HTTPResponce> response(client->Get("data", &error));
    ASSERT_TRUE(response) << c.name << ": " << error;
    EXPECT_EQ(std::string(response->BodyText(), response->BodyLength()), c.body) << c.name;
    EXPECT_EQ(response->Status(), 200) << c.name;
    // rfind with position 0 can match at the start alone, which makes it a prefix test.
    EXPECT_EQ(std::string(response->HeaderText()).rfind("HTTP/1.", 0), 0u) << c.name;
    response.reset();
    client.reset(); // the responder waiting for the close ends now
    EXPECT_EQ(peer.Request().rfind("GET /data HTTP/1.1\r\nHost: 127.0.0.1:", 0), 0u) << c.name;
  }
}

// Five of ten announced bytes arrive. "hold" keeps the connection open for 4.5 s, beyond the 3 s
// of kResponseMs, so the time-out has to end the request; with "close" the end of the connection
// must not pass for the end of the body.
TEST(HTTPClient, IncompleteReplyIsAFailure) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  struct Case {
    const char *name;
    const char *end;
  } cases[] = {{"still incomplete at the time-out", "hold"}, {"closed before the last byte", "close"}};
  for (const Case &c : cases) {
    Responder peer({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"}, c.end);
    std::unique_ptr<HTTPClient> client(CreateHTTPClient("127.0.0.1", peer.Port()));
    char *error = nullptr;
    std::unique_ptr<HTTPResponce> response(client->Get("x", &error));
    EXPECT_FALSE(response) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_NE(error[0], 0) << c.name;
  }
}

TEST(HTTPClient, GetLineEncodedAndLimitedTo512Bytes) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  // The connection stays open and no length is given, so the client must know that a 204 has no
  // body.
  Responder peer({"HTTP/1.1 204 No Content\r\n\r\n"}, "wait");
  std::unique_ptr<HTTPClient> client(CreateHTTPClient("127.0.0.1", peer.Port()));
  char *error = nullptr;
  // Byte 1 must come out as %01, with its leading zero.
  std::unique_ptr<HTTPResponce> response(client->Get("q?a b=c-d&e=\x01", &error));
  ASSERT_TRUE(response) << error;
  EXPECT_EQ(response->BodyLength(), 0);
  response.reset();
  client.reset();
  std::string request = peer.Request();
  EXPECT_EQ(request.rfind("GET /q?a%20b=c%2Dd&e=%01 HTTP/1.1\r\n", 0), 0u) << request;

  // Refused before any connection is made.
  std::unique_ptr<HTTPClient> other(CreateHTTPClient("127.0.0.1", 1));
  EXPECT_FALSE(other->Get(std::string(480, 'a').c_str(), &error));
  EXPECT_NE(std::string(error).find("512"), std::string::npos) << error;
}

TEST(HTTPClient, PostSendsExactlyTheBodyAndLogsNoBody) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  KeptLog log;
  Responder peer({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, "wait");
  std::unique_ptr<HTTPClient> client(CreateHTTPClient("127.0.0.1", peer.Port()));
  char *error = nullptr;
  const char *body = "user=a&pass=secret!!SHOULD-NOT-BE-SENT";
  // 18 is the length of "user=a&pass=secret". The responder goes on reading for 0.3 s after the
  // announced body, so surplus bytes would show up in the stored request.
  std::unique_ptr<HTTPResponce> response(client->Post("login", body, 18, &error));
  ASSERT_TRUE(response) << error;
  EXPECT_STREQ(response->BodyText(), "ok");
  response.reset();
  client.reset();
  std::string request = peer.Request();
  EXPECT_EQ(request.rfind("POST /login HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("Content-Length: 18\r\n"), std::string::npos);
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), "user=a&pass=secret");
  EXPECT_TRUE(log.Has("POST:login"));
  EXPECT_TRUE(log.Has("18"));
  // "secret" lies within the part that is sent, so finding it would mean the body was logged.
  EXPECT_FALSE(log.Has("secret"));
}

TEST(HTTPClient, RefusedConnectionsEndInErrorConnecting) {
  RefusingTcpPort refusing;
  ASSERT_TRUE(refusing.Bound());
  const int port = refusing.Port();
  std::unique_ptr<HTTPClient> client(CreateHTTPClient("127.0.0.1", port));
  char *error = nullptr;
  EXPECT_FALSE(client->Get("x", &error));
  // The exact wording is pinned here, while the other failure tests accept any text or look for a
  // part of it.
  EXPECT_STREQ(error, "Error connecting");
}

TEST(HTTPClient, AgainstPythonHttpServer) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder root;
  // The body is larger than HTTPRXbuffer::kFreeBytes (60000). With the 11 bytes added below it
  // comes to the 70011 expected in Content-Length.
  std::string content(70000, 'z');
  content += "\r\n\r\n3e\r\nend";
  root.Write("file name.txt", content);
  PeerProcess server({"python3", "-u", "-c",
                      "import http.server, functools, sys\n"
                      "h = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
                      "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), h)\n"
                      "print(s.server_address[1], flush=True)\n"
                      "s.serve_forever()\n",
                      root.Path()});
  int port = std::atoi(server.ReadLine().c_str());
  // atoi gives 0 when the server printed no port, for instance because it failed to start.
  ASSERT_GT(port, 0);
  std::unique_ptr<HTTPClient> client(CreateHTTPClient("127.0.0.1", port));
  char *error = nullptr;
  std::unique_ptr<HTTPResponce> response(client->Get("file name.txt", &error));
  ASSERT_TRUE(response) << error;
  EXPECT_EQ(response->Status(), 200);
  EXPECT_EQ(std::string(response->BodyText(), response->BodyLength()), content);
  EXPECT_NE(std::string(response->HeaderText()).find("Content-Length: 70011"), std::string::npos);
  // The second request runs before reset deletes the first response, whose texts are no longer
  // valid by then. A 404 is a complete response, not an error.
  response.reset(client->Get("missing", &error));
  ASSERT_TRUE(response) << error;
  EXPECT_EQ(response->Status(), 404);
}

// The parser alone: any cut of a chunked body decodes the same.
TEST(HTTPRXbuffer, ChunkedBodyDecodesAtEveryCut) {
  std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunk("3e\r\n\r\n\r\n") + Chunk("x") +
                      "0\r\nTrailer: 1\r\n\r\n";
  // The first and last cuts leave one part empty, so Add(0) must succeed both before any data and
  // after the response is complete.
  for (size_t cut = 0; cut <= reply.size(); ++cut) {
    HTTPRXbuffer buffer;
    for (const std::string &part : {reply.substr(0, cut), reply.substr(cut)}) {
      // The write pointer is fetched anew for each part, since Add moves the place where the next
      // bytes go.
      std::memcpy(buffer.WritePointer(), part.data(), part.size());
      ASSERT_TRUE(buffer.Add(static_cast<int32_t>(part.size()))) << cut << buffer.ErrorText();
    }
    ASSERT_TRUE(buffer.IsComplete()) << cut;
    EXPECT_EQ(std::string(buffer.BodyText(), buffer.BodyLength()), "3e\r\n\r\n\r\nx") << cut;
  }
}

TEST(HTTPRXbuffer, MalformedRepliesAreRefusedWithAText) {
  // Each reply breaks one rule: letters after the digits of a length, a chunk size that is not
  // hex, "cd" where the line end after two data bytes belongs, and a first line that is no status
  // line.
  const char *replies[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcd",
      "NOT HTTP\r\n\r\n",
  };
  for (const char *reply : replies) {
    HTTPRXbuffer buffer;
    std::memcpy(buffer.WritePointer(), reply, std::strlen(reply));
    EXPECT_FALSE(buffer.Add(static_cast<int32_t>(std::strlen(reply)))) << reply;
    EXPECT_NE(buffer.ErrorText()[0], 0) << reply;
    EXPECT_FALSE(buffer.IsComplete());
  }
}

} // namespace
