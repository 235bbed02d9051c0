#include "brennic/MBServer.h"

#include "base/RefHolder.h"
#include "base/RegKey.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "brennic/MBProcessor.h"
#include "brennic/TcpListener.h"
#include "net/TCPAddress.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLogLineSize = 1024;
// What the start line shows for a password that is set.
constexpr const char *kMaskedPassword = "********";

class MBServerImpl final : public MBServer, public TcpListenerParent {
public:
  MBServerImpl(MBServerParent *parent, MBServerLimits limits, LoginLimiter *limiter)
      : parent_(parent), limits_(std::move(limits)), limiter_(limiter) {}
  ~MBServerImpl() override { Stop(); }

  bool Start(MBServerSettings settings) override {
    settings.user[sizeof settings.user - 1] = 0;
    settings.password[sizeof settings.password - 1] = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      settings_ = settings;
      maxConnections_ = limits_.maxConnections > 0 ? limits_.maxConnections : ServerGatewayConnectionLimit();
      accepting_ = true;
    }
    // Without a password anyone who reaches the port could use the device
    // link: only programs on this computer may then.
    const bool localOnly = settings.password[0] == 0;
    listener_.reset(); // the earlier listener closes first
    listener_.reset(CreateTcpListener());
    char *error = nullptr;
    if (!listener_.get() || !listener_->Listen(settings.port, localOnly, this, &error)) {
      LogServerLine(parent_, "Error(%s) Initializing Listner on port:%d\n", error ? error : "out of memory",
                    settings.port);
      listener_.reset(); // its text is logged: nothing listens
      return false;
    }
    // The password stays out of the log.
    LogServerLine(parent_, "Listening on (port=%d, user=%s, password=%s)", settings.port, settings.user,
                  settings.password[0] ? kMaskedPassword : "");
    if (localOnly)
      LogServerLine(parent_, "No password set: listening on this computer only.");
    return true;
  }

  void Stop() override {
    std::vector<RefHolder<MBProcessor>> closing;
    {
      std::lock_guard<std::mutex> guard(lock_);
      accepting_ = false;
      closing.swap(connections_);
    }
    // Each processor closes its connection, its receive thread ending first;
    // a transaction still running on it is waited for.
    closing.clear();
    listener_.reset();
  }

  int32_t LocalPort() override { return listener_.get() ? listener_->LocalPort() : 0; }
  const char *LocalAddress() override { return listener_.get() ? listener_->LocalAddress() : ""; }

  // TcpListenerParent, on the accept thread.
  void OnConnection(int socketHandle, const TCPAddress *peer) override {
    LogServerLine(parent_, "New connction From:%s:%d\n", peer->GetAddressText(), peer->GetPort());
    std::vector<RefHolder<MBProcessor>> gone; // released after the lock
    std::lock_guard<std::mutex> guard(lock_);
    if (!accepting_) {
      close(socketHandle); // Stop is running: the connection is not served
      return;
    }
    // Connections whose clients have gone are released here, on the accept
    // thread: never on their own receive threads, which have ended by now.
    auto ended = std::stable_partition(connections_.begin(), connections_.end(),
                                       [](const RefHolder<MBProcessor> &p) { return !p->IsClosed(); });
    std::move(ended, connections_.end(), std::back_inserter(gone));
    connections_.erase(ended, connections_.end());
    if (static_cast<int32_t>(connections_.size()) >= maxConnections_) {
      close(socketHandle);
      LogServerLine(parent_, "Connection limit(%d) reached: connection from %s:%d closed.\n", maxConnections_,
                    peer->GetAddressText(), peer->GetPort());
      return;
    }
    MBProcessorSetup setup;
    setup.user = settings_.user;
    setup.password = settings_.password;
    setup.limiter = limiter_.get();
    setup.peer = peer->GetAddressText();
    RefHolder<MBProcessor> processor(CreateMBProcessor(parent_, setup, socketHandle));
    if (processor.get())
      connections_.push_back(processor);
  }

  void OnError(const char *text) override { LogServerLine(parent_, "Connction Error:%s\n", text); }

  void OnAcceptPaused(const char *text) override {
    LogServerLine(parent_, "Accept Paused(%d ms):%s", TcpListener::kShortageWaitMs, text);
  }

  void OnClosed() override { LogServerLine(parent_, "Server Listner Closed\n"); }

private:
  MBServerParent *parent_;
  const MBServerLimits limits_;
  // Shared by the connections, which end before it.
  std::unique_ptr<LoginLimiter> limiter_;
  // Start and Stop alone touch the listener.
  RefHolder<TcpListener> listener_;
  // Guards what the accept thread shares with Start and Stop.
  std::mutex lock_;
  std::vector<RefHolder<MBProcessor>> connections_;
  bool accepting_ = false;
  int32_t maxConnections_ = kDefaultMaxConnections;
  MBServerSettings settings_;
};

} // namespace

void LogServerLine(MBServerParent *parent, const char *format, ...) {
  char line[kLogLineSize];
  va_list args;
  va_start(args, format);
  FormatTextV(line, sizeof line, format, args);
  va_end(args);
  parent->Log(line);
}

int32_t ServerGatewayConnectionLimit() {
  try {
    RegKey key(RegKey::kCurrentUser, kServerGatewayKey);
    std::string text;
    if (!key.GetString(kMaxConnectionsValue, text))
      return kDefaultMaxConnections;
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end || errno == ERANGE || value < 1 || value > INT32_MAX)
      return kDefaultMaxConnections;
    return static_cast<int32_t>(value);
  } catch (const RegistryError &) {
    return kDefaultMaxConnections;
  }
}

MBServer *CreateMBServer(MBServerParent *parent) { return CreateMBServer(parent, MBServerLimits()); }

MBServer *CreateMBServer(MBServerParent *parent, MBServerLimits limits) {
  std::unique_ptr<LoginLimiter> limiter(CreateLoginLimiter(limits.clock));
  if (!limiter)
    return nullptr;
  MBServer *server = new (std::nothrow) MBServerImpl(parent, std::move(limits), limiter.get());
  if (server)
    limiter.release();
  return server;
}
