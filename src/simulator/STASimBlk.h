// The staging block (STA): switches up to sixteen stages on and off, one at
// a time, so that the share of running stages follows a demand in per cent,
// with dead bands, least times between stage changes, and a rotation that
// evens out the stages' run times (weighted per stage). Its output is the
// bit mask of the running stages (bit i for stage i + 1).
//
// In manual the output holds, as for every other block.
#pragma once

#include "base/FileTime.h"
#include "simulator/SimBlk.h"
#include "simulator/SimBlkSupport.h"

#include <array>
#include <cstdint>
#include <optional>

/// The stage state: the running flags and, per stage, the run time in
/// seconds divided by its weight.
struct StagingState {
  static constexpr int kStages = 16;
  std::array<uint8_t, kStages> on{};
  std::array<double, kStages> weightedRunTime{};
};

class STASimBlkImpl final : public SimBlkImpl {
public:
  STASimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

  const StagingState &State() const { return state; }

private:
  /// The inputs as one pass reads them.
  struct Reading {
    int32_t demand = 0; // hundredths of a per cent
    int32_t deadbandOn = 0;
    int32_t deadbandOff = 0;
    double onDelay = 0;
    double offDelay = 0;
    double maxCycle = 0;
    std::array<bool, StagingState::kStages> enabled{};
  };

  Reading Read(SimValues values) const;
  double WeightFactor(SimValues values, int stage) const;
  /// Capacity of n running stages in hundredths of a per cent.
  int32_t Capacity(int32_t n) const;
  static int32_t Running(const StagingState &s);
  bool StageUpNeeded(const Reading &r) const;
  bool StageDownNeeded(const Reading &r) const;
  void StageUp(const Reading &r, FILETIME now);
  bool StageDown(const Reading &r, FILETIME now);
  bool RotationDue(const Reading &r, FILETIME now) const;
  /// The stage a start or a stop would pick; -1 when none.
  static int PickStart(const StagingState &s, const Reading &r);
  static int PickStop(const StagingState &s);
  void ResetStages(FILETIME now);

  SimInput demand;
  SimInput onDelay;
  int32_t onDelayUnit;
  SimInput offDelay;
  int32_t offDelayUnit;
  SimInput deadbandOn;
  SimInput deadbandOff;
  SimInput maxCycle;
  int32_t maxCycleUnit;
  std::array<std::optional<SimInput>, StagingState::kStages> enable;
  int32_t configuredCount = 0;
  std::array<std::optional<SimInput>, StagingState::kStages> weight;
  SimLinkInput reset;
  SimEdge resetEdge;

  StagingState state;
  SimStopWatch passTimer;
  FILETIME lastStageOn = 0;
  FILETIME lastStageOff = 0;
  FILETIME lastChange = 0;
};

/// The staging block at index of device, owned by the caller.
RtSimBlk *CreateSTASimBlk(DeviceDef &device, int32_t index);
