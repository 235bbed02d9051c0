// Requests per second for a static file on loopback: our HTTP server, whose
// receiver hands each request to another thread that answers it from a file
// set, beside a bare libmicrohttpd handler answering the same bytes at once.
// The client keeps one connection and sends one GET after the other.
#include "base/TestPeer.h"
#include "net/FileSet.h"
#include "net/HTTPServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The page is built once, on first use, and lives until the program ends, so references and raw
// pointers to its bytes stay valid. The opening is 61 bytes and each item 30; 198 items bring it
// to 6,001, and the closing tags make 6,015.
const std::string &PageBytes() {
  static const std::string page = [] {
    std::string text = "<!DOCTYPE html><html><head><title>Viewer</title></head><body>";
    while (text.size() < 6000)
      text += "<div class=\"item\">value</div>\n";
    return text + "</body></html>";
  }();
  return page;
}

// Answers from its own thread, as the viewer's response queue does.
class FileReceiver : public HTTPReceiver {
public:
  explicit FileReceiver(FileSet *files) : files_(files), worker_([this] { Run(); }) {}
  // done_ is set under the lock so that the worker cannot miss it between testing its condition
  // and going to sleep. The join must finish before the members that Run uses are destroyed.
  // Requests still queued are dropped.
  ~FileReceiver() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      done_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  // Call this before the server starts: server_ is read without the lock when a request is
  // answered.
  void SetServer(HTTPServer *server) { server_ = server; }
  void ReceiveGet(const char *url, const char *, uint64_t id) override {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the part after the last slash is kept, so "/index.htm" queues "index.htm". The name is
    // copied into a string because the worker reads it after this call has returned.
    queue_.push_back({id, std::strrchr(url, '/') + 1});
    changed_.notify_one();
  }
  void ReceivePost(const char *, const char *, uint64_t id, const char *, int32_t) override {
    server_->SendStatus(405, "Method Not Allowed", id);
  }

private:
  void Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      changed_.wait(guard, [&] { return done_ || !queue_.empty(); });
      if (done_)
        return;
      // The pair is copied, not referenced, so id and name survive the pop and the unlock.
      auto [id, name] = queue_.front();
      queue_.pop_front();
      // The lookup and the send run unlocked so that ReceiveGet can queue further requests
      // meanwhile. The lock is taken again below because the wait needs it held.
      guard.unlock();
      FileLookup found = files_->GetFile(name.c_str());
      if (found.status == 0)
        server_->SendOK(found.data, found.size - 1, id, found.kind, 2);
      else
        server_->SendStatus(404, "Not Found", id);
      guard.lock();
    }
  }

  FileSet *files_;
  HTTPServer *server_ = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::pair<uint64_t, std::string>> queue_;
  bool done_ = false;
  // Members are initialised in declaration order and the thread starts at once, so it must stay
  // last: Run uses the lock, the condition, the queue and done_ straight away.
  std::thread worker_;
};

// One keep-alive connection; each call sends a GET and reads the whole reply.
class KeepAliveClient {
public:
  explicit KeepAliveClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      close(fd_);
      // With -1 here, Get reports failure and the destructor does not close the descriptor a
      // second time.
      fd_ = -1;
    }
    request_ = "GET /index.htm HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n";
  }
  ~KeepAliveClient() {
    if (fd_ >= 0)
      close(fd_);
  }
  /// The body size of one reply; -1 on failure.
  long Get() {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that would end the process.
    if (fd_ < 0 || send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) < 0)
      return -1;
    std::string reply;
    char chunk[16384];
    size_t headerEnd = std::string::npos;
    long length = -1;
    for (;;) {
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0)
        return -1;
      reply.append(chunk, static_cast<size_t>(n));
      // A reply may arrive in several pieces, so the search covers everything received so far and
      // stops once the end of the headers is found.
      if (headerEnd == std::string::npos && (headerEnd = reply.find("\r\n\r\n")) != std::string::npos) {
        size_t at = reply.find("Content-Length: ");
        // A match beyond the headers would be body text, not the header field. The 16 below is the
        // length of "Content-Length: ".
        if (at == std::string::npos || at > headerEnd)
          return -1;
        length = std::atol(reply.c_str() + at + 16);
      }
      // The 4 is the blank line's "\r\n\r\n". Reading the whole body matters because leftover
      // bytes would be taken for the start of the next reply on this connection.
      if (headerEnd != std::string::npos && reply.size() >= headerEnd + 4 + static_cast<size_t>(length))
        return length;
    }
  }

private:
  int fd_ = -1;
  std::string request_;
};

void BM_ViewerServerStaticFile(benchmark::State &state) {
  TempFolder folder;
  folder.Write("index.htm", PageBytes());
  std::unique_ptr<FileSet> files(CreateFileSet(folder.Path().c_str()));
  // The receiver's worker reads the files through a plain pointer, so they are declared first and
  // destroyed after it.
  FileReceiver receiver(files.get());
  // Port 0 leaves the choice to the system; the client asks for the actual port once the server
  // has started.
  std::unique_ptr<HTTPServer> server(CreateHTTPServer(0, "localhost", ""));
  receiver.SetServer(server.get());
  char *error = nullptr;
  if (!server->Start(&error, &receiver)) {
    state.SkipWithError(error);
    return;
  }
  KeepAliveClient client(server->GetPort());
  for (auto _ : state) {
    if (long got = client.Get(); got != static_cast<long>(PageBytes().size())) {
      state.SkipWithError(("bad reply " + std::to_string(got)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  server->Stop();
}
// The answering happens on other threads, so this thread's CPU time would leave most of the cost
// out; elapsed time is used instead.
BENCHMARK(BM_ViewerServerStaticFile)->UseRealTime();

MHD_Result AnswerAtOnce(void *, MHD_Connection *connection, const char *, const char *, const char *, const char *,
                        size_t *, void **context) {
  // An answer queued in the first call, before the request is read whole,
  // ends the connection; the library's own pattern answers in the second.
  static int seen;
  // The library calls this handler more than once per request, with *context null the first time.
  // The address of seen is only a non-null mark; its value is never read.
  if (!*context) {
    *context = &seen;
    return MHD_YES;
  }
  // MHD_RESPMEM_PERSISTENT makes the library use the bytes in place, neither copying nor freeing
  // them, which works because the page is static.
  MHD_Response *response = MHD_create_response_from_buffer(
      PageBytes().size(), const_cast<char *>(PageBytes().data()), MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html");
  MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
  // This drops only our reference; a queued response keeps its own until it has been sent.
  MHD_destroy_response(response);
  return result;
}

void BM_BareLibmicrohttpd(benchmark::State &state) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  MHD_Daemon *daemon = MHD_start_daemon(MHD_USE_POLL_INTERNAL_THREAD, 0, nullptr, nullptr, &AnswerAtOnce, nullptr,
                                        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr *>(&address), MHD_OPTION_END);
  if (!daemon) {
    state.SkipWithError("daemon did not start");
    return;
  }
  KeepAliveClient client(MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port);
  for (auto _ : state) {
    if (long got = client.Get(); got != static_cast<long>(PageBytes().size())) {
      state.SkipWithError(("bad reply " + std::to_string(got)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  MHD_stop_daemon(daemon);
}
BENCHMARK(BM_BareLibmicrohttpd)->UseRealTime();

} // namespace
