/*
 * Drives a running HTTPServer over loopback sockets and checks both what the client reads and what
 * the receiver was given. Tests send a raw request, often from a second thread because the client
 * blocks until its answer comes, then fetch the matching Received by its arrival index and answer
 * it by id. TestReceiver is where the server thread and the test threads meet, so its list is kept
 * under a lock. Every Start may pick another port, so a test that restarts the server must refresh
 * port_ and host_ before it builds a request.
 */
#include "net/HTTPServer.h"

#include "base/RegKey.h"
#include "net/HTTPTestPeer.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A copy of one request as the receiver saw it. The defaults double as the mark of a wait that ran
// out: tests check for id 0 to tell a missing request from a real one.
struct Received {
  std::string kind; // "GET" or "POST"
  std::string url, remote;
  uint64_t id = 0;
  std::string body;
  // Stays -1 for a GET, so it cannot be mistaken for a POST with an empty body, whose length is 0.
  int32_t length = -1;
  // Whether a zero byte followed the body; set for POST requests only.
  bool terminated = false;
};

// Keeps every request; answers none by itself.
class TestReceiver : public HTTPReceiver {
public:
  void ReceiveGet(const char *url, const char *remote, uint64_t id) override {
    Received r;
    r.kind = "GET";
    r.url = url;
    r.remote = remote;
    r.id = id;
    Keep(r);
  }
  void ReceivePost(const char *url, const char *remote, uint64_t id, const char *body, int32_t length) override {
    // The body is valid only during this call, so it is copied here. The copy goes by length and
    // not by the first zero byte, because a body may hold zero bytes itself; body[length] is the
    // terminator the interface promises.
    Received r{"POST", url, remote, id, std::string(body, static_cast<size_t>(length)), length, body[length] == 0};
    // Kept before any throw below, so a test can still wait for, and count, a request whose
    // handling failed.
    Keep(r);
    // These two bodies make the call fail in the two ways the server must tell apart: an exception
    // with a what() text, and a thrown int that has none.
    if (r.body == "throw")
      throw std::length_error("vector::reserve");
    if (r.body == "throw 1")
      throw 1;
  }
  /// The n-th request (from 0), waiting for it with a limit only a hang
  /// reaches.
  Received WaitFor(size_t n) {
    std::unique_lock<std::mutex> guard(lock_);
    // The condition is tested under the lock before sleeping, so a request that arrived earlier is
    // returned at once. On time-out the result is a default Received with id 0.
    if (!changed_.wait_for(guard, std::chrono::seconds(20), [&] { return received_.size() > n; }))
      return {};
    // Returned by value: a reference could dangle once the server thread appends another request
    // and the vector moves its storage.
    return received_[n];
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_.size();
  }

private:
  // Runs on the server thread while tests wait on theirs. All waiters are woken, since several
  // threads may be waiting for different indexes.
  void Keep(const Received &r) {
    std::lock_guard<std::mutex> guard(lock_);
    received_.push_back(r);
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Received> received_;
};

// One header's value in a raw reply ("" when absent).
std::string HeaderValue(const std::string &reply, const std::string &name) {
  // Cut at the blank line so that text in the body cannot pass for a header. Without a blank line
  // the whole reply is searched.
  std::string head = reply.substr(0, reply.find("\r\n\r\n"));
  std::string lowerHead, lowerName = name + ":";
  for (char c : head)
    lowerHead += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char &c : lowerName)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The line break in front makes the name match only at the start of a line, so looking for
  // "Type" does not find "Content-Type". Lowering the case keeps every length, so the position
  // found here also holds in head.
  size_t at = lowerHead.find("\r\n" + lowerName);
  if (at == std::string::npos)
    return "";
  // Steps over the line break, the name and its colon: for "Content-Type" that is 2 + 13
  // characters.
  at += 2 + lowerName.size();
  size_t end = head.find("\r\n", at);
  // The last header has no line break after it, because head was cut before the blank line; its
  // value runs to the end.
  std::string value = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
  while (!value.empty() && value[0] == ' ')
    value.erase(0, 1);
  return value;
}

// Gives "" both for an empty body and for a reply without a blank line, so a test that expects an
// empty body should check the status as well.
std::string Body(const std::string &reply) {
  size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? "" : reply.substr(at + 4);
}

class HTTPServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, so tests do not collide on a fixed one; the real
    // number is known only after Start.
    server_.reset(CreateHTTPServer(0, "localhost", ""));
    char *error = nullptr;
    ASSERT_TRUE(server_->Start(&error, &receiver_)) << error;
    port_ = server_->GetPort();
    host_ = "localhost:" + std::to_string(port_);
  }
  // A request with Host and "Connection: close".
  std::string Request(const std::string &line, const std::string &headers = "", const std::string &body = "") {
    // "Connection: close" has the server end the connection after its answer, so a client can read
    // to the end of the stream. The Host must match the server's own host and port or the request
    // is refused with 400.
    return line + "\r\nHost: " + host_ + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
  }
  // The port is copied into the task, so a test may change port_ while the request is still under
  // way. The task must run on its own thread, as the answer is sent by the test thread that called
  // this.
  std::future<std::string> Async(const std::string &request) {
    int port = port_;
    return std::async(std::launch::async, [port, request] { return RawRequest(port, request); });
  }

  // Members are built in this order and destroyed in reverse. The folder comes first because both
  // environment settings take its path, and they are in place before SetUp starts the server.
  TempFolder home_;
  ScopedEnv config_{"XDG_CONFIG_HOME", home_.Path()};
  ScopedEnv quillon_{"QUILLON_HOME", home_.Path()};
  KeptLog log_;
  // Declared before server_, so the server is stopped and destroyed while the receiver it calls
  // still exists.
  TestReceiver receiver_;
  std::unique_ptr<HTTPServer> server_;
  int port_ = 0;
  std::string host_;
};

