// Test helpers: the stand-in ESP32 controller of testdata/esp32 started on
// loopback for one test, and a device interface wired to it the way the
// direct link of a controller run time is.
#pragma once

#include "base/TestPeer.h"
#include "esp32/KelvarIntf.h"
#include "esp32/KelvarNet.h"
#include "net/UDPMulti.h"
#include "net/UdpTestPeer.h"
#include "net/voUdp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

inline std::string FakeEsp32Path() { return std::string(QUILLON_TESTDATA_DIR) + "/esp32/fake_esp32.py"; }

inline bool HaveFakeEsp32Peer() { return HavePythonCiphers(); }

/// The fake controller, serving until destroyed (a QUIT datagram ends it).
class FakeEsp32 : public ScriptUdpPeer {
public:
  /// arguments: further serve options, already quoted for the shell.
  explicit FakeEsp32(const std::string &arguments = "")
      : ScriptUdpPeer("python3 " + FakeEsp32Path() + " serve " + arguments + " 2>/dev/null") {}
  /// Makes the fake a new device with another script (JSON, "" for none);
  /// true once it answered.
  bool Reset(const std::string &script) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string message = "RESET " + script;
    ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    char answer[8] = {};
    const bool ok = ::recv(fd, answer, sizeof answer, 0) == 2;
    ::close(fd);
    return ok;
  }
};

/// A new fake logging its requests afresh to log (script: its scripted
/// answers as JSON, "" for none; options: further serve options, already
/// quoted for the shell).
inline std::unique_ptr<FakeEsp32> StartFakeEsp32(const std::string &log, const std::string &script,
                                                 const std::string &options) {
  std::remove(log.c_str());
  std::string arguments = "--log '" + log + "' " + options;
  if (!script.empty())
    arguments += " --script '" + script + "'";
  return std::make_unique<FakeEsp32>(arguments);
}

/// A device interface on the direct link to the fake: the multi-frame
/// channel over a local socket, as the controller run time builds it.
inline KelvarIntf *ConnectToFake(uint16_t port, const char *password) {
  const char *error = nullptr;
  voUdp *socketEndpoint = CreatevoUdp(0, &error);
  if (!socketEndpoint)
    return nullptr;
  voUdp *channel = CreateUDPMulti(socketEndpoint, 1, 2, "QN:Local");
  KelvarIntf *intf = KelvarIntfFactory();
  intf->SetTransport(CreateKELVARNet("127.0.0.1", port, channel, password, false));
  return intf;
}

/// The requests the fake logged, one JSON text each.
inline std::vector<std::string> FakeLog(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

/// The command ids the fake logged, one per request that has one, in order,
/// each beside its line.
inline std::vector<std::pair<uint32_t, std::string>> FakeLogIds(const std::string &path) {
  std::vector<std::pair<uint32_t, std::string>> ids;
  for (const std::string &line : FakeLog(path)) {
    unsigned id = 0;
    if (std::sscanf(line.c_str(), "{\"id\": %u", &id) == 1)
      ids.emplace_back(id, line);
  }
  return ids;
}
