// The counter, delay, pulse, pulse-width, thermostat and PID blocks, each
// pass given its interval by the manual clock.
#include "simulator/SimTimingBlks.h"

#include "blocks/CTRFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PULFncBlkDef.h"
#include "blocks/PWMFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"
#include "simulator/SimBlkRig_test.h"

#include <gtest/gtest.h>

namespace simtimingtests {

using simtest::RunSimScenarios;
using simtest::SimBlkRig;
using simtest::SimScenario;
using simtest::SimStep;
using simtest::SourceAV;

// Checks how the timing blocks add up elapsed time, by building small sets of blocks around one
// named X and comparing its value after each pass. The helpers make the definition of X with
// constant parameters and a link to a source such as In or PV. Scenario tables then give, for each
// pass, its length in milliseconds, the values set for it, the value expected of X and, where it
// matters, the answer of Execute and the manual state. The steps of a scenario run in order on the
// same blocks, so each expectation depends on the timers, edges and integrals left by the steps
// above it. Tests that need run lengths or a switch of mode drive a rig directly.
const BlkInput kLinkIn("In", true, 0);

// The source names are parameters so that a scenario can change the wiring without a helper of its
// own. By default the count comes from In and the reset from R, the two sources that WithInputs
// puts beside the counter.
FncBlkDef *CounterX(bool nonVolatile, const char *count = "In", const char *reset = "R") {
  auto *ctr = new CTRFncBlkDef("X");
  ctr->Count = count;
  ctr->Reset = reset;
  ctr->NonVolatile = nonVolatile ? 1 : 0;
  return ctr;
}

std::vector<FncBlkDef *> WithInputs(FncBlkDef *x) { return {SourceAV("In"), SourceAV("R"), x}; }

// Edges count, not levels: In has to go back to 0 before the next 1 adds to the count. When both
// edges fall in one pass the reset wins, so the last step of the reset scenario expects 0 and not
// 1. In the manual scenario In rises during the manual pass without being seen; the detector still
// remembers 0, so the next automatic pass finds the edge and counts 1.
TEST(SimTimingBlks, Counter) {
  const std::vector<SimScenario> scenarios = {
      {"rising count on an input toggling every pass",
       [] { return WithInputs(CounterX(false)); },
       {{1000, {{"In", 0}, {"R", 0}}, 0, false},
        {1000, {{"In", 1}}, 1, false},
        {1000, {{"In", 0}}, 1, false},
        {1000, {{"In", 1}}, 2, false},
        {1000, {{"In", 0}}, 2, false},
        {1000, {{"In", 1}}, 3, false}}},
      {"a non-volatile counter marks every count, and its first pass",
       [] { return WithInputs(CounterX(true)); },
       {{1000, {{"In", 0}, {"R", 0}}, 0, true},
        {1000, {}, 0, false},
        {1000, {{"In", 1}}, 1, true},
        {1000, {}, 1, false}}},
      {"a reset edge restarts the count, also together with a count edge",
       [] { return WithInputs(CounterX(false)); },
       {{1000, {{"In", 0}, {"R", 0}}, 0},
        {1000, {{"In", 1}}, 1},
        {1000, {{"In", 0}}, 1},
        {1000, {{"In", 1}}, 2},
        {1000, {{"R", 1}}, 0},
        {1000, {{"In", 0}, {"R", 0}}, 0},
        {1000, {{"In", 1}, {"R", 1}}, 0}}},
      {"the first reading is no edge",
       [] { return WithInputs(CounterX(false)); },
       {{1000, {{"In", 1}, {"R", 0}}, 0}, {1000, {}, 0}}},
      {"with the count input not connected the reset does nothing either",
       [] { return WithInputs(CounterX(false, "", "R")); },
       {{1000, {{"X", 5}, {"R", 0}}, 5}, {1000, {{"R", 1}}, 5}}},
      {"in manual nothing counts; the edge detector sees the input again after",
       [] { return WithInputs(CounterX(false)); },
       {{1000, {{"In", 0}, {"R", 0}}, 0},
        {1000, {{"In", 1}, {"X", 0.0f}}, 0, std::nullopt, true},
        {1000, {{"In", 1}}, 1}}},
  };
  RunSimScenarios(scenarios);
}

// A volatile counter has to refuse both reading and setting of its non-volatile value, and a
// non-volatile one has to accept both. Comparing the answers with the loop variable covers the two
// directions in one check.
TEST(SimTimingBlks, CounterIsSettableOnlyWhenNonVolatile) {
  for (bool nonVolatile : {false, true}) {
    SimBlkRig rig(WithInputs(CounterX(nonVolatile)));
    const char *name = nullptr;
    float value = 0;
    EXPECT_EQ(rig.Block("X").GetNV(&name, value), nonVolatile);
    EXPECT_EQ(rig.Block("X").SetNV(9.0f), nonVolatile);
  }
}

// Both delays are constants with a unit of their own, so a scenario can mix hours, minutes and
// seconds. The off delay defaults to 1 s; scenarios that concern the on delay alone never reach
// it.
FncBlkDef *DelayX(double on, int32_t onUnit, double off = 1, int32_t offUnit = BlkTimeInput::kSeconds,
                  bool invert = false) {
  auto *dly = new DLYFncBlkDef("X");
  dly->Input = kLinkIn;
  dly->OnDelay = BlkTimeInput(nullptr, false, on, onUnit);
  dly->OffDelay = BlkTimeInput(nullptr, false, off, offUnit);
  dly->OutputEdge = invert ? 1 : 0;
  return dly;
}

// The pass that first sees the new input state already counts its whole interval, and the total
// must exceed the delay. In the first scenario 2 s + 2 s is lost to one off pass; then 2 s + 2 s +
// 1 s makes exactly 5 s, which is still off, and 1 ms more switches on. The manual scenario
// reaches 1 s + 10 s + 1 ms against a delay of 5 s, so it switches on at the first automatic pass
// after manual.
TEST(SimTimingBlks, Delay) {
  const std::vector<SimScenario> scenarios = {
      {"ON Delay 5 s: on once the on passes add up to more than 5 s; one off pass restarts",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), DelayX(5, BlkTimeInput::kSeconds)}; },
       {{0, {{"In", 0}}, 0},
        {2000, {{"In", 1}}, 0},
        {2000, {}, 0},
        {1000, {{"In", 0}}, 0},
        {2000, {{"In", 1}}, 0},
        {2000, {}, 0},
        {1000, {}, 0},
        {1, {}, 1}}},
      {"OFF delay 3 s follows the input off after more than 3 s",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), DelayX(0, BlkTimeInput::kSeconds, 3)}; },
       {{0, {{"In", 0}}, 0},
        {1000, {{"In", 1}}, 1},
        {2000, {{"In", 0}}, 1},
        {1000, {}, 1},
        {1000, {}, 0}}},
      {"unit 1: a delay of 1 is 60 s",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), DelayX(1, BlkTimeInput::kMinutes)}; },
       {{0, {{"In", 0}}, 0}, {60000, {{"In", 1}}, 0}, {1, {}, 1}}},
      {"unit 0: a delay of 1 is 3600 s",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), DelayX(1, BlkTimeInput::kHours)}; },
       {{0, {{"In", 0}}, 0}, {3600000, {{"In", 1}}, 0}, {1, {}, 1}}},
      {"any other unit is seconds",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), DelayX(2, 7)}; },
       {{0, {{"In", 0}}, 0}, {2000, {{"In", 1}}, 0}, {1, {}, 1}}},
      {"inverted output",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), DelayX(1, BlkTimeInput::kSeconds, 1, 2, true)}; },
       {{0, {{"In", 1}, {"X", 1}}, 1}, {2000, {}, 0}, {2000, {{"In", 0}}, 1}}},
      {"time in manual counts at the next automatic pass",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), DelayX(5, BlkTimeInput::kSeconds)}; },
       {{0, {{"In", 0}}, 0},
        {1000, {{"In", 1}}, 0},
        {10000, {}, 0, std::nullopt, true},
        {1, {}, 1}}},
  };
  RunSimScenarios(scenarios);
}

