// One pass of the program page's live-value worker for 512 monitored
// positions against a run time that answers at once (positions taken under
// the page's lock, the read, the flags, the values stored in the model and
// the canvas told), beside copying 512 floats, in one run: the page's own
// overhead per pass. The page's worker is stopped and the pass run on the
// benchmark's thread. Headless (offscreen).
#include "blocks/ANDFncBlkDef.h"
#include "forms/Form.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"
#include "progeditor/DevProgqn.h"
#include "progeditor/ProgramPageImpl.h"
#include "project/ControllerRTDummy.h"
#include "project/DeviceDef.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

class InstantRT : public ControllerRTDummy {
public:
  StatusResult DevGetBulkV(const Cord &, std::vector<int32_t> indexes, int32_t *count, float *values) override {
    for (size_t k = 0; k < indexes.size(); ++k)
      values[k] = static_cast<float>(indexes[k]);
    *count = static_cast<int32_t>(indexes.size());
    return kResultOK;
  }
  StatusResult DevGetBlukAutoManV(const Cord &, int32_t *count, std::vector<uint8_t> *flags) override {
    flags->assign(512, 0);
    *count = 512;
    return kResultOK;
  }
};

DialogResource Host() {
  DialogResource dialog;
  dialog.cx = 600;
  dialog.cy = 400;
  dialog.caption = "Device";
  dialog.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
  return dialog;
}

/// 520 AND blocks in a ring, so 520 wires to monitor.
RefHolder<DeviceDef> Ring() {
  RefHolder<DeviceDef> device = CreateDeviceDef(0, "BENCH", 1, 0);
  while (device->BlockCount(63) > 0)
    device->RemoveBlock(0);
  char name[16], source[16];
  for (int i = 0; i < 520; ++i) {
    std::snprintf(name, sizeof name, "G%d", i);
    std::snprintf(source, sizeof source, "G%d", (i + 519) % 520);
    auto *block = new ANDFncBlkDef(name);
    block->InputA = BlkInput(source, true, 0);
    block->SetPosition(12000 + (i % 30) * 9600, 6000 + (i / 30) * 9600);
    device->AddBlock(RefHolder<FncBlkDef>(block));
  }
  return device;
}

void BM_WorkerPass512(benchmark::State &state) {
  EnsureFormsApplication();
  RegisterDevProgqnFactory();
  Form host(Host(), nullptr, nullptr);
  RefHolder<DeviceDef> device = Ring();
  InstantRT rt;
  IODEVProg page(host);
  page.StopThread();
  ProgramBinding binding;
  binding.device = device.get();
  binding.nodeRt = PageRunTime::Borrowed(&rt);
  binding.hostRt = PageRunTime::Borrowed(&rt);
  device->GetDeviceCord(binding.deviceCord);
  page.Bind(binding);
  page.show();
  ProqnContentsMgr &model = *page.Model();
  for (int32_t i = 0; i < model.ConnectionCount(); ++i) {
    MonitorRecord record;
    record.connection = model.Connection(i);
    model.AddMonitor(record);
  }
  for (auto _ : state) {
    page.RequestLiveValues();
    page.threadloop();
  }
  state.counters["positions"] = static_cast<double>(std::min<size_t>(model.LivePositions().size(), 512));
  page.Bind(ProgramBinding());
}
BENCHMARK(BM_WorkerPass512)->Unit(benchmark::kMicrosecond);

void BM_Copy512Floats(benchmark::State &state) {
  std::vector<float> from(512, 1.5f), to(512);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Copy512Floats)->Unit(benchmark::kMicrosecond);

} // namespace
