// CRC-16/MODBUS throughput of the table-driven accumulator beside a bitwise
// loop in the same run, and building and checking a largest frame.
#include "net/MbTransBuf.h"
#include "net/ModbusCRC.h"

#include <benchmark/benchmark.h>

#include <vector>

// Times two ways of computing one checksum over the same bytes, then a build-and-parse round trip.
// The input is filled before the timed loops, byte i being (31 * i + 7) mod 256, so 7, 38, 69 and
// so on. The round trip reuses one source, one frame and one result object across its iterations.
static std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<uint8_t>(i * 31 + 7);
  return bytes;
}

static void BM_ModbusCRCTable(benchmark::State &state) {
  auto bytes = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(ModbusCRC16(bytes.data(), static_cast<int>(bytes.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ModbusCRCTable)->Arg(8)->Arg(256)->Arg(2048);

static void BM_ModbusCRCBitwise(benchmark::State &state) {
  auto bytes = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
      crc ^= b;
      // One bit per step, lowest first: 0xA001 is XORed in after the shift when the bit shifted
      // out was 1. The first byte, 7, turns 0xFFFF into 0xFFF8, whose low bit is 0, so the first
      // step gives 0x7FFC.
      for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ModbusCRCBitwise)->Arg(8)->Arg(256)->Arg(2048);

static void BM_BuildAndParseLargestFrame(benchmark::State &state) {
  auto pdu = Bytes(kRTUBuildMaxPDU);
  MbTransBufWrapper source(1, pdu.data(), kRTUBuildMaxPDU);
  MBTransRTUBuffer frame;
  MBTransBuffer parsed;
  for (auto _ : state) {
    frame.BuildRTUFrame(&source, nullptr);
    benchmark::DoNotOptimize(ParseRTUFrame(frame.FrameBytes(), frame.FrameLength(), &parsed, nullptr));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BuildAndParseLargestFrame);