// The width is a constant in seconds. The two flags are independent: falling picks the edge that
// starts the pulse, shape swaps the levels of pulse and rest.
FncBlkDef *PulseX(double width, bool falling = false, bool shape = false) {
  auto *pul = new PULFncBlkDef("X");
  pul->Input = kLinkIn;
  pul->PulseWidth = BlkTimeInput(nullptr, false, width, BlkTimeInput::kSeconds);
  pul->Slope = falling ? 1 : 0;
  pul->Shape = shape ? 1 : 0;
  return pul;
}

// Unlike the delay, a pulse ends as soon as its width is reached: 1000 ms + 999 ms is still on,
// and 1 ms more makes exactly 2000 ms and ends it. The interval of the pass that sees the edge is
// not counted, as it lies before the edge. In the restart scenario the second edge comes 1.5 s
// into the pulse; the following 1.5 s pass would be past the end of the first pulse, but it is
// still on, and the output falls 2 s after the second edge.
TEST(SimTimingBlks, Pulse) {
  const std::vector<SimScenario> scenarios = {
      {"2 s pulse on a rising edge, ending at the first pass 2 s after it",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), PulseX(2)}; },
       {{1000, {{"In", 0}}, 0}, {1000, {{"In", 1}}, 1}, {1000, {}, 1}, {999, {}, 1}, {1, {}, 0}, {5000, {}, 0}}},
      {"the shape inverts it",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), PulseX(2, false, true)}; },
       {{1000, {{"In", 0}}, 1}, {1000, {{"In", 1}}, 0}, {2000, {}, 1}}},
      {"a falling slope",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), PulseX(2, true)}; },
       {{1000, {{"In", 1}}, 0}, {1000, {{"In", 0}}, 1}, {2000, {}, 0}}},
      {"a new edge restarts a running pulse",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), PulseX(2)}; },
       {{1000, {{"In", 0}}, 0},
        {1000, {{"In", 1}}, 1},
        {1000, {{"In", 0}}, 1},
        {500, {{"In", 1}}, 1},
        {1500, {}, 1},
        {500, {}, 0}}},
  };
  RunSimScenarios(scenarios);
}

