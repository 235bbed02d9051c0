// Test-only peers of the serial tests: a socat pty pair, raw access to one
// end, a libmodbus RTU server on one end, and a capture of posted log
// records.
#pragma once

#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/TestPeer.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace serialtest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

/// A temporary folder removed with its files when the object goes.
class TempDir {
public:
  TempDir() {
    char name[] = "/tmp/quillon-serial-XXXXXX";
    if (mkdtemp(name))
      path_ = name;
  }
  ~TempDir() {
    if (!path_.empty())
      std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string &Path() const { return path_; }

private:
  std::string path_;
};

/// Two connected pseudo terminals made by socat, reached through the links
/// a and b in a folder of their own. socat is ended when the object goes.
class PtyPair {
public:
  PtyPair() {
    if (dir_.Path().empty())
      return;
    a_ = dir_.Path() + "/a";
    b_ = dir_.Path() + "/b";
    std::string log = dir_.Path() + "/socat.log";
    std::string addrA = "pty,raw,echo=0,link=" + a_;
    std::string addrB = "pty,raw,echo=0,link=" + b_;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const char *argv[] = {"socat", "-d", "-d", addrA.c_str(), addrB.c_str(), nullptr};
    const FreshSignalsSpawn fresh;
    if (posix_spawnp(&pid_, "socat", &actions, fresh.get(), const_cast<char **>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ < 0)
      return;
    // Ready once both links exist (socat makes them after both ptys).
    for (auto until = Clock::now() + 60s; Clock::now() < until; std::this_thread::sleep_for(5ms)) {
      struct stat st;
      if (stat(a_.c_str(), &st) == 0 && stat(b_.c_str(), &st) == 0) {
        ready_ = true;
        break;
      }
    }
  }
  ~PtyPair() { Stop(); }
  /// Ends socat: both ptys hang up.
  void Stop() {
    // Benchmarks use the pair too: what went wrong goes to standard error.
    std::string seen;
    if (pid_ > 0 && !SignalAndReap(pid_, SIGTERM, kChildEndLimit, &seen))
      std::fprintf(stderr, "%s", NotEndedText("socat", pid_, SIGTERM, kChildEndLimit, seen).c_str());
    pid_ = -1;
  }
  bool Ready() const { return ready_; }
  const std::string &A() const { return a_; }
  const std::string &B() const { return b_; }
  const std::string &Dir() const { return dir_.Path(); }

private:
  TempDir dir_;
  std::string a_, b_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

/// One end of a pty pair opened raw, for writing bursts and reading what the
/// code under test sent.
class RawEnd {
public:
  explicit RawEnd(const std::string &path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
      return;
    termios tio;
    if (tcgetattr(fd_, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~RawEnd() {
    if (fd_ >= 0)
      close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  bool Write(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        return false;
      else {
        pollfd p = {fd_, POLLOUT, 0};
        poll(&p, 1, 100);
      }
    }
    return true;
  }
  /// Reads until want bytes came or nothing more came for quietMs after the
  /// first byte, or limit passed.
  std::string Read(size_t want, std::chrono::milliseconds limit = 60s, int quietMs = 200) {
    std::string got;
    auto until = Clock::now() + limit;
    while (got.size() < want && Clock::now() < until) {
      pollfd p = {fd_, POLLIN, 0};
      int wait = got.empty() ? 50 : quietMs;
      if (poll(&p, 1, wait) <= 0) {
        if (!got.empty())
          break;
        continue;
      }
      char chunk[512];
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n > 0) {
        if (got.empty())
          firstByteAt_ = Clock::now();
        got.append(chunk, static_cast<size_t>(n));
      }
    }
    return got;
  }
  /// When the last Read's first bytes came in.
  Clock::time_point FirstByteAt() const { return firstByteAt_; }

private:
  int fd_ = -1;
  Clock::time_point firstByteAt_{};
};

/// A libmodbus RTU server (unit 1 unless told otherwise) on one pty end,
/// answering on its own thread until the object goes. It maps 100 of each:
/// holding register i starts as 1000 + i, input register i as 2000 + i,
/// coil i as i % 2 and discrete input i as 1 - i % 2.
class ModbusRtuServer {
public:
  explicit ModbusRtuServer(const std::string &path, int unit = 1) {
    ctx_ = modbus_new_rtu(path.c_str(), 19200, 'N', 8, 1);
    if (!ctx_)
      return;
    modbus_set_slave(ctx_, unit);
    mapping_ = modbus_mapping_new(kMapped, kMapped, kMapped, kMapped);
    if (!mapping_ || modbus_connect(ctx_) != 0)
      return;
    for (int i = 0; i < kMapped; ++i) {
      mapping_->tab_registers[i] = static_cast<uint16_t>(1000 + i);
      mapping_->tab_input_registers[i] = static_cast<uint16_t>(2000 + i);
      mapping_->tab_bits[i] = static_cast<uint8_t>(i % 2);
      mapping_->tab_input_bits[i] = static_cast<uint8_t>(1 - i % 2);
    }
    modbus_set_indication_timeout(ctx_, 0, 100000); // so the loop sees a stop
    thread_ = std::thread([this] { Serve(); });
    ready_ = true;
  }
  ~ModbusRtuServer() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (mapping_)
      modbus_mapping_free(mapping_);
    if (ctx_) {
      modbus_close(ctx_);
      modbus_free(ctx_);
    }
  }
  bool Ready() const { return ready_; }
  int Requests() const { return requests_; }
  uint16_t Register(int i) {
    std::lock_guard<std::mutex> guard(lock_);
    return mapping_->tab_registers[i];
  }
  uint8_t Coil(int i) {
    std::lock_guard<std::mutex> guard(lock_);
    return mapping_->tab_bits[i];
  }
  /// Set the table entries the server answers with.
  void SetRegister(int i, uint16_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    mapping_->tab_registers[i] = value;
  }
  void SetInputRegister(int i, uint16_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    mapping_->tab_input_registers[i] = value;
  }
  void SetCoil(int i, uint8_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    mapping_->tab_bits[i] = value;
  }
  void SetDiscreteInput(int i, uint8_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    mapping_->tab_input_bits[i] = value;
  }

  /// Entries in each table.
  static constexpr int kMapped = 100;

private:
  void Serve() {
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stop_) {
      int n = modbus_receive(ctx_, query);
      if (n > 0) {
        std::lock_guard<std::mutex> guard(lock_);
        modbus_reply(ctx_, query, n, mapping_);
        ++requests_;
      }
    }
  }

  modbus_t *ctx_ = nullptr;
  modbus_mapping_t *mapping_ = nullptr;
  std::thread thread_;
  std::mutex lock_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  bool ready_ = false;
};

/// Installs itself as the message manager while it lives and keeps every
/// record posted meanwhile.
class LogCapture : public ApplicationMsgMgr {
public:
  LogCapture() { previous_ = SetApplicationMsgMgr(this); }
  ~LogCapture() { SetApplicationMsgMgr(previous_); }
  bool Accept(uint32_t, const char *) override { return true; }
  void Post(LogRecord *record) override {
    std::lock_guard<std::mutex> guard(lock_);
    records_.push_back(*record);
  }
  /// Texts of the records of this kind and category.
  std::vector<std::string> Texts(uint32_t kind, const char *category) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> texts;
    for (const LogRecord &r : records_)
      if (r.kind == kind && std::strcmp(r.category, category) == 0)
        texts.emplace_back(r.text);
    return texts;
  }

private:
  ApplicationMsgMgr *previous_ = nullptr;
  std::mutex lock_;
  std::vector<LogRecord> records_;
};

/// How many descriptors of this process are open on the device at path
/// (a link such as a pty pair's end is followed first).
inline int DescriptorsOn(const std::string &path) {
  char target[PATH_MAX];
  if (!realpath(path.c_str(), target))
    return 0;
  int count = 0;
  DIR *fds = opendir("/proc/self/fd");
  if (!fds)
    return 0;
  while (dirent *entry = readdir(fds)) {
    if (entry->d_name[0] == '.')
      continue;
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char seen[PATH_MAX];
    ssize_t n = readlink(link.c_str(), seen, sizeof seen - 1);
    if (n <= 0)
      continue;
    seen[n] = '\0';
    if (std::strcmp(seen, target) == 0)
      ++count;
  }
  closedir(fds);
  return count;
}

/// Polls until the predicate holds or limit passed.
template <typename Predicate> bool WaitUntil(Predicate done, std::chrono::milliseconds limit = 60s) {
  for (auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(2ms))
    if (done())
      return true;
  return done();
}

} // namespace serialtest
