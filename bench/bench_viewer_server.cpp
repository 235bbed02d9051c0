// Requests per second of the local web viewer on loopback, through the real
// HTTP server and the server manager's queues: POST /GetV of 100 points on a
// run time that answers at once, over 1 and 8 keep-alive connections, beside
// a bare libmicrohttpd daemon whose handler answers a record 101 of the same
// size at once, measured with the same client; GET page.js of a 200-item
// page with a 2 MB background, from the built files kept while the page
// stays as it is and built anew after an edit before every request, beside
// a static file; and /GetV
// on run times of 1 and 20 ms latency; and our HTTP server answering the
// same record at once, on its request thread or after one or two hand-offs
// to other threads. Compare the items per second; cpu_us_per_request is the
// CPU time of the whole process (client and server) per request.
#include "base/Blob.h"
#include "base/TestPeer.h"
#include "net/FileSet.h"
#include "net/HTTPServer.h"
#include "pages/PageDef.h"
#include "pages/PointItemDef.h"
#include "webviewer/PageGenFixtures_test.h"
#include "webviewer/VSFixtures_test.h"
#include "webviewer/ViewerServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPoints = 100;

std::string ValuesBody() {
  std::string body = "{\"cordlistsz\":" + std::to_string(kPoints) + ",\"cordlist\":[";
  for (int i = 0; i < kPoints; ++i)
    body += std::string(i ? "," : "") + "\"Plant.Bus.1.P" + std::to_string(i) + "\"";
  return body + "]}";
}

// One keep-alive connection: Send writes a request, Read takes its whole reply.
class Connection {
public:
  Connection(int port, const std::string &request) : request_(request) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0)
      close(fd_);
  }
  bool Send() { return fd_ >= 0 && send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) > 0; }
  /// The reply's status and body size; status 0 on failure.
  std::pair<int, long> Read() {
    std::string reply;
    char chunk[65536];
    size_t headerEnd = std::string::npos;
    long length = -1;
    for (;;) {
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0)
        return {0, -1};
      reply.append(chunk, static_cast<size_t>(n));
      if (headerEnd == std::string::npos && (headerEnd = reply.find("\r\n\r\n")) != std::string::npos) {
        const size_t at = reply.find("Content-Length: ");
        length = at == std::string::npos || at > headerEnd ? 0 : std::atol(reply.c_str() + at + 16);
      }
      if (headerEnd != std::string::npos && reply.size() >= headerEnd + 4 + static_cast<size_t>(length))
        return {std::atoi(reply.c_str() + 9), length};
    }
  }

private:
  int fd_ = -1;
  std::string request_;
};

