// The staging block through scenarios of passes: stage up and down with and
// without dead bands, the delays between stage changes, which stage starts
// and stops (run times, weights), disabled stages, the reset edges,
// rotation, and manual.
#include "simulator/STASimBlk.h"

#include "blocks/STAFncBlkDef.h"
#include "simulator/SimBlkRig_test.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace stasimtests {

using simtest::SimScenario;
using simtest::SimStep;

/// A staging block "X" over "stages" configured stages whose enables are
/// constants 1 (or linked to "E1".. when linkedEnables), demand from "D",
/// reset from "R" and the given dead bands, delays (s) and cycle (s).
struct StaSetup {
  int stages = 4;
  double deadbandOn = 0;
  double deadbandOff = 0;
  double onDelay = 0;
  double offDelay = 0;
  double maxCycle = 0;
  // Linked enables let a scenario switch single stages during the run; constants keep them all
  // enabled.
  bool linkedEnables = false;
  std::vector<double> weights; // per stage; 1 when not given
  bool fallingReset = false;
};

std::vector<FncBlkDef *> StaBlocks(const StaSetup &s) {
  auto *sta = new STAFncBlkDef("X");
  sta->Demand = BlkInput("D", true, 0);
  sta->OnDelay = BlkTimeInput(nullptr, false, s.onDelay, BlkTimeInput::kSeconds);
  sta->OffDelay = BlkTimeInput(nullptr, false, s.offDelay, BlkTimeInput::kSeconds);
  sta->MaxStageCycle = BlkTimeInput(nullptr, false, s.maxCycle, BlkTimeInput::kSeconds);
  sta->DeadbandOn = BlkInput::Constant(s.deadbandOn);
  sta->DeadbandOff = BlkInput::Constant(s.deadbandOff);
  std::vector<FncBlkDef *> blocks{sta, simtest::SourceAV("D"), simtest::SourceAV("R")};
  for (int i = 0; i < s.stages; ++i) {
    const auto at = static_cast<size_t>(i);
    // Marking the stage as configured also sets its share: with four stages each one is worth 25
    // %.
    sta->StageOption[at] = 1;
    // Each linked enable needs a source block of the same name, so that the scenario's steps can
    // set it.
    if (s.linkedEnables) {
      const std::string name = "E" + std::to_string(i + 1);
      sta->StageEnable[at] = BlkInput(name.c_str(), true, 0);
      blocks.push_back(simtest::SourceAV(name.c_str()));
    } else {
      sta->StageEnable[at] = BlkInput::Constant(1);
    }
    // A weights list shorter than the number of stages is allowed; the remaining stages get weight
    // 1.
    sta->StageWeight[at] = BlkInput::Constant(at < s.weights.size() ? s.weights[at] : 1.0);
  }
  sta->Reset = "R";
  sta->ResetEdge = s.fallingReset ? 1 : 0;
  return blocks;
}

// The setup is captured by copy, as s is gone by the time the builder runs. Each call makes a
// fresh set of blocks.
std::function<std::vector<FncBlkDef *>()> Sta(StaSetup s) {
  return [s] { return StaBlocks(s); };
}

/// n passes of ms each, all expecting mask.
std::vector<SimStep> Hold(int n, int64_t ms, float mask) {
  // The empty input list changes no source, so the demand and the other inputs stay as an earlier
  // step set them.
  return std::vector<SimStep>(static_cast<size_t>(n), SimStep(ms, {}, mask));
}

