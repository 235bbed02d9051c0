// Feeds arbitrary bytes to the reply handling of every device command and to
// the program-file reader. The first byte picks the command; the rest is the
// reply PDU the scripted device gives to every request of the command,
// continuations of a scan included. The whole input is then read as a
// program file. Nothing may read or write outside the buffers given.
#include "runtime/DevCommands.h"
#include "runtime/QNDeviceFixtures_test.h"
#include "runtime/QNProgrammer.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using DeviceCall = std::function<void(qnNet &)>;

const std::vector<DeviceCall> &Calls() {
  static const std::vector<DeviceCall> calls = {
      [](qnNet &n) { DevIdentInfo i; DevIdentScan(n, 1, i); },
      [](qnNet &n) { DevIdentCheck(n, 1); },
      [](qnNet &n) { uint8_t b[200]; DevScan(n, 1, b, sizeof b, 6); },
      [](qnNet &n) { uint8_t b[37]; int c = 0; DevScanChunked(n, 1, b, sizeof b, c); if (c < 0 || c > 37) std::abort(); },
      [](qnNet &n) { uint8_t b[64]; DevScan2(n, 1, 3, b, sizeof b); },
      [](qnNet &n) { DevSetValue(n, 1, 4, 2.5f); },
      [](qnNet &n) { const uint8_t p[4] = {}; DevProgramUpload(n, 1, p, 4, 1, 2); },
      [](qnNet &n) { DevPreConfigInfo i; PreConfig(n, 1, i); if (i.password[8] != 0) std::abort(); },
      [](qnNet &n) { SYSTEMTIME t; DevReadRTC(n, 1, t); },
      [](qnNet &n) { uint8_t b[5]; ScanManualOverride(n, 1, b, sizeof b, 5); },
      [](qnNet &n) { int v = 0; MBReadRegs(n, 1, 2, v); },
      [](qnNet &n) { MBWriteReg(n, 1, 2, 3); },
      [](qnNet &n) { int t = 0; ReadDeviceType(n, 1, t); },
      [](qnNet &n) { DevClearNV(n, 1); },
  };
  return calls;
}

void ReadAsProgramFile(const uint8_t *data, size_t size) {
  char path[] = "/tmp/quillon_fuzz_program_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0)
    return;
  bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    qntest::FakeQnNet net;
    std::unique_ptr<QNProgrammer> programmer(CreateQNProgrammer(&net, 1));
    const char *error = nullptr;
    if (programmer->ReadProgramFile(path, &error) && (programmer->PageCount() < 1 || programmer->PageCount() > 255))
      std::abort();
  }
  unlink(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  qnNet::SetTransactPause(0);
  qntest::FakeQnNet net;
  qntest::DevAnswer reply = qntest::Reply(qntest::Bytes(data + 1, data + size));
  for (int key = 0; key < 64; ++key)
    net.device.Always(key, reply);
  net.device.Always(qntest::kFunctionKey + 3, reply);
  net.device.Always(qntest::kFunctionKey + 6, reply);
  const auto &calls = Calls();
  calls[data[0] % calls.size()](net);
  ReadAsProgramFile(data, size);
  return 0;
}