// Only the duty arrives over the link; the cycle time is a constant in the given unit.
FncBlkDef *PwmX(double cycle, int32_t unit = BlkTimeInput::kSeconds) {
  auto *pwm = new PWMFncBlkDef("X");
  pwm->Input = kLinkIn;
  pwm->CycleTime = BlkTimeInput(nullptr, false, cycle, unit);
  return pwm;
}

// Measures how long the output stays at each level instead of checking pass by pass, so the result
// does not depend on which phase comes first. For 25 % of 60 s the on share is 15 s and ends after
// 15 passes, while the off share of 45 s has to be exceeded and takes 46 passes, which makes a
// cycle of 61 passes.
TEST(SimTimingBlks, PulseWidthModulation) {
  struct Case {
    const char *what;
    float duty;
    double cycle;
    int32_t unit;
    int onSeconds;  // per cycle, in passes of 1 s
    int offSeconds;
  };
  // The on phase ends at its share, the off phase after more than its share:
  // with 1 s passes each cycle is one pass longer than the cycle time.
  const Case cases[] = {
      {"25 % of 60 s", 25, 60, BlkTimeInput::kSeconds, 15, 46},
      {"50 % of 1 min", 50, 1, BlkTimeInput::kMinutes, 30, 31},
      {"100 %: always on", 100, 60, BlkTimeInput::kSeconds, 200, 0},
      {"0 %: always off", 0, 60, BlkTimeInput::kSeconds, 0, 200},
      {"over 100 %: always on", 150, 60, BlkTimeInput::kSeconds, 200, 0},
  };
  for (const Case &c : cases) {
    SimBlkRig rig({SourceAV("In"), PwmX(c.cycle, c.unit)});
    rig.Set("In", c.duty);
    // The lengths of the runs of equal output over 200 passes of 1 s.
    std::vector<std::pair<float, int>> phases;
    // 200 passes hold more than three cycles of 61 passes, enough for several complete runs
    // between the two cut ones.
    for (int i = 0; i < 200; ++i) {
      rig.Pass(1000);
      const float now = rig.Value("X");
      // A change of output opens a new run with length 0; the increment below then counts the
      // current pass, so each run has a length of at least 1.
      if (phases.empty() || phases.back().first != now)
        phases.push_back({now, 0});
      ++phases.back().second;
    }
    // A zero on either side marks a duty that must never switch. The whole series then has to be
    // one run, and its level follows from which side is zero. The 200 in these rows is not
    // compared itself; a single run over all passes already implies it.
    if (c.onSeconds == 0 || c.offSeconds == 0) {
      ASSERT_EQ(phases.size(), 1u) << c.what;
      EXPECT_EQ(phases[0].first, c.offSeconds == 0 ? 1.0f : 0.0f) << c.what;
      continue;
    }
    // Needs at least two runs besides the first and the last, so that the loop below compares one
    // on phase and one off phase. With fewer it would pass without having checked both.
    ASSERT_GE(phases.size(), 4u) << c.what;
    // The first and the last run are cut by the start and the end.
    for (size_t i = 1; i + 1 < phases.size(); ++i)
      EXPECT_EQ(phases[i].second, phases[i].first == 1.0f ? c.onSeconds : c.offSeconds) << c.what << ", run " << i;
  }
}

