// Cost of logging through MsgBase: a refused message (one virtual call, no
// formatting), an accepted one (formatted once, copied once), and the display
// line and clock texts that consoles and the monitor build per record.
#include "base/FileTime.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"

#include <benchmark/benchmark.h>

namespace {

class CopyingMgr : public ApplicationMsgMgr {
public:
  explicit CopyingMgr(bool accept) : accept_(accept) {}
  bool Accept(uint32_t, const char *) override { return accept_; }
  void Post(LogRecord *record) override { last_ = *record; }

private:
  bool accept_;
  LogRecord last_;
};

void LogMessages(benchmark::State &state, bool accept) {
  CopyingMgr manager(accept);
  ApplicationMsgMgr *previous = SetApplicationMsgMgr(&manager);
  {
    MsgBase object("CommDefImpl", 2);
    for (auto _ : state)
      object.Msg(kLogMsg, "device %d answered in %.1f ms", 17, 12.5);
  }
  SetApplicationMsgMgr(previous);
  state.SetItemsProcessed(state.iterations());
}

} // namespace

static void BM_RefusedMsg(benchmark::State &state) { LogMessages(state, false); }
BENCHMARK(BM_RefusedMsg);

static void BM_AcceptedMsg(benchmark::State &state) { LogMessages(state, true); }
BENCHMARK(BM_AcceptedMsg);

static void BM_LogRecordFormat(benchmark::State &state) {
  LogRecord record(kLogMsg, "Quillon", "CommDefImpl", "device 17 answered in 12.5 ms");
  char line[512];
  for (auto _ : state)
    benchmark::DoNotOptimize(record.Format(line, sizeof line));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogRecordFormat);

static void BM_ClockTextNow(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ClockTextNow());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClockTextNow);

static void BM_DateTimeTextStyle4(benchmark::State &state) {
  SYSTEMTIME now;
  GetLocalTimeNow(now);
  for (auto _ : state)
    benchmark::DoNotOptimize(DateTimeText(4, &now));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DateTimeTextStyle4);