std::string Request(const char *method, const std::string &path, int port, const std::string &body = {}) {
  std::string text = std::string(method) + " " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                     "\r\n";
  if (!body.empty())
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Each iteration sends one request on every connection, then reads every reply.
void RunConnections(benchmark::State &state, int port, const std::string &request, int count, long size) {
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < count; ++i)
    connections.push_back(std::make_unique<Connection>(port, request));
  const double cpuStart = ProcessCpuSeconds();
  for (auto _ : state) {
    for (auto &c : connections)
      if (!c->Send()) {
        state.SkipWithError("send failed");
        return;
      }
    for (auto &c : connections) {
      const auto [status, length] = c->Read();
      if (status != 200 || (size >= 0 && length != size)) {
        state.SkipWithError(("bad reply " + std::to_string(status)).c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  // The CPU time of every thread (client and server) per request: on a
  // loaded machine it varies much less than the rate.
  state.counters["cpu_us_per_request"] =
      (ProcessCpuSeconds() - cpuStart) * 1e6 / static_cast<double>(std::max<int64_t>(1, state.iterations() * count));
}

// The served project: the controller Plant on run times of the latency, the
// page Boiler of 200 Numeric items with a 2 MB background, a static file.
class Served {
public:
  explicit Served(int latencyMs) : project_({"Plant"}) {
    project_.log.SetLogging(false);
    project_.log.SetLatency(std::chrono::milliseconds(latencyMs));
    PageDef *page = page_ = theProjectMgr->NewPage("Boiler");
    const std::string background(2 * 1024 * 1024, 'b');
    page->SetBackgroundImage("back.png", background.data(), static_cast<int32_t>(background.size()), 101);
    for (int i = 0; i < 200; ++i) {
      const std::string point = std::string("P").append(std::to_string(i)); // not "P" + ...: GCC 12 warns wrongly
      std::unique_ptr<vPageItemDef> def(pagegenfixtures::PointItem(
          kItemNumeric, pagegenfixtures::PointCommon("Plant", "Bus", "1", point.c_str())));
      page->InsertItem(RefHolder<PageItemDef>(new AnalogItemDef(page, dynamic_cast<vAnalogItemDef &>(*def))), -1);
    }
    statics_.Write("site.css", std::string(6000, 'c'));
    staticFiles_.reset(CreateFileSet(statics_.Path().c_str()));
    server_.reset(CreateHTTPServer(0, "localhost", ""));
    manager_.reset(CreateqnViewerServerMgr(server_.get(), staticFiles_.get()));
    const char *error = nullptr;
    started_ = manager_->Start(&error);
  }
  ~Served() {
    server_->Stop();
    manager_.reset();
  }
  bool Started() const { return started_; }
  int Port() { return server_->GetPort(); }
  PageDef *Page() { return page_; }

private:
  pagegenfixtures::ScopedPageSources sources_;
  vstest::VSTestProject project_;
  TempFolder statics_;
  std::unique_ptr<FileSet> staticFiles_;
  std::unique_ptr<HTTPServer> server_;
  std::unique_ptr<qnViewerServerMgr> manager_;
  PageDef *page_ = nullptr;
  bool started_ = false;
};

void BM_ViewerGetV(benchmark::State &state) {
  Served served(0);
  if (!served.Started()) {
    state.SkipWithError("not started");
    return;
  }
  const int port = served.Port();
  RunConnections(state, port, Request("POST", "/P/P/S/Boiler/GetV", port, ValuesBody()),
                 static_cast<int>(state.range(0)), 12 + 4 + 4 * kPoints);
}
BENCHMARK(BM_ViewerGetV)->Arg(1)->Arg(8)->UseRealTime();

void BM_ViewerGetVLatency(benchmark::State &state) {
  Served served(static_cast<int>(state.range(0)));
  if (!served.Started()) {
    state.SkipWithError("not started");
    return;
  }
  const int port = served.Port();
  RunConnections(state, port, Request("POST", "/P/P/S/Boiler/GetV", port, ValuesBody()), 1, 12 + 4 + 4 * kPoints);
}
BENCHMARK(BM_ViewerGetVLatency)->Arg(1)->Arg(20)->UseRealTime();

void BM_ViewerPageScript(benchmark::State &state) {
  Served served(0);
  if (!served.Started()) {
    state.SkipWithError("not started");
    return;
  }
  const int port = served.Port();
  RunConnections(state, port, Request("GET", "/P/P/S/Boiler/page.js", port), 1, -1);
}
BENCHMARK(BM_ViewerPageScript)->UseRealTime();

// The page's title changed before every request: each builds the page's
// files again (what every request of a page cost while the local source's
// version never matched a page's).
void BM_ViewerPageScriptAfterAnEdit(benchmark::State &state) {
  Served served(0);
  if (!served.Started()) {
    state.SkipWithError("not started");
    return;
  }
  const int port = served.Port();
  Connection connection(port, Request("GET", "/P/P/S/Boiler/page.js", port));
  int edits = 0;
  for (auto _ : state) {
    served.Page()->SetTitle(++edits % 2 ? "Boiler" : "Boiler room");
    if (!connection.Send() || connection.Read().first != 200) {
      state.SkipWithError("bad reply");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ViewerPageScriptAfterAnEdit)->UseRealTime();

void BM_ViewerStaticFile(benchmark::State &state) {
  Served served(0);
  if (!served.Started()) {
    state.SkipWithError("not started");
    return;
  }
  const int port = served.Port();
  RunConnections(state, port, Request("GET", "/P/P/S/Boiler/site.css", port), 1, 6000);
}
BENCHMARK(BM_ViewerStaticFile)->UseRealTime();

// A record 101 of the same size as the manager's answer, answered at once.
const std::string &Record101() {
  static const std::string record = [] {
    std::string bytes(12 + 4 + 4 * kPoints, '\0');
    const uint32_t header[4] = {101, 100, 4 + 4 * kPoints, kPoints};
    std::memcpy(bytes.data(), header, sizeof header);
    return bytes;
  }();
  return record;
}

MHD_Result AnswerRecord(void *, MHD_Connection *connection, const char *, const char *, const char *,
                        const char *, size_t *uploadSize, void **context) {
  static int seen;
  if (!*context) {
    *context = &seen;
    return MHD_YES;
  }
  if (*uploadSize) { // the body, taken and dropped
    *uploadSize = 0;
    return MHD_YES;
  }
  MHD_Response *response = MHD_create_response_from_buffer(Record101().size(), const_cast<char *>(Record101().data()),
                                                           MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/octet-stream");
  const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return result;
}

void BM_BareRecord101(benchmark::State &state) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  MHD_Daemon *daemon = MHD_start_daemon(MHD_USE_POLL_INTERNAL_THREAD, 0, nullptr, nullptr, &AnswerRecord, nullptr,
                                        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr *>(&address), MHD_OPTION_END);
  if (!daemon) {
    state.SkipWithError("daemon did not start");
    return;
  }
  const int port = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
  RunConnections(state, port, Request("POST", "/P/P/S/Boiler/GetV", port, ValuesBody()),
                 static_cast<int>(state.range(0)), static_cast<long>(Record101().size()));
  MHD_stop_daemon(daemon);
}
BENCHMARK(BM_BareRecord101)->Arg(1)->Arg(8)->UseRealTime();

// Our HTTP server with a receiver that answers a record 101 of the same size
// at once: inside ReceivePost (handoffs 0), or after the request id has
// passed through a chain of one or two threads of its own, each taking the
// ids from a list (the manager's model has two: the site queue, then the
// response queue). Between the bare daemon and the manager they show what the
// server's screening, suspend and resume cost and what each hand-off adds.
class Stage {
public:
  explicit Stage(std::function<void(uint64_t)> next) : next_(std::move(next)), thread_([this] { Run(); }) {}
  ~Stage() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void Post(uint64_t id) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ids_.push_back(id);
    }
    wake_.notify_one();
  }

private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !ids_.empty(); });
      if (stop_)
        return;
      std::vector<uint64_t> ids;
      ids.swap(ids_);
      lock.unlock();
      for (uint64_t id : ids)
        next_(id);
      lock.lock();
    }
  }

  std::function<void(uint64_t)> next_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint64_t> ids_;
  bool stop_ = false;
  std::thread thread_; // last: started once the members above exist
};

