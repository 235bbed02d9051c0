// The viewer's HTTP server on libmicrohttpd. The daemon's one polling thread
// screens requests and calls the receiver; an accepted request's connection
// is suspended under its id until SendOK or SendStatus (from any thread)
// queues the answer and resumes it, and the polling thread then sends it.
// The library neither watches nor times out a suspended connection: the
// server's watch thread does, ending a request whose client has gone and
// answering one left unanswered for the time-out.
//
// The library's epoll is edge-triggered, and a read that does not fill its
// buffer is taken to have drained the socket: a client's close that arrives
// with the last bytes it sent raises no further event, and the library would
// keep the connection (and its place under the connection limit) until the
// request time-out. So the watch thread also watches every connection that is
// reading a request, or idle between requests, for its client's end, and once
// the library has read all the client sent, shuts the socket's reading side,
// which changes nothing but wakes the library to read the end and close the
// connection itself.
#include "net/HTTPServer.h"

#include "base/AppMsgLog.h"
#include "base/ExceptionBarrier.h"
#include "base/RegKey.h"
#include "base/TextEscape.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr const char *kLogSource = "ToolsViewerServer";
constexpr size_t kMaxUrl = 8192;
constexpr const char *kCacheControl = "public, max-age=31536000";
constexpr const char *kNoAnswerInTime = "No answer in time";
// How soon a connection whose client has ended is looked at again while the
// library has still to read what it sent.
constexpr int kUnreadLookMs = 5;

using Clock = std::chrono::steady_clock;

enum class Phase { kNew, kBody, kWaiting, kDone };

// One connection, from its accept to its close; the library's socket context.
struct Link {
  std::string remote;  // "<remote>:<local>", taken once: kept-alive requests reuse it
  int fd = -1;         // the connection's socket
  uint64_t serial = 0; // its key in the watch for the client's end
  bool reading = true; // no request of it is waiting or being answered
};

// One request, from its URI to its end; the connection's context.
struct Pending {
  MHD_Connection *connection = nullptr;
  Link *link = nullptr; // the connection's, which outlives the request
  int fd = -1;          // the connection's socket, watched while the request waits
  Clock::time_point deadline{};
  std::string rawUri;
  std::string url;    // full URL
  std::string remote; // "<remote>:<local>"
  std::string origin; // an allowed Origin, else empty
  const char *method = "UNKNOWN";
  Phase phase = Phase::kNew;
  uint64_t id = 0;
  std::vector<char> body;
  size_t expected = 0;
  bool ended = false; // close without an answer
};