// With the set point 20 and both dead bands 1, direct action switches on at 21 and off at 19, and
// reverse action on at 19 and off at 21. The hold is in seconds; at 0 a single pass with a
// positive interval is enough to switch.
FncBlkDef *ThermostatX(bool direct, double hold = 0, bool invert = false) {
  auto *tst = new TSTFncBlkDef("X");
  tst->Input = kLinkIn;
  tst->SetPoint = BlkInput::Constant(20);
  tst->DeadbandOn = BlkInput::Constant(1);
  tst->DeadbandOff = BlkInput::Constant(1);
  tst->Hysteresis = BlkTimeInput(nullptr, false, hold, BlkTimeInput::kSeconds);
  tst->Action = BlkInput::Constant(direct ? 1 : 0);
  tst->OutputEdge = invert ? 1 : 0;
  return tst;
}

// Between the thresholds the output keeps its state, so 20.5 reads as on after 21 and as off after
// 19. In the hysteresis scenario the 3 s spent at 20.5 are neither added nor do they clear the
// timer: 6 s + 3 s + 1 s is exactly 10 s and still off, and 1 ms more switches on.
TEST(SimTimingBlks, Thermostat) {
  const std::vector<SimScenario> scenarios = {
      {"direct, set point 20, dead bands 1, no hysteresis",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), ThermostatX(true)}; },
       {{1000, {{"In", 20}}, 0},
        {1000, {{"In", 21}}, 1},
        {1000, {{"In", 20.5f}}, 1},
        {1000, {{"In", 19}}, 0},
        {1000, {{"In", 20.5f}}, 0},
        {1000, {{"In", 20.9f}}, 0}}},
      {"reverse",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), ThermostatX(false)}; },
       {{1000, {{"In", 20}}, 0}, {1000, {{"In", 19}}, 1}, {1000, {{"In", 21}}, 0}}},
      {"inverted output",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), ThermostatX(true, 0, true)}; },
       {{1000, {{"In", 20}, {"X", 1}}, 1}, {1000, {{"In", 21}}, 0}, {1000, {{"In", 19}}, 1}}},
      {"the hysteresis timer adds up over separate spells",
       [] { return std::vector<FncBlkDef *>{SourceAV("In"), ThermostatX(true, 10)}; },
       {{1000, {{"In", 20}}, 0},
        {6000, {{"In", 21}}, 0},
        {3000, {{"In", 20.5f}}, 0}, // the condition lapses: the timer stays at 6 s
        {3000, {{"In", 22}}, 0},
        {1000, {}, 0}, // 10 s, not more
        {1, {}, 1}}},
      {"a set point that does not read changes nothing",
       [] {
         // The cast back to the derived class is valid because ThermostatX creates exactly this
         // type and only returns it as its base.
         auto *tst = static_cast<TSTFncBlkDef *>(ThermostatX(true));
         // This constant acts as an input without a value. X starts at 0.5, a level the thermostat
         // does not produce itself, so any write to the output would show.
         tst->SetPoint = BlkInput::Constant(-1e37);
         return std::vector<FncBlkDef *>{SourceAV("In"), tst};
       },
       {{1000, {{"In", 50}, {"X", 0.5f}}, 0.5f}}},
  };
  RunSimScenarios(scenarios);
}

