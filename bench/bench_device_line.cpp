// The serial RTU transport on a socat pty pair (which ignores the baud
// rate, so these are the software's own costs): a register read against a
// libmodbus RTU server with and without the 20 ms pause before each
// transaction, and a program upload of 255 pages of 64 bytes to a scripted
// device, reported as seconds per KiB.
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "runtime/CommNet.h"
#include "runtime/DevCommands.h"
#include "runtime/QNDevicePty_test.h"
#include "runtime/QNProgrammer.h"

#include "compiler/HwProgBuf.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

/// A transport on "COM1", mapped onto end A of a fresh pty pair.
struct PtyLine {
  PtyLine() {
    if (!pair.Ready())
      return;
    SetCommPortPath("COM1", pair.A().c_str());
    net.reset(CreateCommNet());
    net->Open("COM1", 19200, 500, 'N');
  }
  ~PtyLine() {
    net.reset();
    SetCommPortPath("COM1", nullptr);
    qnNet::SetTransactPause(qnNet::kTransactPauseMs);
  }
  serialtest::PtyPair pair;
  std::unique_ptr<CommNet> net;
};

void BM_ReadRegister(benchmark::State &state) {
  PtyLine line;
  if (!line.net) {
    state.SkipWithError("socat is not available");
    return;
  }
  serialtest::ModbusRtuServer server(line.pair.B());
  qnNet::SetTransactPause(static_cast<int>(state.range(0)));
  int value = 0;
  for (auto _ : state) {
    StatusResult r = MBReadRegs(*line.net, 1, 3, value);
    if (r.code != 101001) {
      state.SkipWithError(r.text);
      break;
    }
  }
}
BENCHMARK(BM_ReadRegister)->Arg(0)->Arg(20)->ArgName("pause_ms")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadProgram(benchmark::State &state) {
  PtyLine line;
  if (!line.net) {
    state.SkipWithError("socat is not available");
    return;
  }
  qntest::PtyQNResponder device(line.pair.B(), 4);
  device.device.Always(kSubProgramPage, qntest::Ack());
  std::vector<uint8_t> bytes(255 * 64, 0x3C);
  std::unique_ptr<HwProgBuf> image(CreateHwProgBufFromBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
  std::unique_ptr<QNProgrammer> programmer(CreateQNProgrammer(line.net.get(), 4));
  programmer->SetProgram(*image);
  for (auto _ : state) {
    for (int page = 0; page < programmer->PageCount(); ++page) {
      const char *error = nullptr;
      if (!programmer->SendPage(page, &error)) {
        state.SkipWithError(error);
        return;
      }
    }
  }
  double kib = bytes.size() / 1024.0;
  state.counters["s_per_KiB"] =
      benchmark::Counter(kib * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate |
                                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_UploadProgram)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

} // namespace
