// The live-value worker against the GUI thread: the worker's calls read only
// the model's own lists under its lock while the GUI thread edits monitors
// and blocks (the tsan preset runs this under ThreadSanitizer).
#include "progeditor/ProgramFixtures_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace programfixtures;

namespace {

TEST(ProqnLiveValuesTest, TheWorkerNeverMeetsTheGuiThreadsEdits) {
  RecordingOwner owner;
  ProgramDevice d;
  d.Add(kBlkAV, "T1");
  d.And("G1", "T1");
  auto model = CreateProqnContents(d.device.get(), &owner);
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::thread worker([&] {
    const uint8_t flags[4] = {1, 0, 1, 0};
    for (int i = 0; i < 10000; ++i) {
      const std::vector<int32_t> positions = model->LivePositions();
      if (positions.empty())
        std::abort(); // the extra position is always there
      const std::vector<float> values(positions.size(), static_cast<float>(i));
      model->SetLiveValues(static_cast<int32_t>(values.size()), values.data(), positions);
      model->SetManualFlags(4, flags);
      rounds.fetch_add(1, std::memory_order_relaxed);
    }
    done = true;
  });
  int edits = 0;
  while (!done || edits < 20) {
    const ProqnConnection *wire = model->Connection(0);
    model->AddMonitor({wire, 2, 0.5, 0});
    model->SetExtraPosition(edits % 3);
    model->Rebuild();
    model->RemoveMonitor({model->Connection(0), 2, 0, 0});
    model->AddMonitor({model->Connection(0), 3, 0.5, 1});
    const int32_t at = model->AddBlock(kBlkPID, 100, 100);
    model->Select(at);
    EXPECT_TRUE(model->DeleteSelected());
    model->SetManual(0, static_cast<uint8_t>(edits & 1));
    const float v = model->LiveValue(0);
    EXPECT_TRUE(v == kProqnNoValue || (v >= 0 && v < 10000));
    ++edits;
  }
  worker.join();
  EXPECT_EQ(rounds.load(), 10000);
  EXPECT_EQ(d.Names(), (std::vector<std::string>{"T1", "G1"}));
  EXPECT_FALSE(owner.calls.empty());
}

} // namespace