// Reverse action at set point 20 makes the error 20 minus PV, so a PV of 18 gives an error of 2.
// Each gain can be 0, which lets a scenario look at one term alone. The dead bands are 0 and the
// ramp rate does not read, so neither affects the output unless a scenario replaces them.
FncBlkDef *PidX(float kp, float ki, float kd, float rampTimeSeconds = 0, bool withEnable = false) {
  auto *pid = new PIDFncBlkDef("X");
  pid->PV = BlkInput("PV", true, 0);
  pid->SetPoint = BlkInput::Constant(20);
  pid->Proportional = BlkInput::Constant(kp);
  pid->Integral = BlkInput::Constant(ki);
  pid->Derivative = BlkInput::Constant(kd);
  pid->DeadbandUp = BlkInput::Constant(0);
  pid->DeadbandDown = BlkInput::Constant(0);
  pid->Action = BlkInput::Constant(0); // reverse
  pid->RampRate = BlkInput::Constant(-1e37); // not connected
  pid->RampTime = rampTimeSeconds;
  pid->RampInMinutes = 0;
  // Without a link to En the default of the definition stays, and the scenarios then expect a
  // working loop from the first pass.
  if (withEnable)
    pid->RampEnable = BlkInput("En", true, 0);
  return pid;
}

// En is always among the blocks, also for loops that do not link to it, so one rig serves both
// kinds.
std::vector<FncBlkDef *> PidRig(FncBlkDef *pid) { return {SourceAV("PV"), SourceAV("En"), pid}; }

