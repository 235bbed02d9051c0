// The Modbus test tool's Read Registers page: 10,000 holding registers read
// through the page's loop (157 requests of up to 64 registers, each shown in
// "16 bit Integers") over the window's Modbus TCP gateway link, beside a
// libmodbus client reading the same registers from the same libmodbus
// server in 64-register requests, in the same run. The page's transactions
// run without the 20 ms pause the link adds before each, so the figures
// compare the work of the two clients.
#include "base/ProgramFolders.h"
#include "brennic/BrennicSettings.h"
#include "brennicwin/BrennicMainForm.h"
#include "brennicwin/RegisterPages.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "net/ModbusTestPeer_test.h"
#include "runtime/qnNet.h"

#include <modbus.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kBenchRegisters = 10000;

LibmodbusServer &ReadPageBenchDevice() {
  static LibmodbusServer server(kBenchRegisters);
  return server;
}

void BM_ReadPageLoop(benchmark::State &state) {
  EnsureFormsApplication();
  const std::string home = std::filesystem::temp_directory_path() / "brennic_bench_home";
  std::filesystem::create_directories(home);
  setenv("QUILLON_HOME", home.c_str(), 1);
  qnNet::SetTransactPause(0);
  // The window starts on the gateway link; the page reads all registers.
  BrennicSettings settings;
  settings.kind = 1;
  std::strcpy(settings.gatewayHost, "127.0.0.1");
  settings.gatewayPort = ReadPageBenchDevice().Port();
  const std::vector<uint8_t> bytes = BrennicSettingsBytes(settings);
  WriteSettingsFile(home + "/Brennic.dat", bytes.data(), bytes.size());
  ReadRegsSettings read;
  read.count = kBenchRegisters;
  SavePageSettings(kReadRegsSettingsFile, read);

  FormHarness harness;
  auto *window = new BrennicMainForm("Brennic");
  auto *page = dynamic_cast<Form *>(window->page(1));
  const int before = ReadPageBenchDevice().Requests();
  int64_t reads = 0;
  for (auto _ : state) {
    page->Action(kIdPageSend);
    ++reads;
  }
  state.counters["requests_per_read"] = static_cast<double>(ReadPageBenchDevice().Requests() - before) /
                                        static_cast<double>(reads);
  state.SetItemsProcessed(reads * kBenchRegisters);
  window->close();
  harness.settle();
  qnNet::SetTransactPause(qnNet::kTransactPauseMs);
}
BENCHMARK(BM_ReadPageLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibmodbusReads(benchmark::State &state) {
  modbus_t *ctx = modbus_new_tcp("127.0.0.1", ReadPageBenchDevice().Port());
  if (!ctx || modbus_connect(ctx) != 0) {
    state.SkipWithError("no connection");
    if (ctx)
      modbus_free(ctx);
    return;
  }
  modbus_set_slave(ctx, 1);
  uint16_t values[64];
  for (auto _ : state) {
    for (int from = 0; from < kBenchRegisters; from += 64) {
      const int n = std::min(64, kBenchRegisters - from);
      if (modbus_read_registers(ctx, from, n, values) != n) {
        state.SkipWithError("read failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kBenchRegisters);
  modbus_close(ctx);
  modbus_free(ctx);
}
BENCHMARK(BM_LibmodbusReads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