std::string Lower(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsBlankPath(const char *path) {
  for (const char *p = path; p && *p; ++p)
    if (!std::strchr(" ,\t\n\r", *p))
      return false;
  return true;
}

std::string AddressText(const sockaddr *address) {
  char text[INET6_ADDRSTRLEN + 8];
  if (!address)
    return "unknown";
  socklen_t size = address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if ((address->sa_family != AF_INET && address->sa_family != AF_INET6) ||
      getnameinfo(address, size, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
    return "unknown";
  return text;
}

const char *MethodName(const char *method) {
  static const char *const kNames[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS"};
  for (const char *name : kNames)
    if (std::strcmp(method, name) == 0)
      return name;
  return "UNKNOWN";
}

// A single unsigned decimal number using the whole text.
bool ParseLength(const char *text, uint64_t &value) {
  value = 0;
  if (!*text)
    return false;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9' || value > (UINT64_MAX - 9) / 10)
      return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
  }
  return true;
}

class HTTPServerImpl : public HTTPServer {
public:
  HTTPServerImpl(int port, const char *host, const char *path) : port_(port) {
    std::snprintf(host_, sizeof host_, "%s", host ? host : "");
    std::snprintf(path_, sizeof path_, "%s", path ? path : "");
  }
  ~HTTPServerImpl() override { Stop(); }

  bool Start(char **error, HTTPReceiver *receiver) override {
    Stop();
    bool https = port_ == 443;
    std::string scheme = https ? "https" : "http";
    char prefix[sizeof path_ + 2];
    std::snprintf(prefix, sizeof prefix, IsBlankPath(path_) ? "/" : "/%s/", path_);
    prefix_ = prefix;
    if (https) {
      // No certificate is installed for this server.
      std::snprintf(error_, sizeof error_, "HttpAddUrl failed with %d \n(https://%s:443%s needs a certificate)",
                    EPROTONOSUPPORT, host_, prefix_.c_str());
      if (error)
        *error = error_;
      return false;
    }
    loopbackOnly_ = strcasecmp(host_, "localhost") == 0;
    // The socket is bound here, so the port is known before the server
    // thread reads it.
    int fd = Listen();
    if (fd < 0) {
      int code = errno;
      std::snprintf(error_, sizeof error_, "HttpAddUrl failed with %d \n(%s://%s:%d%s: %s)", code, scheme.c_str(),
                    host_, port_, prefix_.c_str(), std::strerror(code));
      if (error)
        *error = error_;
      return false;
    }
    LoadAllowedOrigins();
    LoadAllowedHosts();
    receiver_ = receiver;
    stopping_ = false;
    timeOutSeconds_ = nextTimeOut_.load();
    requestTimeOutSeconds_ = nextRequestTimeOut_.load();
    // Made before the daemon's thread, which wakes the watch through them.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    hangUpFd_ = epoll_create1(EPOLL_CLOEXEC);
    const bool cannotWatch = wakeFd_ < 0 || hangUpFd_ < 0;
    // epoll, not poll: polled, the library reads the end of a client that
    // closed its sending side after the request, and drops the answer. The
    // library's time-out (of silence) is the request time-out while a
    // connection reads a request or idles; from a request's hand-over until
    // its answer is sent it is the answer time-out. It never reaches a
    // suspended connection: the waiting request's time-out is the watch's.
    daemon_ = cannotWatch ? nullptr
                          : MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr,
                                             nullptr, &HTTPServerImpl::OnRequest, this, MHD_OPTION_LISTEN_SOCKET, fd,
                                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(4 * kMaxHeader),
                                             MHD_OPTION_URI_LOG_CALLBACK, &HTTPServerImpl::OnUri, this,
                                             MHD_OPTION_NOTIFY_CONNECTION, &HTTPServerImpl::OnConnection, this,
                                             MHD_OPTION_NOTIFY_COMPLETED, &HTTPServerImpl::OnCompleted, this,
                                             MHD_OPTION_CONNECTION_TIMEOUT,
                                             static_cast<unsigned int>(requestTimeOutSeconds_), MHD_OPTION_END);
    bool watching = false;
    if (daemon_) {
      try {
        watcher_ = std::thread(&HTTPServerImpl::Watch, this);
        watching = true;
      } catch (const std::system_error &) {
      }
    }
    if (!watching) {
      const int code = errno;
      if (daemon_)
        MHD_stop_daemon(daemon_);
      else
        close(fd);
      daemon_ = nullptr;
      if (wakeFd_ >= 0)
        close(wakeFd_);
      wakeFd_ = -1;
      if (hangUpFd_ >= 0)
        close(hangUpFd_);
      hangUpFd_ = -1;
      std::snprintf(error_, sizeof error_, "HttpInitialize failed with %d \n", code);
      receiver_ = nullptr;
      if (error)
        *error = error_;
      return false;
    }
    return true;
  }

  void Stop() override {
    if (!daemon_)
      return;
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
      for (auto &[id, pending] : waiting_) {
        pending->ended = true;
        MHD_resume_connection(pending->connection);
      }
      waiting_.clear();
    }
    Wake();
    if (watcher_.joinable())
      watcher_.join();
    ended_.clear();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    receiver_ = nullptr;
    close(wakeFd_);
    wakeFd_ = -1;
    close(hangUpFd_);
    hangUpFd_ = -1;
  }

  bool IsRunning() override { return daemon_ != nullptr; }
  void SetTimeOut(uint32_t seconds) override { nextTimeOut_.store(std::max<uint32_t>(seconds, 1)); }
  void SetRequestTimeOut(uint32_t seconds) override { nextRequestTimeOut_.store(std::max<uint32_t>(seconds, 1)); }
  int GetPort() override { return boundPort_; }

  bool SendOK(const void *data, int32_t length, uint64_t requestId, int32_t kind, int32_t flags) override {
    if (length < 0 || (length > 0 && !data))
      return false;
    std::lock_guard<std::mutex> guard(lock_);
    Pending *pending = Answerable(requestId);
    if (!pending)
      return false;
    MHD_Response *response =
        MHD_create_response_from_buffer(static_cast<size_t>(length), const_cast<void *>(data), MHD_RESPMEM_MUST_COPY);
    if (!response)
      return false;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, HTTPContentType(kind));
    if (flags & kFlagCrossOrigin)
      AddCrossOrigin(response, *pending);
    if (flags & kFlagCache)
      MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, kCacheControl);
    return Answer(*pending, MHD_HTTP_OK, response);
  }

  bool SendStatus(int32_t status, const char *reason, uint64_t requestId) override {
    // The status line carries the standard reason of the code; the text
    // goes in the body, where the page can read it.
    if (status < 100 || status > 999)
      return false;
    const bool bodyAllowed = status >= 200 && status != 204 && status != 304;
    const size_t length = reason && bodyAllowed ? std::strlen(reason) : 0;
    std::lock_guard<std::mutex> guard(lock_);
    Pending *pending = Answerable(requestId);
    if (!pending)
      return false;
    MHD_Response *response = MHD_create_response_from_buffer(length, const_cast<char *>(length ? reason : ""),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response)
      return false;
    if (length)
      MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    AddCrossOrigin(response, *pending);
    return Answer(*pending, static_cast<unsigned int>(status), response);
  }

