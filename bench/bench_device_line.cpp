// The serial RTU transport on a pty (which ignores the baud rate, so these
// are the software's own costs): a register read against a libmodbus RTU
// server on a socat pty pair with and without the 20 ms pause before each
// transaction, and a program upload of 255 pages of 64 bytes, with that
// pause, to a device paced at 19,200 and 115,200 baud on a pty of its own
// (BenchPacedLine.h),
// reported as seconds per KiB beside the line's limit for the same
// exchanges: their characters, the device's 2 ms turnaround, the RTU frame
// gap after each reply and the 20 ms pause.
#include "BenchPacedLine.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "runtime/CommNet.h"
#include "runtime/DevCommands.h"
#include "runtime/QNProgrammer.h"

#include "compiler/HwProgBuf.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

/// A transport on "COM1", mapped onto end A of a fresh pty pair.
struct PtyLine {
  explicit PtyLine(int baud = 19200) {
    if (!pair.Ready())
      return;
    SetCommPortPath("COM1", pair.A().c_str());
    net.reset(CreateCommNet());
    net->Open("COM1", baud, 500, 'N');
  }
  ~PtyLine() {
    net.reset();
    SetCommPortPath("COM1", nullptr);
    qnNet::SetTransactPause(qnNet::kTransactPauseMs);
  }
  serialtest::PtyPair pair;
  std::unique_ptr<CommNet> net;
};

/// A transport on "COM1", mapped onto the terminal of a paced device.
struct PacedLine {
  PacedLine(const PacedLineDevice &device, int baud) {
    SetCommPortPath("COM1", device.Path().c_str());
    net.reset(CreateCommNet());
    net->Open("COM1", baud, 500, 'N');
  }
  ~PacedLine() {
    net.reset();
    SetCommPortPath("COM1", nullptr);
    qnNet::SetTransactPause(qnNet::kTransactPauseMs);
  }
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
  const int baud = static_cast<int>(state.range(0));
  PacedLineDevice device(baud, [](const std::string &got) {
    return std::vector<uint8_t>{static_cast<uint8_t>(got[0]), 70, 'A'};
  });
  if (!device.Ok()) {
    state.SkipWithError("no pty");
    return;
  }
  PacedLine line(device, baud);
  qnNet::SetTransactPause(qnNet::kTransactPauseMs);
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
  // Request: address, 70, subcommand, page, count, length, 64 bytes, CRC; reply: address, 70, 'A', CRC.
  state.counters["line_s_per_KiB"] =
      PacedLineDevice::LineSeconds(baud, 1 + 5 + 64 + 2, 1 + 2 + 2, qnNet::kTransactPauseMs) * 16;
}
BENCHMARK(BM_UploadProgram)->Arg(19200)->Arg(115200)->ArgName("baud")->Unit(benchmark::kSecond)->UseRealTime()
    ->Iterations(1);

} // namespace
