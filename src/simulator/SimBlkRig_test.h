// Test rig of the block classes: a device of chosen block definitions,
// their simulation objects made by CreateSimBlk, one value array and a
// manual run-time clock, so that each pass gets the interval a test sets;
// and scenario tables of passes run through it.
#pragma once

#include "base/RefHolder.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/FncBlkDef.h"
#include "project/DeviceDef.h"
#include "runtime/RTClock.h"
#include "simulator/SimBlk.h"
#include "simulator/SimFixtures_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace simtest {

/// An analog value block to feed an input.
inline FncBlkDef *SourceAV(const char *name) { return new AVFncBlkDef(name); }

class SimBlkRig {
public:
  /// The blocks are taken over; the clock is installed before any block is
  /// made, so every stop watch starts on it.
  /// startUtc is the clock's start (local time is UTC); model the device's
  /// model type.
  explicit SimBlkRig(const std::vector<FncBlkDef *> &blocks, int64_t startUtc = kStartUtc, int32_t model = 0)
      : clock_(true, startUtc) {
    device_ = CreateDeviceDef(model, "Dev", 1, 0);
    while (device_->BlockCount(63) > 0)
      device_->RemoveBlock(0);
    for (FncBlkDef *block : blocks)
      device_->AddBlock(RefHolder<FncBlkDef>(block));
    const int32_t count = device_->BlockCount(63);
    for (int32_t i = 0; i < count; ++i)
      objects_.emplace_back(CreateSimBlk(*device_, i));
    values_.assign(static_cast<size_t>(count), kSimNoValue);
  }

  int32_t Index(const std::string &name) { return device_->FindBlockIndex(name.c_str()); }
  RtSimBlk &Block(const std::string &name) {
    const int32_t i = Index(name);
    EXPECT_GE(i, 0) << name;
    return *objects_.at(static_cast<size_t>(i));
  }
  /// What the block's SetV would set.
  void Set(const std::string &name, float value) { Block(name).SetValue(value); }
  /// The entry of the block in the value array.
  float Value(const std::string &name) { return values_.at(static_cast<size_t>(Index(name))); }
  SimValues Values() { return values_; }
  ManualRTClock &Clock() { return clock_; }
  DeviceDef &Device() { return *device_; }

  /// Moves the clock on by ms and runs every block once, in block order;
  /// true when any Execute answered true.
  bool Pass(int64_t ms) {
    clock_.Advance(ms);
    bool dirty = false;
    for (std::unique_ptr<RtSimBlk> &block : objects_)
      dirty = block->Execute(values_) || dirty;
    return dirty;
  }

private:
  ManualRTClock clock_;
  RefHolder<DeviceDef> device_;
  std::vector<std::unique_ptr<RtSimBlk>> objects_;
  std::vector<float> values_;
};

/// One pass of a scenario: the interval before it, the source values set
/// before it (they hold until set again), what "X" reads after it and,
/// when given, what the pass answered (a non-volatile value changed).
struct SimStep {
  SimStep(int64_t ms_, std::vector<std::pair<std::string, float>> set_, float expect_,
          std::optional<bool> dirty_ = std::nullopt, bool manual_ = false)
      : ms(ms_), set(std::move(set_)), expect(expect_), dirty(dirty_), manual(manual_) {}

  int64_t ms;
  std::vector<std::pair<std::string, float>> set;
  float expect;
  std::optional<bool> dirty;
  bool manual; ///< "X" in manual for this pass
};

struct SimScenario {
  const char *what;
  std::function<std::vector<FncBlkDef *>()> blocks;
  std::vector<SimStep> steps;
};

/// Float results compared exactly for digital values and within a small
/// relative margin for computed ones; a NaN matches only a NaN.
inline void ExpectSimValue(float expected, float actual, const std::string &where) {
  if (std::isnan(expected) || std::isinf(expected) || expected == 0.0f || expected == 1.0f)
    EXPECT_TRUE(std::isnan(expected) ? std::isnan(actual) : actual == expected)
        << where << ": expected " << expected << ", got " << actual;
  else
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-5f) << where;
}

/// Runs each scenario on a rig of its own and checks "X" after every pass.
inline void RunSimScenarios(const std::vector<SimScenario> &scenarios) {
  for (const SimScenario &scenario : scenarios) {
    SimBlkRig rig(scenario.blocks());
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
      const SimStep &step = scenario.steps[i];
      for (const auto &[name, value] : step.set)
        rig.Set(name, value);
      rig.Block("X").SetManual(step.manual);
      const bool dirty = rig.Pass(step.ms);
      const std::string where = std::string(scenario.what) + ", pass " + std::to_string(i + 1);
      ExpectSimValue(step.expect, rig.Value("X"), where);
      if (step.dirty)
        EXPECT_EQ(dirty, *step.dirty) << where;
    }
  }
}

} // namespace simtest