// The id is all that ties an answer to its request: any thread may use it, and the first answer
// uses it up.
TEST_F(HTTPServerTest, GetReachesReceiverAndIsAnsweredFromAnotherThread) {
  auto reply = Async(Request("GET /pages/a.htm?x=1&y=%20 HTTP/1.1"));
  Received r = receiver_.WaitFor(0);
  EXPECT_EQ(r.kind, "GET");
  EXPECT_EQ(r.url, "http://" + host_ + "/pages/a.htm?x=1&y=%20");
  EXPECT_EQ(r.remote, "127.0.0.1:127.0.0.1");
  std::thread answer([&] { EXPECT_TRUE(server_->SendOK("<html/>", 7, r.id, 1, 0)); });
  answer.join();
  std::string text = reply.get();
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the status line.
  EXPECT_EQ(text.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << text;
  EXPECT_EQ(HeaderValue(text, "Content-Type"), "text/html");
  EXPECT_EQ(HeaderValue(text, "Cache-Control"), "");
  EXPECT_EQ(HeaderValue(text, "Access-Control-Allow-Origin"), "");
  EXPECT_EQ(Body(text), "<html/>");
  // Answered once only.
  EXPECT_FALSE(server_->SendOK("x", 1, r.id, 0, 0));
  EXPECT_FALSE(server_->SendStatus(404, "Not Found", r.id));
  EXPECT_FALSE(server_->SendOK("x", 1, 987654321, 0, 0));
}

// Each request is sent and read on the test thread, which works only because the server answers it
// without the receiver; one that got through would be left waiting for an answer.
TEST_F(HTTPServerTest, RejectionsNeverReachTheReceiver) {
  struct Case {
    const char *name;
    std::string request;
    const char *status;
    const char *logged;
    bool ours = true; // answered by the server's screening, not by the library
  } cases[] = {
      {"PUT", Request("PUT /a HTTP/1.1", "Content-Length: 1\r\n", "x"), "405", "method=PUT remote=127.0.0.1:127.0.0.1 url="},
      {"DELETE", Request("DELETE /a HTTP/1.1"), "405", "method=DELETE"},
      {"bad length", Request("POST /a HTTP/1.1", "Content-Length: 12abc\r\n"), "400", "status=400", false},
      {"too large", Request("POST /set HTTP/1.1", "Content-Length: 81921\r\n"), "413", "SZ_ERR 127.0.0.1:127.0.0.1 -> http://"},
      {"unusable URL", Request("GET nopath HTTP/1.1"), "400", "url=(invalid-url)"},
      {"other host", "GET /a HTTP/1.1\r\nHost: evil.example:" + std::to_string(port_) + "\r\nConnection: close\r\n\r\n",
       "400", "url=http://evil.example:"},
      {"foreign page posting", Request("POST /SetData HTTP/1.1", "Origin: http://evil.example\r\nContent-Length: 1\r\n", "1"),
       "403", "status=403 method=POST"},
  };
  for (const Case &c : cases) {
    std::string reply = RawRequest(port_, c.request);
    // "HTTP/1.1 " is 9 characters and the status 3, so the first 12 hold both.
    EXPECT_EQ(reply.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.name << ": " << reply;
    if (c.ours) {
      EXPECT_EQ(HeaderValue(reply, "Content-Type"), "text/plain") << c.name;
      EXPECT_EQ(Body(reply), "") << c.name;
    }
    // A refusal must not grant reading rights to any page, not even when the request carried an
    // Origin.
    EXPECT_EQ(HeaderValue(reply, "Access-Control-Allow-Origin"), "") << c.name;
    EXPECT_TRUE(log_.Has(c.logged)) << c.name;
  }
  EXPECT_TRUE(log_.Has("HTTP reject status=405 method=PUT remote=127.0.0.1:127.0.0.1 url="));
  // A Host header is the client's text: its control bytes reach the log
  // escaped, never as a terminal's escape sequence.
  const std::string forged = "GET /a HTTP/1.1\r\nHost: evil\x1b[31m.example\x7f:" + std::to_string(port_) +
                             "\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(RawRequest(port_, forged).substr(0, 12), "HTTP/1.1 400");
  EXPECT_TRUE(log_.Has("url=http://evil\\x1b[31m.example\\x7f:"));
  // Goes through every line logged so far, not just the one for this request, so a raw escape or
  // delete byte from any case above would show.
  for (const std::string &line : log_.Lines())
    EXPECT_EQ(line.find_first_of("\x1b\x7f"), std::string::npos) << line;
  EXPECT_EQ(receiver_.Count(), 0u);
  EXPECT_TRUE(server_->IsRunning());
}

// The limit is inclusive: 81920 bytes are accepted here, while a Content-Length of 81921 gets 413
// in the test above. A POST without Content-Length counts as an empty body.
TEST_F(HTTPServerTest, PostBodiesUpToTheLimit) {
  std::string full(HTTPServer::kMaxBody, 'b');
  full[100] = 0; // bodies may hold zero bytes
  struct Case {
    const char *name;
    std::string headers, body;
    int32_t length;
  } cases[] = {
      {"at the limit", "Content-Length: 81920\r\n", full, HTTPServer::kMaxBody},
      {"no Content-Length", "", "", 0},
      {"empty Content-Length", "Content-Length: 0\r\n", "", 0},
  };
  // Requests go one at a time, each answered before the next, so the arrival index equals the case
  // number.
  size_t n = 0;
  for (const Case &c : cases) {
    auto reply = Async(Request("POST /SetData?p=1 HTTP/1.1", c.headers, c.body));
    Received r = receiver_.WaitFor(n++);
    EXPECT_EQ(r.kind, "POST") << c.name;
    EXPECT_EQ(r.length, c.length) << c.name;
    // Both sides are std::string, so the comparison covers all 81920 bytes and does not stop at
    // the zero at index 100.
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_TRUE(r.terminated) << c.name;
    EXPECT_TRUE(server_->SendStatus(204, "No Content", r.id));
    EXPECT_EQ(reply.get().substr(0, 12), "HTTP/1.1 204") << c.name;
  }
}

// The cross-origin headers need both flag bit 0 and an allowed Origin in the request: flags 3 with
// the server's own origin gives them, flags 1 without an Origin does not. Caching depends on bit 1
// alone, so flags 3 with a foreign origin still gives "Cache-Control".
TEST_F(HTTPServerTest, SendOKHeadersByFlagsAndOrigin) {
  struct Case {
    int32_t flags;
    std::string origin;
    bool allowOrigin, cache;
  } cases[] = {
      {3, "http://" + host_, true, true},
      {0, "http://" + host_, false, false},
      {1, "", false, false},
      {3, "http://evil.example", false, true},
      {2, "", false, true},
  };
  size_t n = 0;
  for (const Case &c : cases) {
    std::string origin = c.origin.empty() ? "" : "Origin: " + c.origin + "\r\n";
    auto reply = Async(Request("GET /v HTTP/1.1", origin));
    // The foreign origin's GET arrives here like the others and is answered 200; only its POST is
    // refused. The missing header is what keeps a browser from showing the answer to that page.
    Received r = receiver_.WaitFor(n++);
    EXPECT_TRUE(server_->SendOK("{}", 2, r.id, 2, c.flags));
    std::string text = reply.get();
    EXPECT_EQ(HeaderValue(text, "Content-Type"), "application/javascript");
    EXPECT_EQ(HeaderValue(text, "Access-Control-Allow-Origin"), c.allowOrigin ? c.origin : "") << c.flags << c.origin;
    EXPECT_EQ(HeaderValue(text, "Access-Control-Allow-Credentials"), c.allowOrigin ? "true" : "");
    EXPECT_EQ(HeaderValue(text, "Cache-Control"), c.cache ? "public, max-age=31536000" : "");
  }
}

TEST_F(HTTPServerTest, AllowedOriginsComeFromTheSettings) {
  server_->Stop();
  // Written while the server is stopped, so that the Start below serves with the new list. The
  // entries are separated by a comma and a space.
  RegKey(RegKey::kCurrentUser, kViewerServerKey).PutString(kAllowedOriginsValue, "http://viewer.example:9000, http://x.example");
  char *error = nullptr;
  ASSERT_TRUE(server_->Start(&error, &receiver_)) << error;
  port_ = server_->GetPort();
  // A server made for "localhost" also accepts the loopback address as Host; the POST below goes
  // through with it.
  host_ = "127.0.0.1:" + std::to_string(port_);
  auto reply = Async(Request("POST /SetData HTTP/1.1", "Origin: http://viewer.example:9000\r\nContent-Length: 2\r\n", "a="));
  Received r = receiver_.WaitFor(0);
  EXPECT_EQ(r.body, "a=");
  EXPECT_TRUE(server_->SendStatus(200, "OK", r.id));
  std::string text = reply.get();
  // SendStatus has no flags: an allowed origin gets the cross-origin header without being asked
  // for.
  EXPECT_EQ(HeaderValue(text, "Access-Control-Allow-Origin"), "http://viewer.example:9000");
  EXPECT_EQ(HeaderValue(text, "Content-Type"), "text/plain; charset=utf-8");
}

// The text given to SendStatus goes into the body and never into the status line: 404 with
// "Page(X) not found" still reads "404 Not Found". A 204 has no body by the HTTP standard, so its
// text is dropped together with the Content-Type.
TEST_F(HTTPServerTest, SendStatusCarriesItsTextAsTheBody) {
  struct Case {
    int32_t status;
    const char *text;
    std::string line, type, body;
  };
  const Case cases[] = {
      {404, "Page(X) not found", "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8", "Page(X) not found"},
      {500, "Queue VS File Request Error:Process Queue Full", "HTTP/1.1 500 Internal Server Error",
       "text/plain; charset=utf-8", "Queue VS File Request Error:Process Queue Full"},
      {503, "", "HTTP/1.1 503 Service Unavailable", "", ""},
      {503, nullptr, "HTTP/1.1 503 Service Unavailable", "", ""},
      {204, "No Content", "HTTP/1.1 204 No Content", "", ""},
  };
  size_t n = 0;
  for (const Case &c : cases) {
    auto reply = Async(Request("GET /status HTTP/1.1"));
    Received r = receiver_.WaitFor(n++);
    EXPECT_TRUE(server_->SendStatus(c.status, c.text, r.id));
    const std::string text = reply.get();
    EXPECT_EQ(text.substr(0, text.find("\r\n")), c.line) << c.status;
    EXPECT_EQ(HeaderValue(text, "Content-Type"), c.type) << c.status;
    EXPECT_EQ(Body(text), c.body) << c.status;
  }
}

TEST_F(HTTPServerTest, HeadersTooLargeAreRefusedAndTheServerGoesOn) {
  // 9000 bytes in one header exceed kMaxHeader (8664), so the request fails before it has a URL to
  // hand over.
  std::string reply = RawRequest(port_, Request("GET /a HTTP/1.1", "X-Big: " + std::string(9000, 'h') + "\r\n"));
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 431") << reply.substr(0, 40);
  EXPECT_EQ(receiver_.Count(), 0u);
  EXPECT_TRUE(server_->IsRunning());
  auto next = Async(Request("HEAD /b HTTP/1.1"));
  Received r = receiver_.WaitFor(0);
  EXPECT_EQ(r.kind, "GET"); // HEAD reaches ReceiveGet
  EXPECT_TRUE(server_->SendOK("abc", 3, r.id, 0, 0));
  std::string text = next.get();
  EXPECT_EQ(text.substr(0, 12), "HTTP/1.1 200");
  // A HEAD answer announces the length of the data, 3, but must not carry it. The receiver answers
  // as for a GET and need not know the difference.
  EXPECT_EQ(HeaderValue(text, "Content-Length"), "3");
  EXPECT_EQ(Body(text), "");
}

// What the receiver lets out is logged and answered 500; the server goes
// on with the next request.
TEST_F(HTTPServerTest, AReceiverThatThrowsIsAnswered500AndTheServerGoesOn) {
  // Each round uses two indexes, the POST that throws and the GET after it: 0 and 1, then 2 and 3.
  size_t n = 0;
  for (const char *body : {"throw", "throw 1"}) {
    SCOPED_TRACE(body);
    // No SendOK is needed: the server itself answers when the receiver throws, so the call returns
    // on this thread.
    const std::string text = RawRequest(port_, Request("POST /A/B/C/Page/GetV HTTP/1.1", "Content-Length: " +
                                                           std::to_string(std::strlen(body)) + "\r\n", body));
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(Body(text), "Internal Server Error");
    // The result is not used; the call moves n past the POST, which was kept before it threw.
    receiver_.WaitFor(n++);
    auto next = Async(Request("GET /after HTTP/1.1"));
    Received r = receiver_.WaitFor(n++);
    EXPECT_TRUE(server_->SendOK("ok", 2, r.id, 0, 0));
    EXPECT_EQ(Body(next.get()), "ok");
  }
  EXPECT_TRUE(log_.Has(":E:ToolsViewerServer Exception while answering POST http://" + host_ +
                       "/A/B/C/Page/GetV: vector::reserve"));
  EXPECT_TRUE(log_.Has(":E:ToolsViewerServer Exception while answering POST http://" + host_ +
                       "/A/B/C/Page/GetV: unknown exception"));
}

TEST_F(HTTPServerTest, AnswerToAClientThatHasGoneFails) {
  int fd = ConnectLoopback(port_);
  std::string request = Request("GET /gone HTTP/1.1");
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // The request must have reached the receiver before the reset, or there would be no id to
  // answer.
  Received r = receiver_.WaitFor(0);
  // Lingering for 0 seconds makes close drop the connection with a reset instead of an orderly
  // end, which the server could take for a client that only stopped sending.
  linger reset{1, 0}; // close with a reset: the server sees it at once
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd);
  EXPECT_FALSE(server_->SendOK("late", 4, r.id, 0, 0));
  EXPECT_FALSE(server_->SendStatus(500, "x", r.id));
  EXPECT_TRUE(server_->IsRunning());
}

// A client that has only closed its sending side, before or after the
// request reached the receiver, still reads the answer.
TEST_F(HTTPServerTest, AClientThatHalfClosesGetsItsAnswer) {
  for (const bool closedFirst : {true, false}) {
    SCOPED_TRACE(closedFirst);
    const int fd = ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    const std::string request = Request("GET /half HTTP/1.1");
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (closedFirst)
      shutdown(fd, SHUT_WR);
    // The first round's request has index 0 and the second's index 1, as the receiver keeps both.
    const Received r = receiver_.WaitFor(closedFirst ? 0 : 1);
    ASSERT_NE(r.id, 0u);
    // Here the request is already waiting for its answer when the end of the client's stream
    // arrives; in the other round the end follows straight after the request.
    if (!closedFirst)
      shutdown(fd, SHUT_WR);
    EXPECT_TRUE(server_->SendOK("late but read", 13, r.id, 0, 0));
    const std::string reply = ReadToClose(fd);
    close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    EXPECT_EQ(Body(reply), "late but read");
  }
}

// Requests the receiver never answers: those whose clients reset are let go
// at once (the time-out is still two minutes), the others are answered 504
// at the time-out; either way the connection ends and a late answer finds
// the id gone.
TEST_F(HTTPServerTest, WaitingRequestsEndWithTheirClientOrTheTimeOut) {
  // Taken with the server already listening, so its own sockets are part of the count and only
  // those of the clients below must disappear.
  const int before = OpenSockets();
  constexpr size_t kResetting = 60;
  std::vector<int> clients;
  for (size_t i = 0; i < kResetting; ++i) {
    const int fd = ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    const std::string request = Request("POST /A/B/C/Page/TabClosing HTTP/1.1", "Content-Length: 0\r\n");
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    clients.push_back(fd);
  }
  // Index 59 exists only once all 60 requests have arrived, so this one wait covers them all.
  ASSERT_NE(receiver_.WaitFor(kResetting - 1).id, 0u);
  for (int fd : clients) {
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
  }
  // The server notices the resets on its own thread, so the count is polled. The answer time-out
  // is still 120 s here, so it is not what frees the sockets.
  EXPECT_TRUE(EventuallyTrue([&] { return OpenSockets() <= before; }))
      << OpenSockets() << " sockets open, " << before << " before";
  for (size_t i = 0; i < kResetting; ++i)
    EXPECT_FALSE(server_->SendOK("x", 1, receiver_.WaitFor(i).id, 0, 0));

  // Takes effect only with the next Start, which also stops the running server; hence the new port
  // and the new socket count below.
  server_->SetTimeOut(1);
  char *error = nullptr;
  ASSERT_TRUE(server_->Start(&error, &receiver_)) << error;
  port_ = server_->GetPort();
  host_ = "localhost:" + std::to_string(port_);
  const int running = OpenSockets();
  const std::vector<std::string> replies = RawRequests(
      port_, {Request("GET /never HTTP/1.1"), Request("POST /never HTTP/1.1", "Content-Length: 1\r\n", "x")});
  for (const std::string &reply : replies) {
    EXPECT_EQ(reply.rfind("HTTP/1.1 504 Gateway Timeout\r\n", 0), 0u) << reply;
    EXPECT_EQ(Body(reply), "No answer in time");
  }
  // The receiver's list goes on across the restart, so the two requests that timed out are at
  // indexes 60 and 61.
  for (size_t i = kResetting; i < kResetting + 2; ++i)
    EXPECT_FALSE(server_->SendOK("late", 4, receiver_.WaitFor(i).id, 0, 0));
  EXPECT_TRUE(log_.Has(":W:ToolsViewerServer HTTP no answer within 1 s method=GET"));
  EXPECT_TRUE(EventuallyTrue([&] { return OpenSockets() <= running; }));
  EXPECT_TRUE(server_->IsRunning());
}

// The client has closed once the connection reads its end; false when
// nothing came within the limit (only a hang reaches it).
bool ClosedByServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  // The socket becomes readable when data arrives and also when the connection ends, so a close
  // wakes the poll at once.
  if (poll(&p, 1, 20000) <= 0)
    return false;
  char byte;
  // 0 means an orderly end and a negative result an error such as a reset; both count as closed. A
  // waiting byte gives false, so callers must first have read any answer they expect.
  return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Clients that close part way through a request, or after the answer on a
// kept-alive connection, are let go as soon as they have closed: with the
// request time-out far off, the server holds none of their sockets, and the
// next request is answered at once.
TEST_F(HTTPServerTest, ConnectionsWhoseClientsHaveClosedAreLetGoAtOnce) {
  // With 600 s, a connection that ends during the test cannot have been ended by this time-out.
  server_->SetRequestTimeOut(600);
  char *error = nullptr;
  ASSERT_TRUE(server_->Start(&error, &receiver_)) << error;
  port_ = server_->GetPort();
  host_ = "localhost:" + std::to_string(port_);
  // The places where a client may give up: before sending anything, inside a header name, after a
  // whole header but before the blank line, and inside the body with 7 of the 20 announced bytes
  // sent.
  const std::string starts[] = {
      "",
      "GET /PREVIEW/PROJECT/SITENAME/All/page.js HTTP/1.1\r\nHo",
      "GET /PREVIEW/PROJECT/SITENAME/All/page.js HTTP/1.1\r\nHost: " + host_ + "\r\n",
      "POST /A/B/C/Page/SetData HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 20\r\n\r\n{\"v\": 1",
  };
  for (const std::string &start : starts)
    EXPECT_EQ(HalfSentRequestsLetGo(port_, start, 200), 200) << start;
  EXPECT_EQ(receiver_.Count(), 0u);

  // A kept-alive connection whose client starts its next request and closes.
  const int before = OpenSockets();
  const int fd = ConnectLoopback(port_);
  ASSERT_GE(fd, 0);
  // Without "Connection: close" an HTTP/1.1 connection stays open after the answer, which the next
  // step needs.
  const std::string request = "GET /kept HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const Received r = receiver_.WaitFor(0);
  ASSERT_NE(r.id, 0u);
  EXPECT_TRUE(server_->SendOK("kept", 4, r.id, 0, 0));
  std::string reply;
  // The connection is not closed after the answer, so reading to the end would hang. Reads that do
  // not block are repeated until the whole body is there.
  EXPECT_TRUE(EventuallyTrue([&] {
    char chunk[512];
    const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0)
      reply.append(chunk, static_cast<size_t>(n));
    return Body(reply) == "kept";
  })) << reply;
  send(fd, "GET /next", 9, MSG_NOSIGNAL);
  close(fd);
  EXPECT_TRUE(EventuallyTrue([&] { return OpenSockets() <= before; }))
      << OpenSockets() << " sockets open, " << before << " before";

  // The limit of 5 s lies far below the request time-out, so a server still held up by the closed
  // connections would fail here.
  auto next = std::async(std::launch::async,
                         [this] { return RawRequest(port_, Request("GET /next HTTP/1.1"), std::chrono::seconds(5)); });
  const Received n = receiver_.WaitFor(1);
  EXPECT_TRUE(server_->SendOK("next", 4, n.id, 0, 0));
  EXPECT_EQ(Body(next.get()), "next");
}