std::vector<SimStep> Join(std::vector<std::vector<SimStep>> parts) {
  std::vector<SimStep> all;
  for (auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(STASimBlk, StagesFollowTheDemandThroughTheDeadBands) {
  StaSetup deadbandOn;
  deadbandOn.deadbandOn = 10;
  StaSetup deadbandOff;
  deadbandOff.deadbandOff = 10;
  // Each of the four stages is worth 25 %. At 60 % the capacity goes 25, 50, 75 and stays, as two
  // stages would give only 50. At a demand of 50 % two stages are enough, and stage 1, which
  // started first, has run longest and stops: 7 becomes 6. With a dead band off of 10 %, two
  // stages must cover demand + 10: 50 >= 50 holds at 40 %, 50 >= 51 fails at 41 %.
  const std::vector<SimScenario> scenarios = {
      {"60 %: one stage per pass up to three, then 50 % stops the longest running", Sta({}),
       Join({{SimStep(1000, {{"D", 60}, {"R", 0}}, 1), SimStep(1000, {}, 3), SimStep(1000, {}, 7)},
             Hold(3, 1000, 7),
             {SimStep(1000, {{"D", 50}}, 6)},
             Hold(3, 1000, 6)})},
      {"dead band on 10 %: two run at 50 %, 55 % starts none, 60 % one", Sta(deadbandOn),
       Join({{SimStep(1000, {{"D", 50}, {"R", 0}}, 1), SimStep(1000, {}, 3)},
             Hold(2, 1000, 3),
             {SimStep(1000, {{"D", 55}}, 3), SimStep(1000, {}, 3), SimStep(1000, {{"D", 60}}, 7)},
             Hold(2, 1000, 7)})},
      {"dead band off 10 %: three at 40 % lose one, then hold two", Sta(deadbandOff),
       Join({{SimStep(1000, {{"D", 75}, {"R", 0}}, 1), SimStep(1000, {}, 3), SimStep(1000, {}, 7)},
             {SimStep(1000, {{"D", 40}}, 6)},
             Hold(3, 1000, 6)})},
      {"dead band off 10 %: three at 41 % keep running", Sta(deadbandOff),
       Join({{SimStep(1000, {{"D", 75}, {"R", 0}}, 1), SimStep(1000, {}, 3), SimStep(1000, {}, 7)},
             {SimStep(1000, {{"D", 41}}, 7)},
             Hold(3, 1000, 7)})},
  };
  simtest::RunSimScenarios(scenarios);
}

// A demand with no usable value (a remote value not yet resolved holds the
// no-value marker) stages nothing, and no demand or dead band at the ends of
// the range wraps round into a large demand.
TEST(STASimBlk, ADemandWithoutAUsableValueStagesNothing) {
  StaSetup deadbands;
  deadbands.deadbandOn = 5;
  deadbands.deadbandOff = 5;
  // The first pass comes after 1 s, so this delay is already over and a result of 0 comes from the
  // demand, not from waiting.
  deadbands.onDelay = 1;
  StaSetup hugeDeadbandOff;
  // Held at 2147483647 hundredths, this dead band added to the demand of 7000 would wrap to a
  // negative number in 32 bits, and a stage would stop.
  hugeDeadbandOff.deadbandOff = 3e38;
  const float inf = std::numeric_limits<float>::infinity();
  // The first four values are read as 0. The last is finite, so it is held at the lowest int32
  // value instead, and subtracting the dead band on of 500 from it would wrap in 32 bits.
  const struct {
    const char *what;
    float demand;
  } demands[] = {{"the no-value marker", kSimNoValue},
                 {"minus infinity", -inf},
                 {"infinity", inf},
                 {"a NaN", std::numeric_limits<float>::quiet_NaN()},
                 {"-1e30 %", -1e30f}};
  // In the scenario with running stages, the demand without a value is read as 0. That stops stage
  // 1, the longest running, and then stage 2, one per pass because the off delay is 0.
  std::vector<SimScenario> scenarios;
  for (const auto &d : demands)
    scenarios.push_back(
        {d.what, Sta(deadbands), Join({{SimStep(1000, {{"D", d.demand}, {"R", 0}}, 0)}, Hold(5, 2000, 0)})});
  // Stages already running stop once the demand has no value.
  scenarios.push_back({"running stages and then no value", Sta(deadbands),
                       Join({{SimStep(2000, {{"D", 60}, {"R", 0}}, 1), SimStep(2000, {}, 3)},
                             {SimStep(2000, {{"D", kSimNoValue}}, 2), SimStep(2000, {}, 0)},
                             Hold(3, 2000, 0)})});
  scenarios.push_back({"a dead band off beyond the range stops no stage", Sta(hugeDeadbandOff),
                       Join({{SimStep(1000, {{"D", 75}, {"R", 0}}, 1), SimStep(1000, {}, 3), SimStep(1000, {}, 7)},
                             {SimStep(1000, {{"D", 70}}, 7)},
                             Hold(3, 1000, 7)})});
  simtest::RunSimScenarios(scenarios);
}

TEST(STASimBlk, DelaysSpaceTheStageChanges) {
  StaSetup offDelay;
  // The stops fall at t = 10, 20, 30 and 40 s. The first does not wait 10 s from the moment the
  // demand drops at t = 1, since the off delay has been counting from construction.
  offDelay.offDelay = 10;
  StaSetup onDelay;
  // A wait of exactly the delay is enough: the starts come at t = 5 and t = 10 s, not one pass
  // later.
  onDelay.onDelay = 5;
  const std::vector<SimScenario> scenarios = {
      // Four start at once (delays count from construction: t = 0), then
      // demand 0 stops one every 10 s, counted from construction too.
      {"demand 0 stops one stage per off delay", Sta(offDelay),
       Join({{SimStep(0, {{"D", 100}, {"R", 0}}, 1), SimStep(0, {}, 3), SimStep(0, {}, 7), SimStep(0, {}, 15)},
             {SimStep(1000, {{"D", 0}}, 15)},
             Hold(8, 1000, 15),
             {SimStep(1000, {}, 14)},
             Hold(9, 1000, 14),
             {SimStep(1000, {}, 12)},
             Hold(9, 1000, 12),
             {SimStep(1000, {}, 8), SimStep(10000, {}, 0), SimStep(10000, {}, 0)}})},
      {"on delay 5 s: one start per 5 s", Sta(onDelay),
       Join({{SimStep(1000, {{"D", 100}, {"R", 0}}, 0)},
             Hold(3, 1000, 0),
             {SimStep(1000, {}, 1)},
             Hold(4, 1000, 1),
             {SimStep(1000, {}, 3)}})},
  };
  simtest::RunSimScenarios(scenarios);
}

TEST(STASimBlk, RunTimesAndWeightsPickTheStages) {
  StaSetup weighted;
  weighted.stages = 2;
  // After 10 s the counted run times are 10 and 5. Stage 1 therefore stops first, leaving mask 2,
  // and at a demand of 50 % stage 2 starts again with the smaller time.
  weighted.weights = {1, 2};
  StaSetup plain;
  // With equal weights both stages count 10 s, so the same steps end with stage 1 running.
  plain.stages = 2;
  const std::vector<SimScenario> scenarios = {
      // No time passes, so every run time stays 0: starts take the lowest
      // stage, stops the lowest of the (equal) largest.
      {"equal run times", Sta({}),
       Join({{SimStep(0, {{"D", 100}, {"R", 0}}, 1), SimStep(0, {}, 3), SimStep(0, {}, 7), SimStep(0, {}, 15)},
             {SimStep(0, {{"D", 50}}, 14), SimStep(0, {}, 12), SimStep(0, {}, 12)}})},
      // Both ran 10 s; stage 2 counts 5 s at weight 2 and starts first.
      {"weight 2 is preferred", Sta(weighted),
       Join({{SimStep(0, {{"D", 100}, {"R", 0}}, 1), SimStep(0, {}, 3)},
             Hold(10, 1000, 3),
             {SimStep(0, {{"D", 0}}, 2), SimStep(0, {}, 0), SimStep(0, {{"D", 50}}, 2)}})},
      {"without weights the tie goes to stage 1", Sta(plain),
       Join({{SimStep(0, {{"D", 100}, {"R", 0}}, 1), SimStep(0, {}, 3)},
             Hold(10, 1000, 3),
             {SimStep(0, {{"D", 0}}, 2), SimStep(0, {}, 0), SimStep(0, {{"D", 50}}, 1)}})},
  };
  simtest::RunSimScenarios(scenarios);
  // The run times themselves: weight 2 halves them.
  simtest::SimBlkRig rig(StaBlocks(weighted));
  rig.Set("D", 100);
  rig.Set("R", 0);
  // Two passes without elapsed time start one stage each, so both are on for the whole of the 4 s
  // pass that follows.
  rig.Pass(0);
  rig.Pass(0);
  rig.Pass(4000);
  // The cast to a reference throws if the block is of another class, so the test cannot go on with
  // a wrong object.
  const StagingState &state = dynamic_cast<STASimBlkImpl &>(rig.Block("X")).State();
  // The 4 s count as 4 / 1 for stage 1 and 4 / 2 for stage 2.
  EXPECT_DOUBLE_EQ(state.weightedRunTime[0], 4.0);
  EXPECT_DOUBLE_EQ(state.weightedRunTime[1], 2.0);
}

TEST(STASimBlk, ADisabledStageStopsAtOnceWithoutMovingTheOffDelay) {
  StaSetup s;
  // The delay counts from t = 0. If disabling stage 1 at t = 2 moved it, the stop of stage 2 would
  // come at t = 12 instead of t = 10.
  s.offDelay = 10;
  s.linkedEnables = true;
  // Stage 2 takes over in the very pass that disables stage 1, because the disabled stage is
  // dropped before the capacity is compared with the demand. In the second scenario stages 1 and 3
  // give mask 1 + 4 = 5; the demand of 100 % is not met, but no other stage may start.
  const std::vector<SimScenario> scenarios = {
      {"disable stage 1 at t = 2; stage 2 takes over; demand 0 stops it at t = 10", Sta(s),
       Join({{SimStep(1000, {{"D", 25}, {"R", 0}, {"E1", 1}, {"E2", 1}, {"E3", 1}, {"E4", 1}}, 1),
              SimStep(1000, {{"E1", 0}}, 2), SimStep(1000, {{"D", 0}}, 2)},
             Hold(6, 1000, 2),
             {SimStep(1000, {}, 0)}})},
      {"stages whose enables read 0 stay off", Sta(s),
       Join({{SimStep(1000, {{"D", 100}, {"R", 0}, {"E1", 1}, {"E2", 0}, {"E3", 1}, {"E4", 0}}, 1),
              SimStep(1000, {}, 5)},
             Hold(3, 1000, 5)})},
  };
  simtest::RunSimScenarios(scenarios);
}

TEST(STASimBlk, OnlyAnEdgeOfTheResetResetsTheStages) {
  StaSetup falling;
  falling.fallingReset = true;
  // R is 1 from the first pass to show that the first reading is no edge. The pass with the reset
  // gives 0, and stage 1 starts only in the next one. In each scenario the opposite edge leaves
  // the staging going on, to 15 and to 3.
  const std::vector<SimScenario> scenarios = {
      {"rising: held on does nothing, the fall neither, the rise resets", Sta({}),
       {SimStep(0, {{"D", 100}, {"R", 1}}, 1), SimStep(0, {}, 3), SimStep(0, {}, 7), SimStep(0, {{"R", 0}}, 15),
        SimStep(0, {{"R", 1}}, 0), SimStep(0, {}, 1)}},
      {"with \"Edge\": the fall resets", Sta(falling),
       {SimStep(0, {{"D", 100}, {"R", 1}}, 1), SimStep(0, {}, 3), SimStep(0, {{"R", 0}}, 0), SimStep(0, {}, 1),
        SimStep(0, {{"R", 1}}, 3)}},
  };
  simtest::RunSimScenarios(scenarios);
}

TEST(STASimBlk, RotationSwapsAStageAfterTheCycleUnlessTheCycleIs0) {
  StaSetup rotating;
  // One of two stages meets the demand of 50 %, which leaves the other idle for the rotation.
  rotating.stages = 2;
  rotating.maxCycle = 10;
  StaSetup still;
  still.stages = 2;
  // At t = 10 s stage 1 has run 10 s and stage 2 none, so they swap within one pass and the mask
  // goes from 1 to 2 without a 0 between. At t = 20 s both have run 10 s, and the tie gives the
  // start to stage 1.
  const std::vector<SimScenario> scenarios = {
      {"cycle 10 s", Sta(rotating),
       Join({{SimStep(0, {{"D", 50}, {"R", 0}}, 1)}, Hold(9, 1000, 1), {SimStep(1000, {}, 2)}, Hold(9, 1000, 2),
             {SimStep(1000, {}, 1)}})},
      {"cycle 0", Sta(still), Join({{SimStep(0, {{"D", 50}, {"R", 0}}, 1)}, Hold(40, 1000, 1)})},
  };
  simtest::RunSimScenarios(scenarios);
}

TEST(STASimBlk, InManualTheOutputHolds) {
  // The demand of 100 % would start a stage in every pass. After two passes in manual the mask
  // goes on from 1 to 3, so no stage was started unseen meanwhile.
  const std::vector<SimScenario> scenarios = {
      {"manual for two passes", Sta({}),
       {SimStep(0, {{"D", 100}, {"R", 0}}, 1), SimStep(0, {}, 1, std::nullopt, true),
        SimStep(0, {}, 1, std::nullopt, true), SimStep(0, {}, 3)}},
  };
  simtest::RunSimScenarios(scenarios);
}

TEST(STASimBlk, WithoutConfiguredStagesNothingRuns) {
  StaSetup none;
  // With no configured stage the capacity is 0 for any count, which keeps the share from being
  // divided by zero.
  none.stages = 0;
  simtest::RunSimScenarios({{"no stage", Sta(none), Hold(3, 1000, 0)}});
  // Here a start is called for, as 0 is below 10000, but there is no stage to pick and the mask
  // stays 0.
  simtest::RunSimScenarios({{"no stage, demand 100", Sta(none),
                             {SimStep(1000, {{"D", 100}, {"R", 0}}, 0), SimStep(1000, {}, 0)}}});
}

} // namespace stasimtests
