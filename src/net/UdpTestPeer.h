// Test-only helpers for datagram tests: a plain POSIX UDP peer on loopback
// that records what it receives, a peer script serving on a loopback port,
// a socat process started and stopped by the test, and the bound address of
// a local UDP port as the kernel reports it.
#pragma once

#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char **environ;

struct Datagram {
  std::string bytes;
  std::string host;
  int port = 0;
};

/// What a receiver under test was handed (items and error texts), kept for
/// the test thread to wait for and read.
template <typename Item> class ReceivedLog {
public:
  void Add(Item item) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(item));
    changed_.notify_all();
  }
  void AddError(const char *text) {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(text);
    changed_.notify_all();
  }
  /// Waits (60 s at most) until there are that many items and errors.
  bool WaitFor(size_t items, size_t errors = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60),
                             [&] { return items_.size() >= items && errors_.size() >= errors; });
  }
  std::vector<Item> Items() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  std::vector<std::string> Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Item> items_;
  std::vector<std::string> errors_;
};

/// The datagrams a receiver under test was handed.
class DatagramLog : public ReceivedLog<Datagram> {
public:
  using ReceivedLog::Add;
  void Add(const uint8_t *data, int32_t length, const char *host, int32_t port) {
    Add({std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)), host, port});
  }
  std::vector<Datagram> Datagrams() { return Items(); }
};

/// A UDP socket (close-on-exec) bound to 127.0.0.1 and a port the system
/// chooses, which goes to port.
inline int BindLoopbackUdp(int &port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
  port = ntohs(local.sin_port);
  return fd;
}

/// A UDP socket on 127.0.0.1 and a port the system chooses, with a thread
/// that keeps every datagram; onReceive (set before Start) may answer.
class UdpTestPeer {
public:
  UdpTestPeer() { fd_ = BindLoopbackUdp(port_); }
  ~UdpTestPeer() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    ::close(fd_);
  }
  UdpTestPeer(const UdpTestPeer &) = delete;
  UdpTestPeer &operator=(const UdpTestPeer &) = delete;

  int Port() const { return port_; }

  /// Starts the receiving thread (once; the destructor ends it).
  void Start() {
    if (thread_.joinable())
      return;
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
          continue;
        char buffer[65536];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
        if (n < 0)
          continue;
        char host[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
        Datagram d{std::string(buffer, static_cast<size_t>(n)), host, ntohs(from.sin_port)};
        if (onReceive)
          onReceive(*this, d);
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(d);
        changed_.notify_all();
      }
    });
  }

  bool SendTo(const std::string &bytes, const std::string &host, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
  }

  /// Waits until the predicate holds over what was received (60 s at most).
  bool WaitFor(const std::function<bool(const std::vector<Datagram> &)> &pred,
               std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(received_); });
  }
  bool WaitForCount(size_t n) {
    return WaitFor([n](const std::vector<Datagram> &all) { return all.size() >= n; });
  }
  std::vector<Datagram> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

  std::function<void(UdpTestPeer &, const Datagram &)> onReceive;

private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Datagram> received_;
};

/// A port that was free a moment ago (the system's choice for port 0).
inline int FreeUdpPort() {
  int port = 0;
  ::close(BindLoopbackUdp(port));
  return port;
}

/// A peer script started for one test (a shell command, its errors sent
/// away by the caller as wanted): it writes the UDP port it serves on
/// loopback as its first line and ends on a "QUIT" datagram, which it is
/// sent when this is destroyed. Port 0 when it did not start.
class ScriptUdpPeer {
public:
  explicit ScriptUdpPeer(const std::string &command) {
    pipe_ = popen(command.c_str(), "r");
    char line[32] = {};
    if (pipe_ && std::fgets(line, sizeof line, pipe_))
      port_ = static_cast<uint16_t>(std::atoi(line));
  }
  ~ScriptUdpPeer() {
    if (!pipe_)
      return;
    if (port_) {
      int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port_);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::sendto(fd, "QUIT", 4, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
      ::close(fd);
    }
    pclose(pipe_);
  }
  ScriptUdpPeer(const ScriptUdpPeer &) = delete;
  ScriptUdpPeer &operator=(const ScriptUdpPeer &) = delete;
  uint16_t Port() const { return port_; }

private:
  FILE *pipe_ = nullptr;
  uint16_t port_ = 0;
};

