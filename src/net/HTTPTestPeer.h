// Test helpers of the HTTP client and server: a peer program whose first
// output line is read, plain loopback HTTP requests (one, or many at once),
// the process's open sockets, and a log that keeps its lines.
#pragma once

#include "base/AppMsgLog.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

/// A program started by the test, stopped (SIGTERM) and reaped at the end.
class PeerProcess {
public:
  explicit PeerProcess(const std::vector<std::string> &argv) : name_(argv.empty() ? std::string() : argv[0]) {
    int out[2];
    if (pipe(out) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const FreshSignalsSpawn fresh;
    if (posix_spawnp(&pid_, args[0], &actions, fresh.get(), args.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~PeerProcess() {
    std::string seen;
    if (pid_ > 0 && !SignalAndReap(pid_, SIGTERM, kChildEndLimit, &seen))
      ADD_FAILURE() << NotEndedText(name_, pid_, SIGTERM, kChildEndLimit, seen);
    if (out_)
      fclose(out_);
  }
  PeerProcess(const PeerProcess &) = delete;
  PeerProcess &operator=(const PeerProcess &) = delete;

  /// The next line the program writes ("" at its end).
  std::string ReadLine() {
    char line[512];
    if (!out_ || !fgets(line, sizeof line, out_))
      return "";
    return line;
  }
  /// Waits for the program to end by itself (at most kChildEndLimit).
  void Wait() {
    std::string seen;
    if (pid_ > 0 && !SignalAndReap(pid_, 0, kChildEndLimit, &seen))
      ADD_FAILURE() << NotEndedText(name_, pid_, 0, kChildEndLimit, seen);
    pid_ = -1;
  }

private:
  std::string name_;
  pid_t pid_ = -1;
  FILE *out_ = nullptr;
};

/// A connected loopback socket to port (-1 on failure), with a limit on the
/// connect and on each receive, by default a generous one that only a hang
/// reaches; with a receive buffer of that many bytes when not 0.
inline int ConnectLoopback(int port, std::chrono::milliseconds wait = std::chrono::seconds(20), int receiveBuffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto ms = wait.count();
  timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/// Everything the peer sends until it closes.
inline std::string ReadToClose(int fd) {
  std::string reply;
  char chunk[65536];
  ssize_t n;
  while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0)
    reply.append(chunk, static_cast<size_t>(n));
  return reply;
}

/// Sends the request bytes and returns the whole reply (the request should
/// ask for "Connection: close"), or what came of it within the limit of
/// ConnectLoopback.
inline std::string RawRequest(int port, const std::string &request,
                              std::chrono::milliseconds wait = std::chrono::seconds(20)) {
  int fd = ConnectLoopback(port, wait);
  if (fd < 0)
    return "";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply = ReadToClose(fd);
  close(fd);
  return reply;
}

/// How many sockets this process holds open.
inline int OpenSockets() {
  int count = 0;
  DIR *fds = opendir("/proc/self/fd");
  if (!fds)
    return -1;
  while (dirent *entry = readdir(fds)) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
      ++count;
  }
  closedir(fds);
  return count;
}

/// Waits until done() holds, with a limit only a hang reaches; done()'s
/// last answer.
template <class Done> bool EventuallyTrue(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end)
      return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

/// count clients, one after another, that each connect, send start (the
/// beginning of a request) and close; in batches, after each of which the
/// process must come back to the sockets it held at the start (waiting with
/// a limit only a hang reaches). How many were sent before a batch stayed.
inline int HalfSentRequestsLetGo(int port, const std::string &start, int count, int batch = 50) {
  const int before = OpenSockets();
  for (int sent = 0; sent < count;) {
    for (int i = 0; i < batch && sent < count; ++i, ++sent) {
      const int fd = ConnectLoopback(port, std::chrono::seconds(5));
      if (fd < 0)
        return sent;
      send(fd, start.data(), start.size(), MSG_NOSIGNAL);
      close(fd);
    }
    if (!EventuallyTrue([&] { return OpenSockets() <= before; }))
      return sent;
  }
  return count;
}

/// Sends each request on a connection of its own, all at once, and returns
/// the replies in order, each read to its close; one still unanswered when
/// the limit (only a hang reaches it) runs out stays empty.
inline std::vector<std::string> RawRequests(int port, const std::vector<std::string> &requests,
                                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::vector<int> fds;
  for (const std::string &request : requests) {
    const int fd = ConnectLoopback(port);
    if (fd >= 0)
      send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    fds.push_back(fd);
  }
  std::vector<std::string> replies(requests.size());
  std::vector<bool> open(requests.size());
  for (size_t i = 0; i < fds.size(); ++i)
    open[i] = fds[i] >= 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> watched;
    std::vector<size_t> index;
    for (size_t i = 0; i < fds.size(); ++i)
      if (open[i]) {
        watched.push_back(pollfd{fds[i], POLLIN, 0});
        index.push_back(i);
      }
    if (watched.empty())
      break;
    if (poll(watched.data(), watched.size(), 100) <= 0)
      continue;
    for (size_t k = 0; k < watched.size(); ++k) {
      if (!watched[k].revents)
        continue;
      char chunk[4096];
      const ssize_t n = recv(watched[k].fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0)
        replies[index[k]].append(chunk, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        open[index[k]] = false;
    }
  }
  for (int fd : fds)
    if (fd >= 0)
      close(fd);
  return replies;
}

/// Installs itself as the process-wide application log while it lives.
class KeptLog : public AppMsgLog {
public:
  KeptLog() { previous_ = SetAppMsgLog(this); }
  ~KeptLog() override { SetAppMsgLog(previous_); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  bool Has(const std::string &text) {
    for (const std::string &line : Lines())
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }

protected:
  void Write(int, const char *line) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(line);
  }

private:
  AppMsgLog *previous_ = nullptr;
  std::mutex lock_;
  std::vector<std::string> lines_;
};