// A connection silent part way through a request, or idle before one, is
// closed after the request time-out; a request handed to the receiver is
// not, however long its answer takes.
TEST_F(HTTPServerTest, TheRequestTimeOutEndsIncompleteRequestsOnly) {
  server_->SetRequestTimeOut(1);
  char *error = nullptr;
  ASSERT_TRUE(server_->Start(&error, &receiver_)) << error;
  port_ = server_->GetPort();
  host_ = "localhost:" + std::to_string(port_);
  // Sent before the incomplete requests, so it has been waiting at least as long as they have when
  // the server closes them.
  auto waiting = Async(Request("POST /A/B/C/Page/ClosePending HTTP/1.1", "Content-Length: 1\r\n", "v"));
  const Received r = receiver_.WaitFor(0);
  ASSERT_NE(r.id, 0u);
  // An idle connection, one silent inside its headers, and one silent after 2 of 5 body bytes.
  const std::string starts[] = {"", "GET /PREVIEW/PROJECT/SITENAME/All/page.js HTTP/1.1\r\nHo",
                                "POST /x HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 5\r\n\r\nab"};
  std::vector<int> clients;
  for (const std::string &start : starts) {
    clients.push_back(ConnectLoopback(port_));
    send(clients.back(), start.data(), start.size(), MSG_NOSIGNAL);
  }
  // None of these clients has read anything, so true also means that the server closed without
  // sending an answer first.
  for (size_t i = 0; i < clients.size(); ++i) {
    EXPECT_TRUE(ClosedByServer(clients[i])) << starts[i];
    close(clients[i]);
  }
  // Waiting longer than the time-out, the request still gets its answer.
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_TRUE(server_->SendOK("held", 4, r.id, 0, 0));
  EXPECT_EQ(Body(waiting.get()), "held");
  // Only the complete POST reached the receiver.
  EXPECT_EQ(receiver_.Count(), 1u);
}