// Integral: a gain of 10 with an error of 2 adds 20 per second, so the 4 s pass would take 40 to
// 120 and is cut to 100. Derivative: the pass with no elapsed time still records the new error, so
// the next pass sees no change and only 0.9 of the old 2 remains. Ramp: the shares 1/60 and 31/60
// leave out the interval of the pass itself. Manual: the integral of 2 grows by 2 * 6 s to 14, and
// the 50 set by hand does not enter it.
TEST(SimTimingBlks, Pid) {
  const std::vector<SimScenario> scenarios = {
      {"Kp 10, reverse, set point 20",
       [] { return PidRig(PidX(10, 0, 0)); },
       {{1000, {{"PV", 18}}, 20}, {1000, {{"PV", 30}}, 0}, {1000, {{"PV", 19.5f}}, 5}}},
      {"the integral is limited to 0 to 100",
       [] { return PidRig(PidX(0, 10, 0)); },
       {{1000, {{"PV", 18}}, 20},
        {1000, {}, 40},
        {4000, {}, 100},
        {1000, {}, 100},
        {1000, {{"PV", 30}}, 0}, // 100 - 100
        {1000, {}, 0},           // not below 0
        {1000, {{"PV", 19}}, 10}}},
      {"direct action",
       [] {
         auto *pid = static_cast<PIDFncBlkDef *>(PidX(10, 0, 0));
         // Direct action turns the sign of the error round: a PV of 22 gives +2 and 20 %, and 18
         // gives -2, which is held at 0.
         pid->Action = BlkInput::Constant(1);
         return PidRig(pid);
       },
       {{1000, {{"PV", 22}}, 20}, {1000, {{"PV", 18}}, 0}}},
      {"inside the dead band nothing changes",
       [] {
         auto *pid = static_cast<PIDFncBlkDef *>(PidX(10, 0, 0));
         // The bands differ on purpose to tell the two sides apart. PV 19.5 is 0.5 below the set
         // point, within 1, and 21.5 is 1.5 above it, within 2 but not within 1; both keep the 20
         // from before. PV 23 is 3 above, so the loop calculates again and gives 0.
         pid->DeadbandUp = BlkInput::Constant(1);
         pid->DeadbandDown = BlkInput::Constant(2);
         return PidRig(pid);
       },
       {{1000, {{"PV", 18}}, 20}, {1000, {{"PV", 19.5f}}, 20}, {1000, {{"PV", 21.5f}}, 20}, {1000, {{"PV", 23}}, 0}}},
      {"a dt of 0 keeps the previous derivative",
       [] { return PidRig(PidX(0, 0, 10)); },
       {{1000, {{"PV", 18}}, 2},  // 10 * 2 / 1 * 0.1
        {0, {{"PV", 17}}, 2},     // no time: the derivative stays
        {1000, {}, 1.8f}}},       // 10 * 0 / 1 * 0.1 + 2 * 0.9
      {"the first pass after enable gives 0.0 and the ceiling rises over the ramp time",
       [] { return PidRig(PidX(10, 0, 0, 60, true)); },
       {{1000, {{"PV", 18}, {"En", 0}}, 0},
        {1000, {{"En", 1}}, 0},
        {30000, {}, 20.0f * 1 / 60},
        {30000, {}, 20.0f * 31 / 60},
        {1000, {}, 20},
        {1000, {{"En", 0}}, 0},
        {1000, {{"En", 1}}, 0}}},
      {"the ramp rate limits each pass's change",
       [] {
         auto *pid = static_cast<PIDFncBlkDef *>(PidX(10, 0, 0));
         // The limit scales with the interval and holds in both directions. Towards a target of 20
         // the output gains 2 in 1 s and 4 in the next 2 s; at PV 20.1 the target is 0, and it
         // falls by only 2, from 6 to 4.
         pid->RampRate = BlkInput::Constant(2); // % per second
         return PidRig(pid);
       },
       {{1000, {{"PV", 25}}, 0}, {1000, {{"PV", 18}}, 2}, {2000, {}, 6}, {1000, {{"PV", 20.1f}}, 4}}},
      {"without a process value nothing changes",
       [] { return std::vector<FncBlkDef *>{PidX(10, 0, 0)}; },
       {{1000, {{"X", 42}}, 42}}},
      {"in manual nothing advances; the next pass counts the time",
       [] { return PidRig(PidX(0, 1, 0)); },
       {{1000, {{"PV", 18}}, 2}, {5000, {{"X", 50}}, 50, std::nullopt, true}, {1000, {}, 14}}},
  };
  RunSimScenarios(scenarios);
}

TEST(SimTimingBlks, ManualStopsTheDelayTimer) {
  // A thermostat with a 10 s hold: passes in manual add nothing to its
  // timer, but their time counts in the next automatic pass's interval.
  SimBlkRig rig({SourceAV("In"), ThermostatX(true, 10)});
  // An input at the set point lies inside both dead bands, so this first pass leaves the hold
  // timer at 0 and the sums below start from a known state.
  rig.Set("In", 20);
  rig.Pass(1000);
  rig.Set("In", 21);
  rig.Pass(4000);
  rig.Block("X").SetManual(true);
  rig.Set("X", 0.0f);
  // These 5 s plus the 1 s of the next automatic pass form one interval of 6 s, on top of the 4 s
  // from before manual.
  for (int i = 0; i < 5; ++i)
    rig.Pass(1000);
  EXPECT_EQ(rig.Value("X"), 0.0f);
  rig.Block("X").SetManual(false);
  rig.Pass(1000); // 4 s + 6 s: 10 s, not more
  EXPECT_EQ(rig.Value("X"), 0.0f);
  rig.Pass(1);
  EXPECT_EQ(rig.Value("X"), 1.0f);
}

} // namespace simtimingtests