private:
  // A listening socket on the host's addresses; -1 with errno set.
  int Listen() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
      return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(loopbackOnly_ ? INADDR_LOOPBACK : INADDR_ANY);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t size = sizeof address;
    if (port_ < 0 || port_ > 65535 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
      int code = port_ < 0 || port_ > 65535 ? EINVAL : errno;
      close(fd);
      errno = code;
      return -1;
    }
    boundPort_ = ntohs(address.sin_port);
    return fd;
  }

  // The waiting request of the id, with the lock held; a request whose client
  // has gone is closed and forgotten.
  Pending *Answerable(uint64_t id) {
    auto it = waiting_.find(id);
    if (it == waiting_.end())
      return nullptr;
    Pending *pending = it->second;
    if (ClientGone(pending->fd)) {
      End(*pending);
      return nullptr;
    }
    return pending;
  }

  // Reset, or closed both ways. A client that has only closed its sending
  // side after the request still reads the answer.
  static bool ClientGone(int fd) {
    if (fd < 0)
      return true;
    pollfd p{fd, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
  }

  // With the lock held: the request is closed without an answer.
  void End(Pending &pending) {
    waiting_.erase(pending.id);
    pending.ended = true;
    MHD_resume_connection(pending.connection);
  }

  void Wake() {
    if (wakeFd_ >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    }
  }

  // With the lock held: the connection is watched for its client's end (op
  // EPOLL_CTL_ADD when it is taken, EPOLL_CTL_MOD once a request of it is
  // done); one report each time.
  void WatchForEnd(const Link &link, int op) {
    if (link.fd < 0)
      return;
    epoll_event event{};
    event.events = EPOLLRDHUP | EPOLLONESHOT;
    event.data.u64 = link.serial;
    epoll_ctl(hangUpFd_, op, link.fd, &event);
  }

  // With the lock held: the reading connections whose clients have finished
  // sending get their sockets' reading side shut, once the library has read
  // all they sent. The client has sent all it will, so this changes nothing
  // the library would read; it only raises the event that has the library
  // read the end and close the connection. (Shut before the library's last
  // read, the event would be spent on that read.) A connection with bytes
  // still unread is looked at again shortly; one closed meanwhile has left
  // the links, so a socket number already reused is never touched.
  void LetGoOfEndedClients(bool reported) {
    epoll_event events[64];
    for (int count = 64; reported && count == 64;) {
      count = epoll_wait(hangUpFd_, events, 64, 0);
      for (int i = 0; i < count; ++i) {
        const uint64_t serial = events[i].data.u64; // the event is packed
        ended_.insert(serial);
      }
    }
    for (auto it = ended_.begin(); it != ended_.end();) {
      auto link = links_.find(*it);
      int unread = 0;
      if (link == links_.end() || !link->second->reading) {
        // Gone, or a request of it handed over: watched again once done.
        it = ended_.erase(it);
      } else if (ioctl(link->second->fd, SIOCINQ, &unread) == 0 && unread > 0) {
        ++it;
      } else {
        shutdown(link->second->fd, SHUT_RD);
        it = ended_.erase(it);
      }
    }
  }

  // The watch thread: waits on the sockets of the waiting requests (for a
  // reset or hang-up, which the library does not see while a connection is
  // suspended), on the reading connections for their client's end, and for
  // the first deadline; woken when a request starts to wait and at Stop.
  void Watch() {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    constexpr size_t kFirstWaiting = 2;
    for (;;) {
      fds.assign({pollfd{wakeFd_, POLLIN, 0}, pollfd{hangUpFd_, POLLIN, 0}});
      ids.clear();
      int waitMs = -1;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
          return;
        Clock::time_point first = Clock::time_point::max();
        for (const auto &[id, pending] : waiting_) {
          fds.push_back(pollfd{pending->fd, 0, 0});
          ids.push_back(id);
          first = std::min(first, pending->deadline);
        }
        if (first != Clock::time_point::max()) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
          waitMs = static_cast<int>(std::clamp<long long>(left, 0, 60000));
        }
        if (!ended_.empty())
          waitMs = waitMs < 0 ? kUnreadLookMs : std::min(waitMs, kUnreadLookMs);
      }
      if (poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR)
        return;
      if (fds[0].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
      }
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_)
        return;
      LetGoOfEndedClients(fds[1].revents & POLLIN);
      // An id still waiting still owns its socket: a suspended connection
      // is never closed under it.
      for (size_t i = 0; i < ids.size(); ++i) {
        auto it = waiting_.find(ids[i]);
        if (it != waiting_.end() && (fds[i + kFirstWaiting].revents & (POLLHUP | POLLERR | POLLNVAL)))
          End(*it->second);
      }
      const Clock::time_point now = Clock::now();
      std::vector<Pending *> late;
      for (const auto &[id, pending] : waiting_)
        if (pending->deadline <= now)
          late.push_back(pending);
      for (Pending *pending : late)
        TimeOut(*pending);
    }
  }

  // With the lock held: a request left unanswered too long gets the server's
  // own answer; the receiver's later one finds its id gone.
  void TimeOut(Pending &pending) {
    AppLogPrintf(kAppLogW, kLogSource, "HTTP no answer within %u s method=%s remote=%s url=%s", timeOutSeconds_,
                 pending.method, pending.remote.c_str(), pending.url.c_str());
    MHD_Response *response = MHD_create_response_from_buffer(std::strlen(kNoAnswerInTime),
                                                             const_cast<char *>(kNoAnswerInTime), MHD_RESPMEM_PERSISTENT);
    if (!response) {
      End(pending);
      return;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    AddCrossOrigin(response, pending);
    Answer(pending, MHD_HTTP_GATEWAY_TIMEOUT, response);
  }

  // With the lock held, the request waiting: the answer is queued at once,
  // as the library allows for a suspended connection from any thread, and
  // the connection resumed to send it. Queued before the connection is
  // read again, it reaches a client that has closed its sending side. An
  // answer that cannot be queued closes the request.
  bool Answer(Pending &pending, unsigned int status, MHD_Response *response) {
    waiting_.erase(pending.id);
    const bool queued = MHD_queue_response(pending.connection, status, response) == MHD_YES;
    MHD_destroy_response(response);
    pending.phase = Phase::kDone;
    pending.ended = !queued;
    MHD_resume_connection(pending.connection);
    return queued;
  }

  void AddCrossOrigin(MHD_Response *response, const Pending &pending) {
    // Only an allowed origin is named; never "*" with credentials.
    if (pending.origin.empty())
      return;
    MHD_add_response_header(response, "Access-Control-Allow-Origin", pending.origin.c_str());
    MHD_add_response_header(response, "Access-Control-Allow-Credentials", "true");
    MHD_add_response_header(response, "Vary", "Origin");
  }

  void LoadAllowedOrigins() {
    allowedOrigins_.clear();
    std::string list;
    try {
      RegKey key(RegKey::kCurrentUser, kViewerServerKey);
      key.GetString(kAllowedOriginsValue, list);
    } catch (const RegistryError &e) {
      AppLogPrintf(kAppLogW, kLogSource, "allowed origins not read: %s", e.Text());
    }
    size_t at = 0;
    while (at <= list.size()) {
      size_t end = list.find_first_of(", \t", at);
      if (end == std::string::npos)
        end = list.size();
      std::string origin = Lower(list.substr(at, end - at));
      while (!origin.empty() && origin.back() == '/')
        origin.pop_back();
      if (!origin.empty())
        allowedOrigins_.push_back(origin);
      at = end + 1;
    }
  }

  // The Host header names this server.
  bool HostAllowed(const std::string &host) const {
    const std::string lower = Lower(host);
    for (const std::string &name : allowedHosts_)
      if (lower == name)
        return true;
    return false;
  }

  // The Host texts that name this server, once its port is known.
  void LoadAllowedHosts() {
    std::vector<std::string> names{Lower(host_)};
    if (loopbackOnly_) {
      names.push_back("127.0.0.1");
      names.push_back("[::1]");
    }
    allowedHosts_.clear();
    for (const std::string &name : names) {
      allowedHosts_.push_back(name + ":" + std::to_string(boundPort_));
      if (boundPort_ == 80)
        allowedHosts_.push_back(name);
    }
  }

  bool OriginAllowed(const std::string &origin, const std::string &host) const {
    std::string lower = Lower(origin);
    if (lower == "http://" + Lower(host))
      return true;
    for (const std::string &allowed : allowedOrigins_)
      if (lower == allowed)
        return true;
    return false;
  }

  MHD_Result Reject(MHD_Connection *connection, Pending &pending, unsigned int status, const char *reason,
                    const char *loggedUrl) {
    // The URL carries the client's Host header and path as sent.
    AppLogPrintf(kAppLogE, kLogSource, "HTTP reject status=%u method=%s remote=%s url=%s", status, pending.method,
                 pending.remote.c_str(), EscapeControlBytes(loggedUrl).c_str());
    (void)reason;
    pending.phase = Phase::kDone;
    if (pending.link) {
      std::lock_guard<std::mutex> guard(lock_);
      pending.link->reading = false;
    }
    SetSilenceLimit(connection, timeOutSeconds_);
    MHD_Response *response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (!response)
      return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
    MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
  }

  std::string RemoteText(MHD_Connection *connection) {
    const MHD_ConnectionInfo *client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    std::string remote = AddressText(client ? client->client_addr : nullptr);
    std::string local = "unknown";
    if (const MHD_ConnectionInfo *fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
      sockaddr_storage address{};
      socklen_t size = sizeof address;
      if (getsockname(fd->connect_fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        local = AddressText(reinterpret_cast<sockaddr *>(&address));
    }
    return remote + ":" + local;
  }

  // On the daemon's thread: how long the library lets the connection stay
  // silent (nothing read or written) from now on.
  static void SetSilenceLimit(MHD_Connection *connection, uint32_t seconds) {
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, static_cast<unsigned int>(seconds));
  }

  static Link *ConnectionLink(MHD_Connection *connection) {
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Link *>(info->socket_context) : nullptr;
  }

  // The remote text of the request's connection.
  std::string ConnectionRemote(MHD_Connection *connection) {
    const Link *link = ConnectionLink(connection);
    return link ? link->remote : RemoteText(connection);
  }

  // The library tells of every connection it takes before it reads from it,
  // and of its close before the socket is closed.
  static void OnConnection(void *cls, MHD_Connection *connection, void **context,
                           MHD_ConnectionNotificationCode code) {
    auto *self = static_cast<HTTPServerImpl *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      try {
        auto link = std::make_unique<Link>();
        link->remote = self->RemoteText(connection);
        const MHD_ConnectionInfo *fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        link->fd = fd ? fd->connect_fd : -1;
        std::lock_guard<std::mutex> guard(self->lock_);
        link->serial = ++self->lastLink_;
        self->links_[link->serial] = link.get();
        self->WatchForEnd(*link, EPOLL_CTL_ADD);
        *context = link.release();
      } catch (...) {
        LogCaughtException(kLogSource, "taking a connection");
        *context = nullptr;
      }
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      auto *link = static_cast<Link *>(*context);
      if (link) {
        std::lock_guard<std::mutex> guard(self->lock_);
        self->links_.erase(link->serial);
        if (link->fd >= 0)
          epoll_ctl(self->hangUpFd_, EPOLL_CTL_DEL, link->fd, nullptr);
      }
      delete link;
      *context = nullptr;
    }
  }

  // Checks a new request; true when it may go on to the receiver.
  bool Screen(MHD_Connection *connection, Pending &pending, const char *method, MHD_Result &result) {
    pending.connection = connection;
    pending.link = ConnectionLink(connection);
    pending.method = MethodName(method);
    pending.remote = ConnectionRemote(connection);
    size_t headerBytes = std::strlen(method) + pending.rawUri.size() + 12;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void *cls, MHD_ValueKind, const char *key, const char *value) -> MHD_Result {
          *static_cast<size_t *>(cls) += std::strlen(key) + (value ? std::strlen(value) : 0) + 4;
          return MHD_YES;
        },
        &headerBytes);
    if (headerBytes > static_cast<size_t>(kMaxHeader)) {
      result = Reject(connection, pending, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "Request Header Fields Too Large",
                      "");
      return false;
    }
    bool isPost = std::strcmp(method, "POST") == 0;
    if (!isPost && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
      result = Reject(connection, pending, MHD_HTTP_METHOD_NOT_ALLOWED, "Method Not Allowed", "");
      return false;
    }
    const std::string &uri = pending.rawUri;
    bool usable = !uri.empty() && uri[0] == '/' && uri.size() <= kMaxUrl;
    for (unsigned char c : uri)
      usable = usable && c > 0x20 && c != 0x7F;
    const char *host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    if (!usable || !host) {
      result = Reject(connection, pending, MHD_HTTP_BAD_REQUEST, "Bad Request", "(invalid-url)");
      return false;
    }
    pending.url = "http://";
    pending.url += host;
    if (std::strchr(host, ':') == nullptr || host[std::strlen(host) - 1] == ']') {
      pending.url += ':';
      pending.url += std::to_string(boundPort_);
    }
    pending.url += uri;
    if (!HostAllowed(host)) {
      result = Reject(connection, pending, MHD_HTTP_BAD_REQUEST, "Bad Request", pending.url.c_str());
      return false;
    }
    if (uri.compare(0, prefix_.size(), prefix_) != 0) {
      result = Reject(connection, pending, MHD_HTTP_NOT_FOUND, "Not Found", pending.url.c_str());
      return false;
    }
    if (const char *origin = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Origin")) {
      if (OriginAllowed(origin, host))
        pending.origin = origin;
      else if (isPost) {
        // A page of another site must not post to the viewer.
        result = Reject(connection, pending, MHD_HTTP_FORBIDDEN, "Forbidden", pending.url.c_str());
        return false;
      }
    }
    if (isPost) {
      const char *length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
      uint64_t value = 0;
      if (length && *length && !ParseLength(length, value)) {
        result = Reject(connection, pending, MHD_HTTP_BAD_REQUEST, "Bad Content-Length", pending.url.c_str());
        return false;
      }
      if (value > static_cast<uint64_t>(kMaxBody)) {
        result = Reject(connection, pending, MHD_HTTP_CONTENT_TOO_LARGE, "Payload Too Large", pending.url.c_str());
        AppLogPrintf(kAppLogE, kLogSource, "SZ_ERR %s -> %s", pending.remote.c_str(), pending.url.c_str());
        return false;
      }
      pending.expected = static_cast<size_t>(value);
      pending.body.reserve(pending.expected + 1);
    }
    return true;
  }

  MHD_Result Dispatch(MHD_Connection *connection, Pending &pending) {
    // Read whole: the answer, however slowly its client reads it, is bound
    // by the answer time-out only.
    SetSilenceLimit(connection, timeOutSeconds_);
    HTTPReceiver *receiver;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_ || !receiver_) {
        pending.phase = Phase::kDone;
        return MHD_NO;
      }
      receiver = receiver_;
      pending.id = ++lastId_;
      pending.phase = Phase::kWaiting;
      const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      pending.fd = info ? info->connect_fd : -1;
      // A client that closes its sending side after a whole request still
      // reads the answer: its connection is not let go while the request is
      // open.
      if (pending.link)
        pending.link->reading = false;
      pending.deadline = Clock::now() + std::chrono::seconds(timeOutSeconds_);
      waiting_[pending.id] = &pending;
      MHD_suspend_connection(connection);
    }
    Wake();
    // What the receiver does not handle is logged and answered 500; the
    // server goes on with the next request.
    const bool post = std::strcmp(pending.method, "POST") == 0;
    try {
      if (post) {
        size_t length = pending.body.size();
        pending.body.push_back(0);
        receiver->ReceivePost(pending.url.c_str(), pending.remote.c_str(), pending.id, pending.body.data(),
                              static_cast<int32_t>(length));
      } else {
        receiver->ReceiveGet(pending.url.c_str(), pending.remote.c_str(), pending.id);
      }
    } catch (...) {
      char doing[160];
      std::snprintf(doing, sizeof doing, "answering %s %.120s", post ? "POST" : "GET", pending.url.c_str());
      LogCaughtException(kLogSource, doing);
      SendStatus(500, "Internal Server Error", pending.id);
    }
    std::vector<char>().swap(pending.body);
    return MHD_YES;
  }

  MHD_Result Handle(MHD_Connection *connection, const char *method, const char *uploadData, size_t *uploadSize,
                    Pending &pending) {
    switch (pending.phase) {
    case Phase::kNew: {
      MHD_Result result = MHD_YES;
      if (!Screen(connection, pending, method, result))
        return result;
      // Handed over once the request is read whole: an answer queued
      // earlier would end a kept-alive connection.
      pending.phase = Phase::kBody;
      return MHD_YES;
    }
    case Phase::kBody:
      if (*uploadSize > 0) {
        // Bytes past the announced length (a chunked body) are not taken.
        size_t take = std::min(*uploadSize, pending.expected - std::min(pending.expected, pending.body.size()));
        pending.body.insert(pending.body.end(), uploadData, uploadData + take);
        *uploadSize = 0;
        return MHD_YES;
      }
      return Dispatch(connection, pending);
    case Phase::kWaiting:
    case Phase::kDone: {
      std::lock_guard<std::mutex> guard(lock_);
      if (pending.ended)
        return MHD_NO;
      if (uploadSize)
        *uploadSize = 0;
      return MHD_YES;
    }
    }
    return MHD_NO;
  }

  static MHD_Result OnRequest(void *cls, MHD_Connection *connection, const char *, const char *method, const char *,
                              const char *uploadData, size_t *uploadSize, void **context) {
    auto *pending = static_cast<Pending *>(*context);
    if (!pending)
      return MHD_NO;
    // The library's callbacks are where requests enter: nothing may leave
    // them. A request whose handling failed is closed.
    try {
      return static_cast<HTTPServerImpl *>(cls)->Handle(connection, method, uploadData, uploadSize, *pending);
    } catch (...) {
      LogCaughtException(kLogSource, "handling a request");
      return MHD_NO;
    }
  }

  static void *OnUri(void *, const char *uri, MHD_Connection *) noexcept {
    try {
      auto pending = std::make_unique<Pending>();
      pending->rawUri = uri ? uri : "";
      return pending.release();
    } catch (...) {
      LogCaughtException(kLogSource, "taking a request's URI");
      return nullptr;
    }
  }

  static void OnCompleted(void *cls, MHD_Connection *connection, void **context, MHD_RequestTerminationCode code) {
    auto *pending = static_cast<Pending *>(*context);
    if (!pending)
      return;
    auto *self = static_cast<HTTPServerImpl *>(cls);
    // Sent whole: a kept-alive connection waits for its next request under
    // the request time-out. (Any other end closes the connection.)
    if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK)
      SetSilenceLimit(connection, self->requestTimeOutSeconds_);
    if (pending->phase == Phase::kNew) {
      // Refused by the library before it reached the handler (a malformed
      // Content-Length, for one); it is logged as the server's own rejections.
      const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
      if (info && info->http_status >= 400)
        AppLogPrintf(kAppLogE, kLogSource, "HTTP reject status=%u method=%s remote=%s url=%s", info->http_status,
                     pending->method, self->ConnectionRemote(connection).c_str(), pending->rawUri.c_str());
    }
    {
      std::lock_guard<std::mutex> guard(self->lock_);
      auto it = self->waiting_.find(pending->id);
      if (it != self->waiting_.end() && it->second == pending)
        self->waiting_.erase(it);
      // Answered (or ended): a kept-alive connection reads its next request.
      if (pending->link && !pending->link->reading) {
        pending->link->reading = true;
        self->WatchForEnd(*pending->link, EPOLL_CTL_MOD);
      }
    }
    delete pending;
    *context = nullptr;
  }

  int port_;
  int boundPort_ = 0;
  char host_[256] = {};
  char path_[256] = {};
  std::string prefix_ = "/";
  bool loopbackOnly_ = false;
  std::vector<std::string> allowedOrigins_;
  std::vector<std::string> allowedHosts_;
  MHD_Daemon *daemon_ = nullptr;
  HTTPReceiver *receiver_ = nullptr;
  std::mutex lock_;
  bool stopping_ = false;
  std::atomic<uint32_t> nextTimeOut_{kDefaultTimeOutSeconds};
  std::atomic<uint32_t> nextRequestTimeOut_{kDefaultRequestTimeOutSeconds};
  uint32_t timeOutSeconds_ = kDefaultTimeOutSeconds; // the running server's
  uint32_t requestTimeOutSeconds_ = kDefaultRequestTimeOutSeconds;
  int wakeFd_ = -1;
  int hangUpFd_ = -1; // epoll of the reading connections, for their client's end
  uint64_t lastLink_ = 0;
  std::map<uint64_t, Link *> links_; // every open connection, by serial
  std::set<uint64_t> ended_;         // reading links whose client has ended, not yet let go
  std::thread watcher_;
  uint64_t lastId_ = 0;
  std::map<uint64_t, Pending *> waiting_;
  char error_[512] = {};
};

} // namespace

const char *HTTPContentType(int32_t kind) {
  switch (kind) {
  case 1:
    return "text/html";
  case 2:
    return "application/javascript";
  case 3:
    return "image/svg+xml";
  case 4:
    return "text/css";
  case 100:
    return "image/jpeg";
  case 101:
    return "image/png";
  case 200:
    return "application/octet-stream";
  default:
    return "text/plain";
  }
}

HTTPServer *CreateHTTPServer(int port, const char *host, const char *path) {
  return new HTTPServerImpl(port, host, path);
}
