// Programs the benchmarks of the program canvas and of printing share.
#pragma once

#include "blocks/ANDFncBlkDef.h"
#include "blocks/STAFncBlkDef.h"
#include "project/DeviceDef.h"

#include <cstdio>

/// 200 blocks on a 20 × 10 grid: 176 AND blocks, block i reading blocks
/// i - 1 and i - 7, and 24 staging blocks each reading the 28 blocks before
/// it (demand, 16 stage enables, 11 weights): 352 + 672 = 1,024 wires.
inline RefHolder<DeviceDef> ProgramOf200() {
  RefHolder<DeviceDef> device = CreateDeviceDef(0, "BENCH", 1, 0);
  while (device->BlockCount(63) > 0)
    device->RemoveBlock(0);
  constexpr int n = 200;
  char name[16], a[16], b[16];
  const auto nameOf = [&](char *to, int i) { std::snprintf(to, 16, "G%d", (i % n + n) % n); };
  for (int i = 0; i < n; ++i) {
    nameOf(name, i);
    FncBlkDef *block = nullptr;
    if (i % 25 == 3 || i % 25 == 16 || i % 25 == 21) {
      auto *sta = new STAFncBlkDef(name);
      // The input keeps its own copy of the name.
      const auto source = [&](int k) {
        nameOf(a, i - 1 - k);
        return a;
      };
      sta->Demand = BlkInput(source(0), true, 0);
      for (int k = 0; k < STAFncBlkDef::kStageCount; ++k)
        sta->StageEnable[static_cast<size_t>(k)] = BlkInput(source(1 + k), true, 0);
      for (int k = 0; k < 11; ++k)
        sta->StageWeight[static_cast<size_t>(k)] = BlkInput(source(17 + k), true, 0);
      block = sta;
    } else {
      nameOf(a, i - 1);
      nameOf(b, i - 7);
      auto *g = new ANDFncBlkDef(name);
      g->InputA = BlkInput(a, true, 0);
      g->InputB = BlkInput(b, true, 0);
      block = g;
    }
    block->SetPosition(12000 + (i % 20) * 9600, 6000 + (i / 20) * 9600);
    device->AddBlock(RefHolder<FncBlkDef>(block));
  }
  return device;
}
