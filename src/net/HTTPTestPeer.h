// Test helpers of the HTTP client and server: a peer program whose first
// output line is read, a plain loopback HTTP request, and a log that keeps
// its lines.
#pragma once

#include "base/AppMsgLog.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

extern char **environ;

/// A program started by the test, stopped (SIGTERM) and reaped at the end.
class PeerProcess {
public:
  explicit PeerProcess(const std::vector<std::string> &argv) {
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
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~PeerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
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
  /// Waits for the program to end by itself.
  void Wait() {
    if (pid_ > 0)
      waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  FILE *out_ = nullptr;
};

/// A connected loopback socket to port (-1 on failure), with a generous
/// receive limit that only a hang reaches.
inline int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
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
/// ask for "Connection: close").
inline std::string RawRequest(int port, const std::string &request) {
  int fd = ConnectLoopback(port);
  if (fd < 0)
    return "";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply = ReadToClose(fd);
  close(fd);
  return reply;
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
