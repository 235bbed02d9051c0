// What the libmodbus client benchmarks share: the read of holding
// registers, once an iteration.
#pragma once

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <cerrno>
#include <cstdint>

/// Reads count (at most 128) holding registers from register 0 each
/// iteration; at the first failed read the benchmark is skipped with
/// libmodbus's text for it.
inline void ReadRegistersEachIteration(benchmark::State &state, modbus_t *ctx, int count) {
  uint16_t registers[128];
  for (auto _ : state) {
    if (modbus_read_registers(ctx, 0, count, registers) != count) {
      state.SkipWithError(modbus_strerror(errno));
      break;
    }
    benchmark::DoNotOptimize(registers);
  }
  state.SetItemsProcessed(state.iterations());
}
