// PellowitorMailslot: the monitor's local input. A Unix-domain datagram
// socket named after the application, in an owner-only folder, stands where
// a mailslot would: any local program may write records to it, one a
// datagram, and a reading thread hands them on.
#include "base/CThread.h"
#include "base/FileTime.h"
#include "pellow/inputs/Pellowitor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

/// How long a read waits, so that the thread sees a stop request.
constexpr int kLocalReadWaitMs = 500;

/// Makes the folder when missing and checks that it is ours alone.
bool MakePrivateFolder(const std::string &folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0)
    return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    errno = EACCES;
    return false;
  }
  if ((info.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0)
    return false;
  return true;
}

class PellowitorMailslot : public Pellowitor, public CThread {
public:
  explicit PellowitorMailslot(const char *applicationName)
      : applicationName_(std::string(applicationName ? applicationName : "").substr(0, 255)) {}
  ~PellowitorMailslot() override { Stop(); }

  bool Start(MsgLogger *logger) override {
    Stop();
    logger_ = logger;
    const char *name = applicationName_.c_str();
    if (!Open()) {
      logger_->Printf(name, "Error:%s starting monitor thread.", std::strerror(errno));
      return false;
    }
    if (!StartThread("", 0)) {
      Close();
      logger_->Printf(name, "Error starting monitor thread.");
      return false;
    }
    logger_->Printf(name, "%s Monitor Created.", path_.c_str());
    started_ = true;
    return true;
  }

  void Stop() override {
    if (!started_)
      return;
    StopThread();
    Close();
    started_ = false;
  }

  bool threadloop() override {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kLocalReadWaitMs) <= 0 || !(p.revents & POLLIN))
      return true;
    uint8_t message[LogRecord::kSize];
    const ssize_t n = recv(fd_, message, sizeof message, MSG_DONTWAIT);
    if (n >= 0)
      HandleLocalMessage(*logger_, applicationName_.c_str(), message, static_cast<size_t>(n));
    return true;
  }

private:
  /// Creates, names and binds the socket; false with errno set.
  bool Open() {
    const std::string &name = applicationName_;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      errno = EINVAL;
      return false;
    }
    const std::string folder = LocalMonitorFolder();
    path_ = folder + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    if (!MakePrivateFolder(folder))
      return false;
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
      return false;
    // A socket file left by a monitor that did not stop is replaced.
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
      unlink(path_.c_str());
    if (bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        chmod(path_.c_str(), 0600) != 0) {
      const int error = errno;
      Close();
      errno = error;
      return false;
    }
    bound_ = true;
    return true;
  }

  void Close() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
    if (bound_)
      unlink(path_.c_str());
    bound_ = false;
  }

  std::string applicationName_;
  std::string path_;
  MsgLogger *logger_ = nullptr;
  int fd_ = -1;
  bool bound_ = false;
  bool started_ = false;
};

} // namespace

std::string LocalMonitorFolder() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    std::string folder = runtime;
    while (folder.size() > 1 && folder.back() == '/')
      folder.pop_back();
    return folder + "/pellow";
  }
  return "/tmp/pellow-" + std::to_string(getuid());
}

void HandleLocalMessage(MsgLogger &logger, const char *applicationName, const uint8_t *data, size_t length) {
  LogRecord record; // magic, kind 0
  record.time = UtcFileTimeNow();
  if (data && length > 0)
    std::memcpy(&record, data, length < LogRecord::kSize ? length : LogRecord::kSize);
  record.source[LogRecord::kSourceSize - 1] = '\0';
  record.category[LogRecord::kCategorySize - 1] = '\0';
  record.text[LogRecord::kTextSize - 1] = '\0';
  logger.Log(applicationName ? applicationName : "", record, nullptr);
}

Pellowitor *CreatePellowitorMailslot(const char *applicationName) { return new PellowitorMailslot(applicationName); }