// An answer being sent is bound by the answer time-out alone: a client that
// reads part of a large answer, stays silent longer than the request
// time-out and reads on gets every byte. Its kept-alive connection then idles
// under the request time-out again. (A small receive buffer keeps most of the
// answer unsent while the client pauses.)
TEST_F(HTTPServerTest, AnAnswerReadSlowlyIsSentWhole) {
  server_->SetRequestTimeOut(1);
  char *error = nullptr;
  ASSERT_TRUE(server_->Start(&error, &receiver_)) << error;
  port_ = server_->GetPort();
  host_ = "localhost:" + std::to_string(port_);
  std::string data(8 << 20, 0);
  // The first term repeats every 256 bytes and the second adds 1 for each 4096, so a lost or
  // doubled block shows: byte 0 is 0, while byte 4096 is 28672 + 1, which keeps 1 in its low eight
  // bits.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7 + i / 4096);
  const int fd = ConnectLoopback(port_, std::chrono::seconds(20), 64 << 10);
  ASSERT_GE(fd, 0);
  const std::string request = "GET /history.bin HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const Received r = receiver_.WaitFor(0);
  ASSERT_NE(r.id, 0u);
  // Returns before the client has read anything, as this same thread does the reading below; the
  // server sends the rest in its own time.
  ASSERT_TRUE(server_->SendOK(data.data(), static_cast<int32_t>(data.size()), r.id, 200, 0));

  std::string reply;
  char chunk[65536];
  // Reads until the reply holds at least size bytes or the server closes.
  auto readUpTo = [&](size_t size) {
    ssize_t n = 1;
    while (reply.size() < size && (n = recv(fd, chunk, sizeof chunk, 0)) > 0)
      reply.append(chunk, static_cast<size_t>(n));
  };
  readUpTo(200 << 10);
  // 2.5 s of silence is beyond the request time-out of 1 s and far within the answer time-out of
  // 120 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  // If the blank line were missing, npos + 4 would wrap round to 3, which the next check catches.
  const size_t head = reply.find("\r\n\r\n") + 4;
  ASSERT_GT(head, 4u) << reply.substr(0, 200);
  EXPECT_EQ(HeaderValue(reply, "Content-Length"), std::to_string(data.size()));
  readUpTo(head + data.size());
  EXPECT_EQ(reply.size() - head, data.size());
  // Compared by hand so that a failure does not print 8 MB of binary data.
  EXPECT_TRUE(reply.compare(head, std::string::npos, data) == 0);
  // No "Connection: close" was sent, so it is the request time-out, running again once the answer
  // is out, that ends the connection.
  EXPECT_TRUE(ClosedByServer(fd)) << "idle past the request time-out";
  close(fd);
}

