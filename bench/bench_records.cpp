// Writing and reading nested tagged records in a growing memory stream.
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <benchmark/benchmark.h>

static void BM_WriteNestedRecords(benchmark::State &state) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  for (auto _ : state) {
    // Empties the one stream kept across passes, so a pass does not add its records after those of
    // the pass before.
    stream->Clear();
    pStreamWriter top(stream.get(), 1, 100);
    for (int i = 0; i < state.range(0); ++i) {
      // The child lives for one turn of the loop, so each nested record is finished before the
      // next one is opened on the same parent.
      pStreamWChild child(top, 2, 100);
      child.PutInt32(i);
      child.PutString("a block name");
      child.PutDouble(i * 0.5);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteNestedRecords)->Arg(10)->Arg(1000);

static void BM_ReadNestedRecords(benchmark::State &state) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    // The inner scope ends the writer's life before the stream is read below.
    pStreamWriter top(stream.get(), 1, 100);
    for (int i = 0; i < state.range(0); ++i) {
      pStreamWChild child(top, 2, 100);
      child.PutInt32(i);
      child.PutString("a block name");
    }
  }
  for (auto _ : state) {
    pStreamReader top(stream->AsBlob());
    int32_t sum = 0;
    // Runs on the bytes left, not on a count, so each turn has to carry top past its child's
    // record.
    while (top.Remaining() > 0) {
      pStreamReader child(&top);
      int32_t v = 0;
      char name[32];
      child.GetInt32(&v);
      child.GetString(name, sizeof name);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadNestedRecords)->Arg(10)->Arg(1000);