/// A process the test starts and, in the destructor, stops by its own id.
class ChildProcess {
public:
  /// Runs arguments[0] (searched on PATH) with the test's environment, or
  /// with the given one ("NAME=value" entries); no signal blocked in it.
  explicit ChildProcess(const std::vector<std::string> &arguments,
                        const std::vector<std::string> *environment = nullptr)
      : name_(arguments.empty() ? std::string() : arguments[0]) {
    std::vector<char *> argv;
    for (const std::string &a : arguments)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    if (environment) {
      for (const std::string &e : *environment)
        envp.push_back(const_cast<char *>(e.c_str()));
      envp.push_back(nullptr);
    }
    const FreshSignalsSpawn fresh;
    if (posix_spawnp(&pid_, argv[0], nullptr, fresh.get(), argv.data(), environment ? envp.data() : environ) != 0)
      pid_ = -1;
  }
  ~ChildProcess() { Terminate(); }
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  bool Started() const { return pid_ > 0; }
  /// The process id while it runs (-1 once it has been waited for).
  pid_t Pid() const { return pid_; }
  /// True once the running process catches the signal (it has a handler of
  /// its own for it), as /proc/<pid>/status lists.
  bool Catches(int signal) const { return SignalBit("SigCgt:", signal); }
  /// True once the signal can no longer end the running process at once: it
  /// catches it, or its main thread blocks it (a program that takes SIGTERM
  /// up in its message loop blocks it from the start of main).
  bool Takes(int signal) const { return Catches(signal) || SignalBit("SigBlk:", signal); }
  /// False once the process has exited (its exit code is then what
  /// Terminate gives), so a test that waits on it can stop waiting.
  bool Running() {
    if (pid_ <= 0)
      return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0)
      return true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return false;
  }
  /// Sends the signal (SIGTERM unless told) and waits for the process, at
  /// most limit: its exit code, or -1 when it did not exit by itself (or was
  /// not running). One still running at the limit fails the test, saying
  /// what each of its threads was doing, and is killed.
  int Terminate(int signal = SIGTERM, std::chrono::milliseconds limit = kChildEndLimit) {
    if (pid_ <= 0)
      return exitCode_;
    std::string seen;
    const std::optional<int> status = SignalAndReap(pid_, signal, limit, &seen);
    const pid_t pid = std::exchange(pid_, -1);
    if (!status) {
      ADD_FAILURE() << NotEndedText(name_, pid, signal, limit, seen);
      return -1;
    }
    exitCode_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return exitCode_;
  }

private:
  bool SignalBit(const char *field, int signal) const {
    if (pid_ <= 0 || signal < 1 || signal > 64)
      return false;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(field, 0) == 0)
        return (std::stoull(line.substr(std::strlen(field)), nullptr, 16) >> (signal - 1)) & 1;
    return false;
  }

  std::string name_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

/// The local address ("0.0.0.0", "127.0.0.1" ...) a UDP socket on this port
/// is bound to, read from /proc/net/udp; nothing when no socket has the port.
inline std::optional<std::string> BoundUdpAddress(int port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line); // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    size_t colon = local.find(':');
    if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port)
      continue;
    uint32_t address = static_cast<uint32_t>(std::stoul(local.substr(0, colon), nullptr, 16));
    in_addr a{};
    a.s_addr = address; // the kernel prints the address in host order of the raw bytes
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return std::string(text);
  }
  return std::nullopt;
}