// A body that trickles in, never silent for the request time-out, is read
// whole however long it takes, and answered.
TEST_F(HTTPServerTest, ABodyThatTricklesInIsRead) {
  server_->SetRequestTimeOut(1);
  char *error = nullptr;
  ASSERT_TRUE(server_->Start(&error, &receiver_)) << error;
  port_ = server_->GetPort();
  host_ = "localhost:" + std::to_string(port_);
  const int fd = ConnectLoopback(port_);
  ASSERT_GE(fd, 0);
  const std::string body = "{\"v\":1}";
  const std::string head = Request("POST /A/B/C/Page/SetData HTTP/1.1", "Content-Length: 7\r\n");
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  // 7 bytes at 450 ms each take about 3.2 s, over three times the time-out, yet no single gap
  // reaches 1 s. A limit on the whole request instead of on silence would fail here.
  for (char c : body) {
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    send(fd, &c, 1, MSG_NOSIGNAL);
  }
  const Received r = receiver_.WaitFor(0);
  EXPECT_EQ(r.body, body);
  EXPECT_TRUE(server_->SendOK("ok", 2, r.id, 0, 0));
  const std::string reply = ReadToClose(fd);
  close(fd);
  EXPECT_EQ(Body(reply), "ok") << reply;
}

TEST_F(HTTPServerTest, StopEndsPendingRequestsAndStartsAgain) {
  auto reply = Async(Request("GET /pending HTTP/1.1"));
  Received r = receiver_.WaitFor(0);
  server_->Stop();
  EXPECT_FALSE(server_->IsRunning());
  // Stop closes the waiting connection, so the client's read ends with nothing instead of a 504.
  EXPECT_EQ(reply.get(), ""); // closed without an answer
  EXPECT_FALSE(server_->SendOK("x", 1, r.id, 0, 0));
  char *error = nullptr;
  ASSERT_TRUE(server_->Start(&error, &receiver_)) << error;
  EXPECT_TRUE(server_->IsRunning());
  port_ = server_->GetPort();
  host_ = "localhost:" + std::to_string(port_);
  auto again = Async(Request("GET /again HTTP/1.1"));
  Received second = receiver_.WaitFor(1);
  // Ids are not reused after a restart, so a late answer to a request from before Stop cannot
  // reach a new client.
  EXPECT_NE(second.id, r.id);
  EXPECT_TRUE(server_->SendOK("y", 1, second.id, 0, 0));
  EXPECT_EQ(Body(again.get()), "y");
}

