#include "brennic/MBServer.h"

#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "brennic/MBProcessor.h"
#include "brennic/TcpListener.h"
#include "net/TCPAddress.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLogLineSize = 1024;
// What the start line shows for a password that is set.
constexpr const char *kMaskedPassword = "********";

class MBServerImpl final : public MBServer, public TcpListenerParent {
public:
  explicit MBServerImpl(MBServerParent *parent) : parent_(parent) {}
  ~MBServerImpl() override { Stop(); }

  bool Start(MBServerSettings settings) override {
    settings.user[sizeof settings.user - 1] = 0;
    settings.password[sizeof settings.password - 1] = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      settings_ = settings;
      accepting_ = true;
    }
    listener_.reset(); // the earlier listener closes first
    listener_.reset(CreateTcpListener());
    char *error = nullptr;
    if (!listener_.get() || !listener_->Listen(settings.port, this, &error)) {
      LogServerLine(parent_, "Error(%s) Initializing Listner on port:%d\n", error ? error : "out of memory",
                    settings.port);
      listener_.reset(); // its text is logged: nothing listens
      return false;
    }
    // The password stays out of the log.
    LogServerLine(parent_, "Listening on (port=%d, user=%s, password=%s)", settings.port, settings.user,
                  settings.password[0] ? kMaskedPassword : "");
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
    RefHolder<MBProcessor> processor(
        CreateMBProcessor(parent_, settings_.user, settings_.password, socketHandle));
    if (processor.get())
      connections_.push_back(processor);
  }

  void OnError(const char *text) override { LogServerLine(parent_, "Connction Error:%s\n", text); }

  void OnClosed() override { LogServerLine(parent_, "Server Listner Closed\n"); }

private:
  MBServerParent *parent_;
  // Start and Stop alone touch the listener.
  RefHolder<TcpListener> listener_;
  // Guards what the accept thread shares with Start and Stop.
  std::mutex lock_;
  std::vector<RefHolder<MBProcessor>> connections_;
  bool accepting_ = false;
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

MBServer *CreateMBServer(MBServerParent *parent) { return new (std::nothrow) MBServerImpl(parent); }
