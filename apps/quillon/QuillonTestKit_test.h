// Test helpers for the main program's start-up: a block of free ports for
// one instance (its HTTP ports and the identity ports 200 above them), the
// built program as a child process with its ports moved, and waits on what
// a running instance answers.
#pragma once

#include "base/TestPeer.h"
#include "cloud/UdpIDclient.h"
#include "net/UdpSocket.h"
#include "net/UdpTestPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace quillontest {

/// Whether a socket of the type can be bound to the loopback port now.
inline bool LoopbackPortFree(int type, int port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
  ::close(fd);
  return free;
}

/// A first HTTP port p such that TCP p ... p + span - 1 and UDP p + 200 ...
/// p + 200 + span - 1 were free a moment ago; 0 when none was found.
inline int FreePortBlock(int span) {
  std::mt19937 pick(static_cast<uint32_t>(::getpid()) * 2654435761u ^
                    static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> range(20000, 32000);
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int first = range(pick);
    bool free = true;
    for (int i = 0; i < span && free; ++i)
      free = LoopbackPortFree(SOCK_STREAM, first + i) && LoopbackPortFree(SOCK_DGRAM, first + 200 + i) &&
             LoopbackPortFree(SOCK_DGRAM, first + i);
    if (free)
      return first;
  }
  return 0;
}

/// The identity service on a loopback port: its name and value, or nothing
/// when it does not answer within a second.
struct IdentityAnswer {
  std::string name;
  uint32_t value = 0;
};
inline std::optional<IdentityAnswer> AskIdentity(int port) {
  std::unique_ptr<UdpIDclient> client(UdpIDclientFactory("127.0.0.1", port, CreateUdpSocket(0)));
  const char *name = nullptr;
  const char *error = nullptr;
  IdentityAnswer answer;
  if (!client || !client->RequestId(&name, &answer.value, &error))
    return std::nullopt;
  answer.name = name;
  return answer;
}

/// Asks until the service answers; only a hang reaches the limit.
inline std::optional<IdentityAnswer> WaitForIdentity(int port) {
  for (int i = 0; i < 60; ++i)
    if (auto answer = AskIdentity(port))
      return answer;
  return std::nullopt;
}

/// The status code curl gets for GET / on the loopback port ("000" when
/// nothing answers), or nothing when curl cannot run.
inline std::optional<std::string> CurlStatus(int port) {
  return RunPeer("curl -s -o /dev/null -m 20 -w '%{http_code}' http://localhost:" + std::to_string(port) +
                 "/ 2>/dev/null || true");
}

inline bool HaveCurl() { return RunPeer("curl --version >/dev/null 2>&1").has_value(); }

/// Waits until GET / on the port gets an HTTP status; "000" when only a
/// hang got that far.
inline std::string WaitForHttpStatus(int port) {
  std::string status = "000";
  for (int i = 0; i < 600 && status == "000"; ++i) {
    status = CurlStatus(port).value_or("000");
    if (status == "000")
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return status;
}

/// The built main program, headless, with its first HTTP port and the
/// monitor's port moved (0 keeps the program's own). Terminate asks it to
/// leave (SIGTERM, as File > Exit) and answers its exit code.
inline std::vector<std::string> QuillonEnvironment(int httpPort, int monitorPort) {
  std::vector<std::string> environment;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("QUILLON_HTTP_PORT=", 0) != 0 && entry.rfind("QUILLON_MONITOR_PORT=", 0) != 0 &&
        entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
      environment.push_back(entry);
  }
  environment.push_back("QT_QPA_PLATFORM=offscreen");
  if (httpPort)
    environment.push_back("QUILLON_HTTP_PORT=" + std::to_string(httpPort));
  if (monitorPort)
    environment.push_back("QUILLON_MONITOR_PORT=" + std::to_string(monitorPort));
  return environment;
}

// Made before the process starts (a base before ChildProcess), kept while it runs.
struct QuillonEnvironmentHolder {
  std::vector<std::string> environment;
};

class QuillonChild : private QuillonEnvironmentHolder, public ChildProcess {
public:
  QuillonChild(int httpPort, int monitorPort)
      : QuillonEnvironmentHolder{QuillonEnvironment(httpPort, monitorPort)},
        ChildProcess({QUILLON_PROGRAM}, &environment) {}
};

} // namespace quillontest