// The order in which the 16 requests arrive is not known, so each answer is made from its
// request's own URL; a mix-up of ids would give some client another's text.
TEST_F(HTTPServerTest, ManyClientsEachGetTheirOwnAnswer) {
  constexpr int kClients = 16;
  std::vector<std::future<std::string>> replies;
  for (int i = 0; i < kClients; ++i)
    replies.push_back(Async(Request("GET /n" + std::to_string(i) + " HTTP/1.1")));
  // Answered from several threads, in an order of their own.
  std::vector<std::thread> answerers;
  for (int t = 0; t < 4; ++t)
    answerers.emplace_back([&, t] {
      for (int i = t; i < kClients; i += 4) {
        // Thread 0 takes indexes 15, 11, 7 and 3, thread 3 takes 12, 8, 4 and 0. Index 15 exists
        // only once all 16 requests are in, so many of them wait at the same time.
        Received r = receiver_.WaitFor(static_cast<size_t>(kClients - 1 - i));
        // The part after the last slash, such as "n5", is what that client expects as its body.
        std::string path = r.url.substr(r.url.rfind('/') + 1);
        EXPECT_TRUE(server_->SendOK(path.data(), static_cast<int32_t>(path.size()), r.id, 0, 0));
      }
    });
  for (std::thread &t : answerers)
    t.join();
  for (int i = 0; i < kClients; ++i)
    EXPECT_EQ(Body(replies[i].get()), "n" + std::to_string(i));
}