class AnsweringReceiver final : public HTTPReceiver {
public:
  AnsweringReceiver(HTTPServer *server, int handoffs) : server_(server) {
    std::function<void(uint64_t)> next = [this](uint64_t id) { Answer(id); };
    for (int i = 0; i < handoffs; ++i) {
      stages_.insert(stages_.begin(), std::make_unique<Stage>(next));
      next = [stage = stages_.front().get()](uint64_t id) { stage->Post(id); };
    }
    first_ = next;
  }
  ~AnsweringReceiver() override {
    for (auto &stage : stages_) // the first stage first: none posts to an ended one
      stage.reset();
  }
  void ReceiveGet(const char *, const char *, uint64_t requestId) override { first_(requestId); }
  void ReceivePost(const char *, const char *, uint64_t requestId, const char *, int32_t) override {
    first_(requestId);
  }

private:
  void Answer(uint64_t requestId) {
    server_->SendOK(Record101().data(), static_cast<int32_t>(Record101().size()), requestId, 200,
                    HTTPServer::kFlagCrossOrigin);
  }

  HTTPServer *server_;
  std::vector<std::unique_ptr<Stage>> stages_; // in the order a request passes them
  std::function<void(uint64_t)> first_;
};

void BM_ServerRecord101(benchmark::State &state) {
  std::unique_ptr<HTTPServer> server(CreateHTTPServer(0, "localhost", ""));
  AnsweringReceiver receiver(server.get(), static_cast<int>(state.range(1)));
  char *error = nullptr;
  if (!server->Start(&error, &receiver)) {
    state.SkipWithError("not started");
    return;
  }
  const int port = server->GetPort();
  RunConnections(state, port, Request("POST", "/P/P/S/Boiler/GetV", port, ValuesBody()),
                 static_cast<int>(state.range(0)), static_cast<long>(Record101().size()));
  server->Stop();
}
BENCHMARK(BM_ServerRecord101)->ArgNames({"connections", "handoffs"})->ArgsProduct({{1, 8}, {0, 1, 2}})->UseRealTime();

} // namespace