TEST(HTTPServer, StartFailures) {
  std::unique_ptr<HTTPServer> https(CreateHTTPServer(443, "localhost", ""));
  TestReceiver receiver;
  char *error = nullptr;
  EXPECT_FALSE(https->Start(&error, &receiver));
  EXPECT_NE(std::string(error).find("HttpAddUrl failed with"), std::string::npos);
  EXPECT_FALSE(https->IsRunning());

  std::unique_ptr<HTTPServer> first(CreateHTTPServer(0, "localhost", ""));
  ASSERT_TRUE(first->Start(&error, &receiver)) << error;
  // The first server still holds this port, so the second cannot take it and must report that
  // through its error text.
  std::unique_ptr<HTTPServer> second(CreateHTTPServer(first->GetPort(), "localhost", ""));
  EXPECT_FALSE(second->Start(&error, &receiver));
  EXPECT_NE(std::string(error).find("HttpAddUrl failed with"), std::string::npos) << error;
}

// Kind 7 stands for the kinds that are not listed and checks the fallback.
TEST(HTTPServer, ContentTypesByKind) {
  struct Case {
    int32_t kind;
    const char *type;
  } cases[] = {{0, "text/plain"},  {1, "text/html"},   {2, "application/javascript"}, {3, "image/svg+xml"},
               {4, "text/css"},    {100, "image/jpeg"}, {101, "image/png"}, {200, "application/octet-stream"},
               {7, "text/plain"}};
  for (const Case &c : cases)
    EXPECT_STREQ(HTTPContentType(c.kind), c.type) << c.kind;
}

// curl as the browser's stand-in.
TEST_F(HTTPServerTest, AgainstCurl) {
  // Without curl on the machine the test is skipped and does not fail.
  SKIP_WITHOUT_PEER(RunPeer("curl --version >/dev/null 2>&1").has_value(), "curl");
  std::string base = "curl -s -S --max-time 20 ";
  std::string url = "http://localhost:" + std::to_string(port_);
  // curl blocks until it is answered, so it runs on another thread while this one plays the
  // receiver's part.
  auto get = std::async(std::launch::async, [&] { return RunPeer(base + "-i '" + url + "/index.htm'"); });
  Received r = receiver_.WaitFor(0);
  EXPECT_TRUE(server_->SendOK("<p>", 3, r.id, 1, 2));
  // If curl could not be run the text is empty, and the checks below fail instead of an exception
  // ending the test.
  std::string text = get.get().value_or("");
  EXPECT_EQ(text.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << text;
  EXPECT_EQ(HeaderValue(text, "Content-Type"), "text/html");
  EXPECT_EQ(HeaderValue(text, "Cache-Control"), "public, max-age=31536000");
  EXPECT_EQ(Body(text), "<p>");

  auto head = std::async(std::launch::async, [&] { return RunPeer(base + "-I '" + url + "/h'"); });
  r = receiver_.WaitFor(1);
  EXPECT_TRUE(server_->SendOK("12345", 5, r.id, 0, 0));
  text = head.get().value_or("");
  EXPECT_EQ(HeaderValue(text, "Content-Length"), "5") << text;

  // Needs no second thread, as the server refuses PUT by itself.
  EXPECT_EQ(RunPeer(base + "-o /dev/null -w '%{http_code}' -X PUT '" + url + "/p'").value_or(""), "405");

  // The body of a request too large is never sent.
  home_.Write("big", std::string(HTTPServer::kMaxBody + 1, 'x'));
  // "Expect: 100-continue" makes curl hold the body back until the server agrees. The announced
  // 81921 bytes are one too many, so 413 comes first and the upload count stays 0.
  EXPECT_EQ(RunPeer(base + "-o /dev/null -w '%{http_code} %{size_upload}' -H 'Expect: 100-continue' --data-binary @'" +
                    home_ / "big" + "' '" + url + "/SetData'")
                .value_or(""),
            "413 0");
  // Only the GET and the HEAD got through; the PUT and the oversized POST did not.
  EXPECT_EQ(receiver_.Count(), 2u);
}

} // namespace
